// The integration scripts in real shells on a pseudo-terminal: bash with
// its rc file, dash and busybox sh through ENV, su to another user.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <regex>

#include "files.h"
#include "harness.h"
#include "integration.h"

using namespace harness;

namespace {

const char token[] = "0123456789abcdef";

// A shell on a pseudo-terminal: what it writes is collected as it comes.
class PtyShell {
 public:
  PtyShell(const std::vector<std::string> &argv, const Env &env, const std::string &cwd, bool as_nobody = false) {
    struct winsize ws {};
    ws.ws_row = 24;
    ws.ws_col = 200;
    pid_ = forkpty(&fd_, nullptr, nullptr, &ws);
    if (pid_ == 0) exec_child(argv, env, cwd, as_nobody);
    fcntl(fd_, F_SETFL, O_NONBLOCK);
  }
  ~PtyShell() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0) close(fd_);
  }
  PtyShell(const PtyShell &) = delete;
  PtyShell &operator=(const PtyShell &) = delete;

  bool started() const { return pid_ > 0; }
  void send(const std::string &text) { ASSERT_EQ(write(fd_, text.data(), text.size()), ssize_t(text.size())); }
  // Waits until the output holds text count times.
  bool wait_for(const std::string &text, size_t count = 1, Millis limit = 15000ms) {
    return wait_until([&] {
      drain();
      return occurrences(text) >= count;
    }, limit);
  }
  size_t occurrences(const std::string &text) const {
    size_t n = 0;
    for (size_t at = out_.find(text); at != std::string::npos; at = out_.find(text, at + 1)) n++;
    return n;
  }
  bool wait_exit() {
    return wait_until([&] {
      drain();
      return waitpid(pid_, nullptr, WNOHANG) == pid_ ? (pid_ = -1, true) : false;
    });
  }
  // Waits until re matches the output; *m gets the match.
  bool wait_match(const std::regex &re, std::smatch *m, Millis limit = 15000ms) {
    return wait_until([&] {
      drain();
      return std::regex_search(out_, *m, re);
    }, limit);
  }
  const std::string &out() {
    drain();
    return out_;
  }

 private:
  [[noreturn]] static void exec_child(const std::vector<std::string> &argv, const Env &env, const std::string &cwd,
                                      bool as_nobody) {
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    if (as_nobody && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) _exit(126);
    std::vector<std::string> entries = env.entries();
    std::vector<char *> envp, args;
    for (std::string &e : entries) envp.push_back(e.data());
    envp.push_back(nullptr);
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    execvpe(args[0], args.data(), envp.data());
    _exit(127);
  }
  void drain() {
    char buf[4096];
    for (;;) {
      ssize_t n = read(fd_, buf, sizeof buf);
      if (n <= 0) break;
      out_.append(buf, static_cast<size_t>(n));
    }
  }

  pid_t pid_ = -1;
  int fd_ = -1;
  std::string out_;
};

// The OSC 6 marks in the order sent, as "mark/TOKEN/N/EC" or "start/TOKEN/N".
std::vector<std::string> marks_in(const std::string &out) {
  std::vector<std::string> found;
  std::regex re("\x1b\\]6;file://localhost/jovterm/([^\x07]*)\x07");
  for (std::sregex_iterator it(out.begin(), out.end(), re), end; it != end; ++it) found.push_back((*it)[1]);
  return found;
}

// A home readable by everybody, holding the written scripts.
class TermShells : public testing::Test {
 protected:
  TermShells() {
    chmod(home_.home().c_str(), 0755);
    setenv("XDG_CONFIG_HOME", home_.config().c_str(), 1);
    write_shell_integration();
    bashrc_ = write_bash_integration().value_or("");
    unsetenv("XDG_CONFIG_HOME");
    for (const char *dir : {"/.config", "/.config/jovterm"}) chmod((home_.home() + dir).c_str(), 0755);
  }

  Env env() const {
    Env e = Env::empty();
    e.merge(home_.env())
        .set("PATH", "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin")
        .set("TERM", "xterm-256color")
        .set("JOVTERM_BIN", bin_path("jovterm"))
        .set("JOVTERM_MARK_TOKEN", token);
    return e;
  }
  std::unique_ptr<PtyShell> bash(const Env &e) {
    return std::make_unique<PtyShell>(std::vector<std::string>{"bash", "--rcfile", bashrc_}, e, home_.home());
  }
  std::string script() const { return home_.config() + "/jovterm/shell-integration.sh"; }

  TempHome home_;
  std::string bashrc_;
};

std::string osc7(const std::string &path) {
  return "\x1b]7;file://localhost" + path + "\x1b\\";
}

TEST_F(TermShells, BashMarksEachPromptAndEachCommand) {
  home_.write(".bashrc", "PS1='$ '; export PS1\n");
  auto sh = bash(env());
  ASSERT_TRUE(sh->started());
  ASSERT_TRUE(sh->wait_for("$ ")) << sh->out();
  sh->send("true\r");
  ASSERT_TRUE(sh->wait_for("$ ", 2)) << sh->out();
  sh->send("false\r");
  ASSERT_TRUE(sh->wait_for("$ ", 3)) << sh->out();
  sh->send("\r");
  ASSERT_TRUE(sh->wait_for("$ ", 4)) << sh->out();
  sh->send("exit\r");
  ASSERT_TRUE(sh->wait_exit()) << sh->out();
  const std::string t = token;
  std::vector<std::string> want = {"mark/" + t + "/1/0", "start/" + t + "/1", "mark/" + t + "/2/0",
                                   "start/" + t + "/2", "mark/" + t + "/3/1", "mark/" + t + "/4/1",
                                   "start/" + t + "/4"};
  EXPECT_EQ(marks_in(sh->out()), want) << sh->out();
  // The directory is reported once: it never changed.
  EXPECT_EQ(sh->occurrences(osc7(home_.home())), 1u) << sh->out();
}

TEST_F(TermShells, BashKeepsTheUsersPromptCommandAndSuGetsNoMarks) {
  home_.write(".bashrc", "PS1='$ '; export PS1\nx() { return 0; }\nPROMPT_COMMAND='x;'\n");
  auto sh = bash(env());
  ASSERT_TRUE(sh->wait_for("$ ")) << sh->out();
  sh->send("printf '<%s>\\n' \"$PROMPT_COMMAND\"\r");
  ASSERT_TRUE(sh->wait_for("<__jovterm_pre; x; __jovterm_post>")) << sh->out();
  sh->send("cd /usr\r");
  ASSERT_TRUE(sh->wait_for(osc7("/usr"))) << sh->out();
  sh->send("true\r");
  ASSERT_TRUE(sh->wait_for("mark/" + std::string(token) + "/4/0")) << sh->out();
  EXPECT_EQ(sh->occurrences(osc7("/usr")), 1u) << sh->out();

  if (!is_root()) GTEST_SKIP() << "su to nobody needs root";
  size_t before = sh->out().size();
  size_t prompts = sh->occurrences("$ ");
  sh->send("su -s /bin/sh nobody\r");
  ASSERT_TRUE(sh->wait_for("$ ", prompts + 1)) << sh->out();
  sh->send("echo in-su-$((40+2)); exit\r");
  ASSERT_TRUE(sh->wait_for("in-su-42\r\n")) << sh->out();
  ASSERT_TRUE(sh->wait_for("mark/" + std::string(token) + "/5/0")) << sh->out();
  // From the outer shell's start mark of su to the inner shell's output.
  std::string start = "start/" + std::string(token) + "/4\a";
  std::string inside = sh->out().substr(sh->out().find(start, before) + start.size());
  inside = inside.substr(0, inside.find("in-su-42\r\n"));
  EXPECT_EQ(inside.find("]6;"), std::string::npos) << inside;
  EXPECT_EQ(inside.find("jovterm/mark"), std::string::npos) << inside;
}

TEST_F(TermShells, ThemeThatRebuildsThePromptGetsOneMarkPerPrompt) {
  const char theme[] = "/usr/share/liquidprompt/liquidprompt";
  if (access(theme, R_OK) != 0) GTEST_SKIP() << "liquidprompt missing";
  // The theme appends itself to PROMPT_COMMAND as an array.
  home_.write(".bashrc", std::string("x() { return 0; }\nPROMPT_COMMAND=x\n[[ $- = *i* ]] && source ") + theme +
                             "\nLP_ENABLE_ERROR=1\n");
  auto sh = bash(env());
  const std::string t = token;
  ASSERT_TRUE(sh->wait_for("mark/" + t + "/1/0")) << sh->out();
  sh->send("printf '<%s>\\n' \"${PROMPT_COMMAND[@]}\"\r");
  ASSERT_TRUE(sh->wait_for("<__jovterm_pre; x; __lp_set_prompt; __jovterm_post>\r\n")) << sh->out();
  sh->send("false\r");
  ASSERT_TRUE(sh->wait_for("mark/" + t + "/3/1")) << sh->out();
  size_t after_false = sh->out().rfind("start/" + t + "/2");
  sh->send("true\r");
  ASSERT_TRUE(sh->wait_for("mark/" + t + "/4/0")) << sh->out();
  sh->send("exit\r");
  ASSERT_TRUE(sh->wait_exit()) << sh->out();
  std::vector<std::string> want = {"mark/" + t + "/1/0", "start/" + t + "/1", "mark/" + t + "/2/0",
                                   "start/" + t + "/2", "mark/" + t + "/3/1", "start/" + t + "/3",
                                   "mark/" + t + "/4/0", "start/" + t + "/4"};
  EXPECT_EQ(marks_in(sh->out()), want) << sh->out();
  // The theme saw the status of false: its prompt shows the 1.
  std::string prompt = sh->out().substr(after_false);
  prompt = prompt.substr(0, prompt.find("mark/" + t + "/3/1"));
  EXPECT_NE(prompt.find("1"), std::string::npos) << prompt;
}

struct AshCase {
  const char *name;
  std::vector<std::string> argv;
};
void PrintTo(const AshCase &c, std::ostream *os) {
  *os << c.name;
}

class TermAshShells : public TermShells, public testing::WithParamInterface<AshCase> {};

TEST_P(TermAshShells, ReportCdKeepTheFailureAndRunTheUsersPart) {
  std::string text = read_file(script()).value_or("") + "echo custom-ran\n";
  home_.write(".config/jovterm/shell-integration.sh", text);
  Env e = env().set("ENV", script()).set("PS1", "sh> ");
  PtyShell sh(GetParam().argv, e, "/tmp");
  ASSERT_TRUE(sh.wait_for("sh> ")) << sh.out();
  EXPECT_NE(sh.out().find(osc7("/tmp")), std::string::npos) << sh.out();
  EXPECT_NE(sh.out().find("custom-ran"), std::string::npos) << sh.out();
  sh.send("cd /usr\r");
  ASSERT_TRUE(sh.wait_for(osc7("/usr"))) << sh.out();
  sh.send("command cd /nonexistent 2>/dev/null; a=$?; cd /nonexistent 2>/dev/null; echo \"st=$a/$?.\"\r");
  std::smatch m;
  ASSERT_TRUE(sh.wait_match(std::regex("st=([0-9]+)/([0-9]+)\\."), &m)) << sh.out();
  EXPECT_NE(m[1], "0");
  EXPECT_EQ(m[1], m[2]);
  // A prompt other than the plain one is left alone.
  EXPECT_EQ(sh.out().find("\x1b[1;3"), std::string::npos) << sh.out();
}

INSTANTIATE_TEST_SUITE_P(Shells, TermAshShells,
                         testing::Values(AshCase{"dash", {"dash", "-i"}},
                                         AshCase{"busybox", {"/bin/busybox", "sh", "-i"}}),
                         [](const testing::TestParamInfo<AshCase> &info) { return std::string(info.param.name); });

TEST_F(TermShells, BusyboxPromptGreenForAUserAndRedForRoot) {
  if (!is_root()) GTEST_SKIP() << "running as nobody needs root";
  struct Case {
    bool nobody;
    const char *colour;
  } cases[] = {{true, "\x1b[1;32m"}, {false, "\x1b[1;31m"}};
  for (const Case &c : cases) {
    Env e = env().set("ENV", script()).set("PS1", "\\w \\$ ");
    PtyShell sh({"/bin/busybox", "sh", "-i"}, e, "/usr", c.nobody);
    ASSERT_TRUE(sh.wait_for(std::string(c.colour) + (c.nobody ? "nobody@" : "root@"))) << sh.out();
    EXPECT_TRUE(sh.wait_for("\x1b[1;34m/usr\x1b[0m")) << sh.out();
  }
}

}  // namespace
