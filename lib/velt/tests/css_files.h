// CSS texts written to numbered files of a temporary folder, for velt-dump's
// per-file modes, and a table runner over such a mode.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "harness.h"
#include "velt_dump_run.h"

struct CssFiles {
  harness::TempDir dir;
  std::vector<std::string> paths;
  std::string add(const std::string &text) {
    std::string path = dir.path() + "/" + std::to_string(paths.size()) + ".css";
    std::ofstream(path, std::ios::binary) << text;
    paths.push_back(path);
    return path;
  }
};

// Input text and the line velt-dump prints for it.
using DumpLines = std::vector<std::pair<const char *, const char *>>;

// Runs velt-dump with the options over one file per case and compares the lines.
inline void expect_dump_lines(std::vector<std::string> options, const DumpLines &cases) {
  CssFiles f;
  std::string want;
  for (const auto &[input, line] : cases) {
    f.add(input);
    want += std::string(line) + "\n";
  }
  options.insert(options.end(), f.paths.begin(), f.paths.end());
  harness::RunResult r = velt_dump(options);
  ASSERT_TRUE(r.exited(0)) << r.err;
  EXPECT_EQ(r.out, want);
}
