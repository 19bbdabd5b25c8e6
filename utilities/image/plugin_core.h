// Image plug-ins: the comment header that names and configures one.
#pragma once

#include <string>

struct ImagePlugin {
  std::string path, name;
  std::string ask, default_text, key;  // empty for none
};

inline constexpr int plugin_header_lines = 30;
inline constexpr int plugin_line_bytes = 511;

// The header of the executable at path; lang is the first two characters of
// the user's first language name ("fr"). False when it cannot be opened.
bool read_plugin_header(const std::string &path, const std::string &lang, ImagePlugin &out);
