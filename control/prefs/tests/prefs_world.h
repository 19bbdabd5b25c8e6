// A user's home, the system configuration folders bound over their fixed
// paths, and fakes for the commands the stores run.
#pragma once

#include <string>
#include <vector>

#include "files.h"
#include "harness.h"

// Gives a test its own throwaway home, system folder and command fakes, and runs programs against
// them. probe() and probe_in() put the probe binary in front of the arguments and hand over to
// run(), which starts it inside the mount namespace. Files written to home or sys beforehand are
// what the program finds, and read_user() shows what it left.
class PrefsWorld {
 public:
  PrefsWorld() : fakes({"DISPLAY"}) {
    fakes.add("openbox");
    ns.bind(sys.path(), "/etc/xdg/ombel");
  }

  harness::Env env() const {
    harness::Env e = fakes.env(harness::Env::inherit());
    // Unset after the merges, so a display inherited from the calling session cannot reach the
    // probe. A test that needs one merges it on top.
    e.merge(home.env()).unset("DISPLAY").unset("WAYLAND_DISPLAY");
    return e;
  }

  harness::RunResult run(const std::vector<std::string> &argv, harness::Env e) const {
    harness::RunOptions o;
    o.env = std::move(e);
    return ns.run(argv, o);
  }

  harness::RunResult probe(std::vector<std::string> args) const { return probe_in(env(), std::move(args)); }
  harness::RunResult probe_in(harness::Env e, std::vector<std::string> args) const {
    args.insert(args.begin(), harness::bin_path("ombel-prefs-probe"));
    return run(args, std::move(e));
  }

  std::string user(const std::string &rel) const { return home.config() + "/" + rel; }
  std::string read_user(const std::string &rel) const { return read_file(user(rel)).value_or("<missing>"); }

  harness::TempHome home;
  harness::TempDir sys;  // /etc/xdg/ombel
  harness::FakeCommands fakes;
  harness::MountNamespace ns;
};
