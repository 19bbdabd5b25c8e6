// Where the editor finds its data (the data folder, the help file), and
// its debug switch.
#pragma once

#include <string>
#include <vector>

// base/name, base being OMBEL_EDIT_DATADIR or /usr/share/ombel-edit, when it
// is a folder; else <program folder>/../data/name when that is one; else
// base/name all the same.
std::string edit_data_path(const char *name);
// The syntax folders in the order they are read: the user's, the data
// folder's, nano's and nano's extra ones.
std::vector<std::string> syntax_folders();
// "/usr/share/doc/ombel-edit" when it is a folder, else edit_data_path("help").
std::string help_folder();
// The first help.LANG.md in folder that is a regular file, for the names of
// languages in order (skipping "C" and names with "." or "@"); else help.md.
std::string help_file_choose(const std::string &folder, const char *const *languages);

// OMBEL_EDIT_DEBUG is set (to any value): debug lines go to standard error.
bool debug_enabled();
