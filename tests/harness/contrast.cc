#include "contrast.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>

namespace harness {

namespace {

// WCAG 2 relative luminance of a 0xRRGGBB pixel.
double luminance(uint32_t rgb) {
  auto channel = [](uint32_t v) {
    double c = static_cast<double>(v & 0xff) / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(rgb >> 16) + 0.7152 * channel(rgb >> 8) + 0.0722 * channel(rgb);
}

}  // namespace

double text_contrast(const Image &img, int x, int y, int width, int height) {
  std::map<uint32_t, int> counts;
  for (int j = std::max(0, y); j < std::min(img.height, y + height); j++)
    for (int i = std::max(0, x); i < std::min(img.width, x + width); i++)
      counts[img.pixel(i, j) & 0xffffff]++;
  if (counts.empty()) return 0;
  uint32_t background = 0;
  int most = 0;
  for (auto [colour, n] : counts)
    if (n > most) most = n, background = colour;
  double lb = luminance(background), best = 1;
  for (auto [colour, n] : counts) {
    double lt = luminance(colour);
    best = std::max(best, (std::max(lb, lt) + 0.05) / (std::min(lb, lt) + 0.05));
  }
  return best;
}

Env texts_module_env(const std::string &file) {
  Env e;
  e.set("GTK_MODULES", build_dir() + "/tests/libombel_texts_module.so").set("OMBEL_TEXTS_FILE", file);
  return e;
}

std::vector<ShownText> shown_texts(const std::string &file) {
  std::vector<ShownText> out;
  std::istringstream in(file_text(file));
  for (std::string line; std::getline(in, line);) {
    ShownText t;
    int used = 0;
    if (sscanf(line.c_str(), "%d %d %d %d %n", &t.x, &t.y, &t.width, &t.height, &used) != 4) continue;
    t.text = line.substr(size_t(used));
    out.push_back(t);
  }
  return out;
}

std::vector<std::string> low_contrast_texts(const std::vector<ShownText> &texts, const Image &screen,
                                            double least) {
  std::vector<std::string> low;
  for (const ShownText &t : texts) {
    double ratio = text_contrast(screen, t.x, t.y, t.width, t.height);
    if (ratio >= least) continue;
    char where[96];
    snprintf(where, sizeof where, " (%.2f) at %d,%d", ratio, t.x, t.y);
    low.push_back(t.text + where);
  }
  return low;
}

std::vector<std::string> low_contrast_texts_settled(const XDisplay &display, const std::string &file,
                                                    double least, Image *shot, Millis limit) {
  std::vector<std::string> low;
  wait_until(
      [&] {
        std::vector<ShownText> texts = shown_texts(file);
        *shot = screenshot(display);
        low = low_contrast_texts(texts, *shot, least);
        if (texts.empty()) low = {"no texts listed in " + file};
        return low.empty();
      },
      limit, 200ms);
  return low;
}

}  // namespace harness
