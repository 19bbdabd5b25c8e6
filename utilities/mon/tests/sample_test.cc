// The /proc and /sys parsers and the tick's figures on fixture texts.
#include <gtest/gtest.h>

#include "fake_sys.h"
#include "sample.h"

namespace {

TEST(CpuLine, TotalsAndShortLines) {
  CpuTimes t;
  // The total is the sum of the eight columns, 10 + 20 + ... + 80 = 360, and idle includes iowait,
  // 40 + 50 = 90. The "cpu0" line must not add to it.
  ASSERT_TRUE(parse_cpu_line("cpu  10 20 30 40 50 60 70 80 0 0\ncpu0 1 2 3 4\n", &t));
  EXPECT_EQ(t.total, 360u);
  EXPECT_EQ(t.idle, 90u);
  ASSERT_TRUE(parse_cpu_line("cpu 1 2 3 4\n", &t));
  EXPECT_EQ(t.total, 10u);
  // Idle is the fourth column, so three are too few, while the four above are enough and leave the
  // rest at 0.
  EXPECT_FALSE(parse_cpu_line("cpu 1 2 3\n", &t));
  EXPECT_FALSE(parse_cpu_line("intr 1 2 3 4\n", &t));
}

TEST(CpuLine, PercentNeedsAnEarlierSample) {
  // The fields are total and idle: 400 ticks passed and 100 of them were idle, which makes 75%.
  CpuTimes prev{1000, 800}, cur{1400, 900};
  EXPECT_DOUBLE_EQ(cpu_percent(nullptr, cur), 0);  // first tick: not the average since boot
  EXPECT_DOUBLE_EQ(cpu_percent(&prev, cur), 75);
  // Equal samples give a total difference of 0; the result must be 0 and not a division by zero.
  EXPECT_DOUBLE_EQ(cpu_percent(&cur, cur), 0);
}

// Shared by the Meminfo test and the sampler's fixture. SwapCached stands after Cached so that a
// parser matching on part of a key would take the wrong figure.
const char meminfo[] =
    "MemTotal:       16000000 kB\n"
    "MemFree:         2000000 kB\n"
    "MemAvailable:    9000000 kB\n"
    "Buffers:          500000 kB\n"
    "Cached:          4000000 kB\n"
    "SwapCached:        10000 kB\n"
    "SwapTotal:       2000000 kB\n"
    "SwapFree:        1500000 kB\n"
    "SReclaimable:     300000 kB\n";

TEST(Meminfo, UsedAndSizes) {
  MemInfo m = parse_meminfo(meminfo);
  ASSERT_TRUE(m.has_total);
  EXPECT_EQ(m.total, 16000000ull * 1024);
  EXPECT_EQ(m.cached, 4000000ull * 1024);  // not SwapCached
  EXPECT_EQ(mem_used(m), (16000000ull - 2000000 - 500000 - 4000000 - 300000) * 1024);
  // 9200000 kB divided by 1024 twice is 8.77, shown with one decimal and a no-break space.
  EXPECT_EQ(iec_size(mem_used(m)), "8.8\u00a0GiB");
  EXPECT_EQ(iec_size(m.swap_total - m.swap_free), "488.3\u00a0MiB");
  // More free than total must give 0, as the unsigned subtraction would wrap round to a huge
  // figure.
  MemInfo odd = parse_meminfo("MemTotal: 100 kB\nMemFree: 200 kB\n");
  EXPECT_EQ(mem_used(odd), 0u);
  EXPECT_FALSE(parse_meminfo("MemFree: 1 kB\n").has_total);
}

TEST(NetDev, EveryInterfaceButLo) {
  const char text[] =
      "Inter-|   Receive                            |  Transmit\n"
      " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets\n"
      "    lo: 9999 10 0 0 0 0 0 0 9999 10 0 0 0 0 0 0\n"
      "  eth0: 1000 10 0 0 0 0 0 0 200 3 0 0 0 0 0 0\n"
      "veth1:300 2 0 0 0 0 0 0 40 1 0 0 0 0 0 0\n";
  ByteCounters c;
  ASSERT_TRUE(parse_net_dev(text, &c));
  // eth0 and veth1 add up to 1000 + 300 in and 200 + 40 out. "veth1:300" has no space after the
  // colon, so splitting at blanks would lose it.
  EXPECT_EQ(c.in, 1300u);
  EXPECT_EQ(c.out, 240u);
}

TEST(Diskstats, WholeDisksOnly) {
  FakeSys sys;
  // sda1 has no directory of its own here and so counts as a partition. loop0, dm-0 and zram0 do
  // have one and must be left out by name, or their 500 sectors would show in the sums.
  sys.dirs = {"/sys/block/sda", "/sys/block/nvme0n1", "/sys/block/loop0", "/sys/block/dm-0", "/sys/block/zram0"};
  const char text[] =
      "   8       0 sda 100 0 10 0 50 0 20 0 0 0 0\n"
      "   8       1 sda1 100 0 1000 0 50 0 2000 0 0 0 0\n"
      " 259       0 nvme0n1 1 0 1 0 1 0 3 0 0 0 0\n"
      "   7       0 loop0 1 0 500 0 1 0 500 0 0 0 0\n"
      " 253       0 dm-0 1 0 500 0 1 0 500 0 0 0 0\n"
      " 252       0 zram0 1 0 500 0 1 0 500 0 0 0 0\n";
  ByteCounters c;
  ASSERT_TRUE(parse_diskstats(text, sys.reader(), &c));
  // Sectors are 512 bytes: 10 + 1 read and 20 + 3 written.
  EXPECT_EQ(c.in, 11u * 512);
  EXPECT_EQ(c.out, 23u * 512);
}

TEST(Thermal, TypeOrderBeforeZoneNumber) {
  FakeSys sys;
  sys.files["/sys/class/thermal/thermal_zone0/type"] = "acpitz\n";
  sys.files["/sys/class/thermal/thermal_zone7/type"] = "TCPU\n";
  sys.files["/sys/class/thermal/thermal_zone3/type"] = "iwlwifi\n";
  // Zone 7 wins over zone 0 because its type ranks higher; the number decides just between zones
  // of the same type, as with 31 and 32 below.
  EXPECT_EQ(thermal_find(sys.reader()), "/sys/class/thermal/thermal_zone7/temp");
  sys.files["/sys/class/thermal/thermal_zone31/type"] = "x86_pkg_temp";
  EXPECT_EQ(thermal_find(sys.reader()), "/sys/class/thermal/thermal_zone31/temp");
  sys.files["/sys/class/thermal/thermal_zone32/type"] = "x86_pkg_temp";
  EXPECT_EQ(thermal_find(sys.reader()), "/sys/class/thermal/thermal_zone31/temp");
  EXPECT_EQ(thermal_find(FakeSys().reader()), "");
}

TEST(PidStat, NameWithParensAndFields) {
  PidStat st;
  ASSERT_TRUE(parse_pid_stat("123 (a (b) c) S 1 123 123 0 -1 4194560 100 0 0 0 250 75 0 0 20 0 1 0 5000 "
                             "10000000 321 18446744073709551615\n",
                             &st));
  // The name ends at the last closing parenthesis, since a process may have parentheses and spaces
  // in its own name. Splitting at the first one would shift the fields after it.
  EXPECT_EQ(st.name, "a (b) c");
  EXPECT_EQ(st.ppid, 1);
  EXPECT_EQ(st.utime, 250u);
  EXPECT_EQ(st.stime, 75u);
  EXPECT_EQ(st.rss_pages, 321);
  // A name of 63 characters is the longest accepted; 64 fails the whole line.
  EXPECT_FALSE(parse_pid_stat("5 (" + std::string(64, 'x') + ") S 1 1 1 0 -1 0 0 0 0 0 1 1 0 0 20 0 1 0 1 1 1\n", &st));
  EXPECT_TRUE(parse_pid_stat("5 (" + std::string(63, 'x') + ") S 1 1 1 0 -1 0 0 0 0 0 1 1 0 0 20 0 1 0 1 1 1\n", &st));
  EXPECT_FALSE(parse_pid_stat("5 (short) S 1 1\n", &st));
  EXPECT_FALSE(parse_pid_stat("garbage", &st));
}

TEST(PidStat, UidLine) {
  EXPECT_EQ(parse_status_uid("Name:\tx\nUmask:\t0022\nUid:\t65534\t65534\t65534\t65534\nGid:\t0\n"), 65534u);
  EXPECT_EQ(parse_status_uid("Uid:\t7\t7\t7\t7\n"), 7u);
  // A text without a Uid line gives 0, the same value as for root.
  EXPECT_EQ(parse_status_uid("Name:\tx\n"), 0u);
}

TEST(MonCommandLine, NamesAndKernelThreads) {
  // The raw strings are built with a length because they hold NULs between the arguments; without
  // it they would end at the first one. The length must be changed along with the text.
  struct Case {
    std::string raw, exe, text;
    bool kernel;
  } cases[] = {
      {std::string("/usr/bin/python3\0/usr/bin/tool\0-v\0", 34), "python3", "/usr/bin/python3 /usr/bin/tool -v", false},
      {std::string("/opt/My App/run --x\0", 20), "My", "/opt/My App/run --x", false},
      {std::string("sh\0./build.sh\0", 14), "sh", "sh ./build.sh", false},
      {"", "", "", true},
  };
  for (const Case &c : cases) {
    CommandLine cl = parse_cmdline(c.raw);
    EXPECT_EQ(cl.kernel, c.kernel) << c.text;
    EXPECT_EQ(cl.exe_name, c.exe) << c.text;
    EXPECT_EQ(cl.text, c.text);
  }
}

TEST(MonCommandLine, DisplayNameUsesTheLongerExecutable) {
  // The short name has 15 characters, the most the kernel keeps, and the executable's name starts
  // with it, so the longer name is taken. Either condition failing leaves the short name, as the
  // next two checks show.
  EXPECT_EQ(display_name("gnome-shell-cal", "gnome-shell-calendar-server"), "gnome-shell-calendar-server");
  EXPECT_EQ(display_name("gnome-shell-cal", "other"), "gnome-shell-cal");
  EXPECT_EQ(display_name("bash", "bash-extra"), "bash");  // not cut by the kernel
}

TEST(Texts, TooltipAndSearchKey) {
  EXPECT_EQ(tooltip_text("a <b> & c"), "a &lt;b&gt; &amp; c");
  std::string long_text(310, 'y');
  std::string tip = tooltip_text(long_text);
  // Cut to 300 characters plus the ellipsis; a text of exactly 300 stays whole.
  EXPECT_EQ(tip, std::string(300, 'y') + "…");
  EXPECT_EQ(tooltip_text(std::string(300, 'z')), std::string(300, 'z'));
  // The parts are joined by a space and put in lower case beyond ASCII too. The invalid byte
  // becomes U+FFFD, so the key is valid UTF-8.
  EXPECT_EQ(search_key("Firefox", "ÉTÉ\xff"), "firefox été\xef\xbf\xbd");
}

TEST(Figures, GraphScale) {
  struct {
    double fixed, minimum, peak, scale;
  } cases[] = {
      {0, 10000, 0, 10000},      {0, 10000, 35000, 50000}, {100, 0, 100, 100},      {100, 0, 250, 100},
      {0, 100000, 100001, 200000}, {0, 10000, 20000, 20000}, {0, 0, 0.5, 1},        {0, 0, 3, 5},
  };
  // A fixed scale wins even over a higher peak, as 250 stays at 100. Otherwise the larger of peak
  // and minimum goes up to the next 1, 2 or 5 times a power of ten: 35000 gives 50000, while 20000
  // stays. The result does not fall below 1.
  for (const auto &c : cases) EXPECT_DOUBLE_EQ(graph_scale(c.fixed, c.minimum, c.peak), c.scale) << c.peak;
}

TEST(Figures, RatesAndMarkup) {
  EXPECT_DOUBLE_EQ(counter_rate(1000, 3000, 2), 1000);
  // A counter that went down, as after a reset, gives 0 and no negative rate.
  EXPECT_DOUBLE_EQ(counter_rate(3000, 1000, 1), 0);
  EXPECT_EQ(rate_text(35000), "35.0\u00a0kB/s");
  EXPECT_EQ(dot_markup(0x22 / 255.0, 0xc5 / 255.0, 0x5e / 255.0, "Down 1 kB/s"),
            "<span foreground=\"#22c55e\">●</span> Down 1 kB/s");
}

TEST(Figures, HistoryKeepsTheLastMinute) {
  History h;
  for (int i = 1; i <= 70; i++) h.push(i, -i);
  // 70 pushes into 60 places drop the first ten, so the oldest value left is 11 at index 0 and the
  // newest is at 59.
  EXPECT_EQ(h.count, 60);
  EXPECT_EQ(h.a[59], 70);
  EXPECT_EQ(h.a[0], 11);
  EXPECT_EQ(h.b[59], -70);
}

// Two ticks over changing fixture files: no rates on the first, rates
// against the stored counters after, 0 for a counter that went down.
TEST(Sampler, TicksOverFixtures) {
  FakeSys sys;
  sys.dirs = {"/sys/block/sda"};
  sys.files["/sys/class/thermal/thermal_zone2/type"] = "x86_pkg_temp\n";
  sys.files["/sys/class/thermal/thermal_zone2/temp"] = "47800\n";
  // Rewrites the files for the next tick. The idle figure is the fourth cpu column, and the sector
  // counts sit in the third and seventh column after the disk's name.
  auto put = [&](unsigned cpu_busy, unsigned cpu_idle, unsigned rx, unsigned tx, unsigned rd, unsigned wr) {
    sys.files["/proc/stat"] = "cpu " + std::to_string(cpu_busy) + " 0 0 " + std::to_string(cpu_idle) + " 0 0 0 0\n";
    sys.files["/proc/meminfo"] = meminfo;
    sys.files["/proc/net/dev"] = "h\nh\neth0: " + std::to_string(rx) + " 0 0 0 0 0 0 0 " + std::to_string(tx) +
                                 " 0 0 0 0 0 0 0\n";
    sys.files["/proc/diskstats"] = "8 0 sda 0 0 " + std::to_string(rd) + " 0 0 0 " + std::to_string(wr) + " 0\n";
  };
  Sampler s;
  // The sensor is looked up once before the ticks, which then read the stored path.
  s.thermal = thermal_find(sys.reader());
  put(100, 900, 5000, 1000, 10, 20);
  TickFigures f = sampler_tick(&s, sys.reader(), 1);
  EXPECT_TRUE(f.has_cpu && f.has_mem && f.has_net && f.has_disk);
  EXPECT_FALSE(f.has_rates);
  EXPECT_EQ(f.cpu, 0);
  // The file holds thousandths of a degree, and 47.8 is cut, not rounded.
  EXPECT_EQ(f.temp, 47);
  EXPECT_EQ(f.rx + f.tx + f.read + f.write, 0);
  EXPECT_EQ(sampler_scan_delta(&s), 0u);
  // The total goes from 1000 to 1400 and idle from 900 to 1000, so 300 of 400 ticks were busy.
  // Over the 2 seconds passed below, 2000 more bytes received make 1000 a second.
  put(400, 1000, 7000, 500, 14, 20);
  f = sampler_tick(&s, sys.reader(), 2);
  EXPECT_TRUE(f.has_rates);
  EXPECT_DOUBLE_EQ(f.cpu, 75);
  EXPECT_DOUBLE_EQ(f.rx, 1000);
  EXPECT_DOUBLE_EQ(f.tx, 0);  // went down
  EXPECT_DOUBLE_EQ(f.read, 4 * 512 / 2.0);
  // The processor ticks since the previous call: 1400 - 1000. The call after the first tick set
  // that starting point.
  EXPECT_EQ(sampler_scan_delta(&s), 400u);
  // A file that cannot be read clears just its own flag; the other figures still come through.
  sys.files.erase("/proc/stat");
  f = sampler_tick(&s, sys.reader(), 1);
  EXPECT_FALSE(f.has_cpu);
  EXPECT_TRUE(f.has_mem);
}

}  // namespace
