// Openbox rc.xml as plain text: finding, reading and replacing the content of
// an inner element of the file's first outer element. Comment spans are
// skipped; nothing else of XML is parsed.
#pragma once

#include <X11/Xlib.h>

#include <cstddef>
#include <optional>
#include <string>

// Offsets into the text; npos for what is missing. *_start: the first byte of
// the element's content; *_end: the '<' of its closing tag.
struct RcxmlSpan {
  size_t outer_start = std::string::npos, outer_end = std::string::npos;
  size_t inner_start = std::string::npos, inner_end = std::string::npos;
  bool inner_found() const { return inner_end != std::string::npos; }
  bool outer_found() const { return outer_end != std::string::npos; }
};

RcxmlSpan rcxml_find(const std::string &text, const char *outer, const char *inner);
// The inner element's text, trimmed.
std::optional<std::string> rcxml_text_get(const std::string &text, const char *outer, const char *inner);
// The text with the inner element's content replaced, or a new inner line
// inserted before the line that closes outer; nullopt without outer or its end.
std::optional<std::string> rcxml_text_set(const std::string &text, const char *outer, const char *inner,
                                          const std::string &value);

// The user's openbox/rc.xml, and the system's.
std::string rcxml_user_path();
std::string rcxml_system_path();

std::optional<std::string> rcxml_get(const char *outer, const char *inner);
// The value when it begins with a digit, else fallback.
int rcxml_get_int(const char *outer, const char *inner, int fallback);
// Writes the edit to the user's rc.xml, then runs "openbox --reconfigure".
bool rcxml_set(const char *outer, const char *inner, const std::string &value);

// The rounded-corners switch: on when the radius read is above 0; switching
// on writes the remembered radius (the one read, else 4), off writes 0.
struct CornerSwitch {
  bool on = false;
  int radius = 4;
};
CornerSwitch corners_read();
void corners_switch(CornerSwitch &sw, bool on);

// Focus follows the mouse: followMouse "yes" (any case).
bool follow_mouse_read();
void follow_mouse_set(bool on);

// The page's number of desktops: the root's _NET_NUMBER_OF_DESKTOPS when at
// least 1 (dpy may be null), else <desktops><number>, else 2.
int desktops_initial(Display *dpy);
// Writes <number> and asks the window manager (when dpy is not null).
void desktops_set(Display *dpy, int number);
