#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "harness.h"

namespace harness {

namespace {

// Each piece ends at its NUL: "a\0\0b\0" gives "a", "" and "b", so empty arguments survive, while
// a tail without a NUL is dropped.
std::vector<std::string> split_nul(const std::string &s) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t i = 0; i < s.size(); ++i)
    if (s[i] == '\0') {
      out.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  return out;
}

FakeCall read_call(const std::string &dir, std::string *name) {
  FakeCall c;
  *name = file_text(dir + "/name");
  c.argv.push_back(*name);
  for (auto &a : split_nul(file_text(dir + "/argv"))) c.argv.push_back(a);
  for (auto &kv : split_nul(file_text(dir + "/env"))) {
    // Splits at the first '=', so a value may itself contain one.
    size_t eq = kv.find('=');
    if (eq != std::string::npos) c.env[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  c.stdin_data = file_text(dir + "/stdin");
  return c;
}

}  // namespace

FakeCommands::FakeCommands(std::vector<std::string> record_env)
    : dir_("ombel-fakes"), record_env_(std::move(record_env)) {
  std::string list;
  for (const auto &v : record_env_) list += v + "\n";
  dir_.write(".record_env", list);
}

void FakeCommands::add(const std::string &name, const FakeAnswer &answer) {
  std::string link = dir_.path() + "/" + name;
  // symlink fails on an existing name, so the old link goes first. Removing .script keeps a
  // replaced fake from inheriting its predecessor's script.
  unlink(link.c_str());
  unlink((link + ".script").c_str());
  if (symlink(OMBEL_FAKES_DIR "/fake-command", link.c_str()) != 0)
    throw std::runtime_error("cannot link fake " + name);
  dir_.write(name + ".out", answer.out);
  dir_.write(name + ".err", answer.err);
  dir_.write(name + ".status", std::to_string(answer.status));
}

void FakeCommands::add_script(const std::string &name, const std::string &script) {
  // add must come first, because it deletes any .script of that name.
  add(name);
  dir_.write(name + ".script", script);
}

Env FakeCommands::env(Env base) const {
  std::string path = base.get("PATH").value_or("/usr/bin:/bin");
  base.set("PATH", dir_.path() + ":" + path);
  return base;
}

std::vector<FakeCall> FakeCommands::all_calls() const {
  std::vector<std::string> names;
  std::string calls = dir_.path() + "/.calls";
  if (DIR *d = opendir(calls.c_str())) {
    while (dirent *e = readdir(d))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
  }
  // readdir promises no order, so the order of calls rests on the folder names sorting as text.
  std::sort(names.begin(), names.end());
  std::vector<FakeCall> out;
  for (const auto &n : names) {
    std::string dir = calls + "/" + n;
    struct stat st;
    if (stat((dir + "/done").c_str(), &st) != 0) continue;  // still being recorded
    std::string name;
    out.push_back(read_call(dir, &name));
  }
  return out;
}

std::vector<FakeCall> FakeCommands::calls(const std::string &name) const {
  std::vector<FakeCall> out;
  for (auto &c : all_calls())
    if (c.argv[0] == name) out.push_back(std::move(c));
  return out;
}

}  // namespace harness
