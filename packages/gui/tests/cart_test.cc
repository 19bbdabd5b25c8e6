// The cart's order and callbacks, and the list views' rules without widgets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "cart.h"
#include "list-text.h"

namespace {

// Checks a list of marked packages and the text rules behind the list views. The cart tests mark,
// clear and prune by name, then compare the listed order and the number of change callbacks that a
// Counter saw. The list tests give small records and update lines to functions that decide
// visibility, build markup and order rows; Table sets up the package database some of them read
// and resets it afterwards. names copies a null-terminated list into strings and frees it, so even
// a missing cart must yield a list, not a null pointer.
std::vector<std::string> names(const Cart *cart, int32_t kind) {
  std::vector<std::string> out;
  char **list = cart_names(cart, kind);
  for (char **n = list; *n; n++) out.push_back(*n);
  g_strfreev(list);
  return out;
}

// The cart gets changed as its callback and the Counter's address as data, so a Counter must
// outlive its use by the cart. It counts calls, not marks, which tells one notice for several
// removals from one notice for each.
struct Counter {
  int changes = 0;
  static void changed(gpointer data) { static_cast<Counter *>(data)->changes++; }
};

TEST(Cart, MarkingOrderAndChanges) {
  Counter c;
  Cart *cart = cart_new(Counter::changed, &c);
  cart_set_mark(cart, "A", 1);
  cart_set_mark(cart, "B", 1);
  // Marking A again with another kind moves it behind B, because the order goes by the latest
  // change. Kind 0 lists marks of both kinds, while 1 and 2 pick out their own.
  cart_set_mark(cart, "A", 2);
  EXPECT_EQ(c.changes, 3);
  EXPECT_EQ(names(cart, 0), (std::vector<std::string>{"B", "A"}));
  EXPECT_EQ(names(cart, 1), std::vector<std::string>{"B"});
  EXPECT_EQ(names(cart, 2), std::vector<std::string>{"A"});
  EXPECT_EQ(cart_count(cart, 0), 2);
  EXPECT_EQ(cart_count(cart, 3), 0);
  EXPECT_EQ(cart_get_mark(cart, "A"), 2);
  // Nothing changes: the same mark again, clearing an unmarked package, no name.
  cart_set_mark(cart, "A", 2);
  cart_set_mark(cart, "C", 0);
  cart_set_mark(cart, "", 1);
  cart_set_mark(cart, nullptr, 1);
  EXPECT_EQ(c.changes, 3);
  cart_set_mark(cart, "B", 0);
  EXPECT_EQ(c.changes, 4);
  EXPECT_EQ(cart_get_mark(cart, "B"), 0);
  cart_clear(cart);
  EXPECT_EQ(c.changes, 5);
  cart_clear(cart);
  EXPECT_EQ(c.changes, 5) << "an empty cart calls nobody";
  // The order keeps counting after a clear.
  cart_set_mark(cart, "Z", 1);
  cart_set_mark(cart, "Y", 1);
  // Z before Y shows marking order, not alphabetical order.
  EXPECT_EQ(names(cart, 0), (std::vector<std::string>{"Z", "Y"}));
  cart_free(cart);
}

// Pruning drops the names the validator rejects but notifies once: a, b and c go, so the result is
// 3 and changes is 1. The second prune has nothing to drop, returns 0 and stays silent.
TEST(Cart, PruneCallsOnce) {
  Counter c;
  Cart *cart = cart_new(Counter::changed, &c);
  for (const char *n : {"a", "b", "c", "keep", "d"}) cart_set_mark(cart, n, 1);
  // The five marks have already been counted, so start again from zero to see the effect of
  // pruning alone.
  c.changes = 0;
  std::vector<std::string> asked;
  // Without captures the lambda converts to a plain C callback, so the vector to fill must arrive
  // through data. A true result keeps the mark.
  auto validator = [](const char *name, int32_t mark, gpointer data) -> gboolean {
    static_cast<std::vector<std::string> *>(data)->push_back(std::string(name) + ":" + std::to_string(mark));
    return strcmp(name, "keep") == 0 || strcmp(name, "d") == 0;
  };
  EXPECT_EQ(cart_prune(cart, validator, &asked), 3);
  EXPECT_EQ(c.changes, 1);
  EXPECT_EQ(asked, (std::vector<std::string>{"a:1", "b:1", "c:1", "keep:1", "d:1"})) << "in marking order";
  EXPECT_EQ(names(cart, 0), (std::vector<std::string>{"keep", "d"}));
  EXPECT_EQ(cart_prune(cart, validator, &asked), 0);
  EXPECT_EQ(c.changes, 1);
  cart_free(cart);
}

TEST(Cart, MissingCartDoesNothing) {
  cart_set_mark(nullptr, "a", 1);
  cart_clear(nullptr);
  EXPECT_EQ(cart_get_mark(nullptr, "a"), 0);
  EXPECT_EQ(cart_count(nullptr, 0), 0);
  EXPECT_EQ(names(nullptr, 0), std::vector<std::string>{});
  EXPECT_EQ(cart_prune(nullptr, [](const char *, int32_t, gpointer) -> gboolean { return FALSE; }, nullptr), 0);
  cart_free(nullptr);
}

// A technical package such as lib stays hidden under a partial search like libfoo, yet its full
// name libfoo1 brings it up. With technical packages switched on, a word from its text is enough.
TEST(ListText, RowVisibility) {
  RowFacts app{"foo", "net", "foo a tool", false, true};
  RowFacts lib{"libfoo1", "libs", "libfoo1 the foo library", true, false};
  struct Case {
    // The braces below fill search, category, show_technical and applications_only in that order;
    // null or an empty search filters nothing.
    ListFilter f;
    const RowFacts &row;
    bool visible;
  } cases[] = {
      {{nullptr, nullptr, false, false}, app, true},
      {{"tool", nullptr, false, false}, app, true},
      {{"TOOL", nullptr, false, false}, app, false},  // the pattern comes lower-cased
      {{"", nullptr, false, false}, app, true},
      {{nullptr, "net", false, false}, app, true},
      {{nullptr, "games", false, false}, app, false},
      {{nullptr, nullptr, false, true}, app, true},
      {{nullptr, nullptr, false, true}, lib, false},
      {{nullptr, nullptr, false, false}, lib, false},
      {{"foo", nullptr, false, false}, lib, false},
      {{"libfoo", nullptr, false, false}, lib, false},
      {{"libfoo1", nullptr, false, false}, lib, true},
      {{"foo", nullptr, true, false}, lib, true},
      {{"library", nullptr, true, false}, lib, true},
  };
  for (const Case &c : cases)
    EXPECT_EQ(package_row_visible(c.f, c.row), c.visible)
        << c.row.name << " search=" << (c.f.search ? c.f.search : "-") << " category="
        << (c.f.category ? c.f.category : "-") << " tech=" << c.f.show_technical << " apps=" << c.f.applications_only;
}

// The entry starts zeroed, and the strings passed in must fit its fixed buffers because strcpy
// checks no length.
UpdateEntry entry(const char *name, const char *available, int32_t kind, const char *size2 = "") {
  UpdateEntry e{};
  strcpy(e.name, name);
  strcpy(e.installed_version, "1.0");
  strcpy(e.available_version, available);
  strcpy(e.size, "1M");
  strcpy(e.size2, size2);
  e.kind = kind;
  return e;
}

TEST(ListText, VersionAndAvailableMarkup) {
  PackageRecord r{"foo", "1.0&1", "", "", 1};
  EXPECT_EQ(version_markup(&r, nullptr), "1.0&amp;1");
  UpdateEntry build = entry("foo", "1.0&1", UPDATE_NEW_BUILD);
  EXPECT_EQ(version_markup(&r, &build), "1.0&amp;1 <i>(rebuild)</i>");
  UpdateEntry up = entry("foo", "2<b>", UPDATE_NEW_VERSION);
  // Versions are escaped before they go into markup, so 2<b> shows as text. The selected form
  // drops the colour but keeps the span and the bold.
  std::string m = version_markup(&r, &up);
  EXPECT_EQ(m, "1.0&amp;1 → <span foreground=\"#ff8c1c\"><b>2&lt;b&gt;</b></span>");
  EXPECT_EQ(version_markup_selected(m), "1.0&amp;1 → <span><b>2&lt;b&gt;</b></span>");
  // A kind of -1 means no update and gives empty markup. The last argument leaves out the colour,
  // as for a selected row; a blocked update is dimmed instead.
  EXPECT_EQ(available_markup(-1, "2", false), "");
  EXPECT_EQ(available_markup(UPDATE_NEW_BUILD, "2", false), "<span alpha=\"65%\"><i>rebuild</i></span>");
  EXPECT_EQ(available_markup(UPDATE_BLOCKED, "2&", true), "<span alpha=\"65%\">→ <b>2&amp;</b></span>");
  EXPECT_EQ(available_markup(UPDATE_NEW_VERSION, "2", true), "→ <b>2</b>");
  EXPECT_EQ(available_markup(UPDATE_NEW_VERSION, "2", false), "→ <span foreground=\"#ff8c1c\"><b>2</b></span>");
}

// A table of records (in table order) with an update check.
struct Table {
  PackageDb db;
  explicit Table(std::vector<PackageRecord> records, const char *check = nullptr) {
    pkgdb_init(&db);
    // The vector dies with the constructor, so the database needs its own heap copy. For an empty
    // vector the size is 0 and g_memdup2 returns null, which matches a count of 0.
    db.records.items = static_cast<PackageRecord *>(g_memdup2(records.data(), records.size() * sizeof records[0]));
    db.records.count = db.records.capacity = static_cast<int32_t>(records.size());
    if (check) pkgdb_set_updates(&db, update_check_parse(check, strlen(check)));
  }
  ~Table() { pkgdb_reset(&db); }
};

TEST(ListText, UpdateRowsBlockedLast) {
  Table t({{"a", "1", "", "Package a", 1}, {"b", "1", "", "Package b", 1}, {"c", "1", "", "", 1}},
          "upgradable\tc\t1\t2\tblocked\t1M\n"
          "upgradable\ta\t1\t2\tnew-version\t1M\t3M\n"
          "upgradable\tzz\t1\t2\tblocked\t1M\n"
          "upgradable\tb\t1\t1\tnew-build\t1M\n");
  // Starts at -1 so that the 2 must come from update_rows: c and zz are blocked and move behind a
  // and b, although c comes first in the check. No record exists for zz, so its description is
  // empty.
  int32_t held = -1;
  std::vector<UpdateRow> rows = update_rows(&t.db, &held);
  EXPECT_EQ(held, 2);
  std::vector<std::string> order;
  for (const UpdateRow &r : rows) order.push_back(std::string(r.entry.name) + "/" + r.description);
  EXPECT_EQ(order, (std::vector<std::string>{"a/Package a", "b/Package b", "c/", "zz/"}));
  Table none({});
  EXPECT_TRUE(update_rows(&none.db, &held).empty());
  // held still had 2 from the first call, so the count is written even when there are no rows.
  EXPECT_EQ(held, 0);
}

TEST(ListText, CategoriesSortedByLabel) {
  Table t({{"a", "1", "utilities", "", 0},
           {"b", "1", "games", "", 0},
           {"c", "1", "net", "", 0},
           {"d", "1", "games", "", 0},
           {"libx1", "1", "libs", "", 0},
           {"e", "1", "", "", 0}});
  auto labels = [](const std::vector<std::pair<std::string, std::string>> &pairs) {
    std::vector<std::string> out;
    for (const auto &p : pairs) out.push_back(p.second);
    return out;
  };
  std::vector<std::string> all = labels(category_pairs(&t.db, true));
  std::vector<std::string> plain = labels(category_pairs(&t.db, false));
  // Sorting goes by the label the user sees, compared under the current locale, so no fixed order
  // is spelled out here.
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end(),
                             [](const std::string &a, const std::string &b) { return g_utf8_collate(a.c_str(), b.c_str()) < 0; }));
  EXPECT_EQ(all.size(), plain.size() + 1) << "the technical package's category only counts with technical packages";
  EXPECT_EQ(std::set<std::string>(all.begin(), all.end()).size(), all.size()) << "each category once";
}

}  // namespace
