#include "su_world.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

SuWorld::SuWorld()
    : fakes_({"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "WAYLAND_DISPLAY",
              "NO_AT_BRIDGE"}),
      tools_("ombel-su-tools") {
  link_tools();
}

void SuWorld::link_tools() const {
  static const char *const tools[] = {"sh",    "stty",    "id",       "uname",   "cat",     "touch",
                                      "mkdir", "dirname", "basename", "printf",  "echo",    "true",
                                      "false", "sleep",   "env",      "setpriv", "unshare", "mount"};
  for (const char *t : tools)
    for (const char *dir : {"/usr/bin/", "/bin/", "/usr/sbin/", "/sbin/"}) {
      std::string target = std::string(dir) + t;
      if (access(target.c_str(), X_OK) != 0) continue;
      std::string link = tools_.path() + "/" + t;
      if (symlink(target.c_str(), link.c_str()) == 0) break;
    }
}

void SuWorld::link_tool(const std::string &name, const std::string &target) const {
  std::string link = tools_.path() + "/" + name;
  unlink(link.c_str());
  if (symlink(target.c_str(), link.c_str()) != 0) throw std::runtime_error("cannot link " + name);
}

void SuWorld::backend(const std::string &name, const FakeBackend &fb) {
  std::string script =
      "exec '" + harness::source_dir() + "/tests/fakes/pty-auth' " + name + " \"$dir\" \"$call\" \"$@\"\n";
  fakes_.add_script(name, script);
  std::ofstream(fakes_.dir() + "/" + name + ".mode") << fb.mode;
  std::ofstream(fakes_.dir() + "/" + name + ".password") << fb.password;
  std::string failure = fakes_.dir() + "/" + name + ".failure";
  if (fb.failure.empty())
    unlink(failure.c_str());
  else
    std::ofstream(failure) << fb.failure;
}

std::string SuWorld::path() const {
  return fakes_.dir() + ":" + tools_.path();
}

static std::vector<std::string> call_dirs(const std::string &calls) {
  std::vector<std::string> names;
  if (DIR *d = opendir(calls.c_str())) {
    while (dirent *e = readdir(d))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string SuWorld::call_file(size_t n, const std::string &file) const {
  std::string calls = fakes_.dir() + "/.calls";
  auto names = call_dirs(calls);
  if (n >= names.size()) return "";
  return harness::file_text(calls + "/" + names[n] + "/" + file);
}

bool SuWorld::call_has(size_t n, const std::string &file) const {
  std::string calls = fakes_.dir() + "/.calls";
  auto names = call_dirs(calls);
  return n < names.size() && access((calls + "/" + names[n] + "/" + file).c_str(), F_OK) == 0;
}

void SuWorld::open_to_nobody() const {
  chmod(fakes_.dir().c_str(), 0777);
  chmod(tools_.path().c_str(), 0755);
}
