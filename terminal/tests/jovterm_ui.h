// The jovterm program under Xvfb with Openbox, as the window tests drive it:
// a home, a display, keys, the pane text through the dump, screenshots.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "files.h"
#include "harness.h"

namespace jovterm_test {

using namespace harness;

class JovtermUi : public testing::Test {
 protected:
  JovtermUi() : display_(XDisplay::Options{.openbox = true}) {}

  RunOptions run_options() const {
    RunOptions o;
    o.env.merge(home_.env()).merge(display_.env()).set("JOVTERM_DEBUG", "").unset("NO_AT_BRIDGE");
    o.env.unset("VISUAL").unset("EDITOR").unset("BROWSER");
    o.env.set("PATH", bin_.path() + ":" + o.env.get("PATH").value_or("/usr/bin:/bin"));
    o.cwd = home_.home();
    return o;
  }

  std::unique_ptr<Process> start(const std::vector<std::string> &args, const RunOptions &o) {
    std::vector<std::string> argv{bin_path("jovterm")};
    argv.insert(argv.end(), args.begin(), args.end());
    return std::make_unique<Process>(argv, o);
  }
  std::unique_ptr<Process> start(const std::vector<std::string> &args) { return start(args, run_options()); }

  static bool wait_err(Process &p, const std::string &text, Millis limit = 10000ms) {
    return wait_until([&] { return p.err().find(text) != std::string::npos; }, limit);
  }

  std::string run_x(const std::vector<std::string> &argv, const std::string &in = "") {
    RunOptions o;
    o.env.merge(display_.env());
    o.stdin_data = in;
    return run_program(argv, o).out;
  }
  void activate(unsigned long w) { ASSERT_TRUE(focus_window(display_, w)); }
  void key(unsigned long w, const std::string &keys) {
    activate(w);
    xdotool(display_, {"key", "--clearmodifiers", keys});
  }
  void ctrl_click(unsigned long w, int x, int y) {
    activate(w);
    xdotool(display_, {"mousemove", "--window", std::to_string(w), std::to_string(x), std::to_string(y)});
    xdotool(display_, {"keydown", "ctrl", "click", "1", "keyup", "ctrl"});
  }
  void set_clipboard_from_file(const std::string &file) {
    run_x({"sh", "-c", "setsid xclip -selection clipboard -i '" + file + "' >/dev/null 2>&1"});
  }
  std::string clipboard() { return run_x({"xclip", "-selection", "clipboard", "-o"}); }
  std::string xprop(unsigned long w, const std::string &prop) {
    return run_x({"xprop", "-id", std::to_string(w), prop});
  }

  // A program in bin_ that writes its arguments, one a line, to log and stays.
  std::string recorder(const std::string &name, const std::string &log) {
    return bin_.write(name,
                      "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + log + ".tmp'\nmv '" + log + ".tmp' '" + log +
                          "'\nexec sleep 60\n",
                      0755);
  }
  std::string wait_log(const std::string &path) {
    std::string text;
    wait_until([&] { return !(text = read_file(path).value_or("")).empty(); }, 10000ms);
    return text;
  }

  // The pane's text through the SIGUSR1 dump.
  std::string dump(Process &p) {
    std::string path = "/tmp/jovterm-dump-" + std::to_string(p.pid()) + ".txt";
    unlink(path.c_str());
    p.signal(SIGUSR1);
    wait_until([&] { return read_file(path).has_value(); }, 5000ms);
    std::string text = read_file(path).value_or("");
    unlink(path.c_str());
    return text;
  }
  bool wait_dump(Process &p, const std::string &text) {
    return wait_until([&] { return dump(p).find(text) != std::string::npos; }, 10000ms, 200ms);
  }

  void shot(unsigned long w, const std::string &png) {
    Image img = screenshot(display_, w);
    if (!img.empty()) img.save_png(build_dir() + "/tests/" + png);
  }

  TempHome home_;
  TempDir bin_;
  XDisplay display_;
};

inline const std::string kWait = "; exec sleep 60";

class JovtermBash : public JovtermUi {
 protected:
  JovtermBash() { home_.write(".bashrc", ""); }
  std::unique_ptr<Process> start_bash(const std::string &title, unsigned long *w) {
    return start_bash(title, w, run_options());
  }
  std::unique_ptr<Process> start_bash(const std::string &title, unsigned long *w, const RunOptions &o) {
    auto p = start({"-T", title}, o);
    *w = wait_for_window(display_, title);
    EXPECT_NE(*w, 0u) << p->err();
    EXPECT_TRUE(wait_err(*p, "jovterm: mark pane 1 row 0 exit 0\n")) << p->err();
    return p;
  }
  void type_line(unsigned long w, const std::string &line) {
    activate(w);
    if (!line.empty()) xdotool(display_, {"type", line});
    xdotool(display_, {"key", "Return"});
  }
  static size_t count(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
  }
};

}  // namespace jovterm_test
