// CSS texts written to numbered files of a temporary folder, for velt-dump's
// per-file modes.
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include "harness.h"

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
