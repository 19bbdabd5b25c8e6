// What the popup's building, refresh and change handlers share.
#pragma once

#include <gio/gio.h>
#include <gtk/gtk.h>

// Handlers connected by popup_build.
void wifi_switch_toggled(GObject *sw, GParamSpec *, gpointer);
void bt_switch_toggled(GObject *sw, GParamSpec *, gpointer);
void networks_clicked(GtkButton *, gpointer);
void devices_clicked(GtkButton *, gpointer);
void volume_changed(GtkRange *range, gpointer);
void brightness_changed(GtkRange *range, gpointer);
gboolean sound_button_pressed(GtkWidget *, GdkEventButton *ev, gpointer);
void mixer_open(GtkButton *, gpointer);
void control_chosen(GtkComboBox *combo, gpointer);
void entry_launch(GtkButton *, gpointer app_info);
void prefs_clicked(GtkButton *, gpointer);
void lock_clicked(GtkButton *, gpointer);
void logout_clicked(GtkButton *, gpointer verb);

// A one-shot refresh after ms.
void refresh_later(guint ms);
// Quiet updates: no handler runs.
void switch_set_quietly(GtkWidget *sw, bool on);
void range_set_quietly(GtkWidget *range, double value);
