// Shared test fixtures: temporary homes, running programs, X displays,
// a private session bus, screenshots, fake commands, another user,
// mount namespaces and waiting for conditions.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <optional>
#include <string>
#include <vector>

struct _XDisplay;  // Xlib's Display

namespace harness {

using namespace std::chrono_literals;
using Millis = std::chrono::milliseconds;

// Paths of the tree under test (from OMBEL_BUILD_DIR / OMBEL_SOURCE_DIR,
// which CTest sets).
std::string build_dir();
std::string source_dir();
std::string bin_path(const std::string &program);  // <build>/bin/<program>
std::string share_path(const std::string &rel);    // <build>/share/<rel>
// ../shared/testdata/<rel> beside the source tree, or "" when absent.
std::string testdata_path(const std::string &rel);
// A file's whole content ("" when it cannot be read).
std::string file_text(const std::string &path);
// Whether part stands anywhere in text.
inline bool contains(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

// A fresh folder removed (recursively) when the object goes.
class TempDir {
 public:
  explicit TempDir(const std::string &prefix = "ombel-test");
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  const std::string &path() const { return path_; }
  // Writes a file below the folder (creating parents) and returns its path.
  std::string write(const std::string &rel, const std::string &content, unsigned mode = 0644) const;

 private:
  std::string path_;
};

// Environment for a child: starts from a copy of this process's environment
// (or empty), then variables are set or removed.
class Env {
 public:
  static Env inherit();
  static Env empty();
  Env &set(const std::string &key, const std::string &value);
  Env &unset(const std::string &key);
  Env &merge(const Env &other);  // other's settings win
  std::optional<std::string> get(const std::string &key) const;
  std::vector<std::string> entries() const;  // KEY=VALUE
  const std::map<std::string, std::string> &vars() const { return vars_; }

 private:
  std::map<std::string, std::string> vars_;
};

// A temporary home with its XDG folders (runtime folder mode 0700).
class TempHome {
 public:
  TempHome();
  const std::string &home() const { return home_; }
  std::string config() const { return home_ + "/.config"; }
  std::string data() const { return home_ + "/.local/share"; }
  std::string cache() const { return home_ + "/.cache"; }
  std::string runtime() const { return home_ + "/.run"; }
  // HOME and the four XDG variables.
  Env env() const;
  // Writes a file relative to the home.
  std::string write(const std::string &rel, const std::string &content, unsigned mode = 0644) const {
    return dir_.write(rel, content, mode);
  }

 private:
  TempDir dir_;
  std::string home_;
};

// The desktop's own icon theme from the build tree, as a session has it:
// the home's GTK settings name it and XDG_DATA_DIRS leads to the build's share.
Env with_desktop_icons(const TempHome &home, Env env);

struct RunOptions {
  Env env = Env::inherit();
  std::string stdin_data;
  Millis timeout = 20000ms;
  std::string cwd;
  std::vector<int> keep_fds;  // descriptors the child keeps open (others above 2 are closed)
};

struct RunResult {
  bool started = false;   // false when fork/exec could not run at all
  bool timed_out = false; // the process group was killed at the time limit
  int exit_code = -1;     // when the process exited
  int term_signal = 0;    // when a signal ended it
  std::string out, err;
  bool exited(int code) const { return term_signal == 0 && exit_code == code; }
};

// Runs argv (argv[0] searched on the child's PATH when it has no slash) in a
// process group of its own, capturing its output; kills the group at the
// limit (scaled).
// When the child ends, the rest of its process group is killed too.
RunResult run_program(const std::vector<std::string> &argv, const RunOptions &opts = {});

// A child left running: its own process group, output to files read on demand.
class Process {
 public:
  Process(const std::vector<std::string> &argv, const RunOptions &opts = {});
  ~Process();  // SIGTERM to the group, then SIGKILL after 2 s
  Process(const Process &) = delete;
  Process &operator=(const Process &) = delete;
  pid_t pid() const { return pid_; }
  bool running();
  void signal(int sig);  // to the whole group
  // Waits for the exit (killing the group at the scaled limit); the result holds the output.
  RunResult wait(Millis timeout = 20000ms);
  std::string out() const;
  std::string err() const;
  // Keeps something the child needs (a scratch folder, say) as long as this.
  void hold(std::shared_ptr<void> resource) { held_.push_back(std::move(resource)); }

 private:
  std::vector<std::shared_ptr<void>> held_;
  pid_t pid_ = -1;
  int status_ = -1;
  bool reaped_ = false;
  TempDir dir_;
};

// How much longer than on an idle machine the harness waits: every deadline
// below (wait_until, run_program, Process::wait, the servers' start) is
// multiplied by it. OMBEL_TEST_TIME_FACTOR sets it (CI: 2 unless set), and a
// load average above the number of cores raises it further, up to four times.
double time_factor();
Millis scaled(Millis limit);

// Polls cond every interval until it holds or the scaled deadline passes.
bool wait_until(const std::function<bool()> &cond, Millis deadline = 10000ms, Millis interval = 20ms);

// Xvfb on a free display number with an auth cookie; optionally Openbox on it.
class XDisplay {
 public:
  struct Options {
    int width = 1024, height = 768, depth = 24;
    bool openbox = false;
    int screens = 1;  // each of width x height
    bool mit_shm = true;  // false: the server runs without the MIT-SHM extension
  };
  XDisplay();
  explicit XDisplay(const Options &opts);
  ~XDisplay();
  XDisplay(const XDisplay &) = delete;
  XDisplay &operator=(const XDisplay &) = delete;
  const std::string &name() const { return name_; }  // ":N"
  const std::string &authority() const { return auth_; }
  // DISPLAY and XAUTHORITY.
  Env env() const;
  // Sets DISPLAY and XAUTHORITY in this process (for in-process GTK or Xlib
  // code under test).
  void export_env() const;
  // A new Xlib connection for the test itself; close it with XCloseDisplay.
  _XDisplay *connect() const;
  // Starts Openbox (if not yet running) and waits until it owns WM_S0.
  bool start_openbox();
  bool wm_running() const;

 private:
  void start(const Options &opts);
  std::string name_, auth_;
  TempDir dir_;
  std::unique_ptr<Process> server_, wm_;
};

// A private dbus-daemon --session; its address is DBUS_SESSION_BUS_ADDRESS.
class SessionBus {
 public:
  SessionBus();
  ~SessionBus();
  SessionBus(const SessionBus &) = delete;
  SessionBus &operator=(const SessionBus &) = delete;
  const std::string &address() const { return address_; }
  Env env() const;

 private:
  std::string address_;
  std::unique_ptr<Process> daemon_;
};

// Whether name has an owner on the session bus that env's
// DBUS_SESSION_BUS_ADDRESS names (asked with gdbus, as a peer would).
bool bus_name_owned(const Env &env, const std::string &name);

// Pixels of a window or the root, as 0xRRGGBB.
struct Image {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  bool empty() const { return pixels.empty(); }
  uint32_t pixel(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
  bool save_png(const std::string &path) const;
};
// Window 0 means the root window.
Image screenshot(const XDisplay &display, unsigned long window = 0);
Image load_png(const std::string &path);
// A width x height picture of one colour (a fixture icon, say).
Image solid_image(int width, int height, uint32_t color);
// The first top-level (or nested) window whose WM_NAME or _NET_WM_NAME is title, or 0.
unsigned long find_window(const XDisplay &display, const std::string &title);
// find_window, waited for; 0 when no such window came within the limit.
unsigned long wait_for_window(const XDisplay &display, const std::string &title, Millis limit = 15000ms);
// Activates the window through the window manager and waits until it has the
// input focus, so that keys sent next reach it.
bool focus_window(const XDisplay &display, unsigned long window, Millis limit = 5000ms);
// Asks the window manager to close the window (_NET_CLOSE_WINDOW, as its
// title-bar button or Alt+F4 would), whatever has the focus.
bool wm_close(const XDisplay &display, unsigned long window);
// Whether the window exists and is mapped with all its ancestors.
bool window_viewable(const XDisplay &display, unsigned long window);
// Whether a pop-up menu (a viewable top-level window of that EWMH type) is on screen.
bool popup_menu_shown(const XDisplay &display);
// Runs xdotool with the arguments on the display; its standard output.
std::string xdotool(const XDisplay &display, const std::vector<std::string> &args, Millis limit = 15000ms);

// A folder of fake commands put first on PATH. Each call of a fake records its
// argv, the chosen environment variables and its standard input, then prints
// the answer it was given and exits with its status.
struct FakeAnswer {
  std::string out;
  std::string err;
  int status = 0;
};
struct FakeCall {
  std::vector<std::string> argv;  // argv[0] is the command name
  std::map<std::string, std::string> env;
  std::string stdin_data;
};
class FakeCommands {
 public:
  // record_env: variables each fake records when set.
  explicit FakeCommands(std::vector<std::string> record_env = {});
  // Adds or replaces a fake.
  void add(const std::string &name, const FakeAnswer &answer = {});
  // A fake whose body is the given shell script (it still records its call first).
  void add_script(const std::string &name, const std::string &script);
  const std::string &dir() const { return dir_.path(); }
  // PATH with the fakes' folder first.
  Env env(Env base = Env::inherit()) const;
  std::vector<FakeCall> calls(const std::string &name) const;
  std::vector<FakeCall> all_calls() const;  // in call order

 private:
  TempDir dir_;
  std::vector<std::string> record_env_;
};

// Runs argv as the user nobody (uid and gid 65534, no supplementary groups).
// The caller must be root.
RunResult run_as_nobody(const std::vector<std::string> &argv, const RunOptions &opts = {});

// Fixture files bound over fixed system paths, visible only to commands run
// through this object (each run gets a private mount namespace).
class MountNamespace {
 public:
  // Binds the fixture file or folder at source over target. A missing target
  // is created inside the namespace only, over an overlay of its parent.
  MountNamespace &bind(const std::string &source, const std::string &target);
  RunResult run(const std::vector<std::string> &argv, const RunOptions &opts = {}) const;
  // The same as a running child.
  std::unique_ptr<Process> spawn(const std::vector<std::string> &argv, const RunOptions &opts = {}) const;
  // argv wrapped in the namespace set-up.
  std::vector<std::string> wrap(const std::vector<std::string> &argv) const;
  // Runs argv chrooted into a fresh tmpfs, as on a live system: /usr, /etc,
  // /dev, /proc, /sys (with the binds above), the merged-usr links, the
  // temporary folder and the folders in extra are bound in.
  MountNamespace &tmpfs_root(const std::vector<std::string> &extra = {});

 private:
  std::string root_script() const;
  std::vector<std::pair<std::string, std::string>> binds_;
  std::shared_ptr<TempDir> scratch_;
  bool tmpfs_root_ = false;
  std::vector<std::string> root_extra_;
};

bool is_root();

// argv run in a network namespace of its own after the shell commands of
// setup (under "set -e"; links and routes made with ip, say). Abstract
// sockets, such as a session bus's, are out of reach there.
std::vector<std::string> in_network_namespace(const std::string &setup, const std::vector<std::string> &argv);

// A crypt hash of password made by an outside tool: "sha512" through
// openssl passwd -6, "yescrypt" through mkpasswd (package whois); "" when
// the tool is missing.
std::string password_hash(const std::string &scheme, const std::string &password);

// What desktop-file-validate says against a desktop entry, a line each,
// without its complaint that the desktop's own name "Ombel" is not in the
// registry of desktop names; nullopt when the validator is not installed.
std::optional<std::vector<std::string>> desktop_entry_problems(const std::string &path);

// A loopback TCP port that nobody listened on at the time of asking.
std::string free_port();

}  // namespace harness
