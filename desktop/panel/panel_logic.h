// The panel's pure rules: struts, rounded popup rows, the popup radius from
// Openbox's rc.xml, and the process test.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct PanelRect {
  int x = 0, y = 0, width = 0, height = 0;
};

// _NET_WM_STRUT_PARTIAL for a bar along the top of monitor: left, right,
// top, bottom, then the start and end pairs (EWMH _NET_WM_STRUT_PARTIAL).
std::array<long, 12> panel_strut_values(const PanelRect &monitor, int panel_height);

// The region of a rounded popup of w x h with radius R: the middle rectangle
// first, then the one-pixel rows of the corners. Empty when r <= 0.
std::vector<PanelRect> popup_shape_rows(int radius, int w, int h);

// The number after the first "<cornerRadius" and its next ">", 0 when a
// step fails.
int corner_radius_from_text(std::string_view rc_xml);
// R from Openbox's cornerRadius b: 2b clamped to 6..16 when b >= 1, else 0.
int popup_radius(int corner_radius);
// R from the user's openbox/rc.xml under config_home, else system_rc.
int popup_radius_from_files(const std::string &config_home, const std::string &system_rc);

// True when some proc_dir/N/comm (N beginning with a digit) holds exactly
// name after trimming; false when proc_dir cannot be opened.
bool process_running(const std::string &name, const std::string &proc_dir = "/proc");

// The fixed style sheet, installed at priority 600.
std::string panel_fixed_css();
// The colour of a low battery's label.
#define LOW_LABEL_COLOR "#e01b24"
