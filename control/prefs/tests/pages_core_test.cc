// The pure parts of the Appearance, Memory and Login pages over fixture
// folders.
#include <gtest/gtest.h>
#include <unistd.h>

#include "appearance.h"
#include "harness.h"
#include "login.h"
#include "memory.h"

using namespace harness;

namespace {

TEST(Accent, CurrentSwatchFromTheThemeName) {
  // The colour after the last dash picks the row, in either letter case: 3584E4 gives row 1 just
  // as 3584e4 does. An unknown, cut short or absent colour gives row 0, the one that sends
  // "default", and so does fcaf3e.
  struct Case {
    const char *theme;
    size_t row;
  } cases[] = {
      {"Norvane-Dark-3584e4", 1}, {"Norvane-Light-3584E4", 1}, {"Norvane-Dark-6D7380", 5},
      {"Norvane-Light-123456", 0}, {"Norvane-Dark", 0},         {"Norvane-Dark-3584e", 0},
      {"Norvane-Dark-fcaf3e", 0},  {"", 0},
  };
  for (const auto &c : cases) EXPECT_EQ(accent_current(c.theme), c.row) << c.theme;
  // An assertion, since the next line indexes the list.
  ASSERT_EQ(accent_swatches().size(), 6u);
  EXPECT_STREQ(accent_swatches()[0].sent, "default");
}

// Snow is in both folders and the earlier one supplies the label. Bare has no index.theme, so its
// folder name is the label. "default" is left out despite its cursors, Icons for having none, and
// a folder that does not exist adds nothing, which leaves two themes.
TEST(CursorThemes, FirstFolderWinsAndNeedsCursors) {
  TempDir a, b;
  a.write("Snow/cursors/left_ptr", "");
  // The translated name checks that the label comes from the plain Name key.
  a.write("Snow/index.theme", "[Icon Theme]\nName=Snow (mine)\nName[de]=Schnee\n");
  b.write("Snow/cursors/left_ptr", "");
  b.write("Snow/index.theme", "[Icon Theme]\nName=Snow (shared)\n");
  b.write("Bare/cursors/left_ptr", "");
  b.write("default/cursors/left_ptr", "");
  b.write("Icons/index.theme", "[Icon Theme]\nName=Only icons\n");
  auto themes = cursor_themes({a.path(), b.path(), "/nonexistent"});
  ASSERT_EQ(themes.size(), 2u);
  EXPECT_EQ(themes[0].id, "Snow");
  EXPECT_EQ(themes[0].label, "Snow (mine)");
  EXPECT_EQ(themes[1].id, "Bare");
  EXPECT_EQ(themes[1].label, "Bare");
}

class ProcTree : public ::testing::Test {
 protected:
  // Lays out one process as /proc would. A null pss writes no smaps_rollup at all, and the Rss and
  // Pss_Anon lines around the value check that exactly Pss is read.
  void process(int pid, const std::string &cmdline, const std::string &environ, const char *pss) {
    std::string dir = std::to_string(pid);
    proc_.write(dir + "/cmdline", cmdline);
    proc_.write(dir + "/environ", environ);
    if (pss) proc_.write(dir + "/smaps_rollup", std::string("Rss: 900 kB\nPss:     ") + pss + " kB\nPss_Anon: 1 kB\n");
  }
  MemoryScan scan() const {
    MemoryScan s;
    s.proc = proc_.path();
    // Process 100 plays the scanning program itself and must not be counted. The uid is the real
    // one because the fixture files belong to whoever runs the test.
    s.self = 100;
    s.uid = getuid();
    s.display = ":5";
    return s;
  }
  TempDir proc_;
};

using namespace std::string_literals;

TEST_F(ProcTree, CountsTheUsersProgramsOnThisDisplay) {
  // The s suffix matters: /proc separates arguments and variables with NUL bytes, and a plain
  // literal would end at the first one.
  process(10, "/usr/bin/ombel-files\0--desktop\0"s, "HOME=/\0DISPLAY=:5\0"s, "2048");
  // The first DISPLAY counts when the variable is repeated, so this process joins number 10 under
  // one name: 2048 + 1024 = 3072 kB.
  process(11, "ombel-files\0"s, "DISPLAY=:5\0DISPLAY=:9\0"s, "1024");
  // For a script the name comes from the interpreter's argument, without its folder.
  process(12, "/bin/sh\0/usr/libexec/ombel-foo.sh\0"s, "DISPLAY=:5\0"s, "512");
  process(13, "ombel-panel\0"s, "DISPLAY=:6\0"s, "4096");
  process(14, "ombel-dock\0"s, "DISPLAY=:5\0"s, nullptr);
  process(15, "xterm\0"s, "DISPLAY=:5\0"s, "999");
  process(100, "ombel-prefs\0"s, "DISPLAY=:5\0"s, "777");
  // A folder whose name is not a number is no process, even if its program name would fit.
  proc_.write("self/cmdline", "ombel-x\0"s);
  process(16, "ombel-dock\0"s, "DISPLAY=:5\0"s, "50");
  if (is_root()) {
    ASSERT_EQ(chown((proc_.path() + "/16").c_str(), 65534, 65534), 0);  // another user's
  }
  auto entries = memory_scan(scan());
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[2].count, is_root() ? 1u : 2u);
  EXPECT_EQ(entries[0].name, "ombel-files");
  EXPECT_EQ(entries[0].total, 3072u);
  EXPECT_EQ(entries[0].count, 2u);
  EXPECT_EQ(entries[1].name, "ombel-foo.sh");
  EXPECT_EQ(entries[2].name, "ombel-dock");
  EXPECT_EQ(entries[2].total, 0u);
  // The key holds names and counts but no sizes, so it changes when a process comes or goes and
  // not when memory use moves.
  EXPECT_EQ(memory_layout_key(entries), "ombel-files 2\nombel-foo.sh 1\nombel-dock 1\n");
  EXPECT_EQ(memory_detail(entries[0]), "ombel-files, 2 processes");
  EXPECT_EQ(memory_detail(entries[1]), "ombel-foo.sh");
}

TEST_F(ProcTree, WaylandDisplayWinsAndAnUnsetOneCountsNothing) {
  process(10, "ombel-panel\0"s, "DISPLAY=:5\0WAYLAND_DISPLAY=wayland-1\0"s, "10");
  // This one matches on DISPLAY, yet once the scan has a Wayland display that alone decides, so
  // just the panel remains.
  process(11, "ombel-dock\0"s, "DISPLAY=:5\0"s, "10");
  MemoryScan s = scan();
  s.wayland_display = "wayland-1";
  auto entries = memory_scan(s);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "ombel-panel");
  // With neither display known there is nothing to compare with, and the result is empty rather
  // than every process.
  s.wayland_display.reset();
  s.display.reset();
  EXPECT_TRUE(memory_scan(s).empty());
}

TEST(MemoryTexts, TotalsAndTitles) {
  // Both arguments are in kB: 204800 / 1024 = 200.0 MiB, and 204800 / 4194304 = 4.88 %, rounded to
  // 4.9. A RAM size of 0 drops the percentage instead of dividing by it.
  EXPECT_EQ(memory_total_text(200 * 1024, 4 * 1024 * 1024), "200.0 MiB, 4.9 % of the RAM");
  EXPECT_EQ(memory_total_text(1536, 0), "1.5 MiB");
  EXPECT_EQ(meminfo_total("MemTotal:       16303416 kB\nMemFree: 1 kB\n"), 16303416u);
  // MemTotal is accepted on the first line alone; anywhere else the answer is 0, which the total
  // text takes as unknown.
  EXPECT_EQ(meminfo_total("MemFree: 1 kB\nMemTotal: 5 kB\n"), 0u);
  EXPECT_STREQ(memory_title("ombel-files"), "Files and desktop");
  EXPECT_EQ(memory_title("ombel-foo.sh"), nullptr);
  EXPECT_EQ(memory_program_name("bash\0"s), "bash");
  // The argument replaces the interpreter's name here because it is an ombel- program; bash
  // without one keeps its own name.
  EXPECT_EQ(memory_program_name("busybox\0/x/ombel-y\0"s), "ombel-y");
}

TEST(LoginLists, AccountsSessionsAndMatching) {
  TempDir d;
  // Only tester and amy qualify, in file order. The others fall out by uid (0, 500 and 65534) or
  // by a shell that refuses logins (nologin, false).
  std::string passwd = d.write("passwd",
                               "root:x:0:0::/root:/bin/bash\nolduser:x:500:500::/:/bin/sh\n"
                               "tester:x:1000:1000::/home/tester:/bin/bash\nsvc:x:1001:1001::/:/usr/sbin/nologin\n"
                               "off:x:1002:1002::/:/bin/false\nbig:x:65534:65534::/:/bin/sh\namy:x:1003:1003::/:/bin/zsh\n");
  auto users = login_users(passwd);
  ASSERT_EQ(users.size(), 2u);
  EXPECT_EQ(users[0].id, "tester");
  EXPECT_EQ(users[1].id, "amy");
  d.write("x/openbox.desktop", "[Desktop Entry]\nName=Openbox\nExec=openbox-session\n");
  d.write("x/Ombel.desktop", "[Desktop Entry]\nName=Ombel\nExec=ombel-session\n");
  d.write("x/hidden.desktop", "[Desktop Entry]\nName=Hidden\nNoDisplay=true\n");
  // "maybe" is not true, so the entry stays listed, and without a Name its label is the file name.
  d.write("x/odd.desktop", "[Desktop Entry]\nHidden=maybe\n");
  d.write("w/sway.desktop", "[Desktop Entry]\nName=Sway\n");
  auto x = login_sessions(d.path() + "/x", "x11");
  ASSERT_EQ(x.size(), 3u);
  // The order ignores letter case: odd, Ombel, Openbox. A plain byte comparison would put Ombel
  // first.
  EXPECT_EQ(x[0].id, "x11/odd");
  EXPECT_EQ(x[0].label, "odd");
  EXPECT_EQ(x[1].id, "x11/Ombel");
  EXPECT_EQ(x[2].id, "x11/openbox");
  auto w = login_sessions(d.path() + "/w", "wayland");
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0].id, "wayland/sway");
  EXPECT_EQ(w[0].label, "Sway (Wayland)");
  // A saved value may be a label or an id; both lead to the row's index, and -1 means no row fits.
  EXPECT_EQ(login_match(x, "Openbox"), 2);
  EXPECT_EQ(login_match(x, "x11/Ombel"), 1);
  EXPECT_EQ(login_match(x, "nothing"), -1);
  // An empty value is a real choice here, so it must find the "Nobody" row and not count as no
  // match.
  std::vector<ChoiceItem> with_empty = {{"", "Nobody"}, {"tester", "tester"}};
  EXPECT_EQ(login_match(with_empty, ""), 0);
  EXPECT_TRUE(login_manager_is_ombel("# rc\nLOGIN_MANAGER=\"ombel-dm\"\n"));
  EXPECT_FALSE(login_manager_is_ombel("LOGIN_MANAGER=\"ombel-dm\"\n"));
  EXPECT_FALSE(login_manager_is_ombel(std::nullopt));
  // The flag says whether the caller is already root. If not, ombel-su goes in front of the same
  // command. An empty value is still passed on, since that is how automatic login is turned off.
  EXPECT_EQ(login_save_argv(false, "/b/ombel-prefs", {{"autologin-user", "tester"}}),
            (std::vector<std::string>{"ombel-su", "/b/ombel-prefs", "--dm-set", "autologin-user=tester"}));
  EXPECT_EQ(login_save_argv(true, "/b/ombel-prefs", {{"autologin-user", ""}}),
            (std::vector<std::string>{"/b/ombel-prefs", "--dm-set", "autologin-user="}));
}

}  // namespace
