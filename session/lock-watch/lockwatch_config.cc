#include "lockwatch_config.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "files.h"

namespace {

constexpr size_t kLineMax = 255;
constexpr size_t kGroupMax = 31;
constexpr int kDefaultMinutes = 10;

struct Reader {
  LockWatchConfig config;
  std::string group;
};

void read_group(Reader &r, std::string_view line) {
  size_t end = line.find(']');
  if (end == std::string_view::npos) return;
  r.group = std::string(line.substr(1, std::min(end - 1, kGroupMax)));
}

void read_setting(Reader &r, std::string_view line) {
  size_t eq = line.find('=');
  if (eq == std::string_view::npos) return;
  std::string_view key = lockwatch_trim(line.substr(0, eq)), value = lockwatch_trim(line.substr(eq + 1));
  if (r.group == "screen" && key == "off") r.config.off_minutes = lockwatch_minutes(value);
  if (r.group == "lock" && key == "idle") r.config.lock_minutes = lockwatch_minutes(value);
}

void read_line(Reader &r, std::string_view raw) {
  std::string_view line = lockwatch_trim(raw);
  if (line.empty() || line[0] == '#' || line[0] == ';') return;
  if (line[0] == '[')
    read_group(r, line);
  else
    read_setting(r, line);
}

}  // namespace

std::string_view lockwatch_trim(std::string_view text) {
  size_t end = text.find_last_not_of(" \t\r\n");
  if (end == std::string_view::npos) return {};
  text = text.substr(0, end + 1);
  return text.substr(text.find_first_not_of(" \t"));
}

int lockwatch_minutes(std::string_view value) {
  std::string text(value);
  const char *start = text.c_str();
  char *end = nullptr;
  errno = 0;
  long n = strtol(start, &end, 10);
  if (end == start || errno == ERANGE || n < 0 || n > 1440) return kDefaultMinutes;
  return static_cast<int>(n);
}

LockWatchConfig lockwatch_config_parse(std::string_view text) {
  Reader r;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // A longer line is not read, not even its tail.
    if (line.size() <= kLineMax) read_line(r, line);
  }
  return r.config;
}

LockWatchConfig lockwatch_config_read(const std::string &user_file, const std::string &system_file) {
  std::optional<std::string> text = read_file(user_file);
  if (!text) text = read_file(system_file);
  return text ? lockwatch_config_parse(*text) : LockWatchConfig{};
}

std::optional<std::string> lockwatch_config_dir(const char *xdg_config_home, const char *home) {
  if (xdg_config_home && *xdg_config_home) return std::string(xdg_config_home) + "/ombel";
  if (home) return std::string(home) + "/.config/ombel";
  return std::nullopt;
}

LockWatchTimes lockwatch_times(const LockWatchConfig &config) {
  return {std::min(config.lock_minutes * 60, 32767), std::min(config.off_minutes * 60, 65535)};
}
