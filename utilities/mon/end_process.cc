/*
 * Asks whether to end the selected process or group and, if the user agrees, sends SIGTERM. The
 * IDs are read and a pidfd opened for each before the dialog appears, because the main loop keeps
 * running behind it and processes may exit meanwhile. After the answer only the handles are used,
 * never the IDs. Errors from opening and from signalling end up in one code, so at most one
 * failure message follows.
 */
#include <glib/gi18n.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "monitor.h"

namespace {

// Handles on the processes named when the question was asked, so that the
// signal cannot reach a later holder of a reused ID.
struct PidHandles {
  // Owned here, so that every way out of end_process_confirm, Cancel included, closes them. Pass
  // the struct by reference: a copy would close the same descriptors again.
  std::vector<int> fds;
  ~PidHandles() {
    for (int fd : fds) close(fd);
  }
};

// Called through syscall(), which returns -1 and sets errno on failure; the callers depend on
// both.
int pidfd_open_id(int pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

int pidfd_signal(int fd, int sig) { return static_cast<int>(syscall(SYS_pidfd_send_signal, fd, sig, nullptr, 0)); }

// The IDs the selected row stands for: its children's for a group of more
// than one, else its own.
std::vector<int> selected_ids(Monitor *m, std::string *name) {
  std::vector<int> ids;
  GtkTreeModel *model;
  GtkTreeIter iter;
  // With nothing selected the list is empty and *name stays untouched.
  if (!gtk_tree_selection_get_selected(gtk_tree_view_get_selection(GTK_TREE_VIEW(m->tree)), &model, &iter)) return ids;
  int id = 0, children = 0;
  char *text = nullptr;
  gtk_tree_model_get(model, &iter, COL_ID, &id, COL_NAME, &text, COL_CHILDREN, &children, -1);
  *name = text ? text : "";
  g_free(text);
  if (children > 1) {
    GtkTreeIter child;
    // The children come from the view's filtered model. row_visible applies no search to them, so
    // a search that hides other groups does not shorten this list.
    for (bool ok = gtk_tree_model_iter_children(model, &child, &iter); ok; ok = gtk_tree_model_iter_next(model, &child)) {
      int pid = 0;
      gtk_tree_model_get(model, &child, COL_ID, &pid, -1);
      if (pid > 0) ids.push_back(pid);
    }
  } else if (id > 0) {
    ids.push_back(id);
  }
  return ids;
}

bool confirm(Monitor *m, const std::string &name, unsigned count) {
  GtkWidget *dialog = gtk_message_dialog_new(GTK_WINDOW(m->window), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                             GTK_BUTTONS_NONE, _("End “%s”?"), name.c_str());
  if (count == 1)
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", _("Unsaved data in this program will be lost."));
  else
    gtk_message_dialog_format_secondary_text(
        GTK_MESSAGE_DIALOG(dialog),
        ngettext("%u process will be stopped. Unsaved data will be lost.",
                 "%u processes will be stopped. Unsaved data will be lost.", count),
        count);
  gtk_dialog_add_button(GTK_DIALOG(dialog), _("_Cancel"), GTK_RESPONSE_CANCEL);
  GtkWidget *end = gtk_dialog_add_button(GTK_DIALOG(dialog), _("_End Process"), GTK_RESPONSE_ACCEPT);
  gtk_style_context_add_class(gtk_widget_get_style_context(end), "destructive-action");
  // Escape or closing the dialog gives a response other than ACCEPT and so counts as no.
  bool yes = gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT;
  gtk_widget_destroy(dialog);
  return yes;
}

void report_failure(Monitor *m, const std::string &name, int err) {
  GtkWidget *dialog = gtk_message_dialog_new(GTK_WINDOW(m->window), GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                             GTK_BUTTONS_CLOSE, _("Could not end “%s”"), name.c_str());
  const char *why = err == EPERM ? _("This process belongs to another user.") : g_strerror(err);
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", why);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

// SIGTERM through each handle; the last failure other than ESRCH, or 0.
int terminate(const PidHandles &handles, int open_error) {
  // Starts from the opening error, which a later signalling error replaces. One failure does not
  // stop the loop: with results EPERM, success and ESRCH, the second process is still signalled
  // and EPERM is returned. ESRCH means the process has already gone, which is the outcome asked
  // for.
  int failure = open_error;
  for (int fd : handles.fds)
    if (pidfd_signal(fd, SIGTERM) < 0 && errno != ESRCH) failure = errno;
  return failure;
}

}  // namespace

void end_process_confirm(Monitor *m) {
  std::string name;
  std::vector<int> ids = selected_ids(m, &name);
  if (ids.empty()) return;
  PidHandles handles;
  int open_error = 0;
  // A process that exited before this point gets no handle and is not an error. Any other failure
  // is remembered while the remaining IDs are still tried, and is reported only if the user
  // confirms.
  for (int pid : ids) {
    int fd = pidfd_open_id(pid);
    if (fd >= 0) handles.fds.push_back(fd);
    else if (errno != ESRCH) open_error = errno;
  }
  if (!confirm(m, name, static_cast<unsigned>(ids.size()))) return;
  int failure = terminate(handles, open_error);
  if (failure) report_failure(m, name, failure);
}
