// Shared by the view's test programs: the main loop until a condition
// holds, and a window holding one view under Xvfb and Openbox.
#pragma once

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "harness.h"
#include "velt-view.h"

namespace gtk_test {

using namespace harness;

inline void pump() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

// Iterates the main loop until cond holds.
inline bool pump_until(const std::function<bool()> &cond, Millis limit = 15000ms) {
  return wait_until(
      [&] {
        pump();
        return cond();
      },
      limit, 10ms);
}

// One test per process, as ctest runs them: GTK opens its display once per
// process (and reads GDK_SCALE then), and the engine reads its extension
// folder and puts in its crash handlers at its first view, which the tests
// choose per test. A later test in the same process is skipped.
inline bool first_test_in_process() {
  static bool started = false;
  return !std::exchange(started, true);
}
#define ONE_TEST_PER_PROCESS()                                              \
  if (!gtk_test::first_test_in_process())                                   \
  GTEST_SKIP() << "one test per process (GTK's display, the engine's first " \
                  "start): run it alone, --gtest_filter=NAME, or through ctest"

// A temporary home, a display with Openbox and a 400 x 300 window with a view.
struct WindowFixture {
  TempHome home;
  std::unique_ptr<XDisplay> display;
  GtkWidget *window = nullptr;
  VeltView *view = nullptr;

  void start_display() {
    Env env = home.env();
    for (const auto &[k, v] : env.vars()) setenv(k.c_str(), v.c_str(), 1);
    setenv("GDK_BACKEND", "x11", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    XDisplay::Options o;
    o.openbox = true;
    display = std::make_unique<XDisplay>(o);
    display->export_env();
  }
  void close_window() {
    if (!window) return;
    gtk_widget_destroy(window);
    window = nullptr;
    pump();
  }
  bool open_window(const char *title) {
    if (!gtk_init_check(nullptr, nullptr)) return false;
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), title);
    gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
    view = VELT_VIEW(velt_view_new());
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show_all(window);
    return pump_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(view)); });
  }
  unsigned long xid() const { return GDK_WINDOW_XID(gtk_widget_get_window(window)); }
  Image shot() { return screenshot(*display, xid()); }
  // Waits until the window's pixel shows the colour (0xRRGGBB).
  bool shows(int x, int y, uint32_t color) {
    return pump_until([&] {
      Image i = shot();
      return !i.empty() && x < i.width && y < i.height && i.pixel(x, y) == color;
    });
  }
  std::string xdo(const std::vector<std::string> &args) { return xdotool(*display, args); }
  // What xclip reads from the selection; the loop answers it meanwhile.
  std::string xclip_out(const std::string &selection) {
    RunOptions o;
    o.env.merge(display->env());
    Process p({"xclip", "-o", "-selection", selection}, o);
    pump_until([&] { return !p.running(); });
    return p.out();
  }
};

}  // namespace gtk_test
