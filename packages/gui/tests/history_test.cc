// The history loader's line rules against a fake zem, and the details
// page's texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "history.h"
#include "manager-text.h"
#include "support.h"
#include "web-open.h"

namespace {

// Owns one reference to the list it is given and drops it when it goes out of scope, so hand it a
// reference of your own. Null is accepted, because a failed load gives null.
struct Entries {
  explicit Entries(GPtrArray *list) : list(list) {}
  ~Entries() {
    if (list) g_ptr_array_unref(list);
  }
  // Flattens each entry to "date text|action|package" in list order, so one vector comparison
  // checks content and order together. A null list gives the same empty vector as an empty list; a
  // test that must tell them apart looks at the pointer.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (guint i = 0; list && i < list->len; i++) {
      auto *e = static_cast<HistoryEntry *>(g_ptr_array_index(list, i));
      out.push_back(history_date_text(e) + "|" + e->action + "|" + e->package);
    }
    return out;
  }
  GPtrArray *list;
};

Entries parse(const std::string &text) {
  return Entries(history_parse(text.data(), text.size()));
}

TEST(HistoryLines, FieldRules) {
  // Eight lines go in and three come out. Besides the malformed ones, the lines without a date or
  // an action and the one with a path for a package name are dropped; an empty time and an action
  // the loader has no label for are kept.
  Entries e = parse(
      "2026-12-01\t10:00\tInstalled\tfoo 1.0-1\n"
      "2026-12-01\t10:01\tRemoved\n"              // three fields
      "2026-12-01\t10:02\tRemoved\tbar\textra\n"  // five fields
      "\t10:03\tRemoved\tbar\n"                   // no date
      "2026-12-01\t10:04\t\tbar\n"                // no action
      "2026-12-01\t10:05\tUpgraded\t../etc\n"     // not a package name
      "2026-12-01\t\tBlocked\tbaz\n"              // the time may be empty
      "2026-12-02\t11:\xff\tFrobbed\tqux\n");
  // The expected order is the reverse of the input: the last line read comes first. The stray byte
  // \xff comes out as U+FFFD (ef bf bd), "foo 1.0-1" leaves just foo as the package, and the empty
  // time leaves the two separating spaces after the date.
  EXPECT_EQ(e.lines(),
            (std::vector<std::string>{"2026-12-02  11:\xef\xbf\xbd|Frobbed|qux", "2026-12-01  |Blocked|baz",
                                      "2026-12-01  10:00|Installed|foo"}));
  EXPECT_TRUE(parse("").lines().empty());
}

TEST(HistoryLines, ActionTable) {
  // An action outside the table is its own label and has no icon. The match is case-sensitive:
  // "installed" falls through just as "Frobbed" does.
  const struct {
    const char *action, *label, *icon;
  } cases[] = {{"Installed", "Installed", "list-add-symbolic"},
               {"Upgraded", "Upgraded", "software-update-available-symbolic"},
               {"Removed", "Removed", "list-remove-symbolic"},
               {"Blocked", "Blocked", "changes-prevent-symbolic"},
               {"Unblocked", "Unblocked", "changes-allow-symbolic"},
               {"Frobbed", "Frobbed", nullptr},
               {"installed", "installed", nullptr}};
  for (const auto &c : cases) {
    EXPECT_STREQ(history_action_label(c.action), c.label);
    // EXPECT_STREQ takes null pointers and finds null equal to null alone, so an empty icon name
    // would fail the last two rows.
    EXPECT_STREQ(history_action_icon(c.action), c.icon) << c.action;
  }
  EXPECT_STREQ(history_action_label(nullptr), "");
}

class HistoryTool : public ::testing::Test {
 protected:
  void SetUp() override {
    fakes_.add_script("zem", slurp_file(fake_path("zem")));
    zem_paths().zem_tool = fakes_.dir() + "/zem";
  }
  // Sets what the fake prints and its exit status for one form of the command: "activity" for the
  // whole log, "history-foo" for one package. A later answer for the same form overwrites both
  // files, so a test can change the tool's behaviour between calls.
  void answer(const std::string &form, const std::string &out, int status = 0) {
    write_file(fakes_.dir() + "/" + form + ".out", out);
    write_file(fakes_.dir() + "/" + form + ".status", std::to_string(status));
  }
  std::vector<std::string> calls() const {
    std::vector<std::string> out;
    for (const harness::FakeCall &c : fakes_.calls("zem")) {
      std::string line;
      // Starts at 1 to leave out the program name; the rest is joined with single spaces, giving
      // "history foo --raw --lines=0".
      for (size_t i = 1; i < c.argv.size(); i++) line += (i > 1 ? " " : "") + c.argv[i];
      out.push_back(line);
    }
    return out;
  }
  PathsGuard guard_;
  harness::FakeCommands fakes_;
};

TEST_F(HistoryTool, CommandLinesAndFailures) {
  answer("activity", "d\tt\tInstalled\tfoo\nd\tt\tRemoved\tbar\n");
  answer("history-foo", "d\tt\tUpgraded\tfoo\n");
  // A null package asks for the whole activity, a name for that package's history; the limit is
  // passed on as it is, 0 included.
  EXPECT_EQ(Entries(history_thread(nullptr, 200)).lines(),
            (std::vector<std::string>{"d  t|Removed|bar", "d  t|Installed|foo"}));
  EXPECT_EQ(Entries(history_thread("foo", 0)).lines(), std::vector<std::string>{"d  t|Upgraded|foo"});
  EXPECT_EQ(calls(), (std::vector<std::string>{"activity --raw --lines=200", "history foo --raw --lines=0"}));
  // A tool without the command fails: no list, unlike an empty history.
  answer("activity", "d\tt\tInstalled\tfoo\n", 1);
  // The fake still prints a good line here, but its exit status of 1 outweighs the output. A path
  // with no program behind it, further down, gives the same null.
  EXPECT_EQ(history_thread(nullptr, 10), nullptr);
  answer("activity", "", 0);
  Entries empty(history_thread(nullptr, 10));
  ASSERT_NE(empty.list, nullptr);
  EXPECT_EQ(empty.list->len, 0u);
  zem_paths().zem_tool = fakes_.dir() + "/missing";
  EXPECT_EQ(history_thread(nullptr, 10), nullptr);
}

TEST_F(HistoryTool, AsyncLoads) {
  answer("history-foo", "d\tt\tInstalled\tfoo\n");
  struct Result {
    bool called = false;
    std::vector<std::string> lines;
    bool none = false;
  } r;
  // The callback has no captures, so that it converts to a plain function pointer; its results
  // travel through the data pointer.
  auto done = [](GPtrArray *list, gpointer data) {
    auto *res = static_cast<Result *>(data);
    res->called = true;
    res->none = list == nullptr;
    // Entries drops a reference at the end of the callback, so it gets one of its own and the
    // loader's count is left as it was.
    Entries copy(list ? g_ptr_array_ref(list) : nullptr);
    res->lines = copy.lines();
  };
  // An invalid name answers at once, and nothing runs.
  history_load_async("-rf", 10, done, &r);
  // No main loop has run yet, so the callback must have been called inside history_load_async
  // itself. The single recorded call at the end of the test confirms that "-rf" started nothing.
  EXPECT_TRUE(r.called && r.none);
  r = Result{};
  // A negative limit reaches the tool as 0, as the command line below shows.
  history_load_async("foo", -5, done, &r);
  ASSERT_TRUE(loop_until([&] { return r.called; }));
  EXPECT_EQ(r.lines, std::vector<std::string>{"d  t|Installed|foo"});
  EXPECT_EQ(calls(), std::vector<std::string>{"history foo --raw --lines=0"});
}

TEST(DetailsText, SizesAndMarks) {
  // The text is split at the first space: what precedes it is the download size, the rest the size
  // on disk. "1M 2M 3M" thus gives 1M and "2M 3M"; with nothing before the space, or no space,
  // there is just the size on disk.
  const struct {
    const char *size, *text;
  } sizes[] = {{"12M 40M", "12M to download, 40M on disk"},
               {" 40M", "40M on disk"},
               {"40M", "40M on disk"},
               {"  ", ""},
               {"", ""},
               {"1M 2M 3M", "1M to download, 2M 3M on disk"}};
  for (const auto &c : sizes) EXPECT_EQ(details_size_text(c.size), c.text) << c.size;
  EXPECT_STREQ(details_mark_label(details_mark_for_kind(0)), "Mark to install");
  EXPECT_STREQ(details_mark_label(details_mark_for_kind(1)), "Mark for removal");
  EXPECT_STREQ(details_mark_label(details_mark_for_kind(2)), "Mark to upgrade");
}

TEST(WebOpener, WebAddresses) {
  // An address needs http or https in either case and something after the slashes. Spaces, tabs
  // and the delete character 0x7f are refused wherever they stand, while bytes from 0x80 up pass,
  // even a lone \x80 that is not valid UTF-8.
  const struct {
    const char *address;
    bool web;
  } cases[] = {{"HTTPS://x", true},
               {"http://foo.example/a?b=c", true},
               {"http://", false},
               {"https://", false},
               {"ftp://foo.example/", false},
               {"https://a b", false},
               {"https://a\tb", false},
               {"https://a\x7f", false},
               {"https://caf\xc3\xa9.example", true},
               {"https://x\x80", true},
               {"", false},
               {" https://x", false}};
  for (const auto &c : cases) EXPECT_EQ(uri_is_web(c.address), c.web) << c.address;
  EXPECT_FALSE(uri_is_web(nullptr));
  // The refusal comes back as a result code of its own, so a caller can tell it from a failed
  // start.
  EXPECT_EQ(open_uri_as_user("ftp://foo.example/"), OPEN_NOT_WEB);
}

}  // namespace
