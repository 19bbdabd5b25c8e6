// The shared world of the in-process GTK tests.
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>

#include "files_window.h"
#include "harness.h"

namespace files_test {

struct Colour {
  guint8 r, g, b;
};
constexpr Colour blue = {0x20, 0x50, 0xd0}, red = {0xe0, 0x10, 0x10}, green = {0x10, 0xa0, 0x30},
                 yellow = {0xf0, 0xd0, 0x00};

// The home and display of the test process (made by gtk_ready).
extern harness::TempHome *home;
extern harness::XDisplay *display;
extern harness::SessionBus *session_bus;  // with gtk_ready(true)

// One display, home and GTK for the whole test process; bus: a private
// session bus too, made before anything can connect to one.
void gtk_ready(bool bus = false);
void set_theme(const char *name);
void pump();
bool pixel_is(GdkPixbuf *p, int x, int y, Colour c);
// The application, registered in this process, for building file windows.
GtkApplication *test_app();
// Waits until the window's folder is loaded and its status written.
bool settled(FilesWindow *w);
// Sends a key through the window as the toolkit would.
void press_key(FilesWindow *w, guint keyval, guint state = 0);

class FilesGtk : public ::testing::Test {
 protected:
  void SetUp() override;
  // Saves a screenshot of the window for a look, returns it.
  harness::Image shot(GtkWidget *window, const std::string &name);
};

}  // namespace files_test
