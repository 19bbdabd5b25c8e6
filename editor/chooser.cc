// The syntax chooser on the status bar's syntax button: a filter entry over
// the sorted syntax names, "Plain Text" first.
#include <glib/gi18n.h>

#include <algorithm>

#include "app.h"
#include "document.h"

namespace {

// Builds one popover whose rows each carry a syntax name, and turns a click or Enter into the
// window's "syntax" action. The rows are made once from edit.syntaxes, so that list must be filled
// before syntax_popover_create runs. Typing makes the list box ask row_visible again about its
// rows; each showing clears the filter and schedules a jump to the current document's syntax. The
// functions share the single chooser, which chooser_destroyed resets when the popover goes.
struct Chooser {
  GtkWidget *popover = nullptr, *entry = nullptr, *list = nullptr, *scroll = nullptr;
  guint centre_idle = 0;
};
Chooser chooser;

constexpr const char *name_key = "syn";

const char *row_name(GtkListBoxRow *row) {
  return static_cast<const char *>(g_object_get_data(G_OBJECT(row), name_key));
}

std::string row_label(GtkListBoxRow *row) {
  const char *name = row_name(row);
  return *name ? name : _("Plain Text");
}

void row_add(const std::string &name) {
  GtkWidget *label = gtk_label_new(name.empty() ? _("Plain Text") : name.c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0.0);
  gtk_widget_set_margin_start(label, 8);
  gtk_widget_set_margin_end(label, 8);
  gtk_widget_set_margin_top(label, 3);
  gtk_widget_set_margin_bottom(label, 3);
  GtkWidget *row = gtk_list_box_row_new();
  gtk_container_add(GTK_CONTAINER(row), label);
  // The row owns this copy and frees it with g_free, so row_name's pointer lasts as long as the
  // row.
  g_object_set_data_full(G_OBJECT(row), name_key, g_strdup(name.c_str()), g_free);
  gtk_container_add(GTK_CONTAINER(chooser.list), row);
}

gboolean row_visible(GtkListBoxRow *row, gpointer) {
  const char *filter = gtk_entry_get_text(GTK_ENTRY(chooser.entry));
  if (!*filter) return TRUE;
  // Both sides are case-folded and matched anywhere in the shown label: PLAIN finds Plain Text.
  char *want = g_utf8_casefold(filter, -1), *label = g_utf8_casefold(row_label(row).c_str(), -1);
  bool shown = strstr(label, want) != nullptr;
  g_free(want);
  g_free(label);
  return shown;
}

void syntax_row_activated(GtkListBox *, GtkListBoxRow *row, gpointer) {
  g_action_group_activate_action(G_ACTION_GROUP(edit.win.window), "syntax",
                                 g_variant_new_string(row_name(row)));
  gtk_popover_popdown(GTK_POPOVER(chooser.popover));
  if (Document *doc = current_document()) gtk_widget_grab_focus(document_view(doc));
}

void syntax_filter_changed(GtkSearchEntry *, gpointer) {
  gtk_list_box_invalidate_filter(GTK_LIST_BOX(chooser.list));
}

void syntax_filter_activate(GtkEntry *, gpointer) {
  GList *rows = gtk_container_get_children(GTK_CONTAINER(chooser.list));
  for (GList *r = rows; r; r = r->next)
    if (gtk_widget_get_child_visible(GTK_WIDGET(r->data))) {
      syntax_row_activated(nullptr, GTK_LIST_BOX_ROW(r->data), nullptr);
      break;
    }
  g_list_free(rows);
}

// Selects the current document's row and centres it in the list.
gboolean syntax_list_scroll_to_current(gpointer) {
  // This source ends on return, so its id is cleared to keep chooser_destroyed from removing a
  // dead one.
  chooser.centre_idle = 0;
  Document *doc = current_document();
  const char *want = doc && doc->syntax ? doc->syntax->name.c_str() : "";
  GList *rows = gtk_container_get_children(GTK_CONTAINER(chooser.list));
  for (GList *r = rows; r; r = r->next) {
    GtkListBoxRow *row = GTK_LIST_BOX_ROW(r->data);
    if (strcmp(row_name(row), want) != 0) continue;
    gtk_list_box_select_row(GTK_LIST_BOX(chooser.list), row);
    GtkAllocation a;
    gtk_widget_get_allocation(GTK_WIDGET(row), &a);
    GtkAdjustment *v = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(chooser.scroll));
    // Puts the row's middle at the page's middle: y 600, height 24 and page 300 give 600 - 138 =
    // 462. The adjustment clamps values near either end.
    gtk_adjustment_set_value(v, a.y - (gtk_adjustment_get_page_size(v) - a.height) / 2);
    break;
  }
  g_list_free(rows);
  return G_SOURCE_REMOVE;
}

void syntax_popover_shown(GtkWidget *, gpointer) {
  gtk_entry_set_text(GTK_ENTRY(chooser.entry), "");
  gtk_widget_grab_focus(chooser.entry);
  // Priority 300 runs after GTK's layout and drawing, so the rows have their allocations by then.
  // The test keeps one idle pending at most.
  if (!chooser.centre_idle)
    chooser.centre_idle = g_idle_add_full(300, syntax_list_scroll_to_current, nullptr, nullptr);
}

void chooser_destroyed(GtkWidget *, gpointer) {
  // A pending idle would otherwise run on destroyed widgets.
  if (chooser.centre_idle) g_source_remove(chooser.centre_idle);
  chooser = Chooser{};
}

void rows_fill() {
  std::vector<std::string> names{""};
  for (const auto &s : edit.syntaxes) names.push_back(s->name);
  // The empty name sorts first, which puts Plain Text on top. The order is by bytes, so capitals
  // come before small letters.
  std::sort(names.begin(), names.end());
  for (const std::string &name : names) row_add(name);
}

}  // namespace

GtkWidget *syntax_popover_create(GtkWidget *button) {
  chooser.popover = gtk_popover_new(button);
  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
  gtk_container_set_border_width(GTK_CONTAINER(box), 6);
  // Made before the list's filter is set, because row_visible reads this entry.
  chooser.entry = gtk_search_entry_new();
  chooser.list = gtk_list_box_new();
  gtk_list_box_set_filter_func(GTK_LIST_BOX(chooser.list), row_visible, nullptr, nullptr);
  gtk_list_box_set_activate_on_single_click(GTK_LIST_BOX(chooser.list), TRUE);
  rows_fill();
  chooser.scroll = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(chooser.scroll), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_min_content_height(GTK_SCROLLED_WINDOW(chooser.scroll), 300);
  gtk_container_add(GTK_CONTAINER(chooser.scroll), chooser.list);
  gtk_box_pack_start(GTK_BOX(box), chooser.entry, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), chooser.scroll, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(chooser.popover), box);
  // Shows the box only; the popover itself stays hidden until the button opens it.
  gtk_widget_show_all(box);
  g_signal_connect(chooser.entry, "search-changed", G_CALLBACK(syntax_filter_changed), nullptr);
  g_signal_connect(chooser.entry, "activate", G_CALLBACK(syntax_filter_activate), nullptr);
  g_signal_connect(chooser.list, "row-activated", G_CALLBACK(syntax_row_activated), nullptr);
  g_signal_connect(chooser.popover, "show", G_CALLBACK(syntax_popover_shown), nullptr);
  g_signal_connect(chooser.popover, "destroy", G_CALLBACK(chooser_destroyed), nullptr);
  gtk_menu_button_set_popover(GTK_MENU_BUTTON(button), chooser.popover);
  return chooser.popover;
}
