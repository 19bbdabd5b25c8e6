// Mouse, keyboard and touchpad: applying the stored values and the pages'
// slider conversions.
#pragma once

#include <X11/Xlib.h>

#include <string>

// The integer after '=' on the last line of synclient -l output that begins
// with name and then a blank or '='; -1 when there is none.
int synclient_value_in(const std::string &listing, const std::string &name);
// The same from running synclient -l (-1 when it cannot run).
int synclient_value(const std::string &name);
// synclient on PATH and reporting TapButton1.
bool touchpad_present();
// The switches' values: the stored key, else as the touchpad is set now.
bool touchpad_tap();
bool touchpad_natural_scroll();
// Sets the touchpad from the user's touchpad file (only when it has the
// touchpad group and a touchpad is present).
void touchpad_apply();

// Repeat delay and interval (clamped), and the bell, from the LXDE keys.
void input_apply_keyboard(Display *dpy);
// Acceleration, threshold and the left-handed button map from the LXDE keys.
void input_apply_pointer(Display *dpy);

// Sliders: what they show for a stored value, and what they store.
double repeat_speed_shown(int interval);
int repeat_speed_stored(double chars_per_second);
double pointer_speed_shown(int acc_factor);
int pointer_speed_stored(double value);
int repeat_delay_stored(double value);
