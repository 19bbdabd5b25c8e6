// Page readiness and the tick: meta refresh, fragments and restored scroll
// offsets, the relayout throttle on an injected clock, PNG output.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "debug.h"
#include "script_helpers.h"
#include "shell_helpers.h"

using namespace fetch_test;
using namespace shell_test;

namespace {

// Time in seconds as the shell sees it once fake_clock is installed. It stands still until a test
// changes it, so delays can be compared exactly.
double fake_now = 1000;
double fake_clock() {
  return fake_now;
}

struct TickTest : ShellTest {
  void SetUp() override {
    ShellTest::SetUp();
    velt_fonts_stub(1);
  }
  void TearDown() override {
    // shell_clock is a global pointer, so the real clock is put back before the next test can run
    // on a frozen one.
    shell_clock = now_seconds;
    ShellTest::TearDown();
  }
  void use_fake_clock() {
    // The value is reset as well, because an earlier test may have moved it on.
    fake_now = 1000;
    shell_clock = fake_clock;
  }
  // Ticks (routing jobs) until done holds.
  bool tick_until(const std::function<bool()> &done) {
    // The tick runs inside the condition, so each check first lets timers and relayouts proceed
    // and then looks at the result.
    return pump(shell, [&] {
      int32_t changed = 0;
      shell_tick(shell, &changed);
      return done();
    });
  }
};

TEST_F(TickTest, RefreshContentIsRead) {
  use_fake_clock();
  const struct {
    const char *content, *target;  // target NULL: no refresh
    int32_t delay;
  } cases[] = {
      {"5; url=next.html", "http://127.0.0.1:9/d/next.html", 5000},
      {"x5", nullptr, -1},
      {"0", "http://127.0.0.1:9/d/page.html", 0},
      {" \n.5 , URL = 'q.html' junk", "http://127.0.0.1:9/d/q.html", 500},
      {"2;url=&quot;a b.html&quot;x", "http://127.0.0.1:9/d/a b.html", 2000},
      {"1; urlx.html", "http://127.0.0.1:9/d/urlx.html", 1000},
      {"3, url next.html", "http://127.0.0.1:9/d/url next.html", 3000},
  };
  // The delay is read in seconds and kept in milliseconds, so .5 gives 500. A quoted target ends
  // at its closing quote, which drops "junk" and the trailing x. Where url is not followed by an
  // equals sign, the remaining text is itself the target: "urlx.html" stays whole. A number
  // without a target means the page's own address.
  for (const auto &c : cases) {
    std::string html = std::string("<meta http-equiv=REFRESH content=\"") + c.content + "\"><p>x";
    shell_load_html(shell, html.c_str(), "http://127.0.0.1:9/d/page.html");
    ASSERT_NE(shell->doc, nullptr);
    // EXPECT_STREQ accepts two null pointers as equal, so the row without a refresh needs no
    // special case.
    EXPECT_STREQ(shell->refresh_url, c.target) << c.content;
    EXPECT_EQ(shell_refresh_delay(shell), c.delay) << c.content;
  }
  // The first meta that gives a refresh wins; one that does not is passed over.
  shell_load_html(shell,
                  "<meta http-equiv=refresh content=no><meta http-equiv=refresh content='7;url=b'>"
                  "<meta http-equiv=refresh content='1;url=c'>",
                  "http://127.0.0.1:9/d/page.html");
  // The content "no" has no number and is skipped. The second element then wins, although the
  // third has a shorter delay.
  EXPECT_STREQ(shell->refresh_url, "http://127.0.0.1:9/d/b");
}

TEST_F(TickTest, RefreshMovesOnWhenDue) {
  NEED_NGINX();
  Nginx n;
  ASSERT_TRUE(n.ok);
  n.dir.write("www/wait.html", "<meta http-equiv=refresh content='5; url=next.html'><p>wait");
  n.dir.write("www/next.html", "<title>Next</title><p>next");
  use_fake_clock();
  ASSERT_TRUE(load(shell, n.url("/wait.html")));
  int32_t changed = 0;
  // Of the 5 seconds 0.1 remains, so about 100 ms are due. The range of 99 to 101 allows for
  // rounding in the floating-point sum.
  fake_now += 4.9;
  int32_t delay = shell_tick(shell, &changed);
  EXPECT_GE(delay, 99);
  EXPECT_LE(delay, 101);
  EXPECT_EQ(shell_url(shell), n.url("/wait.html"));
  fake_now += 0.1;
  EXPECT_EQ(shell_tick(shell, &changed), 0);  // the load started: call again at once
  // The document is tested first because it may be null while the new page is loading.
  ASSERT_TRUE(
      tick_until([&] { return shell->doc && shell->load_state == 0 && !strcmp(shell->title, "Next"); }));
  EXPECT_EQ(shell_url(shell), n.url("/next.html"));
  EXPECT_EQ(shell->hist_count, 1);  // a refresh replaces the history entry
  EXPECT_EQ(rec.titles.back(), "Next");
}

TEST_F(TickTest, LoneZeroReloadsInPlace) {
  NEED_NGINX();
  Nginx n;
  ASSERT_TRUE(n.ok);
  n.dir.write("www/zero.html", "<meta http-equiv=refresh content=0><p>again");
  ASSERT_TRUE(load(shell, n.url("/zero.html")));
  EXPECT_EQ(shell->refresh_url, n.url("/zero.html"));
  // This test keeps the real clock, so the zero delay falls due again after every load. The page
  // goes on reloading, hence at least three requests and not an exact number.
  ASSERT_TRUE(tick_until([&] { return n.requests("/zero.html") >= 3; }));
  EXPECT_EQ(shell->hist_count, 1);
  EXPECT_EQ(shell->hist_url[0], n.url("/zero.html"));
}

TEST_F(TickTest, HistoryMoveComesBackAtTheSavedOffset) {
  NEED_NGINX();
  Nginx n;
  ASSERT_TRUE(n.ok);
  n.dir.write(
      "www/a.html",
      "<body style='margin:0'><div style='height:2000px'></div><div id=mid style='height:3000px'></div>");
  n.dir.write("www/b.html", "<p>b");
  ASSERT_TRUE(load(shell, n.url("/a.html#mid")));
  // The body has no margin and 2000 px lie above the target, so the offset is exact. The 3000 px
  // target leaves enough page below it to scroll that far.
  EXPECT_EQ(shell->scroll_y, 2000);  // the fragment
  shell_scroll_to(shell, 500);
  ASSERT_TRUE(load(shell, n.url("/b.html")));
  EXPECT_EQ(shell->scroll_y, 0);
  shell_history(shell, -1);
  ASSERT_TRUE(loaded(shell));
  EXPECT_EQ(shell_url(shell), n.url("/a.html#mid"));
  // The address still has its fragment, but the saved offset of 500 takes precedence over the
  // fragment's 2000.
  EXPECT_EQ(shell->scroll_y, 500);

  // A link to a fragment of the same page jumps inside it.
  shell_follow_link(shell, "#mid", 0);
  EXPECT_EQ(shell->load_state, 0);
  EXPECT_EQ(shell->scroll_y, 2000);
  // Going back had made entry 0 current. The jump cuts entry 1, which was b, and puts its own
  // entry there, so the count stays 2 and the index becomes 1.
  EXPECT_EQ(shell->hist_count, 2);  // b was dropped for the new entry
  EXPECT_EQ(shell->hist_index, 1);
  EXPECT_EQ(rec.last_url(), n.url("/a.html#mid"));
}

TEST_F(TickTest, NothingScheduledGivesMinusOne) {
  shell_load_html(shell, "<title>T</title><p>still", "http://127.0.0.1:9/still.html");
  ASSERT_EQ(shell->load_state, 0);
  EXPECT_EQ(rec.titles.back(), "T");
  std::vector<uint8_t> buf(static_cast<size_t>(shell->view_w) * shell->view_h * 4);
  // Painting first takes care of the drawing the new page still needs. The buffer has four bytes a
  // pixel and rows without padding.
  shell_paint(shell, buf.data(), shell->view_w * 4);
  // The odd starting value shows that the tick writes the flag even when nothing changed.
  int32_t changed = -5;
  EXPECT_EQ(shell_tick(shell, &changed), -1);
  EXPECT_EQ(changed, 0);
  // A page answer on its way into a file keeps the tick coming for progress.
  FetchSpool spool{};
  // The shell is lent a local object to look busy. The pointer must be cleared before the next
  // load, or the shell would deal with a spool it does not own.
  shell->spool = &spool;
  EXPECT_EQ(shell_tick(shell, &changed), 250);
  shell->spool = nullptr;
  shell_load_html(shell, "<p>no title", "http://127.0.0.1:9/untitled.html");
  // A page without a title reports its address in place of one.
  EXPECT_EQ(rec.titles.back(), "http://127.0.0.1:9/untitled.html");
}

// The host callback is a plain function and cannot capture a test's locals, so it records into a
// global that the test empties first.
std::vector<std::string> opened_windows;
void record_window(void *, const char *url) {
  opened_windows.push_back(url);
}

TEST_F(TickTest, AfterInputCarriesOutWhatThePageAsked) {
  shell->host.open_window = record_window;
  opened_windows.clear();
  shell_load_html(shell, "<form data-velt-submit><button data-velt-submitter>go</button></form><p id=x>x",
                  "http://127.0.0.1:9/a.html");
  EXPECT_EQ(shell_after_input(shell), 0);

  // The form and button are found by their marker attributes. Both markers must be gone
  // afterwards, or a later submission could pick up the old form.
  shell->submit_due = 1;
  EXPECT_EQ(shell_after_input(shell), 1);
  EXPECT_EQ(shell->submit_due, 0);
  EXPECT_EQ(first(shell, "[data-velt-submit]"), nullptr);
  EXPECT_EQ(first(shell, "[data-velt-submitter]"), nullptr);
  EXPECT_EQ(shell->load_state, 1);  // the form went out
  // The form has no named fields, so a GET submission adds a question mark with an empty query.
  EXPECT_STREQ(shell->load_url, "http://127.0.0.1:9/a.html?");
  // Loading HTML directly also replaces the submission that has just been started.
  shell_load_html(shell, "<p id=x>x", "http://127.0.0.1:9/a.html");

  // The string is allocated because the shell takes it over. The call must consume it even when
  // the address is refused, since the next assignment overwrites the pointer.
  shell->window_url = copy_text("file:///etc/passwd");  // not from a web page
  shell_after_input(shell);
  shell->window_url = copy_text("http://127.0.0.1:9/w.html");
  shell_after_input(shell);
  EXPECT_EQ(shell->window_url, nullptr);
  EXPECT_EQ(opened_windows, std::vector<std::string>{"http://127.0.0.1:9/w.html"});

  shell->nav_url = copy_text("#x");
  shell->nav_by_page = 1;
  EXPECT_EQ(shell_after_input(shell), 1);
  EXPECT_EQ(shell->nav_url, nullptr);
  EXPECT_EQ(shell->nav_flags, 0);
  EXPECT_EQ(shell_url(shell), std::string("http://127.0.0.1:9/a.html#x"));
  EXPECT_EQ(shell->load_state, 0);  // a jump inside the page loads nothing

  // A style changed behind the shell's back is noticed here and laid out. The second call finds
  // nothing left to do and returns 0.
  velt_element_set_attr(first(shell, "#x"), "style", "height:4000px");
  EXPECT_EQ(shell_after_input(shell), 1);
  EXPECT_GE(shell->content_h, 4000);
  EXPECT_EQ(shell_after_input(shell), 0);
}

// A record that stays pending (no job is ever sent for it).
void add_pending(Shell *s, int32_t kind = 3) {
  // Growing the array may move it, so pointers into res taken before this call are no longer
  // valid. The record starts zeroed, and state 0 is what counts as pending.
  s->res = static_cast<ShellResource *>(realloc(s->res, (s->res_count + 1) * sizeof *s->res));
  s->res[s->res_count] = ShellResource{};
  s->res[s->res_count].url = copy_text(kind == 1 ? "http://127.0.0.1:9/late.css" : "http://127.0.0.1:9/late.png");
  s->res[s->res_count].kind = kind;
  ++s->res_count;
}

// Relayouts in the log since the last line holding mark.
int relayouts_since(const std::string &mark) {
  std::string log = trail();
  size_t at = log.rfind(mark);
  int n = 0;
  // Counting starts at the mark, or at the beginning if the mark is absent. Moving on by one
  // character after each hit keeps the same line from being counted twice.
  for (size_t p = at == std::string::npos ? 0 : at; (p = log.find("relayout ", p)) != std::string::npos; ++p) ++n;
  return n;
}

TEST_F(TickTest, LateSheetsWaitForTheThrottle) {
  use_fake_clock();
  // The first pass leaves another resource pending, so the throttle applies. In the second nothing
  // is outstanding, and the restyle goes ahead at once because no later arrival could be combined
  // with it.
  for (bool last : {false, true}) {
    shell_load_html(shell, "<p>page", "http://127.0.0.1:9/t.html");
    ASSERT_EQ(shell->load_state, 0);
    if (!last) add_pending(shell);
    std::vector<uint8_t> buf(static_cast<size_t>(shell->view_w) * shell->view_h * 4);
    shell_paint(shell, buf.data(), shell->view_w * 4);
    // A relayout that cost 0.5 s ended at 1000; a sheet came at 1000.1.
    shell->cost = 0.5;
    shell->cost_mark = 1000;
    fake_now = 1000.1;
    shell->restyle_due = 1;
    int32_t changed = 0;
    int32_t delay = shell_tick(shell, &changed);
    if (last) {
      EXPECT_EQ(delay, -1);
      EXPECT_EQ(changed, 1);
      EXPECT_EQ(shell->restyle_due, 0);
      EXPECT_EQ(shell->repaint_all, 1);
      continue;
    }
    // The relayout may run at 1001.0, twice its cost of 0.5 s after the mark. At 1000.1 that
    // leaves 0.9 s, so the tick asks to be called again in about 900 ms.
    EXPECT_GE(delay, 900);
    EXPECT_LE(delay, 901);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(shell->restyle_due, 1);
    // One hundredth of a second before the limit the restyle must still wait; the next step lands
    // exactly on it.
    fake_now = 1000.99;
    shell_tick(shell, &changed);
    EXPECT_EQ(shell->restyle_due, 1);
    fake_now = 1001.0;
    shell_tick(shell, &changed);
    EXPECT_EQ(shell->restyle_due, 0);
    EXPECT_EQ(changed, 1);
  }
}

TEST_F(TickTest, HiddenPageWaitsForItsLastSheet) {
  use_fake_clock();
  shell_load_html(shell, "<p>page", "http://127.0.0.1:9/t.html");
  ASSERT_EQ(shell->load_state, 0);
  shell_visible(shell, 0);
  add_pending(shell, 1);
  // With a cost of 0.1 s ended at 990 and the clock at 1000, the throttle has long run out. What
  // holds the restyle back is the pending sheet together with the page being hidden.
  shell->cost = 0.1;
  shell->cost_mark = 990;  // the throttle alone would let it through
  shell->restyle_due = 1;
  int32_t changed = 0;
  EXPECT_GT(shell_tick(shell, &changed), 0);
  EXPECT_EQ(shell->restyle_due, 1);
  EXPECT_EQ(changed, 0);
  // State 2, a failed fetch, also ends the wait, so a missing sheet cannot block a hidden page for
  // good.
  shell->res[shell->res_count - 1].state = 2;
  shell_tick(shell, &changed);
  EXPECT_EQ(shell->restyle_due, 0);
  EXPECT_EQ(changed, 1);

  // A shown page keeps the throttle, which has run out here.
  shell_visible(shell, 1);
  // A sheet is pending again, but a visible page does not wait for it: the restyle runs on this
  // tick.
  add_pending(shell, 1);
  shell->cost_mark = 990;
  shell->restyle_due = 1;
  changed = 0;
  EXPECT_EQ(shell_tick(shell, &changed), -1);
  EXPECT_EQ(shell->restyle_due, 0);
  EXPECT_EQ(changed, 1);
}

TEST_F(TickTest, RenderPngStylesAChainOfImportsOnce) {
  NEED_NGINX();
  Nginx n;
  ASSERT_TRUE(n.ok);
  // The imports lead from a to b to sub/c to sub/d. A charset rule, a comment and a layer
  // statement stand before some of them and must not hide them. The address d.css is relative to
  // the sheet in sub, not to the page.
  n.dir.write("www/a.css", "@charset \"utf-8\"; /* first */ @import url(\"b.css\") screen;\nbody { margin: 0 }");
  n.dir.write("www/b.css", "@layer base;\n@import 'sub/c.css' layer(base);\n#b { height: 100px }");
  n.dir.write("www/sub/c.css", "@import url(d.css);\n#b { width: 100px; background: #c00 }");
  n.dir.write("www/sub/d.css", "p { color: #00c }");
  n.dir.write("www/p.html", "<link rel=stylesheet href=a.css><div id=b></div><p>text below");
  TempDir out;
  std::string png = out.path() + "/p.png";
  // This line marks the log, so relayouts from before the render are left out of the count.
  debug(1, "import chain start");
  ASSERT_EQ(shell_render_png(shell, n.url("/p.html").c_str(), png.c_str()), 0);
  EXPECT_EQ(relayouts_since("import chain start"), 1);
  for (const char *sheet : {"/a.css", "/b.css", "/sub/c.css", "/sub/d.css"}) EXPECT_TRUE(n.requested(sheet, 1)) << sheet;
  float x, y, w, h;
  ASSERT_EQ(velt_element_rect(first(shell, "#b"), &x, &y, &w, &h), 0);
  // The width comes from sub/c.css and the height from b.css. The element is empty, so 100 by 100
  // needs both sheets to have been applied.
  EXPECT_EQ(w, 100);
  EXPECT_EQ(h, 100);
}

TEST_F(TickTest, RenderPngFromNginx) {
  NEED_NGINX();
  // The picture is checked with independent tools, and without them there is nothing to compare
  // against.
  if (!have("pngcheck") || !have("identify")) GTEST_SKIP() << "pngcheck and ImageMagick are needed";
  Nginx n;
  ASSERT_TRUE(n.ok);
  n.dir.write("www/s.css", "body { margin: 0 } #b { width: 100px; height: 100px; background: #c00 }");
  n.dir.write("www/p.html", "<link rel=stylesheet href=s.css><div id=b></div><p>text below");
  TempDir out;
  std::string png = out.path() + "/p.png";
  ASSERT_EQ(shell_render_png(shell, n.url("/p.html").c_str(), png.c_str()), 0);
  RunResult check = run_program({"pngcheck", png});
  EXPECT_TRUE(check.exited(0)) << check.out << check.err;
  RunResult size = run_program({"identify", "-format", "%w x %h", png});
  EXPECT_EQ(size.out, "1024 x 734");
  RunResult pixel = run_program({"identify", "-format",
                                 "%[fx:int(255*p{50,50}.r)] %[fx:int(255*p{50,50}.g)] "
                                 "%[fx:int(255*p{50,50}.b)] %[fx:int(255*p{200,50}.g)]",
                                 png});
  // The point at 50,50 lies in the box, and #c00 is 204 red with no green or blue. The point at
  // 200,50 lies right of the 100 px box, where the green of the white background is 255.
  EXPECT_EQ(pixel.out, "204 0 0 255") << pixel.err;
  EXPECT_TRUE(n.requested("/s.css", 1));
  // The page loads as before, but the picture cannot be written, which gives 1.
  EXPECT_EQ(shell_render_png(shell, n.url("/p.html").c_str(), "/nonexistent-dir/p.png"), 1);
}

TEST_F(TickTest, RenderPngFollowsFiveRefreshes) {
  NEED_NGINX();
  Nginx n;
  ASSERT_TRUE(n.ok);
  // Each page sends on to the next at once. The last one names p8, which is never written; the
  // render has to stop well before that.
  for (int i = 1; i <= 7; ++i)
    n.dir.write("www/p" + std::to_string(i) + ".html", "<meta http-equiv=refresh content='0;url=p" +
                                                           std::to_string(i + 1) + ".html'><title>" +
                                                           std::to_string(i) + "</title>");
  TempDir out;
  ASSERT_EQ(shell_render_png(shell, n.url("/p1.html").c_str(), (out.path() + "/c.png").c_str()), 0);
  // Five refreshes from p1 end at p6. That page asks for p7 as well, but the limit is reached and
  // p7 is never requested.
  EXPECT_EQ(shell_url(shell), n.url("/p6.html"));
  EXPECT_STREQ(shell->title, "6");
  EXPECT_EQ(n.requests("/p7.html"), 0u);
}

}  // namespace

namespace {

TEST_F(TickTest, DumpWritesThePageAndItsState) {
  shell_load_html(shell, "<body><p style='color:red'>dumped", "http://127.0.0.1:9/it's.html");
  char path[4096] = "";
  // The dump stores the name of its text report in the buffer; the HTML copy has the same stem and
  // a different ending.
  ASSERT_EQ(shell_dump(shell, path, sizeof path), 0);
  ASSERT_NE(debug_dir(), nullptr);
  std::string dir = std::string(debug_dir()) + "/";  // XDG_CACHE_HOME/velt, read once
  std::string txt = path;
  ASSERT_EQ(txt.rfind(dir + "page-", 0), 0u) << txt;
  ASSERT_EQ(txt.substr(txt.size() - 4), ".txt");
  std::string stem = txt.substr(0, txt.size() - 4);
  std::string html = read_file(stem + ".html").value_or("");
  EXPECT_NE(html.find("dumped"), std::string::npos);
  std::string report = read_file(txt).value_or("");
  // The part after the last dash is what both file names share, and the replay command must name
  // the HTML file with it.
  std::string t = stem.substr(stem.rfind('-') + 1);
  EXPECT_EQ(
      report.rfind(std::string("velt ") + velt_version() +
                       "\nurl: http://127.0.0.1:9/it's.html\nview: " + "1024x734, scroll 0, page height ",
                   0),
      0u)
      << report;
  // The apostrophe in the address would end the quoted argument, so the command closes the quote,
  // adds an escaped apostrophe and opens it again. The line can then be pasted into a shell as it
  // is.
  EXPECT_NE(report.find(
                "\nreplay: velt-render -X -b 'http://127.0.0.1:9/it'\\''s.html' -w 1024 -H 734 -o out.png " +
                dir + "page-" + t + ".html\n\nlast events:\n"),
            std::string::npos)
      << report;
  size_t styles = report.find("\nDOM, computed styles:\n"), boxes = report.find("\nboxes:\n");
  ASSERT_NE(styles, std::string::npos);
  ASSERT_NE(boxes, std::string::npos);
  EXPECT_LT(styles, boxes);
  EXPECT_NE(report.find("color", styles), std::string::npos);
  // The heading "\nboxes:\n" is 8 characters long, so a longer report has content after it.
  EXPECT_GT(report.size(), boxes + 8);  // the box tree follows
}

TEST_F(TickTest, DebugScriptNeedsItsVariable) {
  shell_load_html(shell, "<p>x", "http://127.0.0.1:9/js.html");
  // Removed first in case the environment of the test run has it set.
  unsetenv("VELT_DEBUG_JS");
  EXPECT_EQ(shell_debug_js(shell), -1);
  setenv("VELT_DEBUG_JS", "/nonexistent/file.js", 1);
  // A file that cannot be read gives the same -1 as a missing variable.
  EXPECT_EQ(shell_debug_js(shell), -1);
  TempDir d;
  setenv("VELT_DEBUG_JS", d.write("a.js", "let a = 1;").c_str(), 1);
  EXPECT_EQ(shell_debug_js(shell), 0);
  EXPECT_EQ(first(shell, "script"), nullptr);  // run and taken out again
  unsetenv("VELT_DEBUG_JS");
}

}  // namespace
