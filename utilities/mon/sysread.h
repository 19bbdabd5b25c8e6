// The one seam through which the monitor reads /proc and /sys, so that tests
// can feed fixture text and a synthetic process table.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

struct SysReader {
  // At most max bytes of the file; false when it cannot be read.
  std::function<bool(const std::string &path, size_t max, std::string *out)> read;
  // The target of a symbolic link, "" when there is none.
  std::function<std::string(const std::string &path)> readlink;
  std::function<bool(const std::string &path)> exists;
  // Names of a folder's entries.
  std::function<std::vector<std::string>(const std::string &dir)> list;
};

// Reads the real file system.
SysReader sys_reader_real();
