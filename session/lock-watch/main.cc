// ombel-lock-watch: hands the idle times of lock.conf to the X server and
// starts ombel-lock when the screen saver comes on.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>
#include <X11/extensions/scrnsaver.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "diag.h"
#include "lock_restart.h"
#include "lockwatch_config.h"
#include "x11/xerror.h"

namespace {

volatile sig_atomic_t g_locker = 0;  // the pid of the locker we started, 0 when none
volatile sig_atomic_t g_locker_status = 0, g_locker_ended = 0;
int g_wake[2] = {-1, -1};  // the SIGCHLD handler's byte wakes the main loop

struct Watch {
  Display *dpy = nullptr;
  std::string dir;
  bool dpms = false;
  int saver_event_base = 0;
  int inotify_fd = -1;
  LockWatchConfig config;
  LockRestart restart;
  int64_t locker_started_ms = 0;
  int64_t retry_at_ms = -1;  // a locker to start again then, -1 when none
};

const char *const kUsage =
    "Usage: ombel-lock-watch\n"
    "Turn the screen off and lock the X session after some idle\n"
    "time, as set in ~/.config/ombel/lock.conf:\n"
    "  [screen] off=MINUTES   [lock] idle=MINUTES   (0 = never)\n";

void lockwatch_reap(int) {
  int saved = errno;
  pid_t pid;
  int status = 0;
  while ((pid = waitpid(-1, &status, WNOHANG)) > 0)
    if (pid == g_locker) {
      g_locker = 0;
      g_locker_status = status;
      g_locker_ended = 1;
      if (write(g_wake[1], "", 1) < 0) {
        // The pipe is full: a wake-up is already queued.
      }
    }
  errno = saved;
}

int connection_lost(Display *) {
  exit(0);
}

void lockwatch_apply(Watch &w) {
  LockWatchTimes t = lockwatch_times(w.config);
  XSetScreenSaver(w.dpy, t.saver_seconds, 0, PreferBlanking, DefaultExposures);
  if (w.dpms) {
    if (t.dpms_seconds > 0) {
      CARD16 s = static_cast<CARD16>(t.dpms_seconds);
      DPMSSetTimeouts(w.dpy, s, s, s);
      DPMSEnable(w.dpy);
    } else {
      DPMSDisable(w.dpy);
    }
  }
  XFlush(w.dpy);
  diag_debug("screen off %d min, lock after %d min", w.config.off_minutes, w.config.lock_minutes);
}

void reload(Watch &w) {
  w.config = lockwatch_config_read(w.dir + "/lock.conf", "/etc/xdg/ombel/lock.conf");
  lockwatch_apply(w);
}

// A server time stamp: a property change on win reports one.
Time server_time(Display *dpy, Window win) {
  XSelectInput(dpy, win, PropertyChangeMask);
  Atom prop = XInternAtom(dpy, "_OMBEL_LOCK_WATCH_TIME", False);
  XChangeProperty(dpy, win, prop, XA_STRING, 8, PropModeReplace, nullptr, 0);
  XEvent ev;
  XWindowEvent(dpy, win, PropertyChangeMask, &ev);
  return ev.xproperty.time;
}

// One watcher per display: false when another owns the selection.
bool take_display(Display *dpy) {
  Atom sel = XInternAtom(dpy, "_OMBEL_LOCK_WATCH", False);
  if (XGetSelectionOwner(dpy, sel) != None) return false;
  Window win = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(dpy, sel, win, server_time(dpy, win));
  return XGetSelectionOwner(dpy, sel) == win;
}

void catch_children() {
  if (pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0) g_wake[0] = g_wake[1] = -1;
  struct sigaction sa = {};
  sa.sa_handler = lockwatch_reap;
  sa.sa_flags = SA_NOCLDSTOP | SA_RESTART;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGCHLD, &sa, nullptr);
}

void watch_folder(Watch &w) {
  mkdir(w.dir.c_str(), 0755);
  w.inotify_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (w.inotify_fd < 0) return;
  if (inotify_add_watch(w.inotify_fd, w.dir.c_str(),
                        IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE) < 0) {
    close(w.inotify_fd);
    w.inotify_fd = -1;
  }
}

// Reads every queued event; true when one names lock.conf.
bool drain_folder_events(int fd) {
  alignas(struct inotify_event) char buf[4096];
  bool ours = false;
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) {
    for (char *p = buf; p < buf + n;) {
      auto *ev = reinterpret_cast<struct inotify_event *>(p);
      if (ev->len > 0 && strcmp(ev->name, "lock.conf") == 0) ours = true;
      p += sizeof(struct inotify_event) + ev->len;
    }
  }
  return ours;
}

void start_locker(Watch &w, const char *why) {
  sigset_t chld, old;
  sigemptyset(&chld);
  sigaddset(&chld, SIGCHLD);
  sigprocmask(SIG_BLOCK, &chld, &old);
  pid_t pid = fork();
  if (pid == 0) {
    // The X connection is close-on-exec: no Xlib call here.
    sigprocmask(SIG_SETMASK, &old, nullptr);
    execlp("ombel-lock", "ombel-lock", static_cast<char *>(nullptr));
    diag("cannot run ombel-lock");
    _exit(127);
  }
  if (pid > 0) {
    g_locker = pid;
    g_locker_ended = 0;
    w.locker_started_ms = lock_now_ms();
    w.retry_at_ms = -1;
    diag_debug("%s: ombel-lock started (pid %d)", why, static_cast<int>(pid));
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

void on_saver(Watch &w, const XScreenSaverNotifyEvent &ev) {
  const char *state = ev.state == ScreenSaverOn ? "on" : ev.state == ScreenSaverCycle ? "cycle" : "off";
  diag_debug("screen saver %s", state);
  if (ev.state != ScreenSaverOn || w.config.lock_minutes <= 0) return;
  if (g_locker != 0) {
    diag_debug("already locked (pid %d)", static_cast<int>(g_locker));
    return;
  }
  w.restart = LockRestart();
  start_locker(w, "idle");
}

// The locker ended: by an unlock, or else it is started again.
void on_locker_ended(Watch &w) {
  g_locker_ended = 0;
  int status = g_locker_status;
  switch (lock_restart_next(w.restart, status, w.locker_started_ms, lock_now_ms())) {
    case LockNext::Unlocked:
      return;
    case LockNext::AtOnce:
      start_locker(w, "again");
      return;
    case LockNext::Later:
      w.retry_at_ms = lock_now_ms() + kLockRetryMs;
      return;
    case LockNext::GiveUp:
      diag_debug("ombel-lock failed, not started again before the next idle lock");
      return;
  }
}

int poll_timeout(const Watch &w) {
  if (w.retry_at_ms < 0) return -1;
  int64_t left = w.retry_at_ms - lock_now_ms();
  return left < 0 ? 0 : static_cast<int>(left);
}

void drain_wake() {
  char buf[64];
  while (g_wake[0] >= 0 && read(g_wake[0], buf, sizeof buf) > 0) {
  }
}

// Waits for the display or the folder; false when the watcher must end.
bool wait_for_input(Watch &w) {
  struct pollfd fds[3] = {{ConnectionNumber(w.dpy), POLLIN, 0}, {g_wake[0], POLLIN, 0}, {w.inotify_fd, POLLIN, 0}};
  int n = poll(fds, w.inotify_fd >= 0 ? 3 : 2, poll_timeout(w));
  bool interrupted = n < 0 && errno == EINTR;
  drain_wake();
  if (g_locker_ended) on_locker_ended(w);
  if (w.retry_at_ms >= 0 && lock_now_ms() >= w.retry_at_ms && g_locker == 0) start_locker(w, "again");
  if (n < 0) return interrupted;
  if (w.inotify_fd >= 0 && (fds[2].revents & POLLIN) && drain_folder_events(w.inotify_fd)) reload(w);
  return !(fds[0].revents & (POLLERR | POLLHUP | POLLNVAL));
}

void run(Watch &w) {
  for (;;) {
    if (XPending(w.dpy) == 0) {
      if (!wait_for_input(w)) return;
      continue;
    }
    XEvent ev;
    XNextEvent(w.dpy, &ev);
    if (ev.type == w.saver_event_base + ScreenSaverNotify)
      on_saver(w, *reinterpret_cast<XScreenSaverNotifyEvent *>(&ev));
  }
}

void open_display(Watch &w) {
  w.dpy = XOpenDisplay(nullptr);
  if (!w.dpy) {
    diag("cannot open display");
    exit(1);
  }
  fcntl(ConnectionNumber(w.dpy), F_SETFD, FD_CLOEXEC);
  x11_log_errors_and_go_on();
  XSetIOErrorHandler(connection_lost);
}

void select_saver_events(Watch &w) {
  int error_base;
  if (!XScreenSaverQueryExtension(w.dpy, &w.saver_event_base, &error_base)) {
    diag("no MIT-SCREEN-SAVER extension");
    exit(1);
  }
  int dpms_event, dpms_error;
  w.dpms = DPMSQueryExtension(w.dpy, &dpms_event, &dpms_error) && DPMSCapable(w.dpy);
  for (int s = 0; s < ScreenCount(w.dpy); s++)
    XScreenSaverSelectInput(w.dpy, RootWindow(w.dpy, s), ScreenSaverNotifyMask);
}

}  // namespace

int main(int argc, char **argv) {
  diag_init("ombel-lock-watch", nullptr);
  diag_set_debug(getenv("OMBEL_LOCK_DEBUG") != nullptr);
  if (argc > 1) {
    fputs(kUsage, stdout);
    return strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0 ? 0 : 1;
  }
  static Watch w;  // lives until exit, which the lost connection calls
  std::optional<std::string> dir = lockwatch_config_dir(getenv("XDG_CONFIG_HOME"), getenv("HOME"));
  if (!dir) return 1;
  w.dir = *dir;
  open_display(w);
  if (!take_display(w.dpy)) {
    diag_debug("another watcher runs on this display");
    XCloseDisplay(w.dpy);
    return 0;
  }
  select_saver_events(w);
  catch_children();
  reload(w);
  watch_folder(w);
  run(w);
  return 0;
}
