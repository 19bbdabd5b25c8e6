// The control socket's protocol without the socket: request lines, JSON
// strings, the text clean-up of replies, the socket folder and its sockets.
#pragma once

#include <optional>
#include <string>
#include <string_view>

struct CtlRequest {
  std::string command;
  std::optional<std::string> text;  // after " text="
  int caller = 0, pane = 0, lines = 0, last = 0, timeout = 0, idle = 0, json = 0, run = 0, wait = 0;
};

// None for an empty line or an option value out of its range.
std::optional<CtlRequest> ctl_parse_request(std::string_view line);

// The lines a read request takes: 200 for 0, none below, at most 100,000.
int ctl_read_lines(int lines);

// A JSON string (RFC 8259), null for none; invalid UTF-8 made valid first.
std::string json_string(const std::optional<std::string> &text);
// Bytes 1 to 31 and 127 as spaces.
std::string ctl_sanitize(std::string text);

// The text masked when asked, with its final newline and the count line.
std::string ctl_masked_text(const std::string &text, bool redact);

// What ls says a pane is doing.
struct PaneActivity {
  int exit_value = 0;  // wait status plus one once the child ended
  bool bell = false;
  int done = 0;
  long quiet = 0;  // seconds since the last output
};
std::string ctl_activity(const PaneActivity &a);

// The text line of an event ("block 1 0 -1 make"); seconds_always for the
// events that always carry their seconds.
std::string ctl_event_text(const std::string &event, int pane, int exit, int seconds,
                           const std::optional<std::string> &text, bool seconds_always);
std::string ctl_event_json(const std::string &event, int pane, int exit, int seconds,
                           const std::optional<std::string> &text);

// $XDG_RUNTIME_DIR (else the cache folder) + "/jovterm", or "/tmp/jovterm-UID"
// when a socket path in it would be too long.
std::string ctl_socket_dir();
std::string ctl_socket_path(const std::string &dir, int pid);
// Makes the folder 0700 with its parents; false when it is not a real folder
// of this user afterwards.
bool ctl_dir_ready(const std::string &dir);
// A process id above 1 that a zero signal reaches (or is refused for).
bool ctl_pid_live(int pid);
// The pid of "<pid>.sock" names, else 0.
int ctl_socket_pid(const std::string &name);
// Removes every *.sock entry that is not a live process's.
void ctl_remove_stale(const std::string &dir);
