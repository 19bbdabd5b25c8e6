#include "status.h"

#include <sys/wait.h>

#include "agent_actions.h"
#include "blocks.h"
#include "config.h"
#include "ctl_server.h"
#include "diag.h"
#include "pane.h"
#include "pane_tree.h"
#include "status_rules.h"
#include "term_util.h"

namespace {

constexpr int flash_seconds = 4;

int64_t now_seconds() {
  return g_get_monotonic_time() / G_USEC_PER_SEC;
}

std::string text_or_empty(VteTerminal *term, const char *key) {
  const char *text = pane_text(term, key);
  return text ? text : "";
}

PaneStatusState state_of(VteTerminal *term) {
  PaneStatusState s;
  PaneTree *tree = pane_tree_of(term);
  s.id = pane_int(term, pane_key::id);
  s.agent = pane_int(term, pane_key::agent) != 0;
  s.shell_name = text_or_empty(term, pane_key::shell);
  s.shell = !s.shell_name.empty();
  s.exit_value = pane_int(term, pane_key::exit);
  if (s.exit_value == 0) s.program = pane_process_name(term).value_or("");
  s.agent = s.agent || (s.exit_value == 0 && tree && is_agent_name(s.program, tree->cfg->agent));
  s.directory = path_home_tilde(pane_cwd(term).value_or(""));
  s.zoomed_active = tree && pane_zoomed(tree) && pane_active(tree) == term;
  s.flash = text_or_empty(term, pane_key::flash);
  s.flash_until = pane_int(term, pane_key::flash_until);
  s.bell = pane_int(term, pane_key::bell) != 0;
  s.done = pane_int(term, pane_key::done);
  s.running_seconds = pane_running_seconds(term);
  s.last_output = pane_int(term, pane_key::last_output);
  s.last_exit = pane_last_exit(term);
  return s;
}

void set_label(GtkWidget *label, const std::string &text, bool markup) {
  if (!label || text == gtk_label_get_label(GTK_LABEL(label))) return;
  if (markup)
    gtk_label_set_markup(GTK_LABEL(label), text.c_str());
  else
    gtk_label_set_text(GTK_LABEL(label), text.c_str());
  diag_debug("status '%s'", text.c_str());
}

GtkWidget *label_of(VteTerminal *term, const char *key) {
  return static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(term), key));
}

// 128 plus the signal, else the exit code.
int exit_code_of(int status) {
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

void urge(GtkWindow *window) {
  if (!gtk_window_is_active(window)) gtk_window_set_urgency_hint(window, TRUE);
}

}  // namespace

void status_refresh(VteTerminal *term) {
  GtkWidget *left = label_of(term, pane_key::status_left), *right = label_of(term, pane_key::status_right);
  if (!left && !right) return;
  PaneStatusState s = state_of(term);
  set_label(left, status_left_text(s), false);
  set_label(right, status_right_text(s, now_seconds()), true);
  if (s.flash.empty() && pane_text(term, pane_key::flash)) pane_set_text(term, pane_key::flash, nullptr);
}

void status_refresh_all(PaneTree *tree) {
  for (VteTerminal *term : pane_list(tree)) status_refresh(term);
}

void status_flash(VteTerminal *term, const std::string &text) {
  pane_set_text(term, pane_key::flash, text.c_str());
  pane_set_int(term, pane_key::flash_until, static_cast<int>(now_seconds() + flash_seconds));
  status_refresh(term);
}

void status_child_exited(PaneTree *tree, VteTerminal *term, int status) {
  ctl_emit(pane_int(term, pane_key::id), "exit", exit_code_of(status), -1, nullptr);
  bool agent = pane_int(term, pane_key::agent) != 0;
  if (!agent && !pane_int(term, pane_key::hold)) {
    pane_close(tree, term);
    return;
  }
  std::string line = status_exit_line(status, agent);
  vte_terminal_feed(term, line.c_str(), static_cast<gssize>(line.size()));
  pane_set_int(term, pane_key::exit, status + 1);
  status_refresh(term);
}

void status_bell(PaneTree *tree, GtkWindow *window, VteTerminal *term) {
  int id = pane_int(term, pane_key::id);
  pane_set_int(term, pane_key::bells, pane_int(term, pane_key::bells) + 1);
  ctl_emit(id, "bell", -1, -1, nullptr);
  pane_set_attention(tree, term);
  if (term != pane_active(tree)) {
    pane_set_int(term, pane_key::bell, 1);
    status_refresh(term);
  }
  urge(window);
  diag_debug("bell pane %d", id);
}

void status_long_command(PaneTree *tree, GtkWindow *window, int notify_after, VteTerminal *term) {
  std::optional<CommandBlock> block = pane_last_block(term);
  int seconds = block ? block->seconds : -1;
  if (notify_after < 1 || seconds < notify_after) return;
  if (term == pane_active(tree) && gtk_window_is_active(window)) return;
  pane_set_int(term, pane_key::done, block->exit + 1);
  pane_set_attention(tree, term);
  urge(window);
  status_refresh(term);
  diag_debug("long command done pane %d (%ds, exit %d)", pane_int(term, pane_key::id), seconds, block->exit);
}

void status_pane_seen(VteTerminal *term) {
  pane_set_int(term, pane_key::bell, 0);
  pane_set_int(term, pane_key::done, 0);
  status_refresh(term);
}

void status_click(VteTerminal *term) {
  PaneTree *tree = pane_tree_of(term);
  if (pane_int(term, pane_key::agent) && pane_int(term, pane_key::exit))
    agent_restart(term);
  else if (tree && (pane_last_exit(term) >= 1 || pane_int(term, pane_key::done) >= 2))
    explain(tree, term);
}
