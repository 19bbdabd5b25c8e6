#include "pane.h"

#define PCRE2_CODE_UNIT_WIDTH 0
#include <pcre2.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "blocks.h"
#include "config.h"
#include "ctl_server.h"
#include "diag.h"
#include "files.h"
#include "glib/keyfile.h"
#include "integration.h"
#include "look.h"
#include "term_util.h"
#include "xdg.h"

const char pane_url_pattern[] = "\\b(?:https?|ftp)://[^\\s<>\"'`]*[^\\s<>\"'`.,;:!?)\\]]";
const char pane_file_pattern[] =
    "(?:/[\\w.+/-]+|(?:\\.{0,2}/)?[\\w.+-]+(?:/[\\w.+-]+)*\\.\\w+):\\d+(?::\\d+)?";

int pane_int(VteTerminal *term, const char *key) {
  return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(term), key));
}

void pane_set_int(VteTerminal *term, const char *key, int value) {
  g_object_set_data(G_OBJECT(term), key, GINT_TO_POINTER(value));
}

const char *pane_text(VteTerminal *term, const char *key) {
  return static_cast<const char *>(g_object_get_data(G_OBJECT(term), key));
}

void pane_set_text(VteTerminal *term, const char *key, const char *value) {
  g_object_set_data_full(G_OBJECT(term), key, g_strdup(value), g_free);
}

namespace {

const char jovterm_version[] = "1.2";
const char osc7_prompt_command[] = "[ -x \"$JOVTERM_BIN\" ] && \"$JOVTERM_BIN\" --osc7";
const char spawn_failed_text[] = "\r\n[jovterm] cannot start the shell.\r\n";
constexpr size_t search_max_bytes = 256;

int next_pane_id = 1;
std::string program_path_override;

// How the child of a new pane starts.
struct SpawnPlan {
  Argv argv;
  std::string directory;
  std::string shell;  // empty for a command pane
  bool rcfile = false;
};

void add_match(VteTerminal *term, const char *pattern, const char *key) {
  GError *error = nullptr;
  VteRegex *regex = vte_regex_new_for_match(pattern, -1, PCRE2_MULTILINE, &error);
  if (!regex) {
    diag("match regex: %s", error->message);
    g_error_free(error);
    return;
  }
  int tag = vte_terminal_match_add_regex(term, regex, 0);
  vte_regex_unref(regex);
  vte_terminal_match_set_cursor_name(term, tag, "pointer");
  pane_set_int(term, key, tag + 1);
}

std::string choose_shell(const TermConfig *cfg, const char *shell) {
  std::string s = shell ? shell : "";
  if (s.empty()) {
    const char *env = getenv("JOVTERM_SHELL");
    s = env && *env ? env : cfg->shell;
  }
  return s == "auto" ? cfg->shell : s;
}

bool is_bash(const std::string &shell) {
  return path_basename(shell).find("bash") != std::string::npos;
}

std::string choose_directory(const TermConfig *cfg, const char *directory) {
  std::string dir = directory ? directory : cfg->working_directory ? *cfg->working_directory : home_dir();
  if (is_directory(dir)) return dir;
  diag("directory '%s' missing, falling back to $HOME", dir.c_str());
  return home_dir();
}

SpawnPlan plan_spawn(const TermConfig *cfg, const char *shell, const char *directory, const Argv *command) {
  SpawnPlan plan;
  if (command && !command->empty()) {
    plan.argv = *command;
  } else {
    plan.shell = choose_shell(cfg, shell);
    plan.argv = {plan.shell};
    if (is_bash(plan.shell)) {
      // Without its script bash starts plainly, reading ~/.bashrc itself.
      if (std::optional<std::string> rc = write_bash_integration()) {
        plan.argv.insert(plan.argv.end(), {"--rcfile", *rc});
        plan.rcfile = true;
      }
    }
  }
  plan.directory = choose_directory(cfg, directory);
  return plan;
}

// Steps shared by a new pane and a restart.
gchar **base_environment(VteTerminal *term) {
  gchar **env = g_get_environ();
  env = g_environ_unsetenv(env, "JOVTERM_OSC7");
  env = g_environ_setenv(env, "TERM", "xterm-256color", TRUE);
  if (pane_int(term, pane_key::id) == 0) pane_set_int(term, pane_key::id, next_pane_id++);
  env = g_environ_setenv(env, "JOVTERM_PANE", std::to_string(pane_int(term, pane_key::id)).c_str(), TRUE);
  env = g_environ_setenv(env, "TERM_PROGRAM", "jovterm", TRUE);
  env = g_environ_setenv(env, "TERM_PROGRAM_VERSION", jovterm_version, TRUE);
  const std::string &socket = ctl_server_socket();
  if (socket.empty())
    env = g_environ_unsetenv(env, "JOVTERM_SOCKET");
  else
    env = g_environ_setenv(env, "JOVTERM_SOCKET", socket.c_str(), TRUE);
  return env;
}

std::string mark_token() {
  char token[17];
  snprintf(token, sizeof token, "%08x%08x", g_random_int(), g_random_int());
  return token;
}

std::optional<std::string> own_program_path() {
  if (!program_path_override.empty()) return program_path_override;
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n > 0) return std::string(buf, static_cast<size_t>(n));
  GCharPtr found(g_find_program_in_path("jovterm"));
  if (found) return std::string(found.get());
  return std::nullopt;
}

gchar **shell_environment(gchar **env, const SpawnPlan &plan) {
  if (std::optional<std::string> bin = own_program_path())
    env = g_environ_setenv(env, "JOVTERM_BIN", bin->c_str(), TRUE);
  const char *pc = g_environ_getenv(env, "PROMPT_COMMAND");
  if (is_bash(plan.shell) && pc && strcmp(pc, osc7_prompt_command) == 0)
    env = g_environ_unsetenv(env, "PROMPT_COMMAND");
  const char *user_env = g_environ_getenv(env, "ENV");
  std::string script = shell_integration_path();
  if (user_env && *user_env && script != user_env) {
    diag_debug("keep user ENV=%s", user_env);
  } else {
    write_shell_integration();
    env = g_environ_setenv(env, "ENV", script.c_str(), TRUE);
  }
  return env;
}

gchar **pane_environment(VteTerminal *term, const SpawnPlan &plan) {
  gchar **env = base_environment(term);
  if (plan.rcfile) {
    std::string token = mark_token();
    env = g_environ_setenv(env, "JOVTERM_MARK_TOKEN", token.c_str(), TRUE);
    pane_set_text(term, pane_key::mark_token, token.c_str());
    pane_blocks_attach(term, token);
  } else {
    env = g_environ_unsetenv(env, "JOVTERM_MARK_TOKEN");
  }
  if (!plan.shell.empty()) env = shell_environment(env, plan);
  return env;
}

void on_spawned(VteTerminal *term, GPid pid, GError *error, gpointer) {
  if (error) {
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
    diag("spawn failed: %s", error->message);
    vte_terminal_feed(term, spawn_failed_text, -1);
    return;
  }
  if (pid > 1) pane_set_int(term, pane_key::pid, pid);
}

void spawn(VteTerminal *term, const Argv &argv, const std::string &dir, gchar **env) {
  std::vector<char *> ptrs;
  for (const std::string &arg : argv) ptrs.push_back(const_cast<char *>(arg.c_str()));
  ptrs.push_back(nullptr);
  // The environment is complete: VTE must not merge its own into it.
  auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | VTE_SPAWN_NO_PARENT_ENVV);
  vte_terminal_spawn_async(term, VTE_PTY_DEFAULT, dir.c_str(), ptrs.data(), env, flags, nullptr, nullptr,
                           nullptr, -1, nullptr, on_spawned, nullptr);
}

// Child status plus one once it ended; 0 while it runs.
void on_child_exited(VteTerminal *term, int status, gpointer) {
  pane_set_int(term, pane_key::exit, status + 1);
}

}  // namespace

void pane_set_program_path(const std::string &path) {
  program_path_override = path;
}

VteTerminal *pane_terminal_new(const TermConfig *cfg, const char *shell, const char *directory,
                               const Argv *command) {
  VteTerminal *term = VTE_TERMINAL(vte_terminal_new());
  terminal_apply_config(term, cfg);
  add_match(term, pane_url_pattern, pane_key::match_url);
  add_match(term, pane_file_pattern, pane_key::match_file);
  g_signal_connect(term, "child-exited", G_CALLBACK(on_child_exited), nullptr);

  SpawnPlan plan = plan_spawn(cfg, shell, directory, command);
  pane_set_text(term, pane_key::workdir, plan.directory.c_str());
  diag_debug("spawn argv0='%s'%s cwd='%s'", plan.argv[0].c_str(), plan.argv.size() > 1 ? " (+args)" : "",
             plan.directory.c_str());
  gchar **env = pane_environment(term, plan);
  if (!plan.shell.empty()) pane_set_text(term, pane_key::shell, plan.shell.c_str());
  spawn(term, plan.argv, plan.directory, env);
  g_strfreev(env);
  return term;
}

void pane_respawn(VteTerminal *term, const Argv &command) {
  if (command.empty()) return;
  const char *start = pane_text(term, pane_key::workdir);
  std::string dir = start && is_directory(start) ? start : home_dir();
  gchar **env = g_environ_unsetenv(base_environment(term), "JOVTERM_MARK_TOKEN");
  pane_set_int(term, pane_key::pid, 0);
  pane_set_int(term, pane_key::exit, 0);
  diag_debug("respawn pane %d: %s", pane_int(term, pane_key::id), command[0].c_str());
  spawn(term, command, dir, env);
  g_strfreev(env);
}

namespace {

std::optional<std::string> proc_cwd(int pid) {
  if (pid <= 0) return std::nullopt;
  char link[64], buf[PATH_MAX];
  snprintf(link, sizeof link, "/proc/%d/cwd", pid);
  ssize_t n = readlink(link, buf, sizeof buf - 1);
  if (n <= 0) return std::nullopt;
  std::string path(buf, static_cast<size_t>(n));
  if (!is_directory(path)) return std::nullopt;
  return path;
}

int foreground_group(VteTerminal *term) {
  VtePty *pty = vte_terminal_get_pty(term);
  if (!pty) return -1;
  return tcgetpgrp(vte_pty_get_fd(pty));
}

}  // namespace

std::optional<std::string> pane_cwd(VteTerminal *term) {
  if (std::optional<std::string> dir = proc_cwd(pane_int(term, pane_key::pid))) return dir;
  if (const char *uri = vte_terminal_get_current_directory_uri(term)) {
    std::optional<std::string> path = file_uri_local_path(uri);
    if (!path) return std::nullopt;
    if (is_directory(*path)) return path;
  }
  const char *start = pane_text(term, pane_key::workdir);
  if (start && is_directory(start)) return std::string(start);
  return std::nullopt;
}

std::optional<std::string> pane_process_name(VteTerminal *term) {
  int group = foreground_group(term);
  if (group <= 0) return std::nullopt;
  std::optional<std::string> comm = read_file("/proc/" + std::to_string(group) + "/comm");
  if (!comm) return std::nullopt;
  GCharPtr copy(g_strdup(comm->c_str()));
  return std::string(g_strstrip(copy.get()));
}

bool pane_child_running(VteTerminal *term, std::string *name) {
  int pid = pane_int(term, pane_key::pid);
  if (pane_int(term, pane_key::exit) != 0 || pid <= 0 || !vte_terminal_get_pty(term)) return false;
  bool running = true;
  if (pane_text(term, pane_key::shell)) {
    int group = foreground_group(term);
    running = group > 0 && group != pid;
  }
  if (running && name) *name = pane_process_name(term).value_or("");
  return running;
}

namespace {

std::string text_rows(VteTerminal *term, long first, long last) {
  long cols = vte_terminal_get_column_count(term);
  GCharPtr text(vte_terminal_get_text_range(term, first, 0, last, cols - 1, nullptr, nullptr, nullptr));
  return text ? text.get() : "";
}

// Where the part after the n-th line break from the end begins.
size_t after_nth_break_from_end(const std::string &text, int n) {
  size_t pos = text.size();
  for (int i = 0; i < n; i++) {
    size_t nl = pos == 0 ? std::string::npos : text.rfind('\n', pos - 1);
    if (nl == std::string::npos) return 0;
    pos = nl;
  }
  return pos + 1;
}

}  // namespace

std::string pane_last_lines(VteTerminal *term, int n) {
  GtkAdjustment *adj = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(term));
  auto first = static_cast<long>(gtk_adjustment_get_lower(adj));
  long last = static_cast<long>(gtk_adjustment_get_upper(adj)) - 1;
  // Once the scrollback is full the adjustment counts from the oldest row
  // kept, the text rows from the first row ever written: the screen's end
  // lies within a screen below the cursor, its start within a screen above
  // the oldest row kept (rows outside read as empty lines).
  long cursor = 0, rows = vte_terminal_get_row_count(term);
  vte_terminal_get_cursor_position(term, nullptr, &cursor);
  bool full = cursor > last;
  if (full) {
    long kept = last + 1 - first;
    last = cursor + rows - 1;
    first = std::max(0L, cursor + 1 - kept);
  }
  auto lead_trimmed = [full](std::string text) {
    if (full) text.erase(0, text.find_first_not_of('\n'));
    return text;
  };
  if (last < first) return "";
  if (n < 1) return lead_trimmed(text_rows(term, first, last));
  long take = rows + n;
  for (;;) {
    long start = std::max(first, last + 1 - take);
    std::string text = text_rows(term, start, last);
    std::string trimmed = rstrip(text);
    if (std::count(trimmed.begin(), trimmed.end(), '\n') >= n || start <= first)
      return lead_trimmed(text.substr(after_nth_break_from_end(trimmed, n)));
    take *= 4;
  }
}

std::string pane_tail_text(VteTerminal *term, int n) {
  return rstrip(pane_last_lines(term, n));
}

void pane_search(VteTerminal *term, const char *text) {
  if (!text || !*text || strlen(text) > search_max_bytes) return;
  GCharPtr pattern(g_regex_escape_string(text, -1));
  GError *error = nullptr;
  VteRegex *regex = vte_regex_new_for_search(pattern.get(), -1, PCRE2_MULTILINE, &error);
  if (!regex) {
    diag("invalid regex: %s", error->message);
    g_error_free(error);
    return;
  }
  vte_terminal_search_set_regex(term, regex, 0);
  vte_regex_unref(regex);
  vte_terminal_search_set_wrap_around(term, TRUE);
  // A new text starts afresh: from the old match VTE may miss an overlapping one.
  vte_terminal_unselect_all(term);
  vte_terminal_search_find_next(term);
}

void pane_search_next(VteTerminal *term) {
  vte_terminal_search_find_next(term);
}
void pane_search_previous(VteTerminal *term) {
  vte_terminal_search_find_previous(term);
}
