// The fetch queue with one real worker thread against the loopback server:
// a job on "/hold" keeps the worker busy until the test asks "/release".
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "fetch_helpers.h"
#include "queue.h"

using namespace fetch_test;

namespace {

// One worker for the whole test process (there is no stop operation).
int wake_fd() {
  // The first caller starts the worker and later ones get the same descriptor. A failed start
  // leaves a negative value, which the tests check for before they go on.
  static int fd = fetch_start(1);
  return fd;
}

// A timeout and a failed poll both count as not readable. With a timeout of 0 it just looks,
// without waiting.
bool readable(int fd, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, timeout_ms) == 1 && (p.revents & POLLIN);
}

// Copies of the fields under test, because take_jobs frees the job as soon as it has read them.
struct Done {
  int tag, owner, ok, status;
  bool spooled;
};

// Waits on the pipe and takes finished jobs until n have come back.
std::vector<Done> take_jobs(size_t n) {
  std::vector<Done> out;
  while (out.size() < n) {
    // Twenty seconds without a wake-up end the wait, so the result can be shorter than n. Check
    // its size before indexing.
    if (!readable(wake_fd(), 20000)) break;
    // Several jobs may stand behind one wake-up and fetch_done empties the pipe, so keep taking
    // until it returns null before polling again.
    while (FetchJob *job = fetch_done()) {
      out.push_back({job->tag, job->owner, job->ok, job->response.status, job->response.spool != nullptr});
      job_free(job);
    }
  }
  return out;
}

std::vector<int> tags(const std::vector<Done> &jobs) {
  std::vector<int> out;
  for (const Done &d : jobs) out.push_back(d.tag);
  return out;
}

// A test holds the worker, queues its jobs while nothing can run, then releases it. That makes the
// order of the results depend on the queue and not on timing.
struct Queue : ::testing::Test {
  RawServer server;
  void SetUp() override { ASSERT_GE(wake_fd(), 0); }
  // Queues the slow job and waits until the worker has sent it.
  void hold_worker(int owner) {
    fetch_add(server.url("/hold").c_str(), nullptr, nullptr, 100, owner, 0, 0, nullptr);
    ASSERT_TRUE(wait_until([&] {
      // The space after the path makes this match "/hold" exactly. Once the server has seen the
      // request, the worker has taken job 100 off the queue.
      for (const auto &seen : server.requests())
        if (seen.raw.starts_with("GET /hold ")) return true;
      return false;
    }));
  }
  // Fetches directly on the test's thread: queued, the request would wait behind the very job it
  // has to free.
  void release() { EXPECT_EQ(fetch(server.url("/release"))->rc, 0); }
  // Nothing more arrives: the pipe stays quiet and the done list is empty.
  void expect_drained() {
    // A wake-up with no job behind it makes the pipe readable, so the following fetch_done has
    // something to clear and must still find no job.
    fetch_wake();
    ASSERT_TRUE(readable(wake_fd(), 5000));
    EXPECT_EQ(fetch_done(), nullptr);
    EXPECT_FALSE(readable(wake_fd(), 0));
  }
};

TEST_F(Queue, PriorityJobsOvertakeQueuedNormalOnes) {
  hold_worker(1);
  for (int tag = 1; tag <= 3; ++tag)
    fetch_add(server.url("/p").c_str(), nullptr, nullptr, tag, 1, 0, 0, nullptr);
  // Added last but with priority 1, so it comes back right after the running job 100. The normal
  // jobs keep the order in which they were added.
  fetch_add(server.url("/q").c_str(), nullptr, "http://page.test/", 4, 1, 1, 0, nullptr);
  release();
  auto jobs = take_jobs(5);
  EXPECT_EQ(tags(jobs), (std::vector<int>{100, 4, 1, 2, 3}));
  for (const Done &d : jobs) EXPECT_TRUE(d.ok == 1 && d.status == 200) << d.tag;
  expect_drained();
}

TEST_F(Queue, BodyAndFlagsReachTheRequest) {
  // A body turns the request into a POST, which "/echo" sends back as "POST a=1". The job that
  // fetch_add returned is the same object that fetch_done hands over.
  FetchJob *job = fetch_add(server.url("/echo").c_str(), "a=1", nullptr, 7, 1, 0, 1, nullptr);
  EXPECT_STREQ(job->url, server.url("/echo").c_str());
  ASSERT_TRUE(readable(wake_fd(), 20000));
  FetchJob *done = fetch_done();
  ASSERT_EQ(done, job);
  EXPECT_EQ(done->ok, 1);
  EXPECT_EQ(std::string(done->response.body, done->response.len), "POST a=1");
  job_free(done);
  // A job that fails before reaching any server still comes back through the pipe, with ok 0 and a
  // message, so its owner is not left waiting.
  FetchJob *failed = fetch_add("gopher://h/", nullptr, nullptr, 8, 1, 0, 0, nullptr);
  ASSERT_TRUE(readable(wake_fd(), 20000));
  ASSERT_EQ(fetch_done(), failed);
  EXPECT_EQ(failed->ok, 0);
  EXPECT_STREQ(failed->response.message, "unsupported URL scheme");
  job_free(failed);
}

TEST_F(Queue, PreconnectJobsNeverComeBack) {
  hold_worker(2);
  // Queued ahead of job 1, so the worker has dealt with it by the time that job returns; a result
  // for it would show up in the tags or in expect_drained.
  fetch_preconnect(server.url("/").c_str(), 2, 2);
  fetch_add(server.url("/p").c_str(), nullptr, nullptr, 1, 2, 0, 0, nullptr);
  release();
  EXPECT_EQ(tags(take_jobs(2)), (std::vector<int>{100, 1}));
  expect_drained();
}

TEST_F(Queue, DroppingAnOwnerSparesRunningAndSpooledJobs) {
  TempDir dir;
  hold_worker(3);
  fetch_add(server.url("/p").c_str(), nullptr, nullptr, 1, 3, 1, 0, nullptr);
  fetch_add(server.url("/p").c_str(), nullptr, nullptr, 2, 4, 0, 0, nullptr);
  fetch_add(server.url("/p").c_str(), nullptr, nullptr, 3, 3, 0, 0, nullptr);
  // Allocated with calloc because the job takes it over and job_free releases it later.
  auto *spool = static_cast<FetchSpool *>(calloc(1, sizeof(FetchSpool)));
  snprintf(spool->path, sizeof spool->path, "%s/spool-XXXXXX", dir.path().c_str());
  spool->fd = -1;
  fetch_add(server.url("/p").c_str(), nullptr, nullptr, 4, 3, 0, 0, spool);
  // Drops jobs 1 and 3, which are still queued for owner 3. Job 100 is already running, job 2
  // belongs to owner 4 and job 4 has a spool, so these three come back. The call has to precede
  // release(), or the worker could have run the others first.
  fetch_drop(3);
  release();
  auto jobs = take_jobs(3);
  EXPECT_EQ(tags(jobs), (std::vector<int>{100, 2, 4}));
  ASSERT_EQ(jobs.size(), 3u);
  EXPECT_EQ(jobs[0].owner, 3);
  EXPECT_TRUE(jobs[2].spooled);
  expect_drained();
}

TEST(QueueIdle, DoneWithNothingFinishedLeavesThePipeEmpty) {
  ASSERT_GE(wake_fd(), 0);
  // The pipe is shared with the tests above, so this holds once they have taken back their jobs.
  EXPECT_FALSE(readable(wake_fd(), 0));
  EXPECT_EQ(fetch_done(), nullptr);
  EXPECT_FALSE(readable(wake_fd(), 0));
  for (int i = 0; i < 100; ++i) fetch_wake();  // more than one read of 64 bytes
  EXPECT_TRUE(readable(wake_fd(), 0));
  EXPECT_EQ(fetch_done(), nullptr);
  EXPECT_FALSE(readable(wake_fd(), 0));
}

TEST(QueueIdle, JobFreeRemovesOnlyACompleteSpoolFile) {
  TempDir dir;
  struct {
    int state;
    bool kept;
  } cases[] = {{0, true}, {1, true}, {2, false}, {3, true}};
  // State 2 is the one whose file goes away with the job; for 0, 1 and 3 job_free leaves the file
  // in place. Every part is a heap block of its own, since job_free releases them along with the
  // job.
  for (auto &c : cases) {
    std::string file = dir.write("spool-" + std::to_string(c.state), "x");
    auto *job = static_cast<FetchJob *>(calloc(1, sizeof(FetchJob)));
    job->url = strdup("http://h/");
    auto *spool = static_cast<FetchSpool *>(calloc(1, sizeof(FetchSpool)));
    snprintf(spool->path, sizeof spool->path, "%s", file.c_str());
    spool->state = c.state;
    spool->headers = strdup("content-type: text/html\r\n");
    job->response.spool = spool;
    job->response.body = strdup("body");
    job_free(job);
    struct stat st;
    EXPECT_EQ(stat(file.c_str(), &st) == 0, c.kept) << c.state;
  }
  job_free(nullptr);
}

// With no thread to spare, start-up fails and closes its pipe.
TEST(QueueStart, NoWorkerMeansFailure) {
  if (!is_root()) GTEST_SKIP() << "needs root to run as nobody";
  // Runs in a process of its own, apart from the worker that wake_fd starts in this one.
  RunResult r = run_as_nobody({SHELL_PROBE, "workers", "6"});
  EXPECT_TRUE(r.exited(0)) << r.out << r.err;
  EXPECT_EQ(r.out, "fetch_start -1\npipe closed 1\n") << r.err;
}

}  // namespace
