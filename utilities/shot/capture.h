// File-level state of ombel-shot and the steps that pass it along.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "shot_core.h"

struct Preview {
  GtkWidget *window = nullptr, *image = nullptr, *name = nullptr, *folder = nullptr, *status = nullptr;
};

struct Shot {
  CaptureMode capture_mode = MODE_SCREEN;
  int delay_seconds = 0;
  std::string output_file;  // "" for none
  bool has_output = false;
  bool to_clipboard = false;
  bool show_dialog = true;
  GdkPixbuf *capture = nullptr;
  bool clipboard_owned = false;
  bool owner_handler = false;
  int exit_status = 0;
  int dialog_response = 0;
  Preview preview;
  int preview_max_width = 720, preview_max_height = 450;
};

extern Shot shot;

// capture.cc
// The default screen's size as GDK reports it.
void screen_size(int *width, int *height);
void schedule_capture(bool from_dialog);
void capture_start();
void capture_done(GdkPixbuf *picture);
void no_capture();
void copy_to_clipboard();
void close_preview();
// area.cc
void area_select(GdkPixbuf *picture);
// dialogs.cc
void options_dialog();
void preview_window_new();
