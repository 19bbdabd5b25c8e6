// Texts the window shows, built without the toolkit.
#pragma once

#include <string>

// "base — parent" with every "_" doubled, so that no mnemonic is made.
std::string recent_label(const std::string &base, const std::string &parent);
// path with "~" for home when it is home or lies under it.
std::string home_abbrev(const std::string &path, const std::string &home);
// "#rrggbb" from components in 0..1 (each times 255, truncated).
std::string accent_hex(double red, double green, double blue);
// The window's style sheet: the source views' font and the copy buttons'
// accent colour. size is in whole units, absolute ones in px, else pt.
std::string edit_css_text(const std::string &family, int size, bool absolute, const std::string &accent);
// The gutter's width: the line count's digits (at least 2) times the width
// of "0", plus 12; 0 with line numbers off.
int gutter_width_for(int line_count, int digit_width, bool line_numbers);
// The go-to entry read as "%d:%d": true when a line above 0 was read;
// column 0 when absent.
bool goto_parse(const char *text, int *line, int *column);
