/*
 * Turns the text of /proc and /sys files into figures and labels for the monitor. sampler_tick
 * reads each source through the SysReader, hands the text to its parser and compares the result
 * with the counters that the Sampler keeps from earlier ticks, so a rate needs two good readings.
 * A source that fails leaves its flag false and its stored counters as they were.
 * sampler_scan_delta works from the CPU total stored by the tick, so a tick has to come first. The
 * text and scale helpers keep no state.
 */
#include "sample.h"

#include <glib.h>

#include <cinttypes>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "trim.h"

namespace {

// Invalid bytes become replacement characters, because the GLib calls that later escape, fold or
// count the text require valid UTF-8.
std::string utf8_valid(const std::string &text) {
  char *valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string out(valid);
  g_free(valid);
  return out;
}

}  // namespace

bool parse_cpu_line(const std::string &text, CpuTimes *out) {
  unsigned long v[8] = {};
  // Values absent from the line stay 0 and do not disturb the sum. The fourth and fifth values,
  // idle and I/O wait, both count as idle: "cpu 10 0 20 60 10" gives total 100 and idle 70.
  int n = sscanf(text.c_str(), "cpu %lu %lu %lu %lu %lu %lu %lu %lu", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                 &v[6], &v[7]);
  if (n < 4) return false;
  out->total = 0;
  for (unsigned long x : v) out->total += x;
  out->idle = v[3] + v[4];
  return true;
}

// If the total moves from 1000 to 1400 and idle from 300 to 600, 100 of 400 ticks were busy, which
// gives 25.
double cpu_percent(const CpuTimes *prev, const CpuTimes &cur) {
  if (!prev || prev->total == cur.total) return 0;
  double dtotal = static_cast<double>(cur.total - prev->total);
  double didle = static_cast<double>(cur.idle - prev->idle);
  return (dtotal - didle) * 100.0 / dtotal;
}

namespace {

// Pairs a key of /proc/meminfo with the member that receives it, so another key needs only another
// row in the table.
struct MemField {
  const char *name;
  uint64_t MemInfo::*field;
};
const MemField mem_fields[] = {
    {"MemTotal", &MemInfo::total},         {"MemFree", &MemInfo::free},
    {"Buffers", &MemInfo::buffers},        {"Cached", &MemInfo::cached},
    {"SReclaimable", &MemInfo::sreclaimable}, {"SwapTotal", &MemInfo::swap_total},
    {"SwapFree", &MemInfo::swap_free},
};

// Lines of at most 128 bytes, as the kernel writes them.
template <typename F>
void for_each_line(const std::string &text, size_t max, F f) {
  // The rest of an overlong line is dropped, not handed on as a line of its own.
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) f(line.size() > max ? line.substr(0, max) : line);
}

}  // namespace

MemInfo parse_meminfo(const std::string &text) {
  MemInfo m;
  for_each_line(text, 127, [&m](const std::string &line) {
    char key[64];
    unsigned long long kb;
    // The width of 63 leaves room for the terminating NUL in key. Lines without a number after the
    // colon are skipped.
    if (sscanf(line.c_str(), "%63[^:]: %llu", key, &kb) != 2) return;
    for (const MemField &f : mem_fields) {
      if (strcmp(key, f.name) != 0) continue;
      m.*f.field = kb * 1024;
      // Tells a missing MemTotal from a zero one; tick_mem takes it as the sign that the figures
      // are usable.
      if (f.field == &MemInfo::total) m.has_total = true;
    }
  });
  return m;
}

uint64_t mem_used(const MemInfo &m) {
  // These are unsigned, so the sum is compared with the total before subtracting; otherwise a
  // larger sum would wrap to a huge value.
  uint64_t minus = m.free + m.buffers + m.cached + m.sreclaimable;
  return m.total > minus ? m.total - minus : 0;
}

bool parse_net_dev(const std::string &text, ByteCounters *out) {
  bool any = false;
  *out = {};
  for_each_line(text, 1023, [&](const std::string &line) {
    // The two heading lines have no colon and drop out here. Splitting at the colon also copes
    // with a number that follows it without a space.
    size_t colon = line.find(':');
    if (colon == std::string::npos) return;
    char name[64];
    if (sscanf(line.substr(0, colon).c_str(), " %63s", name) != 1 || strcmp(name, "lo") == 0) return;
    unsigned long long v[9];
    if (sscanf(line.c_str() + colon + 1, "%llu %llu %llu %llu %llu %llu %llu %llu %llu", &v[0], &v[1], &v[2], &v[3],
               &v[4], &v[5], &v[6], &v[7], &v[8]) != 9)
      return;
    // Eight receive columns come before the send columns, so bytes received are value 0 and bytes
    // sent value 8.
    out->in += v[0];
    out->out += v[8];
    any = true;
  });
  return any;
}

namespace {

const char *const skipped_disks[] = {"loop", "ram", "zram", "dm-", "sr", "md"};

// Partitions have no folder directly under /sys/block, so sda counts and sda1 does not, which
// avoids adding the same traffic twice. The prefixes leave out devices such as dm- and md, whose
// traffic shows up again on the disks below them.
bool disk_counts(const char *name, const SysReader &reader) {
  for (const char *prefix : skipped_disks)
    if (g_str_has_prefix(name, prefix)) return false;
  return reader.exists(std::string("/sys/block/") + name);
}

}  // namespace

bool parse_diskstats(const std::string &text, const SysReader &reader, ByteCounters *out) {
  bool any = false;
  *out = {};
  for_each_line(text, 1023, [&](const std::string &line) {
    char name[64];
    unsigned long rd, wr;
    if (sscanf(line.c_str(), " %*u %*u %63s %*u %*u %lu %*u %*u %*u %lu", name, &rd, &wr) != 3) return;
    // Set before the filter, so a machine with only skipped devices still reports a valid reading
    // of zero bytes.
    any = true;
    if (!disk_counts(name, reader)) return;
    // The kernel counts sectors of 512 bytes here, whatever the disk's own sector size.
    out->in += static_cast<uint64_t>(rd) * 512;
    out->out += static_cast<uint64_t>(wr) * 512;
  });
  return any;
}

std::string thermal_find(const SysReader &reader) {
  static const char *const types[] = {"x86_pkg_temp", "TCPU", "acpitz"};
  // The type is the outer loop, so the order of the list decides, not the zone number:
  // x86_pkg_temp in zone 5 wins over acpitz in zone 0.
  for (const char *type : types) {
    for (int zone = 0; zone < 32; zone++) {
      std::string dir = "/sys/class/thermal/thermal_zone" + std::to_string(zone);
      std::string text;
      // A missing zone does not end the search, as the numbers may have gaps.
      if (!reader.read(dir + "/type", 255, &text)) continue;
      if (trim_space(text) == type) return dir + "/temp";
    }
  }
  return "";
}

double counter_rate(uint64_t prev, uint64_t cur, double dt) {
  // Unsigned counters would wrap to an enormous rate when one falls, for example after a network
  // interface disappears from the sum.
  if (cur < prev || dt <= 0) return 0;
  return static_cast<double>(cur - prev) / dt;
}

std::string rate_text(double bytes_per_second) {
  char *size = g_format_size(static_cast<guint64>(bytes_per_second));
  std::string text = std::string(size) + "/s";
  g_free(size);
  return text;
}

std::string iec_size(uint64_t bytes) {
  char *size = g_format_size_full(bytes, G_FORMAT_SIZE_IEC_UNITS);
  std::string text(size);
  g_free(size);
  return text;
}

std::string dot_markup(double r, double g, double b, const std::string &text) {
  // Adding 0.5 rounds to the nearest step: 0.5 becomes 128, written as 80.
  auto part = [](double v) { return static_cast<unsigned>(v * 255 + 0.5) & 0xff; };
  char *escaped = g_markup_escape_text(text.c_str(), -1);
  char *s = g_strdup_printf("<span foreground=\"#%02x%02x%02x\">●</span> %s", part(r), part(g), part(b), escaped);
  std::string out(s);
  g_free(s);
  g_free(escaped);
  return out;
}

bool parse_pid_stat(const std::string &text, PidStat *out) {
  size_t open = text.find('(');
  // The name itself may contain parentheses, so the last one closes it: "7 (a) b) S 1" yields "a)
  // b".
  size_t close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return false;
  if (close - open - 1 > 63) return false;
  out->name = text.substr(open + 1, close - open - 1);
  // From the state letter on: skip it, then the parent ID is the next number.
  unsigned long ut, st;
  long rss;
  // Suppressed fields are not counted in the result, so 4 means that parent ID, user time, system
  // time and resident pages were all found. On failure out may already be partly filled.
  int n = sscanf(text.c_str() + close + 1,
                 " %*c %d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu %*d %*d %*d %*d %*d %*d %*u %*u %ld",
                 &out->ppid, &ut, &st, &rss);
  if (n != 4) return false;
  out->utime = ut;
  out->stime = st;
  out->rss_pages = rss;
  return true;
}

uint32_t parse_status_uid(const std::string &text) {
  // The leading newline ties the match to the start of a line, so "Uid:" inside a process name is
  // not taken. The very first line has no newline before it and is tested separately.
  size_t at = text.find("\nUid:");
  if (text.rfind("Uid:", 0) == 0) at = 0;
  else if (at != std::string::npos) at++;
  else return 0;
  unsigned long uid = 0;
  if (sscanf(text.c_str() + at, "Uid: %lu", &uid) != 1) return 0;
  return static_cast<uint32_t>(uid);
}

CommandLine parse_cmdline(const std::string &raw) {
  CommandLine c;
  std::string s = raw;
  while (!s.empty() && s.back() == '\0') s.pop_back();
  // Empty or all-NUL input returns with kernel still true.
  if (s.empty()) return c;
  c.kernel = false;
  std::string first = s.substr(0, s.find('\0'));
  // Some programs rewrite their arguments as one text with spaces. "/usr/bin/foo x/y" is cut to
  // "/usr/bin/foo" and gives "foo"; without the cut, the last slash would give "y".
  if (first[0] == '/' && first.find(' ') != std::string::npos) first = first.substr(0, first.find(' '));
  size_t slash = first.rfind('/');
  c.exe_name = slash == std::string::npos ? first : first.substr(slash + 1);
  for (char &ch : s)
    if (ch == '\0') ch = ' ';
  c.text = s;
  return c;
}

std::string display_name(const std::string &short_name, const std::string &exe_name) {
  // "very-long-progr" has 15 characters and begins "very-long-program-name", so the long name is
  // used. A 15-character name that does not match stays.
  if (short_name.size() == 15 && exe_name.rfind(short_name, 0) == 0) return exe_name;
  return short_name;
}

std::string tooltip_text(const std::string &text) {
  std::string valid = utf8_valid(text);
  // Cutting by characters and before escaping keeps both multi-byte characters and entities such
  // as &amp; whole.
  if (g_utf8_strlen(valid.c_str(), -1) > 300) {
    const char *end = g_utf8_offset_to_pointer(valid.c_str(), 300);
    valid = valid.substr(0, static_cast<size_t>(end - valid.c_str())) + "…";
  }
  char *escaped = g_markup_escape_text(valid.c_str(), -1);
  std::string out(escaped);
  g_free(escaped);
  return out;
}

std::string fold_text(const std::string &text) {
  std::string valid = utf8_valid(text);
  char *folded = g_utf8_casefold(valid.c_str(), -1);
  std::string out(folded);
  g_free(folded);
  return out;
}

std::string search_key(const std::string &a, const std::string &b) { return fold_text(a + " " + b); }

double graph_scale(double fixed, double minimum, double peak) {
  if (fixed > 0) return fixed;
  // With minimum 100 and peak 130 the steps run 1, 2, 5, 10 and so on past 100 to 200. The result
  // is at least 1.
  double m = peak > minimum ? peak : minimum;
  for (double p = 1;; p *= 10)
    for (double step : {1.0, 2.0, 5.0})
      if (step * p >= m) return step * p;
}

// Values move one place down and the new one goes last. The valid ones are the last count places:
// after three pushes, indexes 57 to 59.
void History::push(double va, double vb) {
  for (int i = 0; i + 1 < size; i++) {
    a[i] = a[i + 1];
    b[i] = b[i + 1];
  }
  a[size - 1] = va;
  b[size - 1] = vb;
  if (count < size) count++;
}

namespace {

void tick_cpu(Sampler *s, const SysReader &reader, TickFigures *f) {
  std::string text;
  CpuTimes cur;
  if (!reader.read("/proc/stat", 4096, &text) || !parse_cpu_line(text, &cur)) return;
  f->has_cpu = true;
  // Must run before the stored times are replaced, or the sample would be compared with itself.
  f->cpu = cpu_percent(s->has_cpu ? &s->cpu : nullptr, cur);
  s->cpu = cur;
  s->has_cpu = true;
  // The file holds thousandths of a degree: 45500 becomes 45.
  if (!s->thermal.empty() && reader.read(s->thermal, 64, &text)) f->temp = atoi(text.c_str()) / 1000;
}

void tick_mem(const SysReader &reader, TickFigures *f) {
  std::string text;
  if (!reader.read("/proc/meminfo", 65536, &text)) return;
  f->mem = parse_meminfo(text);
  f->has_mem = f->mem.has_total;
  f->used = mem_used(f->mem);
}

// Rates of one pair of counters against the stored ones.
void tick_pair(bool got, const ByteCounters &cur, double dt, bool *has_prev, ByteCounters *prev, double *in,
               double *out) {
  if (!got) return;
  if (*has_prev) {
    *in = counter_rate(prev->in, cur.in, dt);
    *out = counter_rate(prev->out, cur.out, dt);
  }
  *prev = cur;
  *has_prev = true;
}

}  // namespace

TickFigures sampler_tick(Sampler *s, const SysReader &reader, double dt) {
  TickFigures f;
  // Read before ticks is raised at the end, so it is false on the first call alone.
  f.has_rates = s->ticks > 0;
  tick_cpu(s, reader, &f);
  tick_mem(reader, &f);
  std::string text;
  ByteCounters net, disk;
  f.has_net = reader.read("/proc/net/dev", 1 << 20, &text) && parse_net_dev(text, &net);
  tick_pair(f.has_net, net, dt, &s->has_net, &s->net, &f.rx, &f.tx);
  f.has_disk = reader.read("/proc/diskstats", 1 << 20, &text) && parse_diskstats(text, reader, &disk);
  tick_pair(f.has_disk, disk, dt, &s->has_disk, &s->disk, &f.read, &f.write);
  s->ticks++;
  return f;
}

// Measures from the last scan, not the last tick, so scans may run less often: a scan at total
// 1000 and the next at 1800 give 800. process_scan takes this as its d.
uint64_t sampler_scan_delta(Sampler *s) {
  uint64_t d = s->scanned && s->cpu.total > s->scan_total ? s->cpu.total - s->scan_total : 0;
  s->scanned = true;
  s->scan_total = s->cpu.total;
  return d;
}
