// The test hook: the page shown, its sections, rows, list buttons and search
// entries with their controls' values and rectangles on the root window.
#include <string>

#include "diag.h"
#include "ui.h"

namespace {

std::string quoted(const char *text) {
  std::string out = "\"";
  for (const char *p = text ? text : ""; *p; p++) {
    if (*p == '"' || *p == '\\') out += '\\';
    out += *p;
  }
  return out + "\"";
}

std::string rect(GtkWidget *w) {
  int x = 0, y = 0;
  GtkWidget *top = gtk_widget_get_toplevel(w);
  GdkWindow *win = gtk_widget_get_window(top);
  if (win && gtk_widget_translate_coordinates(w, top, 0, 0, &x, &y)) {
    int ox = 0, oy = 0;
    gdk_window_get_origin(win, &ox, &oy);
    x += ox;
    y += oy;
  }
  GtkAllocation a;
  gtk_widget_get_allocation(w, &a);
  return std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(a.width) + " " +
         std::to_string(a.height);
}

const char *kind_of(GtkWidget *c) {
  if (!c) return "none";
  if (const char *k = static_cast<const char *>(g_object_get_data(G_OBJECT(c), "prefs-kind"))) return k;
  if (GTK_IS_SWITCH(c)) return "switch";
  if (GTK_IS_SPIN_BUTTON(c)) return "spin";
  if (GTK_IS_COMBO_BOX(c)) return "combo";
  if (GTK_IS_BUTTON(c)) return "button";
  return "none";
}

GtkWidget *measured(GtkWidget *c) {
  auto *m = static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(c), "prefs-measured"));
  return m ? m : c;
}

std::string key_caps_text(GtkWidget *box) {
  std::string out;
  GList *kids = gtk_container_get_children(GTK_CONTAINER(box));
  for (GList *l = kids; l; l = l->next) {
    GtkWidget *w = GTK_WIDGET(l->data);
    if (!gtk_style_context_has_class(gtk_widget_get_style_context(w), "keycap")) continue;
    if (!out.empty()) out += ' ';
    out += gtk_label_get_text(GTK_LABEL(w));
  }
  g_list_free(kids);
  return out;
}

std::string combo_items(GtkComboBox *combo) {
  std::string out;
  GtkTreeModel *m = gtk_combo_box_get_model(combo);
  GtkTreeIter it;
  for (bool ok = gtk_tree_model_get_iter_first(m, &it); ok; ok = gtk_tree_model_iter_next(m, &it)) {
    gchar *text = nullptr, *id = nullptr;
    gtk_tree_model_get(m, &it, 0, &text, 1, &id, -1);
    if (!out.empty()) out += '|';
    out += std::string(id ? id : "") + ":" + (text ? text : "");
    g_free(text);
    g_free(id);
  }
  return out;
}

std::string value_of(const std::string &kind, GtkWidget *w) {
  if (kind == "switch") return gtk_switch_get_active(GTK_SWITCH(w)) ? "on" : "off";
  if (kind == "spin") return std::to_string(gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(w)));
  if (kind == "scale") {
    char buf[32];
    g_snprintf(buf, sizeof buf, "%g", gtk_range_get_value(GTK_RANGE(w)));
    return buf;
  }
  if (kind == "combo") {
    const char *id = gtk_combo_box_get_active_id(GTK_COMBO_BOX(w));
    return id ? id : "-";
  }
  if (kind == "button") {
    std::string label = gtk_button_get_label(GTK_BUTTON(w)) ? gtk_button_get_label(GTK_BUTTON(w)) : "";
    std::erase(label, '_');
    return label;
  }
  if (kind == "keys") return key_caps_text(w);
  if (kind == "label") return gtk_label_get_text(GTK_LABEL(w));
  if (kind == "file") {
    gchar *f = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(w));
    std::string out = f ? f : "";
    g_free(f);
    return out;
  }
  if (kind == "color") {
    GdkRGBA c;
    gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(w), &c);
    char buf[8];
    g_snprintf(buf, sizeof buf, "#%02x%02x%02x", int(c.red * 255 + 0.5), int(c.green * 255 + 0.5), int(c.blue * 255 + 0.5));
    return buf;
  }
  if (kind == "font") {
    gchar *f = gtk_font_chooser_get_font(GTK_FONT_CHOOSER(w));
    std::string out = f ? f : "";
    g_free(f);
    return out;
  }
  if (kind == "toggles") return "";
  return "";
}

void dump_row(GtkWidget *row) {
  auto *control = static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(row), "prefs-control"));
  std::string kind = kind_of(control);
  GtkWidget *m = control ? measured(control) : row;
  std::string line = "dump row " + quoted(static_cast<const char *>(g_object_get_data(G_OBJECT(row), "prefs-row"))) +
                     " " + quoted(static_cast<const char *>(g_object_get_data(G_OBJECT(row), "prefs-detail"))) +
                     " " + kind + " " + quoted(control ? value_of(kind, m).c_str() : "") + " " +
                     (gtk_widget_is_sensitive(m) ? "1" : "0") + " " + rect(m);
  if (kind == "combo") line += " " + quoted(combo_items(GTK_COMBO_BOX(m)).c_str());
  diag("%s", line.c_str());
}

void walk(GtkWidget *w, const char *row_title) {
  if (!gtk_widget_get_visible(w)) return;
  GObject *o = G_OBJECT(w);
  if (auto *title = static_cast<const char *>(g_object_get_data(o, "prefs-section")))
    diag("dump section %s", quoted(title).c_str());
  if (auto *title = static_cast<const char *>(g_object_get_data(o, "prefs-row"))) {
    dump_row(w);
    row_title = title;
  }
  if (g_object_get_data(o, "prefs-listbutton"))
    diag("dump listbutton %s %s %d %s", quoted(row_title).c_str(), quoted(gtk_widget_get_tooltip_text(w)).c_str(),
         gtk_widget_is_sensitive(w) ? 1 : 0, rect(w).c_str());
  if (g_object_get_data(o, "prefs-toggle"))
    diag("dump toggle %s %s %s", quoted(gtk_button_get_label(GTK_BUTTON(w))).c_str(),
         gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w)) ? "on" : "off", rect(w).c_str());
  if (auto *color = static_cast<const char *>(g_object_get_data(o, "prefs-swatch")))
    diag("dump swatch %s %s %s", quoted(color).c_str(), appearance_swatch_ring(w) ? "ring" : "plain",
         rect(w).c_str());
  if (g_object_get_data(o, "prefs-status"))
    diag("dump status %s", quoted(gtk_label_get_text(GTK_LABEL(w))).c_str());
  if (g_object_get_data(o, "prefs-entry"))
    diag("dump entry %s %s", quoted(gtk_entry_get_placeholder_text(GTK_ENTRY(w))).c_str(), rect(w).c_str());
  if (!GTK_IS_CONTAINER(w) || GTK_IS_SPIN_BUTTON(w) || GTK_IS_COMBO_BOX(w) || GTK_IS_FILE_CHOOSER(w)) return;
  GList *kids = gtk_container_get_children(GTK_CONTAINER(w));
  for (GList *l = kids; l; l = l->next) walk(GTK_WIDGET(l->data), row_title);
  g_list_free(kids);
}

}  // namespace

void prefs_dump() {
  PrefsUi &ui = prefs_ui();
  if (!ui.stack) return;
  diag("dump page %s", gtk_stack_get_visible_child_name(GTK_STACK(ui.stack)));
  if (gtk_widget_get_visible(ui.message_bar))
    diag("dump message %s", quoted(gtk_label_get_text(GTK_LABEL(ui.message_label))).c_str());
  if (GtkWidget *page = gtk_stack_get_visible_child(GTK_STACK(ui.stack))) walk(page, "");
  diag("dump end");
}
