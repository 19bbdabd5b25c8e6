// The launcher's pure rules, as tables.
#include "app_icon.h"
#include "dash_logic.h"

#include <gtest/gtest.h>

namespace {

using Words = std::vector<std::string>;

TEST(DashQuery, WordsAreFoldedAndSplitAtBlanksAndTabs) {
  EXPECT_EQ(dash_query_words("Video  PLAYER\tx"), (Words{"video", "player", "x"}));
  EXPECT_EQ(dash_query_words("   \t "), Words{});
  EXPECT_EQ(dash_query_words(""), Words{});
  // Words made only of dashes filter nothing; a dash inside a word stays.
  EXPECT_EQ(dash_query_words("-- - ---"), Words{});
  EXPECT_EQ(dash_query_words("--foo x-y"), (Words{"--foo", "x-y"}));
  EXPECT_EQ(dash_query_words("ÉCRAN"), Words{"écran"});
}

TEST(DashQuery, PackageQueryDropsLeadingDashesAndBlanks) {
  struct Case {
    const char *text, *query;
  } cases[] = {
      {"--foo", "foo"},
      {" - -foo bar  ", "foo bar"},
      {"foo-bar", "foo-bar"},
      {"foo --", "foo --"},
      {"---", ""},
      {"  ", ""},
      {"", ""},
      {"\t-x\t", "x"},
  };
  for (const Case &c : cases) EXPECT_EQ(dash_package_query(c.text), c.query) << c.text;
}

TEST(DashFilter, CategoriesAndWords) {
  const std::optional<std::string> av = "AudioVideo;Video;", util = "Utility;Office;", none;
  const std::string player_id = "player.desktop", calc_id = "calc.desktop", bare_id = "bare.desktop";
  const std::string player_s = "video player plays films", calc_s = "calculator sums", bare_s = "bare tool";
  DashAppView player{player_id, av, player_s}, calc{calc_id, util, calc_s}, bare{bare_id, none, bare_s};
  FavoriteSet favs = {"calc.desktop"};
  struct Case {
    const DashAppView &app;
    const char *key;
    Words words;
    bool shown;
  } cases[] = {
      {player, nullptr, {}, true},
      {player, "AudioVideo", {}, true},
      {player, "Video", {}, true},  // a substring of the Categories text
      {player, "Utility", {}, false},
      {bare, "Utility", {}, true},  // no Categories: only Accessories
      {bare, "System", {}, false},
      {bare, nullptr, {}, true},
      {calc, DASH_FAVORITES_KEY, {}, true},
      {player, DASH_FAVORITES_KEY, {}, false},
      {player, nullptr, {"player", "video"}, true},  // both words, any order
      {player, nullptr, {"player", "calc"}, false},
      {calc, "Office", {"sum"}, true},
      {calc, "AudioVideo", {"sum"}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.app.id + " " + (c.key ? c.key : "all"));
    EXPECT_EQ(dash_filter(c.app, c.key, c.words, favs), c.shown);
  }
}

TEST(DashColumns, WidthOver136UpToTwelve) {
  struct Case {
    bool mapped;
    int width, current, columns;
  } cases[] = {
      {true, 1046, 6, 7},  {true, 200, 6, 1},   {true, 271, 6, 1},   {true, 272, 6, 2},  {true, 199, 4, 4},
      {false, 1046, 4, 4}, {true, 1632, 6, 12}, {true, 5000, 6, 12}, {true, 408, 12, 3}, {true, 0, 6, 6},
  };
  for (const Case &c : cases) EXPECT_EQ(dash_columns(c.mapped, c.width, c.current), c.columns) << c.width;
}

TEST(DashLabel, WordJoinerBetweenHangulNeighbours) {
  const std::string wj = "\u2060";
  struct Case {
    std::string name, label;
  } cases[] = {
      {"Files", "Files"},
      {"\uD30C\uC77C", "\uD30C" + wj + "\uC77C"},                                      // two syllables
      {"\uD30C\uC77C \uAD00\uB9AC", "\uD30C" + wj + "\uC77C \uAD00" + wj + "\uB9AC"},  // not across the blank
      {"A\uD30C", "A" + wj + "\uD30C"},                                                // either side Hangul
      {"\u1100\u1161", "\u1100" + wj + "\u1161"},                                      // jamo
      {"\u3131x", "\u3131" + wj + "x"},                                                // compatibility jamo
      {"\u4E2D\u6587", "\u4E2D\u6587"},                                                // not Hangul
  };
  for (const Case &c : cases) EXPECT_EQ(dash_tile_label(c.name), c.label) << c.name;
  EXPECT_TRUE(is_hangul(0xAC00));
  EXPECT_TRUE(is_hangul(0xD7A3));
  EXPECT_FALSE(is_hangul(0xD7A4));
  EXPECT_FALSE(is_hangul(0x10FF));
  EXPECT_FALSE(is_hangul(0x3190));
}

TEST(DashIcon, FitKeepsAspectAndCentres) {
  struct Case {
    int w, h;
    IconFit fit;
  } cases[] = {
      {48, 48, {48, 48, 0, 0}},   {96, 48, {48, 24, 0, 12}}, {16, 16, {48, 48, 0, 0}},
      {30, 100, {14, 48, 17, 0}}, {1000, 1, {48, 1, 0, 23}}, {64, 40, {48, 30, 0, 9}},
  };
  for (const Case &c : cases) {
    IconFit f = dash_icon_fit(c.w, c.h);
    EXPECT_EQ(f.width, c.fit.width) << c.w << "x" << c.h;
    EXPECT_EQ(f.height, c.fit.height) << c.w << "x" << c.h;
    EXPECT_EQ(f.x, c.fit.x) << c.w << "x" << c.h;
    EXPECT_EQ(f.y, c.fit.y) << c.w << "x" << c.h;
  }
}

TEST(DashText, CountUsesThePluralRule) {
  EXPECT_EQ(dash_count_text(0), "0 applications");
  EXPECT_EQ(dash_count_text(1), "1 application");
  EXPECT_EQ(dash_count_text(2), "2 applications");
}

TEST(DashOptions, PrecedenceQuitHideShowToggle) {
  struct Case {
    Words args;
    DashRequest request;
    bool daemon;
  } cases[] = {
      {{}, DashRequest::activate, false},
      {{"--daemon"}, DashRequest::activate, true},
      {{"--toggle"}, DashRequest::toggle, false},
      {{"--toggle", "--show"}, DashRequest::show, false},
      {{"--show", "--hide"}, DashRequest::hide, false},
      {{"--hide", "-q", "--show"}, DashRequest::quit, false},
      {{"--quit"}, DashRequest::quit, false},
      {{"--bogus", "show"}, DashRequest::activate, false},
      {{"--daemon", "--toggle"}, DashRequest::toggle, true},
  };
  for (const Case &c : cases) {
    DashOptions o = dash_parse_args(c.args);
    EXPECT_EQ(dash_request(o), c.request) << testing::PrintToString(c.args);
    EXPECT_EQ(o.daemon, c.daemon);
  }
  EXPECT_TRUE(dash_activate_toggles(false, false));
  EXPECT_TRUE(dash_activate_toggles(false, true));
  EXPECT_FALSE(dash_activate_toggles(true, false));  // a hidden daemon stays hidden
  EXPECT_TRUE(dash_activate_toggles(true, true));
}

}  // namespace
