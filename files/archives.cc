// Extracting and making archives with the usual tools, run through the shell
// in a process group of their own, inside a hidden folder beside the result.
#include <fcntl.h>
#include <ftw.h>
#include <glib/gi18n-lib.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

#include "files_window.h"
#include "glib/keyfile.h"
#include "trim.h"

namespace {

// Turns archives into files and files into archives by running tar, cpio, unzip, zip and similar
// programs and then moving their result into place. archive_extract picks a rule by suffix, checks
// cpio streams for members beneath links, unpacks into a hidden folder and renames the result;
// archive_compress builds the archive in such a folder and renames it. tool_run watches the
// child's standard error, its terminal and the cancellable together, and a zip password travels
// from the main thread through password_ask to PromptAnswer. Both ways rename without replacing,
// so an existing file is kept.
constexpr const char tar_x[] = "exec tar -xf \"$1\" -C \"$2\"";
// cpio unpacks into its current folder, so the shell changes to $2 first. $1 must then be an
// absolute path.
constexpr const char cpio_x[] = "cd \"$2\" && exec cpio -idm --no-absolute-filenames < \"$1\"";

// unzip is given no password on its command line: it asks on its terminal.
const ExtractRule extract_rules[] = {
    {".tar", tar_x, nullptr},
    {".tar.gz", tar_x, nullptr},
    {".tgz", tar_x, nullptr},
    {".tar.bz2", tar_x, nullptr},
    {".tbz2", tar_x, nullptr},
    {".tbz", tar_x, nullptr},
    {".tar.xz", tar_x, nullptr},
    {".txz", tar_x, nullptr},
    {".tar.lzma", tar_x, nullptr},
    {".tlz", tar_x, nullptr},
    {".tar.zst", "zstd -dc \"$1\" | tar -xf - -C \"$2\"", "zstd"},
    {".zip", "exec unzip -oq \"$1\" -d \"$2\"", nullptr},
    {".cpio", cpio_x, nullptr},
    {".jovpkg", cpio_x, "/"},
    {".cpio.gz", "cd \"$2\" && gunzip -c \"$1\" | cpio -idm --no-absolute-filenames", nullptr},
    {".deb", "exec dpkg-deb -x \"$1\" \"$2\"", "/"},
    {".rpm", "cd \"$2\" && rpm2cpio \"$1\" | cpio -idm --no-absolute-filenames", "/"},
    {".gz", "exec gunzip -c \"$1\" > \"$2/$3\"", nullptr},
    {".bz2", "exec bunzip2 -c \"$1\" > \"$2/$3\"", nullptr},
    {".xz", "exec unxz -c \"$1\" > \"$2/$3\"", nullptr},
    {".lzma", "exec unlzma -c \"$1\" > \"$2/$3\"", nullptr},
    {".zst", "exec zstd -dc \"$1\" > \"$2/$3\"", "zstd"},
};

// The raw cpio stream of the archives that cpio unpacks, for the link check.
struct CpioStream {
  const char *suffix, *command;
};
// Found by the suffix of the extract rule. A new rule that uses cpio needs an entry here too,
// since cpio_archive_unsafe lets a suffix without one pass unchecked.
const CpioStream cpio_streams[] = {
    {".cpio", "exec cat \"$1\""},
    {".jovpkg", "exec cat \"$1\""},
    {".cpio.gz", "exec gunzip -c \"$1\""},
    {".rpm", "exec rpm2cpio \"$1\""},
};

// The middle value is tar's compression letter, empty for plain tar; null selects zip instead. The
// last one names a program that must be in the path, or is null.
const CompressFormat compress_formats[] = {
    {".tar.gz", "z", nullptr}, {".tar.xz", "J", "xz"}, {".tar.bz2", "j", "bzip2"},
    {".tar", "", nullptr},     {".zip", nullptr, "zip"},
};

// The name must be longer than the suffix, so a file called just ".zip" does not match.
bool ends_with_ascii_ci(const std::string &name, const char *suffix) {
  size_t n = strlen(suffix);
  return name.size() > n && g_ascii_strcasecmp(name.c_str() + name.size() - n, suffix) == 0;
}

bool in_path(const char *program) {
  GCharPtr found(g_find_program_in_path(program));
  return found != nullptr;
}

GError *errno_error(int error) {
  return g_error_new_literal(G_IO_ERROR, g_io_error_from_errno(error), g_strerror(error));
}

// Takes over the error and frees it, so callers must not use it afterwards.
void record(FileOp *op, GFile *file, GError *e) {
  file_op_record_error(op, file, e);
  g_error_free(e);
}

// Works for files and folders alike, as long as nftw visits the contents first. Returning 0 keeps
// the walk going even when one entry cannot be removed.
int remove_entry(const char *path, const struct stat *, int, struct FTW *) {
  remove(path);
  return 0;
}

// Wipes and frees a password.
void password_free(char *password) {
  if (!password) return;
  // A plain memset before the free could be optimised away; explicit_bzero is not.
  explicit_bzero(password, strlen(password));
  g_free(password);
}

// A child's pseudo-terminal: the tool asks its password there.
struct Pty {
  int master = -1;
  int slave_fd = -1;  // held open here too, so the master never sees a hang-up early
  char slave[128] = {};
  ~Pty() {
    if (master >= 0) close(master);
    if (slave_fd >= 0) close(slave_fd);
  }
};

// Both descriptors are closed on exec, so the child opens the terminal again by its name. After a
// failure the destructor closes what was already open.
bool pty_open(Pty &pty) {
  pty.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (pty.master < 0) return false;
  if (grantpt(pty.master) != 0 || unlockpt(pty.master) != 0 || ptsname_r(pty.master, pty.slave, sizeof pty.slave))
    return false;
  pty.slave_fd = open(pty.slave, O_RDWR | O_NOCTTY | O_CLOEXEC);
  return pty.slave_fd >= 0;
}

// Stops reading a terminal that went away.
void fds_off(Pty &pty) {
  close(pty.master);
  pty.master = -1;
}

// In the child: a session and process group of its own, and the pty (when
// given) as its controlling terminal.
void child_setup(gpointer data) {
  // This must come first: only a session leader can take a controlling terminal. It also makes the
  // group id equal to the pid, which kill(-pid) in the callers relies on.
  setsid();
  auto *slave = static_cast<const char *>(data);
  // tool_run passes an empty name when it uses no terminal, and cpio_archive_unsafe passes null.
  if (!slave || !*slave) return;
  int fd = open(slave, O_RDWR);
  if (fd >= 0) {
    ioctl(fd, TIOCSCTTY, 0);
    close(fd);
  }
}

struct ToolResult {
  GError *error = nullptr;  // spawn failure or cancellation
  int status = -1;          // wait status
  std::string err;          // standard error
  bool password_needed = false;  // a prompt came that the password cannot answer
};

// Answers the tool's first password prompt (written to its standard error,
// read from its terminal) with the password. A prompt it cannot answer (no
// password yet, or another one after the password was refused) ends the run:
// unzip tries an empty line as a password too, and for about one member in
// 256 that passes the check byte and fails on the data. The answer waits
// until the tool has turned the echo off, since that also flushes the
// terminal's input. A prompt is taken out of the collected text.
struct PromptAnswer {
  const char *password = nullptr;
  bool answered = false;
  bool pending = false;
  // True for a prompt without a password and for a second prompt after the password was sent.
  bool unanswerable() const { return pending && (!password || answered); }
  void check(std::string &err) {
    // A prompt ends in ": " without a newline, which tells it from a finished message line. The
    // text may arrive in pieces, so the test is made on what has been collected so far.
    if (err.size() < 2 || err.compare(err.size() - 2, 2, ": ") != 0) return;
    size_t line = err.rfind('\n');
    line = line == std::string::npos ? 0 : line + 1;
    if (err.find("password", line) == std::string::npos) return;
    // With "note\n[a.zip] x password: " collected, "note\n" is left, so the prompt does not turn
    // up in an error message.
    err.resize(line);
    pending = true;
  }
  void answer(const Pty &pty) {
    termios t;
    // Leaves the prompt pending while the echo is still on; tool_run then calls again after its
    // short wait.
    if (!pending || pty.master < 0 || tcgetattr(pty.slave_fd, &t) != 0 || (t.c_lflag & ECHO)) return;
    pending = false;
    answered = true;
    std::string text = std::string(password) + "\n";
    ssize_t ignored = write(pty.master, text.data(), text.size());
    (void)ignored;
    // This copy holds the password too, so it is wiped before the string is released.
    explicit_bzero(text.data(), text.size());
  }
};

// Runs argv in a process group of its own and waits for it, collecting its
// standard error; a cancel sends SIGTERM to the whole group.
ToolResult tool_run(FileOp *op, char **argv, const char *cwd, const char *password, bool with_pty) {
  ToolResult r;
  Pty pty;
  if (with_pty && !pty_open(pty)) {
    r.error = errno_error(errno);
    return r;
  }
  GPid pid = 0;
  int err_fd = -1;
  auto flags = GSpawnFlags(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDIN_FROM_DEV_NULL);
  if (!g_spawn_async_with_pipes(cwd, argv, nullptr, flags, child_setup, pty.slave, &pid, nullptr, nullptr, &err_fd,
                                &r.error))
    return r;
  PromptAnswer prompts;
  prompts.password = password;
  GPollFD cancel_fd;
  bool cancel_polled = g_cancellable_make_pollfd(op->cancellable, &cancel_fd);
  bool err_open = true;
  while (err_open) {
    // The array is rebuilt on each round, which also resets revents. poll ignores negative
    // descriptors, so a missing terminal or cancellable needs no case of its own.
    pollfd fds[3] = {{err_fd, POLLIN, 0}, {pty.master, POLLIN, 0}, {cancel_polled ? cancel_fd.fd : -1, POLLIN, 0}};
    // While a prompt waits for the echo to go off, look again every 10 ms.
    if (poll(fds, 3, prompts.pending ? 10 : -1) < 0 && errno != EINTR) break;
    // Checked before the output is read, so a cancelled run ends with the cancellation error
    // whatever the tool has written.
    if (g_cancellable_set_error_if_cancelled(op->cancellable, &r.error)) {
      // The negative pid reaches the whole group: in a pipeline such as zstd into tar, both
      // programs get the signal and not just the shell.
      kill(-pid, SIGTERM);
      break;
    }
    char buf[4096];
    if (fds[0].revents) {
      ssize_t n = read(err_fd, buf, sizeof buf);
      if (n > 0) r.err.append(buf, size_t(n));
      if (pty.master >= 0) prompts.check(r.err);
      // End of file on standard error is what normally ends the loop: it comes when the last
      // process holding the pipe has closed it.
      err_open = n > 0 || (n < 0 && errno == EINTR);
    }
    // Must stay before the answer below, which builds a string from the password and needs it to
    // be non-null.
    if (prompts.unanswerable()) {
      r.password_needed = true;
      kill(-pid, SIGTERM);
      break;
    }
    prompts.answer(pty);
    if (pty.master >= 0 && fds[1].revents) {
      // The terminal's echo is read and dropped.
      ssize_t n = read(pty.master, buf, sizeof buf);
      if (n <= 0 && errno != EINTR && errno != EAGAIN) fds_off(pty);
    }
  }
  // Releases what g_cancellable_make_pollfd took; when that gave no descriptor there is nothing to
  // release.
  if (cancel_polled) g_cancellable_release_fd(op->cancellable);
  close(err_fd);
  // GLib was told not to reap the child, so it is waited for here, also after a signal; otherwise
  // it would stay a zombie.
  while (waitpid(pid, &r.status, 0) < 0 && errno == EINTR) {
  }
  g_spawn_close_pid(pid);
  return r;
}

GError *tool_error(const std::string &err) {
  return g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, tool_error_text(err).c_str());
}

// Brings different spellings of a member to one form, so that they can be compared as text:
// "./a//b" gives "a/b", "a/../b" gives "b" and "/x" gives "x". A leading ".." has nothing to
// remove and stays.
std::string normal_member(const std::string &name) {
  std::vector<std::string> parts;
  size_t at = 0;
  while (at <= name.size()) {
    size_t slash = name.find('/', at);
    if (slash == std::string::npos) slash = name.size();
    std::string part = name.substr(at, slash - at);
    if (part == ".." && !parts.empty() && parts.back() != "..")
      parts.pop_back();
    else if (!part.empty() && part != ".")
      parts.push_back(part);
    at = slash + 1;
  }
  std::string out;
  for (const std::string &p : parts) out += (out.empty() ? "" : "/") + p;
  return out;
}

// Reads n bytes, false at the end of the stream.
bool read_exact(int fd, char *buf, size_t n) {
  while (n > 0) {
    ssize_t got = read(fd, buf, n);
    if (got < 0 && errno == EINTR) continue;
    // End of file before n bytes counts as a failure, just like a read error.
    if (got <= 0) return false;
    buf += got;
    n -= size_t(got);
  }
  return true;
}

// Reads and drops the data, since a pipe cannot seek.
bool skip_bytes(int fd, uint64_t n) {
  char buf[4096];
  while (n > 0) {
    size_t step = n < sizeof buf ? size_t(n) : sizeof buf;
    if (!read_exact(fd, buf, step)) return false;
    n -= step;
  }
  return true;
}

// Header fields have a fixed width and no terminator, so the digits are copied out first. A field
// that is not a number to its end gives UINT64_MAX, which cpio_header refuses for both sizes.
uint64_t number(const char *text, size_t n, int base) {
  std::string s(text, n);
  char *end = nullptr;
  uint64_t v = g_ascii_strtoull(s.c_str(), &end, base);
  return end == s.c_str() + n ? v : UINT64_MAX;
}

struct CpioMember {
  std::string name;
  uint32_t mode = 0;
  uint64_t size = 0;
};

// One header and name of an ASCII (new, crc or odc) or binary cpio stream;
// the data is left to skip. False at the end or on a malformed stream.
bool cpio_header(int fd, CpioMember &m, uint64_t *data_pad) {
  char h[110];
  if (!read_exact(fd, h, 6)) return false;
  uint64_t namesize = 0, name_pad = 0;
  *data_pad = 0;
  if (!memcmp(h, "070701", 6) || !memcmp(h, "070702", 6)) {
    if (!read_exact(fd, h + 6, 104)) return false;
    m.mode = uint32_t(number(h + 14, 8, 16));
    m.size = number(h + 54, 8, 16);
    namesize = number(h + 94, 8, 16);
    // Header and name together fill a multiple of 4 bytes: a name of 11 bytes makes 110 + 11 =
    // 121, so 3 more follow. The data is padded by itself: 5 bytes are followed by 3.
    name_pad = (4 - (110 + namesize) % 4) % 4;
    *data_pad = (4 - m.size % 4) % 4;
  } else if (!memcmp(h, "070707", 6)) {
    if (!read_exact(fd, h + 6, 70)) return false;
    // This form has octal fields, a header of 76 bytes in all and no padding after name or data.
    m.mode = uint32_t(number(h + 18, 6, 8));
    namesize = number(h + 59, 6, 8);
    m.size = number(h + 65, 11, 8);
  } else if ((uint8_t(h[0]) == 0xc7 && uint8_t(h[1]) == 0x71) || (uint8_t(h[0]) == 0x71 && uint8_t(h[1]) == 0xc7)) {
    if (!read_exact(fd, h + 6, 20)) return false;
    // The order of the two magic bytes tells the byte order of the 16-bit fields that follow.
    bool little = uint8_t(h[0]) == 0xc7;
    auto half = [&](int at) {
      auto a = uint8_t(h[at]), b = uint8_t(h[at + 1]);
      return uint32_t(little ? a | (b << 8) : (a << 8) | b);
    };
    m.mode = half(6);
    namesize = half(20);
    // The size is stored as two halves with the high one first in both byte orders: halves 1 and 2
    // give 65536 + 2 = 65538.
    m.size = (uint64_t(half(22)) << 16) | half(24);
    name_pad = namesize % 2;
    *data_pad = m.size % 2;
  } else {
    return false;
  }
  // The limit on the name is checked before memory is taken for it, so a damaged header cannot ask
  // for a huge string.
  if (namesize == 0 || namesize > 65536 || m.size == UINT64_MAX) return false;
  std::string name(size_t(namesize + name_pad), '\0');
  if (!read_exact(fd, name.data(), name.size())) return false;
  // Taking the text up to the first zero byte drops the terminator and the padding.
  m.name = name.c_str();
  return true;
}

// Whether the stream names a member beneath an earlier link member (or
// cannot be read as cpio at all).
bool cpio_stream_unsafe(int fd) {
  std::set<std::string> links;
  for (;;) {
    CpioMember m;
    uint64_t data_pad = 0;
    if (!cpio_header(fd, m, &data_pad)) return true;
    if (m.name == "TRAILER!!!") return false;
    std::string name = normal_member(m.name);
    // Tests each parent of the member: for "a/b/c" these are "a" and "a/b". With a link "a"
    // earlier in the stream, "a/b" would be written to wherever the link leads.
    for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1))
      if (links.count(name.substr(0, slash))) return true;
    // The mask keeps the file type bits; mode 0120777 gives 0120000, a symbolic link. It is added
    // after the test, so a link is compared with later members and not with itself.
    if ((m.mode & 0170000) == 0120000) links.insert(name);
    if (!skip_bytes(fd, m.size + data_pad)) return true;
  }
}

// Runs the stream command of a cpio rule and checks what it gives.
bool cpio_archive_unsafe(FileOp *op, const char *suffix, const char *path) {
  const char *command = nullptr;
  for (const CpioStream &s : cpio_streams)
    if (!g_ascii_strcasecmp(s.suffix, suffix)) command = s.command;
  // No stream command means that the archive is not unpacked by cpio, so there is nothing to
  // check.
  if (!command) return false;
  const char *argv[] = {"/bin/sh", "-c", command, "sh", path, nullptr};
  GPid pid = 0;
  int out = -1;
  if (!g_spawn_async_with_pipes(nullptr, const_cast<char **>(argv), nullptr,
                                GSpawnFlags(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDERR_TO_DEV_NULL), child_setup,
                                nullptr, &pid, nullptr, &out, nullptr, nullptr))
    return true;
  bool unsafe = cpio_stream_unsafe(out);
  close(out);
  // The check may stop before the end of the stream, so the command could still be writing; the
  // closed pipe and the signal let the wait below finish.
  kill(-pid, SIGTERM);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  g_spawn_close_pid(pid);
  // A cancelled check also gives true, so the caller must look at the cancellable before it
  // reports an error.
  return unsafe || g_cancellable_is_cancelled(op->cancellable);
}

// Asks the main thread for a password; none when the user gave up.
char *password_ask(FileOp *op, GFile *archive, bool was_wrong) {
  op->lock.lock();
  // Reset before the dialog is queued; a value left from an earlier question would end the wait at
  // once.
  op->answer = 0;
  op->question_file = archive;
  op->password_was_wrong = was_wrong;
  op->password = nullptr;
  g_idle_add(archive_password_dialog, op);
  // The wait gives up the lock, which the dialog needs to read the question and store the answer.
  // The condition guards against wake-ups without an answer.
  op->wake.wait(op->lock, [op] { return op->answer != 0; });
  // The caller now owns the password, and the operation keeps no pointer to it.
  char *password = std::exchange(op->password, nullptr);
  op->question_file = nullptr;
  op->lock.unlock();
  return password;
}

bool remake_folder(const std::string &temp, GError **error) {
  // Contents are visited before their folder, and links are removed rather than followed, so
  // nothing outside the folder is touched.
  nftw(temp.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
  if (mkdir(temp.c_str(), 0700) == 0) return true;
  *error = errno_error(errno);
  return false;
}

// The tool's runs, with the password loop of zip archives.
GError *extract_run(FileOp *op, GFile *archive, const ExtractRule *rule, const std::string &path,
                    const std::string &temp, const std::string &stem, bool is_zip) {
  char *password = nullptr;
  GError *error = nullptr;
  for (;;) {
    // "sh" becomes $0, then come the archive as $1, the folder as $2 and the stem as $3. Passing
    // names as arguments keeps spaces and quotes in them from being read as shell code.
    const char *argv[] = {"/bin/sh", "-c", rule->command, "sh", path.c_str(), temp.c_str(), stem.c_str(), nullptr};
    ToolResult r = tool_run(op, const_cast<char **>(argv), nullptr, password, is_zip);
    // Cancellation and spawn failure come before the exit status. On success r.error is null, so
    // the same assignment returns no error.
    if (r.error || (WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0)) {
      error = r.error;
      break;
    }
    // A prompt without an answer and exit status 82 both lead to the question; other failures end
    // with the tool's own message.
    if (is_zip && (r.password_needed || (WIFEXITED(r.status) && WEXITSTATUS(r.status) == 82))) {
      // The first question follows a run without a password, so it does not call one wrong;
      // neither does one after an empty password.
      bool was_wrong = password && *password;
      password_free(std::exchange(password, nullptr));
      password = password_ask(op, archive, was_wrong);
      if (!password) {
        error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CANCELLED, "");
        break;
      }
      // The failed run may have left files behind, and extract_place counts what it finds, so the
      // next run starts with an empty folder.
      if (!remake_folder(temp, &error)) break;
      continue;
    }
    error = tool_error(r.err);
    break;
  }
  password_free(password);
  return error;
}

// Renames without ever replacing; EEXIST when the name is taken.
int rename_new(const std::string &from, const std::string &to) {
  // The kernel tests the name and renames in one step, so a file that appears at the last moment
  // is not replaced.
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  return errno;
}

// Counts the entries and keeps the name read first, which the caller uses when the count is 1.
// False means that the folder could not be opened.
bool single_entry(const std::string &temp, std::string *first, int *count) {
  GDir *dir = g_dir_open(temp.c_str(), 0, nullptr);
  if (!dir) return false;
  *count = 0;
  for (const char *name; (name = g_dir_read_name(dir));)
    if ((*count)++ == 0) *first = name;
  g_dir_close(dir);
  return true;
}

// Moves the extracted entries into place beside the archive.
GError *extract_place(const std::string &temp, const std::string &folder, const std::string &stem, bool own_folder) {
  std::string first;
  int n = 0;
  if (!single_entry(temp, &first, &n)) return errno_error(errno);
  if (n == 0) {
    rmdir(temp.c_str());
    return nullptr;
  }
  // A single entry moves out under its own name. If that fails, for instance because the name is
  // taken, the whole folder is placed below instead.
  if (n == 1 && !own_folder && rename_new(temp + "/" + first, folder + "/" + first) == 0) {
    rmdir(temp.c_str());
    return nullptr;
  }
  // With "photos" taken the next names are "photos (2)" and "photos (3)"; errors other than a
  // taken name end the search.
  for (int i = 1;; i++) {
    GCharPtr name(i == 1 ? g_strdup(stem.c_str()) : g_strdup_printf("%s (%d)", stem.c_str(), i));
    std::string target = folder + "/" + name.get();
    int error = rename_new(temp, target);
    if (error == EEXIST || error == ENOTEMPTY) continue;
    if (error) return errno_error(error);
    // The folder was made with access for its owner alone; as a finished result it gets the usual
    // folder mode.
    chmod(target.c_str(), 0755);
    return nullptr;
  }
}

}  // namespace

// The longest matching suffix wins: "a.tar.gz" matches both ".gz" and ".tar.gz", and the second is
// taken. A rule whose program is not in the path is passed over. Null when nothing fits.
const ExtractRule *extract_rule_find(const char *name) {
  const ExtractRule *best = nullptr;
  std::string n = name ? name : "";
  for (const ExtractRule &rule : extract_rules) {
    if (best && strlen(rule.suffix) <= strlen(best->suffix)) continue;
    if (!ends_with_ascii_ci(n, rule.suffix)) continue;
    // "/" is not a program: it marks rules whose contents get a folder of their own.
    if (rule.needs && strcmp(rule.needs, "/") != 0 && !in_path(rule.needs)) continue;
    best = &rule;
  }
  return best;
}

// The outputs are optional and are set even without a match, to null and false.
const char *extract_rule_lookup(const char *name, const char **suffix, bool *folder) {
  const ExtractRule *best = extract_rule_find(name);
  if (suffix) *suffix = best ? best->suffix : nullptr;
  if (folder) *folder = best && best->needs && !strcmp(best->needs, "/");
  return best ? best->command : nullptr;
}

// A file without a local path is refused, because the tools need one.
bool archive_can_extract(GFile *file) {
  GCharPtr path(g_file_get_path(file)), base(g_file_get_basename(file));
  return path && base && extract_rule_lookup(base.get(), nullptr, nullptr);
}

// "photos.zip" with ".zip" has 10 - 4 = 6 bytes left, "photos". A name no longer than the suffix
// gives an empty stem.
std::string extract_stem(const char *name, const char *suffix) {
  size_t n = strlen(name), cut = strlen(suffix);
  return std::string(name, n > cut ? n - cut : 0);
}

std::string tool_error_text(const std::string &err) {
  std::string text = trim_space(err);
  // A tool can fail without a word; the user then still gets a message.
  if (text.empty()) return _("The operation failed");
  if (text.size() > 400) text = text.substr(text.size() - 400);
  return text;
}

void archive_extract(FileOp *op, GFile *archive) {
  GCharPtr path(g_file_get_path(archive)), name(g_file_get_basename(archive));
  GFile *parent = g_file_get_parent(archive);
  GCharPtr folder(parent ? g_file_get_path(parent) : nullptr);
  if (parent) g_object_unref(parent);
  const ExtractRule *rule = name ? extract_rule_find(name.get()) : nullptr;
  if (!path || !rule || !folder) {
    record(op, archive, g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED, _("Cannot extract this file")));
    return;
  }
  file_op_set_current(op, archive);
  const char *suffix = rule->suffix;
  bool own_folder = rule->needs && !strcmp(rule->needs, "/");
  // Done before the hidden folder exists, so a refused archive leaves nothing to remove.
  if (cpio_archive_unsafe(op, suffix, path.get())) {
    if (!g_cancellable_is_cancelled(op->cancellable))
      record(op, archive, g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED, _("Cannot extract this file")));
    return;
  }
  std::string stem = extract_stem(name.get(), suffix);
  // Made beside the archive because a rename works only within one file system. g_mkdtemp writes
  // the final name over the X letters in place.
  std::string temp = std::string(folder.get()) + "/.ombel-extract-XXXXXX";
  if (!g_mkdtemp(temp.data())) {
    record(op, archive, errno_error(errno));
    return;
  }
  GError *error = extract_run(op, archive, rule, path.get(), temp, stem, !g_ascii_strcasecmp(suffix, ".zip"));
  if (!error) error = extract_place(temp, folder.get(), stem, own_folder);
  if (error) {
    // After a failure the hidden folder may be partly filled. After success it has been renamed or
    // removed, so this is needed here alone.
    nftw(temp.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
    record(op, archive, error);
  }
}

void archive_compress(FileOp *op) {
  GCharPtr path(op->destination ? g_file_get_path(op->destination) : nullptr);
  GCharPtr name(op->destination ? g_file_get_basename(op->destination) : nullptr);
  GFile *first_parent = op->files ? g_file_get_parent(G_FILE(op->files->data)) : nullptr;
  // The tool runs in the folder of the first item and gets base names, so the items must share one
  // parent; the archive then holds no path above them.
  GCharPtr work(first_parent ? g_file_get_path(first_parent) : nullptr);
  if (first_parent) g_object_unref(first_parent);
  if (op->destination) file_op_set_current(op, op->destination);
  const CompressFormat *format = nullptr;
  // No listed suffix is the end of another, so at most one matches: "a.tar.gz" does not end in
  // ".tar".
  for (const CompressFormat &f : compress_formats)
    if (name && g_str_has_suffix(name.get(), f.suffix)) format = &f;
  if (!path || !work || !format) {
    if (op->destination)
      record(op, op->destination,
             g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED, _("The operation failed")));
    return;
  }
  GCharPtr dir(g_path_get_dirname(path.get()));
  std::string temp = std::string(dir.get()) + "/.ombel-archive-XXXXXX";
  if (!g_mkdtemp(temp.data())) {
    record(op, op->destination, errno_error(errno));
    return;
  }
  // Built under its final name inside the hidden folder, so a half-written archive does not appear
  // beside the user's files.
  std::string built = temp + "/" + name.get();
  // The letter "z" gives "-czf" and an empty one "-cf"; for zip there is none and its own options
  // are used.
  std::string option = format->tar_letter ? std::string("-c") + format->tar_letter + "f" : "-rqy";
  // The "--" ends the options, so a file whose name begins with a dash is still taken as a file.
  std::vector<std::string> args = {format->tar_letter ? "tar" : "zip", option, built, "--"};
  for (GList *l = op->files; l; l = l->next) {
    GCharPtr base(g_file_get_basename(G_FILE(l->data)));
    args.push_back(base.get());
  }
  std::vector<char *> argv;
  // These pointers lead into args, so args must not change until the tool has ended.
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // tool_run does not ask GLib to search the path, so the program is looked up here and its full
  // name put in argv[0].
  GCharPtr program(g_find_program_in_path(argv[0]));
  GError *error = nullptr;
  if (!program) {
    error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s", g_strerror(ENOENT));
  } else {
    argv[0] = program.get();
    ToolResult r = tool_run(op, argv.data(), work.get(), nullptr, false);
    error = r.error;
    if (!error && !(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0)) error = tool_error(r.err);
  }
  if (!error) {
    // The popover's check may be out of date by now; a name taken since then gives an error and
    // the other file stays.
    int e = rename_new(built, path.get());
    if (e == EEXIST) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_EXISTS, g_strerror(EEXIST));
    else if (e) error = errno_error(e);
  }
  // Removes the hidden folder in both cases: it is empty after the rename and may hold a partial
  // archive after a failure.
  nftw(temp.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
  if (error) record(op, op->destination, error);
}

// The pointers lead into the static table, so they stay valid and must not be freed. ".tar.gz" and
// ".tar" need no check, so the list is not empty.
std::vector<const CompressFormat *> compress_formats_available() {
  std::vector<const CompressFormat *> out;
  for (const CompressFormat &f : compress_formats)
    if (!f.needs || in_path(f.needs)) out.push_back(&f);
  return out;
}
