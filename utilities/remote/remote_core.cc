/*
 * Everything about servers that works without a window: parsing the argument, keeping the saved
 * list and building the shell text. A server is stored as a key file group named after its user,
 * host and port, so that name decides whether two entries are the same. Saving goes through
 * servers_with_current, which puts the current server first, and then servers_save. The command
 * builders quote their parts for the shell, and remote_script_text wraps the finished line in a
 * script.
 */
#include "remote_core.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "files.h"
#include "xdg.h"
#include "shellword.h"
#include "trim.h"

// Text without a number gives 0 and a huge number saturates, so both end at 22; trailing
// characters are ignored, as "80x" gives 80.
static int port_from_text(const std::string &text) {
  long v = strtol(text.c_str(), nullptr, 10);
  return v < 1 || v > 65535 ? 22 : static_cast<int>(v);
}

RemoteArg remote_arg_parse(const std::string &arg) {
  RemoteArg a;
  std::string rest = arg;
  // "me@box:2222" gives user me, host box, port 2222. In "a@b@box" the user is "a@b".
  size_t at = arg.rfind('@');
  if (at != std::string::npos) {
    a.has_user = true;
    a.user = arg.substr(0, at);
    rest = arg.substr(at + 1);
  }
  size_t colon = rest.find(':');
  // Two or more colons mean an IPv6 address such as "::1", which stays whole as the host.
  if (colon != std::string::npos && rest.find(':', colon + 1) == std::string::npos) {
    a.has_port = true;
    a.port = port_from_text(rest.substr(colon + 1));
    rest.resize(colon);
  }
  a.host = rest;
  return a;
}

std::string remote_group_name(const RemoteServer &s) {
  std::string name = s.user + "@" + s.host;
  if (s.port != 22) name += ":" + std::to_string(s.port);
  return name;
}

std::string remote_destination(const RemoteServer &s) {
  return s.user.empty() ? s.host : s.user + "@" + s.host;
}

RemoteServer remote_server_from_group(GKeyFile *kf, const char *group, const std::string &login) {
  RemoteServer s;
  s.host = keyfile_string(kf, group, "host", "");
  s.user = keyfile_string(kf, group, "user", login.c_str());
  int port = keyfile_int(kf, group, "port", 22);
  s.port = port >= 1 ? port : 22;
  s.key = keyfile_string(kf, group, "key", "");
  s.options = keyfile_string(kf, group, "options", "");
  s.path = keyfile_string(kf, group, "path", "");
  return s;
}

void remote_server_to_group(GKeyFile *kf, const RemoteServer &s) {
  std::string g = remote_group_name(s);
  g_key_file_set_string(kf, g.c_str(), "host", s.host.c_str());
  g_key_file_set_string(kf, g.c_str(), "user", s.user.c_str());
  g_key_file_set_integer(kf, g.c_str(), "port", s.port);
  g_key_file_set_string(kf, g.c_str(), "key", s.key.c_str());
  g_key_file_set_string(kf, g.c_str(), "options", s.options.c_str());
  g_key_file_set_string(kf, g.c_str(), "path", s.path.c_str());
}

static void legacy_add(GKeyFile *kf, const std::string &host, const std::string &login) {
  RemoteServer s;
  s.host = host;
  s.user = login;
  std::string g = remote_group_name(s);
  // A host listed twice keeps its first place.
  if (g_key_file_has_group(kf, g.c_str())) return;
  g_key_file_set_string(kf, g.c_str(), "host", host.c_str());
  g_key_file_set_string(kf, g.c_str(), "user", login.c_str());
  g_key_file_set_integer(kf, g.c_str(), "port", 22);
}

static KeyFilePtr legacy_load(const std::string &legacy, const std::string &login) {
  KeyFilePtr kf(g_key_file_new());
  std::ifstream in(legacy);
  std::string line;
  while (std::getline(in, line)) {
    std::string host = trim_space(line);
    // Brackets can't appear in a key file group name, so such hosts are skipped along with blank
    // lines.
    if (host.empty() || host.find_first_of("[]") != std::string::npos) continue;
    legacy_add(kf.get(), host, login);
  }
  return kf;
}

KeyFilePtr servers_load(const std::string &conf, const std::string &legacy, const std::string &login) {
  KeyFilePtr kf = keyfile_load(conf);
  return kf ? std::move(kf) : legacy_load(legacy, login);
}

static void copy_group(GKeyFile *from, GKeyFile *to, const char *group) {
  gsize n = 0;
  char **keys = g_key_file_get_keys(from, group, &n, nullptr);
  for (gsize i = 0; keys && i < n; i++) {
    // Raw values are copied, so escapes stay exactly as written and keys this program doesn't know
    // survive.
    GCharPtr value(g_key_file_get_value(from, group, keys[i], nullptr));
    if (value) g_key_file_set_value(to, group, keys[i], value.get());
  }
  g_strfreev(keys);
}

KeyFilePtr servers_with_current(GKeyFile *loaded, const RemoteServer &current) {
  KeyFilePtr kf(g_key_file_new());
  remote_server_to_group(kf.get(), current);
  std::string name = remote_group_name(current);
  gsize n = 0;
  char **groups = loaded ? g_key_file_get_groups(loaded, &n) : nullptr;
  int kept = 0;
  // The current server takes one place of REMOTE_MAX_SERVERS, leaving 29. Its old group is skipped
  // without being counted, so the form's values replace it; groups past the limit are dropped from
  // the end.
  for (gsize i = 0; groups && i < n && kept < REMOTE_MAX_SERVERS - 1; i++) {
    if (name == groups[i]) continue;
    copy_group(loaded, kf.get(), groups[i]);
    kept++;
  }
  g_strfreev(groups);
  return kf;
}

bool servers_save(GKeyFile *kf, const std::string &path, std::string *error) {
  std::string dir = path.substr(0, path.rfind('/'));
  gsize len = 0;
  GCharPtr data(g_key_file_to_data(kf, &len, nullptr));
  // The folder must exist before the file is written; if making it fails, the save isn't tried.
  bool ok = make_dirs(dir, 0700) && save_file_atomic(path, std::string_view(data.get(), len), 0600);
  if (!ok && error) *error = strerror(errno);
  // A file that existed keeps its bits through the rename: set them again.
  if (ok && chmod(path.c_str(), 0600) != 0) {
    ok = false;
    if (error) *error = strerror(errno);
  }
  return ok;
}

bool remote_server_usable(const RemoteServer &s) {
  std::string host = trim_space(s.host);
  // ssh would take a host starting with "-" as an option, and quoting for the shell does not
  // prevent that.
  if (host.empty() || host[0] == '-') return false;
  for (char c : host)
    if (g_ascii_isspace(c)) return false;
  // The destination begins with the user, so the same rule applies. Searching from position 0
  // tests only the first character.
  return trim_space(s.user).rfind('-', 0) != 0;
}

// The flag is a parameter because ssh takes the port as -p and scp as -P. The options go in
// unquoted so that the shell splits them into separate words.
void ssh_options_append(std::string &cmd, const char *port_flag, const RemoteServer &s) {
  if (s.port != 22) cmd += std::string(" ") + port_flag + " " + std::to_string(s.port);
  std::string key = trim_space(s.key);
  if (!key.empty()) cmd += " -i " + shell_quote(key);
  std::string options = trim_space(s.options);
  if (!options.empty()) cmd += " " + options;
}

std::string remote_target(const RemoteServer &s) {
  // An empty path leaves "user@host:", which scp takes as the remote home folder.
  return shell_quote(remote_destination(s) + ":" + trim_space(s.path));
}

std::string remote_ssh_command(const RemoteServer &s) {
  std::string cmd = "ssh";
  ssh_options_append(cmd, "-p", s);
  return cmd + " " + shell_quote(remote_destination(s));
}

std::string remote_send_command(const RemoteServer &s, const std::vector<std::string> &paths) {
  std::string cmd = "scp -r";
  ssh_options_append(cmd, "-P", s);
  for (const std::string &p : paths) cmd += " " + shell_quote(p);
  return cmd + " " + remote_target(s);
}

std::string remote_download_command(const RemoteServer &s, const std::string &folder) {
  std::string cmd = "scp -r";
  ssh_options_append(cmd, "-P", s);
  return cmd + " " + remote_target(s) + " " + shell_quote(folder);
}

std::string remote_script_text(const std::string &command, bool pause_always, const RemoteTexts &t) {
  // The script deletes itself first, so nothing is left if the terminal is closed midway; the
  // shell goes on reading its open file. The command is printed through %s, so percent signs in it
  // stay literal.
  std::string s = "#!/bin/sh\nrm -f \"$0\"\nprintf '$ %s\\n\\n' " + shell_quote(command) + "\n";
  // The status is saved at once, because the next command would overwrite $?.
  s += command + "\nst=$?\n";
  // With pause_always false, status 0 ends the script here. Any other status, such as ssh's 255
  // for a connection error, stays on screen until Enter.
  if (!pause_always) s += "[ $st -eq 0 ] && exit 0\n";
  s += "echo\nif [ $st -eq 0 ]; then echo " + shell_quote(t.done) + "; else echo " + shell_quote(t.failed) +
       " $st; fi\n";
  s += "printf '%s ' " + shell_quote(t.press) + "; read x\n";
  return s;
}
