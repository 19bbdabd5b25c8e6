// The editor under Xvfb, Openbox and a private session bus, with a fake
// ombel-su first on PATH: starting it, typing into it, reading its log.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "files.h"
#include "glib/keyfile.h"
#include "harness.h"

namespace editor_tests {

using namespace harness;

class EditorProgram : public testing::Test {
 protected:
  EditorProgram() : display_(XDisplay::Options{.openbox = true}) { fakes_.add("ombel-su"); }

  RunOptions run_options() const {
    RunOptions o;
    o.env = fakes_.env(Env::inherit());
    o.env.merge(home_.env()).merge(display_.env()).merge(bus_.env()).set("OMBEL_EDIT_DEBUG", "");
    o.cwd = work_.path();
    // Whole stacks, so that the suppression of a library's leak matches.
    if (full_leak_stacks_ && o.env.get("LSAN_OPTIONS")) o.env.set("ASAN_OPTIONS", "fast_unwind_on_malloc=0");
    return o;
  }

  static std::vector<std::string> editor(const std::vector<std::string> &args) {
    std::vector<std::string> argv{bin_path("ombel-edit")};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }

  std::unique_ptr<Process> start(const std::vector<std::string> &args) {
    return std::make_unique<Process>(editor(args), run_options());
  }

  RunResult run(const std::vector<std::string> &args, Millis timeout = 10000ms) {
    RunOptions o = run_options();
    o.timeout = timeout;
    return run_program(editor(args), o);
  }

  // Focuses the window and types the keys through XTEST.
  void keys(unsigned long window, const std::string &keys) {
    ASSERT_TRUE(focus_window(display_, window));
    xdotool(display_, {"key", "--clearmodifiers", keys});
  }

  std::string window_name(unsigned long window) {
    std::string name = xdotool(display_, {"getwindowname", std::to_string(window)});
    if (!name.empty() && name.back() == '\n') name.pop_back();
    return name;
  }

  bool name_becomes(unsigned long window, const std::string &name) {
    return wait_until([&] { return window_name(window) == name; }, 5000ms, 50ms);
  }

  int visible_editor_windows() {
    std::istringstream ids(xdotool(display_, {"search", "--onlyvisible", "--name", "Ombel Edit$"}));
    int n = 0;
    for (std::string line; std::getline(ids, line);) n += !line.empty();
    return n;
  }

  static bool err_has(Process &p, const std::string &text) {
    return wait_until([&] { return p.err().find(text) != std::string::npos; }, 8000ms, 50ms);
  }

  // Ctrl+Q and the end of the process.
  void quit(Process &p, unsigned long window) {
    keys(window, "ctrl+q");
    RunResult r = p.wait(10000ms);
    EXPECT_TRUE(r.exited(0)) << r.err;
  }

  std::string conf_path() const { return home_.config() + "/ombel/edit.conf"; }

  KeyFilePtr conf() const {
    KeyFilePtr kf = keyfile_load(conf_path());
    EXPECT_TRUE(kf) << conf_path();
    return kf;
  }

  std::vector<std::string> string_list(GKeyFile *kf, const char *group, const char *key) const {
    std::vector<std::string> out;
    gsize n = 0;
    char **list = g_key_file_get_string_list(kf, group, key, &n, nullptr);
    for (gsize i = 0; list && i < n; i++) out.emplace_back(list[i]);
    g_strfreev(list);
    return out;
  }

  std::string in_work(const std::string &name) const { return work_.path() + "/" + name; }

  std::string text_of(const std::string &name) const { return read_file(in_work(name)).value_or("<none>"); }

  static size_t count(const std::string &log, const std::string &text) {
    size_t n = 0;
    for (size_t at = 0; (at = log.find(text, at)) != std::string::npos; at += text.size()) n++;
    return n;
  }

  // Waits until the log holds the line "ombel-edit: <line>" n times.
  static bool logged(Process &p, const std::string &line, size_t n = 1) {
    std::string full = "ombel-edit: " + line + "\n";
    return wait_until([&] { return count(p.err(), full) >= n; }, 8000ms, 50ms);
  }

  // Types the text into the focused window, a key every 20 ms.
  void type(unsigned long window, const std::string &text) {
    ASSERT_TRUE(focus_window(display_, window));
    xdotool(display_, {"type", "--delay", "20", text});
  }

  // Ctrl+S, then the n-th "Saved".
  void save_nth(Process &p, unsigned long window, size_t n) {
    keys(window, "ctrl+s");
    ASSERT_TRUE(logged(p, "status Saved", n)) << p.err();
  }

  // gdbus calling METHOD of the window's actions with the arguments.
  static std::vector<std::string> actions_call(const std::string &method,
                                               const std::vector<std::string> &args) {
    std::vector<std::string> argv{"gdbus",
                                  "call",
                                  "--session",
                                  "--dest",
                                  "org.norvane.ombel.edit",
                                  "--object-path",
                                  "/org/norvane/ombel/edit/window/1",
                                  "--method",
                                  "org.gtk.Actions." + method};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }

  void save_screenshot(unsigned long window, const std::string &name) {
    Image img;
    wait_until([&] { return !(img = screenshot(display_, window)).empty(); }, 5000ms, 100ms);
    ASSERT_FALSE(img.empty());
    EXPECT_TRUE(img.save_png(build_dir() + "/tests/" + name));
  }

  // Clicks at x, y in the window and saves its picture once it has changed.
  bool click_and_capture(unsigned long window, int x, int y, const std::string &name) {
    Image before = screenshot(display_, window), after;
    xdotool(display_, {"mousemove", "--window", std::to_string(window), std::to_string(x), std::to_string(y),
                       "click", "1"});
    bool changed = wait_until(
        [&] { return !(after = screenshot(display_, window)).empty() && after.pixels != before.pixels; },
        5000ms, 100ms);
    // The popover slides in: take the picture once two in a row agree.
    Image settled;
    wait_until(
        [&] {
          settled = screenshot(display_, window);
          bool same = settled.pixels == after.pixels;
          after = settled;
          return same;
        },
        3000ms, 150ms);
    if (!after.empty()) after.save_png(build_dir() + "/tests/" + name);
    return changed;
  }

  int visible_windows_of_class() {
    std::istringstream ids(xdotool(display_, {"search", "--onlyvisible", "--class", "ombel-edit"}));
    int n = 0;
    for (std::string line; std::getline(ids, line);) n += !line.empty();
    return n;
  }

  // The whole screen once two pictures in a row agree: a bar or dialog that
  // was just logged is drawn, so its mnemonics take keys.
  Image settle() {
    Image last, now;
    wait_until(
        [&] {
          now = screenshot(display_);
          bool same = !now.empty() && now.pixels == last.pixels;
          last = now;
          return same;
        },
        3000ms, 200ms);
    return now;
  }
  void save_root(const std::string &name) {
    Image now = settle();
    ASSERT_FALSE(now.empty());
    EXPECT_TRUE(now.save_png(build_dir() + "/tests/" + name));
  }

  bool full_leak_stacks_ = false;
  TempHome home_;
  XDisplay display_;
  SessionBus bus_;
  FakeCommands fakes_;
  TempDir work_;
};

inline std::string lines(int n) {
  std::string text;
  for (int i = 1; i <= n; i++) text += "line " + std::to_string(i) + " of the notes\n";
  return text;
}

}  // namespace editor_tests
