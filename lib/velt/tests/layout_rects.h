// Pages laid out in fixed metrics and the content boxes their elements should get.
#pragma once

#include <gtest/gtest.h>
#include <math.h>

#include <ostream>
#include <string>
#include <vector>

#include "layout_fixture.h"

// An element's content box; NaN fields are not checked.
struct Rect {
  const char *id;
  float x, y, w, h;
};

struct PageCase {
  const char *name;
  const char *body;
  std::vector<Rect> rects;
};

inline void PrintTo(const PageCase &c, std::ostream *os) {
  *os << c.name;
}

// Lays out the style text, the body and the tail, then checks every rectangle.
inline void expect_rects(const PageCase &c, const std::string &style, const char *tail = "") {
  LaidOut p("<style>" + style + "</style>" + c.body + tail);
  for (const Rect &r : c.rects) {
    Box *b = p.box(r.id);
    ASSERT_NE(b, nullptr) << c.name << " #" << r.id;
    const float got[] = {b->x, b->y, b->w, b->h}, want[] = {r.x, r.y, r.w, r.h};
    for (int i = 0; i < 4; i++)
      if (!isnan(want[i])) {
        EXPECT_NEAR(got[i], want[i], 0.01) << c.name << " #" << r.id << " field " << i;
      }
  }
}
