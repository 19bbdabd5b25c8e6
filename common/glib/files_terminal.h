// The terminal command of the file manager's settings, for other programs.
#pragma once

#include <string>
#include <vector>

// The `terminal` key of the group `files` in the user's ombel/files.conf
// (no system copy), split like a shell line; "terminal" when the file, the
// group or the key is missing or the value is empty. False with *error set
// when the value cannot be split.
bool files_terminal_argv(std::vector<std::string> *argv, std::string *error);
