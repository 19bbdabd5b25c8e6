// The widget dump that test scripts read: one line per visible widget with
// its type, state, text and centre.
#include <cstdio>
#include <string>

#include "window.h"

namespace {

// The attribute has the compiler check the arguments, from the third on, against the format in the
// second.
void appendf(std::string &out, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void appendf(std::string &out, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  // The text is allocated at its full length, so long labels are not cut.
  char *s = g_strdup_vprintf(fmt, ap);
  va_end(ap);
  out += s;
  g_free(s);
}

// A masked entry shows one "*" per character, never its text.
std::string entry_text(GtkEntry *entry) {
  const char *text = gtk_entry_get_text(entry);
  if (gtk_entry_get_visibility(entry)) return text;
  // Counts characters, not bytes: "äb" takes three bytes in UTF-8 and gives "**".
  return std::string(g_utf8_strlen(text, -1), '*');
}

// False means the widget has no text line at all. True with an empty text still prints a line with
// "".
bool widget_text(GtkWidget *w, std::string &text) {
  if (GTK_IS_LABEL(w)) {
    text = gtk_label_get_text(GTK_LABEL(w));
    return true;
  }
  if (GTK_IS_ENTRY(w)) {
    text = entry_text(GTK_ENTRY(w));
    return true;
  }
  // The label of an expander is not among its children.
  if (GTK_IS_EXPANDER(w)) {
    const char *label = gtk_expander_get_label(GTK_EXPANDER(w));
    text = label ? label : "";
    return true;
  }
  if (GTK_IS_COMBO_BOX(w)) {
    // A combo box reports the id of its active row, not the label on screen, and "" when none is
    // active.
    const char *id = gtk_combo_box_get_active_id(GTK_COMBO_BOX(w));
    text = id ? id : "";
    return true;
  }
  return false;
}

// Widgets a script may want to click or focus. Check and toggle buttons are included, being GTK
// buttons by type.
bool has_centre(GtkWidget *w) {
  return GTK_IS_BUTTON(w) || GTK_IS_EXPANDER(w) || GTK_IS_LIST_BOX_ROW(w) || GTK_IS_SWITCH(w) || GTK_IS_ENTRY(w) ||
         GTK_IS_FLOW_BOX_CHILD(w) || GTK_IS_COMBO_BOX(w) || GTK_IS_RANGE(w);
}

// The icon name an image shows, or null.
const char *image_icon_name(GtkWidget *w) {
  // The storage type is tested first because only an image set by icon name has one to give. The
  // name belongs to the image.
  if (!GTK_IS_IMAGE(w) || gtk_image_get_storage_type(GTK_IMAGE(w)) != GTK_IMAGE_ICON_NAME) return nullptr;
  const char *name = nullptr;
  gtk_image_get_icon_name(GTK_IMAGE(w), &name, nullptr);
  return name;
}

void dump_widget(std::string &out, GtkWidget *w, int depth) {
  // A hidden widget drops its whole subtree. The second test catches children their container
  // hides, such as list rows that a filter rejects.
  if (!gtk_widget_get_visible(w) || !gtk_widget_get_child_visible(w)) return;
  int indent = 2 * depth;
  std::string text;
  bool with_text = widget_text(w, text);
  bool on = (GTK_IS_TOGGLE_BUTTON(w) && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w))) ||
            (GTK_IS_SWITCH(w) && gtk_switch_get_active(GTK_SWITCH(w)));
  // "%*s" with an empty text prints just the indent, so a switch at depth 2 gives four blanks and
  // "GtkSwitch [on]". A line whose widget has text ends in a blank.
  appendf(out, "%*s%s%s%s%s\n", indent, "", G_OBJECT_TYPE_NAME(w), gtk_widget_get_sensitive(w) ? "" : " [off]",
          on ? " [on]" : "", with_text ? " " : "");
  if (has_centre(w)) {
    // An expander opens from its title only: its centre is the label's.
    GtkWidget *target = w;
    if (GTK_IS_EXPANDER(w) && gtk_expander_get_label_widget(GTK_EXPANDER(w)))
      target = gtk_expander_get_label_widget(GTK_EXPANDER(w));
    GtkAllocation a;
    gtk_widget_get_allocation(target, &a);
    int x = 0, y = 0;
    // The point is relative to the top-level window, not the screen: a 100 by 30 button with its
    // corner at 20,40 gives "@70,55".
    gtk_widget_translate_coordinates(target, gtk_widget_get_toplevel(w), a.width / 2, a.height / 2, &x, &y);
    appendf(out, "%*s  @%d,%d\n", indent, "", x, y);
  }
  if (with_text) appendf(out, "%*s  \"%s\"\n", indent, "", text.c_str());
  if (const char *icon = image_icon_name(w)) appendf(out, "%*s  icon: %s\n", indent, "", icon);
  // The active id has been printed, so the inner widgets are left out.
  if (GTK_IS_COMBO_BOX(w)) return;
  if (GTK_IS_STACK(w)) {
    // Only the visible page is followed; the other pages stay out of the dump.
    if (GtkWidget *child = gtk_stack_get_visible_child(GTK_STACK(w))) dump_widget(out, child, depth + 1);
    return;
  }
  if (!GTK_IS_CONTAINER(w)) return;
  GList *children = gtk_container_get_children(GTK_CONTAINER(w));
  for (GList *l = children; l; l = l->next) dump_widget(out, GTK_WIDGET(l->data), depth + 1);
  // The list is a copy made for the caller, while the widgets in it stay with the container.
  g_list_free(children);
}

const char *focus_type(GtkWindow *window) {
  GtkWidget *focus = gtk_window_get_focus(window);
  return focus ? G_OBJECT_TYPE_NAME(focus) : "none";
}

}  // namespace

std::string settings_dump(SettingsWindow *win) {
  std::string out;
  GtkWidget *focus = gtk_window_get_focus(GTK_WINDOW(win->window));
  // A focused row is named by the page stored on it as "page" data. Other focused widgets without
  // that data leave the name empty.
  auto *row = focus ? static_cast<const DorsaPageRow *>(g_object_get_data(G_OBJECT(focus), "page")) : nullptr;
  appendf(out, "--- dump: %s (focus: %s %s)\n", win->current ? win->current->id : "home",
          focus_type(GTK_WINDOW(win->window)), row ? row->id : "");
  const char *title = gtk_header_bar_get_title(GTK_HEADER_BAR(win->header_bar));
  appendf(out, "title: %s\n", title ? title : "");
  dump_widget(out, gtk_bin_get_child(GTK_BIN(win->window)), 0);
  GList *tops = gtk_window_list_toplevels();
  for (GList *l = tops; l; l = l->next) {
    auto *top = GTK_WINDOW(l->data);
    // A dialog is taken to be a visible top-level window with a transient parent, which leaves out
    // the main window and windows without a parent.
    if (GTK_WIDGET(top) == win->window || !gtk_widget_get_visible(GTK_WIDGET(top)) ||
        !gtk_window_get_transient_for(top))
      continue;
    const char *t = gtk_window_get_title(top);
    appendf(out, "dialog: %s (focus: %s)\n", t ? t : "", focus_type(top));
    if (GtkWidget *child = gtk_bin_get_child(GTK_BIN(top))) dump_widget(out, child, 1);
  }
  g_list_free(tops);
  out += "--- end\n";
  return out;
}
