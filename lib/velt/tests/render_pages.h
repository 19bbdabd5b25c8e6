// The pages of a folder of painted references (NAME.html beside NAME.html.png)
// and velt-render run on them in the box font.
#pragma once

#include <dirent.h>
#include <stdint.h>
#include <stdlib.h>

#include <set>
#include <string>
#include <vector>

#include "harness.h"

struct PageFiles {
  std::set<std::string> html, png;  // png: the page names that have a screenshot
};

inline PageFiles page_files(const std::string &dir) {
  PageFiles f;
  DIR *d = opendir(dir.c_str());
  if (!d) return f;
  while (dirent *e = readdir(d)) {
    std::string n = e->d_name;
    if (n.size() > 5 && n.compare(n.size() - 5, 5, ".html") == 0) f.html.insert(n);
    if (n.size() > 9 && n.compare(n.size() - 9, 9, ".html.png") == 0) f.png.insert(n.substr(0, n.size() - 4));
  }
  closedir(d);
  return f;
}

// velt-render of page at width x height into out, in the box font.
inline harness::RunResult render_page(const std::string &page, int width, int height, const std::string &out) {
  return harness::run_program({harness::bin_path("velt-render"), "--fonts", harness::share_path("velt/geometry"),
                               "-w", std::to_string(width), "-H", std::to_string(height), "-o", out, page});
}

// The Chromium reference pages and their screenshots.
inline std::string reference_dir() {
  return harness::source_dir() + "/lib/velt/tests/reference";
}

// Two 0xRRGGBB pixels differ by more than tolerance in some channel.
inline bool pixel_differs(uint32_t a, uint32_t b, int tolerance) {
  for (int shift = 0; shift < 24; shift += 8)
    if (abs(static_cast<int>((a >> shift) & 255) - static_cast<int>((b >> shift) & 255)) > tolerance)
      return true;
  return false;
}
