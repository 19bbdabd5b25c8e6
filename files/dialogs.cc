// Message boxes, the About dialog, Open Terminal Here and Open as Root.
#include <unistd.h>

#include "files_window.h"
#include "glib/keyfile.h"
#include "xdg.h"

// Builds the modal error, question and about boxes and starts helper programs for a window's
// folder. The message box builders construct a dialog and log its text without running it; the
// runners block until it is answered, then destroy it. Whoever calls a builder directly has to run
// and destroy the dialog. Both launchers take their folder from window_local_dir, start the
// program through spawn_in and show a failed start with error_dialog.
GtkWidget *error_dialog_new(GtkWidget *parent, const char *message, const char *detail) {
  GtkWidget *dialog =
      gtk_message_dialog_new(parent ? GTK_WINDOW(parent) : nullptr,
                             GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                             GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "%s", message);
  gtk_window_set_title(GTK_WINDOW(dialog), g_get_application_name());
  if (detail) gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", detail);
  dialog_log(message, detail);
  return dialog;
}

void error_dialog(GtkWidget *parent, const char *message, const char *detail) {
  GtkWidget *dialog = error_dialog_new(parent, message, detail);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

GtkWidget *confirm_destructive_new(GtkWidget *parent, const char *question, const char *detail,
                                   const char *action_label) {
  GtkWidget *dialog =
      gtk_message_dialog_new(parent ? GTK_WINDOW(parent) : nullptr,
                             GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                             GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", question);
  // Passed as an argument to "%s", so that a percent sign in a file name is shown and not read as
  // a format.
  if (detail) gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", detail);
  gtk_dialog_add_button(GTK_DIALOG(dialog), "_Cancel", GTK_RESPONSE_CANCEL);
  GtkWidget *action = gtk_dialog_add_button(GTK_DIALOG(dialog), action_label, GTK_RESPONSE_ACCEPT);
  gtk_style_context_add_class(gtk_widget_get_style_context(action), "destructive-action");
  // Cancel is the default response, so that pressing Enter straight away destroys nothing.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  dialog_log(question, detail);
  return dialog;
}

bool confirm_destructive(GtkWidget *parent, const char *question, const char *detail,
                         const char *action_label) {
  GtkWidget *dialog = confirm_destructive_new(parent, question, detail, action_label);
  int response = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  // Closing the box or pressing Escape gives a response other than ACCEPT, so it counts as a
  // refusal.
  return response == GTK_RESPONSE_ACCEPT;
}

GtkWidget *about_dialog_new(GtkWidget *parent) {
  static const char *authors[] = {"The Norvane developers", nullptr};
  GtkWidget *dialog = gtk_about_dialog_new();
  GtkAboutDialog *about = GTK_ABOUT_DIALOG(dialog);
  if (parent) gtk_window_set_transient_for(GTK_WINDOW(dialog), GTK_WINDOW(parent));
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_about_dialog_set_program_name(about, "Ombel Files");
  gtk_about_dialog_set_logo_icon_name(about, "ombel-files");
  gtk_about_dialog_set_comments(about, "Files and desktop icons for the Norvane desktop");
  gtk_about_dialog_set_authors(about, authors);
  gtk_about_dialog_set_website(about, "https://norvane.org");
  gtk_about_dialog_set_license_type(about, GTK_LICENSE_GPL_3_0);
  return dialog;
}

bool ombel_su_available() {
  if (files_is_root()) return false;
  // Searches PATH, as spawn_in does when files_open_elevated starts the same name.
  GCharPtr path(g_find_program_in_path("ombel-su"));
  return path != nullptr;
}

std::string window_local_dir(FilesWindow *w) {
  // The path is null when no folder is open or the folder has no local path; the home folder then
  // stands in.
  GCharPtr path(w->current_folder ? g_file_get_path(w->current_folder) : nullptr);
  return path ? path.get() : home_dir();
}

namespace {

bool spawn_in(const std::string &dir, char **argv, GError **error) {
  // Returns once the program is started, so error covers a failed start but not a later failure of
  // the program.
  return g_spawn_async(dir.c_str(), argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, error);
}

}  // namespace

void open_terminal_here(FilesWindow *w) {
  std::string dir = window_local_dir(w);
  char **argv = nullptr;
  GError *error = nullptr;
  // The setting may carry arguments: "xterm -e sh" becomes three words. A parse error leaves argv
  // null, which g_strfreev accepts, and lands in the same error box as a failed start.
  if (g_shell_parse_argv(files_settings.terminal.c_str(), nullptr, &argv, &error))
    spawn_in(dir, argv, &error);
  g_strfreev(argv);
  if (error) {
    error_dialog(w->window, "Could not open a terminal", error->message);
    g_error_free(error);
  }
}

void files_open_elevated(FilesWindow *w) {
  std::string dir = window_local_dir(w);
  // The folder is one argument of its own, so blanks in it need no quoting. argv borrows dir's
  // buffer, so dir must outlive the spawn.
  char *argv[] = {const_cast<char *>("ombel-su"), const_cast<char *>("ombel-files"), dir.data(), nullptr};
  GError *error = nullptr;
  if (!spawn_in(home_dir(), argv, &error)) {
    error_dialog(w->window, "Could not open as root", error->message);
    g_error_free(error);
  }
}
