// The two status labels of a pane as text, from its state and the clock.
#pragma once

#include <cstdint>
#include <string>

// What the labels are made from; seconds of the monotonic clock.
struct PaneStatusState {
  int id = 0;
  bool agent = false;  // an agent split or an agent in the foreground
  bool shell = false;  // the pane runs a shell
  std::string program;         // foreground program while the child runs; "" when unknown or ended
  std::string shell_name;      // the pane's shell, "" for a command pane
  std::string directory;       // with the home as "~"
  bool zoomed_active = false;  // the tree is zoomed and this pane is active
  std::string flash;
  int64_t flash_until = 0;
  int exit_value = 0;  // 0 while the child runs, else its wait status plus one
  bool bell = false;
  int done = 0;             // exit plus one of a long command that ended unseen
  int running_seconds = -1; // of the running command, -1 when none
  int64_t last_output = 0;
  int last_exit = -1;  // of the last command block
};

// "%ds", "%dm" or "%dh%02d".
std::string status_duration(int64_t seconds);
// "1 · shell · bash · ~".
std::string status_left_text(const PaneStatusState &s);
// The right label's markup; a flash that ran out is cleared from s.
std::string status_right_text(PaneStatusState &s, int64_t now);
// Wait status W: the line a held pane (or an agent split) shows.
std::string status_exit_line(int status, bool agent);
