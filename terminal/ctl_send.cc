/*
 * Proposes a text for another pane and types it there only after the user accepts it in a dialog.
 * ctl_send picks the target, runs the checks and either replies with the refusal or parks a
 * SendRequest in pending. From then on the dialog's response, its destruction or the time limit
 * decides. Each of these ends in on_response or on_dialog_destroy, which clears pending, hands the
 * connection on and frees the request. Everything runs in the GTK main loop, so pending needs no
 * lock.
 */
#include "text_printf.h"
#include "ctl_send.h"

#include <glib/gi18n-lib.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdlib>

#include "agent_actions.h"
#include "blocks.h"
#include "config.h"
#include "diag.h"
#include "files.h"
#include "pane.h"
#include "pane_tree.h"
#include "redact.h"

namespace {

// Accept stays insensitive this long, so a key or click meant for another window cannot accept a
// dialog that has just appeared.
constexpr guint unlock_seconds = 1;
constexpr guint limit_seconds = 120;

// Holds one proposal from ctl_send until the user decides. The connection is kept open in c and
// must be handed on exactly once, to a reply or to ctl_wait_block.
struct SendRequest {
  CtlConn *c = nullptr;
  VteTerminal *target = nullptr;  // weak
  GtkWidget *dialog = nullptr, *accept = nullptr;
  std::string text, program;  // program: the target's foreground program when asked
  bool run = false, wait = false, json = false, timed_out = false;
  int timeout = 0;
  guint limit_timer = 0, unlock_timer = 0;
};

// At most one proposal exists at a time. The handlers read it from here, and null tells them it
// has already been settled.
SendRequest *pending = nullptr;

int pane_id(VteTerminal *term) {
  return pane_int(term, pane_key::id);
}

// Pids of 1 and below match nothing, which covers the -1 of a failed getsid and the 0 of
// parent_pid.
VteTerminal *pane_with_pid(PaneTree *tree, int pid) {
  if (pid <= 1) return nullptr;
  for (VteTerminal *term : pane_list(tree))
    if (pane_int(term, pane_key::pid) == pid) return term;
  return nullptr;
}

// The name in the stat line stands in parentheses and may itself hold spaces or ")", so parsing
// starts after the last ")". From "42 (a) b) S 17 ..." that leaves " S 17 ...", where the state is
// skipped and 17 returned. An unreadable or odd line gives 0, which ends the walk in peer_pane.
int parent_pid(int pid) {
  std::optional<std::string> stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  size_t close = stat ? stat->rfind(')') : std::string::npos;
  if (close == std::string::npos) return 0;
  int ppid = 0;
  return sscanf(stat->c_str() + close + 1, " %*c %d", &ppid) == 1 ? ppid : 0;
}

// The pane the peer runs in: its session's leader, else an ancestor, is a pane's child.
int peer_pane(PaneTree *tree, int pid) {
  if (pid <= 0) return 0;
  if (VteTerminal *term = pane_with_pid(tree, getsid(pid))) return pane_id(term);
  for (int p = pid; p > 1; p = parent_pid(p))
    if (VteTerminal *term = pane_with_pid(tree, p)) return pane_id(term);
  return 0;
}

// Returns the first refusal, or "" when the send may be shown. The order matters: target is tested
// for null before the lines that read its id, exit and blocks.
std::string first_failed_check(const CtlRequest &r, const TermConfig *cfg, VteTerminal *target,
                               const std::string &target_error, int matched) {
  if (!cfg->send) return "ERR send is off (send=true in [ai], jovterm.conf)\n";
  if (pending) return "ERR another send is waiting for the user\n";
  if (std::optional<std::string> why = send_text_check(r.text)) return "ERR " + *why + "\n";
  if (r.wait && !r.run) return "ERR bad request\n";
  if (!target) return target_error;
  // Compares the target with both the pane the request claims and the one found from the peer's
  // process, so leaving out or changing the claimed caller does not open the peer's own pane.
  if ((r.caller && pane_id(target) == r.caller) || pane_id(target) == matched) return "ERR not into your own pane\n";
  if (pane_int(target, pane_key::exit)) return "ERR pane " + std::to_string(pane_id(target)) + " has exited\n";
  if (r.wait && !pane_has_blocks(target)) return ctl_no_tracking(target);
  return "";
}

// A timer that has fired has set its id to 0, so only live sources are removed. The weak pointer
// refers to a field of req and must go before the delete, or GObject would later write into freed
// memory.
void request_free(SendRequest *req) {
  if (req->limit_timer) g_source_remove(req->limit_timer);
  if (req->unlock_timer) g_source_remove(req->unlock_timer);
  if (req->target) g_object_remove_weak_pointer(G_OBJECT(req->target), reinterpret_cast<gpointer *>(&req->target));
  delete req;
}

// The accepted text typed into the target, or the error reply.
std::string deliver(SendRequest *req) {
  if (!req->target) return "ERR pane closed\n";
  int id = pane_id(req->target);
  // The user agreed to a text for the program shown at the time. If a shell has since started an
  // editor, say, the same keys would mean something else, so nothing is typed.
  if (pane_process_name(req->target).value_or("") != req->program)
    return "ERR pane " + std::to_string(id) + " changed, ask again\n";
  // A carriage return is what the Enter key sends to a terminal.
  std::string typed = req->text + (req->run ? "\r" : "");
  vte_terminal_feed_child(req->target, typed.c_str(), static_cast<gssize>(typed.size()));
  ctl_emit(id, "send", -1, -1, req->text.c_str());
  return "";
}

void on_response(GtkDialog *, int response, gpointer) {
  SendRequest *req = pending;
  if (!req) return;
  // Cleared first because destroying the dialog below runs on_dialog_destroy, which must find
  // nothing left to answer.
  pending = nullptr;
  bool accepted = response == GTK_RESPONSE_ACCEPT;
  std::string answer = accepted ? deliver(req)
                       : req->timed_out ? "ERR no answer from the user\n"
                                        : "ERR refused by the user\n";
  // Waiting passes the connection to a waiter that replies when the command ends. Otherwise the
  // reply goes out here, and an empty answer just closes the connection.
  if (accepted && answer.empty() && req->wait)
    ctl_wait_block(req->c, req->target, req->timeout, req->json);
  else
    ctl_reply(req->c, answer);
  diag_debug("ctl send: %s", accepted ? "accepted" : "refused");
  // Kept aside because request_free deletes req before the dialog is destroyed.
  GtkWidget *dialog = req->dialog;
  request_free(req);
  gtk_widget_destroy(dialog);
}

// Gone unanswered with its window: the asker hears so before the loop ends.
void on_dialog_destroy(GtkWidget *, gpointer) {
  // Null when on_response has already run, so the rest is for a dialog destroyed without a
  // response, as with its parent window.
  SendRequest *req = pending;
  if (!req) return;
  pending = nullptr;
  ctl_reply_now(req->c, "ERR no answer from the user\n");
  request_free(req);
}

gboolean on_unlock(gpointer data) {
  auto *req = static_cast<SendRequest *>(data);
  req->unlock_timer = 0;
  gtk_widget_set_sensitive(req->accept, TRUE);
  return G_SOURCE_REMOVE;
}

gboolean on_limit(gpointer data) {
  auto *req = static_cast<SendRequest *>(data);
  req->limit_timer = 0;
  // Set before the response, which runs on_response at once and frees req; nothing may touch req
  // after that call.
  req->timed_out = true;
  gtk_dialog_response(GTK_DIALOG(req->dialog), GTK_RESPONSE_CANCEL);
  return G_SOURCE_REMOVE;
}

// Tests shorten the two minutes with JOVTERM_TEST_SEND_LIMIT (seconds).
guint limit() {
  const char *test = getenv("JOVTERM_TEST_SEND_LIMIT");
  int seconds = test ? atoi(test) : 0;
  // Unset, zero, negative or non-numeric values all fall back to 120 seconds.
  return seconds > 0 ? static_cast<guint>(seconds) : limit_seconds;
}

GtkWidget *text_label(const std::string &text) {
  // Escaped so that the user sees the exact text: "a<b" would otherwise be read as markup.
  gchar *escaped = g_markup_escape_text(text.c_str(), -1);
  gchar *markup = g_strdup_printf("<tt><b>%s</b></tt>", escaped);
  GtkWidget *label = gtk_label_new(nullptr);
  gtk_label_set_markup(GTK_LABEL(label), markup);
  g_free(markup);
  g_free(escaped);
  gtk_label_set_selectable(GTK_LABEL(label), TRUE);
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  // Breaks between characters, so a long word without spaces stays in view in full.
  gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_CHAR);
  gtk_label_set_max_width_chars(GTK_LABEL(label), 72);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  return label;
}

GtkWidget *build_dialog(GtkWindow *window, SendRequest *req, int shown_caller, PaneTree *tree) {
  int id = pane_id(req->target);
  std::string primary =
      text_printf(req->run ? _("Run this command in pane %d?") : _("Type this text in pane %d?"), id);
  GtkWidget *dialog = gtk_message_dialog_new(window, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_QUESTION,
                                             GTK_BUTTONS_NONE, "%s", primary.c_str());
  VteTerminal *caller = nullptr;
  for (VteTerminal *term : pane_list(tree))
    if (shown_caller && pane_id(term) == shown_caller) caller = term;
  std::string asked = caller ? pane_describe(caller) : _("outside jovterm");
  const char *note = req->run ? _("It runs as you, with Enter. Refuse unless you expected it.")
                              : _("Typed at the cursor, without Enter.");
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), _("Asked by: %s\nInto: %s\n\n%s"),
                                           asked.c_str(), pane_describe(req->target).c_str(), note);
  GtkWidget *area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
  gtk_box_pack_start(GTK_BOX(area), text_label(req->text), FALSE, FALSE, 0);
  GtkWidget *refuse = gtk_dialog_add_button(GTK_DIALOG(dialog), _("Refuse"), GTK_RESPONSE_CANCEL);
  req->accept = gtk_dialog_add_button(GTK_DIALOG(dialog), req->run ? _("_Run") : _("_Type"), GTK_RESPONSE_ACCEPT);
  // Until on_unlock the dialog can only be refused. Refuse is also the default response and gets
  // the focus below, so a stray Enter refuses.
  gtk_widget_set_sensitive(req->accept, FALSE);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  gtk_window_set_title(GTK_WINDOW(dialog), _("JovTerm: agent request"));
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), nullptr);
  g_signal_connect(dialog, "destroy", G_CALLBACK(on_dialog_destroy), nullptr);
  gtk_widget_show_all(dialog);
  gtk_widget_grab_focus(refuse);
  return dialog;
}

}  // namespace

void ctl_send(CtlConn *c, const CtlRequest &r, PaneTree *tree, const TermConfig *cfg) {
  int matched = peer_pane(tree, ctl_conn_peer_pid(c));
  std::string target_error;
  VteTerminal *target = ctl_select_target(r, &target_error);
  std::string refusal = first_failed_check(r, cfg, target, target_error, matched);
  if (!refusal.empty()) return ctl_reply(c, refusal);
  auto *req = new SendRequest;
  req->c = c;
  req->target = target;
  // Sets req->target to null if the pane goes while the dialog is open, which deliver tests first.
  g_object_add_weak_pointer(G_OBJECT(target), reinterpret_cast<gpointer *>(&req->target));
  req->text = *r.text;
  req->program = pane_process_name(target).value_or("");
  req->run = r.run;
  req->wait = r.wait;
  req->json = r.json;
  req->timeout = r.timeout;
  // Set before the dialog exists, since its signal handlers get no data and find the request here.
  pending = req;
  GtkWidget *top = gtk_widget_get_toplevel(tree->outer);
  GtkWindow *window = GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
  // A claimed caller the peer does not run in is not believed.
  req->dialog = build_dialog(window, req, r.caller == matched ? r.caller : 0, tree);
  if (window && !gtk_window_is_active(window)) gtk_window_set_urgency_hint(window, TRUE);
  req->unlock_timer = g_timeout_add_seconds(unlock_seconds, on_unlock, req);
  req->limit_timer = g_timeout_add_seconds(limit(), on_limit, req);
  diag_debug("ctl send pane %d: %s", pane_id(target), req->text.c_str());
}
