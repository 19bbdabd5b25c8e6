// The event loop: keys, pointer, exposures, visibility, RandR changes and
// the one-second timer.
#include <X11/extensions/Xrandr.h>
#include <poll.h>
#include <time.h>

#include "lock_screen.h"
#include "lock_secret.h"

namespace {

// True when the event unlocked the screen.
using Handler = bool (*)(LockScreen &, XEvent &);

// XSync brings in what the server has sent so far, so keys typed while the password was checked
// are thrown away instead of starting the next attempt. Other events stay queued.
void drop_queued_keys(Display *dpy) {
  XSync(dpy, False);
  XEvent ev;
  while (XCheckMaskEvent(dpy, KeyPressMask | KeyReleaseMask, &ev)) {
  }
}

// The text goes into the secret's own buffer, not a local one, so that on_key can wipe it. Returns
// its length in bytes, 0 when it did not fit.
int look_up_key(LockScreen &ls, XKeyEvent *key, KeySym *sym) {
  char *buf = ls.secret->lookup();
  int size = static_cast<int>(LockSecret::kLookupSize);
  int n;
  if (ls.ic) {
    Status status;
    n = Xutf8LookupString(ls.ic, key, buf, size, sym, &status);
    // On overflow n is the size needed, not the number of bytes written.
    if (status == XBufferOverflow) n = 0;
  } else {
    n = XLookupString(key, buf, size, sym, nullptr);
  }
  return n < 0 || n >= size ? 0 : n;
}

// The check blocks the loop, so "Checking..." is drawn and synced to the server first. lock_check
// clears the checking flag again, and on_key redraws after a wrong password.
bool submit(LockScreen &ls) {
  ls.state.checking = true;
  lock_draw_prompt(ls);
  XSync(ls.dpy, False);
  if (lock_check(ls.state, *ls.secret, time(nullptr))) return true;
  drop_queued_keys(ls.dpy);
  return false;
}

bool on_key(LockScreen &ls, XEvent &ev) {
  // The input method may give text without a key symbol and then leaves sym alone, so it needs a
  // value beforehand.
  KeySym sym = NoSymbol;
  int n = look_up_key(ls, &ev.xkey, &sym);
  lock_capslock_update(ls);
  LockKey key = lock_classify_key(sym, ev.xkey.state, std::string_view(ls.secret->lookup(), n));
  bool unlocked =
      lock_handle_key(ls.state, *ls.secret, key, time(nullptr)) == LockKeyResult::Submit && submit(ls);
  // key.text is a view into the lookup buffer, so the wipe has to wait until the key has been
  // handled.
  ls.secret->wipe_lookup();
  if (!unlocked) lock_draw_prompt(ls);
  return unlocked;
}

// Draws only when the prompt was blanked; plain pointer motion just renews the idle time.
bool on_pointer(LockScreen &ls, XEvent &) {
  if (lock_handle_pointer(ls.state, time(nullptr))) lock_draw_prompt(ls);
  return false;
}

bool on_expose(LockScreen &ls, XEvent &ev) {
  // count is the number of Expose events still to follow, so a series of them leads to one redraw.
  if (ev.xexpose.window == ls.prompt && ev.xexpose.count == 0) lock_draw_prompt(ls);
  return false;
}

bool on_visibility(LockScreen &ls, XEvent &ev) {
  if (ev.xvisibility.state != VisibilityUnobscured) XRaiseWindow(ls.dpy, ev.xvisibility.window);
  return false;
}

// The index of our window win, or -1.
int window_index(LockScreen &ls, Window win) {
  // The index is also the X screen number, which callers pass to DisplayWidth and RootWindow.
  for (size_t s = 0; s < ls.windows.size(); s++)
    if (ls.windows[s] == win) return static_cast<int>(s);
  return -1;
}

// Another client unmapped, moved, resized or reparented a lock window: it
// goes back at once, and the grabs are taken again.
bool on_structure(LockScreen &ls, XEvent &ev) {
  int s = window_index(ls, ev.xany.window);
  if (s < 0) return false;
  bool moved = false;
  if (ev.type == ConfigureNotify) {
    int i = s;
    // A lock window covers its whole screen from 0,0. Events that report just that, such as after
    // a raise, pass without another restore.
    moved = ev.xconfigure.x != 0 || ev.xconfigure.y != 0 || ev.xconfigure.width != DisplayWidth(ls.dpy, i) ||
            ev.xconfigure.height != DisplayHeight(ls.dpy, i);
  }
  // Going back under the root also sends a ReparentNotify, which must not count as a new
  // disturbance.
  bool reparented = ev.type == ReparentNotify && ev.xreparent.parent != RootWindow(ls.dpy, s);
  if (ev.type == UnmapNotify || moved || reparented) {
    lock_restore_window(ls, size_t(s));
    lock_draw_prompt(ls);
  }
  return false;
}

bool on_destroy(LockScreen &ls, XEvent &ev) {
  int s = window_index(ls, ev.xdestroywindow.window);
  if (s < 0) return false;
  // A destroyed window's id cannot be mapped again, so unlike in on_structure a new window is
  // needed.
  lock_recreate_window(ls, size_t(s));
  lock_draw_prompt(ls);
  return false;
}

// A window that went unviewable without telling us (an ancestor unmapped).
void check_windows(LockScreen &ls) {
  for (size_t s = 0; s < ls.windows.size(); s++)
    if (!lock_window_viewable(ls, s)) {
      lock_restore_window(ls, s);
      lock_draw_prompt(ls);
    }
}

void on_screen_change(LockScreen &ls, XEvent &ev) {
  // Updates the sizes that DisplayWidth and DisplayHeight return; without it the loop below would
  // use the old ones.
  XRRUpdateConfiguration(&ev);
  for (size_t s = 0; s < ls.windows.size(); s++) {
    int i = static_cast<int>(s);
    XMoveResizeWindow(ls.dpy, ls.windows[s], 0, 0, DisplayWidth(ls.dpy, i), DisplayHeight(ls.dpy, i));
    XRaiseWindow(ls.dpy, ls.windows[s]);
  }
  lock_monitor_geometry(ls);
  XClearWindow(ls.dpy, ls.prompt);
  lock_draw_prompt(ls);
}

// Event types without an entry stay null, and dispatch passes over them.
struct HandlerTable {
  Handler by_type[LASTEvent] = {};
  HandlerTable() {
    by_type[KeyPress] = on_key;
    by_type[ButtonPress] = on_pointer;
    by_type[MotionNotify] = on_pointer;
    by_type[Expose] = on_expose;
    by_type[VisibilityNotify] = on_visibility;
    by_type[UnmapNotify] = on_structure;
    by_type[ConfigureNotify] = on_structure;
    by_type[ReparentNotify] = on_structure;
    by_type[DestroyNotify] = on_destroy;
  }
};

bool dispatch(LockScreen &ls, XEvent &ev) {
  static const HandlerTable table;
  // The number of a RandR event is known only at run time and lies beyond the core events, so it
  // cannot be in the table.
  if (ls.randr && ev.type == ls.randr_event_base + RRScreenChangeNotify) {
    on_screen_change(ls, ev);
    return false;
  }
  Handler h = ev.type >= 0 && ev.type < LASTEvent ? table.by_type[ev.type] : nullptr;
  return h && h(ls, ev);
}

void wait_for_input(Display *dpy, int timeout_ms) {
  struct pollfd pfd = {ConnectionNumber(dpy), POLLIN, 0};
  // The result does not matter: after input, a timeout or a signal the loop looks at the queue
  // again.
  poll(&pfd, 1, timeout_ms);
}

}  // namespace

void lock_event_loop(LockScreen &ls) {
  // Left at 0, the idle time would look huge and the first tick would blank the prompt.
  ls.state.last_input = time(nullptr);
  lock_draw_prompt(ls);
  for (;;) {
    if (XPending(ls.dpy)) {
      XEvent ev;
      XNextEvent(ls.dpy, &ev);
      // Events that the input method takes for itself, as while composing a character, must not
      // reach the handlers.
      if (XFilterEvent(&ev, None)) continue;
      if (dispatch(ls, ev)) return;
      continue;
    }
    check_windows(ls);
    // The window check can read events from the socket into Xlib's queue, where poll does not see
    // them; without this test they could wait a full second.
    if (XPending(ls.dpy)) continue;
    wait_for_input(ls.dpy, 1000);
    // Input ends the wait early, so ticks can come more often than once a second; lock_tick goes
    // by the time, not by the number of calls.
    if (lock_tick(ls.state, time(nullptr), ls.secret->typed_len() > 0)) lock_draw_prompt(ls);
  }
}
