#include "su_screen.h"

#include <X11/Xlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

using namespace std::chrono_literals;

std::vector<std::string> as_nobody(const std::vector<std::string> &argv) {
  std::vector<std::string> full = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
  full.insert(full.end(), argv.begin(), argv.end());
  return full;
}

// Windows come and go while the test looks at them: an error on a window
// that is gone only means it is gone.
static int ignore_x_error(Display *, XErrorEvent *) {
  return 0;
}

SuScreen::SuScreen() {
  XSetErrorHandler(ignore_x_error);
  harness::XDisplay::Options o;
  o.openbox = true;
  display_ = std::make_unique<harness::XDisplay>(o);
  // A copy of the cookie that nobody can read.
  chmod(auth_dir_.path().c_str(), 0755);
  auth_ = auth_dir_.write("Xauthority", harness::file_text(display_->authority()), 0644);
  if (chown(home_.path().c_str(), 65534, 65534) != 0) throw std::runtime_error("chown home");
  world.open_to_nobody();
}

SuScreen::~SuScreen() {
  if (runner_.joinable()) runner_.join();
}

harness::Env SuScreen::env() const {
  harness::Env e = harness::Env::inherit();
  for (const char *v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR",
                        "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "OMBEL_SU_DEBUG"})
    e.unset(v);
  e.set("DISPLAY", display_->name()).set("XAUTHORITY", auth_).set("HOME", home_.path());
  e.set("PATH", world.path()).set("GDK_BACKEND", "x11").unset("NO_AT_BRIDGE");
  return e;
}

void SuScreen::start(const std::vector<std::string> &cmd, const harness::MountNamespace *ns) {
  std::vector<std::string> argv = {harness::bin_path("ombel-su")};
  argv.insert(argv.end(), cmd.begin(), cmd.end());
  harness::RunOptions opts;
  opts.env = env();
  opts.timeout = 60000ms;
  runner_ = std::thread([this, argv, opts, ns] {
    result_ = ns ? ns->run(as_nobody(argv), opts) : harness::run_as_nobody(argv, opts);
    done_ = true;
  });
}

harness::RunResult SuScreen::finish() {
  if (runner_.joinable()) runner_.join();
  return result_;
}

unsigned long SuScreen::window() const {
  return harness::find_window(*display_, "Administrator rights");
}

bool SuScreen::window_viewable() const { return harness::window_viewable(*display_, window()); }

bool SuScreen::wait_window() {
  bool shown = harness::wait_until([&] { return done_ || window_viewable(); }, 30000ms, 50ms);
  if (!shown || done_) return false;
  std::this_thread::sleep_for(400ms);  // focus and the keyboard grab
  return true;
}

bool SuScreen::wait_hidden() {
  return harness::wait_until([&] { return done_ || !window_viewable(); }, 30000ms, 50ms);
}

harness::RunResult SuScreen::xdotool(const std::vector<std::string> &args) {
  std::vector<std::string> argv = {"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  harness::RunOptions opts;
  opts.env = harness::Env::inherit().merge(display_->env());
  return harness::run_program(argv, opts);
}

void SuScreen::type_and_enter(const std::string &text) {
  xdotool({"type", "--delay", "15", text});
  xdotool({"key", "Return"});
}

void SuScreen::key(const std::string &keys) {
  xdotool({"key", keys});
}

harness::Image SuScreen::shot(const std::string &name) {
  harness::Image img = harness::screenshot(*display_);
  img.save_png(harness::build_dir() + "/tests/" + name + ".png");
  return img;
}

bool has_retry_red(const harness::Image &img) {
  int hits = 0;
  for (uint32_t p : img.pixels) {
    int r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
    if (r > 200 && g > 70 && g < 110 && b > 50 && b < 90) ++hits;
  }
  return hits > 20;
}
