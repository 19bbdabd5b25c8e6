/*
 * Runs a private X server, window manager and session bus for window tests, and reads back what is
 * on the screen. An XDisplay writes a cookie file, starts Xvfb with it, learns the display number
 * from a pipe and, if asked, starts Openbox and waits until it manages windows. The helpers then
 * take that XDisplay and either open a short connection of their own or start a client program
 * with its environment. A server, manager or bus that does not come up makes the constructor
 * throw, while the helpers answer with an empty value, 0 or false. Some helpers swap Xlib's error
 * handler, which the whole process shares, and put it back before they return.
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "harness.h"

namespace harness {

namespace {

// An Xauthority entry for any display (FamilyWild) with a random cookie.
std::string auth_entry() {
  // Xauthority numbers are 16 bits, high byte first: the name's length 18 becomes the bytes 00 12.
  auto put16 = [](std::string &s, size_t v) {
    s += static_cast<char>((v >> 8) & 0xff);
    s += static_cast<char>(v & 0xff);
  };
  std::random_device rd;
  std::string cookie;
  for (int i = 0; i < 16; ++i) cookie += static_cast<char>(rd() & 0xff);
  const std::string name = "MIT-MAGIC-COOKIE-1";
  std::string e;
  // Family, address, display number, name and cookie follow in this order, each but the family
  // with its length before it. The display number is left empty because Xvfb has yet to choose it
  // when the file is written.
  put16(e, 0xffff);
  put16(e, 0);
  put16(e, 0);
  put16(e, name.size());
  e += name;
  put16(e, cookie.size());
  e += cookie;
  return e;
}

// Reads the display number Xvfb writes to -displayfd.
std::string read_display_number(int fd, Millis limit) {
  std::string got;
  auto end = std::chrono::steady_clock::now() + scaled(limit);
  // The number may arrive in pieces, "9" and then "9\n", so reading goes on until the newline.
  // poll waits at most 100 ms at a time so that the deadline is checked even when nothing comes.
  while (got.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[32];
    ssize_t n = read(fd, buf, sizeof buf);
    // A read of 0 means that every write end is closed, as when Xvfb has died: the result is then
    // empty without waiting out the limit.
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  size_t nl = got.find('\n');
  return nl == std::string::npos ? "" : got.substr(0, nl);
}

// Closes its connection on every way out of a helper. dpy is null if the connection failed, so
// users test it first.
struct XConn {
  Display *dpy;
  explicit XConn(const XDisplay &d) : dpy(d.connect()) {}
  ~XConn() {
    if (dpy) XCloseDisplay(dpy);
  }
};

bool selection_owned(const XDisplay &d, const char *selection) {
  XConn c(d);
  if (!c.dpy) return false;
  Atom a = XInternAtom(c.dpy, selection, False);
  return XGetSelectionOwner(c.dpy, a) != None;
}

// Xlib hands out 32-bit property items as an array of longs, which is why the cast to Window works
// on 64-bit systems too. A root without the property leaves data null or n at 0, and the answer is
// false.
bool in_client_list(Display *dpy, Window w) {
  Atom type;
  int format;
  unsigned long n = 0, after;
  unsigned char *data = nullptr;
  bool found = false;
  if (XGetWindowProperty(dpy, DefaultRootWindow(dpy), XInternAtom(dpy, "_NET_CLIENT_LIST", False), 0, 4096, False,
                         XA_WINDOW, &type, &format, &n, &after, &data) == Success &&
      data) {
    for (unsigned long i = 0; i < n; i++) found = found || reinterpret_cast<Window *>(data)[i] == w;
    XFree(data);
  }
  return found;
}

// The window manager owns its selection before it manages windows, and a
// window mapped while it is still starting may stay unmanaged: probe windows,
// a new one each second, until one is listed (and then all gone again). The
// probes stay until then, as a busy manager may list one late.
bool wm_manages_windows(const XDisplay &d) {
  XConn c(d);
  if (!c.dpy) return false;
  std::vector<Window> probes;
  auto any_listed = [&] {
    return std::any_of(probes.begin(), probes.end(), [&](Window w) { return in_client_list(c.dpy, w); });
  };
  bool listed = false;
  // At most 20 probes are made, each given 1000 ms before the next one joins it.
  for (int attempt = 0; attempt < 20 && !listed; attempt++) {
    probes.push_back(XCreateSimpleWindow(c.dpy, DefaultRootWindow(c.dpy), 0, 0, 10, 10, 0, 0, 0));
    XMapWindow(c.dpy, probes.back());
    XFlush(c.dpy);
    listed = wait_until(any_listed, 1000ms);
  }
  for (Window probe : probes) XDestroyWindow(c.dpy, probe);
  XFlush(c.dpy);
  // The manager drops a destroyed window from its list only once it has handled the event, so this
  // waits for that. The ids stay in probes for the comparison.
  return listed && wait_until([&] { return !any_listed(); }, 10000ms);
}

std::string window_title(Display *dpy, Window w) {
  Atom net_name = XInternAtom(dpy, "_NET_WM_NAME", False);
  Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
  Atom type;
  int format;
  unsigned long n, after;
  unsigned char *data = nullptr;
  std::string title;
  if (XGetWindowProperty(dpy, w, net_name, 0, 1024, False, utf8, &type, &format, &n, &after, &data) ==
          Success &&
      data) {
    title.assign(reinterpret_cast<char *>(data), n);
    XFree(data);
    // An empty or missing _NET_WM_NAME falls through to the older WM_NAME.
    if (!title.empty()) return title;
  }
  char *name = nullptr;
  if (XFetchName(dpy, w, &name) && name) {
    title = name;
    XFree(name);
  }
  return title;
}

// Tests the direct children before it goes deeper, so a match among them wins. The descent is
// needed because a window manager puts client windows inside its frames. The start window itself
// is not compared, and 0 means no match.
Window find_in(Display *dpy, Window w, const std::string &title) {
  Window root, parent, *kids = nullptr;
  unsigned n = 0;
  if (!XQueryTree(dpy, w, &root, &parent, &kids, &n)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < n && !found; ++i)
    if (window_title(dpy, kids[i]) == title) found = kids[i];
  for (unsigned i = 0; i < n && !found; ++i) found = find_in(dpy, kids[i], title);
  if (kids) XFree(kids);
  return found;
}

// Counts the zero bits below the mask: 0xff0000 gives 16. A mask of 0 gives 0 and does not loop.
int mask_shift(unsigned long mask) {
  int s = 0;
  while (mask && !(mask & 1)) {
    mask >>= 1;
    ++s;
  }
  return s;
}

}  // namespace

XDisplay::XDisplay() : XDisplay(Options{}) {}

XDisplay::XDisplay(const Options &opts) : dir_("ombel-x") { start(opts); }

void XDisplay::start(const Options &opts) {
  // The cookie file must exist before Xvfb starts, as the server reads it through -auth and
  // clients prove themselves with the same cookie.
  auth_ = dir_.write("Xauthority", auth_entry(), 0600);
  int fds[2];
  if (pipe(fds) != 0) return;
  // The write end must reach Xvfb as a known descriptor: keep it open across exec.
  int wfd = fcntl(fds[1], F_DUPFD, 20);
  close(fds[1]);
  std::vector<std::string> argv = {"Xvfb", "-displayfd", std::to_string(wfd), "-auth", auth_,
                                   "-nolisten", "tcp", "-noreset"};
  std::string geom = std::to_string(opts.width) + "x" + std::to_string(opts.height) + "x" +
                     std::to_string(opts.depth);
  for (int s = 0; s < opts.screens; ++s) {
    argv.push_back("-screen");
    argv.push_back(std::to_string(s));
    argv.push_back(geom);
  }
  // Joins the screens into one large desktop; without it each would be a separate X screen.
  if (opts.screens > 1) argv.push_back("+xinerama");
  if (!opts.mit_shm) {
    argv.push_back("-extension");
    argv.push_back("MIT-SHM");
  }
  RunOptions ro;
  ro.keep_fds = {wfd};
  server_ = std::make_unique<Process>(argv, ro);
  // Xvfb has its own copy by now. If this one stayed open, the read end would never see the end of
  // the pipe when Xvfb dies.
  close(wfd);
  std::string num = read_display_number(fds[0], 15000ms);
  close(fds[0]);
  // After a throw in the constructor the destructor does not run, but the members are still
  // destroyed, and the server's Process with them.
  if (num.empty()) throw std::runtime_error("Xvfb did not start: " + server_->err());
  name_ = ":" + num;
  if (opts.openbox && !start_openbox()) throw std::runtime_error("openbox did not start");
}

// The window manager is a client of the server, so it goes first; otherwise it would lose its
// connection while running.
XDisplay::~XDisplay() {
  wm_.reset();
  server_.reset();
}

Env XDisplay::env() const {
  Env e;
  e.set("DISPLAY", name_).set("XAUTHORITY", auth_);
  return e;
}

// Changes this process for good, replacing earlier values, whereas env() only describes what a
// child should get.
void XDisplay::export_env() const {
  setenv("DISPLAY", name_.c_str(), 1);
  setenv("XAUTHORITY", auth_.c_str(), 1);
}

// The caller owns the connection and closes it; null means that it failed. XAUTHORITY stays set
// afterwards, so with two displays each connect points it to its own file again.
Display *XDisplay::connect() const {
  // Xlib finds the cookie through XAUTHORITY only.
  setenv("XAUTHORITY", auth_.c_str(), 1);
  return XOpenDisplay(name_.c_str());
}

bool XDisplay::wm_running() const { return selection_owned(*this, "WM_S0"); }

// Owning the selection is only the first stage; the second waits for a probe window to be managed.
// If a manager already owns it, none is started.
bool XDisplay::start_openbox() {
  if (wm_running()) return true;
  RunOptions ro;
  ro.env.merge(env());
  // A home of its own, so that Openbox reads only the system configuration.
  ro.env.set("HOME", dir_.path()).set("XDG_CONFIG_HOME", dir_.path() + "/config");
  wm_ = std::make_unique<Process>(std::vector<std::string>{"openbox", "--sm-disable"}, ro);
  return wait_until([this] { return wm_running(); }, 10000ms, 50ms) && wm_manages_windows(*this);
}

SessionBus::SessionBus() {
  daemon_ = std::make_unique<Process>(
      std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--print-address=1"});
  wait_until([this] { return daemon_->out().find('\n') != std::string::npos; }, 10000ms);
  std::string out = daemon_->out();
  // The address is the first line of output. If nothing was printed within the limit it is empty,
  // and the constructor throws.
  address_ = out.substr(0, out.find('\n'));
  if (address_.empty()) throw std::runtime_error("dbus-daemon did not start: " + daemon_->err());
}

SessionBus::~SessionBus() = default;

bool bus_name_owned(const Env &env, const std::string &name) {
  RunOptions o;
  o.env = env;
  RunResult r = run_program({"gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                             "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner", name},
                            o);
  // gdbus prints "(true,)" or "(false,)"; a failed call has a nonzero status and counts as not
  // owned.
  return r.exited(0) && r.out.find("true") != std::string::npos;
}

Env SessionBus::env() const {
  Env e;
  e.set("DBUS_SESSION_BUS_ADDRESS", address_);
  return e;
}

// Pixels are read from the root even for a single window, so whatever covers the window is in the
// image. A failure returns the image before its size is set.
Image screenshot(const XDisplay &display, unsigned long window) {
  Image img;
  XConn c(display);
  if (!c.dpy) return img;
  Window root = DefaultRootWindow(c.dpy);
  int x = 0, y = 0;
  XWindowAttributes wa;
  if (!XGetWindowAttributes(c.dpy, window ? window : root, &wa)) return img;
  int w = wa.width, h = wa.height;
  if (window) {
    // What a person sees: the window's rectangle on the screen.
    Window child;
    XTranslateCoordinates(c.dpy, window, root, 0, 0, &x, &y, &child);
    int sw = DisplayWidth(c.dpy, DefaultScreen(c.dpy)), sh = DisplayHeight(c.dpy, DefaultScreen(c.dpy));
    // XGetImage fails for a rectangle that leaves the screen, so it is cut to fit: a window 100
    // wide at x = -10 gives 90 columns from x = 0. Nothing left means an empty image.
    if (x < 0) w += x, x = 0;
    if (y < 0) h += y, y = 0;
    w = std::min(w, sw - x);
    h = std::min(h, sh - y);
    if (w <= 0 || h <= 0) return img;
  }
  XImage *xi = XGetImage(c.dpy, root, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes,
                         ZPixmap);
  if (!xi) return img;
  int rs = mask_shift(xi->red_mask), gs = mask_shift(xi->green_mask), bs = mask_shift(xi->blue_mask);
  img.width = w;
  img.height = h;
  img.pixels.resize(static_cast<size_t>(w) * h);
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) {
      unsigned long p = XGetPixel(xi, i, j);
      uint32_t r = ((p & xi->red_mask) >> rs) & 0xff, g = ((p & xi->green_mask) >> gs) & 0xff,
               b = ((p & xi->blue_mask) >> bs) & 0xff;
      // Rows follow each other from the top: in an image 320 wide the pixel (60, 50) has index 50
      // * 320 + 60 = 16060.
      img.pixels[static_cast<size_t>(j) * w + i] = (r << 16) | (g << 8) | b;
    }
  XDestroyImage(xi);
  return img;
}

bool Image::save_png(const std::string &path) const {
  std::vector<uint8_t> rgb(pixels.size() * 3);
  for (size_t i = 0; i < pixels.size(); ++i) {
    rgb[i * 3] = (pixels[i] >> 16) & 0xff;
    rgb[i * 3 + 1] = (pixels[i] >> 8) & 0xff;
    rgb[i * 3 + 2] = pixels[i] & 0xff;
  }
  png_image pi;
  memset(&pi, 0, sizeof pi);
  pi.version = PNG_IMAGE_VERSION;
  pi.width = static_cast<png_uint_32>(width);
  pi.height = static_cast<png_uint_32>(height);
  pi.format = PNG_FORMAT_RGB;
  return png_image_write_to_file(&pi, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
}

Image solid_image(int width, int height, uint32_t color) {
  Image img;
  img.width = width;
  img.height = height;
  img.pixels.assign(static_cast<size_t>(width) * height, color);
  return img;
}

Image load_png(const std::string &path) {
  Image img;
  png_image pi;
  memset(&pi, 0, sizeof pi);
  pi.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&pi, path.c_str())) return img;
  // The format is set after the header is read, which fills it with the file's own, and before
  // PNG_IMAGE_SIZE, which depends on it. libpng then converts grey or palette files to RGB.
  pi.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(pi));
  if (!png_image_finish_read(&pi, nullptr, rgb.data(), 0, nullptr)) return img;
  img.width = static_cast<int>(pi.width);
  img.height = static_cast<int>(pi.height);
  img.pixels.resize(static_cast<size_t>(img.width) * img.height);
  for (size_t i = 0; i < img.pixels.size(); ++i)
    img.pixels[i] = (uint32_t(rgb[i * 3]) << 16) | (uint32_t(rgb[i * 3 + 1]) << 8) | rgb[i * 3 + 2];
  return img;
}

unsigned long find_window(const XDisplay &display, const std::string &title) {
  XConn c(display);
  if (!c.dpy) return 0;
  // Windows may go while the tree is walked: their errors are not the test's.
  auto old = XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
  Window found = find_in(c.dpy, DefaultRootWindow(c.dpy), title);
  // Errors arrive late, so the sync brings them in while the quiet handler is still set. Xlib's
  // default handler would end the process.
  XSync(c.dpy, False);
  XSetErrorHandler(old);
  return found;
}

// Viewable means that the window and all its ancestors are mapped, so a window inside an unmapped
// frame does not count.
bool window_viewable(const XDisplay &display, unsigned long window) {
  if (!window) return false;
  XConn c(display);
  if (!c.dpy) return false;
  auto old = XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });  // it may be gone
  XWindowAttributes wa;
  bool viewable = XGetWindowAttributes(c.dpy, window, &wa) && wa.map_state == IsViewable;
  XSync(c.dpy, False);
  XSetErrorHandler(old);
  return viewable;
}

// Looks only at direct children of the root, where menus sit because window managers do not frame
// them. Unmapped ones are skipped, since toolkits may keep a closed menu's window.
bool popup_menu_shown(const XDisplay &display) {
  XConn c(display);
  if (!c.dpy) return false;
  auto old = XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
  Atom type_prop = XInternAtom(c.dpy, "_NET_WM_WINDOW_TYPE", False);
  Atom menu = XInternAtom(c.dpy, "_NET_WM_WINDOW_TYPE_POPUP_MENU", False);
  Window root, parent, *kids = nullptr;
  unsigned n = 0;
  bool shown = false;
  if (XQueryTree(c.dpy, DefaultRootWindow(c.dpy), &root, &parent, &kids, &n)) {
    for (unsigned i = 0; i < n && !shown; ++i) {
      XWindowAttributes wa;
      if (!XGetWindowAttributes(c.dpy, kids[i], &wa) || wa.map_state != IsViewable) continue;
      Atom type;
      int format;
      unsigned long count = 0, after;
      unsigned char *data = nullptr;
      if (XGetWindowProperty(c.dpy, kids[i], type_prop, 0, 16, False, XA_ATOM, &type, &format, &count, &after,
                             &data) == Success &&
          data) {
        auto *atoms = reinterpret_cast<Atom *>(data);
        // The property is a list of types in order of preference, so the menu type counts at any
        // place in it.
        for (unsigned long k = 0; k < count; ++k) shown = shown || atoms[k] == menu;
        XFree(data);
      }
    }
    if (kids) XFree(kids);
  }
  XSync(c.dpy, False);
  XSetErrorHandler(old);
  return shown;
}

}  // namespace harness

namespace harness {

// The condition stores the id as it tests it, so the last search gives the result: 0 if the limit
// passed without a match.
unsigned long wait_for_window(const XDisplay &display, const std::string &title, Millis limit) {
  unsigned long id = 0;
  wait_until([&] { return (id = find_window(display, title)) != 0; }, limit);
  return id;
}

std::string xdotool(const XDisplay &display, const std::vector<std::string> &args, Millis limit) {
  std::vector<std::string> argv{"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  RunOptions o;
  o.env.merge(display.env());
  o.timeout = limit;
  return run_program(argv, o).out;
}

// With -i the argument is a window id and not a title. True means that the request was sent; the
// window may still be open.
bool wm_close(const XDisplay &display, unsigned long window) {
  RunOptions o;
  o.env.merge(display.env());
  return run_program({"wmctrl", "-i", "-c", std::to_string(window)}, o).exited(0);
}

// The limit applies twice, to the activation and then to the wait for the focus, so the call can
// take about double. xdotool prints the id in decimal with a newline, hence the comparison with id
// and "\n".
bool focus_window(const XDisplay &display, unsigned long window, Millis limit) {
  std::string id = std::to_string(window);
  xdotool(display, {"windowactivate", "--sync", id}, limit);
  // The window manager hands the input focus over after it marks the window active.
  return wait_until([&] { return xdotool(display, {"getwindowfocus"}) == id + "\n"; }, limit, 50ms);
}

}  // namespace harness
