#include "glib/spawn.h"

#include <gtest/gtest.h>

#include "files.h"
#include "harness.h"

TEST(Spawn, RunsQuotedWordsWithoutShell) {
  harness::TempDir d;
  std::string out = d.path() + "/out";
  std::string err;
  ASSERT_TRUE(spawn_line_async("sh -c 'printf \"%s|\" \"$@\" > " + out + "' sh 'a b' '$HOME' c", &err))
      << err;
  ASSERT_TRUE(harness::wait_until([&] {
    auto t = read_file(out);
    return t && !t->empty();
  }));
  EXPECT_EQ(read_file(out).value(), "a b|$HOME|c|");
}

TEST(Spawn, ReportsParseAndStartFailures) {
  std::string err;
  EXPECT_FALSE(spawn_line_async("echo 'unbalanced", &err));
  EXPECT_FALSE(err.empty());
  err.clear();
  EXPECT_FALSE(spawn_line_async("/nonexistent/ombel-no-such-program", &err));
  EXPECT_FALSE(err.empty());
  EXPECT_FALSE(spawn_line_async("", &err));
}

TEST(SpawnCapture, OutputOnlyOnSuccessUntranslated) {
  auto out = spawn_capture({"sh", "-c", "echo \"$LC_ALL\"; echo noise >&2; read x || echo eof"});
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(*out, "C\neof\n");  // error output dropped, standard input empty
  EXPECT_FALSE(spawn_capture({"sh", "-c", "echo partial; exit 3"}).has_value());
  EXPECT_FALSE(spawn_capture({"ombel-no-such-program"}).has_value());
  EXPECT_FALSE(spawn_capture({}).has_value());
}
