// Reading X properties and sending EWMH requests, for the panel, the dock and
// the tray. Every call runs under an X error trap, so a window that vanished
// gives no data and no error.
#pragma once

#include <X11/Xlib.h>

#include <cstddef>

// Catches X errors from its start to end() (or its end of life), syncing the
// connection at both points. Traps nest.
class XErrorTrap {
 public:
  explicit XErrorTrap(Display *dpy);
  ~XErrorTrap();
  XErrorTrap(const XErrorTrap &) = delete;
  XErrorTrap &operator=(const XErrorTrap &) = delete;
  // True when an X error arrived while the trap was set.
  bool end();

 private:
  Display *dpy_;
  XErrorHandler old_ = nullptr;
  bool ended_ = false;
  bool saved_error_ = false;
};

// A property's value as Xlib returns it; format-32 data arrives as long items.
class XProperty {
 public:
  XProperty() = default;
  ~XProperty();
  XProperty(XProperty &&other) noexcept;
  XProperty &operator=(XProperty &&other) noexcept;
  XProperty(const XProperty &) = delete;
  XProperty &operator=(const XProperty &) = delete;

  explicit operator bool() const { return data_ != nullptr; }
  Atom type() const { return type_; }
  int format() const { return format_; }
  unsigned long count() const { return count_; }
  const unsigned char *bytes() const { return data_; }
  const long *longs() const { return reinterpret_cast<const long *>(data_); }
  // Item i of format-32 data as the unsigned 32-bit value on the wire (Xlib
  // sign-extends it into a long).
  unsigned long item(unsigned long i) const { return static_cast<unsigned long>(longs()[i]) & 0xFFFFFFFFul; }

 private:
  friend XProperty x_get_property(Display *, Window, Atom, Atom);
  unsigned char *data_ = nullptr;
  Atom type_ = None;
  int format_ = 0;
  unsigned long count_ = 0;
};

// The most 32-bit units a property read asks for.
inline constexpr long X_PROPERTY_MAX_UNITS = 4194304;

// Reads the property (no delete). Empty on an X error, when it is absent,
// when its type differs from type (unless type is AnyPropertyType) or when it
// has no items.
XProperty x_get_property(Display *dpy, Window window, Atom property, Atom type);
// The first CARDINAL of the property; false when there is none.
bool cardinal_property(Display *dpy, Window window, Atom property, unsigned long *out);
// The first WINDOW of the root's _NET_ACTIVE_WINDOW, else 0.
Window active_window_read(Display *dpy, Window root);
// A format-32 client message about window (l3 and l4 zero) sent to the root
// with SubstructureRedirect | SubstructureNotify, then flushed.
void ewmh_client_message(Display *dpy, Window root, Window window, Atom type, long l0, long l1, long l2);
// A server time stamp: a zero-length append to property on window, whose
// PropertyChange event (the window must select it) carries the time.
Time x_server_time(Display *dpy, Window window, Atom property);
// ICCCM 2.8 "Manager Selections": the MANAGER client message to the root
// (StructureNotify) saying that owner took selection at when, flushed.
void manager_announce(Display *dpy, Atom selection, Window owner, Time when);
// The ICCCM iconify request for the default screen, flushed.
void window_iconify(Display *dpy, Window window);
