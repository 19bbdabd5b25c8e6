// Readings of the sound tools' text output shared by the desktop's programs.
#pragma once

#include <optional>
#include <string>

// The digits just before the first '%' of line; -1 when there are none.
int percent_before(const std::string &line);

struct SinkLevel {
  int volume = 0;
  bool muted = false;
};
// The named sink's volume and mute in "pactl list sinks" output (untranslated);
// nullopt when that sink has no volume line.
std::optional<SinkLevel> pactl_sink_find(const std::string &sinks, const std::string &sink);
