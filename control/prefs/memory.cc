/*
 * Adds up the memory of the desktop's running programs and words the result for display.
 * memory_scan walks the numbered directories of a proc tree, lets counted pick the processes of
 * one user and one display, and sums their Pss under one entry for each program name. The
 * functions after it work on those entries or on plain text and numbers, and touch no files.
 * Amounts stay in kB until mib_text turns them into MiB.
 */
#include "memory.h"

#include <dirent.h>
#include <libintl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "files.h"
#include "text_lines.h"

namespace {

struct MemoryTitle {
  const char *program, *title;
};

// Titles stay in English here; the page passes them through gettext when it builds a row.
constexpr MemoryTitle kTitles[] = {
    {"ombel-files", "Files and desktop"}, {"ombel-panel", "Panel"},     {"ombel-dock", "Dock"},
    {"ombel-ctrl", "Quick settings"},     {"ombel-dash", "Applications"}, {"ombel-mon", "System Monitor"},
    {"ombel-player", "Media Player"},     {"ombel-shot", "Screenshot"},  {"ombel-welcome", "Welcome to Norvane"},
};

std::string base_name(const std::string &path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The first "NAME=" entry of an environ file, nullopt when none.
std::optional<std::string> environ_value(const std::string &environ, const std::string &name) {
  // Matching from the entry's start, "=" included, keeps DISPLAY from matching
  // WAYLAND_DISPLAY=wayland-0.
  for (const std::string &e : text_split(environ, '\0'))
    if (e.starts_with(name + "=")) return e.substr(name.size() + 1);
  return std::nullopt;
}

// Wayland decides when this program has it, X only otherwise. An unreadable environ, a process
// without the variable or a scan with neither display gives false.
bool same_display(const MemoryScan &scan, const std::string &dir) {
  auto environ = read_file(dir + "/environ");
  if (!environ) return false;
  const char *var = scan.wayland_display ? "WAYLAND_DISPLAY" : "DISPLAY";
  const std::optional<std::string> &mine = scan.wayland_display ? scan.wayland_display : scan.display;
  if (!mine) return false;
  return environ_value(*environ, var) == mine;
}

// strtoull skips the padding and stops at the unit, so "Pss:   1234 kB" gives 1234.
uint64_t number_after(const std::string &text, const std::string &label) {
  size_t at = text.find(label);
  if (at == std::string::npos) return 0;
  return std::strtoull(text.c_str() + at + label.size(), nullptr, 10);
}

// The newline in the label ties it to a line start; without it "SwapPss:" could match too.
uint64_t pss_of(const std::string &dir) {
  auto rollup = read_file(dir + "/smaps_rollup");
  return rollup ? number_after(*rollup, "\nPss:") : 0;
}

// *name may be filled even when the result is false, so use it only after true.
bool counted(const MemoryScan &scan, const std::string &pid, std::string *name) {
  std::string dir = scan.proc + "/" + pid;
  struct stat st;
  if (stat(dir.c_str(), &st) != 0 || st.st_uid != scan.uid) return false;
  auto cmdline = read_file(dir + "/cmdline");
  if (!cmdline) return false;
  *name = memory_program_name(*cmdline);
  return name->starts_with("ombel-") && same_display(scan, dir);
}

}  // namespace

std::string memory_program_name(const std::string &cmdline) {
  std::vector<std::string> args = text_split(cmdline, '\0');
  if (args.empty()) return "";
  std::string name = base_name(args[0]);
  // For a script the shell comes first: "/bin/sh" with "/usr/bin/ombel-shot" counts as ombel-shot,
  // while a shell without arguments keeps its own name.
  if ((name == "sh" || name == "ash" || name == "bash" || name == "busybox") && args.size() > 1)
    name = base_name(args[1]);
  return name;
}

std::vector<MemoryEntry> memory_scan(const MemoryScan &scan) {
  std::map<std::string, MemoryEntry> by_name;
  DIR *d = opendir(scan.proc.c_str());
  if (!d) return {};
  std::string self = std::to_string(scan.self);
  while (dirent *e = readdir(d)) {
    // Only directories starting with a digit are processes, and the scanning program leaves itself
    // out.
    if (!std::isdigit(static_cast<unsigned char>(e->d_name[0])) || self == e->d_name) continue;
    std::string name;
    if (!counted(scan, e->d_name, &name)) continue;
    MemoryEntry &m = by_name[name];
    m.name = name;
    m.total += pss_of(scan.proc + "/" + e->d_name);
    m.count++;
  }
  closedir(d);
  std::vector<MemoryEntry> out;
  for (auto &[_, m] : by_name) out.push_back(m);
  std::sort(out.begin(), out.end(), [](const MemoryEntry &a, const MemoryEntry &b) {
    return a.total != b.total ? a.total > b.total : a.name < b.name;
  });
  return out;
}

// Totals are left out, so changing amounts alone keep the key; a program that starts, ends or
// changes place in the order alters it.
std::string memory_layout_key(const std::vector<MemoryEntry> &entries) {
  std::string key;
  for (const MemoryEntry &e : entries) key += e.name + " " + std::to_string(e.count) + "\n";
  return key;
}

const char *memory_title(const std::string &program) {
  for (const MemoryTitle &t : kTitles)
    if (program == t.program) return t.title;
  return nullptr;
}

std::string memory_detail(const MemoryEntry &e) {
  if (e.count == 1) return e.name;
  char buf[256];
  snprintf(buf, sizeof buf, ngettext("%s, %d process", "%s, %d processes", e.count), e.name.c_str(),
           static_cast<int>(e.count));
  return buf;
}

std::string mib_text(uint64_t kb) {
  char buf[64];
  // 2560 kB reads "2.5 MiB".
  snprintf(buf, sizeof buf, "%.1f MiB", static_cast<double>(kb) / 1024);
  return buf;
}

uint64_t meminfo_total(const std::string &meminfo) {
  if (!meminfo.starts_with("MemTotal:")) return 0;
  // 9 is the length of "MemTotal:".
  return std::strtoull(meminfo.c_str() + 9, nullptr, 10);
}

std::string memory_total_text(uint64_t sum_kb, uint64_t memtotal_kb) {
  // A zero total means it is unknown: show the amount alone and avoid dividing by it. Otherwise
  // 204800 of 8192000 kB reads "200.0 MiB, 2.5 % of the RAM".
  if (memtotal_kb == 0) return mib_text(sum_kb);
  char buf[128];
  snprintf(buf, sizeof buf, gettext("%s, %.1f %% of the RAM"), mib_text(sum_kb).c_str(),
           static_cast<double>(sum_kb) * 100 / static_cast<double>(memtotal_kb));
  return buf;
}
