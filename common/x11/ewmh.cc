#include "x11/ewmh.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <utility>

namespace {

bool trapped_error = false;

int trap_handler(Display *, XErrorEvent *) {
  trapped_error = true;
  return 0;
}

}  // namespace

XErrorTrap::XErrorTrap(Display *dpy) : dpy_(dpy) {
  XSync(dpy_, False);
  saved_error_ = trapped_error;
  trapped_error = false;
  old_ = XSetErrorHandler(trap_handler);
}

bool XErrorTrap::end() {
  if (ended_) return false;
  ended_ = true;
  XSync(dpy_, False);
  bool error = trapped_error;
  XSetErrorHandler(old_);
  // An outer trap keeps what it had caught before this one began.
  trapped_error = saved_error_;
  return error;
}

XErrorTrap::~XErrorTrap() {
  end();
}

XProperty::~XProperty() {
  if (data_) XFree(data_);
}

XProperty::XProperty(XProperty &&other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      type_(other.type_),
      format_(other.format_),
      count_(std::exchange(other.count_, 0)) {}

XProperty &XProperty::operator=(XProperty &&other) noexcept {
  if (this != &other) {
    if (data_) XFree(data_);
    data_ = std::exchange(other.data_, nullptr);
    type_ = other.type_;
    format_ = other.format_;
    count_ = std::exchange(other.count_, 0);
  }
  return *this;
}

XProperty x_get_property(Display *dpy, Window window, Atom property, Atom type) {
  XProperty p;
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char *data = nullptr;
  XErrorTrap trap(dpy);
  int status = XGetWindowProperty(dpy, window, property, 0, X_PROPERTY_MAX_UNITS, False, type, &actual,
                                  &format, &count, &after, &data);
  bool error = trap.end();
  bool usable = !error && status == Success && data && actual != None && count > 0 &&
                (type == AnyPropertyType || actual == type);
  if (!usable) {
    if (data) XFree(data);
    return p;
  }
  p.data_ = data;
  p.type_ = actual;
  p.format_ = format;
  p.count_ = count;
  return p;
}

bool cardinal_property(Display *dpy, Window window, Atom property, unsigned long *out) {
  XProperty p = x_get_property(dpy, window, property, XA_CARDINAL);
  if (!p || p.format() != 32) return false;
  *out = p.item(0);
  return true;
}

Window active_window_read(Display *dpy, Window root) {
  XProperty p = x_get_property(dpy, root, XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False), XA_WINDOW);
  if (!p || p.format() != 32) return 0;
  return static_cast<Window>(p.item(0));
}

// EWMH "Root Window Messages": source indication and mask as the standard asks.
void ewmh_client_message(Display *dpy, Window root, Window window, Atom type, long l0, long l1, long l2) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.serial = 0;
  ev.xclient.send_event = True;
  ev.xclient.display = dpy;
  ev.xclient.window = window;
  ev.xclient.message_type = type;
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = l0;
  ev.xclient.data.l[1] = l1;
  ev.xclient.data.l[2] = l2;
  XErrorTrap trap(dpy);
  XSendEvent(dpy, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  trap.end();
  XFlush(dpy);
}

Time x_server_time(Display *dpy, Window window, Atom property) {
  XChangeProperty(dpy, window, property, property, 8, PropModeAppend, nullptr, 0);
  XEvent ev;
  XWindowEvent(dpy, window, PropertyChangeMask, &ev);
  return ev.xproperty.time;
}

void manager_announce(Display *dpy, Atom selection, Window owner, Time when) {
  Window root = RootWindow(dpy, DefaultScreen(dpy));
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = root;
  ev.xclient.message_type = XInternAtom(dpy, "MANAGER", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(when);
  ev.xclient.data.l[1] = static_cast<long>(selection);
  ev.xclient.data.l[2] = static_cast<long>(owner);
  XSendEvent(dpy, root, False, StructureNotifyMask, &ev);
  XFlush(dpy);
}

void window_iconify(Display *dpy, Window window) {
  XErrorTrap trap(dpy);
  XIconifyWindow(dpy, window, DefaultScreen(dpy));
  trap.end();
  XFlush(dpy);
}
