// ombel-remote without a display: the command-line argument, server groups
// of remote.conf, and the ssh/scp command lines and the script that runs them.
#pragma once

#include <glib.h>

#include <string>
#include <vector>

#include "glib/keyfile.h"

inline constexpr int REMOTE_MAX_SERVERS = 30;

struct RemoteServer {
  std::string host, user;
  int port = 22;
  std::string key, options, path;
};

// [[user@]host[:port]]: the user before the last "@" (when there is one); a
// port after the one ":" of the rest (below 1 gives 22), else the whole rest
// is the host.
struct RemoteArg {
  bool has_user = false, has_port = false;
  std::string user, host;
  int port = 22;
};
RemoteArg remote_arg_parse(const std::string &arg);

// "user@host", or "user@host:port" when the port is not 22.
std::string remote_group_name(const RemoteServer &s);
// "user@host", or the host alone when the user is empty.
std::string remote_destination(const RemoteServer &s);
// The group's keys; user and port fall back to login and 22.
RemoteServer remote_server_from_group(GKeyFile *kf, const char *group, const std::string &login);
// Writes the six keys in their order.
void remote_server_to_group(GKeyFile *kf, const RemoteServer &s);

// remote.conf, else the legacy hosts list (user login, port 22), else empty.
KeyFilePtr servers_load(const std::string &conf, const std::string &legacy, const std::string &login);
// The current server first, then up to 29 other groups of loaded, key by key.
KeyFilePtr servers_with_current(GKeyFile *loaded, const RemoteServer &current);
// Writes the list whole with mode 0600 (its folder 0700 when made). False
// with *error set on failure.
bool servers_save(GKeyFile *kf, const std::string &path, std::string *error);

// Refused as a server: an empty host, a blank in it, or a host or a user that
// would read as an option.
bool remote_server_usable(const RemoteServer &s);

// " FLAG PORT" (not 22), " -i 'KEY'" and " OPTIONS" as typed.
void ssh_options_append(std::string &cmd, const char *port_flag, const RemoteServer &s);
// The shell-quoted "user@host:path".
std::string remote_target(const RemoteServer &s);
std::string remote_ssh_command(const RemoteServer &s);
std::string remote_send_command(const RemoteServer &s, const std::vector<std::string> &paths);
std::string remote_download_command(const RemoteServer &s, const std::string &folder);

// The self-removing script that runs command, then closes at once on
// success (pause_always false) or reports the status and waits for Enter.
struct RemoteTexts {
  std::string done = "Done.", failed = "Failed, exit code", press = "Press Enter to close.";
};
std::string remote_script_text(const std::string &command, bool pause_always, const RemoteTexts &texts);
