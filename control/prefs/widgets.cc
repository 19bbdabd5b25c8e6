/*
 * Builds the pages, rows and controls of the preferences window and ties some of them to stored
 * settings. page_add puts a page in the shared stack, which must exist by then; section_add fills
 * the page with list boxes, and setting_row puts a labelled control into one. The record controls
 * read their setting when built and write it back on a change, and a failed write returns the
 * control to its former value. A guard flag in the one shared PrefsUi keeps such corrections from
 * being written in turn. Widgets carry named data that other helpers read back.
 */
#include <glib/gi18n.h>

#include "diag.h"
#include "ui.h"

// Constructed on the first call and kept until the process ends. window.cc fills in the window,
// the stack and the message bar.
PrefsUi &prefs_ui() {
  static PrefsUi ui;
  return ui;
}

// Returns the inner box for sections to be packed into, while the stack's child is the scroller
// around it. The stack knows that child by name, so the name must be unique among pages.
GtkWidget *page_add(const char *name, const char *title) {
  GtkWidget *scroll = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
  gtk_widget_set_margin_start(box, 32);
  gtk_widget_set_margin_end(box, 32);
  gtk_widget_set_margin_top(box, 18);
  gtk_widget_set_margin_bottom(box, 24);
  gtk_container_add(GTK_CONTAINER(scroll), box);
  gtk_stack_add_titled(GTK_STACK(prefs_ui().stack), scroll, name, title);
  g_object_set_data_full(G_OBJECT(box), "prefs-page", g_strdup(name), g_free);
  return box;
}

// Returns the list box, not the frame around it, since setting_row adds its rows there.
GtkWidget *section_add(GtkWidget *page, const char *title) {
  GtkWidget *label = gtk_label_new(title);
  gtk_widget_set_halign(label, GTK_ALIGN_START);
  gtk_style_context_add_class(gtk_widget_get_style_context(label), "section");
  g_object_set_data_full(G_OBJECT(label), "prefs-section", g_strdup(title), g_free);
  gtk_box_pack_start(GTK_BOX(page), label, FALSE, FALSE, 0);
  GtkWidget *frame = gtk_frame_new(nullptr);
  GtkWidget *list = gtk_list_box_new();
  gtk_list_box_set_selection_mode(GTK_LIST_BOX(list), GTK_SELECTION_NONE);
  gtk_container_add(GTK_CONTAINER(frame), list);
  // A borrowed pointer: label and list sit in the same page and go away with it. Code that removes
  // one of them alone must not follow this link afterwards.
  g_object_set_data(G_OBJECT(list), "prefs-section-label", label);
  gtk_box_pack_start(GTK_BOX(page), frame, FALSE, FALSE, 0);
  return list;
}

// detail and control may both be null: the row then has only its title, or no widget at its end.
GtkWidget *setting_row(GtkWidget *section, const char *title, const char *detail, GtkWidget *control) {
  GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 16);
  gtk_widget_set_margin_start(row, 14);
  gtk_widget_set_margin_end(row, 14);
  gtk_widget_set_margin_top(row, 10);
  gtk_widget_set_margin_bottom(row, 10);
  GtkWidget *texts = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
  gtk_widget_set_valign(texts, GTK_ALIGN_CENTER);
  GtkWidget *t = gtk_label_new(title);
  gtk_widget_set_halign(t, GTK_ALIGN_START);
  gtk_box_pack_start(GTK_BOX(texts), t, FALSE, FALSE, 0);
  if (detail) {
    GtkWidget *d = gtk_label_new(detail);
    gtk_widget_set_halign(d, GTK_ALIGN_START);
    gtk_label_set_xalign(GTK_LABEL(d), 0);
    gtk_label_set_line_wrap(GTK_LABEL(d), TRUE);
    // Caps the natural width, so a long detail wraps instead of widening the whole window.
    gtk_label_set_max_width_chars(GTK_LABEL(d), 48);
    gtk_style_context_add_class(gtk_widget_get_style_context(d), "detail");
    gtk_box_pack_start(GTK_BOX(texts), d, FALSE, FALSE, 0);
  }
  gtk_box_pack_start(GTK_BOX(row), texts, TRUE, TRUE, 0);
  if (control) {
    gtk_widget_set_valign(control, GTK_ALIGN_CENTER);
    gtk_box_pack_end(GTK_BOX(row), control, FALSE, FALSE, 0);
  }
  g_object_set_data_full(G_OBJECT(row), "prefs-row", g_strdup(title), g_free);
  // A row without detail stores "", so a reader of this key never gets null from a row made here.
  g_object_set_data_full(G_OBJECT(row), "prefs-detail", g_strdup(detail ? detail : ""), g_free);
  g_object_set_data(G_OBJECT(row), "prefs-control", control);
  // The list box wraps the box in a GtkListBoxRow, so the parent of the returned widget is that
  // wrapper, not section.
  gtk_container_add(GTK_CONTAINER(section), row);
  return row;
}

GtkWidget *scale_row(const char *low, const char *high, double min, double max, double step, double value) {
  PrefsUi &ui = prefs_ui();
  // The two size groups are made with the first scale and shared by later ones. Low labels then
  // have one width and high labels another, which lines the sliders up across rows.
  if (!ui.low_labels) {
    ui.low_labels = gtk_size_group_new(GTK_SIZE_GROUP_HORIZONTAL);
    ui.high_labels = gtk_size_group_new(GTK_SIZE_GROUP_HORIZONTAL);
  }
  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  GtkWidget *lo = gtk_label_new(low), *hi = gtk_label_new(high);
  gtk_label_set_xalign(GTK_LABEL(lo), 1);
  gtk_label_set_xalign(GTK_LABEL(hi), 0);
  for (GtkWidget *l : {lo, hi}) gtk_style_context_add_class(gtk_widget_get_style_context(l), "detail");
  gtk_size_group_add_widget(ui.low_labels, lo);
  gtk_size_group_add_widget(ui.high_labels, hi);
  GtkWidget *scale = gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, min, max, step);
  gtk_scale_set_draw_value(GTK_SCALE(scale), FALSE);
  gtk_widget_set_size_request(scale, 200, -1);
  // Set before the caller can connect a handler, so the starting value is not taken for a change
  // by the user.
  gtk_range_set_value(GTK_RANGE(scale), value);
  gtk_box_pack_start(GTK_BOX(box), lo, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), scale, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), hi, FALSE, FALSE, 0);
  control_kind(box, "scale", scale);
  g_object_set_data(G_OBJECT(box), "prefs-scale", scale);
  return box;
}

// Takes the box returned by scale_row; a widget without that data gives null.
GtkWidget *control_scale(GtkWidget *scale_box) {
  return GTK_WIDGET(g_object_get_data(G_OBJECT(scale_box), "prefs-scale"));
}

namespace {

void record_switch_changed(GObject *sw, GParamSpec *, gpointer data) {
  if (prefs_ui().guard) return;
  auto *rec = static_cast<const SettingRecord *>(data);
  bool on = gtk_switch_get_active(GTK_SWITCH(sw));
  // The notification comes after the change, so the former state is simply !on. The switch goes
  // back from an idle callback, once this emission is over.
  if (!prefs_setting_set(*rec, SettingMode::boolean, on)) switch_revert(GTK_WIDGET(sw), !on);
}

// The signal does not carry the former value, so "prefs-shown" keeps the last one accepted. With 5
// shown and 6 entered, a failed write puts 5 back and leaves "prefs-shown" at 5; a successful one
// stores 6.
void record_spin_changed(GtkSpinButton *spin, gpointer data) {
  if (prefs_ui().guard) return;
  auto *rec = static_cast<const SettingRecord *>(data);
  int old = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(spin), "prefs-shown"));
  int v = gtk_spin_button_get_value_as_int(spin);
  if (prefs_setting_set(*rec, SettingMode::integer, v))
    g_object_set_data(G_OBJECT(spin), "prefs-shown", GINT_TO_POINTER(v));
  else
    quiet_value(GTK_WIDGET(spin), old);
}

void command_clicked(GtkButton *, gpointer line) { prefs_spawn(static_cast<const char *>(line)); }

}  // namespace

// The handler keeps the bare rec pointer, so the record must outlive the switch. It is connected
// after the first set_active, so building the switch writes nothing.
GtkWidget *record_switch(const SettingRecord *rec) {
  GtkWidget *sw = gtk_switch_new();
  gtk_switch_set_active(GTK_SWITCH(sw), prefs_setting_get(*rec, SettingMode::boolean) != 0);
  g_signal_connect(sw, "notify::active", G_CALLBACK(record_switch_changed), const_cast<SettingRecord *>(rec));
  return sw;
}

GtkWidget *record_spin(const SettingRecord *rec, int min, int max, int step) {
  GtkWidget *spin = gtk_spin_button_new_with_range(min, max, step);
  // A stored value outside the range is shown at its nearest end: 250 with a range of 10 to 100
  // shows 100. The stored 250 stays until the user changes the spin button.
  int v = CLAMP(prefs_setting_get(*rec, SettingMode::integer), min, max);
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(spin), v);
  g_object_set_data(G_OBJECT(spin), "prefs-shown", GINT_TO_POINTER(v));
  g_signal_connect(spin, "value-changed", G_CALLBACK(record_spin_changed), const_cast<SettingRecord *>(rec));
  return spin;
}

GtkWidget *command_button(const char *label, const char *line) {
  GtkWidget *b = gtk_button_new_with_mnemonic(label);
  // The closure owns the copy of line and frees it when the handler goes, at the latest with the
  // button.
  g_signal_connect_data(b, "clicked", G_CALLBACK(command_clicked), g_strdup(line),
                        reinterpret_cast<GClosureNotify>(+[](gpointer p, GClosure *) { g_free(p); }),
                        GConnectFlags(0));
  return b;
}

// ids and labels run in parallel, so labels needs at least as many entries as ids. Labels are
// translated here and must come in untranslated.
GtkWidget *choice_combo(const std::vector<std::string> &ids, const std::vector<std::string> &labels,
                        const std::string &current) {
  GtkWidget *combo = gtk_combo_box_text_new();
  for (size_t i = 0; i < ids.size(); i++)
    gtk_combo_box_text_append(GTK_COMBO_BOX_TEXT(combo), ids[i].c_str(), _(labels[i].c_str()));
  // An unknown current id falls back to the first choice; an empty list stays without a selection.
  if (!gtk_combo_box_set_active_id(GTK_COMBO_BOX(combo), current.c_str()) && !ids.empty())
    gtk_combo_box_set_active(GTK_COMBO_BOX(combo), 0);
  return combo;
}

void container_clear(GtkWidget *container) {
  GList *children = gtk_container_get_children(GTK_CONTAINER(container));
  // The GList is a copy of the container's children, so destroying them does not disturb the walk.
  for (GList *l = children; l; l = l->next) gtk_widget_destroy(GTK_WIDGET(l->data));
  g_list_free(children);
}

GtkWidget *list_button(const char *icon, const char *tooltip, const std::string &id, GCallback handler,
                       gpointer data) {
  GtkWidget *b = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_BUTTON);
  gtk_button_set_relief(GTK_BUTTON(b), GTK_RELIEF_NONE);
  gtk_widget_set_tooltip_text(b, tooltip);
  g_object_set_data_full(G_OBJECT(b), "prefs-id", g_strdup(id.c_str()), g_free);
  g_object_set_data(G_OBJECT(b), "prefs-listbutton", GINT_TO_POINTER(1));
  g_signal_connect(b, "clicked", handler, data);
  return b;
}

// The string belongs to the button. A handler that rebuilds its list with container_clear must
// copy the id first.
const char *button_id(GtkWidget *button) {
  return static_cast<const char *>(g_object_get_data(G_OBJECT(button), "prefs-id"));
}

void page_note(GtkWidget *page, const char *text) {
  GtkWidget *l = gtk_label_new(text);
  gtk_widget_set_halign(l, GTK_ALIGN_START);
  gtk_label_set_xalign(GTK_LABEL(l), 0);
  gtk_label_set_line_wrap(GTK_LABEL(l), TRUE);
  gtk_style_context_add_class(gtk_widget_get_style_context(l), "detail");
  gtk_box_pack_start(GTK_BOX(page), l, FALSE, FALSE, 0);
}

void control_kind(GtkWidget *control, const char *kind, GtkWidget *measured) {
  // Only the pointer is stored, so kind must be a literal or outlive the control.
  g_object_set_data(G_OBJECT(control), "prefs-kind", const_cast<char *>(kind));
  g_object_set_data(G_OBJECT(control), "prefs-measured", measured);
}

// The signal is emitted inside set_active, so the handlers see the guard up and return before it
// drops. The guard is a flag, not a count: an inner quiet call would lower it for the outer one
// too.
void quiet_switch(GtkWidget *sw, bool on) {
  prefs_ui().guard = true;
  gtk_switch_set_active(GTK_SWITCH(sw), on);
  prefs_ui().guard = false;
}

namespace {

struct SwitchRevert {
  GtkWidget *sw;
  bool on;
};

gboolean switch_revert_idle(gpointer data) {
  auto *r = static_cast<SwitchRevert *>(data);
  quiet_switch(r->sw, r->on);
  g_object_unref(r->sw);
  delete r;
  return G_SOURCE_REMOVE;
}

}  // namespace

void switch_revert(GtkWidget *sw, bool on) {
  // The extra reference keeps the switch valid until the idle callback runs, even if its page is
  // cleared first; the callback drops it and frees the struct.
  g_idle_add(switch_revert_idle, new SwitchRevert{GTK_WIDGET(g_object_ref(sw)), on});
}

// Takes a spin button or a range. For a scale_row, pass what control_scale returns, not the box.
void quiet_value(GtkWidget *w, double value) {
  prefs_ui().guard = true;
  if (GTK_IS_SPIN_BUTTON(w))
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(w), value);
  else
    gtk_range_set_value(GTK_RANGE(w), value);
  prefs_ui().guard = false;
}

void prefs_write_failed(const std::string &path) {
  PrefsUi &ui = prefs_ui();
  // Before the window is built there is no bar, and the failure is not shown.
  if (!ui.message_bar) return;
  std::string text = std::string(_("Could not save the setting")) + ": " + path;
  gtk_label_set_text(GTK_LABEL(ui.message_label), text.c_str());
  gtk_widget_show(ui.message_bar);
}

bool program_on_path(const char *program) {
  gchar *p = g_find_program_in_path(program);
  g_free(p);
  return p != nullptr;
}
