// Line-wise edits of small text files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Split at every sep; the empty remainder after a final sep is dropped.
std::vector<std::string> text_split(std::string_view text, char sep);
// Split at newlines, as text_split.
std::vector<std::string> text_split_lines(std::string_view text);
// Every line followed by a newline.
std::string text_join_lines(const std::vector<std::string> &lines);
