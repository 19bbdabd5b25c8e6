#include "atspi_client.h"

#include <unistd.h>

namespace harness {

namespace {

const char kPython[] = "/usr/bin/python3";

std::vector<std::string> tool_argv(pid_t pid) {
  return {kPython, source_dir() + "/tests/harness/atspi.py", std::to_string(pid)};
}

}  // namespace

bool AtspiClient::available() {
  RunResult r = run_program({kPython, "-c", "import gi; gi.require_version('Atspi', '2.0')"});
  return r.exited(0);
}

std::string AtspiClient::dump() const {
  std::vector<std::string> argv = tool_argv(pid_);
  argv.push_back("dump");
  RunOptions o;
  o.env = env_;
  return run_program(argv, o).out;
}

::testing::AssertionResult AtspiClient::shows(const std::string &text, Millis limit) const {
  std::string last;
  if (wait_until([&] { return (last = dump()).find(text) != std::string::npos; }, limit, 100ms))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "no \"" << text << "\" in:\n" << last;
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
