// ombel-player's window: the engine's view, the playlist pane and the keys.
#pragma once

#include <gtk/gtk.h>

#include <string>

int player_main(int argc, char **argv);
void show_shortcuts(GtkWindow *parent);

// Pure rules of the window.
std::string format_time(double seconds);
struct FitInput {
  bool music_view, pane_shown, has_video;
  int video_width;
  double aspect;
  int work_width, work_height, bar_height;
};
void fit_size(const FitInput &in, int *width, int *height);
// The picture size inside an area of w x h at the widget's scale factor.
void video_target_size(int w, int h, double aspect, int scale, int *tw, int *th);
