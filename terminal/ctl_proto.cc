#include "ctl_proto.h"

#include <dirent.h>
#include <glib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <charconv>
#include <climits>
#include <cstdio>
#include <vector>

#include "redact.h"
#include "xdg.h"

namespace {

struct OptionRow {
  const char *name;
  int CtlRequest::*field;
  int min, max;
};

const OptionRow option_rows[] = {
    {"caller", &CtlRequest::caller, 0, INT_MAX}, {"pane", &CtlRequest::pane, 0, INT_MAX},
    {"lines", &CtlRequest::lines, -1, INT_MAX},  {"last", &CtlRequest::last, 0, 1},
    {"timeout", &CtlRequest::timeout, 0, 86400}, {"idle", &CtlRequest::idle, 0, 86400},
    {"json", &CtlRequest::json, 0, 1},           {"run", &CtlRequest::run, 0, 1},
    {"wait", &CtlRequest::wait, 0, 1},
};

constexpr size_t max_words = 12;

std::optional<int> decimal(std::string_view text, int min, int max) {
  long long value = 0;
  auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || err != std::errc() || end != text.data() + text.size() || value < min || value > max)
    return std::nullopt;
  return static_cast<int>(value);
}

std::vector<std::string_view> split_words(std::string_view line) {
  std::vector<std::string_view> words;
  while (words.size() < max_words) {
    size_t space = line.find(' ');
    words.push_back(line.substr(0, space));
    if (space == std::string_view::npos) break;
    line.remove_prefix(space + 1);
  }
  return words;
}

// false when the value of a known option is bad.
bool take_option(CtlRequest &r, std::string_view word) {
  size_t eq = word.find('=');
  if (eq == std::string_view::npos) return true;
  for (const OptionRow &row : option_rows) {
    if (word.substr(0, eq) != row.name) continue;
    std::optional<int> value = decimal(word.substr(eq + 1), row.min, row.max);
    if (!value) return false;
    r.*row.field = *value;
  }
  return true;
}

std::string valid_utf8(const std::string &text) {
  gchar *valid = g_utf8_make_valid(text.c_str(), static_cast<gssize>(text.size()));
  std::string out = valid;
  g_free(valid);
  return out;
}

}  // namespace

std::optional<CtlRequest> ctl_parse_request(std::string_view line) {
  CtlRequest r;
  size_t cut = line.find(" text=");
  if (cut != std::string_view::npos) {
    r.text = std::string(line.substr(cut + 6));
    line = line.substr(0, cut);
  }
  if (line.empty()) return std::nullopt;
  std::vector<std::string_view> words = split_words(line);
  r.command = std::string(words[0]);
  if (r.command.empty()) return std::nullopt;
  for (size_t i = 1; i < words.size(); i++)
    if (!take_option(r, words[i])) return std::nullopt;
  return r;
}

int ctl_read_lines(int lines) {
  if (lines == 0) return 200;
  if (lines < 0) return 0;
  return std::min(lines, 100000);
}

std::string json_string(const std::optional<std::string> &text) {
  if (!text) return "null";
  std::string out = "\"";
  for (unsigned char c : valid_utf8(*text)) {
    if (c == '"') {
      out += "\\\"";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if ((c >= 1 && c <= 31) || c == 127) {
      char hex[8];
      snprintf(hex, sizeof hex, "\\u%04x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string ctl_sanitize(std::string text) {
  for (char &c : text)
    if ((c >= 1 && c <= 31) || c == 127) c = ' ';
  return text;
}

std::string ctl_masked_text(const std::string &text, bool redact) {
  Redacted r = redact ? redact_secrets(text) : Redacted{text, 0};
  if (!r.text.empty() && r.text.back() != '\n') r.text += '\n';
  if (r.count > 0) r.text += "[jovterm: " + std::to_string(r.count) + " secret(s) redacted]\n";
  return r.text;
}

std::string ctl_activity(const PaneActivity &a) {
  if (a.exit_value != 0) {
    int status = a.exit_value - 1;
    int code = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    return "exited " + std::to_string(code);
  }
  if (a.bell) return "bell";
  if (a.done) return "done " + std::to_string(a.done - 1);
  if (a.quiet > 1) return "idle " + std::to_string(a.quiet) + "s";
  return "busy";
}

std::string ctl_event_text(const std::string &event, int pane, int exit, int seconds,
                           const std::optional<std::string> &text, bool seconds_always) {
  std::string line = event + " " + std::to_string(pane);
  if (exit >= 0) line += " " + std::to_string(exit);
  if (seconds >= 0 || seconds_always) line += " " + std::to_string(seconds < 0 ? -1 : seconds);
  if (text) line += " " + ctl_sanitize(*text);
  return line + "\n";
}

std::string ctl_event_json(const std::string &event, int pane, int exit, int seconds,
                           const std::optional<std::string> &text) {
  std::string out = "{\"event\":" + json_string(event) + ",\"pane\":" + std::to_string(pane);
  if (exit >= 0) out += ",\"exit\":" + std::to_string(exit);
  if (seconds >= 0) out += ",\"seconds\":" + std::to_string(seconds);
  if (text) out += ",\"text\":" + json_string(ctl_sanitize(*text));
  return out + "}\n";
}

std::string ctl_socket_dir() {
  std::string base = xdg_runtime_dir();
  struct stat st;
  if (base.empty() || stat(base.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) base = xdg_cache_home();
  std::string dir = base + "/jovterm";
  if (dir.size() + 15 > 107) dir = "/tmp/jovterm-" + std::to_string(getuid());
  return dir;
}

std::string ctl_socket_path(const std::string &dir, int pid) {
  return dir + "/" + std::to_string(pid) + ".sock";
}

bool ctl_dir_ready(const std::string &dir) {
  if (!make_dirs(dir, 0700)) return false;
  struct stat st;
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) return false;
  return (st.st_mode & 077) == 0 || chmod(dir.c_str(), 0700) == 0;
}

bool ctl_pid_live(int pid) {
  return pid > 1 && (kill(pid, 0) == 0 || errno == EPERM);
}

int ctl_socket_pid(const std::string &name) {
  const std::string suffix = ".sock";
  if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
    return 0;
  return decimal(std::string_view(name).substr(0, name.size() - suffix.size()), 0, INT_MAX).value_or(0);
}

void ctl_remove_stale(const std::string &dir) {
  DIR *d = opendir(dir.c_str());
  if (!d) return;
  std::vector<std::string> stale;
  while (dirent *e = readdir(d)) {
    std::string name = e->d_name;
    bool sock = name.size() > 5 && name.compare(name.size() - 5, 5, ".sock") == 0;
    if (sock && !ctl_pid_live(ctl_socket_pid(name))) stale.push_back(dir + "/" + name);
  }
  closedir(d);
  for (const std::string &path : stale) unlink(path.c_str());
}
