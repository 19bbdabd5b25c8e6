// Fixed paths of the package back end, kept in one table.
#pragma once

#include <string>

struct ZemPaths {
  std::string list_tool = "/usr/bin/zem-ls";
  std::string upgrade_tool = "/usr/sbin/zem-up";
  std::string database = "/var/lib/jovpkg";
  std::string doctor_tool = "/usr/sbin/zem-doctor";
  std::string add_tool = "/usr/sbin/zem-add";
  std::string remove_tool = "/usr/sbin/zem-rm";
  std::string mirror_tool = "/usr/sbin/zem-mirror";
  std::string zem_tool = "/usr/bin/zem";
  std::string jovbox = "/usr/bin/jovbox";
  std::string raw_install_log = "/var/log/zem/raw-install.log";
  std::string raw_remove_log = "/var/log/zem/raw-remove.log";
  std::string raw_up_log = "/var/log/zem/raw-up.log";
};

// The table every query reads. zem-gui runs as root, so nothing outside the
// program moves these; only test code assigns to it (before any query runs).
ZemPaths &zem_paths();

// A path made safe to stand in a shell command line (unchanged when it has
// nothing the shell would read).
std::string zem_shell_word(const std::string &path);
