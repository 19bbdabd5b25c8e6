#include "sound_text.h"

#include <sstream>

int percent_before(const std::string &line) {
  size_t pct = line.find('%');
  if (pct == std::string::npos) return -1;
  size_t start = pct;
  while (start > 0 && line[start - 1] >= '0' && line[start - 1] <= '9') --start;
  if (start == pct || pct - start > 9) return -1;
  return std::stoi(line.substr(start, pct - start));
}

std::optional<SinkLevel> pactl_sink_find(const std::string &sinks, const std::string &sink) {
  std::istringstream in(sinks);
  std::string line;
  bool inside = false, found = false;
  SinkLevel s;
  while (std::getline(in, line)) {
    if (line.rfind("Sink #", 0) == 0) {
      inside = false;
    } else if (line.rfind("\tName: ", 0) == 0) {
      inside = line.substr(7) == sink;
    } else if (inside && line.rfind("\tMute: ", 0) == 0) {
      s.muted = line.find("yes") != std::string::npos;
    } else if (inside && line.rfind("\tVolume: ", 0) == 0) {
      int v = percent_before(line);
      if (v < 0) continue;
      s.volume = v;
      found = true;
    }
  }
  if (!found) return std::nullopt;
  return s;
}
