// A file system of fixture texts behind the monitor's reader seam.
#pragma once

#include <map>
#include <set>
#include <string>

#include "sysread.h"

// Paths must match exactly. A folder that holds files is listed from their paths and needs no
// entry in dirs, which only serves exists.
struct FakeSys {
  std::map<std::string, std::string> files, links;
  std::set<std::string> dirs;

  // The functions capture this, so the object must outlive the reader; later changes to the maps
  // show in the next read.
  SysReader reader() {
    SysReader r;
    r.read = [this](const std::string &path, size_t max, std::string *out) {
      auto it = files.find(path);
      if (it == files.end()) return false;
      *out = it->second.substr(0, max);
      return true;
    };
    r.readlink = [this](const std::string &path) {
      auto it = links.find(path);
      return it == links.end() ? std::string() : it->second;
    };
    r.exists = [this](const std::string &path) { return files.count(path) || dirs.count(path); };
    r.list = [this](const std::string &dir) {
      std::set<std::string> names;
      std::string prefix = dir + "/";
      for (const auto &[path, text] : files)
        if (path.rfind(prefix, 0) == 0) names.insert(path.substr(prefix.size(), path.find('/', prefix.size()) - prefix.size()));
      // For "/proc", the path "/proc/10/stat" contributes "10", once however many files it has.
      return std::vector<std::string>(names.begin(), names.end());
    };
    return r;
  }
};
