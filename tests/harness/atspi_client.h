// Reads and presses a running program's widgets through AT-SPI (atspi.py).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "harness.h"

namespace harness {

class AtspiClient {
 public:
  // env: the program's session bus and display.
  AtspiClient(pid_t pid, Env env) : pid_(pid), env_(std::move(env)) {}
  static bool available();  // the Python bindings are installed
  // One line per showing widget: role|name|text|flags.
  std::string dump() const;
  // Waits until the dump holds text; the last dump on failure.
  ::testing::AssertionResult shows(const std::string &text, Millis limit = 15000ms) const;
  ::testing::AssertionResult label(const std::string &text) const { return shows("label|" + text + "|"); }
  // The index-th showing button named name, waited for.
  bool press(const std::string &name, int index = 0) const;
  // The index-th editable text field from the top.
  bool set_text(int index, const std::string &text) const;
  // Selects the list row that holds text.
  bool select(const std::string &text) const;

 private:
  bool tool(const std::vector<std::string> &args) const;
  RunResult dump_run() const;
  pid_t pid_;
  Env env_;
};

// The accessibility bus of a session bus and its registry, started and
// waited for once per fixture before the program under test starts: a
// program that asks for the bus while its launcher is still starting, or
// that finds no registry yet, may stay out of the accessibility tree for
// good. Its env() hands the bus's address to the program and the client.
class AtspiBus {
 public:
  explicit AtspiBus(const SessionBus &bus);
  // Whether the registry answers; otherwise why() says what did not come.
  bool ready() const { return !address_.empty() && why_.empty(); }
  const std::string &why() const { return why_; }
  Env env() const;  // AT_SPI_BUS_ADDRESS

 private:
  std::string address_, why_;
};

// Gives this test process a runtime folder of its own (XDG_RUNTIME_DIR), so
// that the accessibility bus of one test never meets another's. Make it
// before the SessionBus.
struct OwnRuntimeDir {
  OwnRuntimeDir() { setenv("XDG_RUNTIME_DIR", home.runtime().c_str(), 1); }
  TempHome home;
};

}  // namespace harness
