// The Appearance page's pure pieces: the accent swatches and the cursor
// themes found in icon folders.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "login.h"

struct AccentSwatch {
  const char *color, *name, *sent;
};
std::span<const AccentSwatch> accent_swatches();
// The row of the theme name's accent: its text after the last '-' when it is
// six characters equal (any case) to a row's digits, else row 0.
size_t accent_current(const std::string &theme_name);

// Subfolders with a cursors folder (not "default"), the first of a name
// winning; label the localized Name of index.theme, else the folder name.
std::vector<ChoiceItem> cursor_themes(const std::vector<std::string> &dirs);
