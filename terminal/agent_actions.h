// Agents in the panes of a window: recognising them, opening and restarting
// agent splits, sending them the selection and explain prompts.
#pragma once

#include <vte/vte.h>

#include <optional>
#include <string>

#include "agents.h"

struct PaneTree;

// The agent-split mark is set, or an agent is the pane's foreground program.
bool pane_is_agent(VteTerminal *term, const std::string &setting);
// The most recently focused agent pane, or null.
VteTerminal *pane_agent(const PaneTree *tree);
// "agent", "shell" or "cmd", with program the pane's foreground program.
std::string pane_role(VteTerminal *term, const std::string &program);
// "pane %d (%s, %s)".
std::string pane_describe(VteTerminal *term);

// Splits the active pane side by side with the agent (name, else the default).
void agent_split(PaneTree *tree, const AgentList &agents, const std::optional<std::string> &name);
// Starts an exited agent split's agent again; whether it did.
bool agent_restart(VteTerminal *term);
// The selection of source (null: the active pane) into the agent pane.
void send_to_agent(PaneTree *tree, VteTerminal *source);
// The explain prompt of pane (null: the active pane) to the clipboard and an agent.
void explain(PaneTree *tree, VteTerminal *pane);
std::string explain_prompt_build(VteTerminal *term, int lines, bool mask);
