// Editor tools without the toolkit: reading a tool's header, which tools a
// syntax gets, the output rules, the status texts and the links of the
// output panel.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct Tool {
  std::string file_name;  // the tool's identity, the target of win.tool
  std::string name;       // display name
  std::string path;
  std::string input = "selection";
  std::string output = "panel";
  std::optional<std::vector<std::string>> syntaxes;  // none: every document
  std::string key;                                   // an accelerator, empty for none
};

// The header of a tool file's text (its first 40 lines).
Tool tool_header_parse(const std::string &file_name, const std::string &path, const std::string &text);
// The folder's tools that qualify, in directory order, leaving out names
// already in tools.
void tools_load_folder(const std::string &folder, std::vector<Tool> &tools);
// Without a syntax list always; else the syntax's name in it, ASCII case ignored.
bool tool_for_syntax(const Tool &tool, const std::string &syntax);
// Display-name order (UTF-8 collation).
void tools_sort(std::vector<Tool> &tools);

// The output as it goes into the document: one trailing newline dropped,
// except for replace when the input ended with one.
std::string tool_output_text(const std::string &out, bool replace, bool input_ended_with_newline);
// Standard output, a newline when both are non-empty and it has none, then
// standard error.
std::string tool_combined_text(const std::string &out, const std::string &err);
struct ToolEnd {
  bool timed_out = false, stopped = false;
  std::string error;  // the run's failure
  bool exited = false;
  int status = -1;
};
// "%s: stopped after %d s", "%s: stopped", "%s: %s", "%s: exit status %d" or "".
std::string tool_status_text(const std::string &label, const ToolEnd &end, int timeout_s);

struct OutputLink {
  int start = 0, end = 0;  // character offsets in the panel text
  std::string file;        // empty: the panel's document
  int line = 0;            // from 1
  int column = 0;          // 0: none
};
// The links of a panel text: file:line[:col] at line starts, line:col of the
// panel's document, "line N"; earlier patterns win where they overlap.
std::vector<OutputLink> output_links_find(const std::string &text, const std::string &doc_name,
                                          const std::string &workdir);
