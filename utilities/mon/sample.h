// Parsers and figures of the system monitor's one-second sample, free of GTK.
#pragma once

#include <cstdint>
#include <string>

#include "sysread.h"

struct CpuTimes {
  uint64_t total = 0, idle = 0;
};
// The first line of /proc/stat; false with fewer than 4 values.
bool parse_cpu_line(const std::string &text, CpuTimes *out);
// The busy share between two samples; 0 without an earlier one or when the
// total did not move.
double cpu_percent(const CpuTimes *prev, const CpuTimes &cur);

struct MemInfo {
  bool has_total = false;
  uint64_t total = 0, free = 0, buffers = 0, cached = 0, sreclaimable = 0, swap_total = 0, swap_free = 0;
};
MemInfo parse_meminfo(const std::string &text);
// MemTotal - MemFree - (Buffers + Cached + SReclaimable), 0 when not positive.
uint64_t mem_used(const MemInfo &m);

struct ByteCounters {
  uint64_t in = 0, out = 0;
};
// Received and sent bytes over every interface but lo; false without any line.
bool parse_net_dev(const std::string &text, ByteCounters *out);
// Read and written bytes of whole disks (those with /sys/block/NAME).
bool parse_diskstats(const std::string &text, const SysReader &reader, ByteCounters *out);
// The temp file of the first thermal zone of a known type, "" when none.
std::string thermal_find(const SysReader &reader);

// (counter - previous) / dt, 0 when the counter went down.
double counter_rate(uint64_t prev, uint64_t cur, double dt);
// "%s/s" of g_format_size.
std::string rate_text(double bytes_per_second);
// IEC size of g_format_size_full.
std::string iec_size(uint64_t bytes);
// "<span foreground=\"#rrggbb\">●</span> text" for a colour of 0..1 parts.
std::string dot_markup(double r, double g, double b, const std::string &text);

// The fields of /proc/PID/stat that the process scan uses.
struct PidStat {
  std::string name;  // between the first "(" and the last ")"
  int ppid = 0;
  uint64_t utime = 0, stime = 0;
  long rss_pages = 0;
};
// False for a malformed line or a name of more than 63 characters.
bool parse_pid_stat(const std::string &text, PidStat *out);
// The first number of the "Uid:" line, 0 when missing.
uint32_t parse_status_uid(const std::string &text);

struct CommandLine {
  bool kernel = true;     // empty command line
  std::string exe_name;   // base name of the first argument
  std::string text;       // arguments joined by spaces
};
CommandLine parse_cmdline(const std::string &raw);
// The executable name when the kernel cut the short name at 15 characters.
std::string display_name(const std::string &short_name, const std::string &exe_name);
// Valid UTF-8, at most 300 characters (then "…"), markup-escaped.
std::string tooltip_text(const std::string &text);
// The two texts joined by a space, made valid and case-folded.
std::string search_key(const std::string &a, const std::string &b);
// Valid UTF-8, case-folded.
std::string fold_text(const std::string &text);

// The graph's scale: the fixed one, else the smallest 1, 2 or 5 x 10^n at
// least as large as the peak and the minimum.
double graph_scale(double fixed, double minimum, double peak);

// One card's last minute: two series, newest last.
struct History {
  static constexpr int size = 60;
  double a[size] = {}, b[size] = {};
  int count = 0;
  void push(double va, double vb);
};

// What one tick read; parts that could not be read are left out.
struct TickFigures {
  bool has_cpu = false;
  double cpu = 0;     // percent of all processors
  int temp = 0;       // degrees, 0 when unknown
  bool has_mem = false;
  MemInfo mem;
  uint64_t used = 0;  // bytes
  bool has_rates = false;  // from the second tick on
  bool has_net = false, has_disk = false;
  double rx = 0, tx = 0, read = 0, write = 0;  // bytes per second
};

// The counters kept from one tick to the next.
struct Sampler {
  std::string thermal;  // temp file, "" for none
  int ticks = 0;
  bool has_cpu = false;
  CpuTimes cpu;
  bool scanned = false;
  uint64_t scan_total = 0;
  bool has_net = false, has_disk = false;
  ByteCounters net, disk;
};

// Reads /proc once; dt is the time since the previous tick in seconds.
TickFigures sampler_tick(Sampler *s, const SysReader &reader, double dt);
// The total-tick difference since the last process scan (0 before the
// first), noting that a scan runs now.
uint64_t sampler_scan_delta(Sampler *s);
