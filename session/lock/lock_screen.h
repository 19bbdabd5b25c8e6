// The locker's X side: windows, grabs, the monitor, colours and fonts, the
// prompt and the event loop.
#pragma once

#include <X11/Xft/Xft.h>
#include <X11/Xlib.h>

#include <string>
#include <vector>

#include "lock_rules.h"

class LockSecret;

struct LockScreen {
  Display *dpy = nullptr;
  int screen = 0;               // the default screen
  std::vector<Window> windows;  // one per screen
  Window prompt = 0;            // the default screen's window
  bool randr = false;
  int randr_event_base = 0;
  int mon_x = 0, mon_y = 0, mon_w = 0, mon_h = 0;
  XftColor colours[kLockColours];
  XftFont *large = nullptr, *small = nullptr;
  GC gc = nullptr;
  XIM im = nullptr;
  XIC ic = nullptr;
  LockState state;
  LockSecret *secret = nullptr;
  std::string display_name, live_hint, accent;
};

// Opens the display and notes RandR; fails with "cannot open display".
void lock_open_display(LockScreen &ls);
// A black override-redirect window over every screen, mapped raised.
void lock_create_windows(LockScreen &ls);
// Grabs pointer and keyboard (again), or removes the windows and fails.
void lock_grab(LockScreen &ls);
// Puts the window of screen s back: a child of the root, as large as the
// screen, mapped on top; then the grabs again (the prompt's window).
void lock_restore_window(LockScreen &ls, size_t s);
// A new window for screen s, which another client destroyed, then the grabs.
void lock_recreate_window(LockScreen &ls, size_t s);
bool lock_window_viewable(LockScreen &ls, size_t s);
// From here on an X error is logged and the lock stays.
void lock_keep_on_errors();
void lock_monitor_geometry(LockScreen &ls);
// Colours, fonts and the input context.
void lock_load_resources(LockScreen &ls, const std::string &home);
void lock_capslock_update(LockScreen &ls);
void lock_draw_prompt(LockScreen &ls);
// Runs until the right password is typed.
void lock_event_loop(LockScreen &ls);
// Releases the grabs and closes the display, which removes the windows.
void lock_close(LockScreen &ls);
