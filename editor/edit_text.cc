/*
 * Stateless functions that turn paths, colours, font settings and line counts into the strings and
 * sizes the window uses, and that read the go-to entry.
 */
#include "edit_text.h"

#include <algorithm>
#include <cstdio>

namespace {

std::string doubled_underscores(const std::string &text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '_') out += '_';
  }
  return out;
}

// Clamping keeps the result within 0 to 255, so it always fits two hex digits; 0.5 gives 127.
int component(double value) {
  return static_cast<int>(std::clamp(value, 0.0, 1.0) * 255);
}

}  // namespace

std::string recent_label(const std::string &base, const std::string &parent) {
  return doubled_underscores(base + " \u2014 " + parent);
}

std::string home_abbrev(const std::string &path, const std::string &home) {
  if (home.empty() || path.compare(0, home.size(), home) != 0) return path;
  if (path.size() == home.size()) return "~";
  // The prefix must end at a folder boundary: with home /home/al, /home/al/x becomes ~/x but
  // /home/alex/x stays whole.
  if (path[home.size()] == '/') return "~" + path.substr(home.size());
  return path;
}

std::string accent_hex(double red, double green, double blue) {
  // Room for "#", six digits and the terminating zero.
  char text[8];
  snprintf(text, sizeof text, "#%02x%02x%02x", component(red), component(green), component(blue));
  return text;
}

std::string edit_css_text(const std::string &family, int size, bool absolute, const std::string &accent) {
  std::string css;
  css += "#ombel-edit textview.ombel-code { font-family: \"" + family +
         "\"; font-size: " + std::to_string(size) + (absolute ? "px" : "pt") + "; }\n";
  css += "#ombel-edit #statusbar button { padding: 3px 6px; min-height: 0; border-width: 0; }\n";
  css +=
      "#ombel-edit textview.ombel-md button.ombel-copy { padding: 0 8px; min-height: 0; "
      "font-size: smaller; color: " +
      accent + "; background: none; border: 1px solid alpha(" + accent + ", 0.55); border-radius: 4px; }\n";
  css +=
      "#ombel-edit textview.ombel-md button.ombel-copy:hover { background: alpha(" + accent + ", 0.15); }\n";
  return css;
}

int gutter_width_for(int line_count, int digit_width, bool line_numbers) {
  if (!line_numbers) return 0;
  int digits = static_cast<int>(std::to_string(std::max(line_count, 0)).size());
  // With digits 8 wide, 1234 lines give 4 * 8 + 12 = 44 and 7 lines give 2 * 8 + 12 = 28.
  return std::max(digits, 2) * digit_width + 12;
}

bool goto_parse(const char *text, int *line, int *column) {
  int l = 0, c = 0;
  int read = sscanf(text, "%d:%d", &l, &c);
  // "12:5" reads two numbers and "12" one; empty text gives a negative count. On failure line and
  // column are left untouched.
  if (read < 1 || l <= 0) return false;
  *line = l;
  *column = read == 2 ? c : 0;
  return true;
}
