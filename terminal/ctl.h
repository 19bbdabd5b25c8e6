// jovterm ctl: the control client, run with the words after "ctl".
#pragma once

#include <optional>
#include <string>

// Returns the exit status.
int ctl_main(int argc, char **argv);

extern const char ctl_usage_text[];
extern const char ctl_guide_text[];

// What the arguments ask of the server.
struct CtlCall {
  std::string line;   // the request line, with its newline
  int limit = 0;      // seconds the server may take (T)
  bool events = false;
  bool needs_reply = false;  // wait and send -w: an empty reply is a failure
};

// The call for the words after "ctl"; none for a usage error. A send text
// refused before sending sets *refusal.
std::optional<CtlCall> ctl_build_call(int argc, char **argv, int caller, std::string *refusal);
// $JOVTERM_PANE when it is a pane id, else 0.
int ctl_caller_from_env();
// The reply as the exit status, printing its body or its error.
int ctl_finish(const std::string &reply, bool needs_reply);
