#include "agents.h"

// No agent is offered yet.
AgentList agents_find(const TermConfig *) {
  return {};
}

std::string agents_joined(const AgentList &agents) {
  if (agents.names.empty()) return "(none)";
  std::string out;
  for (const std::string &name : agents.names) out += (out.empty() ? "" : ",") + name;
  return out;
}

// Agent splits are not offered yet: there is nothing to restart or ask.
void agent_restart(VteTerminal *) {}
void agent_explain(VteTerminal *) {}
