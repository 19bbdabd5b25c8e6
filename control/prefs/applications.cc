#include "applications.h"

#include <glib.h>

#include <vector>

#include "diag.h"
#include "files.h"
#include "store.h"
#include "text_lines.h"
#include "trim.h"
#include "xdg.h"

namespace {

std::string user_path() { return xdg_config_home() + "/norvane/applications.conf"; }

bool assigns(const std::string &line, const std::string &key) {
  return line.size() > key.size() && line.compare(0, key.size(), key) == 0 && line[key.size()] == '=';
}

}  // namespace

std::string applications_conf_text() {
  for (const std::string &p : {user_path(), std::string("/etc/skel/.config/norvane/applications.conf"),
                               std::string("/etc/norvane/applications.conf")})
    if (auto t = read_file(p)) return *t;
  return "";
}

std::string applications_conf_value(const std::string &text, const std::string &key) {
  for (const std::string &line : text_split_lines(text)) {
    if (!assigns(line, key)) continue;
    std::string v = trim_space(std::string_view(line).substr(key.size() + 1));
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    return v;
  }
  return "";
}

std::string applications_conf_edit(const std::string &text, const std::string &key, const std::string &value) {
  std::string assignment = key + "=\"" + value + "\"";
  std::vector<std::string> lines = text_split_lines(text);
  bool replaced = false;
  for (std::string &line : lines)
    if (!replaced && assigns(line, key)) {
      line = assignment;
      replaced = true;
    }
  if (!replaced) lines.push_back(assignment);
  return text_join_lines(lines);
}

bool applications_value_ok(const std::string &value) {
  if (value.empty()) return false;
  for (unsigned char c : value)
    if (!g_ascii_isalnum(c) && c != '.' && c != '_' && c != '+' && c != '-') return false;
  return true;
}

std::string applications_conf_read(const std::string &key) {
  return applications_conf_value(applications_conf_text(), key);
}

bool applications_conf_write(const std::string &key, const std::string &value) {
  if (!applications_value_ok(value)) {
    diag("refused default application %s", value.c_str());
    return false;
  }
  return prefs_write_file(user_path(), applications_conf_edit(applications_conf_text(), key, value));
}
