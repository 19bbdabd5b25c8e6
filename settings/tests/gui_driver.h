// Drives a running dorsa-gui through its widget dump and xdotool, with a
// recording fake settings back end that answers per command line.
#pragma once

#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "harness.h"

namespace dorsa_test {

using namespace harness;

inline const std::vector<std::string> as_nobody = {"setpriv", "--reuid=65534", "--regid=65534",
                                                   "--clear-groups", "--"};

// A running dorsa-gui, driven through its widget dump and xdotool.
class Gui {
 public:
  Gui(const XDisplay &x, const Env &env, std::vector<std::string> args = {},
      const std::vector<std::string> &prefix = {})
      : x_(x) {
    std::vector<std::string> argv = prefix;
    argv.push_back(bin_path("dorsa-gui"));
    argv.insert(argv.end(), args.begin(), args.end());
    RunOptions o;
    o.env = env;
    o.env.set("DORSA_GUI_DUMP", "1").set("GTK_THEME", "Adwaita").set("NO_AT_BRIDGE", "1").unset("DORSA_BIN");
    proc_ = std::make_unique<Process>(argv, o);
    // SIGUSR1 is handled only once the program runs: wait for its window.
    window_ = xdotool(x_, {"search", "--sync", "--onlyvisible", "--class", "dorsa-gui"});
    window_ = window_.substr(0, window_.find('\n'));
  }
  Process &proc() { return *proc_; }
  bool has_window() const { return !window_.empty(); }

  // The newest complete dump after a SIGUSR1.
  std::string dump() {
    size_t before = proc_->err().size();
    ::kill(proc_->pid(), SIGUSR1);
    // A sanitized build under load can take seconds to answer.
    if (!wait_until([&] { return contains(proc_->err().substr(before), "--- end\n"); }, 15000ms)) return "";
    std::string err = proc_->err();
    size_t end = err.rfind("--- end\n");
    size_t start = err.rfind("--- dump:", end);
    std::string d = err.substr(start, end + 8 - start);
    dumps_ += d;
    return d;
  }
  // A dump once two in a row are the same: replies that move widgets have
  // been taken.
  std::string settled_dump() {
    std::string last = dump();
    wait_until(
        [&] {
          std::string next = dump();
          bool same = next == last;
          last = next;
          return same;
        },
        5000ms, 150ms);
    return last;
  }
  bool dump_has(const std::string &text, Millis limit = 10000ms) {
    return wait_until([&] { return contains(dump(), text); }, limit, 100ms);
  }
  // Clicks the centre of the widget whose text (or whose child's) is text,
  // the first one after the anchor text when one is given.
  bool click(const std::string &text, const std::string &anchor = "") {
    std::string d = settled_dump();
    size_t from = anchor.empty() ? 0 : d.find(anchor);
    if (from == std::string::npos) return false;
    return click_centre(window_, d.substr(from), "\"" + text + "\"");
  }
  // Clicks until done holds: a reply may rebuild a list between the press
  // and the release of a click.
  bool click_until(const std::string &text, const std::string &anchor, const std::function<bool()> &done) {
    return wait_until([&] { return click(text, anchor) && wait_until(done, 3000ms); }, 45000ms);
  }
  // Clicks the first widget of that type (with its flags, " [on]" say),
  // the first one after the anchor text when one is given.
  bool click_type(const std::string &type_line, const std::string &anchor = "") {
    std::smatch m;
    std::string d = settled_dump();
    if (!anchor.empty()) d = d.find(anchor) == std::string::npos ? "" : d.substr(d.find(anchor));
    if (!std::regex_search(d, m, std::regex(" " + type_line + "\\n *@(\\d+),(\\d+)\\n"))) return false;
    xdotool(x_, {"mousemove", "--window", window_, m[1], m[2], "click", "1"});
    return true;
  }
  // click_type until done holds, as click_until.
  bool click_type_until(const std::string &type_line, const std::string &anchor, const std::function<bool()> &done) {
    return wait_until([&] { return click_type(type_line, anchor) && wait_until(done, 3000ms); }, 45000ms);
  }
  // The X window of the dialog with that title; for an empty title the
  // program's other visible window ("" when none).
  std::string dialog_window(const std::string &title) {
    if (title.empty()) {
      std::string ids = xdotool(x_, {"search", "--onlyvisible", "--class", "dorsa-gui"});
      for (size_t a = 0, b; a < ids.size(); a = b + 1) {
        b = ids.find('\n', a);
        if (b == std::string::npos) b = ids.size();
        std::string id = ids.substr(a, b - a);
        if (!id.empty() && id != window_) return id;
      }
      return "";
    }
    std::string id = xdotool(x_, {"search", "--sync", "--onlyvisible", "--name", "^" + title + "$"});
    return id.substr(0, id.find('\n'));
  }
  // Drags the first widget of that type to the window's left edge.
  bool drag_to_left(const std::string &type) {
    std::smatch m;
    std::string d = dump();
    if (!std::regex_search(d, m, std::regex(" " + type + "\\n *@(\\d+),(\\d+)\\n"))) return false;
    xdotool(x_, {"mousemove", "--window", window_, m[1], m[2], "mousedown", "1"});
    for (int x : {200, 100, 1}) xdotool(x_, {"mousemove", "--window", window_, std::to_string(x), m[2]});
    xdotool(x_, {"mouseup", "1"});
    return true;
  }
  // Turns the mouse wheel over the window (positive: down), for widgets
  // below or above the visible part of a long page.
  void scroll(int clicks) {
    xdotool(x_, {"mousemove", "--window", window_, "380", "300", "click", "--repeat",
                 std::to_string(clicks > 0 ? clicks : -clicks), clicks > 0 ? "5" : "4"});
  }
  // Keys for the main window.
  void keys(const std::vector<std::string> &names) {
    xdotool(x_, {"windowfocus", "--sync", window_});
    std::vector<std::string> args{"key", "--delay", "50"};
    args.insert(args.end(), names.begin(), names.end());
    xdotool(x_, args);
  }
  // As click, in the part of the dump that shows the dialog.
  bool click_in_dialog(const std::string &title, const std::string &text) {
    std::string d = settled_dump();
    size_t from = d.find("dialog: " + title + " (");
    if (from == std::string::npos) return false;
    return click_centre(dialog_window(title), d.substr(from), "\"" + text + "\"");
  }
  // Keys ("Tab", "ctrl+a") or typed text for the dialog, focused first.
  void keys_in_dialog(const std::string &title, const std::vector<std::string> &keys) {
    std::string w = dialog_window(title);
    xdotool(x_, {"windowfocus", "--sync", w});
    std::vector<std::string> args{"key", "--delay", "30"};
    args.insert(args.end(), keys.begin(), keys.end());
    xdotool(x_, args);
  }
  void type_in_dialog(const std::string &title, const std::string &text) {
    std::string w = dialog_window(title);
    xdotool(x_, {"windowfocus", "--sync", w});
    xdotool(x_, {"type", "--delay", "30", text});
  }
  // Puts a path into a file chooser's focused location entry by pasting it
  // whole: typed keys would go to the completion list that other folders
  // of the same beginning pop up, and a folder typed on its own makes the
  // chooser move there and reset the entry.
  bool type_path_in_chooser(const std::string &title, const std::string &path) {
    if (!dump_has("(focus: GtkFileChooserEntry)")) return false;
    RunOptions o;
    o.env.merge(x_.env());
    o.stdin_data = path;
    Process owner({"xclip", "-quiet", "-selection", "clipboard", "-i"}, o);
    RunOptions ro;
    ro.env.merge(x_.env());
    ro.timeout = 5000ms;
    if (!wait_until([&] { return run_program({"xclip", "-o", "-selection", "clipboard"}, ro).out == path; }))
      return false;
    return wait_until(
        [&] {
          keys_in_dialog(title, {"ctrl+a", "BackSpace", "ctrl+v"});
          return dump_has("\"" + path + "\"\n", 5000ms);
        },
        30000ms);
  }
  // Every dump taken so far, for checks on what never showed.
  const std::string &dumps() const { return dumps_; }

  // Real key events (XTEST) go to the focus: focus the window first.
  void key(const std::string &name) {
    xdotool(x_, {"windowfocus", "--sync", window_});
    xdotool(x_, {"key", name});
  }

 private:
  bool click_centre(const std::string &window, const std::string &d, const std::string &quoted) {
    std::smatch m;
    size_t at = d.find(quoted);
    if (window.empty() || at == std::string::npos) return false;
    std::string before = d.substr(0, at);
    if (!std::regex_search(before, m, std::regex("@(\\d+),(\\d+)\\n[^@]*$"))) return false;
    xdotool(x_, {"mousemove", "--window", window, m[1], m[2], "click", "1"});
    return true;
  }
  std::string dumps_;
  const XDisplay &x_;
  std::string window_;
  std::unique_ptr<Process> proc_;
};

// What dorsa-gui needs to run locked as nobody: the display's cookie, its
// home and a session bus of its own. Needs root.
class NobodySession {
 public:
  NobodySession(const XDisplay &x, const TempHome &home) : shared_("dorsa-shared") {
    chmod(shared_.path().c_str(), 0755);
    RunResult cookie = run_program({"cat", x.authority()});
    cookie_ = shared_.write("Xauthority", cookie.out, 0644);
    chmod(home.home().c_str(), 0777);
    run_program({"chown", "-R", "65534:65534", home.home()});
    std::vector<std::string> argv = as_nobody;
    argv.insert(argv.end(), {"dbus-daemon", "--session", "--nofork", "--print-address=1"});
    bus_ = std::make_unique<Process>(argv);
    wait_until([&] { return contains(bus_->out(), "\n"); });
  }
  bool ready() const { return contains(bus_->out(), "\n"); }
  // The environment with nobody's cookie and bus.
  Env env(Env base) const {
    std::string address = bus_->out().substr(0, bus_->out().find('\n'));
    return base.set("XAUTHORITY", cookie_).set("DBUS_SESSION_BUS_ADDRESS", address);
  }

 private:
  TempDir shared_;
  std::string cookie_;
  std::unique_ptr<Process> bus_;
};

// A screenshot once two in a row are the same (transitions ended).
inline Image settled_screenshot(const XDisplay &x) {
  Image last = screenshot(x);
  wait_until(
      [&] {
        Image next = screenshot(x);
        bool same = next.pixels == last.pixels;
        last = std::move(next);
        return same;
      },
      5000ms, 100ms);
  return last;
}

// The recording fake back end: every call is recorded (argument vector and
// standard input) and answered by its words, without "--json", "--yes" and
// "--dry-run"; a line without an answer prints nothing and succeeds.
class DorsaFake {
 public:
  explicit DorsaFake(FakeCommands &fakes) : fakes_(fakes) {
    fakes_.add_script("dorsa", ". '" + source_dir() + "/tests/fakes/fake-dorsa'\n");
  }
  void answer(const std::string &words, const std::string &out, const std::string &err = "", int status = 0) {
    auto it = index_.emplace(words, index_.size()).first;
    std::string dir = fakes_.dir() + "/dorsa.answers";
    mkdir(dir.c_str(), 0755);
    // The words come last, so that the fake never sees half an answer.
    std::string tmp = dir + "/" + std::to_string(it->second);
    harness_write(tmp + ".out", out);
    harness_write(tmp + ".err", err);
    harness_write(tmp + ".status", std::to_string(status));
    harness_write(tmp + ".words", words);
  }
  // A failing answer with a JSON error line.
  void fail(const std::string &words, const std::string &message, int status = 1) {
    answer(words, "", "{\"error\":\"" + message + "\"}\n", status);
  }
  // The calls' words (argv without the program), in call order.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const FakeCall &c : fakes_.calls("dorsa")) out.push_back(line_of(c));
    return out;
  }
  static std::string line_of(const FakeCall &c) {
    std::string line;
    for (size_t i = 1; i < c.argv.size(); i++) line += (i > 1 ? " " : "") + c.argv[i];
    return line;
  }
  // The first call whose words are line.
  std::optional<FakeCall> call(const std::string &line) const {
    for (const FakeCall &c : fakes_.calls("dorsa"))
      if (line_of(c) == line) return c;
    return std::nullopt;
  }
  size_t count(const std::string &line) const {
    size_t n = 0;
    for (const std::string &l : lines()) n += l == line;
    return n;
  }

 private:
  static void harness_write(const std::string &path, const std::string &content) {
    std::string tmp = path + ".tmp";
    FILE *f = fopen(tmp.c_str(), "wb");
    if (!f) throw std::runtime_error("cannot write " + tmp);
    fwrite(content.data(), 1, content.size(), f);
    fclose(f);
    rename(tmp.c_str(), path.c_str());
  }
  FakeCommands &fakes_;
  std::map<std::string, size_t> index_;
};

// Runs its line as the named user, as "su USER -c LINE" does.
inline const char fake_su[] = R"sh(user=$1
[ "$2" = "-c" ] || exit 2
exec setpriv --reuid="$(id -u "$user")" --regid="$(id -g "$user")" --clear-groups -- sh -c "$3"
)sh";

// A display, a bus, a home and the fakes of the back end, su and the file
// manager; as root, so that changes run.
class PageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!is_root()) GTEST_SKIP() << "changes need the unlocked (root) program";
    // The desktop user (nobody) records its calls in the fakes' folder too.
    chmod(fakes_.dir().c_str(), 0777);
    mkdir((fakes_.dir() + "/.calls").c_str(), 0777);
    chmod((fakes_.dir() + "/.calls").c_str(), 0777);
    fakes_.add_script("su", fake_su);
    fakes_.add("file-manager");
  }
  Env env() const {
    return with_desktop_icons(
        home_, fakes_.env(Env::inherit().merge(home_.env()).merge(x_.env()).merge(bus_.env())));
  }
  // The owner of the X authority file is the desktop user (nobody unless told).
  Env desktop_user_env(uid_t uid = 65534) {
    std::string cookie = cookie_dir_.write("Xauthority", read_cookie(), 0644);
    chmod(cookie_dir_.path().c_str(), 0755);
    if (chown(cookie.c_str(), uid, uid) != 0) ADD_FAILURE() << "chown";
    return env().set("XAUTHORITY", cookie);
  }
  std::string read_cookie() const {
    RunResult r = run_program({"cat", x_.authority()});
    return r.out;
  }
  bool called(const std::string &line, Millis limit = 10000ms) {
    return wait_until([&] { return dorsa_.call(line).has_value(); }, limit);
  }
  XDisplay x_;
  SessionBus bus_;
  FakeCommands fakes_;
  DorsaFake dorsa_{fakes_};
  TempHome home_;
  TempDir cookie_dir_{"dorsa-cookie"};
};

}  // namespace dorsa_test
