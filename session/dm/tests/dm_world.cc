#include "dm_world.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <sstream>

#include "files.h"

namespace {

// A process may end while it is read: then its command line is empty.
std::string cmdline_of(const std::string &pid) {
  std::string text = read_file("/proc/" + pid + "/cmdline").value_or("");
  for (char &c : text)
    if (c == '\0') c = ' ';
  return text;
}

}  // namespace

DmWorld::DmWorld() {
  const std::string &r = root.path();
  chmod(r.c_str(), 0755);
  etc = r + "/etc";
  run = r + "/run";
  varlib = r + "/varlib";
  varlog = r + "/varlog";
  home = r + "/home/alice";
  xsessions = r + "/xsessions";
  wsessions = r + "/wayland-sessions";
  bin = r + "/bin";
  rec = r + "/rec";
  for (const std::string &d :
       {run, varlib, varlib + "/xkb", varlog, r + "/home", home, xsessions, wsessions, bin, rec})
    harness::run_program({"mkdir", "-p", d});
  chmod(run.c_str(), 0755);
  chown(home.c_str(), ALICE_UID, ALICE_UID);
  display = dm_free_display();
  alice_hash = harness::password_hash("sha512", ALICE_PASSWORD);
  live_hash = harness::password_hash("sha512", "live");
  root.write("etc/passwd",
             "root:x:0:0:root:/root:/bin/sh\n"
             "live:x:1000:1000:Live:/nonexistent:/bin/sh\n"
             "alice:x:1001:1001:Alice:" +
                 home + ":/bin/sh\n");
  root.write("etc/group", "root:x:0:\ntty:x:5:\nlive:x:1000:\nalice:x:1001:\nmedia:x:1500:alice\n");
  root.write("etc/shadow",
             "root:*:19000:0:99999:7:::\n"
             "live:" +
                 live_hash +
                 ":19000:0:99999:7:::\n"
                 "alice:" +
                 alice_hash + ":19000:0:99999:7:::\n",
             0600);
  conf("");
}

std::string DmWorld::script(const std::string &name, const std::string &body) const {
  return root.write("bin/" + name, "#!/bin/sh\n" + body, 0755);
}

void DmWorld::session(bool wayland, const std::string &base, const std::string &exec) const {
  root.write(std::string(wayland ? "wayland-sessions/" : "xsessions/") + base + ".desktop",
             "[Desktop Entry]\nName=" + base + "\nExec=" + exec + "\n");
}

void DmWorld::conf(const std::string &lines) const {
  root.write("etc/ombel/dm.conf", "[dm]\ndisplay=" + display + "\nvt=0\nxsessions=" + xsessions +
                                      "\nwayland-sessions=" + wsessions + "\npoweroff=touch " + rec +
                                      "/poweroff-ran\nreboot=touch " + rec + "/reboot-ran\n" + lines);
}

void DmWorld::bind_first(const std::string &source, const std::string &target) {
  first_binds.emplace_back(source, target);
}

harness::MountNamespace DmWorld::ns() const {
  harness::MountNamespace ns;
  for (const auto &[src, dst] : first_binds) ns.bind(src, dst);
  ns.bind(etc + "/ombel", "/etc/ombel")
      .bind(etc + "/passwd", "/etc/passwd")
      .bind(etc + "/group", "/etc/group")
      .bind(etc + "/shadow", "/etc/shadow")
      .bind(run, "/run")
      .bind(varlib, "/var/lib")
      .bind(varlog, "/var/log");
  return ns;
}

std::vector<std::string> DmWorld::daemon(const std::string &greeter, const std::string &mounts,
                                         const std::vector<std::string> &args) const {
  std::vector<std::string> argv = {harness::build_dir() + "/tests/dm_test_driver", "daemon", greeter, mounts};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

std::string DmWorld::read(const std::string &path) const {
  return read_file(path).value_or("");
}

bool DmWorld::exists(const std::string &path) const {
  return access(path.c_str(), F_OK) == 0;
}

std::string dm_free_display() {
  std::random_device rd;
  std::mt19937 gen(rd());
  std::uniform_int_distribution<int> pick(400, 899);
  for (;;) {
    int n = pick(gen);
    std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
    std::string sock = "/tmp/.X11-unix/X" + std::to_string(n);
    if (access(lock.c_str(), F_OK) != 0 && access(sock.c_str(), F_OK) != 0) return ":" + std::to_string(n);
  }
}

pid_t dm_find_xserver(const std::string &display) {
  pid_t found = 0;
  DIR *d = opendir("/proc");
  if (!d) return 0;
  while (dirent *e = readdir(d)) {
    std::string pid = e->d_name;
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string cmd = cmdline_of(pid);
    if (cmd.rfind("/usr/bin/Xvfb " + display + " ", 0) == 0) found = std::stoi(pid);
  }
  closedir(d);
  return found;
}

std::string dm_cookie_in(const std::string &authority_file) {
  harness::RunResult r = harness::run_program({"xauth", "-f", authority_file, "list"});
  std::istringstream in(r.out);
  std::string name, kind, cookie;
  if (in >> name >> kind >> cookie && kind == "MIT-MAGIC-COOKIE-1") return cookie;
  return "";
}

std::string dm_missing_tool(const std::vector<std::string> &tools) {
  for (const std::string &t : tools) {
    harness::RunResult r = harness::run_program({"sh", "-c", "command -v " + t});
    if (!r.exited(0)) return t + " is not installed";
  }
  return "";
}
