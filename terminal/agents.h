// The AI agents a window can open in a split.
#pragma once

#include <vte/vte.h>

#include <optional>
#include <string>
#include <vector>

struct TermConfig;

struct AgentList {
  std::vector<std::string> names;
  std::optional<std::string> default_name;
};

// The available agents and the default one.
AgentList agents_find(const TermConfig *cfg);
// "a,b" or "(none)".
std::string agents_joined(const AgentList &agents);

// Starts an agent split's agent again once it has exited.
void agent_restart(VteTerminal *term);
// Hands the pane's last error to the agent.
void agent_explain(VteTerminal *term);
