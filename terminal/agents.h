// The AI agents a window can open in a split, and what the terminal hands them.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct AgentList {
  std::vector<std::string> names;
  std::optional<std::string> default_name;
};

// The known agents, in their order.
extern const char *const known_agents[3];

// The program the [ai] agent setting names: none for "" or "auto", else the
// base name of its first shell word (none when it does not parse).
std::optional<std::string> agent_program_name(const std::string &setting);
// The agents found in PATH and the default one.
AgentList agents_available(const std::string &setting);
// "a,b" or "(none)".
std::string agents_joined(const AgentList &agents);
// The command line that starts the agent.
std::string agent_command(const std::optional<std::string> &name, const std::string &setting);
bool is_agent_name(const std::string &name, const std::string &setting);

// The explain prompt around a block's text (else the pane's last lines),
// masked when asked.
std::string explain_prompt_text(const std::optional<std::string> &block_text, const std::string &tail,
                                const std::optional<std::string> &directory, bool mask);
