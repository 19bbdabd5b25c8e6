// Contrast of texts on screen, for window tests: the programs run with the
// texts module (texts_module.cc), which tells where their labels are.
#pragma once

#include <string>
#include <vector>

#include "harness.h"

namespace harness {

// The WCAG 2 contrast ratio of the text in a rectangle of the picture: its
// most common colour (the background) against the pixel whose luminance lies
// farthest from it (the text's own colour where the strokes are solid).
double text_contrast(const Image &img, int x, int y, int width, int height);

// The environment that loads the texts module, writing to file.
Env texts_module_env(const std::string &file);
// The labels listed in that file ("x y width height text" lines).
struct ShownText {
  int x = 0, y = 0, width = 0, height = 0;
  std::string text;
};
std::vector<ShownText> shown_texts(const std::string &file);
// Every shown text whose contrast on the screen is below least, one line
// each: "text (ratio) at x,y".
std::vector<std::string> low_contrast_texts(const std::vector<ShownText> &texts, const Image &screen,
                                            double least);

// The same over the display's screen, taken again until no text is low or
// the time is up (a window still moving or painting shows blank texts):
// the last result, with that screenshot in *shot.
std::vector<std::string> low_contrast_texts_settled(const XDisplay &display, const std::string &file,
                                                    double least, Image *shot, Millis limit = 10000ms);

}  // namespace harness
