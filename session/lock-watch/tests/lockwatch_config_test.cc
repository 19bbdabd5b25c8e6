#include <gtest/gtest.h>

#include "harness.h"
#include "lockwatch_config.h"

TEST(LockWatchConfig, Trim) {
  EXPECT_EQ(lockwatch_trim(" \t idle=5 \t\r\n"), "idle=5");
  EXPECT_EQ(lockwatch_trim("\r idle"), "\r idle");  // CR counts only behind
  EXPECT_EQ(lockwatch_trim(" \t\r\n"), "");
  EXPECT_EQ(lockwatch_trim(""), "");
}

TEST(LockWatchConfig, Minutes) {
  struct Case {
    const char *value;
    int minutes;
  };
  const Case cases[] = {
      {"5", 5},
      {"0", 0},
      {"1440", 1440},
      {"1441", 10},
      {"-5", 10},
      {"abc", 10},
      {"", 10},
      {"7min", 7},
      {"007", 7},
      {"12.5", 12},
      {"99999999999999999999", 10},
  };
  for (const Case &c : cases) EXPECT_EQ(lockwatch_minutes(c.value), c.minutes) << c.value;
}

TEST(LockWatchConfig, Reader) {
  struct Case {
    std::string text;
    int off, lock;
  };
  const Case cases[] = {
      {"", 10, 10},
      {"[screen]\noff=3\n[lock]\nidle=4\n", 3, 4},
      {"[lock]\r\nidle=4\r\n", 10, 4},
      {"  [lock]  \n  idle  =  4  \n", 10, 4},
      {"# comment\n; other\n[lock]\n#idle=1\n;idle=2\nidle=4\n", 10, 4},
      // Keys in other groups, unknown keys and lines without '=' count for nothing.
      {"idle=4\n[screen]\nidle=4\n[lock]\noff=3\nsuspend=false\nidle\n", 10, 10},
      // A group line without ']' changes nothing; groups are cut to 31 characters.
      {"[lock]\n[screen\nidle=4\n", 10, 4},
      {"[lock" + std::string(40, 'x') + "]\nidle=4\n", 10, 10},
      {"[" + std::string(31, 'g') + "]\nidle=4\n[lock]\nidle=6", 10, 6},
      // The last line wins; bad values give 10.
      {"[lock]\nidle=4\nidle=abc\n", 10, 10},
      {"[lock]\nidle=1441\n[screen]\noff=-5\n", 10, 10},
      {"[lock]\nidle=0\n[screen]\noff=0\n", 0, 0},
      // The first '=' splits.
      {"[lock]\nidle==4\n", 10, 10},
      // A line longer than 255 bytes is not read.
      {"[lock]\n" + std::string(250, ' ') + "idle=4\n", 10, 10},
      {"[lock]\n" + std::string(249, ' ') + "idle=4\n", 10, 4},
  };
  for (const Case &c : cases) {
    LockWatchConfig cfg = lockwatch_config_parse(c.text);
    EXPECT_EQ(cfg.off_minutes, c.off) << c.text;
    EXPECT_EQ(cfg.lock_minutes, c.lock) << c.text;
  }
}

TEST(LockWatchConfig, UserFileElseSystemFile) {
  harness::TempDir dir;
  std::string sys = dir.write("system.conf", "[lock]\nidle=3\n[screen]\noff=2\n");
  LockWatchConfig c = lockwatch_config_read(dir.path() + "/missing.conf", sys);
  EXPECT_EQ(c.lock_minutes, 3);
  EXPECT_EQ(c.off_minutes, 2);
  // A user file that sets only off leaves the lock time at 10, the system file unread.
  std::string user = dir.write("user.conf", "[screen]\noff=4\n");
  c = lockwatch_config_read(user, sys);
  EXPECT_EQ(c.lock_minutes, 10);
  EXPECT_EQ(c.off_minutes, 4);
  c = lockwatch_config_read(dir.path() + "/missing.conf", dir.path() + "/missing2.conf");
  EXPECT_EQ(c.lock_minutes, 10);
  EXPECT_EQ(c.off_minutes, 10);
}

TEST(LockWatchConfig, Folder) {
  EXPECT_EQ(lockwatch_config_dir("/x/cfg", "/home/a"), "/x/cfg/ombel");
  EXPECT_EQ(lockwatch_config_dir("", "/home/a"), "/home/a/.config/ombel");
  EXPECT_EQ(lockwatch_config_dir(nullptr, "/home/a"), "/home/a/.config/ombel");
  EXPECT_EQ(lockwatch_config_dir(nullptr, nullptr), std::nullopt);
  EXPECT_EQ(lockwatch_config_dir("", nullptr), std::nullopt);
}

// The timeouts are 16-bit numbers on the wire: clamped, never wrapped.
TEST(LockWatchConfig, AppliedSeconds) {
  struct Case {
    int off, lock, dpms, saver;
  };
  const Case cases[] = {
      {10, 10, 600, 600},
      {0, 0, 0, 0},
      {1, 2, 60, 120},
      {546, 546, 32760, 32760},
      {547, 547, 32820, 32767},
      {1092, 1092, 65520, 32767},
      {1093, 1093, 65535, 32767},
      {1440, 1440, 65535, 32767},
  };
  for (const Case &c : cases) {
    LockWatchTimes t = lockwatch_times({c.off, c.lock});
    EXPECT_EQ(t.dpms_seconds, c.dpms) << c.off;
    EXPECT_EQ(t.saver_seconds, c.saver) << c.lock;
  }
}
