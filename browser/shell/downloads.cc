// Downloads: answers that are not shown, and data that pages save, become
// files in the download folder.
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "core.h"
#include "debug.h"
#include "settings.h"

struct ShellDownload {
  uint32_t id;
  Shell *shell;
  FetchSpool *spool;
  char *url;
  char dest[4096];  // empty: cancelled
  int64_t last_received;
  double last_time;
  ShellDownload *next;
  char reserved[4096];  // the empty file made for dest, removed unless it is filled
  int32_t no_name;      // every numbered variant of the name was taken
};

double (*download_clock)(void) = now_seconds;

namespace {

ShellDownload *downloads;
uint32_t download_counter;
ShellDownloadProgressFn progress_fn;
ShellDownloadFinishedFn finished_fn;
void *callback_user;

const char no_free_name[] = "no free file name";

int64_t spool_received(const FetchSpool *s) {
  return s ? __atomic_load_n(&s->received, __ATOMIC_RELAXED) : 0;
}
int spool_state(const FetchSpool *s) {
  return __atomic_load_n(&s->state, __ATOMIC_RELAXED);
}
void cancel_spool(FetchSpool *s) {
  __atomic_store_n(&s->cancel, 1, __ATOMIC_RELAXED);
}

bool usable_dir(const std::string &dir) {
  struct stat st;
  return stat(dir.c_str(), &st) == 0 || mkdir(dir.c_str(), 0755) == 0;
}

std::string cut(std::string s) {
  if (s.size() > 4095) s.resize(4095);
  return s;
}

std::string download_dir() {
  const ShellSettings *s = settings_get();
  if (s && s->downloads[0] && usable_dir(s->downloads)) return cut(s->downloads);
  const char *xdg = getenv("XDG_DOWNLOAD_DIR");
  if (xdg && xdg[0] == '/') return cut(xdg);
  const char *home = getenv("HOME");
  std::string base = home ? home : "/tmp";
  if (usable_dir(base + "/Downloads")) return cut(base + "/Downloads");
  return cut(base);
}

// The name after "filename=", quoted or bare; "" when there is none.
std::string disposition_name(const char *headers) {
  if (!headers) return "";
  for (const char *p = headers; *p; ++p) {
    if (strncasecmp(p, "filename=", 9) != 0) continue;
    const char *v = p + 9;
    if (*v == '"') {
      ++v;
      return std::string(v, strcspn(v, "\"\r\n"));
    }
    return std::string(v, strcspn(v, "; \r\n"));
  }
  return "";
}

std::string url_segment(const char *url) {
  std::string u(url, strcspn(url, "?#"));
  size_t slash = u.rfind('/');
  return slash == std::string::npos ? "" : u.substr(slash + 1);
}

// Takes the first free variant of dir/name by making it, empty, at once.
void reserve_dest(ShellDownload *d, const std::string &dir, const std::string &name) {
  size_t dot = name.rfind('.');
  std::string stem = name, ext;
  if (dot != std::string::npos && dot != 0) {
    stem = name.substr(0, dot);
    ext = name.substr(dot);
  }
  for (int n = 0; n <= 999; ++n) {
    std::string path = n == 0 ? dir + "/" + name : dir + "/" + stem + "-" + std::to_string(n) + ext;
    snprintf(d->dest, sizeof d->dest, "%s", path.c_str());
    int fd = open(d->dest, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      close(fd);
      snprintf(d->reserved, sizeof d->reserved, "%s", d->dest);
      return;
    }
    if (errno != EEXIST) return;  // the write reports what is wrong
  }
  d->dest[0] = '\0';
  d->no_name = 1;
}

void announce(ShellDownload *d, const char *type, int64_t length) {
  Shell *shell = d->shell;
  if (shell->host.download_started) {
    std::string chosen = d->dest;
    shell->host.download_started(shell->host_user, d->id, d->url, type ? type : "", length, d->dest,
                                 sizeof d->dest);
    d->dest[sizeof d->dest - 1] = '\0';
    if (chosen != d->dest && d->reserved[0]) {
      unlink(d->reserved);
      d->reserved[0] = '\0';
    }
  } else if (d->dest[0]) {
    char text[4200];
    snprintf(text, sizeof text, page_tr("Downloading to %s"), d->dest);
    shell->host.status(shell->host_user, text);
  }
}

// Swaps the spool file with the empty reservation, whose name never comes
// free, and removes the reservation from the spool's place. Renaming over
// the reservation instead makes ext4 write the whole file out first.
bool swap_into_reservation(ShellDownload *d) {
  FetchSpool *s = d->spool;
  if (!d->reserved[0] || strcmp(d->reserved, d->dest) != 0) return false;
  if (renameat2(AT_FDCWD, s->path, AT_FDCWD, d->dest, RENAME_EXCHANGE) != 0) return false;
  unlink(s->path);
  return true;
}

// The finished spool file moved to the destination; NULL on success.
const char *move_spool(ShellDownload *d) {
  FetchSpool *s = d->spool;
  if (!swap_into_reservation(d) && rename(s->path, d->dest) != 0 &&
      (errno != EXDEV || file_copy(s, d->dest) != 0))
    return strerror(errno ? errno : EIO);
  s->path[0] = '\0';
  return nullptr;
}

}  // namespace

extern "C" {

void shell_downloads(ShellDownloadProgressFn progress, ShellDownloadFinishedFn finished, void *user) {
  progress_fn = progress;
  finished_fn = finished;
  callback_user = user;
}

FetchSpool *shell_download_cancel(uint32_t id) {
  for (ShellDownload *d = downloads; d; d = d->next)
    if (d->id == id) {
      d->dest[0] = '\0';
      if (!d->spool) return nullptr;
      cancel_spool(d->spool);
      return d->spool;
    }
  return nullptr;
}

char *download_name(const char *headers, const char *url) {
  std::string name = disposition_name(headers);
  if (name.empty()) name = url_segment(url ? url : "");
  if (name.size() > 511) name.resize(511);
  for (char &c : name) {
    unsigned char b = static_cast<unsigned char>(c);
    if (b < 32 || b == 127 || c == '/' || c == '\\') c = '_';
  }
  name.erase(0, name.find_first_not_of('.'));
  if (name.empty()) name = "download";
  return copy_text(name.c_str());
}

ShellDownload *download_start(Shell *shell, FetchSpool *spool, const char *url, const char *headers,
                              const char *type, int64_t length) {
  ShellDownload *d = static_cast<ShellDownload *>(calloc(1, sizeof *d));
  if (!d) abort();
  d->id = ++download_counter;
  d->shell = shell;
  d->spool = spool;
  d->url = copy_text(url);
  d->last_received = -1;
  char *name = download_name(headers, d->url);
  reserve_dest(d, download_dir(), name);
  free(name);
  d->next = downloads;
  downloads = d;
  debug(1, "download %u: %s -> %s", d->id, d->url, d->dest);
  if (!d->no_name) announce(d, type, length);
  if (!d->dest[0] && spool) cancel_spool(spool);
  return d;
}

void download_check(Shell *shell, FetchSpool *spool, const char *url) {
  if (download_find(spool)) return;
  char type[128] = "";
  for (const char *line = spool->headers; line && *line;) {
    if (strncasecmp(line, "content-type:", 13) == 0) {
      const char *v = line + 13 + strspn(line + 13, " \t");
      snprintf(type, sizeof type, "%.*s", static_cast<int>(strcspn(v, "; \r\n")), v);
      break;
    }
    line = strchr(line, '\n');
    if (line) ++line;
  }
  if (spool == shell->spool) shell->spool = nullptr;
  if (shell->load_state == 1) shell->load_state = 0;
  shell->host.url(shell->host_user, shell->url);
  download_start(shell, spool, url, spool->headers, type, spool->length);
}

ShellDownload *download_find(const FetchSpool *spool) {
  if (!spool) return nullptr;
  for (ShellDownload *d = downloads; d; d = d->next)
    if (d->spool == spool) return d;
  return nullptr;
}

const char *file_write(const char *dest, const char *data, size_t len) {
  FILE *f = fopen(dest, "wb");
  if (!f) return strerror(errno ? errno : EIO);
  errno = 0;
  bool ok = fwrite(data ? data : "", 1, len, f) == len;
  int err = errno;
  if (fclose(f) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok) return nullptr;
  unlink(dest);
  return strerror(err ? err : EIO);
}

int file_copy(FetchSpool *spool, const char *dest) {
  int in = open(spool->path, O_RDONLY | O_CLOEXEC);
  if (in < 0) return -1;
  int out = open(dest, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  bool ok = out >= 0;
  char block[65536];
  while (ok) {
    ssize_t n = read(in, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    ok = write(out, block, static_cast<size_t>(n)) == n;
  }
  int err = errno;
  close(in);
  if (out >= 0 && close(out) != 0) ok = false;
  if (ok) {
    unlink(spool->path);
    return 0;
  }
  if (out >= 0) unlink(dest);
  errno = err;
  return -1;
}

void download_finish(ShellDownload *d, FetchJob *job) {
  if (!d) return;
  FetchSpool *s = job->response.spool;
  const char *error;
  if (!d->dest[0])
    error = d->no_name ? no_free_name : "cancelled";
  else if (!job->ok)
    error = job->response.message[0] ? job->response.message : "failed";
  else if (s && spool_state(s) == 2)
    error = move_spool(d);
  else if (s && spool_state(s) != 0)
    error = "failed";
  else if (job->response.truncated)
    error = "download cut";
  else
    error = file_write(d->dest, job->response.body, job->response.len);
  std::string text = error ? error : "";
  download_report(d, error ? text.c_str() : nullptr);
}

void download_report(ShellDownload *d, const char *error) {
  debug(1, "download %u %s: %s", d->id, error ? error : "done", d->dest);
  if (error && d->reserved[0]) unlink(d->reserved);
  if (finished_fn) {
    finished_fn(callback_user, d->id, error);
  } else if (d->shell) {
    char text[4200];
    if (error)
      snprintf(text, sizeof text, page_tr("Download failed: %s"), page_tr(error));
    else
      snprintf(text, sizeof text, page_tr("Saved to %s"), d->dest);
    d->shell->host.status(d->shell->host_user, text);
  }
  for (ShellDownload **link = &downloads; *link; link = &(*link)->next)
    if (*link == d) {
      *link = d->next;
      break;
    }
  free(d->url);
  free(d);
}

int32_t downloads_progress(Shell *shell, int32_t delay) {
  if (shell->spool && spool_state(shell->spool) != 0) download_check(shell, shell->spool, shell->load_url);
  double now = download_clock();
  for (ShellDownload *d = downloads; d && progress_fn; d = d->next) {
    int64_t received = spool_received(d->spool);
    if (received == d->last_received || now - d->last_time < 0.25) continue;
    d->last_received = received;
    d->last_time = now;
    progress_fn(callback_user, d->id, received,
                d->spool ? __atomic_load_n(&d->spool->length, __ATOMIC_RELAXED) : -1);
  }
  if (downloads || shell->spool) return delay < 0 || delay > 250 ? 250 : delay;
  return delay;
}

void downloads_forget_shell(Shell *shell) {
  for (ShellDownload *d = downloads; d; d = d->next)
    if (d->shell == shell) d->shell = nullptr;
}

void downloads_sweep(void) {
  const char *dir = debug_dir();
  DIR *d = dir ? opendir(dir) : nullptr;
  if (!d) return;
  time_t old = time(nullptr) - 86400;
  int fd = dirfd(d);
  while (dirent *e = readdir(d)) {
    struct stat st;
    if (strncmp(e->d_name, "dl-", 3) != 0 || strlen(e->d_name) != 9) continue;
    if (fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) || st.st_mtime >= old)
      continue;
    if (unlinkat(fd, e->d_name, 0) == 0) debug(1, "removed the stale spool %s/%s", dir, e->d_name);
  }
  closedir(d);
}

void shell_save_data(void *user, const char *url, const char *name, const char *type, const char *data,
                     size_t len) {
  std::string clean = name && *name ? name : "download";
  if (clean.size() > 500) clean.resize(500);
  for (char &c : clean)
    if (c == '\r' || c == '\n' || c == '"') c = '_';
  std::string disposition = "filename=\"" + clean + "\"";
  ShellDownload *d = download_start(static_cast<Shell *>(user), nullptr, url, disposition.c_str(), type,
                                    static_cast<int64_t>(len));
  const char *error = d->dest[0] ? file_write(d->dest, data, len) : d->no_name ? no_free_name : "cancelled";
  std::string text = error ? error : "";
  download_report(d, error ? text.c_str() : nullptr);
}

}  // extern "C"
