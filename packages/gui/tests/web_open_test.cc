// The web-site opener as root: gio runs as the user who started the program,
// with that account's ids, groups, environment and folder. The accounts live
// in a mount namespace's own /etc/passwd, /etc/group and /run/user.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "harness.h"
#include "support.h"
#include "web-open.h"

using namespace harness;

namespace {

class WebOpenerAsRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!is_root()) GTEST_SKIP() << "dropping to another account needs root";
    chmod(tmp_.path().c_str(), 0755);
    std::string passwd = "root:x:0:0:root:/root:/bin/sh\n";
    std::string group = "root:x:0:\n";
    passwd += "tester:x:4321:4321::" + tmp_.path() + "/home:/bin/sh\n";
    passwd += "many:x:4322:4322::" + tmp_.path() + "/home:/bin/sh\n";
    group += "tester:x:4321:\nmany:x:4322:\naudio:x:5001:tester,many\nvideo:x:5002:tester\n";
    for (int i = 0; i < 40; i++)
      group += "g" + std::to_string(i) + ":x:" + std::to_string(6000 + i) + ":many\n";
    ns_.bind(tmp_.write("passwd", passwd), "/etc/passwd").bind(tmp_.write("group", group), "/etc/group");
    mkdir((tmp_.path() + "/home").c_str(), 0755);
    // The tester's runtime folder; the other account's is a link to it.
    std::string run = tmp_.path() + "/run-user";
    mkdir(run.c_str(), 0755);
    mkdir((run + "/4321").c_str(), 0700);
    ASSERT_EQ(chown((run + "/4321").c_str(), 4321, 4321), 0);
    ASSERT_EQ(symlink((run + "/4321").c_str(), (run + "/4322").c_str()), 0);
    ns_.bind(run, "/run/user");
    out_ = tmp_.path() + "/out";
    mkdir(out_.c_str(), 0777);
    chmod(out_.c_str(), 0777);
    tmp_.write("bin/gio",
               "#!/bin/sh\n"
               "f=\"$GIO_OUT\"\n"
               "{ echo \"args $*\"; echo \"uid $(id -u)\"; echo \"gid $(id -g)\"; echo \"groups $(id -G)\";\n"
               "  echo \"cwd $(pwd)\"; env | sed 's/^/env /'; } > \"$f.tmp\" && mv \"$f.tmp\" \"$f\"\n",
               0755);
    chmod((tmp_.path() + "/bin").c_str(), 0755);
  }

  // Runs the opener in the namespace with these variables; its result and
  // what gio saw ("" when it did not run).
  std::pair<std::string, std::string> open(const std::string &name, Env env) {
    std::string file = out_ + "/" + name;
    env.set("PATH", tmp_.path() + "/bin:/usr/bin:/bin").set("GIO_OUT", file);
    env.set("XDG_CONFIG_HOME", "/root/.config").set("XDG_DATA_HOME", "/root/.local/share");
    env.set("XDG_CACHE_HOME", "/root/.cache").set("XDG_RUNTIME_DIR", "/run/user/0");
    RunOptions o;
    o.env = env;
    RunResult r = ns_.run({build_dir() + "/tests/zem-core-probe", "--open-uri", "https://foo.example/"}, o);
    EXPECT_TRUE(r.exited(0)) << r.err;
    std::string seen;
    if (r.out == "open 0\n") {
      EXPECT_TRUE(wait_until([&] { return access(file.c_str(), F_OK) == 0; })) << r.err;
      seen = slurp_file(file);
    }
    return {r.out, seen};
  }
  static Env bare() {
    Env env = Env::inherit();
    for (const char *v : {"PKEXEC_UID", "SUDO_UID", "DOAS_USER", "USER"}) env.unset(v);
    return env;
  }

  TempDir tmp_{"zem-web-open"};
  MountNamespace ns_;
  std::string out_;
};

TEST_F(WebOpenerAsRoot, RunsAsTheInvokingUser) {
  auto [result, seen] = open("sudo", bare().set("SUDO_UID", "0").set("USER", "tester"));
  ASSERT_EQ(result, "open 0\n");
  EXPECT_TRUE(contains(seen, "args open https://foo.example/\n")) << seen;
  EXPECT_TRUE(contains(seen, "uid 4321\ngid 4321\ngroups 4321 5001 5002\n")) << seen;
  EXPECT_TRUE(contains(seen, "cwd " + tmp_.path() + "/home\n")) << seen;
  for (const std::string &line :
       {"env HOME=" + tmp_.path() + "/home\n", std::string("env USER=tester\n"),
        std::string("env LOGNAME=tester\n"), std::string("env XDG_RUNTIME_DIR=/run/user/4321\n")})
    EXPECT_TRUE(contains(seen, line)) << line << seen;
  for (const char *gone : {"env XDG_CONFIG_HOME=", "env XDG_DATA_HOME=", "env XDG_CACHE_HOME="})
    EXPECT_FALSE(contains(seen, gone)) << gone;
}

TEST_F(WebOpenerAsRoot, SourcesGroupsAndRuntimeFolder) {
  // PKEXEC_UID comes first; a link in place of the runtime folder is not taken.
  auto [result, seen] = open("pkexec", bare().set("PKEXEC_UID", "4322").set("SUDO_UID", "4321"));
  ASSERT_EQ(result, "open 0\n");
  EXPECT_TRUE(contains(seen, "uid 4322\n")) << seen;
  size_t at = seen.find("groups ");
  std::string groups = seen.substr(at, seen.find('\n', at) - at);
  // More groups than the first 32 of the lookup: audio and g0 to g39.
  EXPECT_TRUE(contains(groups, " 5001 ") && contains(groups, " 6000 ") && contains(groups + " ", " 6039 "))
      << groups;
  EXPECT_FALSE(contains(groups, "5002")) << groups;
  EXPECT_FALSE(contains(seen, "env XDG_RUNTIME_DIR=")) << seen;

  std::tie(result, seen) = open("doas", bare().set("DOAS_USER", "tester").set("USER", "root"));
  ASSERT_EQ(result, "open 0\n");
  EXPECT_TRUE(contains(seen, "uid 4321\n")) << seen;
  // (uid_t)-1 names nobody; the next source is taken.
  std::tie(result, seen) = open("minus-one", bare().set("SUDO_UID", "4294967295").set("USER", "tester"));
  EXPECT_TRUE(contains(seen, "uid 4321\n")) << result << seen;
}

TEST_F(WebOpenerAsRoot, UnknownInvokingUser) {
  EXPECT_EQ(open("root", bare().set("USER", "root")).first, "open 2\n");
  EXPECT_EQ(open("nobody-known", bare().set("SUDO_UID", "999999").set("DOAS_USER", "ghost")).first,
            "open 2\n");
  EXPECT_EQ(access((out_ + "/root").c_str(), F_OK), -1);
}

// A child that cannot drop root (here one that already lost it) never execs.
TEST(WebOpener, ChildThatCannotDrop) {
  if (!harness::is_root()) GTEST_SKIP() << "needs root to lose it";
  int err[2];
  ASSERT_EQ(pipe(err), 0);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(err[1], STDERR_FILENO);
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(1);
    TargetUser user{4321, 4321, {4321}};
    drop_privileges_child_setup(&user);
    _exit(0);
  }
  close(err[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  char buf[256] = {};
  ssize_t n = read(err[0], buf, sizeof buf - 1);
  close(err[0]);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 127);
  EXPECT_EQ(std::string(buf, n > 0 ? n : 0), "zem-gui: cannot drop root, URL not opened\n");
}

}  // namespace
