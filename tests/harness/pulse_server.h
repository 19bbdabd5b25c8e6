// A private PulseAudio server with one null sink, for tests of the sound
// readings and commands against the real pactl.
#pragma once

#include <memory>
#include <string>

#include "harness.h"
#include "shellword.h"

class PulseServer {
 public:
  // Starts the server with its sink at volume percent; ok() tells whether it runs.
  explicit PulseServer(int volume) {
    if (find_program("pulseaudio").empty() || find_program("pactl").empty()) return;
    using namespace harness;
    home_.write(".keep", "");
    Env e = Env::inherit().set("HOME", home_.path()).set("XDG_RUNTIME_DIR", home_.path());
    e.unset("PULSE_SERVER").unset("DBUS_SESSION_BUS_ADDRESS").unset("DISPLAY");
    RunOptions o;
    o.env = e;
    server_ = std::make_unique<Process>(
        std::vector<std::string>{"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                                 "--use-pid-file=no", "-L", "module-null-sink sink_name=null", "-L",
                                 "module-native-protocol-unix auth-anonymous=1 socket=" + socket()},
        o);
    ok_ = wait_until([&] { return pactl({"info"}).exited(0); }, 15000ms, 50ms) &&
          pactl({"set-sink-volume", "null", std::to_string(volume) + "%"}).exited(0) &&
          pactl({"set-sink-mute", "null", "0"}).exited(0);
  }
  bool ok() const { return ok_; }
  std::string error() const { return server_ ? server_->err() : "pulseaudio or pactl missing"; }
  std::string socket() const { return home_.path() + "/native"; }
  // PULSE_SERVER for the clients.
  harness::Env env() const { return harness::Env::empty().set("PULSE_SERVER", "unix:" + socket()); }
  harness::RunResult pactl(const std::vector<std::string> &args) const {
    std::vector<std::string> argv = {"pactl"};
    argv.insert(argv.end(), args.begin(), args.end());
    harness::RunOptions o;
    o.env = harness::Env::inherit().merge(env()).set("LC_ALL", "C");
    o.timeout = std::chrono::milliseconds(5000);
    return harness::run_program(argv, o);
  }

 private:
  harness::TempDir home_{"pulse"};
  std::unique_ptr<harness::Process> server_;
  bool ok_ = false;
};
