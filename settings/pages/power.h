// The battery and storage pages: their texts, icons and rows as pure
// functions of the back end's replies, and the pages' operations.
#pragma once

#include <string>
#include <vector>

#include "json.h"
#include "window.h"

struct BatteryView {
  bool battery;       // the level bar shows
  bool health_shown;  // the health label shows
  int level;
  std::string title, subtitle, health;
  const char *icon;
};
BatteryView battery_view(const JsonNode *status);

// The energy modes in table order.
struct EnergyMode {
  const char *id, *label;
  const char *governors[2];  // in order of preference; null ends
};
extern const EnergyMode energy_modes[3];
// For each mode, the governor chosen for it from the offered list ("" for none).
std::vector<std::string> energy_mode_governors(const JsonNode *offered);
// The index of the mode whose governor is current, or -1.
int energy_mode_of(const std::vector<std::string> &governors, const char *current);

GtkWidget *energy_page_new(SettingsWindow *win);
void energy_page_refresh(GtkWidget *page);
void energy_page_poll(GtkWidget *page);
// Whether the processor information names a hypervisor.
bool cpuinfo_names_hypervisor(const char *cpuinfo);

// The partition belongs to the disk: the rest of its name is digits, or "p"
// and digits.
bool storage_partition_of(const char *disk, const char *partition);

struct StorageRow {
  bool disk;
  std::string title, subtitle, device, mountpoint;
};
// The removable disks, each followed by its openable partitions.
std::vector<StorageRow> storage_rows(const JsonNode *list);

struct UsageRow {
  const char *icon;
  std::string title, subtitle;
  double percent;
};
// The rows of "/" and "/home".
std::vector<UsageRow> usage_rows(const JsonNode *usage);

GtkWidget *storage_page_new(SettingsWindow *win);
void storage_page_refresh(GtkWidget *page);
void storage_page_poll(GtkWidget *page);
