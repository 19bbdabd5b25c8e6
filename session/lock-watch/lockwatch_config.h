// The idle watcher's reading of lock.conf and the values it gives the X
// server, apart from X.
#pragma once

#include <optional>
#include <string>
#include <string_view>

struct LockWatchConfig {
  int off_minutes = 10;   // [screen] off
  int lock_minutes = 10;  // [lock] idle
};

// text without blanks and tabs in front and blanks, tabs, CR and LF behind.
std::string_view lockwatch_trim(std::string_view text);
// A setting's value: the leading decimal number, 10 when there is none or
// it lies outside 0 to 1440.
int lockwatch_minutes(std::string_view value);
LockWatchConfig lockwatch_config_parse(std::string_view text);
// The user's file, or the system file only when the user's cannot be opened.
LockWatchConfig lockwatch_config_read(const std::string &user_file, const std::string &system_file);

// "$XDG_CONFIG_HOME/ombel" when that is set and not empty, else
// "$HOME/.config/ombel"; nullopt when neither is set.
std::optional<std::string> lockwatch_config_dir(const char *xdg_config_home, const char *home);

// What the X server gets, in seconds: the screen saver timeout is a signed
// 16-bit number on the wire and the DPMS timeouts unsigned ones, so both
// are clamped rather than wrapped.
struct LockWatchTimes {
  int saver_seconds;
  int dpms_seconds;  // 0: DPMS off
};
LockWatchTimes lockwatch_times(const LockWatchConfig &config);
