#include "files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "xdg.h"

std::optional<std::string> read_file(const std::string &path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int saved = errno;
      close(fd);
      errno = saved;
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return out;
}

namespace {

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

namespace {

std::string folder_of_path(const std::string &path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

// The temporary file's checks before it may replace anything: all bytes
// written, the file as long as the data, on disk.
bool write_checked(int fd, std::string_view data, unsigned mode) {
  if (!write_all(fd, data) || fchmod(fd, mode) != 0 || fsync(fd) != 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  if (static_cast<size_t>(st.st_size) != data.size()) {
    errno = EIO;
    return false;
  }
  return true;
}

bool replace_with(const std::string &path, std::string_view data, unsigned mode, bool make_parents) {
  std::string dir = folder_of_path(path);
  if (make_parents && !make_dirs(dir)) return false;

  struct stat st;
  bool existed = stat(path.c_str(), &st) == 0;
  if (existed) mode = st.st_mode & 07777;

  std::string tmp = path + ".XXXXXX";
  int fd = mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  // The owner where the process may give it, else at least the group.
  if (existed && fchown(fd, st.st_uid, st.st_gid) != 0 && fchown(fd, static_cast<uid_t>(-1), st.st_gid) != 0) {
    // Neither: the new file is the process's own.
  }
  bool ok = write_checked(fd, data, mode);
  int saved = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (ok && rename(tmp.c_str(), path.c_str()) == 0) return true;
  if (ok) saved = errno;
  unlink(tmp.c_str());
  errno = saved;
  return false;
}

std::string link_target(const std::string &path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

}  // namespace

bool save_file_atomic(const std::string &path, std::string_view data, unsigned mode) {
  return replace_with(path, data, mode, true);
}

bool save_file_atomic_at_target(const std::string &path, std::string_view data, unsigned mode) {
  return save_file_atomic(link_target(path), data, mode);
}

bool save_document_atomic(const std::string &path, std::string_view data) {
  return replace_with(link_target(path), data, new_file_mode(), false);
}

unsigned new_file_mode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}
