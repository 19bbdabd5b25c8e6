// The settings window in-process under an Xvfb display, with a page table
// of the test's own that counts what the window asks of its pages.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>

#include "harness.h"
#include "kit.h"
#include "window.h"

namespace {

// Keyed by operation and page id. SetUp empties it, and reading a key that was not counted gives
// 0, since operator[] adds a zero entry.
std::map<std::string, int> counts;  // "build:a", "refresh:a", "poll:a"

// Stores the id in the page widget as "state", from which count rebuilds the key, so one refresh
// function can serve both pages. The pointer is kept without a copy, so id must outlive the page;
// the callers pass literals.
GtkWidget *count_build(const char *id) {
  counts[std::string("build:") + id]++;
  GtkWidget *page = gtk_label_new(id);
  g_object_set_data(G_OBJECT(page), "state", const_cast<char *>(id));
  return page;
}
void count(GtkWidget *page, const char *what) {
  counts[std::string(what) + ":" + static_cast<const char *>(g_object_get_data(G_OBJECT(page), "state"))]++;
}
GtkWidget *build_a(SettingsWindow *) { return count_build("a"); }
GtkWidget *build_b(SettingsWindow *) { return count_build("b"); }
void refresh(GtkWidget *page) { count(page, "refresh"); }
void poll(GtkWidget *page) { count(page, "poll"); }
int launched = 0;
void launcher(SettingsWindow *, const DorsaPageRow *) { launched++; }

// One polled page, one page without a poll and one launcher. The window keeps pointers into this
// table, and the tests compare win->current with them, so the rows must stay in place.
const DorsaPageRow test_rows[] = {
    {"a", "no-such-icon-zz dorsa-test-icon", "Page A", build_a, refresh, nullptr, poll, 1},
    {"b", "no-such-icon-zz", "Page B", build_b, refresh, nullptr, nullptr, 0},
    {"launch", "dorsa-test-icon", "Launch", nullptr, nullptr, launcher, nullptr, 0},
};

// Runs the main loop for ms milliseconds, or until done holds.
void spin(int ms, const std::function<bool()> &done = [] { return false; }) {
  gint64 end = g_get_monotonic_time() + ms * 1000;
  while (g_get_monotonic_time() < end && !done()) {
    // Runs whatever is ready without blocking, so that done and the deadline are looked at again
    // after each batch.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_usleep(2000);
  }
}

using harness::contains;

class WindowTest : public ::testing::Test {
 protected:
  // The display, bus and GTK variables must be in the environment before gtk_init_check, which
  // opens the display. Its result is kept for SetUp to assert in each test.
  static void SetUpTestSuite() {
    display_ = new harness::XDisplay();
    display_->export_env();
    bus_ = new harness::SessionBus();
    setenv("DBUS_SESSION_BUS_ADDRESS", bus_->address().c_str(), 1);
    setenv("GDK_BACKEND", "x11", 1);
    setenv("GTK_THEME", "Adwaita", 1);
    ready_ = gtk_init_check(nullptr, nullptr);
    // A small icon theme on the search path: one 48-pixel icon.
    icons_ = new harness::TempDir("dorsa-icons");
    std::string png = icons_->path() + "/hicolor/48x48/apps";
    harness::run_program({"mkdir", "-p", png});
    harness::Image img;
    img.width = img.height = 48;
    img.pixels.assign(48 * 48, 0x3366cc);
    img.save_png(png + "/dorsa-test-icon.png");
    // The default icon theme belongs to a screen, so it can be asked for only when GTK has opened
    // the display. tile_icon uses the same theme object and therefore finds the test icon.
    if (ready_) gtk_icon_theme_append_search_path(gtk_icon_theme_get_default(), icons_->path().c_str());
  }
  static void TearDownTestSuite() {
    if (app_) g_object_unref(app_);
    app_ = nullptr;
    delete display_;
    delete bus_;
    delete icons_;
  }
  void SetUp() override {
    // A fatal failure here skips the test body but not TearDown, which is why TearDown tests win_
    // for null.
    ASSERT_TRUE(ready_);
    counts.clear();
    launched = 0;
    if (!app_) {
      app_ = gtk_application_new(nullptr, G_APPLICATION_NON_UNIQUE);
      // Registering emits startup, which GTK wants before a window joins the application; the
      // tests do not run the application itself.
      ASSERT_TRUE(g_application_register(G_APPLICATION(app_), nullptr, nullptr));
    }
    // fakes_ is a new object in every test, so PATH must be set again each time for its commands
    // to be found.
    setenv("PATH", fakes_.env().get("PATH")->c_str(), 1);
    unsetenv("DORSA_BIN");
  }
  void TearDown() override {
    // Destroying the window makes on_destroy free the record, so win_ must not be used after this.
    // The short spin lets leftover events run before the next test.
    if (win_) gtk_widget_destroy(win_->window);
    spin(20);
  }
  SettingsWindow *open(const char *page = nullptr) {
    win_ = settings_window_new(app_, test_rows, G_N_ELEMENTS(test_rows), page);
    spin(100);
    return win_;
  }

  static harness::XDisplay *display_;
  static harness::SessionBus *bus_;
  static harness::TempDir *icons_;
  static bool ready_;
  static GtkApplication *app_;  // one for the suite: it registers once
  SettingsWindow *win_ = nullptr;
  harness::FakeCommands fakes_;
};
harness::XDisplay *WindowTest::display_ = nullptr;
harness::SessionBus *WindowTest::bus_ = nullptr;
GtkApplication *WindowTest::app_ = nullptr;
harness::TempDir *WindowTest::icons_ = nullptr;
bool WindowTest::ready_ = false;

}  // namespace

TEST_F(WindowTest, BuildOnceRefreshOnEveryShowPollOnlyWhileShown) {
  SettingsWindow *win = open();
  EXPECT_EQ(counts["build:a"], 0);
  settings_open_row(win, &test_rows[0]);
  EXPECT_EQ(counts["build:a"], 1);
  EXPECT_EQ(counts["refresh:a"], 1);
  // Second timers may run up to a second late: wait for two ticks.
  spin(4000, [] { return counts["poll:a"] == 2; });
  EXPECT_EQ(counts["poll:a"], 2);
  settings_go_home(win);
  spin(2200);
  EXPECT_EQ(counts["poll:a"], 2);
  // poll_tick does nothing while current is null, so the unchanged count alone does not show that
  // the source is gone; the zero id does.
  EXPECT_EQ(win->poll_timer, 0u);
  settings_open_row(win, &test_rows[0]);
  EXPECT_EQ(counts["build:a"], 1);
  EXPECT_EQ(counts["refresh:a"], 2);
  // Opening another page by id replaces the running timer.
  open_page_by_id(win, "b");
  spin(2200);
  EXPECT_EQ(counts["poll:a"], 2);
  EXPECT_EQ(win->current, &test_rows[1]);
  // Launchers are never opened by id, and a launcher changes no page.
  open_page_by_id(win, "launch");
  EXPECT_EQ(launched, 0);
  settings_open_row(win, &test_rows[2]);
  EXPECT_EQ(launched, 1);
  EXPECT_EQ(win->current, &test_rows[1]);
}

TEST_F(WindowTest, HomeGridTitlesIconsAndFocus) {
  SettingsWindow *win = open();
  std::string dump = settings_dump(win);
  EXPECT_TRUE(contains(dump, "--- dump: home (focus: GtkFlowBoxChild a)\ntitle: Settings\n")) << dump;
  // The first name the theme lacks falls back to the next, then to the default.
  GList *tiles = gtk_container_get_children(
      GTK_CONTAINER(gtk_widget_get_parent(win->first_tile)));
  std::vector<std::string> icons;
  for (GList *l = tiles; l; l = l->next) {
    GtkWidget *box = gtk_bin_get_child(GTK_BIN(l->data));
    GList *kids = gtk_container_get_children(GTK_CONTAINER(box));
    const char *name = nullptr;
    // tile_new adds the image before the label, so the first child is the image. The name belongs
    // to the image and is copied into icons.
    gtk_image_get_icon_name(GTK_IMAGE(kids->data), &name, nullptr);
    icons.push_back(name ? name : "");
    g_list_free(kids);
  }
  g_list_free(tiles);
  EXPECT_EQ(icons, (std::vector<std::string>{"dorsa-test-icon", "applications-system", "dorsa-test-icon"}));
}

TEST_F(WindowTest, RunActionLockedWarnsAndRefreshes) {
  fakes_.add("dorsa", {"{}", "", 0});
  SettingsWindow *win = open("b");
  // Set by hand because the window starts unlocked when the tests run as root.
  win->unlocked = false;
  const char *words[] = {"wifi", "off", nullptr};
  run_action(win, words, nullptr, "Done");
  // One refresh came from opening the page, the second from the locked branch of run_action.
  EXPECT_EQ(counts["refresh:b"], 2);
  EXPECT_TRUE(gtk_widget_get_visible(win->message_bar));
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(win->message_label)),
               "Click \"Unlock\" at the top first: changing this needs the administrator password.");
  spin(200);
  EXPECT_TRUE(fakes_.calls("dorsa").empty());
}

TEST_F(WindowTest, RunActionUnlockedRunsTheBackEnd) {
  fakes_.add("dorsa", {"{}", "", 0});
  SettingsWindow *win = open("b");
  ASSERT_TRUE(win->unlocked || !harness::is_root());
  win->unlocked = true;
  const char *words[] = {"wifi", "off", nullptr};
  run_action(win, words, "secret\n", "Wi-Fi is off.");
  // Each try runs the main loop so that callbacks can arrive. on_action_done shows its message
  // before it refreshes, so once the count is 2 the label is already set.
  ASSERT_TRUE(harness::wait_until([&] {
    spin(10);
    return counts["refresh:b"] == 2;
  }));
  auto calls = fakes_.calls("dorsa");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].argv, (std::vector<std::string>{"dorsa", "wifi", "off", "--json", "--yes"}));
  EXPECT_EQ(calls[0].stdin_data, "secret\n");
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(win->message_label)), "Wi-Fi is off.");

  fakes_.add("dorsa", {"", "{\"error\":\"no such device\"}\n", 1});
  run_action(win, words, nullptr, "Wi-Fi is off.");
  ASSERT_TRUE(harness::wait_until([&] {
    spin(10);
    return counts["refresh:b"] == 3;
  }));
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(win->message_label)), "no such device");
  EXPECT_EQ(gtk_info_bar_get_message_type(GTK_INFO_BAR(win->message_bar)), GTK_MESSAGE_ERROR);
}

TEST_F(WindowTest, InfoGoesAfterFiveSecondsErrorsStay) {
  SettingsWindow *win = open("b");
  show_info(win, "first");
  spin(3000);
  show_info(win, "second");  // restarts the count
  spin(3000);
  // Six seconds have passed since the first message but only three since the second. A timer left
  // over from the first would have hidden the bar after about five.
  EXPECT_TRUE(gtk_widget_get_visible(win->message_bar));
  // Second timers may fire up to a second late.
  spin(3500, [&] { return !gtk_widget_get_visible(win->message_bar); });
  EXPECT_FALSE(gtk_widget_get_visible(win->message_bar));

  BackendResult r{1, nullptr, nullptr, const_cast<char *>("It failed."), const_cast<char *>("wpasupplicant")};
  show_backend_error(win, &r);
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(win->message_label)),
               "It failed.\n\nThe package \"wpasupplicant\" is missing.");
  EXPECT_TRUE(gtk_widget_get_visible(win->install_button));
  spin(5500);
  EXPECT_TRUE(gtk_widget_get_visible(win->message_bar));
  // Leaving the page hides it.
  settings_go_home(win);
  EXPECT_FALSE(gtk_widget_get_visible(win->message_bar));
  show_info(win, "plain");
  EXPECT_FALSE(gtk_widget_get_visible(win->install_button));
}

TEST_F(WindowTest, DumpListsAnOpenDialogAndMasksSecrets) {
  SettingsWindow *win = open("b");
  std::string dump;
  // The dialog call below does not return until the dialog is answered, so a timer fills it in,
  // dumps and cancels it meanwhile. The lambda captures nothing, as a C callback requires, and
  // reaches the local dump string through data on the window.
  g_timeout_add(300, [](gpointer data) -> gboolean {
    auto *w = static_cast<SettingsWindow *>(data);
    GList *tops = gtk_window_list_toplevels();
    for (GList *l = tops; l; l = l->next)
      if (GTK_IS_DIALOG(l->data)) {
        GtkWidget *entry = gtk_window_get_focus(GTK_WINDOW(l->data));
        if (GTK_IS_ENTRY(entry)) gtk_entry_set_text(GTK_ENTRY(entry), "hunter2");
      }
    g_list_free(tops);
    *static_cast<std::string *>(g_object_get_data(G_OBJECT(w->window), "dump")) = settings_dump(w);
    for (GList *l = gtk_window_list_toplevels(); l; l = l->next)
      if (GTK_IS_DIALOG(l->data)) gtk_dialog_response(GTK_DIALOG(l->data), GTK_RESPONSE_CANCEL);
    return G_SOURCE_REMOVE;
  }, win);
  g_object_set_data(G_OBJECT(win->window), "dump", &dump);
  char *answer = secret_entry_dialog_run(settings_window(win), "Network key", "Key of the network");
  g_free(answer);
  EXPECT_TRUE(contains(dump, "dialog: Network key (focus: GtkEntry)\n")) << dump;
  // Seven asterisks for the seven characters typed.
  EXPECT_TRUE(contains(dump, "\"*******\"")) << dump;
  EXPECT_FALSE(contains(dump, "hunter2"));
}

TEST_F(WindowTest, DesktopUserProgramsRunAsTheAuthorityFilesOwner) {
  if (!harness::is_root()) GTEST_SKIP() << "needs root";
  fakes_.add("su");
  fakes_.add("file-manager");
  SettingsWindow *win = open();
  harness::TempDir d;
  std::string auth = d.write("Xauthority", "x");
  const char *old = getenv("XAUTHORITY");
  std::string saved = old ? old : "";
  setenv("XAUTHORITY", auth.c_str(), 1);
  const char *argv[] = {"file-manager", "/media/it's here", nullptr};
  spawn_as_desktop_user(win, argv);  // owned by root: started directly
  ASSERT_EQ(chown(auth.c_str(), 65534, 65534), 0);
  EXPECT_STREQ(desktop_user_name(win), "nobody");
  spawn_as_desktop_user(win, argv);
  // Both spawns return without waiting, so the calls may be recorded later and in either order.
  ASSERT_TRUE(harness::wait_until([&] { return fakes_.all_calls().size() == 2; }));
  auto direct = fakes_.calls("file-manager");
  ASSERT_EQ(direct.size(), 1u);
  EXPECT_EQ(direct[0].argv[1], "/media/it's here");
  auto su = fakes_.calls("su");
  ASSERT_EQ(su.size(), 1u);
  // The shell that su starts gets one string, so each word is quoted. An apostrophe ends the
  // quotes, stands escaped and opens them again: it's becomes 'it'\''s'.
  EXPECT_EQ(su[0].argv, (std::vector<std::string>{"su", "nobody", "-c", "'file-manager' '/media/it'\\''s here'"}));
  setenv("XAUTHORITY", saved.c_str(), 1);
}

TEST(DorsaLocale, RootTakesOnlyARootOwnedFolder) {
  harness::TempDir d;
  setenv("TEXTDOMAINDIR", "", 1);
  EXPECT_STREQ(dorsa_locale_dir(), "/usr/share/locale");
  setenv("TEXTDOMAINDIR", d.path().c_str(), 1);
  chmod(d.path().c_str(), 0755);
  // Mode 0755 gives write access to the owner alone, so the folder passes for root too, who owns
  // it then.
  EXPECT_EQ(dorsa_locale_dir(), d.path());
  if (harness::is_root()) {
    chmod(d.path().c_str(), 0777);
    EXPECT_STREQ(dorsa_locale_dir(), "/usr/share/locale");
    // Back to a mode that passes, so that the next check fails on the owner alone.
    chmod(d.path().c_str(), 0755);
    ASSERT_EQ(chown(d.path().c_str(), 65534, 65534), 0);
    EXPECT_STREQ(dorsa_locale_dir(), "/usr/share/locale");
  }
  unsetenv("TEXTDOMAINDIR");
}
