// A loopback server, a display and an xvelt window on it, for window tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fetch_helpers.h"
#include "harness.h"

namespace {

using namespace harness;
using fetch_test::Nginx;

// Answers under /late/ come at 1500 bytes a second.
const char *late_locations = "    location /late/ { limit_rate 1500; limit_rate_after 0; }\n";

// Members are destroyed in reverse order, so the browser process goes before the display it is
// connected to, and both go before the server and the home directory. Keep that order when adding
// members. A test calls open() first, since env(), start() and grab() dereference the display.
struct XveltWindow : ::testing::Test {
  TempHome home;
  Nginx server{"", "", late_locations};
  std::unique_ptr<XDisplay> display;
  std::unique_ptr<Process> proc;

  void SetUp() override {
    // The server member is already constructed here. Checking for nginx first makes a missing
    // program a skip, while a server that didn't start is a failure.
    if (!fetch_test::have("nginx")) GTEST_SKIP() << "nginx is needed";
    ASSERT_TRUE(server.ok);
  }
  void open(XDisplay::Options opts = {}) { display = std::make_unique<XDisplay>(opts); }
  Env env(const Env &extra = Env()) const {
    Env e = home.env();
    e.merge(display->env()).merge(extra);
    return e;
  }
  unsigned long start(const std::vector<std::string> &args, const std::string &title, const Env &extra = Env()) {
    std::vector<std::string> argv{bin_path("xvelt")};
    argv.insert(argv.end(), args.begin(), args.end());
    RunOptions o;
    o.env.merge(env(extra));
    proc = std::make_unique<Process>(argv, o);
    // xvelt_set_title appends the same suffix, so the caller passes the bare page title. The wait
    // ends after 30 seconds at the latest.
    return wait_for_window(*display, title + " - Velt", 30000ms);
  }
  std::string run_x(const std::vector<std::string> &argv) {
    RunOptions o;
    o.env.merge(env());
    // Just the standard output is handed back; the exit status is dropped.
    return run_program(argv, o).out;
  }
  // What ImageMagick reads back from the window.
  Image grab(unsigned long window) {
    std::string path = home.home() + "/grab.png";
    run_x({"import", "-window", std::to_string(window), path});
    return load_png(path);
  }
  Image reference(const std::string &url, int w, int h) {
    std::string path = home.home() + "/ref.png";
    RunOptions o;
    o.env.merge(home.env());
    o.env.unset("DISPLAY");
    o.timeout = 60000ms;
    // The ASSERT macros need a function returning void, so this helper uses EXPECT and goes on to
    // load the picture.
    EXPECT_TRUE(run_program({bin_path("xvelt"), "-s", "-w", std::to_string(w), "-H", std::to_string(h), "-o", path, url},
                            o)
                    .exited(0));
    return load_png(path);
  }
};


// Screenshots kept in the build tree, to be looked at.
std::string shot_path(const std::string &name) { return build_dir() + "/tests/xvelt-" + name + ".png"; }

}  // namespace
