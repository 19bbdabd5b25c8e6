// The window: its start, the event loop, the tick and the host's slots.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/cursorfont.h>
#include <poll.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "settings.h"
#include "xvelt.h"

namespace {

// Selection events and client messages are delivered without being selected, so dispatch handles
// them although no bit here asks for them.
const long event_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                        ExposureMask | StructureNotifyMask | FocusChangeMask;

// The monotonic clock doesn't jump when the system time is set, so differences between two calls
// are usable as durations.
double now_ms() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

void atoms_intern() {
  Display *d = xs.display;
  // False means that an atom is created when the server doesn't know it yet. This has to run
  // before hints_set and xvelt_set_title, which use the results.
  xs.atom_utf8 = XInternAtom(d, "UTF8_STRING", False);
  xs.atom_clipboard = XInternAtom(d, "CLIPBOARD", False);
  xs.atom_targets = XInternAtom(d, "TARGETS", False);
  xs.atom_selection = XInternAtom(d, "XVELT_SELECTION", False);
  xs.atom_delete = XInternAtom(d, "WM_DELETE_WINDOW", False);
  xs.atom_net_wm_name = XInternAtom(d, "_NET_WM_NAME", False);
  xs.atom_net_wm_icon = XInternAtom(d, "_NET_WM_ICON", False);
}

void locale_set() {
  if (!setlocale(LC_CTYPE, "") || !XSupportsLocale()) setlocale(LC_CTYPE, "C");
  XSetLocaleModifiers("");
  xs.xim = XOpenIM(xs.display, nullptr, nullptr, nullptr);
  if (!xs.xim) {
    // When the configured input method can't be opened, Xlib's built-in one is tried. If that
    // fails too, xs.xim stays null and input_context_create returns 0.
    XSetLocaleModifiers("@im=none");
    xs.xim = XOpenIM(xs.display, nullptr, nullptr, nullptr);
  }
}

// The input context's own events join the window's mask.
long input_context_create() {
  long filter = 0;
  if (!xs.xim) return 0;
  xs.xic = XCreateIC(xs.xim, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, xs.window,
                     XNFocusWindow, xs.window, nullptr);
  if (xs.xic) XGetICValues(xs.xic, XNFilterEvents, &filter, nullptr);
  return filter;
}

void hints_set() {
  XClassHint hint;
  hint.res_name = const_cast<char *>("xvelt");
  hint.res_class = const_cast<char *>("Xvelt");
  XSetClassHint(xs.display, xs.window, &hint);
  // With this protocol registered, the window manager's close button arrives as a ClientMessage,
  // on which dispatch ends the loop, instead of the connection being cut.
  XSetWMProtocols(xs.display, xs.window, &xs.atom_delete, 1);
  xvelt_set_icon();
}

void cursors_create() {
  const unsigned shapes[3] = {XC_left_ptr, XC_hand2, XC_xterm};
  for (int i = 0; i < 3; ++i) xs.cursors[i] = XCreateFontCursor(xs.display, shapes[i]);
}

void repaint_and_put() {
  xvelt_repaint();
  xvelt_image_put();
}

void focus_event(const XFocusChangeEvent &e) {
  if (e.type == FocusIn) {
    if (xs.xic) XSetICFocus(xs.xic);
    dark_check();
  } else {
    if (xs.xic) XUnsetICFocus(xs.xic);
    // A keyboard grab or a move of the focus to a child window isn't a real loss of focus, so the
    // shell isn't told about it.
    if (e.mode != NotifyGrab && e.detail != NotifyInferior) shell_focus_out(xs.shell);
  }
  repaint_and_put();
}

void configure_event(XEvent *e) {
  // Takes the queued size changes and keeps the newest in e, so dragging a window edge costs one
  // new image rather than one per step.
  while (XCheckTypedWindowEvent(xs.display, xs.window, ConfigureNotify, e)) {
  }
  int32_t w = e->xconfigure.width, h = e->xconfigure.height;
  // A plain move of the window also sends this event; with the size unchanged there is nothing to
  // rebuild.
  if (w == xs.img_w && h == xs.img_h) return;
  // The minimum height of 84 leaves 50 rows for the page under the 34 of the toolbar.
  xvelt_image_new(std::max(100, w), std::max(84, h));
  repaint_and_put();
}

void state_free() {
  shell_free(xs.shell);
  xs.shell = nullptr;
  bars_free();
  xvelt_image_free();
  free(xs.start_url);
  free(xs.primary_text);
  free(xs.clipboard_text);
  xs.primary_text = xs.clipboard_text = nullptr;
  xs.start_url = nullptr;
}

// 1 when the program ends.
int dispatch(XEvent *e) {
  switch (e->type) {
    case KeyPress:
      // Besides the close message, a key press is the other event that can end the program.
      return key_press(&e->xkey);
    case KeyRelease:
      key_release(&e->xkey);
      break;
    case ButtonPress:
      button_press(&e->xbutton);
      break;
    case ButtonRelease:
      button_release(&e->xbutton);
      break;
    case MotionNotify:
      // Only the newest queued position matters, so a slow repaint doesn't make the pointer lag
      // through old ones.
      while (XCheckTypedWindowEvent(xs.display, xs.window, MotionNotify, e)) {
      }
      pointer_motion(&e->xmotion);
      break;
    case SelectionClear:
      selection_clear(&e->xselectionclear);
      break;
    case SelectionRequest:
      selection_answer(&e->xselectionrequest);
      break;
    case SelectionNotify:
      selection_arrived(&e->xselection);
      break;
    case FocusIn:
    case FocusOut:
      focus_event(e->xfocus);
      break;
    case Expose:
      // The count says how many Expose events still follow. Waiting for 0 is enough, because
      // xvelt_expose handles the whole window and not the event's rectangle.
      if (e->xexpose.count == 0) xvelt_expose();
      break;
    case ConfigureNotify:
      configure_event(e);
      break;
    case ClientMessage:
      if (static_cast<Atom>(e->xclient.data.l[0]) == xs.atom_delete) return 1;
      break;
    default:
      break;
  }
  return 0;
}

void wait_for_input(int32_t timeout) {
  pollfd fds[2] = {{ConnectionNumber(xs.display), POLLIN, 0}, {xs.wake_fd, POLLIN, 0}};
  // A negative timeout waits without limit. The results aren't looked at, since xvelt_loop checks
  // the X queue and ticks again after any return.
  poll(fds, 2, timeout);
}

}  // namespace

int xvelt_window_open() {
  xs.display = XOpenDisplay(nullptr);
  if (!xs.display) return 0;
  Display *d = xs.display;
  // A held key then sends repeated presses without a release between them, so a release means that
  // the key really went up.
  XkbSetDetectableAutoRepeat(d, True, nullptr);
  atoms_intern();
  int screen = DefaultScreen(d);
  xs.window = XCreateSimpleWindow(d, RootWindow(d, screen), 0, 0, static_cast<unsigned>(xs.img_w),
                                  static_cast<unsigned>(xs.img_h), 0, 0, WhitePixel(d, screen));
  locale_set();
  // Events are selected before the window is mapped, so the first Expose and ConfigureNotify
  // aren't missed. The input method is already open, as its context adds its own events to the
  // mask.
  XSelectInput(d, xs.window, event_mask | input_context_create());
  hints_set();
  xs.gc = XCreateGC(d, xs.window, 0, nullptr);
  cursors_create();
  XMapWindow(d, xs.window);
  int32_t w = xs.img_w, h = xs.img_h;
  xs.img_w = xs.img_h = 0;
  xvelt_image_new(w, h);
  dark_check();
  shell_load(xs.shell, xs.start_url);
  xs.redraw |= 2;
  repaint_and_put();
  return 1;
}

void xvelt_expose() {
  if (xs.redraw & (2 | 8)) {
    repaint_and_put();
    return;
  }
  // No repaint is pending, so the image still holds the right pixels and is simply put again over
  // the whole window.
  put_list_add(&xs.put_rects, {0, 0, xs.win_w, xs.win_h}, xs.win_w, xs.win_h);
  xvelt_image_put();
}

int32_t xvelt_tick() {
  double start = now_ms();
  int32_t what = 0;
  int32_t t = shell_tick(xs.shell, &what);
  if (what == 2 && !(xs.redraw & 2)) {
    // Video frames: only their rectangle, without a whole repaint.
    repaint_and_put();
    int32_t x, y, w, h;
    if (shell_dirty(xs.shell, &x, &y, &w, &h)) {
      // The full pass above has dealt with earlier work. The list is emptied so that this pass
      // starts with the video's rectangle, which is moved down by the toolbar's height into window
      // pixels.
      xs.page_rects.n = 0;
      page_paint_rect({x, y + TOOLBAR_H, w, h});
      // Painting the page can cover the scrollbar and the bottom box where they overlap the
      // rectangle, so they are drawn after it.
      overlays_paint();
      xvelt_image_put();
    }
  } else if (what) {
    xs.redraw |= 8;
  }
  // A changed page may hold other matches, so an open find bar searches again with direction 0.
  // Video frames alone don't cause a search.
  if (what && what != 2 && xs.find_open) find_run(0);
  // While a page loads, the wait is at most half a second, even when no timer is due: -1 and 1200
  // both become 500, and 200 stays.
  if (shell_loading(xs.shell, nullptr) && (t < 0 || t > 500)) t = 500;
  repaint_and_put();
  // The time spent in this tick counts towards the wait: 16 ms with 10 used leaves 6. The result
  // stops at 0, because a negative value would make poll wait without limit.
  if (t > 0) t = std::max(0, t - static_cast<int32_t>(now_ms() - start));
  return t;
}

int xvelt_loop() {
  for (;;) {
    // Ticks run only when the queue is empty, so a burst of input is handled before the next
    // repaint.
    if (!XPending(xs.display)) {
      int32_t t = xvelt_tick();
      // The tick's own X calls may have read events from the socket into Xlib's queue. poll
      // wouldn't see those, so sleeping without this second check could leave them unhandled.
      if (!XPending(xs.display)) {
        wait_for_input(t);
        continue;
      }
    }
    XEvent e;
    XNextEvent(xs.display, &e);
    // The input method consumes some key events while composing a character; these must not reach
    // dispatch as well.
    if (XFilterEvent(&e, None)) continue;
    if (dispatch(&e)) {
      state_free();
      return 0;
    }
  }
}

void xvelt_set_title(const char *title) {
  // Without a display, as when a page is written to PNG, there is no window to name.
  if (!xs.display) return;
  char text[600];
  snprintf(text, sizeof text, "%s - Velt", title);
  XStoreName(xs.display, xs.window, text);
  XChangeProperty(xs.display, xs.window, xs.atom_net_wm_name, xs.atom_utf8, 8, PropModeReplace,
                  reinterpret_cast<unsigned char *>(text), static_cast<int>(strlen(text)));
  // The title is sent at once instead of waiting for the loop's next X call.
  XFlush(xs.display);
}

void spawn_window(const char *url) {
  static char exe[4096];
  // -1 means not looked up yet, 0 failed and 1 found. The path is read once, and a failure isn't
  // tried again.
  static int found = -1;
  if (found < 0) {
    // readlink adds no terminator, so one byte is kept back for it.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    found = n > 0;
    if (found) exe[n] = 0;
  }
  if (!found) return;
  pid_t child = fork();
  if (child < 0) return;
  if (child == 0) {
    // The grandchild belongs to init, so no zombie is left behind.
    if (fork() == 0) {
      // The new browser must not inherit this one's X connection or other descriptors. Standard
      // input, output and error stay open.
      for (int fd = 3; fd < 1024; ++fd) close(fd);
      execl(exe, "xvelt", url, static_cast<char *>(nullptr));
      // _exit skips the exit handlers and buffered output copied from the parent, which exit would
      // run and write a second time.
      _exit(127);
    }
    _exit(0);
  }
  // The middle process exits right after its own fork, so this wait is short and doesn't last as
  // long as the new window.
  waitpid(child, nullptr, 0);
}

namespace {

void host_title(void *, const char *title) { xvelt_set_title(title); }

void host_url(void *, const char *url) {
  int32_t n = 0;
  Node **found = velt_query(xs.toolbar_doc, "#url", 1, &n);
  if (found && found[0]) velt_element_set_attr(found[0], "value", url);
  free(found);
  // A new address takes the focus away from the address field, whose text has just been replaced.
  // This and the attribute change happen without a display too.
  if (xs.bar_focus == 1) xs.bar_focus = 0;
  if (!xs.display) return;
  bars_relayout();
  xs.redraw |= 1;
}

void host_status(void *, const char *text) { snprintf(xs.status_text, sizeof xs.status_text, "%s", text); }

void host_open_window(void *, const char *url) { spawn_window(url); }

void host_settings_changed(void *) {
  // The setting is a percentage and the shell takes a factor, so 110 becomes 1.1.
  shell_zoom(xs.shell, static_cast<float>(shell_settings()->zoom) / 100.0f);
  dark_check();
  xs.redraw |= 1 | 2 | 4;
}

}  // namespace

// The slots are filled by position, so their order must follow ShellHost; the fifth is left null.
const ShellHost xvelt_host = {host_title, host_url, host_status, host_open_window, nullptr, host_settings_changed};
