// Line-wise edits of small text files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Split at newlines; the empty remainder after the final newline is dropped.
std::vector<std::string> text_split_lines(std::string_view text);
// Every line followed by a newline.
std::string text_join_lines(const std::vector<std::string> &lines);
