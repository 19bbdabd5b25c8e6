// The panel modules (XEmbed and StatusNotifier tray, clock and calendar, notification server
// and centre): what the hook table and the modules need of each other.
#pragma once

#include <X11/Xlib.h>
#include <gio/gio.h>
#include <gtk/gtk.h>

// clock.cc
// After each bar build: the clock buttons' click, the label and the timer.
void clock_bars_built();
void clock_update();
void clock_schedule();
// Hides the calendar popup when it is visible and notes the time.
void popup_hide();
bool calendar_visible();
// Destroys every child of a container.
void container_clear(GtkWidget *container);

// tray.cc
// Gives the XEmbed selection up before the bars go; takes it after.
void tray_release();
void tray_take();
GdkFilterReturn tray_event_filter(XEvent *xev);
// The tray box shows while one of its children is visible.
void tray_update_visibility();

// sni.cc
void watcher_start(GDBusConnection *bus);
// Every item's button in the new tray box.
void status_items_add();

// status.cc
// Reads the state and updates every bar's status widgets; then every 2 s.
void status_poll_start();
void status_poll();
void status_icons_update();

// status_sound.cc
// The ALSA mixer, and PulseAudio when its daemon runs.
void mixer_open();

// notify.cc
void notify_start(GDBusConnection *bus);
// The centre column of the calendar popup, filled.
GtkWidget *notify_centre_new();
// The centre opens: unread cleared, normal popups closed as expired.
void notify_calendar_opened();
void notify_history_row();
void bell_update();
