// The Memory page's readings: the user's ombel-* processes on this display
// from a /proc tree, their Pss summed per program, and the page's texts.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct MemoryEntry {
  std::string name;  // base name, "ombel-..."
  uint64_t total = 0;  // kB of Pss
  unsigned count = 0;
};

struct MemoryScan {
  std::string proc = "/proc";
  pid_t self = 0;
  uid_t uid = 0;
  std::optional<std::string> wayland_display, display;  // this program's
};

// The program a command line (NUL-separated) counts for: the first
// argument's base name, or the script's for sh, ash, bash and busybox.
std::string memory_program_name(const std::string &cmdline);
// The entries, larger totals first, equal ones by name.
std::vector<MemoryEntry> memory_scan(const MemoryScan &scan);
std::string memory_layout_key(const std::vector<MemoryEntry> &entries);

const char *memory_title(const std::string &program);  // null when not in the table
std::string memory_detail(const MemoryEntry &e);
std::string mib_text(uint64_t kb);
// MemTotal at the start of /proc/meminfo's text, 0 when missing.
uint64_t meminfo_total(const std::string &meminfo);
std::string memory_total_text(uint64_t sum_kb, uint64_t memtotal_kb);
