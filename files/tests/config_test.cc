// files.conf [files]: rules, clamps, snapshot and saving; the small pure
// helpers of icons and thumbnails.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "files.h"
#include "files_window.h"
#include "glib/files_terminal.h"
#include "glib/keyfile.h"
#include "harness.h"

namespace {

// A text that fails to load reports itself through `<< text` and the test goes on, because
// EXPECT_TRUE does not stop it. The caller then gets whatever the key file holds, released by its
// KeyFilePtr.
KeyFilePtr parse(const std::string &text) {
  KeyFilePtr kf(g_key_file_new());
  EXPECT_TRUE(g_key_file_load_from_data(kf.get(), text.data(), text.size(), G_KEY_FILE_NONE, nullptr))
      << text;
  return kf;
}

// start is taken by value and files_settings_read changes that copy in place, so a test can reuse
// one starting record for several texts. Without a start, fallbacks show up as the default values.
FilesSettings read_text(const std::string &text, FilesSettings start = {}) {
  KeyFilePtr kf = parse(text);
  files_settings_read(start, kf.get());
  return start;
}

// An icon size drops to the nearest step at or below it: 47 gives 32, 50 gives 48, 95 gives 64.
// Values outside the range end at 32 or 128. The width and height rows show lower bounds of 480
// and 320, and sidebar is held between 120 and 400. Text that is no number, or an empty value,
// leaves the default: 64, 620 or 190.
TEST(FilesSettings, IntegerRulesAndClamps) {
  struct Case {
    const char *line;
    // A pointer to member lets one table check different integer fields; `s.*c.field` picks the
    // field for the row.
    int FilesSettings::*field;
    int expected;
  };
  const Case cases[] = {
      {"icon-size=50", &FilesSettings::icon_size, 48},   {"icon-size=10", &FilesSettings::icon_size, 32},
      {"icon-size=500", &FilesSettings::icon_size, 128}, {"icon-size=47", &FilesSettings::icon_size, 32},
      {"icon-size=48", &FilesSettings::icon_size, 48},   {"icon-size=95", &FilesSettings::icon_size, 64},
      {"icon-size=96", &FilesSettings::icon_size, 96},   {"icon-size=-5", &FilesSettings::icon_size, 32},
      {"icon-size=big", &FilesSettings::icon_size, 64},  {"width=100", &FilesSettings::width, 480},
      {"width=480", &FilesSettings::width, 480},         {"width=2000", &FilesSettings::width, 2000},
      {"height=319", &FilesSettings::height, 320},       {"height=x", &FilesSettings::height, 620},
      {"sidebar=1000", &FilesSettings::sidebar, 400},    {"sidebar=50", &FilesSettings::sidebar, 120},
      {"sidebar=250", &FilesSettings::sidebar, 250},     {"sidebar=", &FilesSettings::sidebar, 190},
  };
  for (const Case &c : cases) {
    FilesSettings s = read_text(std::string("[files]\n") + c.line + "\n");
    EXPECT_EQ(s.*c.field, c.expected) << c.line;
  }
}

// 1200 and 96 both differ from the defaults, 960 and 64, so a reset to defaults would fail here. A
// malformed value and an absent key must both leave the old number alone.
TEST(FilesSettings, BadIntegerKeepsThePreviousValue) {
  FilesSettings before;
  before.width = 1200;
  before.icon_size = 96;
  FilesSettings s = read_text("[files]\nwidth=wide\n", before);
  EXPECT_EQ(s.width, 1200);
  EXPECT_EQ(s.icon_size, 96);  // missing key
}

TEST(FilesSettings, TextAndBooleanRules) {
  // Every field set here differs from its default, so a kept value can be told from a reset one.
  FilesSettings shown;
  shown.show_hidden = true;
  shown.sort_reversed = true;
  shown.sort = SORT_SIZE;
  shown.view = 1;
  shown.archive = "tar.gz";
  // Missing booleans read as false; a missing view or an unknown sort keeps
  // the old value; a missing archive becomes none.
  FilesSettings s = read_text("[files]\nsort=date\n", shown);
  EXPECT_FALSE(s.show_hidden);
  EXPECT_FALSE(s.sort_reversed);
  EXPECT_EQ(s.sort, SORT_SIZE);
  EXPECT_EQ(s.view, 1);
  EXPECT_EQ(s.archive, "");
  EXPECT_EQ(s.terminal, "terminal");

  // A view key that is present but does not match gives 0, even though the old view was 1; only an
  // absent key keeps it. In the same way "maybe" turns sort-reversed off instead of keeping true.
  s = read_text("[files]\nview=List\nsort=mtime\nshow-hidden=true\nsort-reversed=maybe\n", shown);
  EXPECT_EQ(s.view, 0);  // the comparison is exact
  EXPECT_EQ(s.sort, SORT_MTIME);
  EXPECT_TRUE(s.show_hidden);
  EXPECT_FALSE(s.sort_reversed);

  // This read starts from defaults. An empty terminal counts as unset and gives "terminal", so
  // there is always a command to split into words later.
  s = read_text("[files]\nview=list\nterminal=\narchive=zip\n");
  EXPECT_EQ(s.view, 1);
  EXPECT_EQ(s.terminal, "terminal");
  EXPECT_EQ(s.archive, "zip");
  // The command line stays one string with its quotes; splitting it is left to the code that runs
  // it.
  s = read_text("[files]\nterminal=xterm -e 'top'\n");
  EXPECT_EQ(s.terminal, "xterm -e 'top'");
}

// With a null key file nothing is read, but the limits still apply to what the record already
// holds: 70 steps down to 64, 5 rises to 120, and an empty terminal is replaced.
TEST(FilesSettings, ClampsApplyWithoutAFile) {
  FilesSettings s;
  s.icon_size = 70;
  s.sidebar = 5;
  s.terminal = "";
  files_settings_read(s, nullptr);
  EXPECT_EQ(s.icon_size, 64);
  EXPECT_EQ(s.sidebar, 120);
  EXPECT_EQ(s.terminal, "terminal");
}

TEST(FilesSettings, SnapshotKeepsFileOrderAndRawValues) {
  // In the file, `\\t` is a backslash followed by a t. The snapshot must return those two
  // characters, not a tab, and must keep sort=date and icon-size=50 although reading them would
  // reject or round them.
  KeyFilePtr kf = parse("# c\n[desktop]\nx=1\n[files]\nsort=date\nicon-size=50\nterminal=a b\\tc\n");
  EXPECT_EQ(files_snapshot(kf.get()), "sort=date\nicon-size=50\nterminal=a b\\tc\n");
  EXPECT_EQ(files_snapshot(nullptr), "");
  KeyFilePtr other = parse("[desktop]\nx=1\n");
  EXPECT_EQ(files_snapshot(other.get()), "");
}

// Sends the config path into a temporary home for each test. The tests share the global
// files_settings, which files_config_load fills, so it has to be put back between them.
class FilesConfigFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The value is copied before setenv, which may invalidate the pointer from getenv. A null
    // pointer must not reach std::string, hence the empty fallback.
    saved_ = getenv("XDG_CONFIG_HOME") ? getenv("XDG_CONFIG_HOME") : "";
    setenv("XDG_CONFIG_HOME", home_.config().c_str(), 1);
  }
  void TearDown() override {
    setenv("XDG_CONFIG_HOME", saved_.c_str(), 1);
    // Loading can keep earlier values, so without this reset one test's settings would leak into
    // the next.
    files_settings = FilesSettings();
  }
  // An unreadable file becomes "<missing>", which then appears in the failure message of the
  // searches.
  std::string text() { return read_file(files_config_path()).value_or("<missing>"); }
  harness::TempHome home_;
  std::string saved_;
};

TEST_F(FilesConfigFile, SaveKeepsCommentsAndGroupsAndNeverWritesTheTerminal) {
  home_.write(".config/ombel/files.conf",
              "# my settings\n[files]\nicon-size=50\nsidebar=1000\nview=List\nsort=date\n"
              "terminal=xterm\n\n[desktop]\n# wallpaper\nwallpaper=/w.png\n");
  files_config_load();
  // The snapshot holds the text as written, while files_settings already holds the corrected
  // values. The save below writes the corrected ones: 50 becomes 48, 1000 becomes 400, List
  // becomes grid and date becomes name.
  EXPECT_EQ(files_config_snapshot(), "icon-size=50\nsidebar=1000\nview=List\nsort=date\nterminal=xterm\n");
  EXPECT_EQ(files_settings.terminal, "xterm");
  ASSERT_TRUE(files_config_write(files_settings));
  std::string t = text();
  for (const char *line : {"# my settings\n", "icon-size=48\n", "sidebar=400\n", "view=grid\n", "sort=name\n",
                           "show-hidden=false\n", "sort-reversed=false\n", "width=960\n", "height=620\n",
                           "[desktop]\n# wallpaper\nwallpaper=/w.png\n"})
    EXPECT_NE(t.find(line), std::string::npos) << line << " in\n" << t;
  // The old terminal key stays as the file had it; none is added.
  EXPECT_EQ(t.find("archive"), std::string::npos);
  // After a save the snapshot shows the new text without another files_config_load.
  EXPECT_NE(files_config_snapshot().find("sidebar=400\n"), std::string::npos);
}

TEST_F(FilesConfigFile, SaveCreatesTheFolderAndWritesArchiveOnlyWhenSet) {
  FilesSettings s;
  s.view = 1;
  s.sort = SORT_TYPE;
  s.archive = "tar.xz";
  // Set to something other than the default so that a terminal line written by mistake would be
  // found below.
  s.terminal = "xterm";
  ASSERT_TRUE(files_config_write(s));
  struct stat st;
  ASSERT_EQ(stat((home_.config() + "/ombel").c_str(), &st), 0);
  // The mask removes the file type bits and leaves only the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  std::string t = text();
  EXPECT_NE(t.find("view=list\n"), std::string::npos);
  EXPECT_NE(t.find("sort=type\n"), std::string::npos);
  EXPECT_NE(t.find("archive=tar.xz\n"), std::string::npos);
  EXPECT_EQ(t.find("terminal"), std::string::npos) << t;
  // What was saved reads back the same.
  files_config_load();
  EXPECT_EQ(files_settings.view, 1);
  EXPECT_EQ(files_settings.sort, SORT_TYPE);
  EXPECT_EQ(files_settings.archive, "tar.xz");
  // The xterm in s was never saved, so loading ends with the default command.
  EXPECT_EQ(files_settings.terminal, "terminal");
}

// Other programs read the terminal through files_terminal_argv: the same
// command as the file manager's own for the same file.
TEST_F(FilesConfigFile, TerminalCommandSameForOtherPrograms) {
  // The null entry stands for no file at all. The quoted entry must split into five words: myterm,
  // --title, Remote x, -o and a b. The last entry has the key in the wrong group, so it must not
  // count.
  const char *texts[] = {nullptr, "[files]\nview=list\n", "[files]\nterminal=\n", "[files]\nterminal=xterm\n",
                         "[files]\nterminal=myterm --title 'Remote x' -o \"a b\"\n", "[other]\nterminal=no\n"};
  std::string path = home_.config() + "/ombel/files.conf";
  for (const char *text : texts) {
    // Removes the previous round's file so that the null entry really runs without one. The result
    // is ignored because the first round has nothing to remove.
    unlink(path.c_str());
    if (text) home_.write(".config/ombel/files.conf", text);
    files_config_load();
    char **words = nullptr;
    ASSERT_TRUE(g_shell_parse_argv(files_settings.terminal.c_str(), nullptr, &words, nullptr));
    // The words are copied into strings before g_strfreev releases the array.
    std::vector<std::string> own(words, words + g_strv_length(words));
    g_strfreev(words);
    std::vector<std::string> other;
    std::string error;
    EXPECT_TRUE(files_terminal_argv(&other, &error)) << error;
    EXPECT_EQ(other, own) << (text ? text : "(no file)");
  }
}

TEST_F(FilesConfigFile, MissingFileGivesDefaultsAndAnEmptySnapshot) {
  files_settings.width = 1500;
  files_config_load();
  EXPECT_EQ(files_settings.width, 1500);  // previous value kept
  EXPECT_EQ(files_config_snapshot(), "");
}

// The key is the size, an L when the flag is true, a colon and the icon name, so one icon at two
// sizes or with two flags gets separate entries. A null icon leaves the name empty.
TEST(FilesIcons, CacheKeyText) {
  GIcon *icon = g_themed_icon_new("image-png");
  EXPECT_EQ(icon_cache_key(icon, 64, false), "64:image-png");
  EXPECT_EQ(icon_cache_key(icon, 24, true), "24L:image-png");
  EXPECT_EQ(icon_cache_key(nullptr, 48, true), "48L:");
  g_object_unref(icon);
}

// The longer side shrinks to n and the other follows: 300x200 in 128 gives 128x85. A side never
// falls below 1, as with 1000x1 in 24, and a smaller image is not enlarged.
TEST(FilesIcons, ImageFit) {
  struct Case {
    int w, h, n, ew, eh;
    bool same;
  };
  const Case cases[] = {
      {100, 50, 64, 64, 32, false}, {100, 50, 100, 100, 50, true}, {64, 64, 64, 64, 64, true},
      {1000, 1, 24, 24, 1, false},  {1, 1000, 24, 1, 24, false},   {300, 200, 128, 128, 85, false},
  };
  for (const Case &c : cases) {
    GdkPixbuf *image = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, c.w, c.h);
    GdkPixbuf *fit = image_fit(image, c.n);
    EXPECT_EQ(gdk_pixbuf_get_width(fit), c.ew) << c.w << "x" << c.h << " in " << c.n;
    EXPECT_EQ(gdk_pixbuf_get_height(fit), c.eh) << c.w << "x" << c.h << " in " << c.n;
    EXPECT_EQ(fit == image, c.same);
    // Both references are dropped even when fit and image are the same object, so image_fit must
    // hand back a reference of its own in that case too.
    g_object_unref(fit);
    g_object_unref(image);
  }
}

TEST(FilesThumbnails, CachePathIsTheMd5OfTheUri) {
  const char *saved = getenv("XDG_CACHE_HOME");
  // Copied before setenv for the same reason as in the fixture above.
  std::string keep = saved ? saved : "";
  setenv("XDG_CACHE_HOME", "/c", 1);
  // md5("file:///home/jens/photos/me.png"), the freedesktop example.
  EXPECT_EQ(thumbnail_cache_path("file:///home/jens/photos/me.png"),
            "/c/thumbnails/normal/c6ee772d9e49320e97ec29a7eb5b1697.png");
  setenv("XDG_CACHE_HOME", keep.c_str(), 1);
}

// Each rejected row breaks a single condition. The size limit is exclusive: 67108864 is 64 x 1024
// x 1024 and is refused, one byte less is accepted.
TEST(FilesThumbnails, QueueTest) {
  struct Case {
    GFileType type;
    const char *mime;
    guint64 size;
    bool local;
    bool wanted;
  };
  const Case cases[] = {
      {G_FILE_TYPE_REGULAR, "image/png", 1000, true, true},
      {G_FILE_TYPE_REGULAR, "image/png", 67108863, true, true},
      {G_FILE_TYPE_REGULAR, "image/png", 67108864, true, false},
      {G_FILE_TYPE_DIRECTORY, "image/png", 0, true, false},
      {G_FILE_TYPE_REGULAR, "text/plain", 10, true, false},
      {G_FILE_TYPE_REGULAR, nullptr, 10, true, false},
      {G_FILE_TYPE_REGULAR, "image/jpeg", 10, false, false},
  };
  // Neither file has to exist and the sftp address is not contacted: making a GFile does no I/O,
  // and type, MIME type and size come from the info built in the loop.
  GFile *local = g_file_new_for_path("/tmp/x.png");
  GFile *remote = g_file_new_for_uri("sftp://host/x.png");
  for (const Case &c : cases) {
    GFileInfo *info = g_file_info_new();
    g_file_info_set_file_type(info, c.type);
    // Left unset for the null row, which tests an info without a content type.
    if (c.mime) g_file_info_set_attribute_string(info, G_FILE_ATTRIBUTE_STANDARD_FAST_CONTENT_TYPE, c.mime);
    g_file_info_set_attribute_uint64(info, G_FILE_ATTRIBUTE_STANDARD_SIZE, c.size);
    EXPECT_EQ(thumbnail_wanted(info, c.local ? local : remote), c.wanted)
        << (c.mime ? c.mime : "none") << " " << c.size << " " << c.local;
    g_object_unref(info);
  }
  g_object_unref(local);
  g_object_unref(remote);
}

// The one accepted combination comes first; each call after it flips a single argument and must
// turn the list off.
TEST(FilesStartup, DriveListSwitch) {
  EXPECT_TRUE(drive_list_wanted(false, true, false));
  EXPECT_FALSE(drive_list_wanted(true, true, false));
  EXPECT_FALSE(drive_list_wanted(false, false, false));
  EXPECT_FALSE(drive_list_wanted(false, true, true));
}

TEST(FilesWindows, IdsStartAtOneAndFindDropsRemovedRecords) {
  FilesWindow *a = files_record_new();
  FilesWindow *b = files_record_new();
  // Only a lower bound is checked, since records made earlier in the same process may have used up
  // ids.
  EXPECT_GE(a->id, 1);
  EXPECT_EQ(b->id, a->id + 1);
  files_window_list_add(a);
  files_window_list_add(b);
  // The id is copied because b may not be read once files_record_free has released it. Freeing
  // also takes the record off the list, which the null lookup and the final empty list confirm.
  int32_t id = b->id;
  EXPECT_EQ(files_window_find(id), b);
  files_record_free(b);
  EXPECT_EQ(files_window_find(id), nullptr);
  EXPECT_EQ(files_window_find(a->id), a);
  files_record_free(a);
  EXPECT_TRUE(files_windows().empty());
}

}  // namespace
