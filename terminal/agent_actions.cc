#include "text_printf.h"
#include "agent_actions.h"

#include <glib/gi18n-lib.h>
#include <gtk/gtk.h>

#include "blocks.h"
#include "config.h"
#include "ctl_server.h"
#include "diag.h"
#include "pane.h"
#include "pane_tree.h"
#include "status.h"
#include "term_util.h"
#include "window_logic.h"

namespace {

const char key_agent_argv[] = "jovterm-agent-argv";

std::string setting_of(VteTerminal *term) {
  PaneTree *tree = pane_tree_of(term);
  return tree && tree->cfg ? tree->cfg->agent : "auto";
}

// Bytes 1 to 31 and 127 as spaces.
std::string printable(std::string text) {
  for (char &c : text)
    if ((c >= 1 && c <= 31) || c == 127) c = ' ';
  return text;
}

void argv_free(gpointer data) {
  delete static_cast<Argv *>(data);
}

// The cleaned text a paste would send, or none when it is refused.
std::optional<std::string> cleaned_for_paste(const std::string &text) {
  std::string cleaned = paste_clean(text);
  if (cleaned.empty() || cleaned.size() > paste_max_bytes) return std::nullopt;
  return cleaned;
}

struct SendRequest {
  GWeakRef source;
};

void on_primary_text(GtkClipboard *, const gchar *text, gpointer data) {
  auto *req = static_cast<SendRequest *>(data);
  auto *source = static_cast<VteTerminal *>(g_weak_ref_get(&req->source));
  g_weak_ref_clear(&req->source);
  delete req;
  PaneTree *tree = source ? pane_tree_of(source) : nullptr;
  VteTerminal *agent = tree ? pane_agent(tree) : nullptr;
  std::optional<std::string> cleaned = text ? cleaned_for_paste(text) : std::nullopt;
  if (!agent) {
    diag_debug("send to agent: agent gone");
  } else if (!cleaned) {
    diag_debug("send to agent: paste refused");
  } else {
    vte_terminal_paste_text(agent, cleaned->c_str());
    gtk_widget_grab_focus(GTK_WIDGET(agent));
    diag_debug("sent %lu bytes to agent", static_cast<unsigned long>(cleaned->size()));
  }
  if (source) g_object_unref(source);
}

}  // namespace

bool pane_is_agent(VteTerminal *term, const std::string &setting) {
  if (pane_int(term, pane_key::exit) != 0) return false;
  if (pane_int(term, pane_key::agent)) return true;
  std::optional<std::string> name = pane_process_name(term);
  return name && is_agent_name(*name, setting);
}

VteTerminal *pane_agent(const PaneTree *tree) {
  VteTerminal *best = nullptr;
  int best_seq = -1;
  for (VteTerminal *term : pane_list(tree)) {
    int seq = pane_int(term, pane_key::focus_seq);
    if (seq > best_seq && pane_is_agent(term, tree->cfg->agent)) {
      best = term;
      best_seq = seq;
    }
  }
  return best;
}

std::string pane_role(VteTerminal *term, const std::string &program) {
  if (pane_int(term, pane_key::agent)) return "agent";
  if (pane_int(term, pane_key::exit) == 0 && is_agent_name(program, setting_of(term))) return "agent";
  return pane_text(term, pane_key::shell) ? "shell" : "cmd";
}

std::string pane_describe(VteTerminal *term) {
  std::string program = printable(pane_process_name(term).value_or("?"));
  std::optional<std::string> cwd = pane_cwd(term);
  std::string dir = printable(cwd ? path_home_tilde(*cwd) : "?");
  gchar *text = g_strdup_printf(_("pane %d (%s, %s)"), pane_int(term, pane_key::id), program.c_str(), dir.c_str());
  std::string out = text;
  g_free(text);
  return out;
}

void agent_split(PaneTree *tree, const AgentList &agents, const std::optional<std::string> &name) {
  std::optional<std::string> agent = name ? name : agents.default_name;
  if (!agent) {
    diag_debug("agent split without agent");
    return;
  }
  std::string command = agent_command(agent, tree->cfg->agent);
  std::optional<Argv> argv = command_argv_from_text(tree->cfg, command);
  if (!argv) {
    diag("cannot parse agent command '%s'", command.c_str());
    return;
  }
  VteTerminal *term = pane_split(tree, GTK_ORIENTATION_HORIZONTAL, argv);
  if (!term) return;
  pane_set_int(term, pane_key::agent, 1);
  g_object_set_data_full(G_OBJECT(term), key_agent_argv, new Argv(*argv), argv_free);
  diag_debug("agent split: %s (agent=%s)", command.c_str(), agent->c_str());
  status_refresh(term);
}

bool agent_restart(VteTerminal *term) {
  auto *argv = static_cast<Argv *>(g_object_get_data(G_OBJECT(term), key_agent_argv));
  if (!pane_int(term, pane_key::agent) || !pane_int(term, pane_key::exit) || !argv) return false;
  pane_set_int(term, pane_key::exit, 0);
  vte_terminal_feed(term, "\r\n", 2);
  pane_respawn(term, *argv);
  ctl_emit(pane_int(term, pane_key::id), "open", -1, -1, nullptr);
  status_refresh(term);
  return true;
}

void send_to_agent(PaneTree *tree, VteTerminal *source) {
  if (!source) source = pane_active(tree);
  VteTerminal *agent = pane_agent(tree);
  if (!agent) return diag_debug("send to agent: no agent pane");
  if (source == agent) return diag_debug("send to agent: source is agent");
  if (!source || !vte_terminal_get_has_selection(source)) return diag_debug("send to agent without selection");
  vte_terminal_copy_primary(source);
  auto *req = new SendRequest;
  g_weak_ref_init(&req->source, source);
  GtkClipboard *primary = gtk_widget_get_clipboard(GTK_WIDGET(source), GDK_SELECTION_PRIMARY);
  gtk_clipboard_request_text(primary, on_primary_text, req);
}

std::string explain_prompt_build(VteTerminal *term, int lines, bool mask) {
  std::optional<CommandBlock> block = pane_last_block(term);
  std::optional<std::string> text;
  if (block) text = block_text(*block);
  return explain_prompt_text(text, text ? "" : pane_tail_text(term, lines), pane_cwd(term), mask);
}

void explain(PaneTree *tree, VteTerminal *pane) {
  if (!pane) pane = pane_active(tree);
  if (!pane) return;
  std::string prompt = explain_prompt_build(pane, tree->cfg->explain_lines, tree->cfg->redact);
  GtkClipboard *clip = gtk_widget_get_clipboard(GTK_WIDGET(pane), GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_set_text(clip, prompt.c_str(), static_cast<gint>(prompt.size()));
  VteTerminal *agent = pane_agent(tree);
  std::optional<std::string> cleaned = agent && agent != pane ? cleaned_for_paste(prompt) : std::nullopt;
  if (cleaned) {
    vte_terminal_paste_text(agent, cleaned->c_str());
    gtk_widget_grab_focus(GTK_WIDGET(agent));
    status_flash(agent, text_printf(_("error from pane %d pasted: Enter to send"), pane_int(pane, pane_key::id)));
  } else {
    status_flash(pane, _("explain prompt copied: paste it to an agent"));
  }
  diag_debug("explain (%lu bytes) -> %s", static_cast<unsigned long>(prompt.size()), cleaned ? "agent" : "clipboard");
}
