// ctrl.conf: the accent colour and the preferred mixer control, and the
// daemon's paths under the home directory.
#pragma once

#include <optional>
#include <string>

#include "glib/ctrl_conf_read.h"

inline constexpr const char kDefaultAccent[] = "#fcaf3e";

// A stored accent as the theme switch reads it: trimmed, lowered, and only
// "#" with six hexadecimal digits other than the default; else nullopt.
std::optional<std::string> accent_normalize(const std::string &stored);
// [theme] accent of the file, normalized.
std::optional<std::string> ctrl_conf_accent(const std::string &path);

// --accent's store: the value unchanged, "default" as the default accent.
std::string accent_to_store(const std::string &value);
// Loads the file keeping comments, sets one string key and saves it whole
// (the folder made with mode 0755). Errors are ignored; false on failure.
bool ctrl_conf_set(const std::string &path, const char *group, const char *key, const std::string &value);
