// Documents: creating tabs, opening and decoding files, closing tabs.
#include "document.h"

#include <glib/gi18n.h>
#include <unistd.h>

#include <set>

#include "app.h"
#include "diag.h"

namespace {

constexpr const char *doc_key = "doc";

void source_remove(guint &id) {
  if (id) g_source_remove(id);
  id = 0;
}

// The recorded undo groups go with the record.
void document_free(gpointer data) {
  auto *doc = static_cast<Document *>(data);
  monitor_stop(doc);
  document_sources_stop(doc);
  search_document_freed(doc);
  tools_document_freed(doc);
  g_clear_object(&doc->file);
  delete doc;
}

void tags_create(Document *doc) {
  doc->line_tag = gtk_text_buffer_create_tag(doc->buffer, "line", nullptr);
  GdkRGBA changed = {0.95, 0.7, 0.05, 0.22}, search = {1.0, 0.75, 0.0, 0.45};
  doc->changed_tag =
      gtk_text_buffer_create_tag(doc->buffer, "changed", "paragraph-background-rgba", &changed, nullptr);
  doc->changed_mark_tag = gtk_text_buffer_create_tag(doc->buffer, "changed-mark", nullptr);
  doc->search_tag = gtk_text_buffer_create_tag(doc->buffer, "search", "background-rgba", &search, nullptr);
}

bool is_current(Document *doc) {
  return doc == current_document();
}

void on_modified_changed(GtkTextBuffer *, Document *doc) {
  tab_label_update(doc);
  if (is_current(doc)) window_title_update();
}

void on_drag_data_received(GtkWidget *view, GdkDragContext *context, int, int, GtkSelectionData *data, guint,
                           guint time, Document *) {
  char **uris = gtk_selection_data_get_uris(data);
  if (!uris) return;
  g_signal_stop_emission_by_name(view, "drag-data-received");
  gtk_drag_finish(context, TRUE, FALSE, time);
  for (char **u = uris; *u; u++) {
    GFile *file = g_file_new_for_uri(*u);
    document_open(file, 0, 0, false);
    g_object_unref(file);
  }
  g_strfreev(uris);
}

gboolean on_tab_button_press(GtkWidget *, GdkEventButton *event, Document *doc) {
  if (event->type != GDK_BUTTON_PRESS || event->button != 2) return FALSE;
  document_close(doc, true);
  return TRUE;
}

void on_tab_close_clicked(GtkButton *, Document *doc) {
  document_close(doc, true);
}

void view_create(Document *doc) {
  doc->buffer = gtk_text_buffer_new(nullptr);
  tags_create(doc);
  doc->source_view = gtk_text_view_new_with_buffer(doc->buffer);
  g_object_unref(doc->buffer);
  gtk_style_context_add_class(gtk_widget_get_style_context(doc->source_view), "ombel-code");
  wrap_mode_apply(doc);
  gtk_text_view_set_left_margin(GTK_TEXT_VIEW(doc->source_view), 4);
  gtk_text_view_set_right_margin(GTK_TEXT_VIEW(doc->source_view), 4);
  tab_stops_update(doc->source_view);
  undo_signals_connect(doc);
  highlight_signals_connect(doc);
  g_signal_connect(doc->buffer, "modified-changed", G_CALLBACK(on_modified_changed), doc);
  view_signals_connect(doc);
  g_signal_connect(doc->source_view, "drag-data-received", G_CALLBACK(on_drag_data_received), doc);
  gtk_drag_dest_add_uri_targets(doc->source_view);
}

void page_create(Document *doc) {
  GtkWidget *scroll = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_container_add(GTK_CONTAINER(scroll), doc->source_view);
  doc->stack = gtk_stack_new();
  gtk_stack_add_named(GTK_STACK(doc->stack), scroll, "source");
  doc->paned = gtk_paned_new(GTK_ORIENTATION_HORIZONTAL);
  gtk_paned_pack2(GTK_PANED(doc->paned), doc->stack, TRUE, FALSE);
  doc->page = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_end(GTK_BOX(doc->page), doc->paned, TRUE, TRUE, 0);
  g_object_set_data_full(G_OBJECT(doc->page), doc_key, doc, document_free);
}

GtkWidget *tab_create(Document *doc) {
  doc->tab_box = gtk_event_box_new();
  gtk_event_box_set_visible_window(GTK_EVENT_BOX(doc->tab_box), FALSE);
  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
  doc->tab_label = gtk_label_new("");
  gtk_box_pack_start(GTK_BOX(box), doc->tab_label, TRUE, TRUE, 0);
  GtkWidget *close = gtk_button_new_from_icon_name("window-close-symbolic", GTK_ICON_SIZE_MENU);
  gtk_button_set_relief(GTK_BUTTON(close), GTK_RELIEF_NONE);
  gtk_widget_set_focus_on_click(close, FALSE);
  gtk_widget_set_tooltip_text(close, _("Close"));
  gtk_box_pack_start(GTK_BOX(box), close, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(doc->tab_box), box);
  g_signal_connect(doc->tab_box, "button-press-event", G_CALLBACK(on_tab_button_press), doc);
  g_signal_connect(close, "clicked", G_CALLBACK(on_tab_close_clicked), doc);
  gtk_widget_show_all(doc->tab_box);
  return doc->tab_box;
}

// The smallest number from 1 up that no untitled document uses.
int untitled_number_free() {
  std::set<int> used;
  for (int i = 0; Document *d = document_nth(i); i++)
    if (!d->file) used.insert(d->untitled_number);
  int n = 1;
  while (used.count(n)) n++;
  return n;
}

void page_insert(Document *doc, GtkWidget *tab) {
  GtkNotebook *nb = GTK_NOTEBOOK(edit.win.notebook);
  gtk_widget_show_all(doc->page);
  int at = gtk_notebook_insert_page(nb, doc->page, tab, gtk_notebook_get_current_page(nb) + 1);
  gtk_notebook_set_tab_reorderable(nb, doc->page, TRUE);
  gtk_container_child_set(GTK_CONTAINER(nb), doc->page, "tab-expand", FALSE, nullptr);
  tabs_visibility_update();
  gtk_notebook_set_current_page(nb, at);
  current_line_highlight(doc);
}

Document *document_with_file(GFile *file) {
  for (int i = 0; Document *d = document_nth(i); i++)
    if (d->file && g_file_equal(d->file, file)) return d;
  return nullptr;
}

bool document_is_blank(Document *doc) {
  return doc && !doc->file && !gtk_text_buffer_get_modified(doc->buffer) &&
         gtk_text_buffer_get_char_count(doc->buffer) == 0;
}

void open_failed(GFile *file, const char *detail) {
  edit_error_show(std::string(_("Could not open ")) + file_parse_name(file), detail);
}

// Loads the file's bytes into the new document. False (after the error
// dialog) when they cannot be read or decoded.
bool document_load(Document *doc, GFile *file) {
  char *bytes = nullptr;
  gsize length = 0;
  GError *error = nullptr;
  std::string text;
  bool ok = g_file_load_contents(file, nullptr, &bytes, &length, nullptr, &error) &&
            document_decode(doc, bytes, length, text, &error);
  if (ok) {
    doc->disk_checksum = md5_of(bytes, length);
    g_clear_pointer(&bytes, g_free);  // not kept beside the decoded text while the buffer fills
    buffer_take_file_text(doc, text);
    GtkTextIter start;
    gtk_text_buffer_get_start_iter(doc->buffer, &start);
    gtk_text_buffer_place_cursor(doc->buffer, &start);
  } else {
    open_failed(file, error->message);
    g_error_free(error);
  }
  g_free(bytes);
  return ok;
}

// For an existing file its access attribute (true when unreadable); for a
// new one whether its parent folder can be written.
bool file_writable(GFile *file, bool exists) {
  if (exists) {
    GFileInfo *info =
        g_file_query_info(file, G_FILE_ATTRIBUTE_ACCESS_CAN_WRITE, G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
    bool writable = true;
    if (info && g_file_info_has_attribute(info, G_FILE_ATTRIBUTE_ACCESS_CAN_WRITE))
      writable = g_file_info_get_attribute_boolean(info, G_FILE_ATTRIBUTE_ACCESS_CAN_WRITE);
    if (info) g_object_unref(info);
    return writable;
  }
  GFile *parent = g_file_get_parent(file);
  char *path = parent ? g_file_get_path(parent) : nullptr;
  bool writable = path && access(path, W_OK) == 0;
  g_free(path);
  if (parent) g_object_unref(parent);
  return writable;
}

void open_debug_line(Document *doc) {
  if (!debug_enabled()) return;
  diag("open %s%s%s%s", file_parse_name(doc->file).c_str(), doc->format.latin1 ? " latin1" : "",
       doc->format.crlf ? " crlf" : "", doc->read_only ? " ro" : "");
}

}  // namespace

void document_sources_stop(Document *doc) {
  for (guint *id : {&doc->scroll_idle, &doc->changed_timer, &doc->restore_idle, &doc->hscroll_idle,
                    &doc->highlight_source, &doc->markdown_render_timer})
    source_remove(*id);
}

void document_present(Document *doc) {
  GtkNotebook *nb = GTK_NOTEBOOK(edit.win.notebook);
  gtk_notebook_set_current_page(nb, gtk_notebook_page_num(nb, doc->page));
  gtk_widget_grab_focus(doc->source_view);
}

Document *document_of_page(GtkWidget *page) {
  return page ? static_cast<Document *>(g_object_get_data(G_OBJECT(page), doc_key)) : nullptr;
}

Document *document_nth(int index) {
  if (!edit.win.notebook || index < 0) return nullptr;
  return document_of_page(gtk_notebook_get_nth_page(GTK_NOTEBOOK(edit.win.notebook), index));
}

Document *current_document() {
  if (!edit.win.notebook) return nullptr;
  return document_nth(gtk_notebook_get_current_page(GTK_NOTEBOOK(edit.win.notebook)));
}

GtkWidget *document_view(Document *doc) {
  return doc->markdown_shown ? doc->markdown_view : doc->source_view;
}
GtkTextBuffer *document_buffer(Document *doc) {
  return gtk_text_view_get_buffer(GTK_TEXT_VIEW(document_view(doc)));
}

std::string document_text(Document *doc) {
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(doc->buffer, &start, &end);
  char *text = gtk_text_buffer_get_text(doc->buffer, &start, &end, TRUE);
  std::string out = text;
  g_free(text);
  return out;
}

std::string document_folder(Document *doc) {
  char *path = doc->file ? g_file_get_path(doc->file) : nullptr;
  char *folder = path ? g_path_get_dirname(path) : nullptr;
  std::string out = folder ? folder : "";
  g_free(folder);
  g_free(path);
  return out;
}

std::string file_parse_name(GFile *file) {
  char *name = g_file_get_parse_name(file);
  std::string out = name;
  g_free(name);
  return out;
}

bool document_decode(Document *doc, const char *bytes, size_t length, std::string &text, GError **error) {
  return text_decode(bytes, length, doc->format, text, error);
}

Document *document_new() {
  auto *doc = new Document;
  view_create(doc);
  page_create(doc);
  GtkWidget *tab = tab_create(doc);
  doc->untitled_number = untitled_number_free();
  document_set_file(doc, nullptr);
  page_insert(doc, tab);
  return doc;
}

void document_set_file(Document *doc, GFile *file) {
  if (file) g_object_ref(file);
  g_clear_object(&doc->file);
  doc->file = file;
  monitor_start(doc);
  if (file) {
    char *base = g_file_get_basename(file);
    char *shown = g_filename_display_name(base);  // the bytes need not be UTF-8
    doc->display_name = shown;
    g_free(shown);
    g_free(base);
  } else if (doc->untitled_number == 1) {
    doc->display_name = _("Untitled");
  } else {
    char *name = g_strdup_printf(_("Untitled %d"), doc->untitled_number);
    doc->display_name = name;
    g_free(name);
  }
  tab_label_update(doc);
  if (doc == current_document()) document_actions_update();
}

void document_set_read_only(Document *doc, bool read_only) {
  doc->read_only = read_only;
  gtk_text_view_set_editable(GTK_TEXT_VIEW(doc->source_view), !read_only);
  gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(doc->source_view), TRUE);
}

void document_open(GFile *file, int line, int column, bool read_only) {
  if (Document *open = document_with_file(file)) {
    document_present(open);
    if (line > 0) document_goto(open, line, column);
    return;
  }
  if (g_file_query_file_type(file, G_FILE_QUERY_INFO_NONE, nullptr) == G_FILE_TYPE_DIRECTORY) {
    open_failed(file, _("This is a folder."));
    return;
  }
  Document *blank = current_document();
  if (!document_is_blank(blank)) blank = nullptr;
  Document *doc = document_new();
  bool exists = g_file_query_exists(file, nullptr);
  if (exists && !document_load(doc, file)) {
    document_close(doc, true);
    return;
  }
  document_set_file(doc, file);
  syntax_detect(doc);
  bool writable = file_writable(file, exists);
  if (read_only || !writable) document_set_read_only(doc, true);
  if (!writable && !edit.help_mode) read_only_bar_show(doc);
  if (exists && !edit.help_mode) recent_add(file);
  if (blank) document_close(blank, false);
  document_present(doc);
  if (line > 0)
    document_goto(doc, line, column);
  else if (markdown_is_document(doc) && (edit.settings.view_markdown || edit.view_flag || edit.help_mode))
    markdown_view_toggle(doc, true);
  window_title_update();
  status_bar_update();
  open_debug_line(doc);
}

void document_close(Document *doc, bool replace_last) {
  if (gtk_text_buffer_get_modified(doc->buffer) && !save_question(doc)) return;
  GtkNotebook *nb = GTK_NOTEBOOK(edit.win.notebook);
  gtk_notebook_remove_page(nb, gtk_notebook_page_num(nb, doc->page));
  if (replace_last && gtk_notebook_get_n_pages(nb) == 0) document_new();
}

bool close_all_documents() {
  GtkNotebook *nb = GTK_NOTEBOOK(edit.win.notebook);
  while (gtk_notebook_get_n_pages(nb) > 0) {
    Document *doc = document_nth(0);
    if (gtk_text_buffer_get_modified(doc->buffer) && !save_question(doc)) return false;
    gtk_notebook_remove_page(nb, 0);
  }
  return true;
}

void open_dialog_run() {
  GtkWidget *dialog = gtk_file_chooser_dialog_new(
      _("Open"), GTK_WINDOW(edit.win.window), GTK_FILE_CHOOSER_ACTION_OPEN, _("_Cancel"), GTK_RESPONSE_CANCEL,
      _("_Open"), GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), TRUE);
  Document *doc = current_document();
  if (doc && doc->file) {
    GFile *parent = g_file_get_parent(doc->file);
    if (parent) {
      gtk_file_chooser_set_current_folder_file(GTK_FILE_CHOOSER(dialog), parent, nullptr);
      g_object_unref(parent);
    }
  }
  GSList *files = nullptr;
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT)
    files = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(dialog));
  gtk_widget_destroy(dialog);
  for (GSList *f = files; f; f = f->next) document_open(G_FILE(f->data), 0, 0, false);
  g_slist_free_full(files, g_object_unref);
}
