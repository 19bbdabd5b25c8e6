// The process scan over a synthetic /proc: grouping, names, CPU shares and
// row updates.
#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>

#include "fake_sys.h"
#include "fixture_apps.h"
#include "procscan.h"

namespace {

// Describes one process, which put turns into its files under /proc. utime is in ticks and rss in
// pages.
struct Proc {
  int pid;
  std::string name;
  int ppid;
  uint32_t uid;
  std::string cmdline;  // NUL-separated
  std::string exe;
  unsigned utime = 0;
  long rss = 10;
};

// Builds application keys from the fixture entries and a table over the fake file system. A test
// changes processes with put and drop, runs process_scan and then looks at groups and rows.
class Scan : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to come before GIO is asked for applications, or it would read the machine's own
    // entries.
    fixture_apps_dir();
    GList *infos = g_app_info_get_all();
    app_keys_build(&apps_, infos);
    g_list_free_full(infos, g_object_unref);
    table_ = std::make_unique<ProcTable>(sys_.reader(), &apps_);
    // Fixed so that memory figures do not depend on the machine: 10 pages are 40960 bytes.
    table_->page_size = 4096;
  }

  void put(const Proc &p) {
    std::string dir = "/proc/" + std::to_string(p.pid);
    // The constants fill the fields that parse_pid_stat skips, and system time is 0, so the CPU
    // time equals utime.
    sys_.files[dir + "/stat"] = std::to_string(p.pid) + " (" + p.name + ") S " + std::to_string(p.ppid) +
                                " 1 1 0 -1 0 0 0 0 0 " + std::to_string(p.utime) + " 0 0 0 20 0 1 0 1 1 " +
                                std::to_string(p.rss) + " 0\n";
    sys_.files[dir + "/cmdline"] = p.cmdline;
    sys_.files[dir + "/status"] = "Name:\t" + p.name + "\nUid:\t" + std::to_string(p.uid) + "\t0\t0\t0\n";
    if (!p.exe.empty()) sys_.links[dir + "/exe"] = p.exe;
  }
  // The exe link can stay, since the fake listing is made from files alone.
  void drop(int pid) {
    for (const char *f : {"stat", "cmdline", "status"}) sys_.files.erase("/proc/" + std::to_string(pid) + "/" + f);
  }

  // The pointer is good only until a scan removes the group, so tests look it up again after
  // scanning.
  const ProcessGroup *group(const std::string &key) {
    auto it = table_->groups.find(key);
    return it == table_->groups.end() ? nullptr : &it->second;
  }
  template <typename T>
  T column(const GtkTreeIter &row, int col) {
    T value{};
    // GTK wants a modifiable iterator, so the constant row is copied first.
    GtkTreeIter it = row;
    gtk_tree_model_get(GTK_TREE_MODEL(table_->store), &it, col, &value, -1);
    return value;
  }
  std::string text(const GtkTreeIter &row, int col) {
    // For a string column GTK hands out a new copy, which must be freed; an unset column gives
    // null.
    char *s = column<char *>(row, col);
    std::string out = s ? s : "";
    g_free(s);
    return out;
  }
  int children(const ProcessGroup *g) {
    GtkTreeIter it = g->row;
    return gtk_tree_model_iter_n_children(GTK_TREE_MODEL(table_->store), &it);
  }

  FakeSys sys_;
  AppKeys apps_;
  std::unique_ptr<ProcTable> table_;
};

// Built by length, because a NUL inside a plain literal would end the text there.
const std::string nul(1, '\0');

TEST_F(Scan, GroupsByParentUserAndApplication) {
  put({10, "monshell", 1, 0, "monshell" + nul + "-c" + nul + "x" + nul, "/opt/monshell"});
  put({11, "monshell", 10, 0, "monshell" + nul + "-c" + nul + "y" + nul, "/opt/monshell"});
  // Has the parent and executable of process 11 but another user, so it may not join that group.
  put({12, "monshell", 10, 65534, "monshell" + nul, "/opt/monshell"});
  put({13, "tool", 10, 0, "tool" + nul, "/opt/tool"});
  put({20, "kworker/0:1", 2, 0, "", ""});
  put({21, "kworker/1:2-events", 2, 0, "", ""});
  // Differs from the one above after the slash only, so both fall under "kworker".
  put({30, "runner", 1, 0, "sh" + nul + "/usr/local/bin/runner" + nul, "/usr/bin/dash"});
  put({40, "very-long-progr", 1, 0, "/opt/bin/very-long-program-name" + nul + "--flag" + nul, "/opt/bin/v"});
  put({41, "bash", 1, 0, "bash" + nul, "/usr/bin/bash"});
  put({42, "bash", 41, 0, "bash" + nul, "/usr/bin/bash-other"});  // a different executable
  // "self" is not a number, so the scan never reads this text and the table ends with the ten
  // processes above.
  sys_.files["/proc/self/stat"] = "not a process";
  process_scan(table_.get(), 0);

  ASSERT_TRUE(group("0:monshell"));
  EXPECT_EQ(group("0:monshell")->shown_count, 2);
  EXPECT_EQ(column<int>(group("0:monshell")->row, COL_CHILDREN), 2);
  // Two members, so no single process ID can be shown.
  EXPECT_EQ(column<int>(group("0:monshell")->row, COL_ID), 0);
  ASSERT_TRUE(group("65534:monshell"));
  EXPECT_EQ(column<int>(group("65534:monshell")->row, COL_ID), 12);
  // This name comes from the user database of the machine that runs the test.
  EXPECT_EQ(text(group("65534:monshell")->row, COL_USER), "nobody");
  EXPECT_TRUE(group("0:tool"));

  ASSERT_TRUE(group("0:kworker"));
  EXPECT_EQ(group("0:kworker")->shown_count, 2);
  EXPECT_TRUE(column<gboolean>(group("0:kworker")->row, COL_KERNEL));

  ASSERT_TRUE(group("0:runner.desktop")) << "a script is found by its short name";
  EXPECT_EQ(text(group("0:runner.desktop")->row, COL_NAME), "Script Runner");
  // The group's search text is its name and application ID, folded to lower case.
  EXPECT_EQ(text(group("0:runner.desktop")->row, COL_SEARCH), "script runner runner.desktop");

  ASSERT_TRUE(group("0:very-long-program-name"));
  GtkTreeIter child;
  GtkTreeIter parent = group("0:very-long-program-name")->row;
  ASSERT_TRUE(gtk_tree_model_iter_children(GTK_TREE_MODEL(table_->store), &child, &parent));
  EXPECT_EQ(text(child, COL_NAME), "very-long-program-name");
  EXPECT_EQ(text(child, COL_TOOLTIP), "/opt/bin/very-long-program-name --flag");
  EXPECT_EQ(text(child, COL_SEARCH), "very-long-program-name /opt/bin/very-long-program-name --flag");
  EXPECT_EQ(column<guint64>(child, COL_MEMORY), 40960u);

  EXPECT_EQ(group("0:bash")->shown_count, 2) << "same key, though not joined through the parent";
  EXPECT_EQ(table_->entries.size(), 10u);
}

// Process percentages are shares of all processors: D counts every one.
TEST_F(Scan, CpuShareAndChangedRows) {
  Proc busy{10, "busy", 1, 0, "busy" + nul, "/opt/busy", 1000};
  put(busy);
  put({11, "idle", 1, 0, "idle" + nul, "/opt/idle", 50});
  process_scan(table_.get(), 0);
  // The 1000 ticks used so far do not count, as a difference of 0 gives no share.
  EXPECT_EQ(column<double>(group("0:busy")->row, COL_CPU), 0);
  busy.utime += 100;
  put(busy);
  process_scan(table_.get(), 400);  // four processors over one second
  // 100 more ticks out of 400 are 25 percent.
  EXPECT_DOUBLE_EQ(column<double>(group("0:busy")->row, COL_CPU), 25);
  EXPECT_DOUBLE_EQ(column<double>(group("0:idle")->row, COL_CPU), 0);

  int changed = 0;
  // The swapped connection passes the counter as the first argument, and the plus sign turns the
  // lambda into the function pointer that the macro needs.
  gulong id = g_signal_connect_swapped(table_->store, "row-changed", G_CALLBACK(+[](int *n) { ++*n; }), &changed);
  process_scan(table_.get(), 400);  // the busy one stopped: its rows change, the idle one's do not
  EXPECT_DOUBLE_EQ(column<double>(group("0:busy")->row, COL_CPU), 0);
  // One signal is for the process row and one for its group row. The count stays at 1, so the
  // children are not announced again.
  EXPECT_EQ(changed, 2);
  changed = 0;
  process_scan(table_.get(), 400);
  // With equal figures neither kind of row is written.
  EXPECT_EQ(changed, 0);
  g_signal_handler_disconnect(table_->store, id);
}

TEST_F(Scan, ProcessesComeAndGo) {
  put({10, "app", 1, 0, "app" + nul, "/opt/app"});
  put({11, "app", 10, 0, "app" + nul, "/opt/app"});
  process_scan(table_.get(), 0);
  ASSERT_EQ(group("0:app")->shown_count, 2);

  // The count crossing to one reports the remaining child, for the filter.
  int changed = 0;
  gulong id = g_signal_connect_swapped(table_->store, "row-changed", G_CALLBACK(+[](int *n) { ++*n; }), &changed);
  drop(11);
  // A difference of 0 keeps CPU at 0, so only the group's count, ID and memory change.
  process_scan(table_.get(), 0);
  g_signal_handler_disconnect(table_->store, id);
  EXPECT_EQ(group("0:app")->shown_count, 1);
  EXPECT_EQ(column<int>(group("0:app")->row, COL_ID), 10);
  EXPECT_EQ(children(group("0:app")), 1);
  // The child's own figures stayed the same; its signal comes from the count crossing from 2 to 1.
  EXPECT_EQ(changed, 2);  // the group row and its child

  // A reused ID with another name is a new process.
  put({10, "other", 1, 0, "other" + nul, "/opt/other"});
  process_scan(table_.get(), 0);
  // Its last member was replaced, so nothing stamped the old group in this scan and sweep removed
  // it.
  EXPECT_FALSE(group("0:app"));
  ASSERT_TRUE(group("0:other"));
  EXPECT_EQ(table_->entries.size(), 1u);
  // A null parent counts the top-level rows, which shows that the old group's row left the store
  // too.
  EXPECT_EQ(gtk_tree_model_iter_n_children(GTK_TREE_MODEL(table_->store), nullptr), 1);
}

TEST_F(Scan, UserNamesAreCached) {
  EXPECT_EQ(user_name(table_.get(), 0), "root");
  EXPECT_EQ(user_name(table_.get(), 4000123), "4000123");
  // The uid without an account is cached as well, so both lookups leave an entry.
  EXPECT_EQ(table_->users.size(), 2u);
}

}  // namespace
