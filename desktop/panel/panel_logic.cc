#include "panel_logic.h"

#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "files.h"
#include "trim.h"

std::array<long, 12> panel_strut_values(const PanelRect &m, int panel_height) {
  std::array<long, 12> v{};
  v[2] = static_cast<long>(m.y) + panel_height;
  v[8] = m.x;
  v[9] = static_cast<long>(m.x) + m.width - 1;
  return v;
}

std::vector<PanelRect> popup_shape_rows(int radius, int w, int h) {
  int r = std::min(radius, std::min(w, h) / 2);
  std::vector<PanelRect> rows;
  if (r <= 0) return rows;
  rows.push_back({0, r, w, h - 2 * r});
  for (int n = r; n >= 1; n--) {
    double d = n - 0.5;
    int o = static_cast<int>(r - std::sqrt(static_cast<double>(r) * r - d * d) + 0.5);
    rows.push_back({o, r - n, w - 2 * o, 1});
    rows.push_back({o, h - 1 - r + n, w - 2 * o, 1});
  }
  return rows;
}

int corner_radius_from_text(std::string_view text) {
  size_t at = text.find("<cornerRadius");
  if (at == std::string_view::npos) return 0;
  size_t gt = text.find('>', at);
  if (gt == std::string_view::npos) return 0;
  // A short copy bounds strtol.
  std::string after(text.substr(gt + 1, 32));
  long value = strtol(after.c_str(), nullptr, 10);
  return static_cast<int>(std::clamp(value, -1000000L, 1000000L));
}

int popup_radius(int b) {
  return b >= 1 ? std::clamp(2 * b, 6, 16) : 0;
}

int popup_radius_from_files(const std::string &config_home, const std::string &system_rc) {
  std::optional<std::string> text = read_file(config_home + "/openbox/rc.xml");
  if (!text) text = read_file(system_rc);
  return text ? popup_radius(corner_radius_from_text(*text)) : 0;
}

bool process_running(const std::string &name, const std::string &proc_dir) {
  std::unique_ptr<DIR, int (*)(DIR *)> dir(opendir(proc_dir.c_str()), closedir);
  if (!dir) return false;
  while (dirent *e = readdir(dir.get())) {
    if (!isdigit(static_cast<unsigned char>(e->d_name[0]))) continue;
    std::optional<std::string> comm = read_trimmed_file(proc_dir + "/" + e->d_name + "/comm");
    if (comm && *comm == name) return true;
  }
  return false;
}

std::string panel_fixed_css() {
  static const char *const rules[] = {
      "#ombel-panel button { padding: 0 6px; margin: 2px 1px; min-height: 0; border: none; box-shadow: none; "
      "background: none; border-radius: 6px; }",
      "#ombel-panel button.task { padding: 0 8px; }",
      "#ombel-panel .desks { margin: 0 6px; }",
      "#ombel-panel button.desk { min-width: 8px; min-height: 8px; padding: 0; margin: 0 3px; border-radius: "
      "99px; }",
      "#ombel-panel button.clock { padding: 0 12px; }",
      "#ombel-panel button.clock.right { padding: 0 8px; }",
      "#ombel-panel button.status { padding: 0 10px; }",
      "#ombel-panel label.low { color: " LOW_LABEL_COLOR "; font-weight: bold; }",
      "label.tip-title { font-weight: bold; font-size: 105%; }",
      "label.tip-sub, label.tip-hint { font-size: 90%; opacity: 0.7; }",
      "#ombel-panel-cal .cal-wday { font-size: 90%; opacity: 0.7; }",
      "#ombel-panel-cal .cal-date { font-size: 140%; font-weight: bold; }",
      "#ombel-panel-cal .cal-title { font-weight: bold; }",
      "#ombel-panel-cal .day, #ombel-panel-cal .wday, #ombel-panel-cal .week { min-width: 36px; min-height: "
      "32px; border-radius: 99px; }",
      "#ombel-panel-cal .wday, #ombel-panel-cal .week { font-size: 85%; }",
      "#ombel-panel-cal .day.today { font-weight: bold; }",
      "label.notif-app { font-size: 85%; opacity: 0.7; }",
      "label.notif-summary { font-weight: bold; }",
      "label.notif-body { opacity: 0.9; }",
      "button.notif-close { padding: 0; min-width: 20px; min-height: 20px; }",
      ".hist-empty { opacity: 0.45; }",
  };
  std::string css;
  for (const char *rule : rules) css += rule;
  return css;
}
