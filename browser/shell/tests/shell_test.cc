// Shells: navigation, history, schemes, built-in pages, page building from
// loopback servers and the page's subresources.
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "settings.h"
#include "shell_helpers.h"

using namespace fetch_test;
using namespace shell_test;

namespace {

// The shell is initialised in a child process, because the debug switch, the extension folder and
// the cache folder are passed through the environment and the start-up line is read from the
// child's stderr.
TEST(ShellInit, OnceWithSixWorkersAndTheExtensionLine) {
  TempDir cache;
  RunOptions o;
  o.env = Env::inherit()
              .set("VELT_DEBUG", "1")
              .set("VELT_EXT_DIR", SHELL_PAGE_PLUGIN_DIR)
              .set("XDG_CACHE_HOME", cache.path());
  RunResult r = run_program({SHELL_PROBE, "init"}, o);
  ASSERT_TRUE(r.exited(0)) << r.err;
  // The starting values -1 and -2 differ, so two fields that were never filled could not pass as
  // the same descriptor.
  int first = -1, second = -2, threads = 0;
  ASSERT_EQ(sscanf(r.out.c_str(), "descriptors %d %d threads %d", &first, &second, &threads), 3) << r.out;
  EXPECT_GE(first, 0);
  EXPECT_EQ(first, second);
  EXPECT_EQ(threads, 6);
  EXPECT_NE(r.err.find(std::string("velt 0.1.11, 1 extensions from ") + SHELL_PAGE_PLUGIN_DIR),
            std::string::npos)
      << r.err;
}

TEST(ShellExtDir, FoundBesideASourceTree) {
  TempDir tree;
  tree.write("lib/velt/velt.h", "");
  // The program's own folder is deep; going up from there, bin, build and the tree root are three
  // steps, which is within reach. The header alone does not make the lookup succeed: it still
  // gives null until ext exists.
  std::string exe = tree.write("build/bin/deep/prog", "");
  EXPECT_EQ(ext_dir_find(exe.c_str()), nullptr);  // no ext folder: no answer
  tree.write("ext/x.so", "");
  char *dir = ext_dir_find(exe.c_str());
  ASSERT_NE(dir, nullptr);
  char real[4096];
  // The temporary folder may be reached through a symbolic link, so the expected path is resolved
  // before it is compared with the answer.
  ASSERT_NE(realpath((tree.path() + "/ext").c_str(), real), nullptr);
  EXPECT_STREQ(dir, real);
  // The answer is heap memory that belongs to the caller.
  free(dir);
  std::string far = tree.write("a/b/c/d/e/prog", "");  // five folders up: too far
  EXPECT_EQ(ext_dir_find(far.c_str()), nullptr);
}

TEST_F(ShellTest, AddressBarTextBecomesAUrlOrASearch) {
  // The text replaces %s after trimming and form encoding. For the tab-padded case, x&y=1 2
  // becomes x%26y%3D1+2: the ampersand and the equals sign must be escaped or they would split the
  // query into further fields.
  setenv("VELT_SEARCH", "http://127.0.0.1:9/find?q=%s", 1);
  const struct {
    const char *typed, *url;
  } cases[] = {
      {"  word  ", "http://127.0.0.1:9/find?q=word"},
      {"localhost", "https://localhost"},
      {"a b.c", "http://127.0.0.1:9/find?q=a+b.c"},
      {"\tx&y=1 2\t", "http://127.0.0.1:9/find?q=x%26y%3D1+2"},
      {"/srv/a#b?c%d", "file:///srv/a%23b%3Fc%25d"},
      {"127.0.0.1:9/x", "https://127.0.0.1:9/x"},
      {"http://127.0.0.1:9/a b", "http://127.0.0.1:9/a b"},
  };
  // A space decides for a search even when a dot is present, as in "a b.c". A leading slash gives
  // a file URL whose #, ? and % are escaped, since they would otherwise start a fragment, a query
  // or an escape. Text that already has the http scheme passes through unchanged, space included.
  for (const auto &c : cases) {
    shell_go(shell, c.typed);
    // The address is checked straight after the call, so no server has to answer on port 9.
    EXPECT_EQ(rec.last_url(), c.url) << c.typed;
  }
  // Blank input must start nothing. The number of reported addresses is compared, because the last
  // address would look the same if it were merely reported again.
  size_t seen = rec.urls.size();
  shell_go(shell, " \t \t");
  shell_go(shell, "");
  EXPECT_EQ(rec.urls.size(), seen);

  ShellSettings *s = shell_settings();
  // VELT_SEARCH still holds a usable template at this point, yet the default engine is expected: a
  // setting without %s falls back to the default and not to the variable.
  snprintf(s->search, sizeof s->search, "http://127.0.0.1:9/no-placeholder");
  shell_go(shell, "word");
  EXPECT_EQ(rec.last_url(), "https://lite.duckduckgo.com/lite/?q=word");
  // With the setting empty and the variable gone, neither source offers a template, which is the
  // second way to reach the default engine.
  s->search[0] = '\0';
  unsetenv("VELT_SEARCH");
  shell_go(shell, "two words");
  EXPECT_EQ(rec.last_url(), "https://lite.duckduckgo.com/lite/?q=two+words");
}

TEST_F(ShellTest, BuiltInPages) {
  shell_load(shell, "about:velt");
  EXPECT_STREQ(shell_url(shell), "about:velt");
  EXPECT_NE(markup(shell).find("<h1>Velt</h1>"), std::string::npos);
  EXPECT_STREQ(velt_element_get_attr(velt_document_element(shell->doc), "data-hooked"), "1");
  EXPECT_EQ(shell->load_state, 0);

  // Built-in names match without regard to case and with a query behind them, while the address
  // stays exactly as it was typed.
  shell_load(shell, "ABOUT:BLANK?x");
  EXPECT_STREQ(shell_url(shell), "ABOUT:BLANK?x");
  ASSERT_NE(shell->doc, nullptr);
  // The complete markup is compared, so the blank page may hold nothing beyond its empty head and
  // body and the data-hooked mark on the root.
  EXPECT_EQ(markup(shell), "<html data-hooked=\"1\"><head></head><body></body></html>");
  EXPECT_EQ(shell->hist_count, 2);

  // A matching prefix is not enough: the extra x makes this an unknown address. The failure is
  // shown as a page under the address asked for, so the user still sees what was opened.
  ASSERT_TRUE(load(shell, "about:blankx"));
  EXPECT_STREQ(shell_url(shell), "about:blankx");
  EXPECT_EQ(rec.last_url(), "about:blankx");
  std::string page = markup(shell);
  EXPECT_NE(page.find("<h1>Cannot open this page</h1><p>about:blankx</p><p>unsupported URL scheme</p>"),
            std::string::npos)
      << page;

  // HTML handed over without an address is shown as about:blank.
  shell_load_html(shell, "<p>given</p>", nullptr);
  EXPECT_STREQ(shell_url(shell), "about:blank");
  EXPECT_NE(markup(shell).find("<p>given</p>"), std::string::npos);
}

TEST_F(ShellTest, DebugScriptRunsFirst) {
  TempDir d;
  std::string path = d.write("first.js", "window.first = 1;");
  // The variable has to be set before the load that should pick it up. It is removed again right
  // after, so that the second load below shows a head without the script.
  setenv("VELT_DEBUG_JS_START", path.c_str(), 1);
  shell_load(shell, "test:page");
  unsetenv("VELT_DEBUG_JS_START");
  Node *head = first(shell, "head");
  ASSERT_NE(head, nullptr);
  // Being the first child of head puts the script ahead of whatever scripts the page itself holds.
  Node *script = velt_node_first_child(head);
  ASSERT_NE(script, nullptr);
  EXPECT_STREQ(velt_element_name(script), "script");
  size_t len = 0;
  // The text is taken with its length and is not assumed to end in a zero byte.
  const char *text = velt_node_data(velt_node_first_child(script), &len);
  EXPECT_EQ(std::string(text, len), "window.first = 1;");
  shell_load(shell, "test:again");
  EXPECT_EQ(velt_node_first_child(first(shell, "head")), nullptr);
}

TEST_F(ShellTest, SettingsPageAtItsAddress) {
  shell_settings();
  shell_load(shell, "about:settings?x");
  // Here the query is dropped from the address, unlike about:blank, which keeps it.
  EXPECT_STREQ(shell_url(shell), "about:settings");
  EXPECT_NE(markup(shell).find("<form"), std::string::npos);
}

TEST_F(ShellTest, UserStyleFromThePageHooks) {
  shell_load(shell, "test:styled");
  ASSERT_NE(shell->user_css, nullptr);
  EXPECT_NE(std::string(shell->user_css).find("p { color: #0a0 }"), std::string::npos);
  // The style belongs to one page: a following page that gets none must leave the pointer null and
  // not inherit the earlier text.
  shell_load(shell, "test:other");
  EXPECT_EQ(shell->user_css, nullptr);
}

TEST_F(ShellTest, HistoryKeepsTheLast256Pages) {
  // Pages 0 to 299 are loaded and 256 are kept, so the first 44 fall out and slot 0 holds page 44.
  // The current slot is 255, which makes -255 the furthest step back; an offset of 0 does not
  // count as a move.
  for (int i = 0; i < 300; ++i) shell_load(shell, ("test:page/" + std::to_string(i)).c_str());
  EXPECT_EQ(shell->hist_count, 256);
  EXPECT_EQ(shell_can_go(shell, -255), 1);
  EXPECT_EQ(shell_can_go(shell, -256), 0);
  EXPECT_EQ(shell_can_go(shell, 0), 0);
  EXPECT_EQ(shell_can_go(shell, 1), 0);
  EXPECT_STREQ(shell->hist_url[0], "test:page/44");

  // Leaving a page stores its scroll offset in the entry being left, slot 255. Two steps back lead
  // to slot 253, which holds page 44 + 253 = 297. The count stays at 256, so the two later entries
  // can still be reached.
  shell->scroll_y = 40;
  shell_history(shell, -2);
  EXPECT_STREQ(shell_url(shell), "test:page/297");
  EXPECT_EQ(shell->hist_scroll[255], 40);
  EXPECT_EQ(shell->hist_count, 256);
  EXPECT_EQ(shell_can_go(shell, 2), 1);
  // An unchanged load id shows that no load was started, which the address alone could not prove.
  int id = shell->load_id;
  shell_history(shell, 3);  // outside: nothing, no load
  EXPECT_EQ(shell->load_id, id);
  EXPECT_STREQ(shell_url(shell), "test:page/297");

  shell_reload(shell);
  EXPECT_STREQ(shell_url(shell), "test:page/297");
  EXPECT_EQ(shell->hist_count, 256);

  shell_load(shell, "test:branch");  // cuts the entries after the current one
  // The current slot is 253. Slots 254 and 255 are cut and the new page takes slot 254, which
  // leaves 255 entries and nothing ahead.
  EXPECT_EQ(shell->hist_count, 255);
  EXPECT_EQ(shell_can_go(shell, 1), 0);
  EXPECT_STREQ(shell->hist_url[254], "test:branch");
}

TEST_F(ShellTest, ReloadComesBackAtTheEntrysSavedOffset) {
  ASSERT_TRUE(load(shell, "test:tall"));
  // The tall page has to be long enough for this offset, or the later comparison with 300 would
  // fail.
  shell_scroll_to(shell, 300);
  ASSERT_TRUE(load(shell, "test:page/next"));  // saves 300 for the tall page
  shell_history(shell, -1);
  ASSERT_TRUE(loaded(shell));
  EXPECT_STREQ(shell_url(shell), "test:tall");
  EXPECT_EQ(shell->scroll_y, 300);
  // Scrolling to 900 changes the live offset but not the entry, which still holds the 300 stored
  // when the page was left. The reload restores from the entry.
  shell_scroll_to(shell, 900);
  shell_reload(shell);
  ASSERT_TRUE(loaded(shell));
  EXPECT_STREQ(shell_url(shell), "test:tall");
  EXPECT_EQ(shell->scroll_y, 300) << "the entry's offset, not the one before the reload";
  EXPECT_EQ(shell->hist_count, 2);
}

TEST_F(ShellTest, SchemeTable) {
  shell_load(shell, "test:x");
  EXPECT_NE(markup(shell).find("<p>first test:x</p>"), std::string::npos);
  // Registering a name again, in whatever case, replaces the handler data of the existing entry.
  // The address passed to the handler keeps its own spelling, as "Test:x" in the markup shows.
  shell_scheme("TEST", test_scheme, const_cast<char *>(second_handler));
  shell_load(shell, "Test:x");
  EXPECT_NE(markup(shell).find("<p>second Test:x</p>"), std::string::npos);
  // shell_scheme takes no shell, so the entry is not tied to this test's shell; the first handler
  // is put back for the checks and tests that follow.
  shell_scheme("test", test_scheme, const_cast<char *>(first_handler));

  // The part before the colon must equal a registered name: a shortened name, a lengthened one and
  // a name without a colon all give -1.
  EXPECT_EQ(scheme_find("tes:x"), -1);
  EXPECT_EQ(scheme_find("testx:x"), -1);
  EXPECT_EQ(scheme_find("test"), -1);
  // A name of 32 characters is too long to be registered. It is refused and not cut short, so a
  // lookup with the full name finds nothing.
  std::string long_name(32, 'l');
  shell_scheme(long_name.c_str(), test_scheme, const_cast<char *>(first_handler));
  EXPECT_EQ(scheme_find((long_name + ":x").c_str()), -1);
  // This is the one test that takes further slots: seven fit beside "test".
  for (int i = 0; i < 8; ++i)
    shell_scheme(("s" + std::to_string(i)).c_str(), test_scheme, const_cast<char *>(first_handler));
  // The names run from s0 to s7, so s6 is the seventh and takes the last free slot, and s7 meets a
  // full table.
  EXPECT_GE(scheme_find("s6:x"), 0);
  EXPECT_EQ(scheme_find("s7:x"), -1);
}

TEST_F(ShellTest, WhichAddressesAPageMayOpen) {
  // With no page open there is no origin to restrict, so even a file address is allowed.
  EXPECT_EQ(shell_may_open(shell, "file:///etc/hosts"), 1);  // no page yet
  const struct {
    const char *page, *target;
    int allowed;
  } cases[] = {
      {"test:a", "test:b", 1},
      {"test:a", "TEST:b", 1},
      {"test:a", "http://127.0.0.1/", 1},
      {"http://127.0.0.1/", "test:b", 0},
      {"http://127.0.0.1/", "file:///etc/hosts", 0},
      {"file:///tmp/a.html", "FILE:///tmp/b.html", 1},
      {"http://127.0.0.1/", "about:settings", 0},
      {"about:settings", "about:settings?x", 1},
      {"http://127.0.0.1/", "about:auth", 0},
      {"about:auth", "about:auth#x", 1},
      {"http://127.0.0.1/", "about:authx", 1},
  };
  // The verdict depends on the address of the current page, so it is written straight into the
  // shell and nothing is loaded. A page may open its own scheme in either case, and a test: page
  // may go to http. A web page may not open test: or file: addresses, nor the settings and login
  // pages. The name must match up to a ? or #, so about:authx is not taken for about:auth.
  for (const auto &c : cases) {
    snprintf(shell->url, sizeof shell->url, "%s", c.page);
    EXPECT_EQ(shell_may_open(shell, c.target), c.allowed) << c.page << " -> " << c.target;
  }
}

TEST_F(ShellTest, SchemeAnswers) {
  // A plain text answer is wrapped in a generated page, with its markup characters escaped so that
  // they show as text.
  shell_load(shell, "test:typed");
  EXPECT_NE(markup(shell).find("<pre style=\"white-space:pre-wrap\">plain &lt;b&gt;</pre>"),
            std::string::npos)
      << markup(shell);
  // The generated page is UTF-8 although the answer was labelled koi8-r. The direct fetch below
  // shows the label as the handler gave it, before the page is built.
  EXPECT_STREQ(velt_document_charset(shell->doc), "UTF-8");
  FetchJob job;
  scheme_fetch(scheme_find("test:typed"), "test:typed", &job);
  EXPECT_STREQ(job.response.content_type, "text/plain");
  EXPECT_STREQ(job.response.charset, "koi8-r");
  // The response filled in by scheme_fetch is the caller's to release.
  response_free(&job.response);

  // A handler's failure becomes an error page under the address asked for, with the handler's
  // message as the reason.
  shell_load(shell, "test:missing");
  EXPECT_STREQ(shell_url(shell), "test:missing");
  EXPECT_NE(markup(shell).find("<p>test:missing</p><p>not found</p>"), std::string::npos);
}

TEST_F(ShellTest, SchemeSubresourcesArriveAtOnce) {
  shell_load(shell, "test:sheets");
  ASSERT_EQ(shell->res_count, 2);
  // The sheet with a registered scheme is answered during the load itself, so its record is
  // already in state 1 while the http one still waits in state 0. That one waiting record keeps
  // the page in load state 2.
  EXPECT_EQ(shell->res[0].state, 1);
  EXPECT_EQ(shell->res[1].state, 0);  // http from a test: page goes to the queue
  EXPECT_EQ(shell->load_state, 2);
  uint8_t *data = nullptr;
  size_t len = 0;
  // A result of 0 hands the caller a buffer to free, 1 means that the bytes are still on their
  // way, and -1 that there are none to expect.
  ASSERT_EQ(shell_resource(shell, "test:css", &data, &len), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(data), len), "p { margin: 0 }");
  // The buffer carries a zero byte beyond its stated length, so text parsers may read it as a C
  // string.
  EXPECT_EQ(data[len], 0);
  free(data);
  const char *text = nullptr;
  EXPECT_EQ(shell_loading(shell, &text), 1);
  EXPECT_STREQ(text, "Loading (1)...");
  // The request to port 9 is expected to fail. A failed sheet, state 2, still lets the page finish
  // and does not hold it in the loading state.
  ASSERT_TRUE(pump(shell, [&] { return shell->load_state == 0; }));
  EXPECT_EQ(shell->res[1].state, 2);
  EXPECT_EQ(shell_resource(shell, "http://127.0.0.1:9/s.css", &data, &len), -1);

  // Overwriting the address turns the same shell into one showing a web page, from which a test:
  // subresource is refused at once.
  snprintf(shell->url, sizeof shell->url, "http://127.0.0.1:9/");
  EXPECT_EQ(shell_resource(shell, "test:refused", &data, &len), -1);
}

TEST_F(ShellTest, PagesFromNginx) {
  NEED_NGINX();
  Nginx n;
  ASSERT_TRUE(n.ok);
  n.dir.write("www/t.txt", "a <b> & c\n");
  n.dir.write("www/i.png", "\x89PNG not really");
  n.dir.write("www/s.css", "p { color: red }");
  n.dir.write("www/p.html",
              "<link rel=stylesheet href=s.css><link rel=stylesheet href=s.css><img src=i.png>"
              "<img src='data:image/png,x'><script src=j.js></script><p>page</p>");

  ASSERT_TRUE(load(shell, n.url("/t.txt")));
  EXPECT_EQ(rec.urls.front(), n.url("/t.txt"));
  EXPECT_NE(markup(shell).find("<pre style=\"white-space:pre-wrap\">a &lt;b&gt; &amp; c\n</pre>"),
            std::string::npos)
      << markup(shell);
  EXPECT_EQ(shell->addr_class, NET_THIS_MACHINE);

  // An image answer gets a generated page around one img element. Its bytes are stored as the
  // record for that address, so the element is served from them and the server sees a single
  // request.
  ASSERT_TRUE(load(shell, n.url("/i.png")));
  Node *img = first(shell, "img");
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(velt_element_get_attr(img, "src"), n.url("/i.png"));
  ShellResource *kept = resource_find(shell, n.url("/i.png").c_str());
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->state, 3);  // the page's answer, handed to the first layout
  EXPECT_TRUE(n.requested("/i.png", 1));
  uint8_t *data = nullptr;
  size_t len = 0;

  ASSERT_TRUE(load(shell, n.url("/p.html")));
  // The sheet once, the image; no script (scripts are off). The engine's
  // own requests come after the preloads.
  ASSERT_GE(shell->res_count, 2);
  // Both link elements name the same sheet and share one record, so the image comes second. The
  // script would have been listed too if scripts were on.
  EXPECT_EQ(shell->res[0].url, n.url("/s.css"));
  EXPECT_EQ(shell->res[1].url, n.url("/i.png"));
  EXPECT_EQ(resource_find(shell, n.url("/j.js").c_str()), nullptr);
  ASSERT_EQ(shell_resource(shell, n.url("/s.css").c_str(), &data, &len), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(data), len), "p { color: red }");
  free(data);
  // Unlike an image, a sheet is still there after it was handed out, and the log confirms that it
  // was fetched once.
  ASSERT_EQ(shell_resource(shell, n.url("/s.css").c_str(), &data, &len), 0);  // kept for restyles
  free(data);
  EXPECT_TRUE(n.requested("/s.css", 1));
}

TEST_F(ShellTest, StyleSheetPendingUntilItArrives) {
  RawServer raw;
  shell_load(shell, raw.url("/linking/s").c_str());
  // Waiting for the document alone is deliberate: the server holds the sheet back, so waiting for
  // the complete load would not end.
  ASSERT_TRUE(pump(shell, [&] { return shell->doc != nullptr; }));
  EXPECT_EQ(shell->load_state, 2);
  uint8_t *data = nullptr;
  size_t len = 0;
  std::string sheet = raw.url("/wait/s.css");
  // Asking twice while the sheet is on its way gives 1 both times and must not send another
  // request; the count at the end relies on this.
  EXPECT_EQ(shell_resource(shell, sheet.c_str(), &data, &len), 1);
  EXPECT_EQ(shell_resource(shell, sheet.c_str(), &data, &len), 1);
  // Requesting the /open/ address makes the server let go of the answer held under /wait/.
  auto opened = fetch(raw.url("/open/s.css"));
  ASSERT_TRUE(loaded(shell));
  ASSERT_EQ(shell_resource(shell, sheet.c_str(), &data, &len), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(data), len), "p{}");
  free(data);
  EXPECT_EQ(shell->restyle_due, 0);  // the first layout had it
  EXPECT_GT(shell->content_h, 0);
  int asked = 0;
  // The space after the path makes the match exact, and searching from position 0 with rfind tests
  // for a prefix.
  for (const auto &seen : raw.requests()) asked += seen.raw.rfind("GET /wait/s.css ", 0) == 0;
  EXPECT_EQ(asked, 1);
}

TEST_F(ShellTest, ImagesAreHandedOverOnceAndFontsKept) {
  NEED_NGINX();
  Nginx n;
  ASSERT_TRUE(n.ok);
  n.dir.write("www/i.png", "image");
  n.dir.write("www/f.woff2", "font");
  n.dir.write("www/p.html", "<img src=i.png><p>page</p>");
  ASSERT_TRUE(load(shell, n.url("/p.html")));
  std::string image = n.url("/i.png"), font = n.url("/f.woff2");
  // Waiting for records of kind 3 covers the image. Its arrival sets images_due, so the layout
  // knows that it has bytes to collect.
  ASSERT_TRUE(pump(shell, [&] { return shell_pending(shell, 3) == 0; }));
  EXPECT_EQ(shell->images_due, 1);
  uint8_t *data = nullptr;
  size_t len = 0;
  // The first request hands the bytes over and moves the record from state 1 to 3. The next one
  // finds nothing left, starts a new fetch and answers 1, which is why two requests for the image
  // are expected in the log.
  ASSERT_EQ(shell_resource(shell, image.c_str(), &data, &len), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(data), len), "image");
  free(data);
  EXPECT_EQ(resource_find(shell, image.c_str())->state, 3);
  EXPECT_EQ(shell_resource(shell, image.c_str(), &data, &len), 1);  // asked again
  ASSERT_TRUE(pump(shell, [&] { return shell_pending(shell, -1) == 0; }));
  ASSERT_EQ(shell_resource(shell, image.c_str(), &data, &len), 0);
  free(data);
  EXPECT_TRUE(n.requested("/i.png", 2));

  EXPECT_EQ(shell_resource(shell, font.c_str(), &data, &len), 1);  // not styling: kind 3 at first
  EXPECT_EQ(resource_find(shell, font.c_str())->kind, 3);
  // The flag is cleared first, so the 1 seen afterwards can only come from the font's arrival. The
  // record changes to kind 1 at that point and is then kept like a sheet, so both reads succeed
  // after a single request.
  shell->restyle_due = 0;
  ASSERT_TRUE(pump(shell, [&] { return shell_pending(shell, -1) == 0; }));
  EXPECT_EQ(resource_find(shell, font.c_str())->kind, 1);
  EXPECT_EQ(shell->restyle_due, 1);
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(shell_resource(shell, font.c_str(), &data, &len), 0);
    free(data);
  }
  EXPECT_TRUE(n.requested("/f.woff2", 1));

  // An address the server does not have is pending at first like any other and turns into -1 once
  // the answer is in.
  EXPECT_EQ(shell_resource(shell, n.url("/none.png").c_str(), &data, &len), 1);
  ASSERT_TRUE(pump(shell, [&] { return shell_pending(shell, -1) == 0; }));
  EXPECT_EQ(shell_resource(shell, n.url("/none.png").c_str(), &data, &len), -1);
}

TEST_F(ShellTest, ImagePageQuotesItsAddress) {
  NEED_NGINX();
  Nginx n;
  ASSERT_TRUE(n.ok);
  n.dir.write("www/i.png", "image");
  // The address contains double quotes. If they reached the generated markup unescaped, the src
  // value would end early and the rest would become an onload attribute; a count of one attribute
  // rules that out.
  std::string url = n.url("/i.png?\"onload=\"alert(1)");
  ASSERT_TRUE(load(shell, url));
  Node *img = first(shell, "img");
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(velt_element_attr_count(img), 1);
  EXPECT_EQ(velt_element_get_attr(img, "src"), url);
}

TEST_F(ShellTest, SupersededAnswersAreFreedWithoutEffect) {
  RawServer raw;
  // The server holds this answer back, so the next load replaces it while it is still under way.
  shell_load(shell, raw.url("/wait/a").c_str());
  shell_load(shell, "test:new");
  Node *doc = shell->doc;
  auto opened = fetch(raw.url("/open/a"));
  // If this request failed, the held answer would never come and next_job would wait for nothing.
  ASSERT_EQ(opened->rc, 0);
  ASSERT_TRUE(next_job(shell));
  // The same document pointer means that the page was neither rebuilt nor replaced. The history
  // count of 1 shows that the abandoned load left no entry.
  EXPECT_EQ(shell->doc, doc);
  EXPECT_STREQ(shell_url(shell), "test:new");
  EXPECT_EQ(shell->hist_count, 1);

  shell_load(shell, raw.url("/wait/b").c_str());
  // The same again with a network page as the replacement: the late answer must not be mistaken
  // for that of the newer load. History grows from 1 to 2, by the newer page alone.
  ASSERT_TRUE(load(shell, raw.url("/as/text/html")));
  doc = shell->doc;
  auto opened_b = fetch(raw.url("/open/b"));
  ASSERT_TRUE(next_job(shell));
  EXPECT_EQ(shell->doc, doc);
  EXPECT_EQ(shell_url(shell), raw.url("/as/text/html"));
  EXPECT_EQ(shell->hist_count, 2);
  EXPECT_EQ(markup(shell).find("late"), std::string::npos);
}

TEST_F(ShellTest, FramesRefuseDownloadsAndPagesThatForbidFraming) {
  RawServer raw;
  shell_load(shell, "test:top");
  Shell *child = shell_new(nullptr, nullptr, 0);
  // Setting the parent and depth by hand is enough to make this shell a frame; no frame element is
  // involved.
  child->parent = shell;
  child->depth = 1;
  const struct {
    const char *path, *message;
  } cases[] = {
      {"/as/application/octet-stream", "Files are not downloaded from frames"},
      {"/noframe", "This site does not allow its pages in frames"},
  };
  for (const auto &c : cases) {
    ASSERT_TRUE(load(child, raw.url(c.path)));
    // A null spool shows that no download to a file was begun; the refusal appears as an error
    // page inside the frame.
    EXPECT_EQ(child->spool, nullptr);
    EXPECT_STREQ(shell_url(child), raw.url(c.path).c_str());
    EXPECT_NE(markup(child).find(std::string("<title>Error</title>")), std::string::npos);
    EXPECT_NE(markup(child).find(std::string("<p>") + c.message + "</p>"), std::string::npos)
        << markup(child);
  }
  // The refusals leave the frame usable: an ordinary page still loads in it.
  ASSERT_TRUE(load(child, raw.url("/as/text/html")));
  EXPECT_NE(markup(child).find("typed body"), std::string::npos);
  // The child points to the fixture's shell as its parent, so it is freed while that shell still
  // exists.
  shell_free(child);
}

}  // namespace

namespace {

// nginx asking for Basic authentication below /private/: user "user", password "right".
struct LoginNginx : Nginx {
  // Stays false unless the server started and openssl produced a hash, so a test can stop early
  // with a clear cause.
  bool ready = false;
  LoginNginx() : Nginx("", "", "    location /private/ { auth_basic \"Test Realm\"; auth_basic_user_file htpasswd; }\n") {
    RunResult hash = run_program({"openssl", "passwd", "-apr1", "right"});
    if (!ok || !hash.exited(0)) return;
    // nginx reads the password file relative to its configuration folder.
    dir.write("htpasswd", "user:" + hash.out);
    dir.write("www/private/p.html", "<p>secret page</p>");
    ready = true;
  }
};

// Loads the server's protected page, which asks for a login; page gets its URL.
void load_login_page(ShellTest &t, LoginNginx &n, std::string *page) {
  // A failed ASSERT returns from this helper alone, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
  // ASSERT also needs a function returning void, hence the output pointer for the address.
  ASSERT_TRUE(n.ready);
  *page = n.url("/private/p.html");
  ASSERT_TRUE(t.load(t.shell, *page));
  ASSERT_STREQ(shell_url(t.shell), "about:auth") << markup(t.shell);
}

TEST_F(ShellTest, LoginThroughTheLoginPage) {
  NEED_NGINX();
  LoginNginx n;
  std::string page;
  ASSERT_NO_FATAL_FAILURE(load_login_page(*this, n, &page));
  EXPECT_NE(markup(shell).find("<code>Test Realm</code>"), std::string::npos);
  EXPECT_EQ(markup(shell).find("not encrypted"), std::string::npos);

  // %3A decodes to a colon. Basic authentication joins name and password with a colon, so a name
  // containing one could not be told apart from its password.
  shell_open(shell, "about:auth", "user=a%3Ab&password=x&login=1", 1);
  EXPECT_NE(markup(shell).find("A user name cannot hold a colon."), std::string::npos);

  // Cancelling shows the body that came with the server's refusal, under the page's own address,
  // and drops the pending login.
  shell_open(shell, "about:auth", "user=u&password=x&cancel=1", 1);
  EXPECT_EQ(shell_url(shell), page);
  EXPECT_NE(markup(shell).find("401 Authorization Required"), std::string::npos) << markup(shell);
  EXPECT_EQ(shell->login_url, nullptr);

  // The cancelled login is gone, so the page is loaded again to be asked anew. A wrong password
  // then leads back to the login page with a message.
  ASSERT_TRUE(load(shell, page));
  shell_open(shell, "about:auth", "user=user&password=wrong&login=1", 1);
  ASSERT_TRUE(loaded(shell));
  EXPECT_STREQ(shell_url(shell), "about:auth");
  EXPECT_NE(markup(shell).find("Wrong user name or password."), std::string::npos) << markup(shell);

  shell_open(shell, "about:auth", "user=user&password=right&login=1", 1);
  ASSERT_TRUE(loaded(shell));
  EXPECT_EQ(shell_url(shell), page);
  EXPECT_NE(markup(shell).find("secret page"), std::string::npos);
  EXPECT_TRUE(wait_until([&] {  // nginx logs after it answered
    for (const std::string &l : n.log())
      if (l.find(" 200 ") != std::string::npos && l.find(" user ") != std::string::npos) return true;
    return false;
  }));
  // Accepted logins are not tied to this shell; without clearing them the next test would get the
  // page without being asked.
  net_auth_clear(0);
}

// The Log in button posts the login form as a click does; the page it sends
// to is the server on this machine that asked, which a public page cannot reach.
TEST_F(ShellTest, LoginFormReachesTheServerOnThisMachine) {
  NEED_NGINX();
  LoginNginx n;
  std::string page;
  ASSERT_NO_FATAL_FAILURE(load_login_page(*this, n, &page));
  velt_element_set_attr(first(shell, "input[name=user]"), "value", "user");
  velt_element_set_attr(first(shell, "input[name=password]"), "value", "right");
  // The button is passed along because its name, login, has to be among the posted fields; it
  // tells logging in from cancelling.
  shell_form_submit(shell, first(shell, "form"), first(shell, "button[name=login]"));
  ASSERT_TRUE(loaded(shell));
  EXPECT_EQ(shell_url(shell), page);
  EXPECT_NE(markup(shell).find("secret page"), std::string::npos) << markup(shell);
  EXPECT_EQ(shell_load_error(shell), nullptr);

  // The same server and path are the target, but now the form sits on a page with a public
  // address. The post is refused for where it comes from, and shell_load_error gives the same
  // reason as the page.
  shell_load_html(shell, ("<form method=post action='" + page + "'><button>go</button></form>").c_str(),
                  "http://public.test/");
  ASSERT_TRUE(loaded(shell));
  shell_form_submit(shell, first(shell, "form"), first(shell, "button"));
  ASSERT_TRUE(loaded(shell));
  EXPECT_NE(markup(shell).find("a public page may not reach the local network"), std::string::npos)
      << markup(shell);
  EXPECT_STREQ(shell_load_error(shell), "a public page may not reach the local network");
  net_auth_clear(0);
}

}  // namespace
