// Tests with the fake script engine: its log, the shell's debug trail and
// standard error while a step runs.
#pragma once

#include <poll.h>
#include <stdio.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "debug.h"
#include "fake_script.h"
#include "shell_helpers.h"

namespace shell_test {

inline FakeScriptLog *engine_log() {
  Ext *e = velt_ext_get(VELT_EXT_SCRIPT, 0);
  return e ? static_cast<FakeScriptLog *>(e->user) : nullptr;
}

// The engine's lines so far; clear_engine_log forgets them.
inline std::string engine_text() {
  FakeScriptLog *log = engine_log();
  pthread_mutex_lock(&log->mutex);
  std::string text(log->text, log->len);
  pthread_mutex_unlock(&log->mutex);
  return text;
}

inline void clear_engine_log() {
  FakeScriptLog *log = engine_log();
  pthread_mutex_lock(&log->mutex);
  log->len = 0;
  log->text[0] = '\0';
  pthread_mutex_unlock(&log->mutex);
}

// Waits for a thread of the engine to finish its fetch.
inline bool engine_thread_done(int ms = 15000) {
  pollfd p{engine_log()->thread_fd, POLLIN, 0};
  if (poll(&p, 1, ms) != 1) return false;
  uint64_t n;
  return read(p.fd, &n, sizeof n) == sizeof n;
}

inline bool has(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

// What was written to the descriptor, which it closes.
inline std::string read_back(int fd) {
  std::string out;
  char buf[4096];
  lseek(fd, 0, SEEK_SET);
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  close(fd);
  return out;
}

// The last lines of the shell's log, whatever their level.
inline std::string trail() {
  int fd = memfd_create("trail", 0);
  debug_trail(fd);
  return read_back(fd);
}

// What standard error received while step ran.
template <typename Step>
std::string stderr_of(Step step) {
  fflush(stderr);
  int saved = dup(2), fd = memfd_create("stderr", 0);
  dup2(fd, 2);
  step();
  fflush(stderr);
  dup2(saved, 2);
  close(saved);
  return read_back(fd);
}

// A shell whose page runs scripts through the fake engine.
struct ScriptShellTest : ShellTest {
  void SetUp() override {
    ShellTest::SetUp();
    ASSERT_NE(engine_log(), nullptr) << "the fake script engine is not loaded";
    shell_free(shell);
    shell = shell_new(&recording_host, &rec, 1);
    clear_engine_log();
  }
  // Waits for the page and its scripts.
  bool scripts_ran(Shell *s) { return loaded(s) && has(engine_text(), "create "); }
  bool run_html(const std::string &html, const std::string &url) {
    shell_load_html(shell, html.c_str(), url.c_str());
    return scripts_ran(shell);
  }
  bool run_url(const std::string &url) {
    shell_load(shell, url.c_str());
    return scripts_ran(shell);
  }
};

}  // namespace shell_test
