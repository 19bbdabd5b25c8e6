/*
 * Implements the SysReader functions with POSIX calls on the real file system, turning failures
 * into false or an empty result.
 */
#include "sysread.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool real_read(const std::string &path, size_t max, std::string *out) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  out->clear();
  char buf[4096];
  bool ok = true;
  while (out->size() < max) {
    // Files in /proc report no useful size and may arrive in pieces, so reading goes on until the
    // end or max.
    ssize_t n = read(fd, buf, std::min(sizeof buf, max - out->size()));
    if (n < 0) ok = false;
    if (n <= 0) break;
    out->append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return ok;
}

std::string real_readlink(const std::string &path) {
  char buf[4096];
  ssize_t n = readlink(path.c_str(), buf, sizeof buf - 1);
  // readlink adds no terminating NUL, so the length must come from its result.
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

bool real_exists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// The names include "." and "..", which callers have to sort out.
std::vector<std::string> real_list(const std::string &dir) {
  std::vector<std::string> names;
  DIR *d = opendir(dir.c_str());
  if (!d) return names;
  while (dirent *e = readdir(d)) names.emplace_back(e->d_name);
  closedir(d);
  return names;
}

}  // namespace

SysReader sys_reader_real() { return {real_read, real_readlink, real_exists, real_list}; }
