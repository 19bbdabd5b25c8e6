// edit.conf: reading rules, saving that keeps the rest, session entries.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

#include "files.h"
#include "glib/keyfile.h"
#include "harness.h"
#include "settings.h"

namespace {

// Parses the text in memory and hands it to edit_settings_read over a default-constructed
// EditSettings, so no file is involved. The load is checked with EXPECT because gtest's ASSERT
// macros need a void function; a parse failure is recorded and the read still runs.
EditSettings read_text(const std::string &text) {
  KeyFilePtr kf(g_key_file_new());
  EXPECT_TRUE(
      g_key_file_load_from_data(kf.get(), text.data(), text.size(), G_KEY_FILE_KEEP_COMMENTS, nullptr));
  EditSettings s;
  edit_settings_read(kf.get(), s);
  return s;
}

TEST(EditConfigRead, MissingFileGivesDefaults) {
  harness::TempDir dir;
  // none.conf is never created in the new folder, so the load has to fall back to the defaults
  // instead of failing.
  EditSettings s = edit_config_load(dir.path() + "/none.conf");
  EXPECT_EQ(s.font, "Monospace 10");
  EXPECT_EQ(s.tab_width, 4);
  EXPECT_FALSE(s.spaces);
  EXPECT_FALSE(s.wrap);
  EXPECT_TRUE(s.line_numbers);
  EXPECT_TRUE(s.outline);
  EXPECT_TRUE(s.view_markdown);
  EXPECT_FALSE(s.session);
  EXPECT_EQ(s.width, 820);
  EXPECT_EQ(s.height, 600);
  EXPECT_TRUE(s.recent.empty());
}

// The accepted range is 1 to 16. A value that does not parse counts as 0 before the clamp, so
// "abc" ends at 1 and not at the default 4.
TEST(EditConfigRead, TabWidthClampsAndUnparsableReadsZero) {
  struct Case {
    const char *value;
    int width;
  } cases[] = {{"0", 1}, {"40", 16}, {"7", 7}, {"-3", 1}, {"abc", 1}, {"16", 16}};
  for (const Case &c : cases)
    EXPECT_EQ(read_text(std::string("[edit]\ntab-width=") + c.value + "\n").tab_width, c.width) << c.value;
}

// Width must exceed 200 and height 150, and one bad or absent half discards both: 200 by 700 gives
// 820 by 600, losing the valid 700 too. The smallest pair that gets through is 201 by 151.
TEST(EditConfigRead, SizeOnlyAsAPairAboveTheMinimum) {
  struct Case {
    const char *text;
    int width, height;
  } cases[] = {
      {"width=1000\nheight=700\n", 1000, 700}, {"width=200\nheight=700\n", 820, 600},
      {"width=1000\nheight=150\n", 820, 600},  {"width=1000\n", 820, 600},
      {"width=wide\nheight=700\n", 820, 600},  {"width=201\nheight=151\n", 201, 151},
  };
  for (const Case &c : cases) {
    EditSettings s = read_text(std::string("[edit]\n") + c.text);
    EXPECT_EQ(s.width, c.width) << c.text;
    EXPECT_EQ(s.height, c.height) << c.text;
  }
}

TEST(EditConfigRead, BooleansAndFont) {
  EditSettings s = read_text(
      "[edit]\nfont=\nspaces=true\nwrap=yes\nline-numbers=false\noutline=maybe\nmarkdown-view=false\nsession="
      "true\n");
  EXPECT_EQ(s.font, "Monospace 10");  // empty gives the default
  EXPECT_TRUE(s.spaces);
  // Wrap defaults to false anyway, so this check alone cannot tell a bad value from an absent key;
  // outline, which defaults to true, separates the two.
  EXPECT_FALSE(s.wrap);  // "yes" does not parse: false
  EXPECT_FALSE(s.line_numbers);
  EXPECT_FALSE(s.outline);  // present and unparsable: false, not the default
  EXPECT_FALSE(s.view_markdown);
  EXPECT_TRUE(s.session);
  EXPECT_EQ(read_text("[edit]\nfont=Serif 12\n").font, "Serif 12");
}

TEST(EditConfigRead, RecentKeepsTheFirstTwelve) {
  std::string list;
  // Each path ends with the list separator, and the one after /f13 adds no empty entry. Thirteen
  // entries are one over the limit, and the cut falls on the end of the list.
  for (int i = 1; i <= 13; i++) list += "/f" + std::to_string(i) + ";";
  EditSettings s = read_text("[edit]\nrecent=" + list + "\n");
  ASSERT_EQ(s.recent.size(), 12u);
  EXPECT_EQ(s.recent.front(), "/f1");
  EXPECT_EQ(s.recent.back(), "/f12");
}

// File names need not be UTF-8: such a path stays in the list, and so do
// the other settings.
TEST(EditConfigRead, RecentKeepsNamesThatAreNotUtf8) {
  // The byte e9 alone is not valid UTF-8, so GLib's string getters, which validate, would refuse
  // the whole list. The file holds "/a\;b", where the backslash keeps the separator inside one
  // path.
  EditSettings s = read_text("[edit]\ntab-width=8\nrecent=/caf\xe9.txt;/a\\;b;/plain\n");
  EXPECT_EQ(s.tab_width, 8);
  EXPECT_EQ(s.recent, (std::vector<std::string>{"/caf\xe9.txt", "/a;b", "/plain"}));
}

TEST(EditConfigWrite, KeepsCommentsAndOtherGroupsAndSetsElevenKeys) {
  harness::TempDir dir;
  std::string path = dir.path() + "/cfg/ombel/edit.conf";
  dir.write("cfg/ombel/edit.conf", "# my comment\n[edit]\nfont=Serif 9\nold=1\n\n[other]\nkeep=yes\n");
  EditSettings s;
  s.tab_width = 8;
  // The second path contains the list separator, so it must be escaped on writing; otherwise
  // reading back at the end of the test would yield three entries.
  s.recent = {"/a b", "/c;d"};
  std::string error;
  ASSERT_TRUE(edit_config_write(path, s, &error)) << error;
  auto text = read_file(path);
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("# my comment"), std::string::npos);
  KeyFilePtr kf = keyfile_load(path);
  ASSERT_TRUE(kf);
  EXPECT_EQ(keyfile_string(kf.get(), "other", "keep", ""), "yes");
  gsize n = 0;
  // Only the count is wanted, but the returned array belongs to the caller and has to be freed.
  char **keys = g_key_file_get_keys(kf.get(), "edit", &n, nullptr);
  g_strfreev(keys);
  EXPECT_EQ(n, 12u);  // the eleven and the foreign "old"
  // The struct wins over the file: s.font was left at its default, so the old "Serif 9" is
  // replaced.
  EXPECT_EQ(keyfile_string(kf.get(), "edit", "font", ""), "Monospace 10");
  // The fallbacks passed here and below differ from the expected values, so a key that was not
  // written cannot pass by accident.
  EXPECT_EQ(keyfile_int(kf.get(), "edit", "tab-width", 0), 8);
  EXPECT_EQ(keyfile_int(kf.get(), "edit", "width", 0), 820);
  EXPECT_TRUE(keyfile_bool(kf.get(), "edit", "line-numbers", false));
  EditSettings back = edit_config_load(path);
  EXPECT_EQ(back.recent, s.recent);
}

TEST(EditConfigWrite, CreatesThePrivateFolderAndReportsFailure) {
  harness::TempDir dir;
  std::string path = dir.path() + "/new/ombel/edit.conf";
  // Neither "new" nor "ombel" exists yet, and a null error pointer is accepted. The mask below
  // removes the file type bits from st_mode.
  ASSERT_TRUE(edit_config_write(path, EditSettings{}, nullptr));
  struct stat st {};
  ASSERT_EQ(stat((dir.path() + "/new/ombel").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A regular file in the place of a parent folder makes the folder impossible to create, whatever
  // rights the test runs with.
  dir.write("blocker", "x");
  std::string error;
  EXPECT_FALSE(edit_config_write(dir.path() + "/blocker/ombel/edit.conf", EditSettings{}, &error));
  EXPECT_FALSE(error.empty());
}

TEST(RecentList, MovesToTopWithoutDuplicateAndCutsAtTwelve) {
  std::vector<std::string> recent;
  // Each call puts its path in front, so after thirteen calls the list runs from /f13 down to /f2
  // and the oldest, /f1, has fallen off.
  for (int i = 1; i <= 13; i++) recent_list_add(recent, "/f" + std::to_string(i));
  ASSERT_EQ(recent.size(), 12u);
  EXPECT_EQ(recent.front(), "/f13");
  EXPECT_EQ(recent.back(), "/f2");
  // /f5 is already listed. Its old copy must go before the cut, or the list would hold it twice
  // and lose /f2.
  recent_list_add(recent, "/f5");
  EXPECT_EQ(recent.size(), 12u);
  EXPECT_EQ(recent.front(), "/f5");
  EXPECT_EQ(std::count(recent.begin(), recent.end(), "/f5"), 1);
}

// Parsing stops at the first non-digit, so "3x" is 3, while text with no leading digit ends at the
// minimum 1. The twenty-digit number is beyond any int and must end at 16, not wrap round.
TEST(TabWidthParse, LeadingDigitsClamped) {
  struct Case {
    const char *text;
    int width;
  } cases[] = {{"8", 8}, {"3x", 3}, {"x3", 1}, {"", 1}, {"0", 1}, {"99999999999999999999", 16}, {"16", 16}};
  for (const Case &c : cases) EXPECT_EQ(tab_width_parse(c.text), c.width) << c.text;
}

// Taking the last two colon fields as numbers lets a path contain colons: "/a:b/c:d.txt:4:5" gives
// 5, then 4, and leaves the rest whole. A lone number counts as the column. Empty or non-numeric
// fields are still cut from the path and read as 0.
TEST(SessionEntry, ParsedFromTheRight) {
  struct Case {
    const char *entry;
    const char *path;
    int line, column;
  } cases[] = {
      {"/a/b.txt:12:3", "/a/b.txt", 12, 3}, {"/a:b/c:d.txt:4:5", "/a:b/c:d.txt", 4, 5},
      {"/a/b.txt::", "/a/b.txt", 0, 0},     {"/a/b.txt:7", "/a/b.txt", 0, 7},
      {"/a/b.txt", "/a/b.txt", 0, 0},       {"/a/b.txt:x:y", "/a/b.txt", 0, 0},
  };
  for (const Case &c : cases) {
    SessionEntry e = session_entry_parse(c.entry);
    EXPECT_EQ(e.path, c.path) << c.entry;
    EXPECT_EQ(e.line, c.line) << c.entry;
    EXPECT_EQ(e.column, c.column) << c.entry;
  }
  EXPECT_EQ(session_entry_format("/x:y", 3, 1), "/x:y:3:1");
}

TEST(SessionState, WrittenBesideTheSettingsAndReadBack) {
  harness::TempDir dir;
  // Session and settings share one file, so writing the session must leave the tab width and the
  // comment as they were.
  std::string path = dir.write("ombel/edit.conf", "# keep me\n[edit]\ntab-width=2\n");
  ASSERT_TRUE(edit_session_write(path, {{"/a:1:1", "/b:c:2:5"}, 1}));
  SessionState back = edit_session_read(path);
  EXPECT_EQ(back.files, (std::vector<std::string>{"/a:1:1", "/b:c:2:5"}));
  EXPECT_EQ(back.current, 1);
  EXPECT_EQ(edit_config_load(path).tab_width, 2);
  EXPECT_NE(read_file(path)->find("# keep me"), std::string::npos);
}

}  // namespace
