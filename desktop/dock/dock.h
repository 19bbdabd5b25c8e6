// The dock's process state and the operations its parts share.
#pragma once

#include <X11/Xlib.h>
#include <gio/gio.h>
#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

#include "favorites.h"
#include "theme_css.h"

struct DockItem {
  GAppInfo *app = nullptr;  // owned
  std::string id, name, description;
  GIcon *icon = nullptr;  // the application's, may be null
  GtkWidget *button = nullptr;
  ~DockItem();
};

struct Dock {
  GtkApplication *app = nullptr;
  bool debug = false, daemon = false;
  int size = 48;
  bool size_fixed = false;
  bool shown = false;
  bool launch_flag = false;
  int64_t grace_deadline = 0;  // monotonic microseconds, 0 = none
  Display *xdpy = nullptr;     // the dock's own connection (daemon only)
  guint autohide_timer = 0, apps_timer = 0;
  GtkWidget *window = nullptr, *box = nullptr;
  std::vector<std::unique_ptr<DockItem>> apps;  // in the system's order
  std::vector<DockItem *> favorites;            // the items shown
  ThemeSheet theme;
  FavoritesWatch *favorites_watch = nullptr;
  GFileMonitor *conf_monitor = nullptr;
};

extern Dock dock;

void dock_debug(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Window and items.
void dock_window_build();
void dock_apps_load();
void dock_rebuild();
void dock_position();
void dock_show();
void dock_hide();
void dock_toggle();
bool dock_is_viewable();
void dock_open_prefs();

// Autohide through the dock's own X connection.
bool dock_busy(bool fullscreen);
int dock_pointer_y();
int dock_primary_bottom();
gboolean dock_autohide_tick(gpointer);
