// jovterm's panes as a program under Xvfb: the pane environment for each
// kind of shell, splitting and closing by keys.
#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <map>
#include <regex>

#include "files.h"
#include "harness.h"

using namespace harness;

namespace {

using EnvMap = std::map<std::string, std::string>;

// Each shell writes its environment to env.<pane> in the home.
const char dump_env[] =
    "env > \"$HOME/env.tmp.$$\" && mv \"$HOME/env.tmp.$$\" \"$HOME/env.${JOVTERM_PANE:-x}\"\n";

class JovtermPanes : public testing::Test {
 protected:
  JovtermPanes() : display_(XDisplay::Options{.openbox = true}) { home_.write(".bashrc", dump_env); }

  RunOptions run_options() const {
    RunOptions o;
    o.env.merge(home_.env())
        .merge(display_.env())
        .set("JOVTERM_DEBUG", "")
        .unset("JOVTERM_SHELL")
        .unset("ENV");
    o.env.unset("PROMPT_COMMAND").unset("NO_AT_BRIDGE");
    o.cwd = home_.home();
    return o;
  }

  std::unique_ptr<Process> start(const std::vector<std::string> &args, const RunOptions &o) {
    std::vector<std::string> argv{bin_path("jovterm")};
    argv.insert(argv.end(), args.begin(), args.end());
    return std::make_unique<Process>(argv, o);
  }

  std::optional<EnvMap> wait_env(const std::string &pane) {
    std::string path = home_.home() + "/env." + pane;
    if (!wait_until([&] { return access(path.c_str(), F_OK) == 0; }, 15000ms)) return std::nullopt;
    EnvMap env;
    std::string text = read_file(path).value_or("");
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(start, end - start);
      size_t eq = line.find('=');
      if (eq != std::string::npos) env[line.substr(0, eq)] = line.substr(eq + 1);
      start = end + 1;
    }
    return env;
  }

  bool wait_err(Process &p, const std::string &text, Millis limit = 15000ms) {
    return wait_until([&] { return p.err().find(text) != std::string::npos; }, limit);
  }

  // Waits until the window is drawn and has the keyboard focus.
  bool focus(unsigned long w) {
    bool drawn = wait_until([&] {
      Image img = screenshot(display_, w);
      return !img.empty() && img.pixel(img.width / 2, img.height / 2) == 0x1c1e22;
    });
    return drawn && focus_window(display_, w);
  }

  std::string config_dir() const { return home_.config() + "/jovterm"; }

  TempHome home_;
  XDisplay display_;
};

// The hook older versions put into PROMPT_COMMAND.
const char osc7_hook[] = "[ -x \"$JOVTERM_BIN\" ] && \"$JOVTERM_BIN\" --osc7";

bool is_token(const std::string &s) {
  return std::regex_match(s, std::regex("[0-9a-f]{16}"));
}

std::string real_path(const std::string &path) {
  char buf[PATH_MAX];
  return realpath(path.c_str(), buf) ? buf : path;
}

std::string bash_path() {
  gchar *found = g_find_program_in_path("bash");
  std::string path = found ? found : "";
  g_free(found);
  return path;
}

int count_colour_columns(const Image &img, uint32_t rgb, int y) {
  int n = 0;
  for (int x = 0; x < img.width; x++) n += img.pixel(x, y) == rgb;
  return n;
}

}  // namespace

TEST_F(JovtermPanes, BashPaneEnvironmentThenSplitAndClose) {
  RunOptions o = run_options();
  o.env.set("JOVTERM_OSC7", "1").set("JOVTERM_SOCKET", "/tmp/stale.sock").set("PROMPT_COMMAND", osc7_hook);
  auto p = start({"-T", "panes"}, o);
  std::optional<EnvMap> env = wait_env("1");
  ASSERT_TRUE(env) << p->err();
  EXPECT_NE(p->err().find("jovterm: spawn argv0='" + bash_path() + "' (+args) cwd='" + home_.home() + "'\n"),
            std::string::npos)
      << p->err();
  EXPECT_EQ((*env)["TERM"], "xterm-256color");
  EXPECT_EQ((*env)["JOVTERM_PANE"], "1");
  EXPECT_EQ((*env)["TERM_PROGRAM"], "jovterm");
  EXPECT_EQ((*env)["TERM_PROGRAM_VERSION"], "1.2");
  EXPECT_EQ((*env)["JOVTERM_BIN"], real_path(bin_path("jovterm")));
  EXPECT_EQ((*env)["ENV"], config_dir() + "/shell-integration.sh");
  EXPECT_TRUE(is_token((*env)["JOVTERM_MARK_TOKEN"])) << (*env)["JOVTERM_MARK_TOKEN"];
  EXPECT_EQ(env->count("JOVTERM_OSC7"), 0u);
  EXPECT_EQ((*env)["JOVTERM_SOCKET"], home_.runtime() + "/jovterm/" + std::to_string(p->pid()) + ".sock");
  EXPECT_EQ(env->count("PROMPT_COMMAND"), 0u);
  EXPECT_NE(read_file(config_dir() + "/bash-integration.sh").value_or("").find("jovterm bash integration v2"),
            std::string::npos);

  unsigned long w = 0;
  ASSERT_TRUE(wait_until([&] { return (w = find_window(display_, "panes")) != 0; }));
  ASSERT_TRUE(focus(w));
  xdotool(display_, {"key", "ctrl+shift+e"});
  ASSERT_TRUE(wait_err(*p, "jovterm: split vertical, 2 panes\n")) << p->err();
  std::optional<EnvMap> env2 = wait_env("2");
  ASSERT_TRUE(env2) << p->err();
  EXPECT_EQ((*env2)["JOVTERM_PANE"], "2");
  EXPECT_TRUE(is_token((*env2)["JOVTERM_MARK_TOKEN"]));
  EXPECT_NE((*env2)["JOVTERM_MARK_TOKEN"], (*env)["JOVTERM_MARK_TOKEN"]);

  // The divider (4 px) at the half and the new pane's outline, in the middle row.
  Image img;
  bool drawn = wait_until(
      [&] {
        img = screenshot(display_, w);
        if (img.empty() || count_colour_columns(img, 0x3a3d44, img.height / 2) != 4 ||
            count_colour_columns(img, 0x4a90d9, img.height / 2) < 4)
          return false;
        // The divider goes to the half once the split has its size.
        int d = 0;
        while (img.pixel(d, img.height / 2) != 0x3a3d44) d++;
        return std::abs(d - img.width / 2) <= 3;
      },
      10000ms, 100ms);
  if (!img.empty()) img.save_png(build_dir() + "/tests/jovterm-split.png");
  ASSERT_TRUE(drawn) << count_colour_columns(img, 0x3a3d44, img.height / 2) << " "
                     << count_colour_columns(img, 0x4a90d9, img.height / 2);
  int divider = 0;
  while (img.pixel(divider, img.height / 2) != 0x3a3d44) divider++;
  EXPECT_NEAR(divider, img.width / 2, 3);
  // The outline is on the right pane, just after the divider.
  EXPECT_EQ(img.pixel(divider + 4, img.height / 2), 0x4a90d9u);
  EXPECT_EQ(img.pixel(divider + 5, img.height / 2), 0x4a90d9u);
  EXPECT_NE(img.pixel(divider - 1, img.height / 2), 0x4a90d9u);

  xdotool(display_, {"key", "ctrl+shift+w"});
  ASSERT_TRUE(wait_err(*p, "jovterm: close pane, 1 left\n")) << p->err();
  xdotool(display_, {"key", "ctrl+shift+w"});
  RunResult r = p->wait(15000ms);
  EXPECT_TRUE(r.exited(0)) << r.err;
  EXPECT_NE(r.err.find("jovterm: close last pane\n"), std::string::npos);
}

TEST_F(JovtermPanes, OtherShellsGetTheShellScriptAndNoToken) {
  // A current script is left alone, so this one dumps the environment.
  home_.write(".config/jovterm/shell-integration.sh",
              std::string("# jovterm shell integration v5\n") + dump_env);
  TempDir bin;
  std::string fake = bin.write("fakesh", std::string("#!/bin/sh\n") + dump_env + "exec sleep 60\n", 0755);
  std::vector<std::string> shells = {fake, "/bin/dash"};
  if (access("/bin/busybox", X_OK) == 0) {
    std::string ash = bin.path() + "/ash";
    ASSERT_EQ(symlink("/bin/busybox", ash.c_str()), 0);
    shells.push_back(ash);
  } else {
    ADD_FAILURE() << "busybox missing";
  }
  for (const std::string &shell : shells) {
    unlink((home_.home() + "/env.1").c_str());
    RunOptions o = run_options();
    o.env.set("JOVTERM_SHELL", shell).set("PROMPT_COMMAND", osc7_hook);
    auto p = start({}, o);
    std::optional<EnvMap> env = wait_env("1");
    ASSERT_TRUE(env) << shell << p->err();
    EXPECT_EQ((*env)["ENV"], config_dir() + "/shell-integration.sh") << shell;
    EXPECT_EQ(env->count("JOVTERM_MARK_TOKEN"), 0u) << shell;
    EXPECT_EQ((*env)["JOVTERM_BIN"], real_path(bin_path("jovterm"))) << shell;
    EXPECT_EQ((*env)["PROMPT_COMMAND"], osc7_hook) << shell;  // only bash drops it
    EXPECT_NE(p->err().find("jovterm: spawn argv0='" + shell + "' cwd="), std::string::npos) << p->err();
  }
}

TEST_F(JovtermPanes, UserEnvIsKept) {
  std::string user = home_.write("user-env.sh", dump_env);
  RunOptions o = run_options();
  o.env.set("JOVTERM_SHELL", "/bin/dash").set("ENV", user);
  auto p = start({}, o);
  std::optional<EnvMap> env = wait_env("1");
  ASSERT_TRUE(env) << p->err();
  EXPECT_EQ((*env)["ENV"], user);
  EXPECT_NE(p->err().find("jovterm: keep user ENV=" + user + "\n"), std::string::npos) << p->err();
  EXPECT_NE(access((config_dir() + "/shell-integration.sh").c_str(), F_OK), 0);
}

TEST_F(JovtermPanes, CommandPaneRunsBashPlainly) {
  RunOptions o = run_options();
  o.env.set("JOVTERM_MARK_TOKEN", "inherited0000000");
  auto p = start({"-e", "bash"}, o);
  std::optional<EnvMap> env = wait_env("1");
  ASSERT_TRUE(env) << p->err();
  EXPECT_NE(p->err().find("jovterm: spawn argv0='bash' cwd="), std::string::npos) << p->err();
  EXPECT_EQ(env->count("JOVTERM_MARK_TOKEN"), 0u);
  EXPECT_EQ((*env)["JOVTERM_PANE"], "1");
  EXPECT_NE(access((config_dir() + "/bash-integration.sh").c_str(), F_OK), 0);
}

TEST_F(JovtermPanes, MissingDirectoryAndMissingShell) {
  auto p = start({"-d", "/nonexistent"}, run_options());
  ASSERT_TRUE(wait_env("1")) << p->err();
  EXPECT_NE(p->err().find("jovterm: directory '/nonexistent' missing, falling back to $HOME\n"),
            std::string::npos)
      << p->err();

  RunOptions o = run_options();
  o.env.set("JOVTERM_SHELL", "/nonexistent");
  auto q = start({"-T", "noshell"}, o);
  ASSERT_TRUE(wait_err(*q, "jovterm: spawn failed: ")) << q->err();
  // The pane stays open with the message.
  unsigned long w = 0;
  EXPECT_TRUE(wait_until([&] { return (w = find_window(display_, "noshell")) != 0; }));
  usleep(300 * 1000);
  EXPECT_TRUE(q->running());
}

TEST_F(JovtermPanes, UnwritableBashScriptStillRunsBashrc) {
  std::string plain = home_.write("plain", "");
  RunOptions o = run_options();
  o.env.set("XDG_CONFIG_HOME", plain);
  auto p = start({}, o);
  std::optional<EnvMap> env = wait_env("1");
  ASSERT_TRUE(env) << p->err();
  EXPECT_NE(p->err().find("jovterm: cannot write " + plain + "/jovterm/bash-integration.sh\n"),
            std::string::npos)
      << p->err();
  EXPECT_NE(p->err().find("jovterm: spawn argv0='" + bash_path() + "' cwd="), std::string::npos) << p->err();
  EXPECT_EQ(env->count("JOVTERM_MARK_TOKEN"), 0u);
}
