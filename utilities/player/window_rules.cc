/*
 * Pure sizing and time-text rules for the player window: they take plain numbers, keep no state
 * and need no display.
 */
#include <algorithm>
#include <cstdio>

#include "window.h"

std::string format_time(double seconds) {
  long s = seconds > 0 ? (long)seconds : 0;
  char buf[32];
  if (s >= 3600)
    snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  else
    snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
  return buf;
}

void fit_size(const FitInput &in, int *width, int *height) {
  if (in.music_view) {
    *width = 480;
    *height = in.pane_shown ? 460 : 1;
    return;
  }
  int w = 480, h = 320;
  if (in.has_video && in.video_width > 0) {
    // With width 1600, aspect 2 and a 1600 x 1200 work area, the height is 800, the scale 0.75 and
    // the result 1200 x 600 plus the bar.
    double vw = in.video_width, vh = (int)(vw / in.aspect);
    double scale = std::min({1.0, 0.75 * in.work_width / vw, 0.75 * in.work_height / vh});
    w = std::max(320, (int)(scale * vw));
    h = std::max(180, (int)(scale * vh)) + in.bar_height;
  }
  if (in.pane_shown) w += 260;
  *width = w;
  *height = h;
}

void video_target_size(int w, int h, double aspect, int scale, int *tw, int *th) {
  double a = aspect > 0 ? aspect : 16.0 / 9.0;
  // Fit to the width first, then to the height if that is too tall: 800 x 600 at aspect 2 gives
  // 800 x 400.
  double pw = w, ph = w / a;
  if (ph > h) {
    ph = h;
    pw = h * a;
  }
  *tw = std::max(2, (int)(pw * scale));
  *th = std::max(2, (int)(ph * scale));
}
