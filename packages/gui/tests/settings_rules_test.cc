// The Discover page's and the Settings page's rules without widgets: letter
// tiles, featured names, key moves, the snapshot parser and the summaries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "discover-text.h"
#include "settings-load.h"
#include "support.h"

namespace {

using Lines = std::vector<std::vector<std::string>>;

TEST(DiscoverRules, LetterTiles) {
  const struct {
    const char *name, *letter;
  } cases[] = {{"editor", "E"},
               {"...42 things", "4"},
               {"élan", "É"},
               {"  _x", "X"},
               {"!!!", "?"},
               {"", "?"},
               {"\xff"
                "abc",
                "?"},
               {"ab\xff", "A"},
               {"日本", "日"}};
  for (const auto &c : cases) EXPECT_EQ(letter_tile_letter(c.name), c.letter) << c.name;
  EXPECT_EQ(letter_tile_letter(nullptr), "?");
  EXPECT_EQ(letter_tile_colour("gimp"), g_str_hash("gimp") % 8);
  EXPECT_EQ(letter_tile_colour("gimp"), letter_tile_colour("gimp"));
  EXPECT_LT(letter_tile_colour("anything"), 8u);
}

TEST(DiscoverRules, FeaturedDisplayNames) {
  Table t({rec("ed1", "x", 0), rec("ed2", "x", 0), rec("gamma", "x", 0), rec("delta", "x", 0),
           rec("epsilon", "x", 0)},
          nullptr, {"ed1", "ed2", "gamma", "delta"});
  // The table helper names every application after its package: rename them.
  const char *names[] = {"Editor", "Editor", "Gamma Paint", "Delta"};
  for (guint i = 0; i < t.db.apps->len; i++) {
    AppEntry &e = g_array_index(t.db.apps, AppEntry, i);
    g_free(e.name);
    e.name = g_strdup(names[i]);
  }
  for (const char *f : {"ed1", "ed2", "gamma", "delta", "epsilon", "missing"})
    g_ptr_array_add(t.db.featured, g_strdup(f));
  std::vector<std::string> got;
  for (const FeaturedCard &c : featured_cards(&t.db))
    got.push_back(c.package + "=" + c.display_name + (c.show_package ? "+" : ""));
  EXPECT_EQ(got, (std::vector<std::string>{"ed1=Editor+", "ed2=Editor+", "gamma=Gamma Paint", "delta=Delta",
                                           "epsilon=Epsilon"}));
  // At most nine.
  for (int i = 0; i < 12; i++) g_ptr_array_add(t.db.featured, g_strdup("gamma"));
  EXPECT_EQ(featured_cards(&t.db).size(), 8u) << "nine names, one of them not in the table";
}

TEST(DiscoverRules, MovesBetweenFeaturedAndCategories) {
  const struct {
    int card, cards, tiles, target;
  } downs[] = {{0, 5, 9, -1}, {3, 5, 9, 0}, {4, 5, 9, 1}, {2, 5, 9, 2},
               {1, 5, 9, -1}, {2, 3, 2, 1}, {0, 1, 9, 0}, {0, 1, 0, -1}};
  for (const auto &c : downs)
    EXPECT_EQ(discover_down_target(c.card, c.cards, c.tiles), c.target) << c.card << " of " << c.cards;
  const struct {
    int tile, cards, target;
  } ups[] = {{0, 5, 3}, {1, 5, 4}, {2, 5, 2}, {3, 5, -1}, {0, 0, -1}, {2, 9, 8}, {1, 1, -1}};
  for (const auto &c : ups)
    EXPECT_EQ(discover_up_target(c.tile, c.cards), c.target) << c.tile << " of " << c.cards;
}

TEST(SettingsRules, MirrorLines) {
  SettingsSnapshot s;
  settings_take_mirrors(Lines{{"official", ""},
                              {"official", "http://deb.example/"},
                              {"main", "http://deb.example/pool/"},
                              {"main", "http://second.example/"},
                              {"extra", "Local", "http://m.example/packages/", "12"},
                              {"extra", "", "http://nolabel.example/", "3"},
                              {"extra", "New", "http://n.example/", "0"},
                              {"extra", "Bad count", "http://b.example/", "x"},
                              {"extra", "Short", "http://s.example/"},
                              {"official", "http://o2.example/", "extra"}},
                        &s);
  EXPECT_TRUE(s.main_reported);
  EXPECT_EQ(s.main_mirror, "http://deb.example/pool/");
  EXPECT_EQ(s.official, std::vector<std::string>{"http://deb.example/"});
  ASSERT_EQ(s.extra.size(), 3u);
  EXPECT_EQ(s.extra[0].label + " " + std::to_string(s.extra[0].packages), "Local 12");
  EXPECT_EQ(s.extra[1].packages, 0);
  EXPECT_EQ(s.extra[2].packages, 0) << "read leniently";
  SettingsSnapshot none;
  settings_take_mirrors(Lines{{"extra", "Local", "http://m.example/", "1"}}, &none);
  EXPECT_FALSE(none.main_reported);
}

TEST(SettingsRules, InfoAndBlockedLines) {
  SettingsSnapshot s;
  settings_take_info(Lines{{"cache_dir", ""},
                           {"cache_dir", "/var/cache/zem"},
                           {"cache_dir", "/other"},
                           {"cache_size", "2048"},
                           {"cache_size", "12k"},
                           {"cache_size", "-1"},
                           {"rollback", "maybe"},
                           {"rollback", "no"},
                           {"rollback_active", "yes"},
                           {"rollback_active", "no"},
                           {"cache_size", "7", "extra"}},
                     &s);
  EXPECT_EQ(s.cache_dir, "/var/cache/zem");
  EXPECT_EQ(s.cache_size, 2048);
  EXPECT_EQ(s.rollback, "auto") << "an unknown value reads as auto; the first line wins";
  EXPECT_FALSE(s.rollback_active) << "the last line wins";
  SettingsSnapshot later;
  settings_take_info(Lines{{"cache_size", "1"}, {"cache_size", "0"}, {"rollback", "yes"}}, &later);
  EXPECT_EQ(later.cache_size, 0);
  EXPECT_EQ(later.rollback, "yes");

  SettingsSnapshot b;
  settings_take_blocked(Lines{{"blocked", "foo", "1.0", "x", "true"},
                              {"blocked", "bar", "1.0", "x", "false", "more"},
                              {"blocked", "../x", "1.0", "x", "true"},
                              {"blocked", "short", "1.0", "x"},
                              {"held", "baz", "1.0", "x", "true"}},
                        &b);
  EXPECT_TRUE(b.blocked_available);
  ASSERT_EQ(b.blocked.size(), 2u);
  EXPECT_TRUE(b.blocked[0].name == "foo" && b.blocked[0].installed);
  EXPECT_TRUE(b.blocked[1].name == "bar" && !b.blocked[1].installed);
}

TEST(SettingsRules, UnusedSummary) {
  char *size = g_format_size(3100000);
  EXPECT_EQ(unused_summary_text({{"a", 1000000}, {"b", 2100000}}), std::string("2 packages, ") + size);
  g_free(size);
  EXPECT_EQ(unused_summary_text({{"a", 1000000}, {"b", -1}}), "2 packages");
  EXPECT_EQ(unused_summary_text({{"a", -1}}), "1 package");
}

class SettingsTools : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char *tool : {"zem-mirror", "zem", "zem-ls", "zem-rm"}) fakes_.add(tool);
    ZemPaths &p = zem_paths();
    p.mirror_tool = fakes_.dir() + "/zem-mirror";
    p.zem_tool = fakes_.dir() + "/zem";
    p.list_tool = fakes_.dir() + "/zem-ls";
    p.remove_tool = fakes_.dir() + "/zem-rm";
  }
  PathsGuard guard_;
  harness::FakeCommands fakes_;
};

TEST_F(SettingsTools, QueriesInOrderAndFailures) {
  fakes_.add("zem-mirror", {"main\thttp://deb.example/\nofficial\thttp://deb.example/\n", "", 0});
  fakes_.add("zem", {"cache_dir\t/var/cache/zem\ncache_size\t2048\n", "", 1});
  fakes_.add("zem-ls", {"blocked\tfoo\t1\tx\ttrue\n\xff\n", "", 0});
  SettingsSnapshot *s = settings_load_thread();
  EXPECT_TRUE(s->main_reported);
  EXPECT_FALSE(s->cache_dir_known) << "a failed query contributes nothing";
  EXPECT_EQ(s->cache_size, -1);
  EXPECT_TRUE(s->blocked_available);
  EXPECT_EQ(s->blocked.size(), 1u);
  EXPECT_FALSE(s->unused_known);
  delete s;
  std::vector<std::string> order;
  for (const harness::FakeCall &c : fakes_.all_calls()) {
    std::string line = c.argv[0];
    for (size_t i = 1; i < c.argv.size(); i++) line += " " + c.argv[i];
    order.push_back(line);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"zem-mirror --list --raw", "zem info --raw",
                                             "zem-ls --blocked --raw", "zem-rm --help"}));
  std::vector<std::vector<std::string>> lines;
  EXPECT_TRUE(tool_raw_lines(fakes_.dir() + "/zem-ls", "--blocked", &lines));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], std::vector<std::string>{"\xef\xbf\xbd"}) << "made valid UTF-8";
  EXPECT_FALSE(tool_raw_lines(fakes_.dir() + "/missing", "--list", &lines));
}

}  // namespace
