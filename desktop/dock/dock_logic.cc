/*
 * Turns plain values into the dock's decisions, with no window or X calls, so that the rules can
 * be tested alone. Size and option text becomes a clamped size and a DockDecision; the geometry
 * functions compute the window's place and its corner rows. For autohide, dock_window_busy judges
 * one window record, and dock_tick_step combines that verdict with the pointer, the launch flag
 * and the grace deadline into one action. The step keeps no state: the caller passes in the flag
 * and deadline and must store the returned ones.
 */
#include "dock_logic.h"

#include <gio/gio.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "glib/keyfile.h"
#include "trim.h"
#include "xdg.h"

int dock_size_clamp(int size) {
  return std::clamp(size, DOCK_SIZE_MIN, DOCK_SIZE_MAX);
}

int dock_size_from(const char *env_value, std::optional<int> conf_size) {
  if (env_value && *env_value) return dock_size_clamp(std::atoi(env_value));
  return dock_size_clamp(conf_size.value_or(DOCK_SIZE_DEFAULT));
}

std::optional<int> dock_conf_size(const std::string &path) {
  KeyFilePtr kf = keyfile_load(path);
  if (!kf) return std::nullopt;
  GError *err = nullptr;
  // A missing or malformed value also returns 0, so only the error tells it from a real size=0.
  int v = g_key_file_get_integer(kf.get(), "dock", "size", &err);
  if (err) {
    g_error_free(err);
    return std::nullopt;
  }
  return v;
}

bool dock_conf_enabled(const std::string &path) {
  KeyFilePtr kf = keyfile_load(path);
  return !kf || keyfile_bool(kf.get(), "dock", "enabled", true);
}

std::string dock_conf_path() {
  return ombel_user_config("dock.conf");
}

std::optional<int> dock_args_size(int argc, char **argv) {
  std::optional<int> size;
  // The bound leaves out a last --size with no value, and the inner ++i steps over the value. When
  // the option is repeated the last one wins.
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--size") == 0) size = dock_size_clamp(std::atoi(argv[++i]));
  return size;
}

DockOptions dock_parse_args(const std::vector<std::string> &args) {
  DockOptions o;
  for (size_t i = 0; i < args.size(); ++i) {
    if (popup_flag(args[i], o.flags)) continue;
    if (args[i] == "--prefs") o.prefs = true;
    if (args[i] == "--size" && i + 1 < args.size()) o.size = dock_size_clamp(std::atoi(args[++i].c_str()));
  }
  return o;
}

DockDecision dock_decide(const DockOptions &o) {
  DockDecision d;
  if (o.flags.quit) {
    d.quit = true;
    return d;
  }
  if (o.flags.hide)
    d.action = DockAction::hide;
  else if (o.flags.show)
    d.action = DockAction::show;
  else if (o.flags.toggle)
    d.action = DockAction::toggle;
  else if (!o.prefs)
    d.action = DockAction::activate;
  d.prefs = o.prefs;
  return d;
}

bool dock_activate_toggles(bool daemon, bool visible) {
  return !daemon || visible;
}

DockPoint dock_position_for(DockArea monitor, int box_width, int box_height, int n, int size) {
  if (box_width <= 9) {
    // The estimate from the item count: 8 items at 48 give 8 x 66 + 24 = 552 wide and 76 high.
    box_width = n * (size + 18) + 24;
    box_height = size + 28;
  }
  return {monitor.x + (monitor.width - box_width) / 2, monitor.y + monitor.height - box_height - 10};
}

std::vector<int> dock_shape_insets(int width, int height) {
  std::vector<int> insets;
  // Two 16 px corners need at least 32 rows, or the top and bottom curves would overlap.
  if (height < 32 || height > 256 || width < 32) return insets;
  for (int y = 0; y < height; ++y) {
    double c = 0;
    bool corner = true;
    // c is the distance from the row's middle to the corner circle's centre. Row 0 has c = 15.5,
    // so the inset is 16 - sqrt(15.75) = 12.03, rounded up to 13.
    if (y <= 15)
      c = 16 - y - 0.5;
    else if (y >= height - 16)
      c = y - height + 16 + 0.5;
    else
      corner = false;
    insets.push_back(corner ? static_cast<int>(std::ceil(16 - std::sqrt(256 - c * c))) : 0);
  }
  return insets;
}

bool dock_window_busy(const WindowRecord &w, unsigned long current_desktop, bool fullscreen) {
  if (w.own || !w.viewable) return false;
  unsigned long desktop = w.desktop.value_or(current_desktop);
  // In EWMH the desktop 0xFFFFFFFF means the window is on all desktops, so it counts on whichever
  // is current.
  if (desktop != current_desktop && desktop != 0xFFFFFFFFul) return false;
  if (w.hidden || w.skip_taskbar) return false;
  if (w.type_known && !w.type_normal_or_dialog) return false;
  return !fullscreen || w.fullscreen;
}

bool dock_any_busy(const std::vector<WindowRecord> &windows, unsigned long current_desktop, bool fullscreen) {
  return std::any_of(windows.begin(), windows.end(),
                     [&](const WindowRecord &w) { return dock_window_busy(w, current_desktop, fullscreen); });
}

// The order of the branches is the rule: a free desktop beats everything, then a launch with the
// pointer away, then fullscreen, then the pointer, then the grace. With a bottom of 768 the edge
// starts at 764 and the zone at 628.
TickResult dock_tick_step(const TickInput &in) {
  bool known = in.pointer_y >= 0;
  bool at_edge = known && in.pointer_y >= in.bottom - 4;
  bool in_zone = known && in.pointer_y >= in.bottom - 140;
  TickResult r{TickAction::stay, in.launch_flag, in.grace_deadline};
  if (!in.busy) {
    r.grace_deadline = 0;
    r.action = in.shown && in.viewable ? TickAction::reposition : TickAction::show;
  } else if (in.launch_flag && !in_zone) {
    // A launch ends the grace at once and the flag is used up here. While the pointer stays in the
    // zone the flag is kept, so the dock hides once the pointer leaves.
    r = {TickAction::hide, false, 0};
  } else if (in.fullscreen) {
    // Comes before the edge test, so the pointer cannot bring the dock over a fullscreen window.
    r = {TickAction::hide, in.launch_flag, 0};
  } else if (at_edge || (in.shown && in_zone)) {
    // Each tick with the pointer here moves the deadline on, so the 2.5 s count from the last such
    // tick. A hidden dock needs the edge; the zone only holds one already shown.
    r.grace_deadline = in.now + DOCK_GRACE_US;
    r.action = in.shown && in.viewable ? TickAction::stay : TickAction::show;
  } else if (in.shown && in.now < in.grace_deadline) {
    r.action = TickAction::stay;
  } else {
    r = {TickAction::hide, false, 0};
  }
  return r;
}

namespace {

std::string base_name(const std::string &path) {
  size_t slash = path.rfind('/');
  // A path ending in a slash gives an empty name.
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::vector<std::string> dock_drop_names(const std::vector<std::string> &uris, const std::string &text) {
  std::vector<std::string> names;
  // The text is read only when there are no URIs, even if none of the URIs yields a name.
  if (uris.empty()) {
    std::string t = trim_space(text);
    if (!t.empty()) names.push_back(base_name(t));
    return names;
  }
  for (const std::string &uri : uris) {
    GFile *f = g_file_new_for_uri(uri.c_str());
    // g_file_get_path returns null for a URI with no local path, which then adds no name. The path
    // it does return is owned here and must be freed.
    if (char *path = g_file_get_path(f)) {
      names.push_back(base_name(path));
      g_free(path);
    }
    g_object_unref(f);
  }
  return names;
}
