/*
 * Builds the surroundings in which the tests run the real locker: a display, fixture account files
 * bound over those in /etc, and a shell script that prepares the binary and drops to uid 65534.
 * The constructor writes the fixtures and registers the binds, so they are in place before run or
 * spawn starts anything in the namespace. Input goes in through xdotool. Results are read back
 * through the test's own X connection, for windows, and through screenshots, for colours.
 */
#include "lock_world.h"

#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "files.h"

using namespace std::chrono_literals;

namespace {

// Xlib's default handler ends the process on an error. A window can vanish between being listed
// and being queried, and with this handler the query just fails.
int ignore_x_error(Display *, XErrorEvent *) {
  return 0;
}

// Inside single quotes the shell treats nothing as special, so only a quote needs care: it closes
// the string, adds an escaped quote and reopens it. it's becomes 'it'\''s'.
std::string quote(const std::string &s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

}  // namespace

LockWorld::LockWorld(const std::string &shadow_hash, bool no_entry) {
  // The handler applies to the whole process, not just to this connection.
  XSetErrorHandler(ignore_x_error);
  dpy = display.connect();
  if (!dpy) throw std::runtime_error("no display");
  // The locker runs as another user, who must be able to enter this folder and read the copied
  // cookie in it.
  chmod(auth_dir.path().c_str(), 0755);
  auth = auth_dir.write("Xauthority", read_file(display.authority()).value_or(""), 0644);
  if (chown(home.path().c_str(), 65534, 65534) != 0) throw std::runtime_error("chown home");
  std::string passwd = "root:x:0:0:root:/root:/bin/sh\n";
  if (!no_entry) passwd += "nobody:x:65534:65534:Lock Tester,,,:" + home.path() + ":/bin/sh\n";
  // nobody's line stays even with no_entry, so that case lacks only the passwd entry.
  std::string shadow = "root:*:19000:0:99999:7:::\nnobody:" + shadow_hash + ":19000:0:99999:7:::\n";
  // Only the fixture files answer: no user made up by another NSS source.
  ns.bind(etc.write("nsswitch.conf", "passwd: files\ngroup: files\nshadow: files\n"), "/etc/nsswitch.conf");
  // Mode 0600 keeps the hash from a locker without the setuid bit.
  ns.bind(etc.write("passwd", passwd), "/etc/passwd").bind(etc.write("shadow", shadow, 0600), "/etc/shadow");
}

LockWorld::~LockWorld() {
  if (dpy) XCloseDisplay(dpy);
}

harness::Env LockWorld::env() const {
  harness::Env e = harness::Env::inherit();
  e.set("DISPLAY", display.name()).set("XAUTHORITY", auth).set("HOME", home.path());
  return e;
}

std::vector<std::string> LockWorld::argv(bool setuid, const std::vector<std::string> &args, bool watcher) const {
  std::string copy = bin.path() + "/ombel-lock";
  // A setuid bit has no effect on a file system mounted nosuid, so the copy goes on a fresh tmpfs.
  // It is made while the script is still root, which makes root its owner.
  std::string script = "set -e\nmount -t tmpfs -o mode=0755 tmpfs " + quote(bin.path()) + "\ncp " +
                       quote(harness::bin_path("ombel-lock")) + " " + quote(copy) + "\nchmod " +
                       (setuid ? "4755 " : "0755 ") + quote(copy) + "\n";
  if (watcher) {
    std::string watch = bin.path() + "/ombel-lock-watch";
    script += "cp " + quote(harness::bin_path("ombel-lock-watch")) + " " + quote(watch) + "\nchmod 0755 " +
              quote(watch) + "\nexport PATH=" + quote(bin.path()) + ":/usr/bin:/bin OMBEL_LOCK_DEBUG=1\n";
    // From here on copy names the program to start. The locker stays beside it with its own mode
    // and is found through PATH.
    copy = watch;
  }
  // Privileges are dropped last, since mounting and copying need root. exec leaves no shell
  // waiting in between, and "$@" passes the arguments on unsplit.
  script += "exec setpriv --reuid=65534 --regid=65534 --clear-groups -- " + quote(copy) + " \"$@\"\n";
  // After -c SCRIPT, sh takes the next word as $0; "lock" fills that place so that args start at
  // $1.
  std::vector<std::string> full = {"/bin/sh", "-c", script, "lock"};
  full.insert(full.end(), args.begin(), args.end());
  return full;
}

harness::RunResult LockWorld::run(bool setuid, const std::vector<std::string> &args) const {
  harness::RunOptions o;
  o.env = env();
  return ns.run(argv(setuid, args), o);
}

std::unique_ptr<harness::Process> LockWorld::spawn(const std::vector<std::string> &args) const {
  harness::RunOptions o;
  o.env = env();
  return ns.spawn(argv(true, args), o);
}

std::unique_ptr<harness::Process> LockWorld::spawn_watcher() const {
  harness::RunOptions o;
  o.env = env();
  return ns.spawn(argv(true, {}, true), o);
}

Window LockWorld::lock_window() const {
  Window root = DefaultRootWindow(dpy), parent, *kids = nullptr;
  unsigned n = 0;
  if (!XQueryTree(dpy, root, &root, &parent, &kids, &n)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < n && !found; i++) {
    XWindowAttributes wa;
    if (XGetWindowAttributes(dpy, kids[i], &wa) && wa.override_redirect && wa.map_state == IsViewable &&
        wa.x == 0 && wa.y == 0 && wa.width == DisplayWidth(dpy, 0) && wa.height == DisplayHeight(dpy, 0))
      found = kids[i];
  }
  if (kids) XFree(kids);
  return found;
}

bool LockWorld::wait_locked() const {
  // The window can be viewable before anything is drawn in it, hence the second condition. The
  // screenshot is taken only once a window has been found.
  return harness::wait_until([&] { return lock_window() && border() == kDim; }, 15000ms, 50ms);
}

uint32_t LockWorld::border() const {
  return box_border_colour(harness::screenshot(display));
}

bool LockWorld::wait_border(uint32_t colour) const {
  return harness::wait_until([&] { return border() == colour; }, 10000ms, 50ms);
}

void LockWorld::type(const std::string &text) const {
  harness::xdotool(display, {"type", "--delay", "20", text});
}

void LockWorld::key(const std::string &keys) const {
  harness::xdotool(display, {"key", keys});
}

harness::Image LockWorld::shot(const std::string &name) const {
  harness::Image img = harness::screenshot(display);
  img.save_png(harness::build_dir() + "/tests/" + name + ".png");
  return img;
}

std::unique_ptr<harness::Process> LockWorld::focused_probe(unsigned long *window) const {
  harness::RunOptions o;
  o.env = harness::Env::inherit().merge(display.env());
  auto xev = std::make_unique<harness::Process>(std::vector<std::string>{"xev"}, o);
  *window = harness::wait_for_window(display, "Event Tester");
  // A window of 0 means xev's never appeared; the caller has to check for it.
  if (*window) harness::xdotool(display, {"windowfocus", "--sync", std::to_string(*window)});
  return xev;
}

uint32_t box_border_colour(const harness::Image &img) {
  uint32_t best = 0;
  int best_run = 0;
  for (int y = 0; y < img.height; y++) {
    int run = 0;
    for (int x = 0; x < img.width; x++) {
      uint32_t p = img.pixel(x, y);
      // Counts equal neighbours within one row, starting again at 1 at the left edge or on a new
      // colour: A A B gives 1, 2, 1.
      run = x > 0 && p == img.pixel(x - 1, y) ? run + 1 : 1;
      if (p != 0 && p != 0x15171b && run > best_run) best = p, best_run = run;
    }
  }
  // Short runs, such as strokes of text, are no border: under 100 pixels the answer is 0.
  return best_run >= 100 ? best : 0;
}

std::string lock_missing_tool() {
  if (!harness::is_root()) return "needs root for the mount namespace and the setuid copy";
  for (const char *tool : {"Xvfb", "xdotool", "setpriv", "unshare", "openssl"}) {
    // command -v is built into the shell, so it has to be run through sh.
    harness::RunResult r = harness::run_program({"sh", "-c", std::string("command -v ") + tool});
    if (!r.exited(0)) return std::string(tool) + " missing";
  }
  return "";
}
