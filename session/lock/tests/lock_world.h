// ombel-lock run as nobody under Xvfb, in a mount namespace with fixture
// /etc/passwd and /etc/shadow and a setuid-root copy on a tmpfs.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "harness.h"

struct LockWorld {
  static constexpr const char *kPassword = "s3cret Lock";
  static constexpr uint32_t kDim = 0x7d828c, kError = 0xe5534b, kDefaultAccent = 0xfcaf3e;

  // shadow_hash: nobody's field in the fixture shadow file; with no_entry,
  // the password database has no line for nobody.
  explicit LockWorld(const std::string &shadow_hash, bool no_entry = false);
  ~LockWorld();

  // ombel-lock ARGS as nobody in the namespace, from a copy with or
  // without the setuid bit.
  // With watcher, ombel-lock-watch (debug lines on) with the copy first on PATH.
  std::vector<std::string> argv(bool setuid, const std::vector<std::string> &args = {},
                                bool watcher = false) const;
  harness::RunResult run(bool setuid, const std::vector<std::string> &args = {}) const;
  std::unique_ptr<harness::Process> spawn(const std::vector<std::string> &args = {}) const;
  std::unique_ptr<harness::Process> spawn_watcher() const;
  harness::Env env() const;

  // The viewable override-redirect window as large as the screen, 0 when none.
  Window lock_window() const;
  // Waits for the lock window and the drawn prompt (so the grabs are held).
  bool wait_locked() const;
  // The password box's border colour on the screen, 0 when there is none.
  uint32_t border() const;
  bool wait_border(uint32_t colour) const;
  void type(const std::string &text) const;
  void key(const std::string &keys) const;
  harness::Image shot(const std::string &name) const;
  // xev's window, focused: the window a key reaches when the lock is gone.
  std::unique_ptr<harness::Process> focused_probe(unsigned long *window) const;

  harness::XDisplay display;
  Display *dpy = nullptr;  // the test's own connection
  harness::TempDir etc{"ombel-lock-etc"}, home{"ombel-lock-home"}, auth_dir{"ombel-lock-auth"};
  harness::TempDir bin{"ombel-lock-bin"};  // a tmpfs inside the namespace
  std::string auth;
  harness::MountNamespace ns;
};

// The longest horizontal run of one colour other than black and the box's
// inside: the top edge of the password box's border.
uint32_t box_border_colour(const harness::Image &img);
// "" when the tools the screen tests need are there; else why to skip.
std::string lock_missing_tool();

#define SKIP_WITHOUT_TOOLS()                                                      \
  do {                                                                            \
    if (std::string why = lock_missing_tool(); !why.empty()) GTEST_SKIP() << why; \
  } while (0)
