#include "debug.h"

#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>

#include "velt.h"

int debug_level = 0;
int debug_keep_handlers = 0;

namespace {

constexpr int ring_lines = 64;
constexpr int ring_width = 200;

pthread_mutex_t debug_mutex = PTHREAD_MUTEX_INITIALIZER;
char ring[ring_lines][ring_width];
unsigned long ring_count;  // lines ever logged; line n lives in slot n % 64

double start_time;
char current_page[1024];
char cache_dir[512];
bool cache_dir_known;
char crash_path[600];
bool crash_gdb;
alignas(16) char alt_stack[65536];

double monotonic_now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void write_text(int fd, const char *s) {
  size_t len = strlen(s);
  while (len > 0) {
    ssize_t n = write(fd, s, len);
    if (n <= 0) return;
    s += n;
    len -= static_cast<size_t>(n);
  }
}

const char *signal_name(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return "?";
  }
}

void raise_again(int sig) {
  signal(sig, SIG_DFL);
  raise(sig);
}

// Appends the threads' stacks as gdb sees them to the report.
void run_gdb(int report) {
  pid_t self = getpid();
  pid_t child = fork();
  if (child == 0) {
    dup2(report, 1);
    dup2(report, 2);
    char pid_text[24];
    snprintf(pid_text, sizeof pid_text, "%d", static_cast<int>(self));
    execl("/usr/bin/gdb", "gdb", "-nx", "-batch", "-p", pid_text, "-ex", "info threads", "-ex",
          "thread apply all bt", static_cast<char *>(nullptr));
    _exit(127);
  }
  if (child < 0) return;
  prctl(PR_SET_PTRACER, static_cast<unsigned long>(child), 0, 0, 0);
  int status;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
}

void crash_handler(int sig) {
  int report = crash_path[0] ? open(crash_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600) : -1;
  char head[1400];
  snprintf(head, sizeof head, "\nvelt %s crashed: signal %d (%s)\npage: %s\n", velt_version(), sig,
           signal_name(sig), current_page);
  write_text(2, head);
  void *frames[64];
  if (report < 0) {
    int n = backtrace(frames, 64);
    backtrace_symbols_fd(frames, n, 2);
    raise_again(sig);
    return;
  }
  write_text(report, head);
  write_text(report, "\nlast events:\n");
  debug_trail(report);
  int n = backtrace(frames, 64);
  write_text(report, "\nbacktrace:\n");
  backtrace_symbols_fd(frames, n, report);
  if (crash_gdb) {
    write_text(report, "\ngdb:\n");
    run_gdb(report);
  }
  close(report);
  char tail[700];
  snprintf(tail, sizeof tail, "crash report: %s\n", crash_path);
  write_text(2, tail);
  raise_again(sig);
}

bool stack_taken() {
  stack_t now{};
  return sigaltstack(nullptr, &now) == 0 && !(now.ss_flags & SS_DISABLE);
}

bool signal_taken(int sig) {
  struct sigaction now{};
  if (sigaction(sig, nullptr, &now) != 0) return true;
  return (now.sa_flags & SA_SIGINFO) || now.sa_handler != SIG_DFL;
}

void install_crash_handler() {
  if (!debug_keep_handlers || !stack_taken()) {
    stack_t ss{};
    ss.ss_sp = alt_stack;
    ss.ss_size = sizeof alt_stack;
    sigaltstack(&ss, nullptr);
  }
  struct sigaction sa{};
  sa.sa_handler = crash_handler;
  sa.sa_flags = SA_RESETHAND | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
    if (!debug_keep_handlers || !signal_taken(sig)) sigaction(sig, &sa, nullptr);
}

int level_from_env() {
  const char *v = getenv("VELT_DEBUG");
  if (!v) return 0;
  int n = atoi(v);
  return n != 0 ? n : 1;
}

}  // namespace

extern "C" {

void debug_init(void) {
  debug_level = level_from_env();
  start_time = monotonic_now();
  const char *dir = debug_dir();
  if (dir) snprintf(crash_path, sizeof crash_path, "%s/crash-%d.txt", dir, static_cast<int>(getpid()));
  crash_gdb = !getenv("VELT_NO_GDB") && access("/usr/bin/gdb", X_OK) == 0;
  void *frames[2];
  backtrace(frames, 2);  // loads the unwinder now, not inside a crash
  install_crash_handler();
}

void debug(int level, const char *format, ...) {
  char line[8192];
  int off = snprintf(line, sizeof line, "%8.3f ", monotonic_now() - start_time);
  va_list ap;
  va_start(ap, format);
  vsnprintf(line + off, sizeof line - static_cast<size_t>(off), format, ap);
  va_end(ap);
  pthread_mutex_lock(&debug_mutex);
  char *slot = ring[ring_count % ring_lines];
  size_t len = strnlen(line, ring_width - 1);
  memcpy(slot, line, len);
  slot[len] = '\0';
  ring_count++;
  if (debug_level >= level) fprintf(stderr, "velt: %s\n", line);
  pthread_mutex_unlock(&debug_mutex);
}

void debug_page(const char *url) { snprintf(current_page, sizeof current_page, "%s", url ? url : ""); }

long debug_trail(int fd) {
  unsigned long count = ring_count;
  unsigned long first = count > ring_lines ? count - ring_lines : 0;
  long result = 0;
  for (unsigned long i = first; i < count; ++i) {
    char out[ring_width + 1];
    size_t len = strnlen(ring[i % ring_lines], ring_width - 1);
    memcpy(out, ring[i % ring_lines], len);
    out[len] = '\n';
    result = write(fd, out, len + 1);
    if (result < 0) break;
  }
  return result;
}

char *debug_dir(void) {
  pthread_mutex_lock(&debug_mutex);
  char *result = nullptr;
  if (cache_dir_known) {
    result = cache_dir;
  } else {
    const char *xdg = getenv("XDG_CACHE_HOME");
    const char *home = getenv("HOME");
    char base[512] = "";
    if (xdg && *xdg)
      snprintf(base, sizeof base, "%s", xdg);
    else if (home && *home)
      snprintf(base, sizeof base, "%s/.cache", home);
    if (base[0]) {
      mkdir(base, 0700);
      snprintf(cache_dir, sizeof cache_dir, "%s/velt", base);
      if (mkdir(cache_dir, 0700) == 0 || access(cache_dir, W_OK) == 0) {
        cache_dir_known = true;
        result = cache_dir;
      }
    }
  }
  pthread_mutex_unlock(&debug_mutex);
  return result;
}

void debug_busy(const char *what, const char *url, double seconds) {
  if (!(seconds >= 1)) return;
  const char *dir = debug_dir();
  if (!dir) return;
  char path[600], old[610];
  snprintf(path, sizeof path, "%s/busy.log", dir);
  struct stat st;
  if (stat(path, &st) == 0 && st.st_size > 65536) {
    snprintf(old, sizeof old, "%s.old", path);
    rename(path, old);
  }
  FILE *f = fopen(path, "a");
  if (!f) return;
  char stamp[32];
  time_t now = time(nullptr);
  struct tm tm;
  localtime_r(&now, &tm);
  strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
  const char *u = url ? url : "";
  int ulen = static_cast<int>(strcspn(u, "?#"));
  fprintf(f, "%s %5.1f s %s: %.*s\n", stamp, seconds, what, ulen, u);
  fclose(f);
}

}  // extern "C"
