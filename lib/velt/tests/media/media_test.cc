// Media elements against the fake media engine, loaded as the deferred
// media.so, with a script engine that records the events it is handed.
#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "fake_media.h"
#include "harness.h"
#include "image_fixtures.h"
#include "layout_fixture.h"
#include "media/media.h"
#include "paint_fixture.h"

namespace {

const char kPageUrl[] = "http://media.test/dir/page.html";

// The type is copied, so it does not depend on the event still existing after the callback. The
// target is only compared, not followed.
struct Seen {
  Node *target;
  std::string type;
};
// Global because the engine callbacks carry no test object. Page empties it after loading and
// tick_events before each tick.
std::vector<Seen> events;

int script_handle;
void *script_create(void *, Node *, const char *, const ScriptHost *) { return &script_handle; }
int32_t script_event(void *, Node *target, const ScriptEvent *ev) {
  events.push_back({target, ev->type});
  return 0;
}

// A kind of 0 means not registered yet; register_script_engine relies on that.
Ext script_record;

struct HostCall {
  std::string url, page_url;
  void *user;
};
std::vector<HostCall> host_calls;
int host_request(void *user, const Request *request, Response *) {
  host_calls.push_back({request->url, request->page_url ? request->page_url : "", user});
  // An unusual value, so that the test can tell the result travelled back through the host
  // function given to the engine.
  return 42;
}

FakeMedia *fake() {
  // The plug-in is loaded on the first call only, and a failed load stays null for the rest of the
  // run. Callers have to check for null before they use the other helpers.
  static FakeMedia *f = [] {
    velt_ext_load_dir((harness::build_dir() + "/test-plugins/media").c_str());
    Ext *e = velt_ext_get(VELT_EXT_MEDIA, 0);
    return e ? static_cast<FakeMedia *>(e->user) : nullptr;
  }();
  return f;
}

void register_script_engine() {
  // The registration lasts for the whole process while SetUp runs for each test, so a second call
  // must do nothing.
  if (script_record.kind) return;
  script_record.abi = 1;
  script_record.size = 64;
  script_record.kind = VELT_EXT_SCRIPT;
  script_record.slot[0] = reinterpret_cast<VeltExtFn>(script_create);
  script_record.slot[3] = reinterpret_cast<VeltExtFn>(script_event);
  velt_ext_register(&script_record);
}

// The fake's log since the last reset, as "call;call;".
std::string calls() { return fake()->log; }
// The semicolon ends the comparison at a whole argument: "play 1" is not found in "play 12;", nor
// "frame 1" in a frame_scaled entry.
bool called(const std::string &call) { return calls().find(call + ";") != std::string::npos; }

// Puts back what the expected logs depend on: an empty log, handles from 1, a paused engine and no
// frame. The count of get_state calls and the last host function stay, so tests compare the count
// before and after.
void reset_fake() {
  FakeMedia *f = fake();
  f->log[0] = 0;
  f->next_handle = 1;
  memset(&f->state, 0, sizeof f->state);
  f->state.paused = 1;
  f->delay = -1;
  f->pixels = nullptr;
  f->frame_w = f->frame_h = 0;
  f->frame_flags = 0;
}

// The poster: 16 x 9 of green.
int fetch_poster(void *, const char *url, uint8_t **data, size_t *len) {
  // Other URLs fail, which gives the tests a poster that cannot be loaded.
  if (strcmp(url, "http://media.test/dir/p.png") != 0) return 2;
  static const imgfix::Bytes png = imgfix::png_solid(16, 9, 0, 160, 0);
  *len = png.size();
  *data = static_cast<uint8_t *>(malloc(png.size()));
  // The encoded image is kept for later calls, so each caller gets a copy of its own in malloc
  // memory.
  memcpy(*data, png.data(), png.size());
  return 0;
}

// A styled, laid-out page with the media request function and scripts.
struct Page : LaidOut {
  // The base class has already laid the page out without a URL. Styling again brings in the page
  // URL, the poster fetch and, if wanted, the media request function; layout and script start must
  // follow that.
  explicit Page(const std::string &markup, bool media_request = true) : LaidOut(markup) {
    StyleOptions o = {};
    o.viewport_width = 800, o.viewport_height = 600;
    o.document_url = kPageUrl;
    o.fetch = fetch_poster;
    // The page's own address is the user pointer, so a Page must stay where it is while its
    // entries can make requests.
    if (media_request) o.media_request = host_request, o.media_request_user = this;
    velt_style_document(doc, &o);
    velt_layout_document(doc, 800, 600);
    ScriptHost host = {};
    velt_script_start(doc, kPageUrl, &host);
    // Drops the events of loading, so that a test sees only those it causes itself.
    events.clear();
  }
  Node *v() const { return by_id("v"); }
  int32_t tick(int32_t *flags = nullptr, float *rect = nullptr) {
    int32_t f;
    float r[4];
    // The library gets full local buffers here, which lets a test leave out the outputs it does
    // not need.
    int32_t d = velt_media_tick_rect(doc, &f, r);
    if (flags) *flags = f;
    if (rect) memcpy(rect, r, sizeof r);
    return d;
  }
  std::vector<std::string> tick_events() {
    // Only the events of this one tick are returned, in the order they were sent, and each must be
    // aimed at the element v.
    events.clear();
    tick();
    std::vector<std::string> out;
    for (const Seen &s : events) {
      EXPECT_EQ(s.target, v()) << s.type;
      out.push_back(s.type);
    }
    return out;
  }
};

class Media : public ::testing::Test {
 protected:
  void SetUp() override {
    // With the variable set, the plug-in has a record of another length and these tests would fail
    // for that reason alone.
    if (getenv("VELT_FAKE_MEDIA_SIZE")) GTEST_SKIP() << "record-size run";
    // Has to come before reset_fake, which writes through the pointer; a failed assertion leaves
    // SetUp here.
    ASSERT_NE(fake(), nullptr) << "fake media.so not loaded";
    register_script_engine();
    reset_fake();
    host_calls.clear();
  }
};

TEST_F(Media, OpensTheFirstPlayableSourceByItsResolvedUrl) {
  struct Case {
    const char *markup;
    // An empty src counts as none and falls back to the source children, while a filled one wins
    // over them. A source without a type is tried, one without a src is skipped, and a base
    // element changes how the URL is resolved. In the log, set_volume shows handle, muted and
    // volume.
    const char *want;  // the log after play, or NULL when play fails
  } cases[] = {
      {"<video id=v src=''><source src=a.webm type=video/webm><source src=b.mp4 type=video/mp4></video>",
       "open http://media.test/dir/b.mp4;set_volume 1 0 1;play 1;"},
      {"<video id=v src=c.mp4><source src=b.mp4></video>", "open http://media.test/dir/c.mp4;"},
      {"<base href='http://cdn.test/m/'><audio id=v muted><source src=''><source src=d.ogg></audio>",
       "open http://cdn.test/m/d.ogg;set_volume 1 1 1;play 1;"},
      {"<video id=v><source type=video/mp4></video>", nullptr},
      {"<video id=v src=missing.mp4></video>", nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.markup);
    reset_fake();
    fake()->next_handle = 1;
    Page page(c.markup);
    // Pausing something never opened must fail without creating an entry, or the play after it
    // would start from a different state.
    EXPECT_EQ(velt_media_control(page.v(), 1, 0), -1) << "pause never opens";
    EXPECT_EQ(calls().find("open"), std::string::npos);
    EXPECT_EQ(velt_media_control(page.v(), 0, 0), c.want ? 0 : -1);
    if (c.want) {
      EXPECT_NE(calls().find(c.want), std::string::npos) << calls();
    }
    VeltMediaState s;
    EXPECT_EQ(velt_media_get_state(page.v(), &s), c.want ? 0 : -1) << "a failed open leaves no entry";
  }
}

TEST_F(Media, NeedsTheMediaRequestFunctionAndHandsItThePageUrl) {
  {
    Page page("<video id=v src=a.mp4></video>", false);
    EXPECT_EQ(velt_media_control(page.v(), 0, 0), -1);
    // Not even can_play is asked when the page has no media request function.
    EXPECT_EQ(calls(), "");
  }
  Page page("<video id=v src=a.mp4></video>");
  Node *div = page.by_id("v")->parent;
  EXPECT_EQ(velt_media_control(div, 0, 0), -1) << "not a media element";
  // Command 2 toggles. The fake reports paused after a reset, so the new entry is opened and
  // played.
  ASSERT_EQ(velt_media_control(page.v(), 2, 0), 0);
  EXPECT_TRUE(called("play 1")) << "toggle on a paused new entry plays";
  Request req = {};
  req.url = "http://media.test/dir/a.mp4";
  // The engine's own page URL must be replaced by the document's, so a deliberately wrong one is
  // passed in.
  req.page_url = "http://elsewhere.test/";
  Response resp = {};
  // Called the way an engine would, with the function and context that open received.
  EXPECT_EQ(fake()->host(fake()->context, &req, &resp), 42);
  ASSERT_EQ(host_calls.size(), 1u);
  EXPECT_EQ(host_calls[0].url, "http://media.test/dir/a.mp4");
  EXPECT_EQ(host_calls[0].page_url, kPageUrl);
  EXPECT_EQ(host_calls[0].user, &page);
}

TEST_F(Media, CommandsReachTheEngine) {
  Page page("<video id=v src=a.mp4 muted></video>");
  Node *v = page.v();
  EXPECT_EQ(velt_media_control(v, 3, 4), -1) << "seek without an entry";
  ASSERT_EQ(velt_media_control(v, 0, 0), 0);
  fake()->log[0] = 0;
  // The toggle looks at the engine's state: reported as playing, it sends pause.
  fake()->state.paused = 0;
  EXPECT_EQ(velt_media_control(v, 2, 0), 0);
  EXPECT_EQ(velt_media_control(v, 3, 12.5), 0);
  // Command 4 sets the volume and sends the muted flag from the markup along with it; command 5
  // with 0 clears that flag.
  EXPECT_EQ(velt_media_control(v, 4, 0.5), 0);
  EXPECT_EQ(velt_media_control(v, 5, 0), 0);
  EXPECT_EQ(velt_media_control(v, 1, 0), 0);
  EXPECT_EQ(velt_media_control(v, 9, 0), 0) << "unknown commands on an entry";
  EXPECT_EQ(calls(), "pause 1;seek 1 12.5;set_volume 1 1 0.5;set_volume 1 0 1;pause 1;");
  EXPECT_EQ(velt_media_control(v, 6, 0), 0);
  // Command 6 closes the handle and forgets the entry. Playing again has to open anew, and as the
  // counter was not reset the handle is 2.
  EXPECT_TRUE(called("close 1"));
  EXPECT_EQ(velt_media_control(v, 6, 0), -1) << "forgotten";
  EXPECT_EQ(velt_media_control(v, 0, 0), 0);
  EXPECT_TRUE(called("open http://media.test/dir/a.mp4")) << "play opens again";
  EXPECT_TRUE(called("play 2"));
}

TEST_F(Media, EventsPerStateChange) {
  Page page("<video id=v src=a.mp4></video>");
  ASSERT_EQ(velt_media_control(page.v(), 0, 0), 0);
  VeltMediaState &s = fake()->state;
  using List = std::vector<std::string>;
  // The steps add up, as each changes the state the one before left. For timeupdate the time is
  // compared with the last reported one: 0 to 0.1 is too little, 0 to 0.3 is reported, 0.3 to 0.5
  // is not, and the step back to 0.2 is reported at once. A NAN duration is no change to report,
  // and when playing and waiting start together only playing is sent.
  struct Step {
    void (*change)(VeltMediaState &);
    List want;
  } steps[] = {
      {[](VeltMediaState &) {}, {}},
      {[](VeltMediaState &m) { m.duration = 10; },
       {"durationchange", "loadedmetadata", "loadeddata", "canplay", "canplaythrough"}},
      {[](VeltMediaState &m) { m.duration = 20; }, {"durationchange"}},
      {[](VeltMediaState &m) { m.paused = 0; }, {"playing"}},
      {[](VeltMediaState &m) { m.time = 0.1; }, {}},
      {[](VeltMediaState &m) { m.time = 0.3; }, {"timeupdate"}},
      {[](VeltMediaState &m) { m.time = 0.5; }, {}},
      {[](VeltMediaState &m) { m.time = 0.2; }, {"timeupdate"}},
      {[](VeltMediaState &m) { m.waiting = 1; }, {"waiting"}},
      {[](VeltMediaState &m) { m.waiting = 0; }, {"playing"}},
      {[](VeltMediaState &m) { m.seek_counter = 1; }, {"seeked"}},
      {[](VeltMediaState &m) { m.ended = 1, m.time = 20, m.paused = 1; }, {"pause", "timeupdate", "ended"}},
      {[](VeltMediaState &m) { m.error = 1; }, {"error"}},
      {[](VeltMediaState &m) { m.duration = NAN; }, {}},
      {[](VeltMediaState &m) { m.duration = 5; }, {"durationchange"}},
      {[](VeltMediaState &m) { m.paused = 0, m.waiting = 1; }, {"playing"}},
  };
  int i = 0;
  for (const Step &step : steps) {
    SCOPED_TRACE(i++);
    step.change(s);
    EXPECT_EQ(page.tick_events(), step.want);
  }
}

// A playing entry is due again after 20 ms unless the engine asks for less: 5 stays 5, 0 becomes 1
// and 30 is cut to 20. Paused, ended or failed entries need no tick and give -1, except that a
// paused source is looked at every 250.
TEST_F(Media, TickDelays) {
  struct Case {
    int32_t paused, ended, error, next_delay;
    bool source;
    int32_t want;
  } cases[] = {
      {0, 0, 0, -1, false, 20}, {0, 0, 0, 5, false, 5},   {0, 0, 0, 0, false, 1},    {0, 0, 0, 30, false, 20},
      {1, 0, 0, 5, false, -1},  {0, 1, 0, 5, false, -1},  {0, 0, 1, 5, false, -1},   {1, 0, 0, -1, true, 250},
      {1, 1, 0, -1, true, -1},  {1, 0, 1, -1, true, -1},  {0, 0, 0, 7, true, 7},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.paused << c.ended << c.error << " " << c.next_delay << " " << c.source);
    Page page("<video id=v src=a.mp4></video>");
    ASSERT_EQ(c.source ? velt_media_source_open(page.v()) : velt_media_control(page.v(), 0, 0), 0);
    fake()->state.paused = c.paused, fake()->state.ended = c.ended, fake()->state.error = c.error;
    fake()->delay = c.next_delay;
    EXPECT_EQ(page.tick(), c.want);
  }
  // The loop leaves its last state and delay in the fake, which would change the results below.
  reset_fake();
  // The fake reports one state for every handle, so both entries always play or pause together.
  Page page("<video id=v src=a.mp4></video><video id=w></video>");
  EXPECT_EQ(page.tick(), -1) << "no entries";
  ASSERT_EQ(velt_media_source_open(page.by_id("w")), 0);
  ASSERT_EQ(velt_media_control(page.v(), 0, 0), 0);
  fake()->state.paused = 0;
  EXPECT_EQ(page.tick(), 20) << "the smallest over the entries";
  fake()->state.paused = 1;
  // The paused URL entry gives -1, which means no tick and must not win as the smallest value; the
  // source's 250 does.
  EXPECT_EQ(page.tick(), 250);
}

TEST_F(Media, NewSizeRelaysOutAndNewFrameRepaints) {
  Page page("<body style='margin:0'><div style='height:30px'></div><video id=v src=a.mp4 style='margin-left:5px'></video>");
  ASSERT_EQ(velt_media_control(page.v(), 0, 0), 0);
  int32_t flags = -1;
  float rect[4];
  EXPECT_EQ(page.tick(&flags), -1);
  EXPECT_EQ(flags, 0);
  Box *b = page.box("v");
  ASSERT_NE(b, nullptr);
  // Without a known video size the default width applies.
  EXPECT_EQ(b->w, 300);
  fake()->state.video_width = 640, fake()->state.video_height = 360;
  uint64_t generation = velt_document_generation(page.doc);
  page.tick(&flags);
  // Flag 1 asks for a new layout, flag 2 further down for a repaint of the returned rectangle.
  EXPECT_EQ(flags, 1);
  EXPECT_GT(velt_document_generation(page.doc), generation);
  page.again();
  // The new layout replaces the boxes, so the pointer has to be fetched again.
  b = page.box("v");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->w, 640);
  EXPECT_EQ(b->h, 360);
  fake()->state.frame_counter = 1;
  page.tick(&flags, rect);
  EXPECT_EQ(flags, 2);
  // The rectangle is the video's place on the page: 5 from its margin, 30 from the block above it.
  EXPECT_EQ(std::vector<float>(rect, rect + 4), (std::vector<float>{5, 30, 640, 360}));
  page.tick(&flags);
  EXPECT_EQ(flags, 0) << "same frame";
  int32_t f1 = -1;
  fake()->state.frame_counter = 2;
  velt_media_tick(page.doc, &f1);
  EXPECT_EQ(f1, 1) << "velt_media_tick folds repaints into 1";
}

// On this 240px wide video the seek track runs from x 32 to 232. An offset of 82 is 50 of 200, a
// quarter, and seeks to 10 of 40; 239 is past the end and seeks to 40. Left of the track, or 40
// above the bottom edge and so above the bar, the click toggles. Without a duration a click on the
// track does nothing.
TEST_F(Media, ClickGeometry) {
  struct Case {
    float dx, from_bottom;  // from the left edge, above the bottom edge
    double duration;
    const char *want;
  } cases[] = {
      {82, 10, 40, "seek 1 10;"},  {32, 1, 40, "seek 1 0;"},   {239, 31, 40, "seek 1 40;"},
      {82, 10, 0, ""},             {82, 40, 40, "play 1;"},     {20, 10, 40, "play 1;"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.dx << " " << c.from_bottom << " " << c.duration);
    reset_fake();
    Page page("<body style='margin:0'><video id=v src=a.mp4 controls style='width:240px;height:135px;margin:8px'>");
    float x, y, w, h;
    // The margin moves the video, so the click is placed relative to its real rectangle.
    ASSERT_EQ(velt_element_rect(page.v(), &x, &y, &w, &h), 0);
    ASSERT_EQ(w, 240);
    ASSERT_EQ(velt_media_control(page.v(), 6, 0), -1);
    ASSERT_EQ(velt_media_control(page.v(), 0, 0), 0);
    velt_media_control(page.v(), 1, 0);  // paused
    // Opening and pausing also leave entries, and only the click's own call may be compared.
    fake()->log[0] = 0;
    fake()->state.duration = c.duration;
    EXPECT_EQ(velt_media_click(page.v(), x + c.dx, y + h - c.from_bottom), 1);
    EXPECT_EQ(calls(), c.want);
  }
  reset_fake();
  Page page("<video id=v src=a.mp4>");
  EXPECT_EQ(velt_media_click(page.v(), 10, 10), 1) << "a click without controls toggles, opening";
  EXPECT_TRUE(called("play 1"));
  // An element outside the tree has no box, so the click is not handled and the result is 0
  // instead of 1.
  Node *loose = velt_element_new(page.doc, VELT_NS_HTML, "video");
  EXPECT_EQ(velt_media_click(loose, 10, 10), 0) << "no rectangle";
  velt_node_free(loose);
}

TEST_F(Media, SourcesPassTheEngineResultsThrough) {
  EXPECT_EQ(velt_media_can_play("video/mp4"), 1);
  EXPECT_EQ(velt_media_can_play("video/x-none"), 0);
  EXPECT_EQ(velt_media_source_supported("video/webm"), 1);
  EXPECT_EQ(velt_media_source_supported("video/mp4"), 0);
  Page page("<video id=v src=a.mp4></video>");
  Node *v = page.v();
  EXPECT_EQ(velt_media_source_add(v, "video/webm"), -1) << "no entry";
  // Without an entry the number of ranges is 0, not -1 as for the other source calls.
  EXPECT_EQ(velt_media_source_buffered(v, 0, nullptr, 0), 0);
  ASSERT_EQ(velt_media_control(v, 0, 0), 0);
  EXPECT_EQ(velt_media_source_add(v, "video/webm"), -1) << "a URL entry is no source";
  EXPECT_EQ(velt_media_source_control(v, 1, 2, 0, 0), -1);
  fake()->log[0] = 0;
  // Opening a source replaces the URL entry: handle 1 is closed first, then the source gets handle
  // 2, as the log below shows.
  ASSERT_EQ(velt_media_source_open(v), 0);
  EXPECT_EQ(velt_media_source_add(v, "video/webm"), 7);
  const uint8_t data[] = "abc";
  EXPECT_EQ(velt_media_source_append(v, 3, data, 3, 1.5, 2, -1), 8);
  double ranges[4] = {};
  EXPECT_EQ(velt_media_source_buffered(v, 3, ranges, 4), 1);
  EXPECT_EQ(ranges[1], 4.5);
  EXPECT_EQ(velt_media_source_control(v, 5, 6, 0.25, 3), 0);
  EXPECT_EQ(calls(),
            "close 1;source_create;set_volume 2 0 1;source_add 2 video/webm;source_append 2 3 abc 1.5 2 -1;"
            "source_buffered 2 3 4;source_control 2 5 6 0.25 3;");
}

// Solid opaque frames of one colour in the engine's own buffer.
struct Frame {
  std::vector<uint8_t> px;
  // The fake keeps only a pointer to px, so a Frame must live until the last paint that uses it.
  // It also marks the frame as opaque, so a test for the other case has to change the flags after
  // this.
  Frame(int32_t w, int32_t h, uint8_t r, uint8_t g, uint8_t b) : px(size_t(w) * h * 4) {
    for (size_t i = 0; i < px.size(); i += 4) px[i] = r, px[i + 1] = g, px[i + 2] = b, px[i + 3] = 255;
    fake()->pixels = px.data();
    fake()->frame_w = w, fake()->frame_h = h;
    fake()->frame_flags = 2;
  }
};

// A painted pixel's R, G, B.
std::vector<int> pixel(const Canvas &c, int32_t x, int32_t y) {
  std::vector<int> p = c.rgba(x, y);
  // Drops the alpha value, so the expected colours are three numbers.
  p.pop_back();
  return p;
}

void paint_into(Canvas &c, Node *doc, int32_t x = 0, int32_t y = 0) {
  // The buffer shows the page from x, y on, so page point 110, 160 is 20, 20 in a buffer painted
  // at 90, 140. The check needs a function without a result, which is why the canvas is a
  // parameter.
  ASSERT_EQ(velt_paint(doc, c.px.data(), c.w, c.h, c.w * 4, x, y), 0);
}

// A 640 x 360 frame fits this square box as 320 x 180, which leaves bands of 70 above and below
// it. The absolute div lies over the frame, so the frame must not cover what is painted later.
const char kFramePage[] =
    "<body style='margin:0'><video id=v src=a.mp4 style='width:320px;height:320px;display:block'></video>"
    "<div style='position:absolute;left:100px;top:150px;width:20px;height:20px;background:#00f'></div>";

TEST_F(Media, OpaqueFrameWithBandsGoesThroughTheProbePass) {
  Page page(kFramePage);
  ASSERT_EQ(velt_media_control(page.v(), 0, 0), 0);
  Frame frame(640, 360, 200, 0, 0);
  fake()->state.paused = 0, fake()->state.video_width = 640, fake()->state.video_height = 360;
  Canvas buf(320, 320);
  // The counter runs on over the whole process, so only its difference says whether this paint
  // made a probe pass.
  int32_t covered = paint_covered;
  paint_into(buf, page.doc);
  buf.save_png(harness::build_dir() + "/tests/media-frame.png");
  EXPECT_EQ(paint_covered, covered + 1);
  EXPECT_TRUE(called("frame_scaled 1 320 180 0")) << calls();
  using P = std::vector<int>;
  EXPECT_EQ(pixel(buf, 160, 69), (P{0, 0, 0})) << "band above";
  // The frame takes rows 70 to 249, so the checks sit on both sides of each edge.
  EXPECT_EQ(pixel(buf, 160, 70), (P{200, 0, 0}));
  EXPECT_EQ(pixel(buf, 5, 249), (P{200, 0, 0}));
  EXPECT_EQ(pixel(buf, 160, 250), (P{0, 0, 0})) << "band below";
  EXPECT_EQ(pixel(buf, 110, 160), (P{0, 0, 255})) << "the div is painted above the frame";
  // A buffer wholly inside the frame: the probe still finds the video first.
  Canvas small(60, 40);
  covered = paint_covered;
  paint_into(small, page.doc, 90, 140);
  EXPECT_EQ(paint_covered, covered + 1);
  // At offset 90, 140 the div starts at 10, 10 in the small buffer, so 2, 2 shows the frame and
  // 20, 20 the div.
  EXPECT_EQ(pixel(small, 2, 2), (P{200, 0, 0}));
  EXPECT_EQ(pixel(small, 20, 20), (P{0, 0, 255}));
  int gets = fake()->state_calls;
  paint_into(small, page.doc, 90, 140);
  // One get_state per paint, although the probe and the actual painting both need the frame.
  EXPECT_EQ(fake()->state_calls, gets + 1) << "the frame is fetched once per paint pass";
}

TEST_F(Media, FrameThatIsNotOpaqueGetsTheWholeBoxBlack) {
  Page page(kFramePage);
  ASSERT_EQ(velt_media_control(page.v(), 0, 0), 0);
  Frame frame(640, 360, 0, 200, 0);
  // Must follow the Frame constructor, which sets the opaque flag.
  fake()->frame_flags = 0;  // frame_scaled says: not opaque
  fake()->state.paused = 0, fake()->state.video_width = 640, fake()->state.video_height = 360;
  Canvas buf(320, 320);
  int32_t covered = paint_covered;
  paint_into(buf, page.doc);
  EXPECT_EQ(paint_covered, covered) << "no probe pass for a frame that is not opaque";
  EXPECT_EQ(pixel(buf, 160, 20), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(pixel(buf, 160, 100), (std::vector<int>{0, 200, 0}));
}

TEST_F(Media, PlayButtonAndControlBar) {
  Page page(
      "<body style='margin:0'><video id=v src=a.mp4 style='width:320px;height:180px;display:block'></video>"
      "<video id=c controls src=a.mp4 style='width:320px;height:180px;display:block'></video>"
      "<audio id=a controls src=b.ogg style='width:300px;height:32px;display:block'></audio>");
  Canvas buf(320, 400);
  paint_into(buf, page.doc);
  buf.save_png(harness::build_dir() + "/tests/media-controls-paused.png");
  using P = std::vector<int>;
  // Without an entry: black, the button's shade and a white triangle at its middle.
  EXPECT_EQ(pixel(buf, 10, 10), (P{0, 0, 0}));
  // A 64px square centred in the 320 x 180 video starts at 128, 58, so this point is on the middle
  // row a little left of the centre.
  std::vector<int> mid = pixel(buf, 128 + 19 + 5, 58 + 32);
  EXPECT_GT(mid[0], 150) << "triangle";
  // The controls bar: a play triangle at its left, the track after it.
  EXPECT_GT(pixel(buf, 15, 344)[0], 150) << "play triangle";
  // The second video begins at y 180, so this is its centre, where the first video has its button.
  EXPECT_EQ(pixel(buf, 160, 180 + 90), (P{0, 0, 0})) << "no play button with controls";
  EXPECT_NEAR(pixel(buf, 100, 343)[0], 90, 2) << "track over black";
  // Playing at a quarter: the played part is brighter; pause bars replace the triangle.
  Node *c = page.by_id("c");
  ASSERT_EQ(velt_media_control(c, 0, 0), 0);
  // The state is shared by all handles, but only c has an entry, so the other two elements still
  // look unplayed.
  fake()->state.paused = 0, fake()->state.duration = 40, fake()->state.time = 10;
  paint_into(buf, page.doc);
  buf.save_png(harness::build_dir() + "/tests/media-controls-playing.png");
  // The top of the bar, 32 above the video's lower edge at 360. The track runs from 32 to 312, so
  // a quarter ends at 102: x 62 is in the played part and 232 is not.
  int32_t bar = 180 + 148;
  EXPECT_GT(pixel(buf, 62, bar + 15)[0], 220) << "played part";
  EXPECT_NEAR(pixel(buf, 232, bar + 15)[0], 90, 2) << "rest of the track";
  EXPECT_GT(pixel(buf, 11, bar + 16)[0], 220) << "first pause bar";
  EXPECT_EQ(pixel(buf, 15, bar + 16), (P{0, 0, 0})) << "between the pause bars";
  // The audio element starts at y 360 and is all bar, so its background is black and not a shade
  // over something else.
  EXPECT_EQ(pixel(buf, 250, 362), (P{0, 0, 0})) << "audio bar, opaque";
  EXPECT_NEAR(pixel(buf, 250, 375)[0], 90, 2) << "audio track";
}

TEST_F(Media, PosterGivesTheNaturalSizeAndShowsBeforeAFrame) {
  Page page(
      "<body style='margin:0'><video id=v src=a.mp4 poster=p.png style='width:320px;height:180px;display:block'></video>"
      "<video id=w poster=p.png style='display:block'></video><video id=x poster=none.png></video>");
  // The first layout could not know the poster's size, so a second one is needed before the boxes
  // are read.
  page.again();  // the poster arrived while styling
  Box *w = page.box("w");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(std::vector<float>({w->w, w->h}), std::vector<float>({16, 9})) << "the poster's size";
  // fetch_poster refuses none.png, and the missing image must not shrink the box to nothing.
  EXPECT_EQ(page.box("x")->w, 300) << "no poster image: the default size";
  Canvas buf(320, 180);
  paint_into(buf, page.doc);
  buf.save_png(harness::build_dir() + "/tests/media-poster.png");
  EXPECT_EQ(pixel(buf, 10, 10), (std::vector<int>{0, 160, 0}));
  EXPECT_GT(pixel(buf, 152, 90)[0], 150) << "the play button over the poster";
  ASSERT_EQ(velt_media_control(page.v(), 0, 0), 0);
  // With an entry that plays, the button goes away, but as the fake offers no pixels the poster
  // stays.
  fake()->state.paused = 0;
  paint_into(buf, page.doc);
  EXPECT_EQ(pixel(buf, 152, 90), (std::vector<int>{0, 160, 0})) << "playing, no frame yet: the poster alone";
}

TEST_F(Media, FreeingAPlayingVideoClosesItAndDetachingPausesIt) {
  Page page("<div id=d><video id=v src=a.mp4></video></div><audio id=a src=b.ogg></audio>");
  ASSERT_EQ(velt_media_control(page.v(), 0, 0), 0);
  ASSERT_EQ(velt_media_control(page.by_id("a"), 0, 0), 0);
  fake()->state.paused = 0;
  page.tick();
  velt_node_free(page.by_id("d"));
  EXPECT_TRUE(called("close 1"));
  // Freeing a node drops the layout, so it is made again before the tick and the paint.
  page.again();
  // A new frame and size would make a leftover entry of the freed video reach for its node.
  fake()->state.frame_counter = 3, fake()->state.video_width = 10, fake()->state.video_height = 10;
  page.tick();  // reads only the audio's entry
  Canvas buf(100, 100);
  paint_into(buf, page.doc);
  Node *a = page.by_id("a");
  velt_node_remove(a);
  // From here on the log holds only what the tick does about the detached audio: it pauses the
  // entry and keeps it open.
  fake()->log[0] = 0;
  page.tick();
  EXPECT_EQ(calls(), "pause 2;") << "a detached element stops";
  velt_node_append(page.doc->first_child, a);
  EXPECT_EQ(velt_media_control(a, 0, 0), 0);
  // The same handle 2 plays again, so putting the element back did not open a second time.
  EXPECT_TRUE(called("play 2")) << "the entry stayed";
  velt_node_free(a);
}

TEST_F(Media, DocumentTeardownClosesEveryEntry) {
  {
    Page page("<video id=v src=a.mp4></video><audio id=a src=b.ogg></audio><video id=w></video>");
    ASSERT_EQ(velt_media_control(page.v(), 0, 0), 0);
    ASSERT_EQ(velt_media_control(page.by_id("a"), 0, 0), 0);
    ASSERT_EQ(velt_media_source_open(page.by_id("w")), 0);
    // The inner block ends right after this, and the page's destruction has to close the three
    // handles, here in the order they were opened.
    fake()->log[0] = 0;
  }
  EXPECT_EQ(calls(), "close 1;close 2;close 3;");
}

// One run per record size (VELT_FAKE_MEDIA_SIZE): which slots are used.
TEST(MediaRecordSize, SlotsFollowTheRecordSize) {
  const char *env = getenv("VELT_FAKE_MEDIA_SIZE");
  if (!env) GTEST_SKIP() << "runs with VELT_FAKE_MEDIA_SIZE set";
  int size = atoi(env);
  ASSERT_NE(fake(), nullptr);
  register_script_engine();
  reset_fake();
  fake()->next_handle = 1;
  EXPECT_EQ(velt_media_can_play("video/mp4"), size >= 104);
  EXPECT_EQ(velt_media_source_supported("video/webm"), size >= 152);
  Page page(kFramePage);
  EXPECT_EQ(velt_media_control(page.v(), 0, 0), size >= 104 ? 0 : -1);
  // Kept out of the tree, so that opening a source on it does not disturb the page's own video.
  Node *w = velt_element_new(page.doc, VELT_NS_HTML, "video");
  EXPECT_EQ(velt_media_source_open(w), size >= 152 ? 0 : -1);
  velt_node_free(w);
  page.again();  // freeing a node drops the layout
  // With fewer bytes there is no usable engine, so nothing was opened and the rest does not apply.
  if (size < 104) return;
  Frame frame(640, 360, 200, 0, 0);
  fake()->state.paused = 0, fake()->state.video_width = 640, fake()->state.video_height = 360;
  fake()->delay = 5;
  Canvas buf(320, 320);
  paint_into(buf, page.doc);
  EXPECT_EQ(called("frame_scaled 1 320 180 0"), size >= 160) << calls();
  EXPECT_EQ(called("frame 1"), size < 160) << calls();
  // Both ways of getting the frame must paint the same picture.
  EXPECT_EQ(pixel(buf, 160, 100), (std::vector<int>{200, 0, 0}));
  // The fake asks for 5, but a shorter record hides next_delay, and the usual 20 applies.
  EXPECT_EQ(page.tick(), size >= 168 ? 5 : 20);
}

}  // namespace
