// A child process leading a process group of its own: its standard input
// written and its standard output and error collected on the main loop,
// then one call with the result. Stopping kills the whole group.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct GroupRun;

struct GroupRunResult {
  std::string out, err;  // repaired to valid UTF-8
  std::string error;     // the communication's failure, empty for none
  bool exited = false;   // ended normally (not by a signal)
  int status = -1;       // the exit status when exited
};

// Called once when the child has ended and both outputs are closed; the run
// is freed after it returns.
using GroupRunDone = void (*)(const GroupRunResult &result, void *data);

// Starts argv in cwd with the variables set over the inherited environment;
// the process ignores SIGPIPE from then on (a child may leave its input).
// None, with the error's text in *error, when it cannot start.
GroupRun *group_run_start(const std::vector<std::string> &argv, const std::string &cwd,
                          const std::vector<std::pair<std::string, std::string>> &vars,
                          const std::string &input, GroupRunDone done, void *data, std::string *error);
// SIGKILL to the child's group (or the child alone once it has no id).
void group_run_kill(GroupRun *run);
