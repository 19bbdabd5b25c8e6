// jovterm ctl against a recording fake server (socat): the lines it sends,
// how it answers replies, and how it finds its socket.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files.h"
#include "harness.h"

using namespace harness;

namespace {

// socat listening once on a socket: records the request, answers reply.
class FakeServer {
 public:
  FakeServer(const TempDir &dir, const std::string &reply, bool as_nobody = false)
      : path_(dir.path() + "/s.sock"), line_(dir.path() + "/line") {
    std::string answer = dir.write("reply", reply, 0644);
    std::vector<std::string> argv = {"socat", "UNIX-LISTEN:" + path_,
                                     "SYSTEM:cat > '" + line_ + "'; cat '" + answer + "'"};
    if (as_nobody) argv.insert(argv.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"});
    server_ = std::make_unique<Process>(argv);
    listening_ = wait_until([&] { return access(path_.c_str(), F_OK) == 0; });
  }
  bool listening() const { return listening_; }
  const std::string &path() const { return path_; }
  std::optional<std::string> line() const { return read_file(line_); }

 private:
  std::string path_, line_;
  std::unique_ptr<Process> server_;
  bool listening_ = false;
};

RunResult ctl(const std::vector<std::string> &words, const Env &env) {
  std::vector<std::string> argv{bin_path("jovterm"), "ctl"};
  argv.insert(argv.end(), words.begin(), words.end());
  RunOptions o;
  o.env = env;
  o.env.unset("DISPLAY");
  return run_program(argv, o);
}

class TermCtlFake : public testing::Test {
 protected:
  Env env(const std::string &socket) const {
    Env e = Env::inherit().merge(home_.env());
    e.set("JOVTERM_SOCKET", socket).unset("JOVTERM_PANE");
    return e;
  }
  TempHome home_;
  TempDir dir_;
};

TEST_F(TermCtlFake, LinesSentAndRepliesTaken) {
  struct Case {
    std::vector<std::string> words;
    std::string reply, line, out, err;
    int status;
  } cases[] = {
      {{"ls"}, "# id\n", "ls caller=0 json=0\n", "# id\n", "", 0},
      {{"read", "-a"}, "", "read caller=0 pane=0 lines=-1 last=0 timeout=600 idle=0 json=0\n", "", "", 0},
      {{"wait", "--idle", "-s", "3"}, "OK 0\nidle 3s\n",
       "wait caller=0 pane=0 lines=0 last=0 timeout=600 idle=3 json=0\n", "idle 3s\n", "", 0},
      {{"wait"}, "OK 3\n$ x\n[exit 3]\n", "wait caller=0 pane=0 lines=0 last=0 timeout=600 idle=0 json=0\n",
       "$ x\n[exit 3]\n", "", 3},
      {{"blocks"}, "ERR x\n", "blocks caller=0 pane=0 lines=0 last=0 timeout=600 idle=0 json=0\n", "",
       "jovterm ctl: x\n", 1},
      // A wait that ends without a reply did not succeed.
      {{"wait", "-t", "5"}, "", "wait caller=0 pane=0 lines=0 last=0 timeout=5 idle=0 json=0\n", "",
       "jovterm ctl: read: no reply\n", 1},
      {{"send", "-w", "make"}, "OK 0\n$ make\n[exit 0, 1s]\n",
       "send caller=0 pane=0 run=1 wait=1 timeout=600 json=0 text=make\n", "$ make\n[exit 0, 1s]\n", "", 0},
      {{"send", "--", "-rf"}, "", "send caller=0 pane=0 run=0 wait=0 timeout=600 json=0 text=-rf\n", "", "", 0},
  };
  for (const Case &c : cases) {
    TempDir dir;
    FakeServer server(dir, c.reply);
    ASSERT_TRUE(server.listening());
    Env e = env(server.path());
    e.set("JOVTERM_PANE", "abc");
    RunResult r = ctl(c.words, e);
    EXPECT_EQ(server.line(), c.line) << c.words[0];
    EXPECT_EQ(r.out, c.out) << c.words[0];
    EXPECT_EQ(r.err, c.err) << c.words[0];
    EXPECT_TRUE(r.exited(c.status)) << c.words[0] << " " << r.exit_code;
  }
}

TEST_F(TermCtlFake, UsageErrorsSendNothing) {
  FakeServer server(dir_, "");
  ASSERT_TRUE(server.listening());
  RunResult usage = ctl({}, env(server.path()));
  for (const std::vector<std::string> &words : std::vector<std::vector<std::string>>{
           {"read", "-n", "0"}, {"read", "-n"}, {"ls", "-x"}, {"send"}, {"bogus"}}) {
    RunResult r = ctl(words, env(server.path()));
    EXPECT_TRUE(r.exited(2)) << words[0];
    EXPECT_EQ(r.err, usage.err) << words[0];
  }
  RunResult tab = ctl({"send", "a\tb"}, env(server.path()));
  EXPECT_TRUE(tab.exited(2));
  EXPECT_EQ(tab.err, "jovterm ctl: send: control character (one line, no Enter)\n");
  EXPECT_EQ(server.line(), std::nullopt);
  RunResult guide = ctl({"guide"}, env(server.path()));
  EXPECT_TRUE(guide.exited(0));
  EXPECT_EQ(guide.out.rfind("# jovterm for AI agents", 0), 0u) << guide.out;
  for (const char *section : {"\n## Commands\n", "\n## Proposing a command\n", "\n## Following other panes\n",
                              "\n## Good practice\n", "`block PANE EXIT SECS command`"})
    EXPECT_NE(guide.out.find(section), std::string::npos) << section;
}

TEST_F(TermCtlFake, FindingTheSocket) {
  Env e = Env::inherit().merge(home_.env());
  e.unset("JOVTERM_SOCKET").set("XDG_RUNTIME_DIR", dir_.path());
  RunResult none = ctl({"ls"}, e);
  EXPECT_TRUE(none.exited(1));
  EXPECT_EQ(none.err, "jovterm ctl: no jovterm running\n");
  dir_.write("jovterm/" + std::to_string(getpid()) + ".sock", "");
  dir_.write("jovterm/" + std::to_string(getppid()) + ".sock", "");
  dir_.write("jovterm/999999.sock", "");
  RunResult two = ctl({"ls"}, e);
  EXPECT_TRUE(two.exited(1));
  EXPECT_EQ(two.err, "jovterm ctl: 2 jovterm windows running, set JOVTERM_SOCKET\n");
  std::string long_path = "/tmp/" + std::string(115, 'p');
  RunResult too_long = ctl({"ls"}, env(long_path));
  EXPECT_TRUE(too_long.exited(1));
  EXPECT_EQ(too_long.err, "jovterm ctl: socket path too long\n");
  RunResult missing = ctl({"ls"}, env(dir_.path() + "/none.sock"));
  EXPECT_TRUE(missing.exited(1));
  EXPECT_EQ(missing.err, "jovterm ctl: " + dir_.path() + "/none.sock: No such file or directory\n");
  if (!is_root()) GTEST_SKIP() << "a server of nobody's needs root";
  chmod(dir_.path().c_str(), 0777);
  FakeServer theirs(dir_, "# id\n", true);
  ASSERT_TRUE(theirs.listening());
  RunResult foreign = ctl({"ls"}, env(theirs.path()));
  EXPECT_TRUE(foreign.exited(1));
  EXPECT_EQ(foreign.err, "jovterm ctl: " + theirs.path() + ": not owned by you\n");
}

}  // namespace
