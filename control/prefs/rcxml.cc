/*
 * Reads and changes single values in Openbox's rc.xml as plain text, without an XML parser, so the
 * rest of the text keeps its comments and layout. rcxml_find gives the offsets of an inner element
 * within an outer one; the text functions cut out or replace what lies between them. Around these,
 * the file functions read the user's copy, or the system's when there is none, write only the
 * user's, and then tell Openbox to reload. The corner, focus and desktop settings are built on
 * that pair.
 */
#include "rcxml.h"

#include <X11/Xatom.h>

#include <glib.h>

#include <cctype>
#include <cstdlib>

#include "files.h"
#include "diag.h"
#include "store.h"
#include "trim.h"
#include "x11/ewmh.h"
#include "xdg.h"

namespace {

constexpr size_t npos = std::string::npos;

// The next '<' at or after pos that does not open a comment; a comment
// without its end hides the rest of the text.
size_t next_tag(const std::string &text, size_t pos) {
  for (;;) {
    pos = text.find('<', pos);
    if (pos == npos || text.compare(pos, 4, "<!--") != 0) return pos;
    // Starts after the opening mark, so its own dashes cannot count as the end.
    size_t end = text.find("-->", pos + 4);
    if (end == npos) return npos;
    pos = end + 3;
  }
}

// The content start of the first opening tag of name in [from, limit).
size_t open_tag(const std::string &text, const std::string &name, size_t from, size_t limit) {
  for (size_t lt = next_tag(text, from); lt != npos; lt = next_tag(text, lt + 1)) {
    if (lt >= limit) return npos;
    size_t after = lt + 1 + name.size();
    if (text.compare(lt + 1, name.size(), name) != 0 || after >= text.size()) continue;
    // The name must end here, or "theme" would also match "<themes>". A "/" is not accepted, so an
    // empty "<number/>" does not count as an opening tag.
    char c = text[after];
    if (c != '>' && c != ' ' && c != '\t' && c != '\n' && c != '\r') continue;
    size_t gt = text.find('>', after);
    if (gt == npos || gt >= limit) return npos;
    return gt + 1;
  }
  return npos;
}

// The '<' of the first closing tag of name in [from, limit).
size_t close_tag(const std::string &text, const std::string &name, size_t from, size_t limit) {
  // The closing tag must match exactly, without a space before the ">".
  std::string tag = "</" + name + ">";
  for (size_t lt = next_tag(text, from); lt != npos && lt < limit; lt = next_tag(text, lt + 1))
    if (text.compare(lt, tag.size(), tag) == 0) return lt;
  return npos;
}

std::optional<std::string> read_rc_text() {
  if (auto t = read_file(rcxml_user_path())) return t;
  return read_file(rcxml_system_path());
}

}  // namespace

// Narrows step by step, so an inner name is found only within its outer element. "<a><b>4</b></a>"
// gives outer 3 to 11 and inner 6 to 7. A failed step returns early and leaves the later offsets
// at their defaults.
RcxmlSpan rcxml_find(const std::string &text, const char *outer, const char *inner) {
  RcxmlSpan s;
  s.outer_start = open_tag(text, outer, 0, text.size());
  if (s.outer_start == npos) return s;
  s.outer_end = close_tag(text, outer, s.outer_start, text.size());
  if (s.outer_end == npos) return s;
  s.inner_start = open_tag(text, inner, s.outer_start, s.outer_end);
  if (s.inner_start == npos) return s;
  s.inner_end = close_tag(text, inner, s.inner_start, s.outer_end);
  return s;
}

std::optional<std::string> rcxml_text_get(const std::string &text, const char *outer, const char *inner) {
  RcxmlSpan s = rcxml_find(text, outer, inner);
  if (!s.inner_found()) return std::nullopt;
  return trim_space(std::string_view(text).substr(s.inner_start, s.inner_end - s.inner_start));
}

std::optional<std::string> rcxml_text_set(const std::string &text, const char *outer, const char *inner,
                                          const std::string &value) {
  // An inner element that exists has just its content replaced; a missing one gets a new line
  // ahead of the line with the outer closing tag; without the outer element there is no result.
  // The value goes in unescaped, so it must already be valid XML text.
  RcxmlSpan s = rcxml_find(text, outer, inner);
  if (s.inner_found())
    return text.substr(0, s.inner_start) + value + text.substr(s.inner_end);
  if (!s.outer_found()) return std::nullopt;
  size_t nl = text.rfind('\n', s.outer_end);
  size_t line = nl == npos ? 0 : nl + 1;
  std::string name = inner;
  return text.substr(0, line) + "    <" + name + ">" + value + "</" + name + ">\n" + text.substr(line);
}

std::string rcxml_user_path() { return xdg_config_home() + "/openbox/rc.xml"; }
std::string rcxml_system_path() { return "/etc/xdg/openbox/rc.xml"; }

std::optional<std::string> rcxml_get(const char *outer, const char *inner) {
  auto text = read_rc_text();
  if (!text) return std::nullopt;
  return rcxml_text_get(*text, outer, inner);
}

int rcxml_get_int(const char *outer, const char *inner, int fallback) {
  auto v = rcxml_get(outer, inner);
  // The first character must be a digit: "-3" gives the fallback, while "12px" gives 12.
  if (!v || v->empty() || !std::isdigit(static_cast<unsigned char>((*v)[0]))) return fallback;
  return static_cast<int>(std::strtol(v->c_str(), nullptr, 10));
}

// Edits the text it read and saves it to the user's path, so the first change also makes the
// user's copy of the system file. Openbox is told to reload only after a successful write.
bool rcxml_set(const char *outer, const char *inner, const std::string &value) {
  auto text = read_rc_text();
  if (!text) return false;
  auto edited = rcxml_text_set(*text, outer, inner, value);
  if (!edited) {
    diag("rc.xml has no <%s>", outer);
    return false;
  }
  if (!prefs_write_file(rcxml_user_path(), *edited)) return false;
  prefs_spawn("openbox --reconfigure");
  return true;
}

// Without rounding the radius to use later is 4; with 8 in the file it is 8.
CornerSwitch corners_read() {
  int r = rcxml_get_int("theme", "cornerRadius", 0);
  return {r > 0, r > 0 ? r : 4};
}

// Off writes 0 but leaves sw.radius alone, which is how the next on finds the old value.
void corners_switch(CornerSwitch &sw, bool on) {
  sw.on = on;
  rcxml_set("theme", "cornerRadius", std::to_string(on ? sw.radius : 0));
}

// Yes in any letter case counts as on; a missing element counts as off.
bool follow_mouse_read() {
  auto v = rcxml_get("focus", "followMouse");
  return v && g_ascii_strcasecmp(v->c_str(), "yes") == 0;
}

void follow_mouse_set(bool on) { rcxml_set("focus", "followMouse", on ? "yes" : "no"); }

// The window manager's live count comes first, then the number in rc.xml, then 2. A reported 0 is
// ignored.
int desktops_initial(Display *dpy) {
  unsigned long n = 0;
  if (dpy && cardinal_property(dpy, DefaultRootWindow(dpy), XInternAtom(dpy, "_NET_NUMBER_OF_DESKTOPS", False), &n) &&
      n >= 1)
    return static_cast<int>(n);
  return rcxml_get_int("desktops", "number", 2);
}

// Writes the number for later sessions, then asks the running window manager through the root
// window to change now. Without a display only the file changes.
void desktops_set(Display *dpy, int number) {
  rcxml_set("desktops", "number", std::to_string(number));
  if (!dpy) return;
  Window root = DefaultRootWindow(dpy);
  ewmh_client_message(dpy, root, root, XInternAtom(dpy, "_NET_NUMBER_OF_DESKTOPS", False), number, 0, 0);
}
