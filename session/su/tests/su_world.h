// Fixtures for ombel-su's tests: the pty-aware fake back ends on a PATH of
// their own (with the few tools they need), open to the user nobody.
#pragma once

#include <string>
#include <vector>

#include "harness.h"

struct FakeBackend {
  std::string mode = "prompt";  // prompt, nopass, refuse, record
  std::string password = "secret";
  std::string failure;  // the wrong-password line ("" for the default)
};

class SuWorld {
 public:
  SuWorld();
  // Adds the fake doas or su.
  void backend(const std::string &name, const FakeBackend &fb = {});
  // fakes:tools, so that no installed doas or su is found.
  std::string path() const;
  std::vector<harness::FakeCall> calls(const std::string &name) const { return fakes_.calls(name); }
  std::vector<harness::FakeCall> all_calls() const { return fakes_.all_calls(); }
  // A file the fake back end left in the folder of its n-th call ("" when absent).
  std::string call_file(size_t n, const std::string &file) const;
  bool call_has(size_t n, const std::string &file) const;
  // Links an installed program into the tools folder.
  void link_tool(const std::string &name, const std::string &target) const;
  // Lets nobody run the fakes and record calls.
  void open_to_nobody() const;

 private:
  void link_tools() const;
  harness::FakeCommands fakes_;
  harness::TempDir tools_;
};

// Reads a whole file, "" when it cannot.
