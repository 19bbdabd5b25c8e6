// The welcome window's rules without a display.
#include <gtest/gtest.h>

#include "harness.h"
#include "welcome_core.h"

using namespace harness;

namespace {

TEST(WelcomeText, HangulJoiner) {
  const std::string wj = "\u2060";
  // The space gets no joiner on either side, so the line may still break between the words, while
  // the three syllables of the second word take two joiners.
  EXPECT_EQ(welcome_hangul_join("새 패키지"), "새 패" + wj + "키" + wj + "지");
  // One Hangul neighbour is enough: the Latin a is joined to 가, but nothing is put next to the
  // space before b.
  EXPECT_EQ(welcome_hangul_join("a가 b"), "a" + wj + "가 b");
  EXPECT_EQ(welcome_hangul_join("plain words"), "plain words");
  EXPECT_TRUE(is_hangul(0xAC00));
  EXPECT_TRUE(is_hangul(0x3131));
  EXPECT_FALSE(is_hangul('a'));
}

TEST(WelcomeText, ReleaseNotesAddress) {
  const char site[] = "https://www.norvane.example";
  EXPECT_EQ(welcome_release_notes_uri(site, "5.0"), "https://www.norvane.example/en/doc/releases/5.0/relnotes.en.html");
  EXPECT_EQ(welcome_release_notes_uri(site, "dravel"), "");
  EXPECT_EQ(welcome_release_notes_uri(site, ""), "");
  // The slash inside the name becomes %2F, so the name stays one path segment and cannot climb out
  // of releases/; dots are left as they are.
  EXPECT_EQ(welcome_release_notes_uri(site, "5 b/../x"),
            "https://www.norvane.example/en/doc/releases/5%20b%2F..%2Fx/relnotes.en.html");
}

TEST(WelcomeFiles, HandbookAndReleaseName) {
  TempDir d;
  d.write("hb/de/index.html", "de");
  d.write("hb/index.html", "top");
  std::string hb = d.path() + "/hb";
  // The list is in order of preference. No folder is called de_DE.UTF-8, so the search goes on to
  // de and stops there.
  EXPECT_EQ(welcome_handbook_lookup(hb, {"de_DE.UTF-8", "de", "C"}), hb + "/de/index.html");
  EXPECT_EQ(welcome_handbook_lookup(hb, {"fr", "C"}), hb + "/index.html");
  EXPECT_EQ(welcome_handbook_lookup(d.path() + "/none", {"de"}), "");
  EXPECT_EQ(welcome_release_name(d.write("rel", " 5.0\n")), "5.0");
  EXPECT_EQ(welcome_release_name(d.write("empty", "\n")), "dravel");
  EXPECT_EQ(welcome_release_name(d.path() + "/missing"), "dravel");
}

TEST(WelcomeLayout, GridAndHeightCap) {
  int c, r;
  welcome_grid_place(0, &c, &r);
  // Column and row are packed into one number: tile 3 is column 1, row 1, giving 11, and tile 4 is
  // column 0, row 2, giving 2.
  EXPECT_EQ(c * 10 + r, 0);
  welcome_grid_place(3, &c, &r);
  EXPECT_EQ(c * 10 + r, 11);
  welcome_grid_place(4, &c, &r);
  EXPECT_EQ(c * 10 + r, 2);
  // 768 - 280 = 488. The pair 481 and 480 pins the border where the subtraction gives way to the
  // fixed 200.
  EXPECT_EQ(welcome_height_cap(900, 768), 488);
  EXPECT_EQ(welcome_height_cap(300, 768), 300);
  EXPECT_EQ(welcome_height_cap(900, 481), 201);
  EXPECT_EQ(welcome_height_cap(900, 480), 200);
  EXPECT_EQ(welcome_height_cap(900, -1), 900);
}

TEST(WelcomeTables, Rows) {
  EXPECT_STREQ(welcome_entries[2].title, "Install Norvane");
  EXPECT_TRUE(welcome_entries[2].live_only);
  EXPECT_STREQ(welcome_entries[1].command, "jovbox su dorsa-gui");
  EXPECT_STREQ(welcome_links[1].local, "/usr/share/doc/norvane-handbook/handbook");
  EXPECT_EQ(welcome_links[0].local, nullptr);
}

}  // namespace
