// The playlist's pure rules, M3U files, folder expansion and saved state,
// and the window's arithmetic.
#include <gtest/gtest.h>

#include <fstream>

#include "harness.h"
#include "playlist.h"
#include "window.h"

using namespace harness;

namespace {

using List = std::vector<std::string>;

// Two entries put in at 1 or at 2 both push current 2 to 4, while an insert at 3 leaves current 1
// alone. Positions -1 and 9 both append at 4, and a current of -1 stays "none" even for an insert
// at 0.
TEST(PlayerPlaylist, InsertMovesCurrentUpWhenAtOrAfterThePoint) {
  struct Case {
    int current, position, at, new_current;
  } cases[] = {{2, 1, 1, 4}, {2, 2, 2, 4}, {1, 3, 3, 1}, {0, -1, 4, 0}, {3, 9, 4, 3}, {-1, 0, 0, -1}};
  for (const Case &c : cases) {
    List l = {"a", "b", "c", "d"};
    int at;
    EXPECT_EQ(insert_entries(&l, c.current, c.position, {"x", "y"}, &at), c.new_current) << c.position;
    EXPECT_EQ(at, c.at);
    EXPECT_EQ(l[at], "x");
    EXPECT_EQ(l[at + 1], "y");
  }
}

// Removing the current entry b keeps index 1, which then names c. Removing c at the end has no
// successor and gives -1.
TEST(PlayerPlaylist, RemoveKeepsCurrentOnItsEntry) {
  struct Case {
    int current, index, new_current;
  } cases[] = {{2, 0, 1}, {1, 2, 1}, {1, 1, 1}, {2, 2, -1}, {-1, 0, -1}};
  for (const Case &c : cases) {
    List l = {"a", "b", "c"};
    EXPECT_EQ(remove_entry(&l, c.current, c.index), c.new_current) << c.current << " " << c.index;
  }
}

// Points are gaps counted before the entry is taken out, so moving b from 1 to point 3 ends at
// index 2, and point 2 is its own lower edge.
TEST(PlayerPlaylist, MoveFollowsTheCurrentEntry) {
  struct Case {
    int current, from, point, moved_to, new_current;
    List after;
  } cases[] = {
      {0, 1, 3, 2, 0, {"a", "c", "b", "d"}},   // below itself by one row: moves past c
      {0, 1, 2, 1, 0, {"a", "b", "c", "d"}},   // just below itself: no change
      {1, 1, 4, 3, 3, {"a", "c", "d", "b"}},   // the current entry keeps being current
      {2, 0, 4, 3, 1, {"b", "c", "d", "a"}},   // from before current to after it
      {1, 3, 0, 0, 2, {"d", "a", "b", "c"}},   // from after current to before it
      {0, 2, 99, 3, 0, {"a", "b", "d", "c"}},  // a point outside is the end
  };
  for (const Case &c : cases) {
    List l = {"a", "b", "c", "d"};
    int to;
    EXPECT_EQ(move_entry(&l, c.current, c.from, c.point, &to), c.new_current) << c.from << "->" << c.point;
    EXPECT_EQ(to, c.moved_to);
    EXPECT_EQ(l, c.after);
  }
}

// Just the last extension is cut, and a name that starts with its sole dot stays whole. Playlist
// endings match in either case but must come last. The fallback LOOP_FILE shows that an unknown
// name returns what was passed, not a fixed mode.
TEST(PlayerPlaylist, NamesAndPlaylistPaths) {
  EXPECT_EQ(entry_display_name("/m/a.b.ogg"), "a.b");
  EXPECT_EQ(entry_display_name("/m/.hidden"), ".hidden");
  EXPECT_EQ(entry_display_name("/m/plain"), "plain");
  EXPECT_TRUE(is_playlist_path("/x/A.M3U"));
  EXPECT_TRUE(is_playlist_path("/x/b.m3u8"));
  EXPECT_FALSE(is_playlist_path("/x/b.m3u.ogg"));
  EXPECT_EQ(loop_mode_named("list", LOOP_OFF), LOOP_LIST);
  EXPECT_EQ(loop_mode_named("other", LOOP_FILE), LOOP_FILE);
}

TEST(PlayerPlaylist, ReadsM3uLinesOfEveryKind) {
  TempDir d;
  // The lines cover, in order, a byte order mark before the header, a Latin-1 name with blanks and
  // a carriage return, an escaped file URI, a backslash path, a web address, a nested playlist, a
  // blank line, a comment and an absolute path. Four survive. If the mark were not removed, the
  // header would show up as an extra first entry.
  std::string text = "\xEF\xBB\xBF#EXTM3U\n  caf\xe9.ogg  \r\nfile://" + d.path() +
                     "/a%20b.ogg\nsub\\song.ogg\nhttp://x/y.mp3\nother.m3u\n\n# note\n/abs/z.mp3\n";
  std::string file = d.write("list.m3u", text);
  List l;
  read_m3u(file, &l);
  EXPECT_EQ(l, (List{d.path() + "/café.ogg", d.path() + "/a b.ogg", d.path() + "/sub/song.ogg", "/abs/z.mp3"}));
}

TEST(PlayerPlaylist, WritesRelativeLinesOnlyInsideItsFolderTree) {
  TempDir d;
  std::string file = d.path() + "/lists/mine.m3u";
  // The last path shares the text "lists" with the playlist's folder but lies outside it, so it
  // has to be written in full.
  List entries = {d.path() + "/lists/a.ogg", d.path() + "/lists/sub/b.ogg", d.path() + "/other/c.ogg",
                  d.path() + "/listsx/d.ogg"};
  ASSERT_TRUE(write_m3u(file, entries, true));
  EXPECT_EQ(file_text(file), "#EXTM3U\na.ogg\nsub/b.ogg\n" + d.path() + "/other/c.ogg\n" + d.path() + "/listsx/d.ogg\n");
  List back;
  read_m3u(file, &back);
  // Reading puts the folder back in front of relative lines, so both ways of writing return the
  // same entries.
  EXPECT_EQ(back, entries);
  ASSERT_TRUE(write_m3u(file, entries, false));
  // Needed because read_m3u appends.
  back.clear();
  read_m3u(file, &back);
  EXPECT_EQ(back, entries);
}

TEST(PlayerPlaylist, ExpandsFoldersInCollateOrderSkippingPlaylists) {
  TempDir d;
  // The files are empty, so they can be recognised by their names alone.
  for (const char *n : {"a10.ogg", "a2.ogg", "b.m3u", "notes.txt", "clip.mp4"}) d.write(std::string("dir/") + n, "");
  std::string pl;
  // Two paths are passed, so the playlist name must stay empty; the missing file is kept as an
  // entry.
  List out = expand_paths({d.path() + "/dir", "/no/such/file.ogg"}, &pl);
  EXPECT_EQ(out, (List{d.path() + "/dir/a2.ogg", d.path() + "/dir/a10.ogg", d.path() + "/dir/clip.mp4",
                       "/no/such/file.ogg"}));
  EXPECT_EQ(pl, "");
  std::string m3u = d.write("one.m3u", "x.ogg\n");
  // A playlist as the sole path also reports its own name, and out is replaced rather than
  // extended.
  out = expand_paths({m3u}, &pl);
  EXPECT_EQ(out, (List{d.path() + "/x.ogg"}));
  EXPECT_EQ(pl, m3u);
}

TEST(PlayerPlaylist, SettingsRoundTrip) {
  TempHome home;
  // Set before any path is asked for, so that the test writes into its own temporary folder and
  // not into the user's settings.
  setenv("XDG_CONFIG_HOME", home.config().c_str(), 1);
  std::string kept = home.write("music/kept.ogg", "");
  playlist = Playlist{};
  playlist.entries = {"/gone/x.ogg", kept};
  playlist.current = 1;
  playlist.loop_mode = LOOP_LIST;
  // Saving takes the volume from the engine, while loading puts it into playlist.volume, which is
  // checked below.
  engine.volume = 0.25;
  save_player_settings();
  std::string conf = file_text(home.config() + "/ombel/player.conf");
  EXPECT_NE(conf.find("[player]"), std::string::npos) << conf;
  EXPECT_NE(conf.find("volume=0.25"), std::string::npos) << conf;
  EXPECT_NE(conf.find("loop=list"), std::string::npos) << conf;
  EXPECT_NE(conf.find("current=" + kept), std::string::npos) << conf;
  EXPECT_EQ(file_text(home.config() + "/ombel/player.m3u"), "#EXTM3U\n/gone/x.ogg\n" + kept + "\n");
  // Starts from defaults, so that the values checked next can come from nowhere but the file.
  playlist = Playlist{};
  load_player_settings();
  EXPECT_DOUBLE_EQ(playlist.volume, 0.25);
  EXPECT_EQ(playlist.loop_mode, LOOP_LIST);
  List entries;
  int current;
  ASSERT_TRUE(restore_playlist_entries(&entries, &current));
  // The vanished file is dropped, so the current entry, second when saved, is now found at index
  // 0.
  EXPECT_EQ(entries, List{kept});
  EXPECT_EQ(current, 0);
  // An empty list removes the current key and player.m3u.
  playlist.entries.clear();
  // Saves again over the existing files, to see that old state is removed and not just left
  // unwritten.
  playlist.current = -1;
  save_player_settings();
  EXPECT_EQ(file_text(home.config() + "/ombel/player.conf").find("current="), std::string::npos);
  EXPECT_FALSE(g_file_test((home.config() + "/ombel/player.m3u").c_str(), G_FILE_TEST_EXISTS));
  unsetenv("XDG_CONFIG_HOME");
}

// Seconds are cut, not rounded, so 59.9 stays 0:59, and negative times show as 0:00. Hours appear
// from 3600 on, with the minutes then padded: 3725 is 1 hour, 2 minutes and 5 seconds.
TEST(PlayerWindowRules, FormatTime) {
  std::pair<double, const char *> cases[] = {{59, "0:59"}, {59.9, "0:59"}, {61, "1:01"}, {3600, "1:00:00"},
                                             {3725, "1:02:05"}, {-3, "0:00"}, {0, "0:00"}};
  for (auto [s, text] : cases) EXPECT_EQ(format_time(s), text) << s;
}

// In the first case a video as wide as the screen is held to three quarters of it: 1440 wide, 810
// high at 16:9, plus the 40 of the last input gives 850. In the third, 200 is raised to a width of
// 320, where 4:1 would give a height of 80; that is raised to 180, and 40 more make 220. The
// second flag adds 260 to the width and leaves the height of a video alone, as 580 against 320
// shows.
TEST(PlayerWindowRules, FitArithmetic) {
  struct Case {
    FitInput in;
    int w, h;
  } cases[] = {
      {{false, false, true, 1920, 16.0 / 9, 1920, 1080, 40}, 1440, 850},
      {{false, false, true, 320, 4.0 / 3, 1920, 1080, 40}, 320, 280},
      {{false, false, true, 200, 4.0, 1920, 1080, 40}, 320, 220},  // both minimums
      {{false, true, true, 320, 4.0 / 3, 1920, 1080, 40}, 580, 280},
      {{false, false, false, 0, 0, 1920, 1080, 40}, 480, 320},
      {{true, true, false, 0, 0, 1920, 1080, 40}, 480, 460},
      {{true, false, false, 0, 0, 1920, 1080, 40}, 480, 1},
  };
  for (const Case &c : cases) {
    int w, h;
    fit_size(c.in, &w, &h);
    EXPECT_EQ(w, c.w) << c.in.video_width;
    EXPECT_EQ(h, c.h) << c.in.video_width;
  }
}

TEST(PlayerWindowRules, VideoTargetSize) {
  int w, h;
  // The scale of 2 makes the area 1600 by 1200, and the full width needs a height of 900, which
  // fits.
  video_target_size(800, 600, 16.0 / 9, 2, &w, &h);  // width-bound
  EXPECT_EQ(w, 1600);
  EXPECT_EQ(h, 900);
  // The area is now 1600 by 600, so the height decides: 600 times 16/9 is 1066.7, cut to 1066.
  video_target_size(800, 300, 16.0 / 9, 2, &w, &h);  // height-bound
  EXPECT_EQ(w, 1066);
  EXPECT_EQ(h, 600);
  // An aspect of 0 must not lead to a division by zero, and neither side falls below 2.
  video_target_size(1, 1, 0, 1, &w, &h);
  EXPECT_EQ(w, 2);
  EXPECT_EQ(h, 2);
}

}  // namespace
