// Documents and their files: saving, the save question, watching the file
// and reloading it, the info bars and Edit as Root.
#include <glib/gi18n.h>
#include <unistd.h>

#include <cerrno>

#include "app.h"
#include "diag.h"
#include "document.h"
#include "files.h"

namespace {

void info_bar_remove(Document *doc) {
  if (doc->info_bar && debug_enabled()) diag("bar closed");
  if (doc->info_bar) gtk_widget_destroy(doc->info_bar);
  doc->info_bar = nullptr;
  doc->info_bar_kind = 0;
}

// A bar with a wrapped, left-aligned text at the top of the page, replacing
// the one before.
GtkWidget *info_bar_add(Document *doc, GtkMessageType type, const char *text, int kind) {
  info_bar_remove(doc);
  GtkWidget *bar = gtk_info_bar_new();
  gtk_info_bar_set_message_type(GTK_INFO_BAR(bar), type);
  GtkWidget *label = gtk_label_new(text);
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_xalign(GTK_LABEL(label), 0.0);
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar))), label);
  gtk_box_pack_start(GTK_BOX(doc->page), bar, FALSE, FALSE, 0);
  doc->info_bar = bar;
  doc->info_bar_kind = kind;
  return bar;
}

// The bar's text and the labels of its buttons, for the debug log.
std::string info_bar_describe(GtkWidget *bar) {
  GList *kids = gtk_container_get_children(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar))));
  std::string out = gtk_label_get_text(GTK_LABEL(kids->data));
  g_list_free(kids);
  GList *buttons = gtk_container_get_children(GTK_CONTAINER(gtk_info_bar_get_action_area(GTK_INFO_BAR(bar))));
  for (GList *b = buttons; b; b = b->next) {
    const char *label = GTK_IS_BUTTON(b->data) ? gtk_button_get_label(GTK_BUTTON(b->data)) : nullptr;
    if (label) out += std::string(" | ") + label;
  }
  g_list_free(buttons);
  return out;
}

void info_bar_present(GtkWidget *bar) {
  gtk_widget_show_all(bar);
  if (debug_enabled()) diag("bar %s", info_bar_describe(bar).c_str());
}

void on_read_only_response(GtkInfoBar *, int response, Document *doc) {
  if (response == 1) edit_elevated(doc);
  info_bar_remove(doc);
}

void on_disk_bar_response(GtkInfoBar *, int response, Document *doc) {
  info_bar_remove(doc);
  if (response == 2) document_reload_check(doc, true);
}

// Kind 1: changed on disk; kind 2: deleted or moved.
void info_bar_show(Document *doc, int kind) {
  GtkWidget *bar;
  if (kind == 1) {
    bar = info_bar_add(doc, GTK_MESSAGE_WARNING,
                       _("This file changed on disk, and your changes are not saved."), 1);
    gtk_info_bar_add_button(GTK_INFO_BAR(bar), _("_Reload"), 2);
    gtk_info_bar_add_button(GTK_INFO_BAR(bar), _("_Keep Mine"), 1);
  } else {
    bar = info_bar_add(doc, GTK_MESSAGE_WARNING, _("This file was deleted or moved. Save to keep it."), 2);
    gtk_info_bar_set_show_close_button(GTK_INFO_BAR(bar), TRUE);
  }
  g_signal_connect(bar, "response", G_CALLBACK(on_disk_bar_response), doc);
  info_bar_present(bar);
}

gboolean reload_timer_fired(gpointer data) {
  auto *doc = static_cast<Document *>(data);
  doc->reload_timer = 0;
  document_reload_check(doc, false);
  return G_SOURCE_REMOVE;
}

void on_file_changed(GFileMonitor *, GFile *, GFile *, GFileMonitorEvent event, Document *doc) {
  if (event == G_FILE_MONITOR_EVENT_ATTRIBUTE_CHANGED || event == G_FILE_MONITOR_EVENT_PRE_UNMOUNT ||
      event == G_FILE_MONITOR_EVENT_UNMOUNTED)
    return;
  if (doc->reload_timer) g_source_remove(doc->reload_timer);
  doc->reload_timer = g_timeout_add(200, reload_timer_fired, doc);
}

// The file is gone: the document stays modified until it is saved.
void file_missing_mark(Document *doc) {
  if (doc->file_missing) return;
  doc->file_missing = true;
  doc->undo.saved_index = -1;
  gtk_text_buffer_set_modified(doc->buffer, TRUE);
  info_bar_show(doc, 2);
}

void save_failed(GFile *file, const char *detail) {
  edit_error_dialog(std::string(_("Could not save ")) + file_parse_name(file), detail);
}

// A temporary file beside the target, checked, then renamed over it: on any
// failure the file on disk stays as it was.
bool file_write_whole(GFile *file, const std::string &bytes) {
  if (char *path = g_file_get_path(file)) {
    bool ok = save_document_atomic(path, bytes);
    int saved = errno;
    g_free(path);
    if (!ok) save_failed(file, g_strerror(saved));
    return ok;
  }
  // A location without a local path: its backend's own replace.
  GError *error = nullptr;
  if (g_file_replace_contents(file, bytes.data(), bytes.size(), nullptr, FALSE, G_FILE_CREATE_NONE, nullptr,
                              nullptr, &error))
    return true;
  save_failed(file, error->message);
  g_error_free(error);
  return false;
}

}  // namespace

void monitor_stop(Document *doc) {
  if (doc->reload_timer) g_source_remove(doc->reload_timer);
  doc->reload_timer = 0;
  if (!doc->monitor) return;
  g_signal_handlers_disconnect_by_data(doc->monitor, doc);
  g_file_monitor_cancel(doc->monitor);
  g_clear_object(&doc->monitor);
}

std::string md5_of(const char *bytes, size_t length) {
  char *sum = g_compute_checksum_for_data(G_CHECKSUM_MD5, reinterpret_cast<const guchar *>(bytes), length);
  std::string out = sum;
  g_free(sum);
  return out;
}

// Puts text into the buffer as the file's own: nothing recorded, no
// history, the saved state at depth 0.
void buffer_take_file_text(Document *doc, const std::string &text) {
  doc->replaying = true;
  gtk_text_buffer_set_text(doc->buffer, text.data(), static_cast<int>(text.size()));
  doc->replaying = false;
  undo_reset(doc->undo);
  gtk_text_buffer_set_modified(doc->buffer, FALSE);
}

void read_only_bar_show(Document *doc) {
  GtkWidget *bar =
      info_bar_add(doc, GTK_MESSAGE_INFO, _("You cannot change this file, it is opened read only."), 0);
  if (can_edit_elevated()) gtk_info_bar_add_button(GTK_INFO_BAR(bar), _("Edit as _Root"), 1);
  gtk_info_bar_set_show_close_button(GTK_INFO_BAR(bar), TRUE);
  g_signal_connect(bar, "response", G_CALLBACK(on_read_only_response), doc);
  info_bar_present(bar);
}

void monitor_start(Document *doc) {
  monitor_stop(doc);
  if (!doc->file) return;
  doc->monitor = g_file_monitor_file(doc->file, G_FILE_MONITOR_NONE, nullptr, nullptr);
  if (doc->monitor) g_signal_connect(doc->monitor, "changed", G_CALLBACK(on_file_changed), doc);
}

bool save_question(Document *doc) {
  document_present(doc);
  GtkWidget *dialog = gtk_message_dialog_new(
      GTK_WINDOW(edit.win.window), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE,
      _("Save the changes to \u201c%s\u201d before closing?"), doc->display_name.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s",
                                           _("Your changes are lost if you do not save them."));
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), _("Close _without Saving"), GTK_RESPONSE_NO, _("_Cancel"),
                         GTK_RESPONSE_CANCEL, _("_Save"), GTK_RESPONSE_YES, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_YES);
  if (debug_enabled()) diag("question %s", doc->display_name.c_str());
  int response = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  if (response == GTK_RESPONSE_YES) return document_save_as(doc, false);
  return response == GTK_RESPONSE_NO;
}

bool document_save(Document *doc, GFile *file) {
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(doc->buffer, &start, &end);
  char *text = gtk_text_buffer_get_text(doc->buffer, &start, &end, TRUE);
  bool fell_back = false;
  std::string bytes = text_encode(text, doc->format, &fell_back);
  g_free(text);
  if (fell_back) status_message(_("Saved as UTF-8: the text does not fit in ISO-8859-1"));
  if (!file_write_whole(file, bytes)) return false;
  doc->disk_checksum = md5_of(bytes.data(), bytes.size());
  doc->file_missing = false;
  if (doc->info_bar_kind == 1 || doc->info_bar_kind == 2) info_bar_remove(doc);
  doc->undo.saved_index = undo_depth(doc->undo);
  gtk_text_buffer_set_modified(doc->buffer, FALSE);
  if (doc == current_document()) status_bar_update();
  return true;
}

// The Save As chooser; the chosen file (owned by the caller) or none.
GFile *save_as_dialog_run(Document *doc) {
  GtkWidget *dialog = gtk_file_chooser_dialog_new(
      _("Save As"), GTK_WINDOW(edit.win.window), GTK_FILE_CHOOSER_ACTION_SAVE, _("_Cancel"),
      GTK_RESPONSE_CANCEL, _("_Save"), GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog), TRUE);
  if (doc->file)
    gtk_file_chooser_set_file(GTK_FILE_CHOOSER(dialog), doc->file, nullptr);
  else
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), _("Untitled"));
  GFile *file = nullptr;
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT)
    file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog));
  gtk_widget_destroy(dialog);
  return file;
}

bool document_save_as(Document *doc, bool always_ask) {
  if (!always_ask && doc->file && !doc->read_only) {
    bool was_latin1 = doc->format.latin1;
    bool ok = document_save(doc, doc->file);
    // The note that the encoding changed stays in view.
    if (ok && was_latin1 == doc->format.latin1) status_message(_("Saved"));
    window_title_update();
    return ok;
  }
  GFile *file = save_as_dialog_run(doc);
  if (!file) return false;
  bool was_latin1 = doc->format.latin1;
  bool ok = document_save(doc, file);
  if (ok) {
    document_set_file(doc, file);
    document_set_read_only(doc, false);
    info_bar_remove(doc);
    recent_add(file);
    if (!doc->syntax)
      syntax_detect(doc);
    else
      markdown_state_update(doc);
    if (was_latin1 == doc->format.latin1) status_message(_("Saved"));
  }
  g_object_unref(file);
  window_title_update();
  return ok;
}

void document_reload_check(Document *doc, bool forced) {
  if (!doc->file) return;
  if (debug_enabled()) diag("check %s", doc->display_name.c_str());
  char *bytes = nullptr;
  gsize length = 0;
  GError *error = nullptr;
  if (!g_file_load_contents(doc->file, nullptr, &bytes, &length, nullptr, &error)) {
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_FOUND)) file_missing_mark(doc);
    g_error_free(error);
    return;
  }
  if (doc->file_missing) {
    doc->file_missing = false;
    if (doc->info_bar_kind == 2) info_bar_remove(doc);
  }
  std::string sum = md5_of(bytes, length);
  bool stop = false;
  if (!forced && sum == doc->disk_checksum) {
    stop = true;
  } else if (!forced && gtk_text_buffer_get_modified(doc->buffer)) {
    doc->disk_checksum = sum;
    info_bar_show(doc, 1);
    stop = true;
  }
  TextFormat before = doc->format;
  std::string text;
  if (!stop && !document_decode(doc, bytes, length, text, nullptr)) {
    doc->format = before;
    stop = true;
  }
  g_free(bytes);
  if (stop) return;
  doc->disk_checksum = sum;
  if (doc->info_bar_kind == 1) info_bar_remove(doc);
  buffer_replace_by_diff(doc, text, true);
  if (doc == current_document()) {
    status_message(_("Reloaded: the file changed on disk"));
    window_title_update();
    status_bar_update();
  }
}

void edit_elevated(Document *doc) {
  info_bar_remove(doc);
  char *path = doc->file ? g_file_get_path(doc->file) : nullptr;
  if (!path) return;
  // The path goes to ombel-su as one argument, never through a shell.
  const char *argv[] = {"ombel-su", "ombel-edit", path, nullptr};
  GError *error = nullptr;
  if (!g_spawn_async(nullptr, const_cast<char **>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                     nullptr, &error)) {
    edit_error_dialog(_("Could not start ombel-su"), error->message);
    g_error_free(error);
  }
  g_free(path);
}

bool can_edit_elevated() {
  if (getuid() == 0) return false;
  char *path = g_find_program_in_path("ombel-su");
  bool found = path != nullptr;
  g_free(path);
  return found;
}
