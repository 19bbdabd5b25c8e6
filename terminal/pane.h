// One pane: a VTE terminal with its child, its environment and the
// questions other parts ask about it.
#pragma once

#include <vte/vte.h>

#include <optional>
#include <string>

#include "cmdline.h"

struct TermConfig;

// Names of the values kept on a pane terminal (absent reads as 0 or none).
namespace pane_key {
inline constexpr const char *id = "jovterm-pane-id";
inline constexpr const char *pid = "jovterm-pid";
inline constexpr const char *workdir = "jovterm-workdir";
inline constexpr const char *shell = "jovterm-shell";
inline constexpr const char *exit = "jovterm-exit";
inline constexpr const char *hold = "jovterm-hold";
inline constexpr const char *focus_seq = "jovterm-focus-seq";
inline constexpr const char *in_tree = "jovterm-in-tree";
inline constexpr const char *status_left = "jovterm-status-left";
inline constexpr const char *status_right = "jovterm-status-right";
inline constexpr const char *match_url = "jovterm-match-url";
inline constexpr const char *match_file = "jovterm-match-file";
inline constexpr const char *mark_token = "jovterm-mark-token";
inline constexpr const char *last_output = "jovterm-last-output";
inline constexpr const char *bell = "jovterm-bell";
inline constexpr const char *bells = "jovterm-bells";
inline constexpr const char *done = "jovterm-done";
inline constexpr const char *flash = "jovterm-flash";
inline constexpr const char *flash_until = "jovterm-flash-until";
inline constexpr const char *agent = "jovterm-agent";
}  // namespace pane_key

int pane_int(VteTerminal *term, const char *key);
void pane_set_int(VteTerminal *term, const char *key, int value);
// A text value or null.
const char *pane_text(VteTerminal *term, const char *key);
void pane_set_text(VteTerminal *term, const char *key, const char *value);

// The two match patterns.
extern const char pane_url_pattern[];
extern const char pane_file_pattern[];

// The program shell panes call back as $JOVTERM_BIN; by default this
// program's own path. Programs that embed panes set the real jovterm.
void pane_set_program_path(const std::string &path);

// A new terminal with the configured look; its child (the command, else the
// shell) starts asynchronously. shell, directory and command may be null.
VteTerminal *pane_terminal_new(const TermConfig *cfg, const char *shell, const char *directory,
                               const Argv *command);

// Starts command again in the same terminal.
void pane_respawn(VteTerminal *term, const Argv &command);

std::optional<std::string> pane_cwd(VteTerminal *term);
std::optional<std::string> pane_process_name(VteTerminal *term);
// Whether a program other than the pane's shell runs; *name gets its name.
bool pane_child_running(VteTerminal *term, std::string *name = nullptr);

// The last n lines of scrollback and screen (all when n < 1).
std::string pane_last_lines(VteTerminal *term, int n);
// The same without trailing white space.
std::string pane_tail_text(VteTerminal *term, int n);

// Selects the next literal, case-sensitive match of text (wrapping around).
void pane_search(VteTerminal *term, const char *text);
void pane_search_next(VteTerminal *term);
void pane_search_previous(VteTerminal *term);
