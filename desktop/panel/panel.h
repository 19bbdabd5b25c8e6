// The panel's program state: bars, X connection, settings, theme and the
// hooks of the panel modules that later parts of the panel fill in.
#pragma once

#include <X11/Xlib.h>
#include <gio/gio.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "panel_config.h"
#include "panel_logic.h"
#include "theme_css.h"

inline constexpr int PANEL_MAX_BARS = 8;

struct PanelWindow {
  GtkWidget *window = nullptr;
  PanelRect geometry;
  GtkWidget *desks_box = nullptr;
  GtkWidget *tasks_box = nullptr;
  GtkWidget *clock_button = nullptr;
  GtkWidget *clock_label = nullptr;
  GtkWidget *bell_image = nullptr;
  GtkWidget *unread_dot = nullptr;
  GtkWidget *tray_box = nullptr;
  GtkWidget *status_button = nullptr;
  GtkWidget *net_image = nullptr;
  GtkWidget *bt_image = nullptr;
  GtkWidget *sound_image = nullptr;
  GtkWidget *battery_area = nullptr;
  GtkWidget *battery_label = nullptr;
};

// The modules of the tray, notifications, clock and status indicators: the
// panel calls each hook that is set, at its step of start-up or bar build.
// The table itself is in modules.cc, one designated entry per hook.
struct PanelModuleHooks {
  // Start-up, in order.
  void (*mixer_open)() = nullptr;
  void (*status_poll_start)() = nullptr;
  void (*notify_start)(GDBusConnection *bus) = nullptr;
  void (*watcher_start)(GDBusConnection *bus) = nullptr;
  // Bar build: before the bars go, then after they are made, in order.
  void (*tray_release)() = nullptr;
  void (*calendar_hide)() = nullptr;
  void (*tray_take)() = nullptr;
  void (*status_items_add)() = nullptr;
  void (*clock_update)() = nullptr;
  void (*status_refresh)() = nullptr;
  void (*bell_update)() = nullptr;
  // X events other than the task bar's (tray dock requests, selections).
  GdkFilterReturn (*event_filter)(XEvent *xev) = nullptr;
};
extern PanelModuleHooks panel_hooks;

struct Panel {
  GtkApplication *app = nullptr;
  bool debug = false;
  Display *xdisplay = nullptr;
  Window root = 0;
  PanelSettings settings;
  PanelWindow bars[PANEL_MAX_BARS];
  int bar_count = 0;
  GtkWidget *tray_panel = nullptr;
  PanelThemeState theme;
  ThemeSheet sheet;
  std::vector<GtkImage *> flat_icons;
  guint rebuild_timer = 0;
  GFileMonitor *monitors[2] = {nullptr, nullptr};
  Atom atom_client_list = 0, atom_active_window = 0, atom_current_desktop = 0, atom_number_of_desktops = 0,
       atom_wm_name = 0, atom_wm_icon = 0, atom_wm_state = 0, atom_wm_desktop = 0, atom_utf8_string = 0;
};
extern Panel panel;

// bars.cc
Atom panel_atom(const char *name);
void panel_spawn(const char *command_line);
GtkWidget *flat_icon_new(const char *name);
// A flat, unfocusable button holding child (may be null), with a style class (may be null).
GtkWidget *flat_button(GtkWidget *child, const char *style_class);
GtkWidget *panel_icon_button(const char *icon_name);
void idle_destroy(GtkWidget *widget);
void popup_shape_attach(GtkWidget *window);
void openbox_corner_radius();
void panel_build();
void panel_schedule_rebuild();
void panel_monitors_connect();
void panel_theme_start();

// tasks.cc
void tasks_sync();
void tasks_sync_idle();
void tasks_forget_buttons();
GdkFilterReturn tasks_property_event(XEvent *xev);
gboolean desktops_scroll(GtkWidget *widget, GdkEventScroll *event, gpointer);
