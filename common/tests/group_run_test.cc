// The group runner on the main loop: input, both outputs, the exit, a child
// that reads nothing, invalid UTF-8, and a kill of the whole group.
#include "glib/group_run.h"

#include <gio/gio.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <optional>

namespace {

struct Wait {
  std::optional<GroupRunResult> result;
};

void done(const GroupRunResult &r, void *data) {
  static_cast<Wait *>(data)->result = r;
}

GroupRunResult run_to_end(const std::vector<std::string> &argv, const std::string &input,
                          const std::vector<std::pair<std::string, std::string>> &vars = {},
                          const std::string &kill_when = "") {
  Wait wait;
  std::string error;
  GroupRun *run = group_run_start(argv, "/", vars, input, done, &wait, &error);
  EXPECT_TRUE(run) << error;
  if (!run) return {};
  if (!kill_when.empty()) {
    // The file is made after the child leads its group.
    while (!g_file_test(kill_when.c_str(), G_FILE_TEST_EXISTS)) g_main_context_iteration(nullptr, FALSE);
    group_run_kill(run);
  }
  while (!wait.result) g_main_context_iteration(nullptr, TRUE);
  return *wait.result;
}

TEST(GroupRun, InputOutputsAndStatus) {
  GroupRunResult r = run_to_end({"sh", "-c", "tr a-z A-Z; echo \"$V\" >&2; exit 3"}, "abc\n", {{"V", "set"}});
  EXPECT_EQ(r.out, "ABC\n");
  EXPECT_EQ(r.err, "set\n");
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.error, "");
  // A child that reads no input: its output all the same, and no failure.
  std::string big(1 << 20, 'x');
  r = run_to_end({"sh", "-c", "printf '\\377ok'"}, big);
  EXPECT_EQ(r.out, "\xef\xbf\xbdok");
  EXPECT_EQ(r.error, "");
  EXPECT_TRUE(r.exited);
}

TEST(GroupRun, KillEndsTheGroupAndItsGrandchildren) {
  char *dir = g_dir_make_tmp("group-run-XXXXXX", nullptr);
  std::string ready = std::string(dir) + "/ready";
  // The grandchild keeps the output pipes open: without it gone, no end.
  GroupRunResult r = run_to_end({"sh", "-c", "sleep 60 & touch " + ready + "; sleep 60"}, "", {}, ready);
  g_unlink(ready.c_str());
  g_rmdir(dir);
  g_free(dir);
  EXPECT_FALSE(r.exited);
  std::string error;
  EXPECT_EQ(group_run_start({"/nonexistent/program"}, "", {}, "", done, nullptr, &error), nullptr);
  EXPECT_FALSE(error.empty());
}

}  // namespace
