#include "battery.h"

#include <cstdio>
#include <cstdlib>

#include "ctrl_tr.h"
#include "trim.h"

BatteryState battery_read(const char *test_value, const std::string &dir) {
  BatteryState b;
  if (test_value && *test_value) {
    b.present = true;
    b.percent = std::atoi(test_value);
    b.status = "Discharging";
    return b;
  }
  auto capacity = read_trimmed_file(dir + "/capacity");
  if (!capacity) return b;
  b.present = true;
  b.percent = std::atoi(capacity->c_str());
  b.status = read_trimmed_file(dir + "/status").value_or("Unknown").substr(0, 31);
  return b;
}

namespace {

struct LevelRow {
  int level;
  const char *summary, *icon;
  unsigned char urgency;
  const char *body;
};

const LevelRow kLevels[] = {
    {15, "Battery low", "ombel-battery-low", 1, "%d%% left, plug in the charger."},
    {5, "Battery critically low", "ombel-battery-caution", 2, "%d%% left, plug in the charger."},
    {3, "Battery critically low", "ombel-battery-caution", 2, "%d%% left, the system shuts down now."},
};

int level_for(int percent) {
  if (percent <= 3) return 3;
  if (percent <= 5) return 5;
  if (percent <= 15) return 15;
  return 0;
}

}  // namespace

BatteryAction battery_alert_step(BatteryAlertState &state, const BatteryState &reading) {
  BatteryAction a;
  if (!reading.present || reading.percent < 0) return a;
  if (reading.status != "Discharging") {
    a.close = state.last_id != 0;
    a.close_id = state.last_id;
    state = {};
    return a;
  }
  int level = level_for(reading.percent);
  if (level == 0 || (state.last_level != 0 && state.last_level <= level)) return a;
  state.last_level = level;
  for (const LevelRow &row : kLevels) {
    if (row.level != level) continue;
    a.notify = true;
    a.level = level;
    a.summary = row.summary;
    a.icon = row.icon;
    a.urgency = row.urgency;
    char body[128];
    std::snprintf(body, sizeof body, CTRL_TR(row.body), reading.percent);
    a.body = body;
  }
  a.halt = level == 3;
  return a;
}
