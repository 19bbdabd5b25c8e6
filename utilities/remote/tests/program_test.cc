// ombel-remote under Xvfb with Openbox and a private bus: second launches,
// the saved list, the checks, the terminal command and its script, the
// choosers, and one run against a real sshd on a loopback of its own.
#include <gtest/gtest.h>
// After gtest: Xlib defines None.
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "harness.h"

using namespace harness;

namespace {

bool exists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

unsigned mode_of(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

std::string login() {
  return g_get_user_name();
}

std::vector<std::string> groups_of(const std::string &text) {
  std::vector<std::string> out;
  std::regex re("^\\[([^\\]]*)\\]$", std::regex::multiline);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
    out.push_back((*it)[1]);
  return out;
}

class Remote : public ::testing::Test {
 protected:
  Remote() : x_(XDisplay::Options{1024, 768, 24, true, 1}) {
    env_ = fakes_.env(Env::inherit().merge(home_.env()).merge(x_.env()).merge(bus_.env()));
    env_.set("GTK_THEME", "Adwaita").set("GDK_BACKEND", "x11").set("OMBEL_REMOTE_DEBUG", "1");
    env_.set("GIO_USE_VFS", "local").set("GVFS_DISABLE_FUSE", "1");
    terminal("terminal");
    fakes_.add("ssh");
    fakes_.add("scp");
  }
  void terminal(const std::string &name) {
    fakes_.add_script(name, file_text(source_dir() + "/tests/fakes/terminal-run"));
  }
  std::string fake_file(const std::string &name) const { return fakes_.dir() + "/" + name; }
  void answer(const std::string &name, int status) {
    std::ofstream(fake_file(name + ".status")) << status;
  }
  RunOptions options() const {
    RunOptions o;
    o.env = env_;
    return o;
  }
  std::string conf() const { return home_.config() + "/ombel/remote.conf"; }

  void start(const std::vector<std::string> &args = {}) {
    std::vector<std::string> argv = {bin_path("ombel-remote")};
    argv.insert(argv.end(), args.begin(), args.end());
    app_ = std::make_unique<Process>(argv, options());
    window_ = wait_for_window(x_, "Remote Connection");
    ASSERT_NE(window_, 0u) << app_->err();
    ASSERT_TRUE(wait_until([&] { return window_viewable(x_, window_); }));
  }
  // A second launch hands its argument over and ends.
  void launch(const std::string &arg) {
    RunResult r = run_program({bin_path("ombel-remote"), arg}, options());
    ASSERT_TRUE(r.exited(0)) << r.err;
  }
  void keys(const std::vector<std::string> &names) {
    ASSERT_TRUE(focus_window(x_, window_));
    std::vector<std::string> args = {"key", "--clearmodifiers"};
    args.insert(args.end(), names.begin(), names.end());
    xdotool(x_, args);
  }
  void type_into(const std::string &mnemonic, const std::string &text) {
    keys({mnemonic, "ctrl+a", "BackSpace"});
    xdotool(x_, {"type", "--delay", "20", "--", text});
  }
  size_t debug_lines() const {
    std::string err = app_->err();
    size_t n = 0;
    for (size_t p = 0; (p = err.find("ombel-remote: /", p)) != std::string::npos; p++) n++;
    return n;
  }
  // Runs one command through a key and waits for its terminal to finish.
  void command(const std::string &key, const std::string &term = "terminal") {
    size_t before = fakes_.calls(term).size();
    keys({key});
    terminal_done(before, term);
  }
  // Waits until the terminal was started more than before times and has run.
  void terminal_done(size_t before, const std::string &term = "terminal") {
    ASSERT_TRUE(wait_until([&] { return fakes_.calls(term).size() > before; })) << app_->err();
    ASSERT_TRUE(wait_until([&] {
      std::string log = file_text(fake_file(term + ".log"));
      size_t n = 0;
      for (size_t p = 0; (p = log.find("[exit ", p)) != std::string::npos; p++) n++;
      return n > before;
    }));
  }
  // Waits for a dialog titled title, shoots it when asked, and closes it.
  void dialog(const std::string &title, const std::string &png = "") {
    unsigned long d = wait_for_window(x_, title);
    ASSERT_NE(d, 0u) << title;
    ASSERT_TRUE(wait_until([&] { return window_viewable(x_, d); }));
    if (!png.empty()) {
      ASSERT_TRUE(wait_until([&] { return !screenshot(x_).empty(); }));
      screenshot(x_).save_png(build_dir() + "/tests/" + png);
    }
    ASSERT_TRUE(focus_window(x_, d));
    xdotool(x_, {"key", "Escape"});
    ASSERT_TRUE(wait_until([&] { return find_window(x_, title) == 0; }));
  }
  // Pastes a path into the open chooser's location and selects it;
  // pasted in one go, the entry's completion cannot eat typed keys. A folder
  // is entered first (Return), then selected as the current one.
  void choose(const std::string &title, const std::string &path, bool folder = false) {
    unsigned long d = wait_for_window(x_, title);
    ASSERT_NE(d, 0u) << title;
    ASSERT_TRUE(wait_until([&] { return window_viewable(x_, d); }));
    RunOptions o = options();
    // Without its first "/": the key that opens the entry types that one.
    o.stdin_data = (folder ? path + "/" : path).substr(1);
    // Verbose, it counts the requests it answered.
    Process clip({"xclip", "-verbose", "-selection", "clipboard"}, o);
    auto answered = [&](int n) {
      std::string said = clip.out() + clip.err();
      return said.find("selection request number " + std::to_string(n + 1) + "\n") != std::string::npos;
    };
    ASSERT_TRUE(wait_until([&] {
      return run_program({"xclip", "-o", "-selection", "clipboard"}, options()).out == o.stdin_data;
    }));
    ASSERT_TRUE(wait_until([&] { return answered(1); }));
    ASSERT_TRUE(focus_window(x_, d));
    // "/" opens the location entry whatever mode the last chooser left
    // (Ctrl+L toggles it), holding that slash (or replacing what an earlier
    // try left there); the rest is pasted after it. The paste is answered
    // later, and keys sent before that would go first; a paste that went
    // to the list before the entry took the focus is never asked for.
    ASSERT_TRUE(wait_until(
        [&] {
          xdotool(x_, {"key", "ctrl+a", "slash", "End", "ctrl+v"});
          return wait_until([&] { return answered(2); }, 3000ms);
        },
        30000ms))
        << clip.out() << clip.err();
    if (folder) xdotool(x_, {"key", "Return"});
    bool closed = wait_until(
        [&] {
          if (find_window(x_, title) == 0) return true;
          xdotool(x_, {"key", "alt+s"});
          return false;
        },
        20000ms, 1000ms);
    if (!closed) screenshot(x_).save_png(build_dir() + "/tests/remote-chooser-stuck.png");
    ASSERT_TRUE(closed) << title;
  }

  TempHome home_;
  XDisplay x_;
  SessionBus bus_;
  FakeCommands fakes_;
  Env env_;
  std::unique_ptr<Process> app_;
  unsigned long window_ = 0;
};

TEST(RemoteHelp, UsageWithoutWindow) {
  Env env = Env::inherit().unset("DISPLAY");
  for (const char *flag : {"-h", "--help"}) {
    RunOptions o;
    o.env = env;
    RunResult r = run_program({bin_path("ombel-remote"), flag}, o);
    EXPECT_TRUE(r.exited(0)) << r.err;
    EXPECT_EQ(r.out, "Usage: ombel-remote [[user@]host[:port]]\n");
  }
}

TEST(RemoteEntry, DesktopEntryValid) {
  auto problems = desktop_entry_problems(share_path("applications/ombel-remote.desktop"));
  if (!problems) GTEST_SKIP() << "desktop-file-validate is not installed";
  EXPECT_TRUE(problems->empty()) << (*problems)[0];
}

// Legacy hosts as the saved list, then three second launches: the
// arguments become commands and groups, most recent first.
TEST_F(Remote, SecondLaunchesAndLegacyList) {
  home_.write(".config/ferlin/hosts", "oldhost\n[group]\n other \n");
  unlink(conf().c_str());
  start();
  screenshot(x_).save_png(build_dir() + "/tests/remote-window.png");
  EXPECT_FALSE(exists(conf())) << "selecting rows writes nothing";
  struct Case {
    const char *arg, *command;
    std::vector<std::string> argv;
  } cases[] = {
      {"alice@fe80::1:2", "ssh 'alice@fe80::1:2'", {"ssh", "alice@fe80::1:2"}},
      {"carol@srv:x", "ssh 'carol@srv'", {"ssh", "carol@srv"}},
      {"bob@srv:2222", "ssh -p 2222 'bob@srv'", {"ssh", "-p", "2222", "bob@srv"}},
  };
  for (const Case &c : cases) {
    launch(c.arg);
    command("alt+t");
    std::string err = app_->err();
    EXPECT_TRUE(std::regex_search(err, std::regex("ombel-remote: " + home_.runtime() +
                                                  "/ombel-remote-......\\.sh: " +
                                                  std::regex_replace(c.command, std::regex("[.^$|()\\[\\]*+?\\\\]"), "\\$&") +
                                                  "\n")))
        << err;
    EXPECT_EQ(fakes_.calls("ssh").back().argv, c.argv);
  }
  EXPECT_EQ(groups_of(file_text(conf())),
            (std::vector<std::string>{"bob@srv:2222", "carol@srv", "alice@fe80::1:2", login() + "@oldhost",
                                      login() + "@other"}));
  EXPECT_EQ(mode_of(conf()), 0600u);
  EXPECT_EQ(mode_of(home_.config() + "/ombel"), 0700u);
  screenshot(x_).save_png(build_dir() + "/tests/remote-window-list.png");
}

TEST_F(Remote, ChecksRefuseBeforeRunning) {
  start();
  for (const char *arg : {"a b", "-oProxyCommand=touch /tmp/ombel-remote-pwned", "-oProxyCommand=x@srv"}) {
    launch(arg);
    keys({"alt+t"});
    dialog("No server", arg[0] == 'a' ? "remote-no-server.png" : "");
  }
  launch("bob@srv");
  keys({"alt+d"});
  dialog("No remote path");
  EXPECT_EQ(find_window(x_, "Download To"), 0u);
  EXPECT_TRUE(fakes_.all_calls().empty());
  EXPECT_EQ(debug_lines(), 0u);
  EXPECT_FALSE(exists(conf()));
}

TEST_F(Remote, ThirtyServersKept) {
  std::string text;
  for (int i = 0; i < 30; i++) text += "[u@h" + std::to_string(i) + "]\nhost=h" + std::to_string(i) + "\nuser=u\nport=22\n";
  home_.write(".config/ombel/remote.conf", text);
  home_.write(".config/ombel/files.conf", "[files]\nterminal=\n");
  start();
  launch("new@fresh");
  command("alt+t");
  std::vector<std::string> g = groups_of(file_text(conf()));
  ASSERT_EQ(g.size(), 30u);
  EXPECT_EQ(g.front(), "new@fresh");
  EXPECT_EQ(g[1], "u@h0");
  EXPECT_EQ(g.back(), "u@h28");
}

TEST_F(Remote, TerminalFromFilesConf) {
  home_.write(".config/ombel/files.conf", "[files]\nterminal=myterm --title 'Remote x'\n");
  terminal("myterm");
  answer("ssh", 255);
  std::ofstream(fake_file("myterm.input")) << "\n";
  start({"bob@srv"});
  command("alt+t", "myterm");
  std::vector<std::string> argv = fakes_.calls("myterm").at(0).argv;
  ASSERT_EQ(argv.size(), 5u);
  EXPECT_EQ(argv[1], "--title");
  EXPECT_EQ(argv[2], "Remote x");
  EXPECT_EQ(argv[3], "-e");
  EXPECT_TRUE(std::regex_match(argv[4], std::regex(home_.runtime() + "/ombel-remote-......\\.sh"))) << argv[4];
  EXPECT_FALSE(exists(argv[4])) << "the script removes itself";
  EXPECT_TRUE(fakes_.calls("terminal").empty());
  std::string log = file_text(fake_file("myterm.log"));
  EXPECT_NE(log.find("$ ssh 'bob@srv'\n\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\nFailed, exit code 255\nPress Enter to close. "), std::string::npos) << log;
}

TEST_F(Remote, MissingTerminalLeavesNoScript) {
  home_.write(".config/ombel/files.conf", "[files]\nterminal=no-such-terminal-here\n");
  start({"bob@srv"});
  keys({"alt+t"});
  dialog("Could not open a terminal", "remote-no-terminal.png");
  ASSERT_TRUE(wait_until([&] { return debug_lines() == 1; }));
  std::smatch m;
  std::string err = app_->err();
  ASSERT_TRUE(std::regex_search(err, m, std::regex("ombel-remote: (\\S+\\.sh): ")));
  EXPECT_FALSE(exists(m[1]));
}

TEST_F(Remote, CopiesThroughChoosers) {
  TempDir local;
  std::string file = local.write("a file.txt", "payload");
  std::string into = local.path() + "/into";
  mkdir(into.c_str(), 0755);
  start({"bob@srv:2200"});
  type_into("alt+r", "up/load");
  keys({"alt+s"});
  choose("Files to Send", file);
  terminal_done(0);
  std::vector<std::string> argv = fakes_.calls("scp").at(0).argv;
  EXPECT_EQ(argv, (std::vector<std::string>{"scp", "-r", "-P", "2200", file, "bob@srv:up/load"}));
  std::string log = file_text(fake_file("terminal.log"));
  EXPECT_NE(log.find("\nDone.\nPress Enter to close. "), std::string::npos) << log;

  answer("scp", 1);
  keys({"alt+d"});
  choose("Download To", into, true);
  terminal_done(1);
  argv = fakes_.calls("scp").at(1).argv;
  EXPECT_EQ(argv, (std::vector<std::string>{"scp", "-r", "-P", "2200", "bob@srv:up/load", into}));
  log = file_text(fake_file("terminal.log"));
  EXPECT_NE(log.find("Failed, exit code 1\nPress Enter to close."), std::string::npos) << log;
}

// The real ssh and scp against a real sshd that listens only on the
// loopback of a network namespace of its own; the fake terminal enters that
// namespace to run the script.
TEST_F(Remote, RealServerOnLoopback) {
  if (!exists("/usr/sbin/sshd")) GTEST_SKIP() << "sshd is not installed";
  if (!is_root()) GTEST_SKIP() << "a network namespace needs root";
  TempDir t("ombel-sshd");
  std::string dir = t.path();
  for (const char *key : {"host_key", "user_key"}) {
    RunResult k = run_program({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", dir + "/" + key});
    ASSERT_TRUE(k.exited(0)) << k.err;
  }
  t.write("authorized_keys", file_text(dir + "/user_key.pub"), 0600);
  std::string config = t.write("sshd_config",
                               "Port 22\nListenAddress 127.0.0.1\nHostKey " + dir + "/host_key\nPidFile " + dir +
                                   "/sshd.pid\nAuthorizedKeysFile " + dir +
                                   "/authorized_keys\nStrictModes no\nUsePAM no\nPasswordAuthentication no\n"
                                   "KbdInteractiveAuthentication no\nPermitRootLogin prohibit-password\n"
                                   "Subsystem sftp internal-sftp\n");
  std::string log = dir + "/sshd.log";
  Process sshd({"unshare", "-n", "-m", "sh", "-c",
                "ip link set lo up; mount -t tmpfs tmpfs /run; mkdir -m 755 /run/sshd; exec /usr/sbin/sshd -D -f " +
                    config + " -E " + log});
  ASSERT_TRUE(wait_until([&] { return file_text(log).find("Server listening") != std::string::npos; }))
      << file_text(log) << sshd.err();
  std::ofstream(fake_file("terminal.netns")) << sshd.pid();
  unlink(fake_file("ssh").c_str());
  unlink(fake_file("scp").c_str());
  std::string input = fake_file("terminal.input");

  start({login() + "@127.0.0.1"});
  type_into("alt+k", dir + "/user_key");
  type_into("alt+o", "-o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null");

  // A shell: the terminal's keyboard feeds the remote commands.
  std::ofstream(input) << "echo remote-ran-$((6 * 7)) > " << dir << "/shell-out\nexit 0\n";
  command("alt+t");
  EXPECT_EQ(file_text(dir + "/shell-out"), "remote-ran-42\n") << file_text(fake_file("terminal.log")) << file_text(log);
  EXPECT_EQ(file_text(fake_file("terminal.log")).find("Press Enter"), std::string::npos) << "closes at once";

  // Files sent into the remote path.
  std::ofstream(input) << "\n";
  mkdir((dir + "/remote").c_str(), 0755);
  std::string file = t.write("local/a file.txt", "sent over\n");
  type_into("alt+r", dir + "/remote");
  keys({"alt+s"});
  choose("Files to Send", file);
  terminal_done(1);
  EXPECT_EQ(file_text(dir + "/remote/a file.txt"), "sent over\n");
  std::string term = file_text(fake_file("terminal.log"));
  EXPECT_NE(term.find("\nDone.\nPress Enter to close. [exit 0]"), std::string::npos) << term;

  // A remote folder downloaded into the chosen one.
  t.write("remote/tree/inner.txt", "fetched\n");
  mkdir((dir + "/down").c_str(), 0755);
  type_into("alt+r", dir + "/remote/tree");
  keys({"alt+d"});
  choose("Download To", dir + "/down", true);
  terminal_done(2);
  EXPECT_EQ(file_text(dir + "/down/tree/inner.txt"), "fetched\n") << file_text(fake_file("terminal.log"));

  // A copy into a remote folder that is not there.
  type_into("alt+r", dir + "/missing/sub");
  keys({"alt+s"});
  choose("Files to Send", file);
  terminal_done(3);
  term = file_text(fake_file("terminal.log"));
  EXPECT_NE(term.find("Failed, exit code 1\nPress Enter to close. [exit 0]"), std::string::npos) << term;
}

}  // namespace
