/*
 * Turns the form's contents into ssh and scp runs inside a terminal. Each server command first
 * checks the form, asks for files or a folder where needed, then saves the server and hands a
 * command line to run_in_terminal. That writes the command into a private script and starts a
 * terminal on it, so the window never waits for the transfer nor learns its result. Failures
 * before the terminal starts are shown in a dialog.
 */
#include <fcntl.h>
#include <glib/gi18n.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "glib/files_terminal.h"
#include "remote.h"
#include "xdg.h"

static void debug_command(const std::string &script, const std::string &command) {
  if (getenv("OMBEL_REMOTE_DEBUG")) fprintf(stderr, "ombel-remote: %s: %s\n", script.c_str(), command.c_str());
}

// Loops because write may take only part of the text; a call interrupted by a signal is simply
// tried again.
static bool write_all(int fd, const std::string &text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// The script file, made exclusively with mode 0700; "" with *error set on failure.
static std::string script_write(const std::string &text, std::string *error) {
  // g_mkstemp_full replaces the XXXXXX inside this string, so path holds the real name afterwards.
  // The .sh suffix is allowed after the pattern.
  std::string path = std::string(g_get_user_runtime_dir()) + "/ombel-remote-XXXXXX.sh";
  int fd = g_mkstemp_full(path.data(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0700);
  if (fd < 0) {
    *error = strerror(errno);
    return "";
  }
  bool ok = write_all(fd, text);
  // Keep the write's errno now: close and unlink below may overwrite it.
  int saved = errno;
  // Close can report a late write error, so it counts as a failure too. It must also come before
  // the script is run, as Linux refuses to execute a file still open for writing.
  if (close(fd) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (!ok) {
    *error = strerror(saved);
    unlink(path.c_str());
    return "";
  }
  return path;
}

static bool terminal_start(const std::string &script, std::string *error) {
  std::vector<std::string> words;
  if (!files_terminal_argv(&words, error)) return false;
  words.push_back("-e");
  words.push_back(script);
  // These pointers lead into the strings of words, so words must not change or go away until the
  // spawn returns.
  std::vector<char *> argv;
  for (std::string &word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  GError *err = nullptr;
  // True means only that the terminal program was started; what the script does later is not seen
  // here.
  if (g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, &err)) return true;
  *error = err->message;
  g_error_free(err);
  return false;
}

bool run_in_terminal(RemoteWindow *w, const std::string &command, bool pause_always) {
  RemoteTexts texts{_("Done."), _("Failed, exit code"), _("Press Enter to close.")};
  std::string error;
  std::string script = script_write(remote_script_text(command, pause_always, texts), &error);
  if (script.empty()) {
    remote_error(w, _("Could not start the command"), error.c_str());
    return false;
  }
  debug_command(script, command);
  if (terminal_start(script, &error)) return true;
  // The script normally deletes itself when it runs. It never ran here, so it has to be removed by
  // hand.
  unlink(script.c_str());
  remote_error(w, _("Could not open a terminal"), error.c_str());
  return false;
}

static bool server_check(RemoteWindow *w) {
  if (remote_server_usable(form_server(w))) return true;
  remote_error(w, _("No server"), _("Type the name or the address of the server."));
  gtk_widget_grab_focus(w->host);
  return false;
}

// The form becomes the first saved server; the list shows it selected.
static RemoteServer form_save(RemoteWindow *w) {
  // Read the form before servers_fill rebuilds the list. A failed save is only logged: the command
  // can still run with the server returned here.
  RemoteServer s = form_server(w);
  KeyFilePtr list = servers_with_current(w->servers.get(), s);
  std::string error;
  if (!servers_save(list.get(), w->conf, &error)) fprintf(stderr, "ombel-remote: %s\n", error.c_str());
  servers_fill(w, remote_group_name(s).c_str());
  return s;
}

void command_open_terminal(RemoteWindow *w) {
  if (!server_check(w)) return;
  run_in_terminal(w, remote_ssh_command(form_save(w)), false);
}

void command_send(RemoteWindow *w, bool folder) {
  if (!server_check(w)) return;
  // The chooser comes before form_save, so cancelling leaves the saved servers and their order
  // untouched.
  std::vector<std::string> paths =
      folder ? remote_file_chooser(w, _("Folder to Send"), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, false)
             : remote_file_chooser(w, _("Files to Send"), GTK_FILE_CHOOSER_ACTION_OPEN, true);
  if (paths.empty()) return;
  run_in_terminal(w, remote_send_command(form_save(w), paths), true);
}

void command_download(RemoteWindow *w) {
  if (!server_check(w)) return;
  // Checked before the folder is asked for, so the user isn't led through a dialog for nothing.
  if (form_server(w).path.empty()) {
    remote_error(w, _("No remote path"), _("Type the path of the file or folder to download."));
    gtk_widget_grab_focus(w->path);
    return;
  }
  std::vector<std::string> to = remote_file_chooser(w, _("Download To"), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, false);
  if (to.empty()) return;
  run_in_terminal(w, remote_download_command(form_save(w), to[0]), true);
}

void command_choose_key(RemoteWindow *w) {
  std::string ssh = home_dir() + "/.ssh";
  // A missing ~/.ssh falls back to the home folder. Hidden files are shown because the last
  // argument is true.
  std::string start = g_file_test(ssh.c_str(), G_FILE_TEST_IS_DIR) ? ssh : home_dir();
  std::vector<std::string> key = remote_file_chooser(w, _("SSH Key"), GTK_FILE_CHOOSER_ACTION_OPEN, false, start, true);
  if (!key.empty()) gtk_entry_set_text(GTK_ENTRY(w->key), key[0].c_str());
}

std::vector<std::string> remote_file_chooser(RemoteWindow *w, const char *title, GtkFileChooserAction action,
                                             bool multiple, const std::string &start, bool hidden) {
  GtkWidget *d = gtk_file_chooser_dialog_new(title, GTK_WINDOW(w->window), action, _("_Cancel"),
                                             GTK_RESPONSE_CANCEL, _("_Select"), GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser *chooser = GTK_FILE_CHOOSER(d);
  gtk_window_set_modal(GTK_WINDOW(d), TRUE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_select_multiple(chooser, multiple);
  gtk_file_chooser_set_show_hidden(chooser, hidden);
  if (!start.empty()) gtk_file_chooser_set_current_folder(chooser, start.c_str());
  std::vector<std::string> paths;
  // gtk_dialog_run runs its own main loop until an answer comes. Any answer but Select leaves
  // paths empty, which callers take as cancelled.
  if (gtk_dialog_run(GTK_DIALOG(d)) == GTK_RESPONSE_ACCEPT) {
    GSList *files = gtk_file_chooser_get_filenames(chooser);
    for (GSList *f = files; f; f = f->next) paths.emplace_back(static_cast<char *>(f->data));
    // The list and its strings belong to the caller; the paths were copied above.
    g_slist_free_full(files, g_free);
  }
  gtk_widget_destroy(d);
  return paths;
}
