// The display's XSETTINGS manager: selection, manager window, publication.
#pragma once

#include <X11/Xlib.h>

#include "session_core.h"

struct XSettingsManager {
  Display *dpy = nullptr;
  Window window = None;  // None unless this program owns the selection
  Atom selection = None, settings_atom = None;
};

// Becomes the manager of the default screen and publishes state. False when
// another manager runs or the selection could not be taken.
bool xsettings_take_selection(XSettingsManager &xs, Display *dpy, const SettingsState &state);
void xsettings_publish(const XSettingsManager &xs, const SettingsState &state);
// A SelectionClear for the manager window: stop publishing for good.
bool xsettings_handle_clear(XSettingsManager &xs, const XEvent &ev);
