// The Discover and Settings pages in-process under an Xvfb display: Discover
// over a package table the test builds, Settings over fakes of zem-mirror,
// zem, zem-ls and zem-rm.
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "gtk_support.h"
#include "info-pages.h"
#include "support.h"

namespace {

// These tests drive the two GTK pages inside a real top-level window and read the result back from
// the pages' own widget fields. A test calls make(), which builds the page and shows it in the
// window, then feeds it data and acts on it with signals, clicks or key presses. The Discover
// tests hand the page a package table directly, while the Settings tests change what the fake
// tools print and then run a load that ends in a callback. What the pages report lands in calls_,
// or in actions_ and loads_, so make() has to come first and a fake's output has to be set before
// the load that reads it.
class PageWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip returns from this function only, so window_ stays null and a derived SetUp still runs
    // on unless it checks IsSkipped().
    if (!gtk_test_display()) GTEST_SKIP() << "no display";
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window_), 900, 700);
  }
  void TearDown() override {
    // window_ is null after a skip, and also when a test has destroyed the window itself and
    // cleared the pointer.
    if (window_) gtk_widget_destroy(window_);
  }
  // The window becomes the page's parent, so destroying it takes the page's widgets along. A
  // failed assertion here leaves only this helper; the calling test goes on.
  void show(GtkWidget *page) {
    gtk_container_add(GTK_CONTAINER(window_), page);
    gtk_widget_show_all(window_);
    ASSERT_TRUE(loop_until([&] { return gtk_widget_get_mapped(window_); }));
    gtk_window_present(GTK_WINDOW(window_));
  }
  GtkWidget *focus() const { return gtk_window_get_focus(GTK_WINDOW(window_)); }
  static std::string text(GtkWidget *label) { return gtk_label_get_text(GTK_LABEL(label)); }
  static bool visible(GtkWidget *w) { return gtk_widget_get_visible(w); }
  // Every label text below a widget, in order.
  static std::vector<std::string> texts(GtkWidget *w) {
    std::vector<std::string> out;
    // Only the label's own visible flag counts. A shown label inside a hidden container is still
    // listed, so tests check such containers with visible().
    if (GTK_IS_LABEL(w) && gtk_widget_get_visible(w)) out.push_back(gtk_label_get_text(GTK_LABEL(w)));
    if (GTK_IS_CONTAINER(w)) {
      // The list is a new one but the widgets still belong to the container, so only the list is
      // freed.
      GList *children = gtk_container_get_children(GTK_CONTAINER(w));
      for (GList *c = children; c; c = c->next)
        for (const std::string &t : texts(GTK_WIDGET(c->data))) out.push_back(t);
      g_list_free(children);
    }
    return out;
  }
  static size_t count(const std::vector<std::string> &v, const std::string &s) {
    return std::count(v.begin(), v.end(), s);
  }
  GtkWidget *window_ = nullptr;
};

// --- Discover ---

struct Calls {
  std::vector<std::string> opened;
  int changed = 0, browse = 0;
};

class DiscoverPages : public PageWindow {
 protected:
  // The callbacks are lambdas without captures, because only those convert to C function pointers.
  // Their state travels through the last argument, &calls_.
  DiscoverPage *make(gboolean admin) {
    page_ = discover_page_new(
        admin, [](const char *name, gpointer d) { static_cast<Calls *>(d)->opened.push_back(name); },
        [](gpointer d) { static_cast<Calls *>(d)->changed++; },
        [](gpointer d) { static_cast<Calls *>(d)->browse++; }, &calls_);
    show(discover_page_widget(page_));
    return page_;
  }
  static void add_app(PackageDb *db, const char *package, const char *name, int32_t group) {
    AppEntry e{g_strdup(package), g_strdup(name), g_strdup(""), group};
    g_array_append_val(db->apps, e);
    // The index holds the array length after the append, which is the position plus one, so a
    // stored value is never 0 and cannot be mistaken for a failed lookup. Only a package's first
    // application is indexed: in fill() the five "games" entries are the 7th to 11th, and the
    // index keeps 7.
    if (!g_hash_table_contains(db->app_index, package))
      g_hash_table_insert(db->app_index, g_strdup(package), GINT_TO_POINTER(db->apps->len));
  }
  // Hidden children are left out, so a position in this result can differ from the child's index
  // in the page's tiles array.
  static std::vector<GtkWidget *> children(GtkWidget *flow) {
    std::vector<GtkWidget *> out;
    GList *list = gtk_container_get_children(GTK_CONTAINER(flow));
    for (GList *c = list; c; c = c->next)
      if (gtk_widget_get_visible(GTK_WIDGET(c->data))) out.push_back(GTK_WIDGET(c->data));
    g_list_free(list);
    return out;
  }
  static std::string key(GtkWidget *child) {
    // The child may be null, as when nothing has the focus, and a widget may carry no key. Both
    // give an empty string, so a comparison fails instead of crashing.
    const char *k =
        child ? static_cast<const char *>(g_object_get_data(G_OBJECT(child), "zem-key")) : nullptr;
    return k ? k : "";
  }
  // A real key press through the X server, once the window has the focus.
  void press(const char *key) {
    ASSERT_TRUE(harness::focus_window(*gtk_test_display(), GDK_WINDOW_XID(gtk_widget_get_window(window_))));
    // The focus change reaches GTK as an event, so the key waits until the window knows it is
    // active.
    ASSERT_TRUE(loop_until([&] { return gtk_window_is_active(GTK_WINDOW(window_)); }));
    GtkWidget *before = focus();
    harness::xdotool(*gtk_test_display(), {"key", key});
    // The result is dropped on purpose: a key that moves nothing only runs into the timeout, and
    // the caller's check of the focus reports it.
    loop_until([&] { return focus() != before; }, 2000);
  }
  // Five featured packages over apps in every group; Games holds five.
  void fill(Table &t) {
    // Two applications share the name Editor, which makes their cards show the package name as
    // well. Gamma Paint is unique and must not.
    const char *names[] = {"Editor", "Editor", "Gamma Paint", "Delta"};
    const char *pkgs[] = {"ed1", "ed2", "gamma", "delta"};
    for (int i = 0; i < 4; i++)
      add_app(&t.db, pkgs[i], names[i], i == 2 ? APP_GROUP_GRAPHICS : APP_GROUP_OFFICE);
    add_app(&t.db, "web", "Web", APP_GROUP_INTERNET);
    add_app(&t.db, "player", "Player", APP_GROUP_MULTIMEDIA);
    // All five belong to one package, so a group's count is of applications and not of packages.
    // The mix of cases and accents makes the sort order depend on the locale.
    for (const char *g : {"zeta", "Ärger", "alpha", "Beta", "éclair"})
      add_app(&t.db, "games", g, APP_GROUP_GAMES);
    // epsilon is featured but has no application entry, so its card has to make a title from the
    // package name.
    for (const char *f : {"ed1", "ed2", "gamma", "delta", "epsilon"})
      g_ptr_array_add(t.db.featured, g_strdup(f));
  }
  static Table table() {
    // ed2 alone has 1 as its last value, and its card is the one expected to say "Installed".
    return Table({rec("ed1", "x", 0), rec("ed2", "x", 1), rec("gamma", "x", 0), rec("delta", "x", 0),
                  rec("epsilon", "x", 0), rec("web", "x", 0), rec("player", "x", 0), rec("games", "x", 0)});
  }
  DiscoverPage *page_ = nullptr;
  Calls calls_;
};

TEST_F(DiscoverPages, EmptyAsAdministrator) {
  // The table has a package but no applications, which is what brings up the "empty" page.
  Table t({rec("foo", "x", 0)});
  make(TRUE);
  discover_page_set_db(page_, &t.db);
  EXPECT_STREQ(gtk_stack_get_visible_child_name(GTK_STACK(page_->stack)), "empty");
  EXPECT_EQ(text(page_->empty_label),
            "The application list is not available yet: refresh the package lists.");
  GSimpleActionGroup *actions = g_simple_action_group_new();
  GSimpleAction *refresh = g_simple_action_new("refresh", nullptr);
  g_action_map_add_action(G_ACTION_MAP(actions), G_ACTION(refresh));
  // From here the action can be found as win.refresh, and the button is expected to become
  // sensitive. The focus check needs that, since an insensitive widget cannot take the focus.
  gtk_widget_insert_action_group(window_, "win", G_ACTION_GROUP(actions));
  ASSERT_TRUE(loop_until([&] { return gtk_widget_is_sensitive(page_->refresh_button); }));
  EXPECT_TRUE(discover_page_focus(page_));
  EXPECT_EQ(focus(), page_->refresh_button);
  save_window_shot(window_, "discover-empty");
  discover_page_set_no_apps_text(page_);
  EXPECT_EQ(text(page_->empty_label),
            "The mirror does not provide an application list yet. All the packages can be found in Browse.");
  EXPECT_FALSE(visible(page_->refresh_button));
  // With the button hidden there is nothing left to focus, and the page says so by returning
  // FALSE.
  EXPECT_FALSE(discover_page_focus(page_));
  // The group and the window hold references of their own; these two calls drop only the test's.
  g_object_unref(refresh);
  g_object_unref(actions);
}

TEST_F(DiscoverPages, CardsTilesAndKeys) {
  Table t = table();
  fill(t);
  make(FALSE);
  // Without administrator rights the button is not created at all, so the field is null and not
  // merely hidden.
  EXPECT_EQ(page_->refresh_button, nullptr);
  discover_page_set_db(page_, &t.db);
  EXPECT_STREQ(gtk_stack_get_visible_child_name(GTK_STACK(page_->stack)), "front");
  std::vector<GtkWidget *> cards = children(page_->featured_flow);
  ASSERT_EQ(cards.size(), 5u);
  std::vector<std::string> first = texts(cards[0]), third = texts(cards[2]), last = texts(cards[4]);
  EXPECT_EQ(count(first, "Editor"), 1u);
  EXPECT_EQ(count(first, "ed1"), 1u) << "two cards are named Editor";
  EXPECT_EQ(count(texts(cards[1]), "Installed"), 1u);
  EXPECT_EQ(count(third, "gamma"), 0u);
  EXPECT_EQ(count(last, "Epsilon"), 1u);
  EXPECT_EQ(count(last, "E"), 1u) << "the letter tile";
  // GTK returns a new copy of the tooltip, which the caller frees.
  char *tooltip = gtk_widget_get_tooltip_text(cards[0]);
  EXPECT_STREQ(tooltip, "ed1 1.0");
  g_free(tooltip);
  // Tiles: groups with applications, and "Browse all".
  std::vector<std::string> tiles;
  // Each string joins the tile's key with its last label, so one comparison covers the order, the
  // keys and the counts.
  for (GtkWidget *tile : children(page_->categories_flow))
    tiles.push_back(key(tile) + " " + texts(tile).back());
  EXPECT_EQ(tiles, (std::vector<std::string>{"#0 1 application", "#1 1 application", "#2 1 application",
                                             "#3 3 applications", "#4 5 applications", "#all All packages"}));
  save_window_shot(window_, "discover");

  // Down from 0 to 3 (the flow box), then to the first tile; Up back.
  ASSERT_TRUE(discover_page_focus(page_));
  EXPECT_EQ(focus(), cards[0]);
  press("Down");
  EXPECT_EQ(key(focus()), "delta") << "position 3";
  press("Down");
  EXPECT_EQ(key(focus()), "#0");
  // Up from the first tile goes to the lowest card of that column, delta at position 3, and not to
  // the card at position 0.
  press("Up");
  EXPECT_EQ(key(focus()), "delta");
  // With three cards to a row, position 2 is in the third column, while the second row holds only
  // positions 3 and 4. Down therefore leaves the cards for the third tile, "#2". The keypad key
  // has its own key value and must act the same.
  gtk_widget_grab_focus(cards[2]);
  press("KP_Down");
  EXPECT_EQ(key(focus()), "#2") << "no card below position 2";
  press("Up");
  EXPECT_EQ(key(focus()), "gamma");

  // A card opens the package; "Browse all" asks for Browse.
  g_signal_emit_by_name(page_->featured_flow, "child-activated", cards[4]);
  EXPECT_EQ(calls_.opened, std::vector<std::string>{"epsilon"});
  // tiles also counts the hidden ones: "Browse all" is at index 8 here, though it is the sixth
  // visible tile.
  g_signal_emit_by_name(page_->categories_flow, "child-activated", page_->tiles[8]);
  EXPECT_EQ(calls_.browse, 1);
}

TEST_F(DiscoverPages, GroupsOpenSortAndClose) {
  Table t = table();
  fill(t);
  make(TRUE);
  discover_page_set_db(page_, &t.db);
  g_signal_emit_by_name(page_->categories_flow, "child-activated", page_->tiles[APP_GROUP_GAMES]);
  EXPECT_TRUE(discover_page_in_group(page_));
  // The changed callback runs once for each opening or closing of a group, and the counts below
  // follow that step by step.
  EXPECT_EQ(calls_.changed, 1);
  EXPECT_EQ(discover_page_group_count(page_), 5);
  EXPECT_EQ(text(page_->group_title), "Games");
  EXPECT_EQ(text(page_->group_count), "5 applications");
  std::vector<std::string> names;
  // On these cards the application's name is the second visible label.
  for (GtkWidget *card : children(page_->group_flow)) names.push_back(texts(card)[1]);
  // The order sort(1) gives in this process's collation locale.
  harness::TempDir dir;
  // These must be the same five names that fill() puts into Games.
  std::string list = dir.write("names", "zeta\nÄrger\nalpha\nBeta\néclair\n");
  harness::RunOptions o;
  // With a null second argument setlocale() only asks for the current setting. The expected order
  // thus follows the machine: in the C locale it is Beta, alpha, zeta, Ärger, éclair, while a
  // language locale may mix the cases.
  o.env.set("LC_ALL", setlocale(LC_COLLATE, nullptr));
  std::vector<std::string> want;
  std::string sorted = harness::run_program({"sort", list}, o).out;
  // Splits the output at each newline, and a rest without one is dropped. For "alpha\nBeta\n", b
  // is 5 and then 10, a moves from 0 to 6 to 11, and the search ends there.
  for (size_t a = 0, b; (b = sorted.find('\n', a)) != std::string::npos; a = b + 1)
    want.push_back(sorted.substr(a, b - a));
  EXPECT_EQ(names, want);
  EXPECT_EQ(key(focus()), "games") << "the group's first card takes the focus";
  save_window_shot(window_, "discover-group");

  // A reload keeps the group while it has applications.
  discover_page_set_db(page_, &t.db);
  EXPECT_TRUE(discover_page_in_group(page_));
  EXPECT_EQ(calls_.changed, 1);
  EXPECT_TRUE(discover_page_back(page_));
  EXPECT_EQ(calls_.changed, 2);
  // A second call has no group to close. The return value tells a caller whether the step back was
  // used up by the page.
  EXPECT_FALSE(discover_page_back(page_));
  EXPECT_STREQ(gtk_stack_get_visible_child_name(GTK_STACK(page_->stack)), "front");

  // A group that loses its applications closes and says so once.
  g_signal_emit_by_name(page_->categories_flow, "child-activated", page_->tiles[APP_GROUP_GAMES]);
  EXPECT_EQ(calls_.changed, 3);
  // The packages are the same, but only Internet has an application and nothing is featured. So
  // the open Games group must close, and its tile and the featured cards must hide.
  Table fewer = table();
  add_app(&fewer.db, "web", "Web", APP_GROUP_INTERNET);
  discover_page_set_db(page_, &fewer.db);
  EXPECT_FALSE(discover_page_in_group(page_));
  EXPECT_EQ(calls_.changed, 4);
  EXPECT_STREQ(gtk_stack_get_visible_child_name(GTK_STACK(page_->stack)), "front");
  EXPECT_FALSE(visible(page_->tiles[APP_GROUP_GAMES]));
  EXPECT_FALSE(visible(page_->featured_flow));
}

// --- Settings ---

struct Action {
  // As the tests below expect: 0 comes from the use button, 1 from the add button, 3 from Unblock,
  // 4 from the clean button, 5 from the unused button and 6 from the rollback choice.
  int32_t kind;
  std::string argument;
  bool operator==(const Action &o) const { return kind == o.kind && argument == o.argument; }
};

// Lets a failed comparison print the action readably. It has to stay in the namespace of Action
// for gtest to find it.
std::ostream &operator<<(std::ostream &os, const Action &a) {
  return os << a.kind << ":" << a.argument;
}

class SettingsPages : public PageWindow {
 protected:
  void SetUp() override {
    PageWindow::SetUp();
    // The skip in the base class does not stop this function, so it has to be asked for here.
    if (IsSkipped()) return;
    // A reference to the shared path table, so the assignments below take effect for the pages
    // too.
    ZemPaths &p = zem_paths();
    // Every tool gets a plain fake first, so a load never reaches an installed one. A test then
    // replaces just the fakes whose output it needs.
    for (const char *tool : {"zem-mirror", "zem", "zem-ls", "zem-rm"}) fakes_.add(tool);
    p.mirror_tool = fakes_.dir() + "/zem-mirror";
    p.zem_tool = fakes_.dir() + "/zem";
    p.list_tool = fakes_.dir() + "/zem-ls";
    p.remove_tool = fakes_.dir() + "/zem-rm";
  }
  SettingsPage *make() {
    page_ = settings_page_new(
        [](int32_t kind, const char *arg, gpointer d) {
          // A null argument is recorded as "(none)", which keeps it apart from an empty string and
          // avoids building a string from null.
          static_cast<SettingsPages *>(d)->actions_.push_back({kind, arg ? arg : "(none)"});
        },
        [](gpointer d) { static_cast<SettingsPages *>(d)->loads_++; }, this);
    show(settings_page_widget(page_));
    settings_page_set_sensitive(page_, TRUE);
    return page_;
  }
  // A reload finishes later on the main loop. Comparing with the count from before makes this wait
  // for a new load, so a test can call it more than once.
  void load() {
    int before = loads_;
    settings_page_reload(page_);
    ASSERT_TRUE(loop_until([&] { return loads_ > before && !page_->loading; }));
  }
  size_t calls(const std::string &tool) const { return fakes_.calls(tool).size(); }
  std::vector<std::string> all_texts() const { return texts(page_->scroll); }

  // Declared first, so it exists before SetUp changes the paths and is destroyed after the other
  // members.
  PathsGuard guard_;
  harness::FakeCommands fakes_;
  SettingsPage *page_ = nullptr;
  std::vector<Action> actions_;
  int loads_ = 0;
};

TEST_F(SettingsPages, WithoutAMainMirror) {
  // There is an extra mirror but no "main" line, and the other fakes print nothing. The extra list
  // is then expected to show the notice in place of the mirror.
  fakes_.add("zem-mirror", {"extra\tLocal\thttp://m.example/\t3\n", "", 0});
  make();
  load();
  std::vector<std::string> t = all_texts();
  EXPECT_EQ(count(t, "Not available (needs a newer zem)."), 7u) << testing::PrintToString(t);
  EXPECT_EQ(text(page_->main_value), "Not available (needs a newer zem).");
  EXPECT_TRUE(visible(page_->official_note));
  EXPECT_FALSE(visible(page_->official_combo));
  EXPECT_EQ(count(texts(page_->extra_grid), "Not available (needs a newer zem)."), 1u);
  // No output with exit status 0 means that nothing is blocked, which is different from a list
  // that could not be read.
  EXPECT_EQ(count(texts(page_->blocked_grid), "Not available."), 0u) << "the fake zem-ls exits with 0";
  EXPECT_EQ(text(page_->cache_size), "Not available (needs a newer zem).");
  EXPECT_TRUE(gtk_widget_is_sensitive(page_->clean_button) == FALSE);
}

TEST_F(SettingsPages, MirrorsAndTheEntry) {
  // The main address carries the path "pool" and the official one does not, yet the combo box must
  // select that official entry. Choosing it again would change nothing, so the use button stays
  // insensitive until another entry is picked.
  fakes_.add("zem-mirror", {"main\thttp://deb.example/pool\nofficial\thttp://other.example/\n"
                            "official\thttp://deb.example/\n"
                            "extra\tLocal\thttp://m.example/packages/\t12\nextra\tNew\thttp://n.example/\t0\n"
                            "extra\tOdd\thttp://x/../y\t1\n",
                            "", 0});
  make();
  load();
  EXPECT_STREQ(gtk_combo_box_get_active_id(GTK_COMBO_BOX(page_->official_combo)), "http://deb.example/");
  EXPECT_FALSE(gtk_widget_is_sensitive(page_->use_button));
  gtk_combo_box_set_active_id(GTK_COMBO_BOX(page_->official_combo), "http://other.example/");
  EXPECT_TRUE(gtk_widget_is_sensitive(page_->use_button));
  gtk_button_clicked(GTK_BUTTON(page_->use_button));
  std::vector<std::string> extra = texts(page_->extra_grid);
  EXPECT_EQ(count(extra, "12 packages"), 1u);
  EXPECT_EQ(count(extra, "no package list yet"), 1u);
  EXPECT_EQ(count(extra, "Remove"), 2u) << "none for the address with ..";
  save_window_shot(window_, "settings");

  // The entry holds at most 255 characters, as the address check allows.
  gtk_entry_set_text(GTK_ENTRY(page_->entry), ("http://" + std::string(249, 'a')).c_str());
  EXPECT_EQ(strlen(gtk_entry_get_text(GTK_ENTRY(page_->entry))), 255u);
  for (const char *bad : {"http://x/..", "https://", "http://a b/", "http://a/?q"}) {
    gtk_entry_set_text(GTK_ENTRY(page_->entry), bad);
    EXPECT_FALSE(gtk_widget_is_sensitive(page_->add_button)) << bad;
    EXPECT_STREQ(gtk_entry_get_icon_name(GTK_ENTRY(page_->entry), GTK_ENTRY_ICON_SECONDARY),
                 "dialog-warning-symbolic")
        << bad;
    // Enter must not get past the insensitive button. The complete list of actions compared below
    // shows that none of these addresses was delivered.
    g_signal_emit_by_name(page_->entry, "activate");
  }
  // The blanks around the address are accepted, and the delivered action holds it without them.
  gtk_entry_set_text(GTK_ENTRY(page_->entry), " http://m.example/packages/ ");
  EXPECT_EQ(gtk_entry_get_icon_name(GTK_ENTRY(page_->entry), GTK_ENTRY_ICON_SECONDARY), nullptr);
  gtk_button_clicked(GTK_BUTTON(page_->add_button));
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(page_->entry)), "");
  EXPECT_EQ(actions_, (std::vector<Action>{{0, "http://other.example/"}, {1, "http://m.example/packages/"}}));
  // Not allowed: nothing is delivered.
  settings_page_set_sensitive(page_, FALSE);
  EXPECT_FALSE(gtk_widget_is_sensitive(page_->use_button));
  // gtk_button_clicked() emits the signal on an insensitive button too, so this tests that the
  // page itself refuses.
  gtk_button_clicked(GTK_BUTTON(page_->use_button));
  EXPECT_EQ(actions_.size(), 2u);
}

TEST_F(SettingsPages, BlockedCacheRollbackAndUnused) {
  fakes_.add("zem", {"cache_dir\t/var/cache/zem\ncache_size\t0\nrollback\tauto\n", "", 0});
  // The last field decides the second column: "true" gives an Unblock button, "false" the text
  // "not installed". The row named "-bad" must be dropped.
  fakes_.add("zem-ls",
             {"blocked\tfoo\t1\tx\ttrue\nblocked\tbar\t1\tx\tfalse\nblocked\t-bad\t1\tx\ttrue\n", "", 0});
  // The help text has to mention --autoremove before the page asks for unused packages. Any other
  // call gets the two answers, which add up to 3100000 bytes.
  fakes_.add_script(
      "zem-rm",
      "case \"$*\" in --help) echo '  --autoremove  remove unused packages' ;;\n"
      "*) printf '%s\\n' '{\"package\":\"old\",\"action\":\"would-remove\",\"freed_size_bytes\":1000000}' "
      "'{\"package\":\"older\",\"action\":\"would-remove\",\"freed_size_bytes\":2100000}' ;; esac\n");
  make();
  // The answer has three values: 1 for blocked, 0 for not blocked, and -1 when it is unknown or no
  // name is given.
  EXPECT_EQ(settings_page_is_blocked(page_, "foo"), -1) << "nothing loaded yet";
  load();
  std::vector<std::string> blocked;
  // Only two rows are expected; the third is read to show that "-bad" left no row behind. Empty
  // cells come back as null and are passed over.
  for (int row = 0; row < 3; row++)
    for (int col = 0; col < 2; col++)
      if (GtkWidget *cell = gtk_grid_get_child_at(GTK_GRID(page_->blocked_grid), col, row))
        blocked.push_back(GTK_IS_BUTTON(cell) ? gtk_button_get_label(GTK_BUTTON(cell)) : text(cell));
  EXPECT_EQ(blocked, (std::vector<std::string>{"foo", "Unblock", "bar", "not installed"}));
  EXPECT_EQ(settings_page_is_blocked(page_, "foo"), 1);
  EXPECT_EQ(settings_page_is_blocked(page_, "baz"), 0);
  EXPECT_EQ(settings_page_is_blocked(page_, nullptr), -1);
  EXPECT_EQ(text(page_->cache_size), "Empty");
  EXPECT_FALSE(gtk_widget_is_sensitive(page_->clean_button));
  // The wording of a size depends on the locale, so the expected text comes from the same GLib
  // function.
  char *size = g_format_size(3100000);
  EXPECT_EQ(text(page_->unused_value), std::string("2 packages, ") + size);
  g_free(size);
  ASSERT_NE(settings_page_unused(page_), nullptr);
  EXPECT_EQ(settings_page_unused(page_)->size(), 2u);
  EXPECT_TRUE(gtk_widget_is_sensitive(page_->unused_button));
  gtk_button_clicked(GTK_BUTTON(page_->unused_button));
  EXPECT_EQ(text(page_->rollback_state), "Off on this live system");
  // The choice is sent as an action and the box goes back to "auto", so it keeps showing the
  // setting in force until a load reads a new one.
  gtk_combo_box_set_active_id(GTK_COMBO_BOX(page_->rollback_combo), "no");
  EXPECT_STREQ(gtk_combo_box_get_active_id(GTK_COMBO_BOX(page_->rollback_combo)), "auto")
      << "until the reload";
  // Unblock from the row.
  GtkWidget *unblock = gtk_grid_get_child_at(GTK_GRID(page_->blocked_grid), 1, 0);
  gtk_button_clicked(GTK_BUTTON(unblock));
  EXPECT_EQ(actions_.size(), 3u);
  EXPECT_EQ(actions_[0].kind, 5);
  EXPECT_EQ(actions_[1], (Action{6, "no"}));
  EXPECT_EQ(actions_[2], (Action{3, "foo"}));

  fakes_.add("zem", {"cache_dir\t/var/cache/zem\ncache_size\t2048\nrollback\tno\n", "", 0});
  load();
  // The tool's 2048 is shown as 2048 * 1024 = 2097152 bytes. The clean action then carries the
  // same text as its argument.
  char *mib = g_format_size(2097152);
  EXPECT_EQ(text(page_->cache_size), mib);
  EXPECT_TRUE(gtk_widget_is_sensitive(page_->clean_button));
  gtk_button_clicked(GTK_BUTTON(page_->clean_button));
  EXPECT_EQ(actions_.back(), (Action{4, mib}));
  g_free(mib);
  EXPECT_EQ(text(page_->rollback_state), "Off");
}

TEST_F(SettingsPages, LoadsCollapseAndADestroyedPage) {
  // The fake blocks until the file "go" exists, so the test decides how long a load stays open.
  fakes_.add_script("zem-mirror", "while [ ! -f \"$dir/go\" ]; do sleep 0.05; done\n");
  make();
  // The first call starts a load, and the other two, made while it runs, collapse into a single
  // further one: two loads, not three.
  for (int i = 0; i < 3; i++) settings_page_reload(page_);
  ASSERT_TRUE(loop_until([&] { return calls("zem-mirror") == 1; }));
  write_file(fakes_.dir() + "/go", "");
  ASSERT_TRUE(loop_until([&] { return loads_ == 2 && !page_->loading; }));
  EXPECT_EQ(calls("zem-mirror"), 2u);
  // Without the file the next load blocks again, so the window can be destroyed in the middle of
  // it.
  unlink((fakes_.dir() + "/go").c_str());
  settings_page_reload(page_);
  ASSERT_TRUE(loop_until([&] { return calls("zem-mirror") == 3; }));
  gtk_widget_destroy(window_);  // the page is freed when its load ends
  // Keeps TearDown from destroying the window a second time. page_ must not be used from here on
  // either.
  window_ = nullptr;
  write_file(fakes_.dir() + "/go", "");
  // The plain zem-rm fake offers no --autoremove, so each load calls it once. The third call shows
  // that the load went on to its last query after the window was gone.
  ASSERT_TRUE(loop_until([&] { return calls("zem-rm") == 3; }));
  // The load's end comes on the main loop after its last query.
  ASSERT_TRUE(loop_until([] { return !g_main_context_pending(nullptr); }));
}

}  // namespace
