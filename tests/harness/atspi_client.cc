#include "atspi_client.h"

#include <unistd.h>

#include <optional>

namespace harness {

namespace {

const char kPython[] = "/usr/bin/python3";

std::vector<std::string> tool_argv(pid_t pid) {
  return {kPython, source_dir() + "/tests/harness/atspi.py", std::to_string(pid)};
}

// A gdbus call's output; nullopt when it failed.
std::optional<std::string> gdbus(const Env &env, const std::vector<std::string> &args) {
  std::vector<std::string> argv = {"gdbus", "call"};
  argv.insert(argv.end(), args.begin(), args.end());
  RunOptions o;
  o.env = env;
  RunResult r = run_program(argv, o);
  if (!r.exited(0)) return std::nullopt;
  return r.out;
}

// The address in gdbus's "('unix:path=...',)".
std::string quoted_reply(const std::string &out) {
  size_t a = out.find('\''), b = out.rfind('\'');
  return a == std::string::npos || b <= a ? "" : out.substr(a + 1, b - a - 1);
}

}  // namespace

AtspiBus::AtspiBus(const SessionBus &bus) {
  Env env = Env::inherit().merge(bus.env());
  // The launcher is started by the session bus on the first call.
  wait_until(
      [&] {
        std::optional<std::string> out = gdbus(env, {"--session", "--dest", "org.a11y.Bus", "--object-path",
                                                     "/org/a11y/bus", "--method", "org.a11y.Bus.GetAddress"});
        if (out) address_ = quoted_reply(*out);
        return !address_.empty();
      },
      30000ms, 200ms);
  if (address_.empty()) {
    why_ = "the accessibility bus did not start";
    return;
  }
  // The registry is started by the accessibility bus; the desktop's child
  // count is its answer.
  bool answers = wait_until(
      [&] {
        return gdbus(env, {"--address", address_, "--dest", "org.a11y.atspi.Registry", "--object-path",
                           "/org/a11y/atspi/accessible/root", "--method", "org.freedesktop.DBus.Properties.Get",
                           "org.a11y.atspi.Accessible", "ChildCount"})
            .has_value();
      },
      30000ms, 200ms);
  if (!answers) why_ = "the accessibility registry did not answer on " + address_;
}

Env AtspiBus::env() const {
  Env e;
  e.set("AT_SPI_BUS_ADDRESS", address_);
  return e;
}

bool AtspiClient::available() {
  RunResult r = run_program({kPython, "-c", "import gi; gi.require_version('Atspi', '2.0')"});
  return r.exited(0);
}

RunResult AtspiClient::dump_run() const {
  std::vector<std::string> argv = tool_argv(pid_);
  argv.push_back("dump");
  RunOptions o;
  o.env = env_;
  return run_program(argv, o);
}

std::string AtspiClient::dump() const { return dump_run().out; }

::testing::AssertionResult AtspiClient::shows(const std::string &text, Millis limit) const {
  std::string last;
  bool listed = false;
  if (wait_until(
          [&] {
            RunResult r = dump_run();
            listed = listed || r.exited(0);
            return (last = r.out).find(text) != std::string::npos;
          },
          limit, 100ms))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "no \"" << text << "\" in:\n"
                                       << (listed ? last : "(the program never showed in the accessibility tree)");
}

bool AtspiClient::tool(const std::vector<std::string> &args) const {
  std::vector<std::string> argv = tool_argv(pid_);
  argv.insert(argv.end(), args.begin(), args.end());
  RunOptions o;
  o.env = env_;
  return run_program(argv, o).exited(0);
}

bool AtspiClient::press(const std::string &name, int index) const {
  return wait_until([&] { return tool({"press", name, std::to_string(index)}); }, 10000ms, 100ms);
}

bool AtspiClient::set_text(int index, const std::string &text) const {
  return tool({"set-text", std::to_string(index), text});
}

bool AtspiClient::select(const std::string &text) const { return tool({"select", text}); }

}  // namespace harness
