// A program's side of the view under Xvfb and Openbox: downloads from the
// shell tests' loopback server, its own URI scheme, cookie rules through the
// fake cookie jar, and the context menu.
// Each test runs in a process of its own (GTK and the shell start once).
#include <gtest/gtest.h>
// After gtest: Xlib's None macro clashes with a gtest type.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gtk_helpers.h"

using namespace gtk_test;

namespace {

// Drives a view in a real window and checks what a program using it gets back through signals,
// getters, files on disk and the clipboard. ApiTest prepares folders, variables and the display
// but leaves opening the window to the test, because the engine reads its settings at the first
// view. Download tests connect on_started, which fills a Followed and hooks the later signals to
// it; the server holds back part of each body until open_gate, so checks can run in mid-transfer.
// Menu tests extend the same fixture, and on_context_menu copies the menu into a MenuSeen. Waiting
// goes through pump_until, since signals arrive while the main loop runs.
std::vector<std::string> names_in(const std::string &dir) {
  std::vector<std::string> names;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

// Pages of the "demo" scheme; "demo:none" and unknown ones have no answer.
struct DemoPage {
  // A null mime leaves the type unset, and the tests expect such pages to be shown as HTML. With
  // text/plain the tags of "demo:text" have to appear as literal characters.
  const char *uri, *mime, *body;
};
const DemoPage demo_pages[] = {
    {"demo:page", nullptr,
     "<!DOCTYPE "
     "html><title>Demo</title><style>html,body{margin:0;height:100%;background:#00aa00}</style><p>x"},
    {"demo:text", "text/plain", "<b>plain</b>"},
    {"demo:links", nullptr,
     "<!DOCTYPE html><title>Links</title><style>body{margin:0}a{display:block;width:200px;height:100px;"
     "background:#eeeeee}img{display:block;width:100px;height:50px}input{margin:10px;width:200px}</style>"
     "<a href='demo:page'>go</a><img src='demo:pic.png'><input id=f><p>Plain words</p>"},
};

// URIs the scheme callback was asked for, in order. The vector's address is also the user pointer
// given at registration, so demo_scheme can check that the pointer comes back unchanged.
std::vector<std::string> demo_asked;

// Finds the page by exact URI and returns new bytes for it, or null when the table has no such
// page. The request is recorded before the lookup, so unanswered URIs are listed too.
GBytes *demo_scheme(const char *uri, char **mime, gpointer user) {
  demo_asked.push_back(uri);
  EXPECT_EQ(*mime, nullptr);
  EXPECT_EQ(user, &demo_asked);
  for (const DemoPage &p : demo_pages)
    if (g_strcmp0(uri, p.uri) == 0) {
      // The view frees this string, so it gets a heap copy and not the literal in the table.
      if (p.mime) *mime = g_strdup(p.mime);
      // The bytes point at the literal without copying it, which works because the literals live
      // as long as the process.
      return g_bytes_new_static(p.body, strlen(p.body));
    }
  *mime = g_strdup("text/html");  // freed by the view even without an answer
  return nullptr;
}

// Opening the window is left to the tests: CookieRulesReachTheJar first points VELT_EXT_DIR
// elsewhere, and DownloadPreconditionsWarn needs no view.
struct ApiTest : ::testing::Test, WindowFixture {
  TempDir downloads{"velt-gtk-dl"}, ext{"velt-gtk-ext"}, srv{"velt-gtk-srv"};
  std::unique_ptr<Process> server;
  std::string port;

  void SetUp() override {
    ONE_TEST_PER_PROCESS();
    start_display();
    // Set after start_display, which writes the temporary home's variables over existing ones, so
    // these two values are the ones that stay.
    setenv("XDG_DOWNLOAD_DIR", downloads.path().c_str(), 1);
    setenv("VELT_EXT_DIR", ext.path().c_str(), 1);
  }
  // Runs after a skipped SetUp as well, and after a test that closed its window itself;
  // close_window does nothing while window is null.
  void TearDown() override { close_window(); }
  // The port is learnt from the file the server writes, so url() and open_gate work only after
  // this has returned. If the file stays empty, the server's error output is printed with the
  // failure.
  void start_server() {
    std::string port_file = srv.path() + "/port";
    server = std::make_unique<Process>(
        std::vector<std::string>{"python3", SHELL_RAWSERVER, port_file, srv.path() + "/log"});
    ASSERT_TRUE(wait_until([&] { return !file_text(port_file).empty(); })) << server->err();
    port = file_text(port_file);
  }
  std::string url(const std::string &path) const { return "http://127.0.0.1:" + port + path; }
  // Lets the server send the rest of /paced/NAME and /pacedopen/NAME.
  void open_gate(const std::string &name) {
    RunResult r = run_program({"curl", "-s", url("/open/" + name)});
    EXPECT_EQ(r.out, "opened");
  }
  void open_window() { ASSERT_TRUE(WindowFixture::open_window("api test")); }
  // Waits for both conditions: a view that has not begun the load may also say it is not loading,
  // but it still has the old address. The address is kept for error pages too, so "demo:none" can
  // be loaded this way.
  void load(const std::string &uri) {
    velt_view_load_uri(view, uri.c_str());
    ASSERT_TRUE(pump_until([&] { return !velt_view_is_loading(view) && velt_view_get_uri(view) == uri; }));
  }
  // Reads the page by selecting all of it, so the page is left with a selection. No selected text
  // gives an empty string.
  std::string page_text() {
    velt_view_select_all(view);
    char *text = velt_view_get_selected_text(view);
    std::string s = text ? text : "";
    g_free(text);
    return s;
  }
};

// What a program saw of one download.
struct Followed {
  // Keeps the object readable after the download has ended or the view is gone; the destructor
  // drops the reference.
  VeltDownload *download = nullptr;  // a reference of the test's own
  std::string proposed, set_to, failed_with, uri, mime;
  // Tells "leave the proposal alone" from "set it to nothing": true with an empty set_to makes
  // on_started pass NULL.
  bool set_dest = false;
  int progress = 0, finished = 0, failed = 0;
  // One byte count for each "progress" signal, so back() is the last count reported.
  std::vector<guint64> received;
  ~Followed() {
    if (download) g_object_unref(download);
  }
};

void on_progress(VeltDownload *d, Followed *f) {
  f->progress++;
  f->received.push_back(velt_download_get_received_data_length(d));
  // Done on the first report only, so one warning is expected. By now "download-started" has
  // returned, and setting a destination must warn and change nothing.
  if (f->progress == 1) {
    // Copied into a string, so the later comparison is with the old text and not with the
    // download's own storage.
    std::string before = velt_download_get_destination(d);
    g_test_expect_message("velt", G_LOG_LEVEL_WARNING,
                          "velt_download_set_destination() outside \"download-started\"");
    velt_download_set_destination(d, "/tmp/elsewhere.bin");
    g_test_assert_expected_messages();
    EXPECT_EQ(velt_download_get_destination(d), before);
  }
}
void on_finished(VeltDownload *, Followed *f) {
  f->finished++;
}
void on_failed(VeltDownload *, const char *message, Followed *f) {
  f->failed++;
  f->failed_with = message;
}

// Runs inside "download-started", the one time a destination is accepted. The strings are copied
// before the destination is changed, so proposed holds what the shell suggested.
void on_started(VeltView *, VeltDownload *d, Followed *f) {
  f->download = VELT_DOWNLOAD(g_object_ref(d));
  f->proposed = velt_download_get_destination(d);
  f->uri = velt_download_get_uri(d);
  f->mime = velt_download_get_mime_type(d);
  if (f->set_dest) {
    // With an empty set_to this passes NULL, and the getter must then answer "", which equals
    // set_to.
    velt_download_set_destination(d, f->set_to.empty() ? nullptr : f->set_to.c_str());
    EXPECT_EQ(velt_download_get_destination(d), f->set_to);
  }
  // Connected before this handler returns, so that the first report is counted as well.
  g_signal_connect(d, "progress", G_CALLBACK(on_progress), f);
  g_signal_connect(d, "finished", G_CALLBACK(on_finished), f);
  g_signal_connect(d, "failed", G_CALLBACK(on_failed), f);
}

TEST_F(ApiTest, DownloadGoesWhereTheHandlerSaysAndEndsOnce) {
  start_server();
  std::string out = downloads.path() + "/out";
  ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
  // A file already there is replaced: the program's path is used as written.
  downloads.write("out/got.bin", "old");
  open_window();
  Followed f;
  f.set_dest = true;
  f.set_to = out + "/got.bin";
  g_signal_connect(view, "download-started", G_CALLBACK(on_started), &f);
  velt_view_load_uri(view, url("/paced/file.bin").c_str());
  // The gate is still shut here, so the getters below are read while the transfer is unfinished.
  ASSERT_TRUE(pump_until([&] { return f.progress > 0; }));
  // The proposal is the download folder plus the last part of the URL's path, whatever the handler
  // chose afterwards.
  EXPECT_EQ(f.proposed, downloads.path() + "/file.bin");
  EXPECT_EQ(f.uri, url("/paced/file.bin"));
  EXPECT_EQ(f.mime, "application/octet-stream");
  EXPECT_EQ(velt_download_get_content_length(f.download), 131072);
  open_gate("file.bin");
  // Waits for either outcome, so a failed download ends the wait at once and its message is
  // printed.
  ASSERT_TRUE(pump_until([&] { return f.finished + f.failed > 0; })) << f.failed_with;
  EXPECT_EQ(f.failed, 0) << f.failed_with;
  // The server's body is two halves of 65536 bytes, 131072 together, matching the announced
  // length. Comparing the whole text also shows that nothing of "old" is left.
  EXPECT_EQ(file_text(out + "/got.bin"), std::string(65536, 'a') + std::string(65536, 'b'));
  EXPECT_EQ(velt_download_get_destination(f.download), out + "/got.bin");
  EXPECT_EQ(velt_download_get_received_data_length(f.download), 131072u);
  // No file.bin may remain at the proposed place. names_in leaves out names that begin with a dot,
  // so this speaks for the others.
  EXPECT_EQ(names_in(downloads.path()), std::vector<std::string>{"out"});
  // The condition is never true, so this just runs the loop for 300 ms and gives a second
  // "finished" time to arrive.
  pump_until([] { return false; }, 300ms);
  EXPECT_EQ(f.finished, 1);
}

TEST_F(ApiTest, EmptyDestinationRefusesTheDownload) {
  start_server();
  std::string out = downloads.path() + "/out";
  ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
  open_window();
  Followed f;
  f.set_dest = true;  // to NULL, which means ""
  g_signal_connect(view, "download-started", G_CALLBACK(on_started), &f);
  velt_view_load_uri(view, url("/paced/refused.bin").c_str());
  // Waits for the start and not for progress, since a refused download need not report any.
  ASSERT_TRUE(pump_until([&] { return f.download != nullptr; }));
  // Even with the rest of the body released, the download has to end as failed.
  open_gate("refused.bin");
  ASSERT_TRUE(pump_until([&] { return f.finished + f.failed > 0; }));
  EXPECT_EQ(f.failed, 1);
  EXPECT_EQ(f.failed_with, "cancelled");
  EXPECT_EQ(f.finished, 0);
  // NULL was set, but the getter answers an empty string.
  EXPECT_EQ(velt_download_get_destination(f.download), std::string());
  EXPECT_EQ(names_in(downloads.path()), std::vector<std::string>{"out"});
  EXPECT_TRUE(names_in(out).empty());
}

// Without a length the last progress report's count stays at the end.
TEST_F(ApiTest, UnknownLengthKeepsTheLastProgressCount) {
  start_server();
  open_window();
  Followed f;
  g_signal_connect(view, "download-started", G_CALLBACK(on_started), &f);
  velt_view_load_uri(view, url("/pacedopen/open.bin").c_str());
  // The server stops after the first half until the gate opens, so the count comes to rest at
  // exactly 65536.
  ASSERT_TRUE(pump_until([&] { return !f.received.empty() && f.received.back() == 65536; }));
  EXPECT_EQ(velt_download_get_content_length(f.download), -1);
  open_gate("open.bin");
  ASSERT_TRUE(pump_until([&] { return f.finished + f.failed > 0; }));
  EXPECT_EQ(f.finished, 1) << f.failed_with;
  EXPECT_EQ(velt_download_get_content_length(f.download), -1);
  // How many more reports arrive after the gate opens is not fixed, so no exact count is demanded.
  // The getter must agree with the last report, while the file below must hold all 131072 bytes.
  EXPECT_GT(f.received.back(), 0u);
  EXPECT_EQ(velt_download_get_received_data_length(f.download), f.received.back());
  EXPECT_EQ(file_text(downloads.path() + "/open.bin"), std::string(65536, 'a') + std::string(65536, 'b'));
}

// The shell still ends a download whose view went away.
TEST_F(ApiTest, DownloadOutlivesItsView) {
  start_server();
  open_window();
  Followed f;
  g_signal_connect(view, "download-started", G_CALLBACK(on_started), &f);
  velt_view_load_uri(view, url("/paced/orphan.bin").c_str());
  // Closing the window before this point would leave f.download null and the later handlers
  // unconnected.
  ASSERT_TRUE(pump_until([&] { return f.download != nullptr; }));
  // Destroys the view in mid-transfer. The remaining handlers sit on the download and not on the
  // view, so they still fire.
  close_window();
  open_gate("orphan.bin");
  ASSERT_TRUE(pump_until([&] { return f.finished + f.failed > 0; }));
  EXPECT_EQ(f.finished, 1) << f.failed_with;
  EXPECT_EQ(file_text(downloads.path() + "/orphan.bin").size(), 131072u);
}

TEST_F(ApiTest, DownloadPreconditionsWarn) {
  struct Case {
    const char *message;
    std::function<void()> call;
  };
  const Case cases[] = {
      {"velt_download_get_uri: assertion 'VELT_IS_DOWNLOAD(d)' failed",
       [] { velt_download_get_uri(nullptr); }},
      {"velt_download_set_destination: assertion 'VELT_IS_DOWNLOAD(d)' failed",
       [] { velt_download_set_destination(nullptr, "/tmp/x"); }},
      {"velt_download_get_content_length: assertion 'VELT_IS_DOWNLOAD(d)' failed",
       [] { EXPECT_EQ(velt_download_get_content_length(nullptr), -1); }},
      {"velt_download_cancel: assertion 'VELT_IS_DOWNLOAD(d)' failed", [] { velt_download_cancel(nullptr); }},
      {"velt_view_register_uri_scheme: assertion 'scheme && fn' failed",
       [] { velt_view_register_uri_scheme("demo", nullptr, nullptr); }},
  };
  for (const Case &c : cases) {
    // The text is matched as a pattern and a matching message is not printed. Asserting after each
    // call ties a missing message to its own case.
    g_test_expect_message("velt", G_LOG_LEVEL_CRITICAL, c.message);
    c.call();
    g_test_assert_expected_messages();
  }
}

TEST_F(ApiTest, SchemePagesShowWithTheirTypesOrTheErrorPage) {
  // Registered before the first view is created, as MenuTest does too.
  velt_view_register_uri_scheme("demo", demo_scheme, &demo_asked);
  open_window();
  load("demo:page");
  EXPECT_STREQ(velt_view_get_title(view), "Demo");
  EXPECT_TRUE(shows(200, 150, 0x00aa00));
  shot().save_png(build_dir() + "/tests/velt-gtk-scheme.png");
  load("demo:text");
  // Finding the tags themselves shows that the text was not parsed as HTML.
  EXPECT_NE(page_text().find("<b>plain</b>"), std::string::npos);
  load("demo:none");
  EXPECT_STREQ(velt_view_get_title(view), "Error");
  EXPECT_NE(page_text().find("not found"), std::string::npos);
  // The exact list also shows that each page was asked for once.
  EXPECT_EQ(demo_asked, (std::vector<std::string>{"demo:page", "demo:text", "demo:none"}));
}

TEST_F(ApiTest, CookieRulesReachTheJar) {
  std::string log = ext.path() + "/jar.log";
  // Replaces the folder chosen in SetUp and has to come before the first call, so that the engine
  // finds the fake jar there.
  setenv("VELT_EXT_DIR", SHELL_PLUGIN_DIR, 1);
  setenv("FAKE_JAR_LOG", log.c_str(), 1);
  struct Case {
    std::function<void()> call;
    // The log line without its newline. Policy 7 has to arrive as 0, while 0, 1 and 2 pass
    // unchanged; clearing with TRUE gives "clear 2" and with FALSE "clear 0".
    const char *line;
  };
  // Before any view exists.
  const Case cases[] = {
      {[] { velt_view_set_cookie_policy(7); }, "policy 0"},
      {[] { velt_view_set_cookie_policy(1); }, "policy 1"},
      {[] { velt_view_set_cookie_policy(2); }, "policy 2"},
      {[] { velt_view_set_cookie_policy(0); }, "policy 0"},
      {[] { velt_view_clear_cookies(TRUE); }, "clear 2"},
      {[] { velt_view_clear_cookies(FALSE); }, "clear 0"},
  };
  for (const Case &c : cases) {
    // Starts each case with no log, so the file must hold this call's line and nothing else. It is
    // read right after the call, without running the main loop.
    unlink(log.c_str());
    c.call();
    EXPECT_EQ(file_text(log), std::string(c.line) + "\n");
  }
}

// What the "context-menu" handler saw.
struct MenuSeen {
  // The handler's return value: TRUE says the program dealt with the menu, and the view then does
  // not show it.
  gboolean answer = FALSE;
  int calls = 0;
  std::vector<std::string> labels;
  std::vector<bool> sensitive;
  std::string link, image;
  // Borrowed, without a reference, so it may be used only until destroyed turns true.
  GtkWidget *menu = nullptr;
  bool destroyed = false;
};

void on_menu_destroy(GtkWidget *, MenuSeen *s) {
  s->destroyed = true;
}

// Copies the menu's contents while the signal runs, because the menu may be gone soon after.
// Earlier results are cleared first, as a test can open several menus.
gboolean on_context_menu(VeltView *, GtkMenu *menu, const char *link, const char *image, MenuSeen *s) {
  s->calls++;
  s->labels.clear();
  s->sensitive.clear();
  GList *items = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList *l = items; l; l = l->next) {
    GtkWidget *item = GTK_WIDGET(l->data);
    // A separator is a menu item too, so it is tested for first. Labels keep the underscore that
    // marks the shortcut key, as in "_Back".
    s->labels.push_back(GTK_IS_SEPARATOR_MENU_ITEM(item) ? "-"
                                                         : gtk_menu_item_get_label(GTK_MENU_ITEM(item)));
    s->sensitive.push_back(gtk_widget_get_sensitive(item));
  }
  // The list belongs to the caller but the widgets in it belong to the menu, so the list alone is
  // freed.
  g_list_free(items);
  s->link = link;
  s->image = image;
  s->menu = GTK_WIDGET(menu);
  // An earlier menu may have left this true; from here it speaks for the new menu.
  s->destroyed = false;
  g_signal_connect(menu, "destroy", G_CALLBACK(on_menu_destroy), s);
  return s->answer;
}

struct MenuTest : ApiTest {
  MenuSeen seen;
  void SetUp() override {
    ApiTest::SetUp();
    // A skip returns from the base SetUp only, so without this check the code below would still
    // open a window.
    if (IsSkipped()) return;
    velt_view_register_uri_scheme("demo", demo_scheme, &demo_asked);
    open_window();
    // Two loads give the history one step back and none forward, which the menu's sensitive items
    // and BackItemGoesBack rely on.
    load("demo:page");
    load("demo:links");
    g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), &seen);
    // The key presses the tests send go to the focused window.
    ASSERT_TRUE(pump_until([&] { return focus_window(*display, xid()); }));
  }
  // Returns once the handler has run, which is before the menu is on screen; tests that press keys
  // wait for popup_menu_shown as well.
  void right_click(int x, int y) {
    int before = seen.calls;
    xdo({"mousemove", "--window", std::to_string(xid()), std::to_string(x), std::to_string(y)});
    xdo({"click", "3"});
    ASSERT_TRUE(pump_until([&] { return seen.calls > before; }));
  }
};

TEST_F(MenuTest, LinkMenuCopiesTheAddress) {
  // The link covers 200 x 100 pixels from the top left corner, so this point is inside it.
  right_click(50, 50);
  EXPECT_EQ(seen.labels,
            (std::vector<std::string>{"_Back", "_Forward", "_Reload", "-", "Copy _Link Address"}));
  EXPECT_EQ(seen.sensitive, (std::vector<bool>{true, false, true, true, true}));
  EXPECT_EQ(seen.link, "demo:page");
  EXPECT_EQ(seen.image, "");
  ASSERT_TRUE(pump_until([&] { return popup_menu_shown(*display); }));
  screenshot(*display).save_png(build_dir() + "/tests/velt-gtk-context-menu.png");
  EXPECT_EQ(gtk_menu_get_attach_widget(GTK_MENU(seen.menu)), GTK_WIDGET(view));
  // The underlined letter of "Copy _Link Address" activates the item.
  xdo({"key", "l"});
  std::string clipboard;
  // The assignment inside the condition keeps the last text read, so a failure prints it.
  EXPECT_TRUE(pump_until([&] { return (clipboard = xclip_out("clipboard")) == "demo:page"; })) << clipboard;
  EXPECT_TRUE(pump_until([&] { return seen.destroyed; }));
  EXPECT_FALSE(popup_menu_shown(*display));
}

TEST_F(MenuTest, BackItemGoesBack) {
  // To the right of the link, the image and the field, so the menu has just the three navigation
  // items and no separator.
  right_click(300, 250);
  EXPECT_EQ(seen.labels, (std::vector<std::string>{"_Back", "_Forward", "_Reload"}));
  ASSERT_TRUE(pump_until([&] { return popup_menu_shown(*display); }));
  xdo({"key", "b"});
  EXPECT_TRUE(pump_until([&] { return velt_view_get_uri(view) == std::string("demo:page"); }));
  EXPECT_TRUE(pump_until([&] { return seen.destroyed; }));
}

TEST_F(MenuTest, HandledMenuIsNotShown) {
  seen.answer = TRUE;
  right_click(50, 50);
  // Checked without further waiting: the view has to destroy a handled menu by the time the
  // click's events are done.
  EXPECT_TRUE(seen.destroyed);
  pump_until([] { return false; }, 300ms);
  EXPECT_FALSE(popup_menu_shown(*display));
  // The page itself stays where it was.
  EXPECT_EQ(velt_view_get_uri(view), std::string("demo:links"));
}

TEST_F(MenuTest, ImageSelectionAndFieldItems) {
  // The image lies below the 100 pixel link and is 50 high, so it spans 100 to 150 and 125 is its
  // middle.
  right_click(50, 125);
  EXPECT_EQ(seen.labels,
            (std::vector<std::string>{"_Back", "_Forward", "_Reload", "-", "Copy _Image Address"}));
  EXPECT_EQ(seen.image, "demo:pic.png");
  // The open menu has to go before the next click can reach the page.
  xdo({"key", "Escape"});
  ASSERT_TRUE(pump_until([&] { return seen.destroyed; }));
  // A field with CLIPBOARD text offered for pasting.
  gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "pasted", -1);
  // The field starts 10 pixels below the image, at about 160. The left click puts the focus in it
  // before its menu is opened.
  xdo({"mousemove", "--window", std::to_string(xid()), "60", "170"});
  xdo({"click", "1"});
  right_click(60, 170);
  EXPECT_EQ(seen.labels, (std::vector<std::string>{"_Back", "_Forward", "_Reload", "-", "_Paste"}));
  ASSERT_TRUE(pump_until([&] { return popup_menu_shown(*display); }));
  xdo({"key", "p"});
  ASSERT_TRUE(pump_until([&] { return seen.destroyed; }));
  xdo({"key", "ctrl+a"});
  xdo({"key", "ctrl+c"});
  std::string clipboard;
  EXPECT_TRUE(pump_until([&] { return (clipboard = xclip_out("clipboard")) == "pasted"; })) << clipboard;
  // A page selection adds "_Copy" over plain text.
  xdo({"key", "Escape"});
  velt_view_select_all(view);
  // The point is the blank spot of BackItemGoesBack, so the extra "_Copy" comes from the selection
  // and not from what is under the pointer.
  right_click(300, 250);
  EXPECT_EQ(seen.labels, (std::vector<std::string>{"_Back", "_Forward", "_Reload", "-", "_Copy"}));
}

}  // namespace
