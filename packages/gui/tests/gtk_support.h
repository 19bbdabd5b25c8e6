// One display and GTK for the in-process window tests of zem-gui.
#pragma once

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "harness.h"
#include "window.h"

// The display GTK runs on in this process, or null when GTK cannot start.
inline harness::XDisplay *gtk_test_display() {
  static std::unique_ptr<harness::XDisplay> display;
  static bool ready = false;
  if (!display) {
    display = std::make_unique<harness::XDisplay>();
    display->export_env();
    setenv("GDK_BACKEND", "x11", 1);
    setenv("GTK_THEME", "Adwaita", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    ready = gtk_init_check(nullptr, nullptr);
    if (ready) manager_install_css();
  }
  return ready ? display.get() : nullptr;
}

// Sends a key press to the widget's key handler; whether it took the key.
inline bool send_key(GtkWidget *widget, guint keyval, GdkModifierType state = GdkModifierType(0)) {
  GdkEvent *ev = gdk_event_new(GDK_KEY_PRESS);
  ev->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
  ev->key.keyval = keyval;
  ev->key.state = state;
  gdk_event_set_device(ev, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
  gboolean handled = FALSE;
  g_signal_emit_by_name(widget, "key-press-event", ev, &handled);
  gdk_event_free(ev);
  return handled;
}

// Saves a screenshot of a top-level window as test-output/zem-<name>.png,
// once the window has been drawn again.
inline void save_window_shot(GtkWidget *window, const std::string &name) {
  bool drawn = false;
  gulong id = g_signal_connect_after(window, "draw", G_CALLBACK(+[](GtkWidget *, cairo_t *, gpointer data) -> gboolean {
                                       *static_cast<bool *>(data) = true;
                                       return FALSE;
                                     }),
                                     &drawn);
  gtk_widget_queue_draw(window);
  gint64 end = g_get_monotonic_time() + 5 * G_USEC_PER_SEC;
  while (!drawn && g_get_monotonic_time() < end) g_main_context_iteration(nullptr, TRUE);
  g_signal_handler_disconnect(window, id);
  gdk_display_sync(gdk_display_get_default());
  harness::Image img = harness::screenshot(*gtk_test_display(), GDK_WINDOW_XID(gtk_widget_get_window(window)));
  std::string dir = harness::build_dir() + "/test-output";
  mkdir(dir.c_str(), 0755);
  if (!img.empty()) img.save_png(dir + "/zem-" + name + ".png");
}
