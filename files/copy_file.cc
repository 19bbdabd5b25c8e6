// The copy of one regular file between local folders: the bytes go into a
// file without a name in the target's folder (O_TMPFILE), or where the file
// system has none into a hidden, locked file there (copy_file_range, else
// read and write); the file takes the source's metadata and is then linked
// or renamed into place. A copy that is interrupted never leaves a part under
// the final name, and hidden files that no process holds are removed later.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>

#include "files.h"
#include "files_window.h"
#include "glib/keyfile.h"
#include "text_lines.h"
#include "xdg.h"

namespace {

constexpr const char kHiddenPrefix[] = ".ombel-copy-";
constexpr size_t kChunk = 16u << 20;

void set_errno_error(GError **error, int err, const char *what) {
  g_set_error(error, G_IO_ERROR, g_io_error_from_errno(err), "%s: %s", what, g_strerror(err));
}

std::string folder_of(const std::string &path) {
  size_t slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string journal_path() {
  return xdg_cache_home() + "/ombel/files-copies";
}

// Notes a folder that holds hidden copies, once per process, so that the
// next start can clean it after a crash.
void journal_note(const std::string &folder) {
  static std::mutex lock;
  static std::set<std::string> noted;
  std::lock_guard<std::mutex> hold(lock);
  if (!noted.insert(folder).second) return;
  std::string path = journal_path();
  if (!make_dirs(folder_of(path), 0700)) return;
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::string line = folder + "\n";
  if (write(fd, line.data(), line.size()) < 0) {
    // Without the note only the next copy into the folder cleans it.
  }
  close(fd);
}

void copy_user_xattrs(int in, int out) {
  char names[4096];
  ssize_t n = flistxattr(in, names, sizeof names);
  for (ssize_t at = 0; n > 0 && at < n; at += ssize_t(strlen(names + at)) + 1) {
    const char *name = names + at;
    if (strncmp(name, "user.", 5) != 0) continue;
    char value[65536];
    ssize_t len = fgetxattr(in, name, value, sizeof value);
    if (len >= 0) fsetxattr(out, name, value, size_t(len), 0);
  }
}

// The source's owner (where allowed), mode and times; failures are ignored,
// as a copy's metadata is kept where the target allows it.
void copy_metadata(int in, int out, const struct stat &st, unsigned created_mode) {
  static const uid_t uid = geteuid();
  static const gid_t gid = getegid();
  bool chowned = false;
  if (st.st_uid != uid || st.st_gid != gid) {
    chowned = fchown(out, st.st_uid, st.st_gid) == 0 || fchown(out, static_cast<uid_t>(-1), st.st_gid) == 0;
  }
  // A change of owner drops the set-id bits: the mode comes after it.
  if (chowned || (st.st_mode & 07777) != created_mode) fchmod(out, st.st_mode & 07777);
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  futimens(out, times);
  copy_user_xattrs(in, out);
}

bool read_write(FileOp *op, int in, int out, int64_t done, GError **error) {
  // On the heap while it runs: as thread-local storage it would take its
  // megabyte in every thread of the program.
  constexpr size_t buf_size = 1 << 20;
  std::unique_ptr<char[]> holder(new char[buf_size]);
  char *buf = holder.get();
  for (;;) {
    if (g_cancellable_set_error_if_cancelled(op->cancellable, error)) return false;
    ssize_t n = read(in, buf, buf_size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      set_errno_error(error, errno, "Error reading from file");
      return false;
    }
    if (n == 0) return true;
    for (ssize_t at = 0; at < n;) {
      ssize_t w = write(out, buf + at, size_t(n - at));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        set_errno_error(error, errno, "Error writing to file");
        return false;
      }
      at += w;
    }
    done += n;
    op->current_file_bytes.store(done, std::memory_order_relaxed);
  }
}

// copy_file_range where the kernel does it for these files, else read and
// write; size is what fstat gave, after which one more call would only meet
// the end (a file that grows since is copied as it was when opened).
bool copy_bytes(FileOp *op, int in, int out, int64_t size, GError **error) {
  int64_t done = 0;
  for (;;) {
    if (g_cancellable_set_error_if_cancelled(op->cancellable, error)) return false;
    ssize_t n = copy_file_range(in, nullptr, out, nullptr, kChunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
                  errno == EPERM || errno == ETXTBSY || errno == EBADF))
      return read_write(op, in, out, done, error);
    if (n < 0) {
      set_errno_error(error, errno, "Error writing to file");
      return false;
    }
    // Files whose size the kernel does not know (procfs) read as empty here.
    if (n == 0) return done > 0 || read_write(op, in, out, done, error);
    done += n;
    op->current_file_bytes.store(done, std::memory_order_relaxed);
    if (size > 0 && done >= size) return true;
  }
}

// A new hidden file in folder, locked while this process writes it.
int hidden_create(const std::string &folder, std::string *path, GError **error) {
  for (int attempt = 0; attempt < 100; attempt++) {
    char name[32];
    snprintf(name, sizeof name, "%s%08x", kHiddenPrefix, g_random_int());
    *path = folder + "/" + name;
    int fd = open(path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      flock(fd, LOCK_EX);
      return fd;
    }
    if (errno != EEXIST) break;
  }
  set_errno_error(error, errno, "Error opening file");
  return -1;
}

// The folder's descriptor, kept while the operation writes into it.
int target_folder_fd(FileOp *op, const std::string &folder) {
  if (op->folder_fd >= 0 && op->folder_path == folder) return op->folder_fd;
  if (op->folder_fd >= 0) close(op->folder_fd);
  op->folder_fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  op->folder_path = folder;
  return op->folder_fd;
}

// A new file without a name in folder (linked to its name when complete),
// -1 where the file system has none.
int unnamed_create(int folder_fd, unsigned mode) {
  // Without /proc an unprivileged process could not link it.
  static const bool linkable = access("/proc/self/fd", X_OK) == 0;
  return linkable ? openat(folder_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode) : -1;
}

// What a file made with mode gets: the mode less the umask.
unsigned created_mode(unsigned mode) {
  static const unsigned mask = [] {
    mode_t m = umask(0);
    umask(m);
    return unsigned(m);
  }();
  return mode & 0777 & ~mask;
}

// Gives the unnamed file fd the name in folder_fd, failing when it exists:
// straight from the descriptor where the process may (CAP_DAC_READ_SEARCH),
// else through /proc.
bool unnamed_link(int fd, int folder_fd, const char *name, GError **error) {
  static std::atomic<bool> direct{true};
  if (direct.load(std::memory_order_relaxed)) {
    if (linkat(fd, "", folder_fd, name, AT_EMPTY_PATH) == 0) return true;
    if (errno != ENOENT && errno != EPERM) {
      set_errno_error(error, errno, "Error moving file into place");
      return false;
    }
    direct.store(false, std::memory_order_relaxed);
  }
  char proc[64];
  snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  if (linkat(AT_FDCWD, proc, folder_fd, name, AT_SYMLINK_FOLLOW) == 0) return true;
  set_errno_error(error, errno, "Error moving file into place");
  return false;
}

// A copy to a new name: into an unnamed file, which an interrupted copy
// never leaves behind, then linked to the name.
bool copy_unnamed(FileOp *op, int in, const struct stat &st, int out, int folder_fd, const char *target,
                  GError **error) {
  bool ok = copy_bytes(op, in, out, st.st_size, error);
  if (ok) copy_metadata(in, out, st, created_mode(st.st_mode));
  ok = ok && unnamed_link(out, folder_fd, strrchr(target, '/') + 1, error);
  if (close(out) != 0 && ok) {
    set_errno_error(error, errno, "Error writing to file");
    unlink(target);
    ok = false;
  }
  return ok;
}

}  // namespace

void stale_copies_remove(const std::string &folder) {
  DIR *dir = opendir(folder.c_str());
  if (!dir) return;
  int dfd = dirfd(dir);
  while (struct dirent *e = readdir(dir)) {
    if (strncmp(e->d_name, kHiddenPrefix, sizeof kHiddenPrefix - 1) != 0) continue;
    int fd = openat(dfd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st;
    // Unheld: the copy that wrote it has ended without renaming it.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0)
      unlinkat(dfd, e->d_name, 0);
    close(fd);
  }
  closedir(dir);
}

void stale_copies_remove_noted() {
  std::string path = journal_path();
  std::optional<std::string> text = read_file(path);
  if (!text) return;
  unlink(path.c_str());
  std::set<std::string> done;
  for (const std::string &folder : text_split_lines(*text))
    if (!folder.empty() && done.insert(folder).second) stale_copies_remove(folder);
}

bool copy_local_file(FileOp *op, int source_folder, const char *source, const char *target, bool replace,
                     int64_t *size, GError **error) {
  // Not blocking: the item may have become a pipe since it was listed.
  int in = openat(source_folder, source, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (in < 0) {
    set_errno_error(error, errno, "Error opening file");
    return false;
  }
  struct stat st;
  int err = fstat(in, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : EINVAL;
  if (err) {
    set_errno_error(error, err, "Error reading from file");
    close(in);
    return false;
  }
  *size = st.st_size;
  // A big file is not copied before the question about an existing target;
  // a small one meets it when it is linked into place.
  struct stat there;
  if (!replace && st.st_size >= (1 << 20) && lstat(target, &there) == 0) {
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_EXISTS, "Target file exists");
    close(in);
    return false;
  }
  // Read ahead further on a big file, in case it is not in the cache.
  if (st.st_size >= (1 << 20)) posix_fadvise(in, 0, 0, POSIX_FADV_SEQUENTIAL);
  std::string folder = folder_of(target), hidden;
  if (op->hidden_folders.insert(folder).second) stale_copies_remove(folder);
  if (!replace) {
    int out = unnamed_create(target_folder_fd(op, folder), st.st_mode & 0777);
    if (out >= 0) {
      bool ok = copy_unnamed(op, in, st, out, op->folder_fd, target, error);
      close(in);
      return ok;
    }
  }
  journal_note(folder);
  int out = hidden_create(folder, &hidden, error);
  bool ok = out >= 0 && copy_bytes(op, in, out, st.st_size, error);
  if (ok) copy_metadata(in, out, st, created_mode(0600));
  close(in);
  // Renamed while still held, so that no cleaner takes it first.
  if (ok && (replace ? rename(hidden.c_str(), target)
                     : renameat2(AT_FDCWD, hidden.c_str(), AT_FDCWD, target, RENAME_NOREPLACE)) != 0) {
    set_errno_error(error, errno, "Error moving file into place");
    ok = false;
  }
  if (out >= 0 && !ok) unlink(hidden.c_str());
  if (out >= 0 && close(out) != 0 && ok) {
    set_errno_error(error, errno, "Error writing to file");
    ok = false;
  }
  return ok;
}
