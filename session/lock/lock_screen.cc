/*
 * Covers each X screen with a black window, takes the input grabs and paints the password prompt,
 * with all state kept in the LockScreen passed from call to call. The display must be open before
 * the windows exist, and the windows before the grabs, the graphics context and the input context,
 * which refer to ls.prompt. Drawing further needs the monitor rectangle, fonts and colours. When a
 * window is disturbed, the restore and recreate functions repair it and go back through lock_grab
 * if it is the prompt's. lock_close undoes the setup and leaves ls.dpy null.
 */
#include "lock_screen.h"

#include <X11/extensions/Xrandr.h>
#include <libintl.h>
#include <time.h>
#include <unistd.h>

#include "lock_secret.h"
#include "lock_start.h"
#include "x11/xerror.h"

#define _(text) gettext(text)

namespace {

// Indexed by LockColour, so the order here must match that enum. The null entry is filled in
// lock_load_resources with the user's accent.
const char *const kColourValues[kLockColours] = {"#000000", "#15171b", "#e6e8ed",
                                                 "#7d828c", nullptr,   "#e5534b"};
// With 10 ms between tries, 100 tries wait 99 times, so lock_grab gives up after about one second.
constexpr int kGrabTries = 100;

// The single zero bit serves as both shape and mask, and a zero mask bit leaves the pixel undrawn,
// so nothing of the pointer shows.
Cursor invisible_cursor(Display *dpy, Window win) {
  static const char empty[1] = {0};
  Pixmap bits = XCreateBitmapFromData(dpy, win, empty, 1, 1);
  XColor black = {};
  Cursor cursor = XCreatePixmapCursor(dpy, bits, bits, &black, &black, 0, 0);
  XFreePixmap(dpy, bits);
  return cursor;
}

Window create_window(LockScreen &ls, int s) {
  Display *dpy = ls.dpy;
  Window root = RootWindow(dpy, s);
  XSetWindowAttributes attrs = {};
  // Override-redirect keeps the window manager from placing, framing or hiding the window.
  attrs.override_redirect = True;
  attrs.background_pixel = BlackPixel(dpy, s);
  // StructureNotifyMask reports an unmap, a move or the window's destruction, VisibilityChangeMask
  // that another window covers it.
  attrs.event_mask = KeyPressMask | ExposureMask | VisibilityChangeMask | StructureNotifyMask;
  Window win = XCreateWindow(dpy, root, 0, 0, DisplayWidth(dpy, s), DisplayHeight(dpy, s), 0,
                             DefaultDepth(dpy, s), InputOutput, DefaultVisual(dpy, s),
                             CWOverrideRedirect | CWBackPixel | CWEventMask, &attrs);
  Cursor cursor = invisible_cursor(dpy, win);
  XDefineCursor(dpy, win, cursor);
  // The server keeps the cursor for as long as the window uses it, so the handle can go at once.
  XFreeCursor(dpy, cursor);
  if (ls.randr) XRRSelectInput(dpy, root, RRScreenChangeNotifyMask);
  XMapRaised(dpy, win);
  return win;
}

void sleep_ms(long ms) {
  // ms must stay below 1000, because all of it goes into the nanosecond field. A signal makes
  // nanosleep store the time left in ts, and the loop then sleeps just that remainder.
  struct timespec ts = {0, ms * 1000000L};
  while (nanosleep(&ts, &ts) != 0) {
  }
}

// Takes the primary monitor, or the first one if none is marked primary. A null or empty list
// leaves the whole-screen rectangle that lock_monitor_geometry has already set.
void monitor_from_list(LockScreen &ls, Window root) {
  int n = 0;
  XRRMonitorInfo *mons = XRRGetMonitors(ls.dpy, root, True, &n);
  if (!mons) return;
  if (n > 0) {
    XRRMonitorInfo *m = &mons[0];
    for (int i = 0; i < n; i++)
      if (mons[i].primary) m = &mons[i];
    ls.mon_x = m->x, ls.mon_y = m->y, ls.mon_w = m->width, ls.mon_h = m->height;
  }
  XRRFreeMonitors(mons);
}

// A connected output whose CRTC has a size gives the rectangle.
bool monitor_from_output(LockScreen &ls, XRRScreenResources *res, RROutput output) {
  XRROutputInfo *info = XRRGetOutputInfo(ls.dpy, res, output);
  if (!info) return false;
  bool found = false;
  // A connected output that is switched off has no CRTC, hence no rectangle to offer.
  if (info->connection == RR_Connected && info->crtc) {
    if (XRRCrtcInfo *crtc = XRRGetCrtcInfo(ls.dpy, res, info->crtc)) {
      if (crtc->width > 0 && crtc->height > 0) {
        ls.mon_x = crtc->x, ls.mon_y = crtc->y, ls.mon_w = crtc->width, ls.mon_h = crtc->height;
        found = true;
      }
      XRRFreeCrtcInfo(crtc);
    }
  }
  XRRFreeOutputInfo(info);
  return found;
}

void monitor_from_outputs(LockScreen &ls, Window root) {
  XRRScreenResources *res = XRRGetScreenResourcesCurrent(ls.dpy, root);
  if (!res) return;
  RROutput primary = XRRGetOutputPrimary(ls.dpy, root);
  // The primary output is tried first; if it is unset or gives no rectangle, the first output that
  // does wins.
  bool found = primary && monitor_from_output(ls, res, primary);
  for (int i = 0; i < res->noutput && !found; i++) found = monitor_from_output(ls, res, res->outputs[i]);
  XRRFreeScreenResources(res);
}

XftColor *colour(LockScreen &ls, LockColour c) {
  return &ls.colours[static_cast<int>(c)];
}

int text_width(LockScreen &ls, XftFont *font, const std::string &text) {
  XGlyphInfo ext;
  XftTextExtentsUtf8(ls.dpy, font, reinterpret_cast<const FcChar8 *>(text.data()),
                     static_cast<int>(text.size()), &ext);
  // xOff is the advance to the next character, not the width of the inked pixels, so side bearings
  // count in the centring.
  return ext.xOff;
}

// Text centred in a row of the given width, its top at y.
void draw_centred(LockScreen &ls, XftDraw *d, XftFont *font, LockColour c, const std::string &text, int width,
                  int y) {
  // A text 100 pixels wide in a row of 400 starts at x = 150. Xft draws from the baseline, so the
  // ascent is added to turn the row's top into one.
  int x = (width - text_width(ls, font, text)) / 2;
  XftDrawStringUtf8(d, colour(ls, c), font, x, y + font->ascent,
                    reinterpret_cast<const FcChar8 *>(text.data()), static_cast<int>(text.size()));
}

void draw_box(LockScreen &ls, XftDraw *d, const LockLayout &l, int h2) {
  bool typed = ls.secret->typed_len() > 0;
  int x = (l.width - l.box_width) / 2;
  // The border is what remains visible of a full rectangle once a second one, a pixel smaller on
  // each side, is painted over it.
  XftDrawRect(d, colour(ls, lock_border_colour(ls.state, typed)), x, l.box_y, l.box_width, l.box_height);
  XftDrawRect(d, colour(ls, LockColour::Box), x + 1, l.box_y + 1, l.box_width - 2, l.box_height - 2);
  // With a font height h2 of 20 the text starts 14 pixels below the top of the box.
  int text_y = l.box_y + (h2 + 8) / 2;
  if (!typed) {
    draw_centred(ls, d, ls.small, LockColour::Dim, _("Password"), l.width, text_y);
    return;
  }
  static const std::string dot = "\u25cf";
  // The typed text itself is not drawn: it only yields a count, which lock_dot_count turns into
  // dots given the box width less h2 and the width of one dot.
  size_t chars = lock_utf8_chars(ls.secret->typed(), ls.secret->typed_len());
  size_t n = lock_dot_count(chars, l.box_width - h2, text_width(ls, ls.small, dot));
  std::string dots;
  for (size_t i = 0; i < n; i++) dots += dot;
  draw_centred(ls, d, ls.small, LockColour::Text, dots, l.width, text_y);
}

void draw_contents(LockScreen &ls, XftDraw *d, const LockLayout &l, int h2) {
  draw_centred(ls, d, ls.large, LockColour::Text, ls.display_name, l.width, l.name_y);
  draw_box(ls, d, l, h2);
  // The current time goes in as well as the state, so a message that depends on time is brought up
  // to date only by a redraw.
  LockMessage msg = lock_message(ls.state, time(nullptr), ls.live_hint);
  if (!msg.text.empty()) draw_centred(ls, d, ls.small, msg.colour, msg.text, l.width, l.message_y);
}

void open_input_context(LockScreen &ls) {
  // A failure here is not fatal: im or ic stays null, and the later users of both test for that.
  ls.im = XOpenIM(ls.dpy, nullptr, nullptr, nullptr);
  if (!ls.im) return;
  ls.ic = XCreateIC(ls.im, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, ls.prompt,
                    XNFocusWindow, ls.prompt, nullptr);
  if (ls.ic) XSetICFocus(ls.ic);
}

}  // namespace

void lock_open_display(LockScreen &ls) {
  ls.dpy = XOpenDisplay(nullptr);
  if (!ls.dpy) lock_fatal(_("cannot open display"));
  ls.screen = DefaultScreen(ls.dpy);
  int error_base;
  // randr_event_base has a meaning only when this returns true.
  ls.randr = XRRQueryExtension(ls.dpy, &ls.randr_event_base, &error_base);
}

void lock_create_windows(LockScreen &ls) {
  // The index in ls.windows is the screen number, which lock_restore_window and
  // lock_recreate_window rely on.
  for (int s = 0; s < ScreenCount(ls.dpy); s++) ls.windows.push_back(create_window(ls, s));
  ls.prompt = ls.windows[ls.screen];
}

void lock_grab(LockScreen &ls) {
  Display *dpy = ls.dpy;
  bool pointer = false, keyboard = false;
  // Each round asks only for the grab still missing, so one already won is kept while the other is
  // retried.
  for (int i = 0; i < kGrabTries && !(pointer && keyboard); i++) {
    if (i > 0) sleep_ms(10);
    if (!pointer)
      pointer = XGrabPointer(dpy, ls.prompt, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                             GrabModeAsync, GrabModeAsync, None, None, CurrentTime) == GrabSuccess;
    if (!keyboard)
      keyboard =
          XGrabKeyboard(dpy, ls.prompt, True, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
  }
  if (pointer && keyboard) return;
  // Holding one grab is not enough to lock, so the black windows go before the process ends. If
  // both grabs are missing, the message names the keyboard.
  for (Window w : ls.windows) XDestroyWindow(dpy, w);
  XCloseDisplay(dpy);
  lock_fatal(!keyboard ? _("cannot grab the keyboard: already locked, or a menu is open")
                       : _("cannot grab the pointer: already locked, or a menu is open"));
}

void lock_restore_window(LockScreen &ls, size_t s) {
  Display *dpy = ls.dpy;
  int i = static_cast<int>(s);
  Window win = ls.windows[s], root = RootWindow(dpy, i), parent = 0, *kids = nullptr;
  unsigned n = 0;
  // XQueryTree overwrites root, so the expected parent is asked from RootWindow again. A different
  // parent means another client has moved the window into one of its own.
  if (XQueryTree(dpy, win, &root, &parent, &kids, &n) && parent != RootWindow(dpy, i))
    XReparentWindow(dpy, win, RootWindow(dpy, i), 0, 0);
  if (kids) XFree(kids);
  XMoveResizeWindow(dpy, win, 0, 0, DisplayWidth(dpy, i), DisplayHeight(dpy, i));
  XMapRaised(dpy, win);
  XSync(dpy, False);
  // The server ends a grab when its window stops being viewable, so the prompt's window needs its
  // grabs taken anew after mapping.
  if (win == ls.prompt) lock_grab(ls);
}

void lock_recreate_window(LockScreen &ls, size_t s) {
  Window win = create_window(ls, static_cast<int>(s));
  // Must be compared before the next line replaces the old handle, which ls.prompt still holds.
  bool prompt = ls.windows[s] == ls.prompt;
  ls.windows[s] = win;
  if (!prompt) return;
  ls.prompt = win;
  // The old context is tied to the destroyed window, so it is replaced; the input method belongs
  // to the display and stays.
  if (ls.ic) XDestroyIC(ls.ic);
  ls.ic = nullptr;
  if (ls.im) ls.ic = XCreateIC(ls.im, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, win,
                               XNFocusWindow, win, nullptr);
  if (ls.ic) XSetICFocus(ls.ic);
  XSync(ls.dpy, False);
  lock_grab(ls);
}

// A failed query, as for a destroyed window, counts as not viewable.
bool lock_window_viewable(LockScreen &ls, size_t s) {
  XWindowAttributes wa;
  return XGetWindowAttributes(ls.dpy, ls.windows[s], &wa) && wa.map_state == IsViewable;
}

// Without this, Xlib's default handler would end the process at the first X error, and the lock
// with it.
void lock_keep_on_errors() {
  x11_log_errors_and_go_on();
}

void lock_monitor_geometry(LockScreen &ls) {
  Display *dpy = ls.dpy;
  // The whole default screen is the fallback whenever RandR is absent, too old or finds no
  // monitor.
  ls.mon_x = ls.mon_y = 0;
  ls.mon_w = DisplayWidth(dpy, ls.screen);
  ls.mon_h = DisplayHeight(dpy, ls.screen);
  if (!ls.randr) return;
  int major = 0, minor = 0;
  if (!XRRQueryVersion(dpy, &major, &minor)) return;
  Window root = RootWindow(dpy, ls.screen);
  // Version 1.5 or later uses the monitor list, 1.2 to 1.4 the outputs, and anything older keeps
  // the fallback.
  if (major > 1 || minor >= 5)
    monitor_from_list(ls, root);
  else if (minor >= 2)
    monitor_from_outputs(ls, root);
}

void lock_load_resources(LockScreen &ls, const std::string &home) {
  Display *dpy = ls.dpy;
  Visual *visual = DefaultVisual(dpy, ls.screen);
  Colormap cmap = DefaultColormap(dpy, ls.screen);
  ls.accent = lock_accent_load(home);
  for (int i = 0; i < kLockColours; i++) {
    const char *value = kColourValues[i] ? kColourValues[i] : ls.accent.c_str();
    if (!XftColorAllocName(dpy, visual, cmap, value, &ls.colours[i])) lock_fatal("out of memory");
  }
  ls.large = XftFontOpenName(dpy, ls.screen, "Sans:size=20");
  ls.small = XftFontOpenName(dpy, ls.screen, "Sans:size=12");
  if (!ls.large || !ls.small) lock_fatal(_("cannot load a font"));
  // The context belongs to the screen and depth, not to this window, so it still works after
  // lock_recreate_window.
  ls.gc = XCreateGC(dpy, ls.prompt, 0, nullptr);
  open_input_context(ls);
  lock_capslock_update(ls);
}

void lock_capslock_update(LockScreen &ls) {
  XKeyboardState kb;
  XGetKeyboardControl(ls.dpy, &kb);
  // The lowest bit of led_mask is the first keyboard LED, taken here as Caps Lock.
  ls.state.caps = kb.led_mask & 1;
}

// Paints into a pixmap and copies it in one step, so no half-drawn prompt is seen.
void lock_draw_prompt(LockScreen &ls) {
  Display *dpy = ls.dpy;
  int h1 = ls.large->ascent + ls.large->descent;
  int h2 = ls.small->ascent + ls.small->descent;
  LockLayout l = lock_layout(h1, h2, ls.mon_w);
  // The X server refuses a pixmap with a zero side.
  if (l.width <= 0 || l.height <= 0) return;
  Pixmap pm = XCreatePixmap(dpy, ls.prompt, l.width, l.height, DefaultDepth(dpy, ls.screen));
  XftDraw *d = XftDrawCreate(dpy, pm, DefaultVisual(dpy, ls.screen), DefaultColormap(dpy, ls.screen));
  if (d) {
    XftDrawRect(d, colour(ls, LockColour::Background), 0, 0, l.width, l.height);
    // When blanked, the bare background is still copied, which clears the prompt drawn before.
    if (!ls.state.blanked) draw_contents(ls, d, l, h2);
    // On a monitor at x = 1920 that is 1920 wide, a prompt 400 wide lands at 1920 + 760 = 2680.
    XCopyArea(dpy, pm, ls.prompt, ls.gc, 0, 0, l.width, l.height, ls.mon_x + (ls.mon_w - l.width) / 2,
              ls.mon_y + (ls.mon_h - l.height) / 2);
    XftDrawDestroy(d);
  }
  XFreePixmap(dpy, pm);
  XFlush(dpy);
}

// Expects lock_load_resources to have run, since the context and fonts are released without a null
// test. The input context goes before its input method, and the display last.
void lock_close(LockScreen &ls) {
  Display *dpy = ls.dpy;
  XUngrabPointer(dpy, CurrentTime);
  XUngrabKeyboard(dpy, CurrentTime);
  if (ls.ic) XDestroyIC(ls.ic);
  if (ls.im) XCloseIM(ls.im);
  XFreeGC(dpy, ls.gc);
  XftFontClose(dpy, ls.large);
  XftFontClose(dpy, ls.small);
  for (XftColor &c : ls.colours)
    XftColorFree(dpy, DefaultVisual(dpy, ls.screen), DefaultColormap(dpy, ls.screen), &c);
  XCloseDisplay(dpy);
  ls.dpy = nullptr;
}
