// Shells for tests: a recording host, a "test:" scheme, and finished jobs
// routed while waiting on the wake-up descriptor.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core.h"
#include "fetch_helpers.h"

// The plug-in folder a test program loads (the page hooks unless it says).
#ifndef SHELL_TEST_EXT_DIR
#define SHELL_TEST_EXT_DIR SHELL_PAGE_PLUGIN_DIR
#endif

namespace shell_test {

using namespace fetch_test;

// What the host saw.
struct Recorder {
  std::vector<std::string> urls, titles, statuses;
  static void url(void *u, const char *t) { static_cast<Recorder *>(u)->urls.push_back(t); }
  static void title(void *u, const char *t) { static_cast<Recorder *>(u)->titles.push_back(t); }
  static void status(void *u, const char *t) { static_cast<Recorder *>(u)->statuses.push_back(t); }
  std::string last_url() const { return urls.empty() ? "" : urls.back(); }
};

inline const ShellHost recording_host = {Recorder::title, Recorder::url, Recorder::status,
                                         nullptr,         nullptr,       nullptr};

// "test:" pages: "test:page/N" and the rest give small pages, "test:tall" a
// page 5000 pixels high, "test:css" a
// style sheet, "test:typed" a charset parameter, "test:missing" nothing.
inline int test_scheme(void *user, const char *url, char **data, size_t *len, char *type, size_t) {
  std::string u = url, body;
  if (u == "test:missing") return -1;
  if (u == "test:css") {
    body = "p { margin: 0 }";
    strcpy(type, "text/css");
  } else if (u == "test:typed") {
    body = "plain <b>";
    strcpy(type, "text/plain ; charset=koi8-r;x=1");
  } else if (u == "test:tall") {
    body = "<body style='margin:0'><div style='height:5000px'></div>";
  } else if (u == "test:sheets") {
    body = "<link rel=stylesheet href='test:css'><link rel=stylesheet href='http://127.0.0.1:9/s.css'>";
  } else {
    body = std::string("<p>") + static_cast<const char *>(user) + " " + u + "</p>";
  }
  *data = strdup(body.c_str());
  *len = body.size();
  return 0;
}

inline const char first_handler[] = "first", second_handler[] = "second";

// One process-wide set-up: private cache and settings folders, the page
// hooks, the "test" scheme, the workers.
// Every thread but this one is asleep: the workers wait for jobs.
inline bool threads_asleep() {
  DIR *d = opendir("/proc/self/task");
  bool asleep = true;
  std::string self = std::to_string(gettid());
  while (dirent *e = d ? readdir(d) : nullptr) {
    if (e->d_name[0] == '.' || self == e->d_name) continue;
    std::string stat = read_file(std::string("/proc/self/task/") + e->d_name + "/stat").value_or("");
    size_t paren = stat.rfind(')');
    if (paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'S') asleep = false;
  }
  if (d) closedir(d);
  return asleep;
}

inline int wake_fd() {
  static TempDir *home = nullptr;
  if (!home) {
    home = new TempDir("shell-test");
    setenv("XDG_CACHE_HOME", (home->path() + "/cache").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home->path() + "/config").c_str(), 1);
    setenv("VELT_EXT_DIR", SHELL_TEST_EXT_DIR, 1);
    shell_scheme("test", test_scheme, const_cast<char *>(first_handler));
    int fd = shell_init();
    // Children are forked only once the new workers have settled: a fork
    // while a thread is still starting can leave the child stuck in a lock.
    wait_until(threads_asleep);
    return fd;
  }
  return shell_init();
}

struct ShellTest : ::testing::Test {
  Recorder rec;
  Shell *shell = nullptr;
  void SetUp() override {
    ASSERT_GE(wake_fd(), 0);
    shell = shell_new(&recording_host, &rec, 0);
  }
  void TearDown() override { shell_free(shell); }

  // Routes finished jobs, waiting on the wake-up descriptor, until done holds.
  bool pump(Shell *s, const std::function<bool()> &done, std::chrono::milliseconds limit = 15000ms) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      pollfd p{wake_fd(), POLLIN, 0};
      poll(&p, 1, 100);
      shell_take_jobs(s, 0);
    }
    return true;
  }
  bool loaded(Shell *s) {
    return pump(s, [&] { return s->doc && s->load_state == 0; });
  }
  bool load(Shell *s, const std::string &url) {
    shell_load(s, url.c_str());
    return loaded(s);
  }
  // Waits for the next finished job and routes it.
  bool next_job(Shell *s) {
    pollfd p{wake_fd(), POLLIN, 0};
    bool ready = poll(&p, 1, 15000) == 1;
    shell_take_jobs(s, 0);
    return ready;
  }
};

inline std::string markup(const Shell *s) {
  if (!s->doc) return "";
  char *text = velt_node_serialize(s->doc, 0, nullptr);
  std::string out = text;
  free(text);
  return out;
}

inline Node *first(Shell *s, const char *selector) {
  int32_t n = 0;
  Node **found = velt_query(s->doc, selector, 1, &n);
  Node *node = n ? found[0] : nullptr;
  free(found);
  return node;
}

}  // namespace shell_test
