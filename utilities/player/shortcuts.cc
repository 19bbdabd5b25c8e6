// The keyboard shortcuts window, built from a table.
#include <glib/gi18n-lib.h>
#include <gtk/gtk.h>

#include "window.h"

namespace {

struct ShortcutRow {
  const char *accel;  // null starts a group
  const char *title;
};

// The first row must start a group, because shortcuts go into the group made last and there is
// none before it. A space in accel separates alternative keys, as in "f F11". N_ merely marks a
// title for translation; the lookup happens when the window is built. The table binds no keys, so
// a changed binding has to be changed here too.
const ShortcutRow shortcut_rows[] = {
    {nullptr, N_("Playback")},
    {"space k", N_("Play or pause")},
    {"Left", N_("Back 10 seconds")},
    {"Right", N_("Forward 10 seconds")},
    {"Home", N_("Back to the start")},
    {"Up", N_("Volume up")},
    {"Down", N_("Volume down")},
    {"m", N_("Mute")},
    {"l", N_("Loop: off, all files, this file")},
    {nullptr, N_("Playlist")},
    {"Page_Up", N_("Previous file")},
    {"Page_Down", N_("Next file")},
    {"p", N_("Show or hide the playlist")},
    {"Delete", N_("Remove the selected file")},
    {"<Primary>o", N_("Open files")},
    {"<Primary>s", N_("Save the playlist")},
    {nullptr, N_("Window")},
    {"f F11", N_("Fullscreen")},
    {"Escape", N_("Leave fullscreen")},
    {"F1", N_("Keyboard shortcuts")},
    {"q <Primary>q", N_("Quit")},
};

}  // namespace

// Builds a new window at each call. GTK owns toplevel windows, so no reference is kept or released
// here.
void show_shortcuts(GtkWindow *parent) {
  GtkWidget *win = GTK_WIDGET(g_object_new(GTK_TYPE_SHORTCUTS_WINDOW, "modal", TRUE, "transient-for", parent,
                                         "title", _("Keyboard Shortcuts"), nullptr));
  GtkWidget *section = GTK_WIDGET(g_object_new(GTK_TYPE_SHORTCUTS_SECTION, "section-name", "main", "visible", TRUE, nullptr));
  GtkWidget *group = nullptr;
  for (const ShortcutRow &r : shortcut_rows) {
    if (!r.accel) {
      group = GTK_WIDGET(g_object_new(GTK_TYPE_SHORTCUTS_GROUP, "title", _(r.title), "visible", TRUE, nullptr));
      // The group joins the section while still empty; the rows that follow fill it until the next
      // null accel.
      gtk_container_add(GTK_CONTAINER(section), group);
      continue;
    }
    GtkWidget *s = GTK_WIDGET(g_object_new(GTK_TYPE_SHORTCUTS_SHORTCUT, "accelerator", r.accel, "title", _(r.title),
                                           "visible", TRUE, nullptr));
    gtk_container_add(GTK_CONTAINER(group), s);
  }
  gtk_container_add(GTK_CONTAINER(win), section);
  gtk_widget_show_all(win);
}
