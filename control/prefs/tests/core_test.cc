// The stores' pure pieces: the rc.xml scanner, slider conversions, the
// synclient listing, applications.conf lines and the wallpaper keys.
#include <gtest/gtest.h>

#include "applications.h"
#include "dm_set.h"
#include "files.h"
#include "glib/keyfile.h"
#include "harness.h"
#include "input.h"
#include "rcxml.h"
#include "rules.h"
#include "wallpaper.h"

namespace {

// A value of nullopt means that the element is not found, which differs from one with empty
// content.
struct RcCase {
  const char *text, *outer, *inner;
  std::optional<std::string> value;
};

// The lookup goes through text_get, so the first case also covers trimming: " 6 " reads as "6". In
// the last case the comment is never closed and hides the rest of the text, the end of the outer
// element included.
TEST(Rcxml, GetFindsTheFirstOuterElementOnly) {
  const RcCase cases[] = {
      {"<theme>\n  <cornerRadius> 6 </cornerRadius>\n</theme>\n", "theme", "cornerRadius", "6"},
      {"<theme name=\"x\"><cornerRadius>3</cornerRadius></theme>", "theme", "cornerRadius", "3"},
      // only the first outer element counts
      {"<theme></theme><theme><cornerRadius>3</cornerRadius></theme>", "theme", "cornerRadius", std::nullopt},
      // an inner element outside the outer one is not seen
      {"<theme></theme><cornerRadius>3</cornerRadius>", "theme", "cornerRadius", std::nullopt},
      // a longer name that begins with the wanted one does not match
      {"<themes><cornerRadius>3</cornerRadius></themes><theme><cornerRadius>5</cornerRadius></theme>", "theme",
       "cornerRadius", "5"},
      // a missing end tag of the inner or the outer element
      {"<theme><cornerRadius>3</theme>", "theme", "cornerRadius", std::nullopt},
      {"<theme><cornerRadius>3</cornerRadius>", "theme", "cornerRadius", std::nullopt},
      // commented-out elements are skipped
      {"<!-- <focus><followMouse>yes</followMouse></focus> -->\n<focus><followMouse>no</followMouse></focus>",
       "focus", "followMouse", "no"},
      {"<desktops><!-- <number>9</number> --><number>3</number></desktops>", "desktops", "number", "3"},
      {"<desktops><!-- <number>9</number></desktops>", "desktops", "number", std::nullopt},
  };
  for (const auto &c : cases) EXPECT_EQ(rcxml_text_get(c.text, c.outer, c.inner), c.value) << c.text;
}

// Replacing touches only the content between the tags. An inserted line is indented by four spaces
// whatever the depth around it, as the rows with and without an openbox element show.
TEST(Rcxml, SetReplacesOrInsertsBeforeTheClosingLine) {
  EXPECT_EQ(rcxml_text_set("<focus>\n  <followMouse>no</followMouse>\n</focus>\n", "focus", "followMouse", "yes"),
            "<focus>\n  <followMouse>yes</followMouse>\n</focus>\n");
  EXPECT_EQ(rcxml_text_set("<openbox>\n  <theme>\n    <name>X</name>\n  </theme>\n</openbox>\n", "theme",
                           "cornerRadius", "4"),
            "<openbox>\n  <theme>\n    <name>X</name>\n    <cornerRadius>4</cornerRadius>\n  </theme>\n</openbox>\n");
  // the closing tag on the first line: the new line goes before it
  EXPECT_EQ(rcxml_text_set("<theme></theme>", "theme", "cornerRadius", "4"),
            "    <cornerRadius>4</cornerRadius>\n<theme></theme>");
  // Without the outer element, or without its end, there is no place to insert, and the answer is
  // nullopt rather than the unchanged text.
  EXPECT_EQ(rcxml_text_set("<openbox></openbox>", "theme", "cornerRadius", "4"), std::nullopt);
  EXPECT_EQ(rcxml_text_set("<theme>\n<name>X</name>\n", "theme", "cornerRadius", "4"), std::nullopt);
  // a commented closing tag is not the end
  EXPECT_EQ(rcxml_text_set("<theme>\n<!-- </theme> -->\n</theme>\n", "theme", "cornerRadius", "4"),
            "<theme>\n<!-- </theme> -->\n    <cornerRadius>4</cornerRadius>\n</theme>\n");
}

// Speed and interval are each 1000 divided by the other, so 25 ms shows as 40 per second and a
// speed of 50 is stored as 20. An interval of 0 is shown like 1, which avoids the division by
// zero.
TEST(Sliders, ConvertBothWays) {
  EXPECT_DOUBLE_EQ(repeat_speed_shown(25), 40);
  EXPECT_DOUBLE_EQ(repeat_speed_shown(1), 1000);
  EXPECT_DOUBLE_EQ(repeat_speed_shown(0), 1000);
  EXPECT_EQ(repeat_speed_stored(50), 20);
  // 1000 / 33.4 is about 29.94 and is rounded to 30, not cut to 29.
  EXPECT_EQ(repeat_speed_stored(33.4), 30);
  // 1000 / 0.2 would be 5000; the stored interval stops at 1000.
  EXPECT_EQ(repeat_speed_stored(0.2), 1000);
  // The pointer speed is stored in tenths, so 25 stands for 2.5.
  EXPECT_DOUBLE_EQ(pointer_speed_shown(25), 2.5);
  EXPECT_EQ(pointer_speed_stored(2.5), 25);
  EXPECT_EQ(repeat_delay_stored(249.6), 250);
}

// The listing holds TapButton10 after TapButton1 to show that the whole name must match: a prefix
// match would return 7. VertScrollDelta appears twice, with and without blanks around the sign,
// and the later -40 wins.
TEST(Synclient, LastMatchingLineWins) {
  std::string listing =
      "Parameter settings:\n    TapButton1              = 1\n    TapButton10 = 7\n"
      "    VertScrollDelta         = 111\n    VertScrollDelta=-40\n";
  EXPECT_EQ(synclient_value_in(listing, "TapButton1"), 1);
  EXPECT_EQ(synclient_value_in(listing, "VertScrollDelta"), -40);
  // -1 is the answer for a name that the listing does not have, also when the listing is empty.
  EXPECT_EQ(synclient_value_in(listing, "HorizScrollDelta"), -1);
  EXPECT_EQ(synclient_value_in("", "TapButton1"), -1);
}

// TERMINALX stands next to TERMINAL to catch a match on the beginning of a name, both in reading
// and in editing.
TEST(ApplicationsConf, ReadsAndEditsItsLines) {
  std::string text = "# defaults\nBROWSER=\"xvelt\"\nTERMINAL=xterm\nTERMINALX=\"no\"\nEDITOR=\"\n";
  EXPECT_EQ(applications_conf_value(text, "BROWSER"), "xvelt");
  EXPECT_EQ(applications_conf_value(text, "TERMINAL"), "xterm");
  // Quotes are removed only as a pair, so a lone one stays part of the value.
  EXPECT_EQ(applications_conf_value(text, "EDITOR"), "\"");
  EXPECT_EQ(applications_conf_value(text, "PAGER"), "");
  // The new value is written in quotes even though the old one had none, and the other lines stay
  // byte for byte as they were.
  EXPECT_EQ(applications_conf_edit(text, "TERMINAL", "jovterm"),
            "# defaults\nBROWSER=\"xvelt\"\nTERMINAL=\"jovterm\"\nTERMINALX=\"no\"\nEDITOR=\"\n");
  // The text has no final line break, so one is added before the new line; otherwise both would
  // run together.
  EXPECT_EQ(applications_conf_edit("A=1", "EDITOR", "ombel-edit"), "A=1\nEDITOR=\"ombel-edit\"\n");
  for (const char *ok : {"jovterm", "ombel-edit", "g++", "x_y.2"}) EXPECT_TRUE(applications_value_ok(ok)) << ok;
  // Refused are the empty value, blanks, quotes, shell characters such as $, ` and ;, and bytes
  // outside ASCII.
  for (const char *bad : {"", "x$(id)", "a b", "a\"b", "`id`", "a;b", "caf\xc3\xa9"})
    EXPECT_FALSE(applications_value_ok(bad)) << bad;
}

// The two flags are compared: when they are equal the plain key is read, otherwise the copy whose
// ending, -dark or -light, follows the first flag. So true with true gives /a.png, and true with
// false gives /d.png.
TEST(WallpaperKeys, ValueForTheModeInUseOrItsCopy) {
  KeyFilePtr kf(g_key_file_new());
  ASSERT_TRUE(g_key_file_load_from_data(kf.get(),
                                        "[desktop]\nwallpaper=/a.png\nwallpaper-dark=/d.png\nbackground-light=\n",
                                        -1, G_KEY_FILE_NONE, nullptr));
  EXPECT_EQ(wallpaper_value(kf.get(), true, WALLPAPER_IMAGE, true), "/a.png");
  EXPECT_EQ(wallpaper_value(kf.get(), true, WALLPAPER_IMAGE, false), "/d.png");
  // The file has no wallpaper-light key, so the built-in light picture is the answer and not the
  // plain key's /a.png.
  EXPECT_EQ(wallpaper_value(kf.get(), false, WALLPAPER_IMAGE, true), "/usr/share/ombel/wallpapers/norvane-light.jpg");
  // background-light is present but empty and gives black, while the missing background-dark below
  // gives its own default.
  EXPECT_EQ(wallpaper_value(kf.get(), false, WALLPAPER_BACKGROUND, true), "#000000");
  EXPECT_EQ(wallpaper_value(kf.get(), true, WALLPAPER_BACKGROUND, false), "#0b0d10");
  EXPECT_EQ(wallpaper_value(kf.get(), true, WALLPAPER_MODE, false), "fill");
  EXPECT_EQ(wallpaper_color_text({0.5, 0, 1}), "#8000ff");
  EXPECT_EQ(wallpaper_color_text({0.1, 0.2, 0.3}), "#1a334d");
}

// An empty user is accepted, while root is refused by name. A key without its equals sign is
// refused, and so is a key other than the two for autologin.
TEST(DmSetArgs, ArgumentRules) {
  for (const char *ok : {"autologin-user=", "autologin-session=x11/ombel", "autologin-session=wayland/a.b_c-d"})
    EXPECT_TRUE(dm_set_arg_ok(ok)) << ok;
  for (const char *bad : {"autologin-user", "vt=7", "autologin-session=a b", "autologin-session=a;b",
                          "autologin-user=root", "autologin-session=x11/$(id)"})
    EXPECT_FALSE(dm_set_arg_ok(bad)) << bad;
  // The limit of 64 counts only the value after the equals sign.
  EXPECT_TRUE(dm_set_arg_ok("autologin-session=" + std::string(64, 'a')));
  EXPECT_FALSE(dm_set_arg_ok("autologin-session=" + std::string(65, 'a')));
}

// The first case has the width at its fixed 960 while the height follows the area, 720 - 90 = 630.
// In the second both follow the area, and in the third both are fixed.
TEST(WindowRules, DefaultSizeFromTheWorkArea) {
  int w = 0, h = 0;
  prefs_default_size(1280, 720, &w, &h);
  EXPECT_EQ(std::make_pair(w, h), std::make_pair(960, 630));
  prefs_default_size(1000, 700, &w, &h);
  EXPECT_EQ(std::make_pair(w, h), std::make_pair(940, 610));
  prefs_default_size(1920, 1080, &w, &h);
  EXPECT_EQ(std::make_pair(w, h), std::make_pair(960, 700));
}

// Finds a row by its description, so the tests do not depend on the order of the table. The
// reference points into the static table; an unknown text throws, which fails the test instead of
// returning a wrong row.
const ShortcutRow &shortcut(const char *description) {
  for (const ShortcutRow &r : shortcut_rows())
    if (std::string(r.description) == description) return r;
  throw std::runtime_error(description);
}

TEST(WindowRules, ShortcutsShowWhatRcXmlBinds) {
  ASSERT_EQ(shortcut_rows().size(), 11u);
  // These lambdas must capture nothing, since shortcut_shown takes a plain function pointer.
  auto nothing = [](const char *) { return false; };
  auto everything = [](const char *) { return true; };
  std::string rc =
      "<keyboard><keybind key=\"A-Tab\"/><!-- <keybind key=\"W-l\"/> --></keyboard>\n"
      "<mouse><context name=\"Frame\"><mousebind button=\"A-Up\"/></context>\n"
      "<context name=\"Root\"><mousebind button=\"Up\"/></context></mouse>\n";
  EXPECT_TRUE(shortcut_shown(shortcut("Switch between windows"), &rc, nothing));
  // The W-l binding exists only inside a comment, so the row stays hidden.
  EXPECT_FALSE(shortcut_shown(shortcut("Lock the screen"), &rc, nothing));
  EXPECT_TRUE(shortcut_shown(shortcut("On a window: previous or next desktop"), &rc, nothing));
  // The text binds button="Up" only in the Root context, and the row asks for Desktop.
  EXPECT_FALSE(shortcut_shown(shortcut("On the desktop: previous or next desktop"), &rc, nothing));
  EXPECT_FALSE(shortcut_shown(shortcut("Switch between windows"), nullptr, everything));
  EXPECT_TRUE(shortcut_shown(shortcut("Quick settings"), nullptr, everything));
  EXPECT_FALSE(shortcut_shown(shortcut("Quick settings"), &rc, nothing));
  // The binding is there, but the context has no closing tag, so the row is not shown.
  std::string open_context = "<context name=\"Desktop\"><mousebind button=\"Up\"/>";
  EXPECT_FALSE(shortcut_shown(shortcut("On the desktop: previous or next desktop"), &open_context, nothing));
}

// Makes "b" the only hidden id in the cases below.
bool visible_id(const std::string &id) { return id != "b"; }

// favorite_move_in changes the list in place, so the cases are not constant. A refused move must
// leave the list as it was, which the second check covers. In the a, b case the only neighbour is
// hidden, so there is nowhere to go.
TEST(WindowRules, FavoriteMoveSkipsHiddenIds) {
  struct Case {
    std::vector<std::string> list;
    const char *id;
    int dir;
    bool moved;
    std::vector<std::string> after;
  } cases[] = {
      {{"a", "b", "c"}, "c", -1, true, {"c", "b", "a"}},
      {{"a", "b", "c"}, "a", 1, true, {"c", "b", "a"}},
      {{"a", "b", "c"}, "a", -1, false, {"a", "b", "c"}},
      {{"a", "b"}, "a", 1, false, {"a", "b"}},
      {{"a", "c"}, "x", 1, false, {"a", "c"}},
      {{"a", "c", "d"}, "c", 1, true, {"a", "d", "c"}},
  };
  for (auto &c : cases) {
    EXPECT_EQ(favorite_move_in(c.list, c.id, c.dir, visible_id), c.moved) << c.id;
    EXPECT_EQ(c.list, c.after) << c.id;
  }
}

// The percent sign in "100%" has no letter after it and stays. In the second line the tab before
// %i goes together with the code.
TEST(WindowRules, CommandLinesOfEntries) {
  EXPECT_EQ(autostart_exec_clean("foo --x %U"), "foo --x");
  EXPECT_EQ(autostart_exec_clean("foo %f --y\t%i"), "foo --y");
  EXPECT_EQ(autostart_exec_clean("foo 100%"), "foo 100%");
  EXPECT_TRUE(has_option("webby --incognito"));
  // This line has a blank but no dash, and "web-by" has a dash but no blank; both are needed.
  EXPECT_FALSE(has_option("webby %U"));
  EXPECT_FALSE(has_option("web-by"));
}

// The session starts every entry the Startup page hides: each is in the build.
TEST(CoreAutostart, EveryHiddenIdHasAValidEntryInTheBuild) {
  // The ids are written out again because kCoreIds is private to rules.cc. An id added there must
  // be added here too, or its entry goes unchecked.
  for (const char *id : {"ombel-panel", "ombel-files-desktop", "ombel-ctrl-daemon", "ombel-dash-daemon",
                         "ombel-dock-daemon", "ombel-prefs-apply"}) {
    std::string name = std::string(id) + ".desktop";
    EXPECT_TRUE(autostart_core_id(name)) << id;
    std::string path = harness::share_path("autostart/" + name);
    // Stops the test at a missing file, so the check of the entry below has one to read.
    ASSERT_TRUE(read_file(path)) << path;
    if (auto problems = harness::desktop_entry_problems(path))
      for (const std::string &line : *problems) ADD_FAILURE() << name << ": " << line;
  }
  std::string text = read_file(harness::share_path("autostart/ombel-files-desktop.desktop")).value_or("");
  // The line breaks on both sides make this a match of the whole line, so an added option would
  // fail it. A missing file reads as empty text and fails here as well.
  EXPECT_NE(text.find("\nExec=ombel-files --desktop\n"), std::string::npos) << text;
}

}  // namespace
