/*
 * Builds the small widgets the settings pages share (headers, plain text rows, buttons, spinners)
 * and gives them null-tolerant helpers for reading replies. The functions keep no state of their
 * own: the widgets go back to the caller, which places them and later updates them, as with the
 * labels handed out in PageHeader.
 */
#include <glib/gi18n-lib.h>

#include "kit.h"
#include "pages.h"

// Makes the null-ended form that argument lists need; no words give just the null. The pointers
// lead into the caller's strings, so words must outlive the result and stay unchanged.
std::vector<const char *> c_words(const std::vector<std::string> &words) {
  std::vector<const char *> out;
  for (const auto &w : words) out.push_back(w.c_str());
  out.push_back(nullptr);
  return out;
}

PageHeader page_header_new(const char *icon, const char *title, bool with_subtitle) {
  PageHeader h;
  h.box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 16);
  h.icon = gtk_image_new_from_icon_name(icon, GTK_ICON_SIZE_DIALOG);
  GtkWidget *texts = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  gtk_widget_set_valign(texts, GTK_ALIGN_CENTER);
  gtk_widget_set_hexpand(texts, TRUE);
  h.title = wrap_label_new(title, true);
  gtk_container_add(GTK_CONTAINER(texts), h.title);
  h.subtitle = nullptr;
  if (with_subtitle) {
    h.subtitle = wrap_label_new("", false);
    gtk_style_context_add_class(gtk_widget_get_style_context(h.subtitle), "dim");
    gtk_container_add(GTK_CONTAINER(texts), h.subtitle);
  }
  gtk_box_pack_start(GTK_BOX(h.box), h.icon, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(h.box), texts, TRUE, TRUE, 0);
  return h;
}

// Takes the widget out of gtk_widget_show_all, which would otherwise reveal a hidden one when its
// parent is shown.
void show_alone(GtkWidget *widget, bool visible) {
  gtk_widget_set_no_show_all(widget, TRUE);
  gtk_widget_set_visible(widget, visible);
}

GtkWidget *text_row_new(const char *text, GtkWidget *end) {
  GtkWidget *row = list_row_new(nullptr, text, nullptr, end);
  gtk_list_box_row_set_activatable(GTK_LIST_BOX_ROW(row), FALSE);
  return row;
}

bool json_is_array(const JsonNode *node) { return node && node->type == JSON_ARRAY; }

// Folds a missing and an empty string into null, so callers need a single test.
const char *json_text(const JsonNode *node, const char *key) {
  const char *text = json_get_string(node, key);
  return text && *text ? text : nullptr;
}

void spinner_run(GtkWidget *spinner, bool running) {
  gtk_widget_set_visible(spinner, running);
  if (running) gtk_spinner_start(GTK_SPINNER(spinner));
  else gtk_spinner_stop(GTK_SPINNER(spinner));
}

GtkWidget *button_with_handler(const char *label, GCallback clicked, void *data) {
  GtkWidget *button = gtk_button_new_with_label(label);
  g_signal_connect(button, "clicked", clicked, data);
  return button;
}
