// The process table: one tree row per group of processes and one child row
// per process, refreshed by a scan of /proc.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <map>
#include <string>

#include "appkeys.h"
#include "sysread.h"

enum ProcColumn {
  COL_ID,
  COL_NAME,
  COL_ICON,
  COL_USER,
  COL_CPU,
  COL_MEMORY,
  COL_UID,
  COL_KERNEL,
  COL_CHILDREN,
  COL_SEARCH,
  COL_TOOLTIP,
  COL_COUNT
};

struct ProcessGroup {
  GtkTreeIter row{};
  std::string key;  // "%u:%s" of uid and id
  int stamp = 0;
  int shown_count = 0, shown_pid = 0;
  double shown_cpu = 0;
  uint64_t shown_bytes = 0;
  // Sums of the current scan.
  int count = 0, last_pid = 0;
  double cpu = 0;
  uint64_t bytes = 0;
};

struct ProcessEntry {
  GtkTreeIter row{};
  ProcessGroup *group = nullptr;
  char name[16] = {};  // the kernel's command name
  std::string exe_path;  // "" when unknown
  uint32_t uid = 0;
  int stamp = 0;
  uint64_t cpu_time = 0, bytes = 0;
  double cpu = 0;
};

struct ProcTable {
  GtkTreeStore *store = nullptr;
  SysReader reader;
  const AppKeys *apps = nullptr;
  std::map<int, ProcessEntry> entries;
  std::map<std::string, ProcessGroup> groups;
  std::map<uint32_t, std::string> users;
  int scan = 0;
  long page_size = 4096;
  ProcTable(const SysReader &r, const AppKeys *a);
  ~ProcTable();
  ProcTable(const ProcTable &) = delete;
  ProcTable &operator=(const ProcTable &) = delete;
};

// One scan; d is the total-tick difference of /proc/stat since the last one.
void process_scan(ProcTable *t, uint64_t d);
// The user name of a uid (the decimal uid without an entry), cached.
const std::string &user_name(ProcTable *t, uint32_t uid);
