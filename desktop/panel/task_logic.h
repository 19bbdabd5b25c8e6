// The task bar's pure rules: titles, icon choice, the listed rule and
// desktop scrolling.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr unsigned long ALL_DESKTOPS = 0xFFFFFFFFul;
inline constexpr int TASK_ICON_SIZE = 18;

// _NET_WM_NAME bytes with invalid UTF-8 replaced.
std::string title_from_utf8(std::string_view bytes);
// WM_NAME bytes read as ISO-8859-1.
std::string title_from_latin1(std::string_view bytes);

// One entry of _NET_WM_ICON: its size and where its pixels start.
struct IconEntry {
  size_t offset = 0;  // index of the first pixel value
  unsigned long width = 0, height = 0;
};
// Walks the entries (width, height, pixels) while three values remain,
// stopping at a size of 0 or above 1024 or at pixels past the end; the
// entry with the lowest score (width - 18 from 18 up, else 10018 - width),
// the earlier one at equal scores. None without a usable entry.
std::optional<IconEntry> icon_choose(const long *values, size_t count);
// The entry's ARGB values as RGBA bytes.
std::vector<uint8_t> icon_rgba(const long *values, const IconEntry &entry);
// The chosen entry as an 18 x 18 RGBA pixbuf (bilinear), or null.
GdkPixbuf *icon_pixbuf_from_property(const long *values, size_t count);
// RGBA bytes of width x height as a pixbuf of size x size (bilinear).
GdkPixbuf *rgba_pixbuf_scaled(std::vector<uint8_t> rgba, int width, int height, int size);

// The window types a task can have, as task_read_state sees them.
enum class WindowKind { none, normal, dialog, other };
bool task_listed(WindowKind first_type, bool transient, bool skipped);

// Smooth-scroll accumulator: returns -1 (up), +1 (down) or 0 (stored only).
int scroll_accumulate(double *accumulator, double delta_y);
// The desktop a step from current leads to, wrapping at both ends; current
// itself with one desktop or none.
unsigned long desktop_after_step(unsigned long count, unsigned long current, int step);
