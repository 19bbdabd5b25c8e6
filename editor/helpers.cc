// Helpers the editor's modules share: status messages, debug switch,
// dark-theme test, error dialog and writing edit.conf.
#include <glib/gi18n.h>

#include <cstdlib>

#include "app.h"
#include "diag.h"
#include "document.h"

// The one instance of the program's shared state; the functions below take the window, the
// settings and the configuration path from it.
EditApp edit;

static gboolean status_clear(gpointer) {
  // Returning G_SOURCE_REMOVE ends this timer, so its id is cleared first; status_message would
  // otherwise remove a source that is gone.
  edit.win.status_timer = 0;
  gtk_label_set_text(GTK_LABEL(edit.win.message_label), "");
  return G_SOURCE_REMOVE;
}

void status_message(const char *text) {
  if (!edit.win.message_label) return;
  if (debug_enabled()) diag("status %s", text);
  gtk_label_set_text(GTK_LABEL(edit.win.message_label), text);
  // Restarting the timer gives each message its full 4 seconds: one shown 3 seconds after another
  // would else vanish after 1.
  if (edit.win.status_timer) g_source_remove(edit.win.status_timer);
  edit.win.status_timer = g_timeout_add_seconds(4, status_clear, nullptr);
}

// Judges the theme by its text colour: light text implies a dark background. The weights add up to
// 1, so white text gives 1 and black 0.
bool style_is_dark(GtkWidget *widget) {
  GtkStyleContext *style = gtk_widget_get_style_context(widget);
  GdkRGBA fg;
  gtk_style_context_get_color(style, gtk_style_context_get_state(style), &fg);
  return 0.299 * fg.red + 0.587 * fg.green + 0.114 * fg.blue > 0.5;
}

static GtkWidget *error_dialog_new(const std::string &message, const char *detail) {
  if (debug_enabled()) diag("%s%s%s", message.c_str(), detail ? ": " : "", detail ? detail : "");
  // The message goes in as an argument of "%s", so a percent sign in a file name is not read as a
  // format.
  GtkWidget *dialog = gtk_message_dialog_new(GTK_WINDOW(edit.win.window), GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                             GTK_BUTTONS_CLOSE, "%s", message.c_str());
  if (detail) gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", detail);
  return dialog;
}

// Runs a nested main loop until the dialog is answered, so timers and idle calls can run before
// this returns.
void edit_error_dialog(const std::string &message, const char *detail) {
  GtkWidget *dialog = error_dialog_new(message, detail);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

// The same dialog without waiting for it: a command line handed over by
// another process is answered at once.
void edit_error_show(const std::string &message, const char *detail) {
  GtkWidget *dialog = error_dialog_new(message, detail);
  // The response handler destroys the dialog, since no caller stays to do it.
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(dialog);
}

void edit_config_save() {
  std::string error;
  if (!edit_config_write(edit.config_path, edit.settings, &error)) diag("%s", error.c_str());
}

static const char help_prefix[] = "/usr/share/doc/ombel-edit/";

// "path:LINE:COL" of a document with a local path, else "".
static std::string session_entry_of(Document *doc) {
  char *path = doc->file ? g_file_get_path(doc->file) : nullptr;
  std::string entry;
  // Documents under the installed help folder get no entry and so are not kept in the session.
  if (path && !g_str_has_prefix(path, help_prefix)) {
    GtkTextIter it;
    gtk_text_buffer_get_iter_at_mark(doc->buffer, &it, gtk_text_buffer_get_insert(doc->buffer));
    entry =
        session_entry_format(path, gtk_text_iter_get_line(&it) + 1, gtk_text_iter_get_line_offset(&it) + 1);
  }
  g_free(path);
  return entry;
}

void edit_session_save() {
  SessionState state;
  Document *current = current_document();
  for (int i = 0; Document *doc = document_nth(i); i++) {
    std::string entry = session_entry_of(doc);
    if (entry.empty()) continue;
    // The index counts stored entries, not tabs: with an untitled first tab skipped, a current
    // second tab gets 0. It is taken before the push, when the size equals the new entry's index.
    if (doc == current) state.current = static_cast<int>(state.files.size());
    state.files.push_back(entry);
  }
  edit_session_write(edit.config_path, state);
}
