// The dock's pure rules: size, command line, position, window shape rows,
// the busy test over window records, the autohide step and drop data.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "popup_args.h"

inline constexpr int DOCK_SIZE_MIN = 32, DOCK_SIZE_MAX = 96, DOCK_SIZE_DEFAULT = 48;

int dock_size_clamp(int size);
// OMBEL_DOCK_SIZE when set and not empty (a non-number gives 32), else the
// file's [dock] size, else 48; clamped.
int dock_size_from(const char *env_value, std::optional<int> conf_size);
// [dock] size of the key file at path; nullopt when missing or not an integer.
std::optional<int> dock_conf_size(const std::string &path);
// False only when the file loads and [dock] enabled is false.
bool dock_conf_enabled(const std::string &path);
// <XDG config>/ombel/dock.conf
std::string dock_conf_path();

// The first instance's pre-scan: --size N (clamped), when given.
std::optional<int> dock_args_size(int argc, char **argv);

struct DockOptions {
  PopupFlags flags;
  bool prefs = false;
  std::optional<int> size;  // clamped
};
DockOptions dock_parse_args(const std::vector<std::string> &args);

enum class DockAction { none, hide, show, toggle, activate };
struct DockDecision {
  bool quit = false;
  DockAction action = DockAction::none;
  bool prefs = false;
};
// What a command line does, after a size is taken: quit alone; one of hide,
// show, toggle by precedence (then --prefs too); else --prefs alone, or
// activation.
DockDecision dock_decide(const DockOptions &o);
// dock_activate: toggle, except that a hidden daemon dock stays hidden.
bool dock_activate_toggles(bool daemon, bool visible);

struct DockPoint {
  int x, y;
};
struct DockArea {
  int x, y, width, height;
};
// Where the window goes: centred, its bottom 10 px above the monitor's. A
// box width of 9 or less stands for n items not yet sized.
DockPoint dock_position_for(DockArea monitor, int box_width, int box_height, int n, int size);

// The inset of each row of a window h high with 16 px round corners; empty
// when the window is not reshaped (height outside 32..256, width below 32).
std::vector<int> dock_shape_insets(int width, int height);

// One listed window as the busy test sees it.
struct WindowRecord {
  bool own = false;  // the dock's window
  bool viewable = false;
  std::optional<unsigned long> desktop;  // _NET_WM_DESKTOP
  bool hidden = false, skip_taskbar = false, fullscreen = false;
  bool type_known = false;  // _NET_WM_WINDOW_TYPE present
  bool type_normal_or_dialog = false;
};
// Whether a window makes the current desktop busy (and, with fullscreen,
// whether it is also fullscreen).
bool dock_window_busy(const WindowRecord &w, unsigned long current_desktop, bool fullscreen);
bool dock_any_busy(const std::vector<WindowRecord> &windows, unsigned long current_desktop, bool fullscreen);

inline constexpr int64_t DOCK_GRACE_US = 2500000;

// One autohide tick's inputs and outcome.
struct TickInput {
  bool busy = false, fullscreen = false;
  bool shown = false, viewable = false;
  bool launch_flag = false;
  int pointer_y = -1;  // -1: the query failed
  int bottom = 0;      // the primary monitor's bottom
  int64_t now = 0, grace_deadline = 0;
};
enum class TickAction { reposition, show, hide, stay };
struct TickResult {
  TickAction action;
  bool launch_flag;
  int64_t grace_deadline;
};
TickResult dock_tick_step(const TickInput &in);

// The base names a drop contributes: each local file URI's, else the stripped
// text's.
std::vector<std::string> dock_drop_names(const std::vector<std::string> &uris, const std::string &text);
