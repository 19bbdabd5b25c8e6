// The bridge from the shell's download reports to VeltDownload signals,
// fed directly: the shell's two download functions are stood in for here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "view.h"

// Lets the tests play the shell: view_downloads_setup hands its two callbacks to the fake
// shell_downloads, and the tests then call them with ids and byte counts of their choice. start()
// announces a download on a plain GObject, whose "download-started" handler connects an Events
// recorder to it. Reports are queued and become signals when pump() runs the main loop, so a test
// reports, pumps and then compares the recorded strings. view_signals is defined here, and
// fake_view_type has to fill its slot before a download starts.
guint view_signals[SIGNAL_COUNT];

namespace {

ShellDownloadProgressFn progress_fn;
ShellDownloadFinishedFn finished_fn;
// Not cleared between tests, so the comparison with {5} needs a process in which nothing was
// cancelled earlier.
std::vector<uint32_t> cancelled;

}  // namespace

extern "C" void shell_downloads(ShellDownloadProgressFn progress, ShellDownloadFinishedFn finished, void *) {
  progress_fn = progress;
  finished_fn = finished;
}

extern "C" FetchSpool *shell_download_cancel(uint32_t id) {
  cancelled.push_back(id);
  return nullptr;
}

namespace {

// A stand-in view: only the "download-started" signal.
GType fake_view_type() {
  // A type name can be registered once per process, so later fixtures reuse the first result.
  static GType type = 0;
  if (!type) {
    type = g_type_register_static_simple(G_TYPE_OBJECT, "FakeView", sizeof(GObjectClass), nullptr,
                                         sizeof(GObject), nullptr, static_cast<GTypeFlags>(0));
    view_signals[SIGNAL_DOWNLOAD_STARTED] =
        g_signal_new("download-started", type, G_SIGNAL_RUN_LAST, 0, nullptr, nullptr, nullptr, G_TYPE_NONE,
                     1, VELT_TYPE_DOWNLOAD);
  }
  return type;
}

void pump() {
  // FALSE means not to block: the loop stops when nothing is ready.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

struct Events {
  std::vector<std::string> seen;  // "progress 30", "finished 100", "failed text"
  std::string set_to;             // set from "download-started" when not empty
  // Borrowed, so a test that needs it for longer takes its own reference.
  VeltDownload *download = nullptr;
};

void on_progress(VeltDownload *d, Events *e) {
  e->seen.push_back("progress " + std::to_string(velt_download_get_received_data_length(d)));
}
void on_finished(VeltDownload *d, Events *e) {
  e->seen.push_back("finished " + std::to_string(velt_download_get_received_data_length(d)));
}
void on_failed(VeltDownload *, const char *message, Events *e) {
  e->seen.push_back(std::string("failed ") + message);
}

void on_started(GObject *, VeltDownload *d, Events *e) {
  e->download = d;
  if (!e->set_to.empty()) velt_download_set_destination(d, e->set_to.c_str());
  g_signal_connect(d, "progress", G_CALLBACK(on_progress), e);
  g_signal_connect(d, "finished", G_CALLBACK(on_finished), e);
  g_signal_connect(d, "failed", G_CALLBACK(on_failed), e);
}

struct BridgeTest : ::testing::Test {
  GObject *view = nullptr;
  Events events;
  // The destination buffer handed to the bridge: 15 characters and the closing zero fit.
  char dest[16] = "/dl/file.bin";
  void SetUp() override {
    view = G_OBJECT(g_object_new(fake_view_type(), nullptr));
    g_signal_connect(view, "download-started", G_CALLBACK(on_started), &events);
    view_downloads_setup();
    ASSERT_TRUE(progress_fn && finished_fn);
  }
  void TearDown() override {
    // Delivers what is still queued while the view and the events exist.
    pump();
    g_object_unref(view);
  }
  void start(uint32_t id, int64_t length) {
    view_download_started(view, id, "http://h/file.bin", "application/octet-stream", length, dest,
                          sizeof dest);
  }
};

TEST_F(BridgeTest, ProgressReportsBetweenIterationsEmitOnce) {
  start(1, 100);
  // Three reports before the loop runs make one signal, carrying the latest count, 30.
  for (int64_t n : {10, 20, 30}) progress_fn(nullptr, 1, n, 100);
  pump();
  EXPECT_EQ(events.seen, (std::vector<std::string>{"progress 30"}));
  progress_fn(nullptr, 1, 40, 100);
  // The finish overtakes the queued 40: the length of 100 becomes the count, so the signals are
  // "progress 100" and "finished 100".
  finished_fn(nullptr, 1, nullptr);
  pump();
  // A known length is the count at the end.
  EXPECT_EQ(events.seen, (std::vector<std::string>{"progress 30", "progress 100", "finished 100"}));
}

TEST_F(BridgeTest, UnknownLengthKeepsTheCountAndLateReportsAreIgnored) {
  start(2, -1);
  progress_fn(nullptr, 2, 55, -1);
  finished_fn(nullptr, 2, nullptr);
  // Id 2 is over although its signals are still queued, so neither the count of 60 nor "late" may
  // show up. Id 99 was not started and is ignored too.
  progress_fn(nullptr, 2, 60, -1);
  finished_fn(nullptr, 2, "late");
  progress_fn(nullptr, 99, 1, 1);
  finished_fn(nullptr, 99, nullptr);
  pump();
  EXPECT_EQ(events.seen, (std::vector<std::string>{"progress 55", "finished 55"}));
}

TEST_F(BridgeTest, FailureCarriesACopyOfTheMessage) {
  start(3, 10);
  char message[] = "connection lost";
  finished_fn(nullptr, 3, message);
  // The caller's buffer changes before the signal goes out, so the unchanged text proves a copy.
  message[0] = 'X';
  pump();
  EXPECT_EQ(events.seen, (std::vector<std::string>{"failed connection lost"}));
}

// The table and the queue let go of a download once it is over.
TEST_F(BridgeTest, EndedDownloadIsReleased) {
  start(4, 10);
  VeltDownload *d = events.download;
  // GObject sets d to null when the object goes away, which makes the release visible without
  // holding a reference.
  g_object_add_weak_pointer(G_OBJECT(d), reinterpret_cast<gpointer *>(&d));
  progress_fn(nullptr, 4, 5, 10);
  finished_fn(nullptr, 4, nullptr);
  EXPECT_NE(d, nullptr);  // still queued
  pump();
  EXPECT_EQ(d, nullptr);
}

TEST_F(BridgeTest, DestinationIsSetOnlyDuringStartAndCutToTheBuffer) {
  events.set_to = "/a/much/longer/path.bin";
  start(5, 10);
  // The path has 23 characters; the first 15, "/a/much/longer/", and the closing zero fill the 16
  // bytes.
  EXPECT_STREQ(dest, "/a/much/longer/");
  VeltDownload *d = events.download;
  g_object_ref(d);
  EXPECT_STREQ(velt_download_get_destination(d), "/a/much/longer/");
  EXPECT_STREQ(velt_download_get_uri(d), "http://h/file.bin");
  EXPECT_STREQ(velt_download_get_mime_type(d), "application/octet-stream");
  g_test_expect_message("velt", G_LOG_LEVEL_WARNING,
                        "velt_download_set_destination() outside \"download-started\"");
  // start() has returned, so this must warn and leave both the buffer and the download's answer
  // unchanged.
  velt_download_set_destination(d, "/elsewhere");
  g_test_assert_expected_messages();
  EXPECT_STREQ(dest, "/a/much/longer/");
  EXPECT_STREQ(velt_download_get_destination(d), "/a/much/longer/");
  velt_download_cancel(d);
  EXPECT_EQ(cancelled, std::vector<uint32_t>{5});
  g_object_unref(d);
}

// A download no handler touched keeps what the shell proposed.
TEST_F(BridgeTest, UntouchedDestinationStays) {
  start(6, 10);
  EXPECT_STREQ(dest, "/dl/file.bin");
  EXPECT_STREQ(velt_download_get_destination(events.download), "/dl/file.bin");
}

}  // namespace
