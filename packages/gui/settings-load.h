// What the Settings page shows, read by a worker from the package tools'
// "--raw" queries: mirrors, the cache, the rollback reserve, blocked and
// unused packages.
#pragma once

#include <glib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dryrun.h"

struct ExtraMirror {
  std::string label;
  std::string address;
  int32_t packages;  // below 1: no package list yet
};

struct BlockedEntry {
  std::string name;
  bool installed;
};

struct SettingsSnapshot {
  bool main_reported = false;
  std::string main_mirror;
  std::vector<std::string> official;
  std::vector<ExtraMirror> extra;
  bool cache_dir_known = false;
  std::string cache_dir;
  int64_t cache_size = -1;  // KiB
  std::string rollback;     // "auto", "yes", "no"; empty when not reported
  bool rollback_active = false;
  bool blocked_available = false;
  std::vector<BlockedEntry> blocked;
  bool unused_known = false;
  std::vector<UnusedPackage> unused;
};

// The tool's lines split at tabs (every field valid UTF-8), when it runs
// and exits with 0.
bool tool_raw_lines(const std::string &tool, const char *argument,
                    std::vector<std::vector<std::string>> *lines);

// Each query's lines into the snapshot.
void settings_take_mirrors(const std::vector<std::vector<std::string>> &lines, SettingsSnapshot *s);
void settings_take_info(const std::vector<std::vector<std::string>> &lines, SettingsSnapshot *s);
void settings_take_blocked(const std::vector<std::vector<std::string>> &lines, SettingsSnapshot *s);

// The four queries in order.
SettingsSnapshot *settings_load_thread();

// "2 packages, 3.1 MB", or "2 packages" when a size is unknown.
std::string unused_summary_text(const std::vector<UnusedPackage> &unused);
