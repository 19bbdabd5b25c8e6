// The script host of a shell, through the fake script engine and directly.
#include <cmath>
#include <limits>
#include <thread>

#include "script_helpers.h"

namespace shell_test {
namespace {

TEST_F(ScriptShellTest, AlertsAndConsoleLinesKeepControlBytesOffTheTerminal) {
  // debug_level is shared by the process, so it is put back right after the step.
  int saved_level = debug_level;
  debug_level = 1;
  // The doubled backslashes leave escapes such as \x1b in the page's text, and the fake engine
  // turns them into bytes. The digit after console is the kind of line: 2 an error, 1 a warning, 0
  // a log.
  std::string err = stderr_of([&] {
    ASSERT_TRUE(
        run_html("<script>alert hello\nalert a\\x1bb\\x07c\\x7fd\\x09e\nconsole 2 bad\\x1b[31m\n"
                 "console 1 careful\nconsole 0 note</script>",
                 "about:blank"));
  });
  debug_level = saved_level;
  EXPECT_TRUE(has(err, "alert: hello\n")) << err;
  // Escape, bell and delete each become a question mark, while the tab passes through.
  EXPECT_TRUE(has(err, "alert: a?b?c?d\te\n")) << err;
  EXPECT_TRUE(has(err, "js error: bad?[31m")) << "errors are logged at level 1: " << err;
  EXPECT_FALSE(has(err, "careful")) << "warnings are logged at level 2";
  EXPECT_FALSE(has(err, "note")) << "logs are logged at level 2";
  EXPECT_FALSE(has(err, "\x1b")) << err;
  // The trail keeps lines that level 1 held back from standard error.
  std::string log = trail();
  EXPECT_TRUE(has(log, "js warn: careful")) << log;
  EXPECT_TRUE(has(log, "js log: note")) << log;
  // The host's status slot gets the text as the page wrote it.
  EXPECT_EQ(rec.statuses, (std::vector<std::string>{"hello", "a\033b\007c\177d\te"}));
}

TEST_F(ScriptShellTest, NoNewWindowWhileThePageStarts) {
  // The script runs during loading, before any click, so its request is logged and dropped.
  ASSERT_TRUE(run_html("<script>open http://a.test/new.html</script>", "http://a.test/page.html"));
  EXPECT_TRUE(has(trail(), "no window without a click: http://a.test/new.html"));
  EXPECT_EQ(shell->window_url, nullptr);
}

// Does nothing: the rows below need a host whose open_window slot is filled, not a window.
void window_slot(void *, const char *) {}

// Type 0 navigates, and type 1 does so replacing the history entry; without activation the
// navigation is marked as made by the page. Type 2 wants a new window: it is ignored without
// activation, goes to window_url if the host can open windows, and otherwise navigates this shell.
// Type 3 asks for a form to be submitted.
TEST_F(ShellTest, WindowRequestsByTypeAndActivation) {
  struct Row {
    int type, activation;
    bool has_window_slot;
    const char *nav, *window;
    int replace, by_page, submit;
  } rows[] = {
      {0, 0, false, "u", nullptr, 0, 1, 0},     {1, 0, false, "u", nullptr, 1, 1, 0},
      {0, 1, false, "u", nullptr, 0, 0, 0},     {2, 0, true, nullptr, nullptr, 0, 0, 0},
      {2, 1, true, nullptr, "u", 0, 0, 0},      {2, 1, false, "u", nullptr, 0, 0, 0},
      {3, 0, false, nullptr, nullptr, 0, 0, 1},
  };
  for (const Row &r : rows) {
    Shell *s = shell_new(&recording_host, &rec, 1);
    if (r.has_window_slot) s->host.open_window = window_slot;
    s->activation = r.activation;
    // Two requests in a row: the later address must replace the earlier one, so "old" may not turn
    // up in any row.
    shell_window_request(s, "old", r.type);
    shell_window_request(s, "u", r.type);
    std::string where = "type " + std::to_string(r.type) + " activation " + std::to_string(r.activation);
    EXPECT_STREQ(s->nav_url, r.nav) << where;
    EXPECT_STREQ(s->window_url, r.window) << where;
    // The two flags describe a navigation, so they are compared just where one is expected.
    if (r.nav) {
      EXPECT_EQ(s->nav_replace, r.replace) << where;
      EXPECT_EQ(s->nav_by_page, r.by_page) << where;
    }
    EXPECT_EQ(s->submit_due, r.submit) << where;
    shell_free(s);
  }
}

TEST_F(ScriptShellTest, HistoryChangesStayWithinThePagesOrigin) {
  ASSERT_TRUE(run_html("<p>page", "http://a.test/dir/p.html"));
  ASSERT_EQ(shell->hist_count, 1);
  shell->scroll_y = 40;
  // The last argument 1 adds an entry. The entry being left gets the current scroll offset, 40, so
  // that going back can return there.
  shell_history_url(shell, "http://a.test/dir/q.html", 1);
  EXPECT_STREQ(shell_url(shell), "http://a.test/dir/q.html");
  EXPECT_EQ(shell->hist_count, 2);
  EXPECT_EQ(shell->hist_scroll[0], 40) << "the left entry keeps its scroll offset";
  EXPECT_EQ(rec.last_url(), "http://a.test/dir/q.html");
  // With 0 the current entry is rewritten: the count stays 2 and entry 1 holds the new address.
  shell_history_url(shell, "http://a.test/r.html#x", 0);
  EXPECT_STREQ(shell_url(shell), "http://a.test/r.html#x");
  EXPECT_EQ(shell->hist_count, 2);
  EXPECT_STREQ(shell->hist_url[1], "http://a.test/r.html#x");
  // Another host is another origin, so the address and the history stay as they were and the
  // refusal is logged.
  shell_history_url(shell, "http://b.test/x.html", 1);
  EXPECT_STREQ(shell_url(shell), "http://a.test/r.html#x");
  std::string log = trail();
  EXPECT_TRUE(has(log, "url http://a.test/dir/q.html\n")) << log;
  EXPECT_TRUE(has(log, "url http://a.test/r.html#x (replaced)")) << log;
  EXPECT_TRUE(has(log, "not this page's address: http://b.test/x.html")) << log;

  clear_engine_log();
  // The same rules reached from a script, where "/two.html" is first resolved against the page's
  // address.
  ASSERT_TRUE(run_html("<script>push /two.html\npush http://c.test/</script>", "http://a.test/one.html"));
  log = trail();
  EXPECT_TRUE(has(log, "url http://a.test/two.html")) << log;
  EXPECT_TRUE(has(log, "not this page's address: http://c.test/")) << log;
}

TEST_F(ScriptShellTest, ScrollAndViewport) {
  shell->view_w = 800;
  shell->view_h = 566;
  // The viewport line gives width, height and the two scroll offsets, so the scroll must already
  // be in force for the next command of the same script.
  ASSERT_TRUE(run_html("<script>scroll 0 300\nviewport</script>", "about:blank"));
  EXPECT_TRUE(has(engine_text(), "viewport 800 566 0 300\n")) << engine_text();

  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    float y;
    int32_t want;
  } rows[] = {
      {12.9f, 12}, {-12.9f, -12}, {1e20f, 0x3FFFFFFF}, {-1e20f, -0x3FFFFFFF}, {NAN, 7}, {inf, 7}, {-inf, 7},
  };
  for (const auto &r : rows) {
    // Starting from 7 each time makes an ignored call visible. Offsets are cut towards zero, 12.9
    // to 12 and -12.9 to -12, and huge ones stop at 0x3FFFFFFF either way, because converting a
    // float outside the integer's range is undefined. NaN and the infinities change nothing.
    shell->scroll_y = 7;
    shell_set_scroll(shell, 5, r.y);
    EXPECT_EQ(shell->scroll_y, r.want) << r.y;
  }
}

TEST_F(ScriptShellTest, EventsCancelledByTheTargetsAttribute) {
  ASSERT_TRUE(run_html("<p id=a data-cancel='keydown click'>a<p id=b>b", "about:blank"));
  Node *a = first(shell, "#a"), *b = first(shell, "#b");
  // A nonzero result means the event was cancelled. data-cancel on a lists click but not keyup,
  // and b has no such list, so just the first call is cancelled; the engine sees all three.
  EXPECT_NE(shell_fire_event(shell->doc, a, "click", nullptr, 0, 1, 2), 0);
  EXPECT_EQ(shell_fire_event(shell->doc, a, "keyup", "Enter", 0, 0, 0), 0);
  EXPECT_EQ(shell_fire_event(shell->doc, b, "click", nullptr, 0, 0, 0), 0);
  EXPECT_TRUE(has(engine_text(), "event click a\nevent keyup a Enter\nevent click b\n")) << engine_text();
}

// nginx serving the pages of these tests.
struct Site {
  Nginx n;
  Site() {
    // The file is itself a script for the fake engine, so the same text serves as a script to run
    // and as a body to fetch.
    n.dir.write("www/s.js", "console 0 from s.js\n");
    n.dir.write("www/t.txt", "text");
    n.dir.write("www/blank.html", "<p>blank");
  }
  std::string url(const std::string &path) const { return n.url(path); }
};

TEST_F(ScriptShellTest, FetchesOfThePageAndOfItsOwnThread) {
  NEED_NGINX();
  Site site;
  ASSERT_TRUE(site.n.ok);
  site.n.dir.write(
      "www/page.html",
      "<script src=s.js></script><script>fetch s.js\nthread-fetch /t.txt\nfetch /t.txt</script>");
  ASSERT_TRUE(run_url(site.url("/page.html")));
  // The page can be done before the engine's own thread is, so its result must be awaited before
  // the log is read.
  ASSERT_TRUE(engine_thread_done());
  std::string log = engine_text();
  EXPECT_TRUE(has(log, "run " + site.url("/s.js") + "\n")) << log;
  EXPECT_TRUE(has(log, "fetch " + site.url("/s.js") + " 200 console 0 from s.js")) << log;
  EXPECT_TRUE(has(log, "fetch " + site.url("/t.txt") + " 200 text")) << log;
  EXPECT_TRUE(has(log, "thread-fetch " + site.url("/t.txt") + " 200 text")) << log;
  EXPECT_TRUE(has(trail(), "script request GET " + site.url("/t.txt") + ": HTTP 200")) << trail();
  // The preloaded script is handed over once; the page's own fetch asks again.
  EXPECT_TRUE(site.n.requested("/s.js", 2));
  // One request from the page's fetch and one from the thread's.
  EXPECT_TRUE(site.n.requested("/t.txt", 2));
}

// The same GET on the main thread and on a thread of the engine's own.
std::string fetch_twice(const std::string &target) {
  return "<script>fetch " + target + "\nthread-fetch " + target + "</script>";
}

bool both_failed(const std::string &target) {
  std::string log = engine_text();
  // The leading newline keeps the first search from matching inside a "thread-fetch" line, which
  // ends in the same words. It relies on some earlier line in the log.
  return has(log, "\nfetch " + target + " failed") && has(log, "thread-fetch " + target + " failed");
}

TEST_F(ScriptShellTest, PluginRequestsCarryThePageAndTheShellsFlags) {
  NEED_NGINX();
  Site site;
  ASSERT_TRUE(site.n.ok);
  TempDir files("script-files");
  // A file that exists and can be read, so a failure comes from the rules for pages and not from a
  // missing file.
  std::string secret = "file://" + files.write("secret.txt", "secret");
  // A page of this machine may read a loopback server, but no file.
  site.n.dir.write("www/files.html", fetch_twice(secret));
  ASSERT_TRUE(run_url(site.url("/files.html")));
  ASSERT_TRUE(engine_thread_done());
  EXPECT_TRUE(both_failed(secret)) << engine_text();

  // A public page reaches no loopback server, whatever flags the engine set.
  clear_engine_log();
  std::string t = site.url("/t.txt");
  // The markup is handed over directly, so the page counts as public without any request to that
  // host. The target is the loopback server that a local page may read.
  ASSERT_TRUE(run_html(fetch_twice(t), "http://public.test/p.html"));
  ASSERT_TRUE(engine_thread_done());
  EXPECT_TRUE(both_failed(t)) << engine_text();
  // Zero requests: the fetches were refused before they reached the server, not just hidden from
  // the page.
  EXPECT_TRUE(site.n.requested("/t.txt", 0));
}

// Media requests go through shell->net, which has to know the current page: the same loopback
// address is allowed to a loopback page and refused to a public one, and files are refused to
// both.
TEST_F(ShellTest, MediaRequestsCarryThePageAndTheShellsFlags) {
  NEED_NGINX();
  Site site;
  ASSERT_TRUE(site.n.ok);
  TempDir files("media-files");
  std::string secret = "file://" + files.write("clip.webm", "clip");
  std::string loopback = site.url("/t.txt");
  const struct {
    bool from_loopback;
    std::string url;
    int rc;
  } rows[] = {
      {true, loopback, 0},
      {true, secret, -1},
      {false, loopback, -1},
      {false, secret, -1},
  };
  for (const auto &r : rows) {
    if (r.from_loopback)
      ASSERT_TRUE(load(shell, site.url("/blank.html")));
    else
      shell_load_html(shell, "<p>public", "http://public.test/");
    Request req{};
    req.url = r.url.c_str();
    Response resp{};
    EXPECT_EQ(shell_media_request(shell->net, &req, &resp), r.rc) << r.url << " from " << shell_url(shell);
    velt_response_free(&resp);
  }
  // One request over all four rows, the one that was allowed.
  EXPECT_TRUE(site.n.requested("/t.txt", 1));
}

TEST_F(ShellTest, MainThreadFetchesEndAfterTheLimit) {
  RawServer raw;
  ASSERT_TRUE(load(shell, raw.url("/as/text/html")));
  double saved = script_fetch_limit;
  // The limit is in seconds and global. "/hold" does not answer until "/release" is asked for, so
  // it is the limit that ends both waits below.
  script_fetch_limit = 0.5;
  std::string hold = raw.url("/hold");
  Request req{};
  req.url = hold.c_str();
  req.method = "POST";
  Response resp{};
  EXPECT_EQ(shell_script_fetch(shell, &req, &resp, 0), -1) << "through the network";
  velt_response_free(&resp);
  // A preloaded record that never arrives.
  resource_add(shell, hold.c_str(), 2);
  // No method means GET, as the log line further down shows. The request now finds the record
  // added above and waits for that instead of going to the network.
  req.method = nullptr;
  EXPECT_EQ(shell_script_fetch(shell, &req, &resp, 0), -1) << "waiting for the record";
  velt_response_free(&resp);
  script_fetch_limit = saved;
  EXPECT_TRUE(has(trail(), "script request POST " + hold + ": timed out")) << trail();
  EXPECT_TRUE(has(trail(), "script request GET " + hold + ": timed out")) << trail();
  // Let the server finish the held requests, after both time-outs have been seen.
  auto released = fetch(raw.url("/release"));
  EXPECT_EQ(released->rc, 0);
}

// The same request for "test:css" is made three times: it works on the main thread of a test:
// page, and fails on another thread and from a web page.
TEST_F(ShellTest, RegisteredSchemesOnlyOnTheMainThreadOfTheirOwnPages) {
  shell_load(shell, "test:page");
  ASSERT_TRUE(shell->doc);
  Request req{};
  req.url = "test:css";
  Response resp{};
  ASSERT_EQ(shell_script_fetch(shell, &req, &resp, 0), 0);
  EXPECT_EQ(resp.status, 200);
  EXPECT_STREQ(resp.url, "test:css");
  EXPECT_STREQ(resp.headers, "content-type: text/css\r\n");
  EXPECT_EQ(std::string(resp.body, resp.len), "p { margin: 0 }");
  velt_response_free(&resp);
  // A scheme that is registered but has nothing under this name fails like any other fetch.
  req.url = "test:missing";
  EXPECT_EQ(shell_script_fetch(shell, &req, &resp, 0), -1);

  req.url = "test:css";
  // Starts as success, so the -1 has to come from the call. The thread is joined before rc, req
  // and resp are used again, as it works on them by reference.
  int rc = 0;
  std::thread other([&] { rc = shell_script_fetch(shell, &req, &resp, 0); });
  other.join();
  EXPECT_EQ(rc, -1) << "a scheme handler runs on the main thread only";

  shell_load_html(shell, "<p>web", "http://a.test/");
  EXPECT_EQ(shell_script_fetch(shell, &req, &resp, 0), -1) << "not from a web page";
}

}  // namespace
}  // namespace shell_test
