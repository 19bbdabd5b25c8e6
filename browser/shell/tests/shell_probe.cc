// Runs one piece of the shell core in a process of its own, for tests of
// process-wide state (the log level, crash reports, TLS set-up).
#include <dirent.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core.h"
#include "debug.h"
#include "net.h"
#include "queue.h"

namespace {

int cmd_level() {
  debug_init();
  printf("%d\n", debug_level);
  return 0;
}

// Logs n numbered lines, then has the stored trail written out, so a test can see which of them
// were kept. A negative result from debug_trail becomes exit status 1.
int cmd_trail(int n) {
  debug_init();
  for (int i = 0; i < n; ++i) debug(5, "line %d", i);
  return debug_trail(1) < 0 ? 1 : 0;
}

// A real fault, not the sanitizer's report of one.
__attribute__((no_sanitize("undefined"))) int cmd_crash(const char *how) {
  debug_init();
  debug_page("http://crash.test/page");
  debug(1, "before the crash");
  if (strcmp(how, "abrt") == 0) abort();
  // The pointer is volatile so that the compiler keeps the store; a plain write through a known
  // null is undefined and could be dropped. Any word other than "abrt" ends up here.
  volatile int *p = nullptr;
  *p = 1;
  return 0;
}

// On failure the reason is in resp.message and there is no descriptor to close; on success the
// descriptor belongs to this function.
int cmd_conn(const char *host, const char *port, int level) {
  debug_init();
  NetResponse resp{};
  int cls = -1;
  int fd = conn_open(host, port, level, &cls, &resp);
  if (fd < 0) {
    printf("error: %s\n", resp.message);
    return 1;
  }
  printf("connected class %d\n", cls);
  close(fd);
  return 0;
}

// Connects, shakes hands, sends a request and prints the first answer line.
int cmd_tls(const char *host, const char *port) {
  debug_init();
  NetResponse resp{};
  NetConn conn{-1, nullptr, 0, 0};
  // The connection must stand before the handshake starts. Either failure goes through conn_close,
  // which is why conn begins with a descriptor of -1 and no session.
  conn.fd = conn_open(host, port, NET_THIS_MACHINE, &conn.addr_class, &resp);
  if (conn.fd < 0 || conn_tls_start(&conn, host, &resp) != 0) {
    printf("error: %s\n", resp.message);
    conn_close(&conn);
    return 1;
  }
  const char req[] = "GET / HTTP/1.0\r\n\r\n";
  gnutls_record_send(conn.session, req, sizeof req - 1);
  std::string got;
  char buf[4096];
  ssize_t n;
  // Reads until the peer closes (0) or a fatal error. Other negative codes, such as an interrupted
  // call, only mean try again.
  for (;;) {
    n = gnutls_record_recv(conn.session, buf, sizeof buf);
    if (n > 0)
      got.append(buf, static_cast<size_t>(n));
    else if (n == 0 || gnutls_error_is_fatal(static_cast<int>(n)))
      break;
  }
  // With TLS 1.3 a server can turn the client down after the client's handshake has finished, so a
  // refusal may first appear here. An error after some data is not reported, since the answer line
  // is already in hand.
  if (n < 0 && got.empty()) fprintf(stderr, "receive: %s\n", gnutls_strerror(static_cast<int>(n)));
  printf("answer: %s\n", got.substr(0, got.find('\r')).c_str());
  conn_close(&conn);
  return 0;
}

int cmd_preconnect(const char *url, int wanted, int times) {
  debug_init();
  for (int i = 0; i < times; ++i)
    if (net_preconnect(url, wanted) != 0) {
      printf("preconnect failed\n");
      return 1;
    }
  printf("ok\n");
  // Standard output to a pipe is buffered in full and pause does not return by itself, so without
  // the flush the test would wait for "ok" in vain.
  fflush(stdout);
  pause();  // keeps the pooled connections open until the test ends us
  return 0;
}

// Only an unset variable gets the fallback. One that is set but empty is returned as it is, and
// atoi then makes 0 of it.
const char *env_or(const char *name, const char *fallback) {
  const char *v = getenv(name);
  return v ? v : fallback;
}

// One net_fetch, configured by PROBE_* variables; prints the answer.
int cmd_fetch(const char *url) {
  debug_init();
  if (const char *dir = getenv("PROBE_EXT_DIR")) printf("plugins %d\n", velt_ext_load_dir(dir));
  if (getenv("PROBE_UNBLOCK")) net_blocking(0);
  if (const char *login = getenv("PROBE_LOGIN")) net_auth_set(login, "user", "pass word", 0);
  Request req{};
  req.url = url;
  // getenv gives null for an unset variable, which leaves these fields as the zeroed request had
  // them.
  req.page_url = getenv("PROBE_PAGE");
  req.headers = getenv("PROBE_HEADERS");
  req.method = getenv("PROBE_METHOD");
  req.flags = static_cast<uint32_t>(atoi(env_or("PROBE_FLAGS", "0")));
  NetResponse resp{};
  FetchSpool spool{};
  if (const char *dir = getenv("PROBE_SPOOL")) {
    // The path is a template ending in six X's, and the descriptor starts at -1 because no file is
    // open yet.
    snprintf(spool.path, sizeof spool.path, "%s/spool-XXXXXX", dir);
    spool.fd = -1;
    resp.spool = &spool;
  }
  // Earlier rounds of PROBE_REPEAT only leave their connection in the pool.
  for (int i = atoi(env_or("PROBE_REPEAT", "1")); i > 1; --i) {
    // With PROBE_REPEAT=3 this runs for i = 3 and 2, two earlier fetches, and the one below is the
    // third. Each has its own response, so nothing carries over into the one printed at the end.
    NetResponse first{};
    printf("earlier rc %d\n", net_fetch(&req, &first));
    response_free(&first);
  }
  int rc = net_fetch(&req, &resp);
  if (resp.spool) {
    printf("spool state %d received %lld\n", spool.state, static_cast<long long>(spool.received));
    free(spool.headers);
  }
  if (getenv("PROBE_PEAK")) {
    // On Linux ru_maxrss is the highest resident size so far, in KiB. The body is left out of this
    // report; only its length is printed.
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    printf("rc %d status %d len %zu peak %ld KiB\n", rc, resp.status, resp.len, ru.ru_maxrss);
    response_free(&resp);
    return 0;
  }
  printf("rc %d status %d type %s charset %s login %d message %s\n", rc, resp.status, resp.content_type,
         resp.charset, resp.login_sent, resp.message);
  printf("%s--\n", resp.headers ? resp.headers : "");
  // Written by length, since a body may hold zero bytes that would end a %s early.
  fwrite(resp.body ? resp.body : "", 1, resp.len, stdout);
  response_free(&resp);
  return 0;
}

// Loads each directory in turn, reporting counts and media-engine presence.
int cmd_plugins(int n, char **dirs) {
  // Loading adds up within the process, so each line shows the state after this directory and all
  // those before it.
  for (int i = 0; i < n; ++i) {
    int loaded = velt_ext_load_dir(dirs[i]);
    printf("loaded %d present %d", loaded, velt_ext_present(VELT_EXT_MEDIA));
    printf(" first %d", velt_ext_get(VELT_EXT_MEDIA, 0) != nullptr);
    printf(" second %d\n", velt_ext_get(VELT_EXT_MEDIA, 1) != nullptr);
  }
  return 0;
}

// fetch_start with no thread to spare for this user (RLIMIT_NPROC of 1).
int cmd_workers(int n) {
  rlimit old{};
  getrlimit(RLIMIT_NPROC, &old);
  rlimit one = old;
  // Only the soft limit is lowered, so the process may raise it again afterwards. This user
  // already has at least one process, so a new thread is refused; a privileged user is exempt from
  // the limit.
  one.rlim_cur = 1;
  if (setrlimit(RLIMIT_NPROC, &one) != 0) return 1;
  // dup returns the lowest free descriptor. If the same number comes back after fetch_start has
  // failed, the descriptors it opened in between were closed again.
  int lowest = dup(0);
  close(lowest);
  int fd = fetch_start(n);
  setrlimit(RLIMIT_NPROC, &old);
  int after = dup(0);
  close(after);
  fetch_wake();
  printf("fetch_start %d\npipe closed %d\n", fd, after == lowest);
  return 0;
}

// Linux keeps one folder per thread in /proc/self/task; the entries "." and ".." are not counted.
int thread_count() {
  DIR *d = opendir("/proc/self/task");
  int n = 0;
  while (dirent *e = readdir(d))
    if (e->d_name[0] != '.') ++n;
  closedir(d);
  return n;
}

// shell_init twice: both descriptors and the threads it added.
int cmd_init() {
  // The difference spans both calls, so a second set of workers started by the second shell_init
  // would show in the number.
  int before = thread_count();
  int first = shell_init();
  int second = shell_init();
  printf("descriptors %d %d threads %d\n", first, second, thread_count() - before);
  return 0;
}

// Loads an address that becomes a download and waits for its report.
int cmd_download(const char *url) {
  int fd = shell_init();
  ShellHost host{};
  // Static, because a lambda that is to serve as a plain function pointer cannot capture a local
  // variable.
  static bool done;
  host.status = [](void *, const char *text) {
    printf("status: %s\n", text);
    // The first 11 letters tell a progress report from the final one; any other status text ends
    // the wait.
    done = strncmp(text, "Downloading", 11) != 0;
  };
  Shell *shell = shell_new(&host, nullptr, 0);
  shell_load(shell, url);
  // At most 300 waits of 100 ms, about 30 seconds. Jobs are taken after every poll, whether it was
  // woken or timed out.
  for (int i = 0; i < 300 && !done; ++i) {
    pollfd p{fd, POLLIN, 0};
    poll(&p, 1, 100);
    shell_take_jobs(shell, 0);
  }
  shell_free(shell);
  return done ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
  // The number of arguments is part of most matches, so a known command with too few or too many
  // falls through to the usage text and status 2.
  std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd == "level") return cmd_level();
  if (cmd == "trail" && argc == 3) return cmd_trail(atoi(argv[2]));
  if (cmd == "crash" && argc == 3) return cmd_crash(argv[2]);
  if (cmd == "conn" && argc == 5) return cmd_conn(argv[2], argv[3], atoi(argv[4]));
  if (cmd == "tls" && argc == 4) return cmd_tls(argv[2], argv[3]);
  if (cmd == "preconnect" && argc == 5) return cmd_preconnect(argv[2], atoi(argv[3]), atoi(argv[4]));
  if (cmd == "plugins" && argc >= 3) return cmd_plugins(argc - 2, argv + 2);
  if (cmd == "fetch" && argc == 3) return cmd_fetch(argv[2]);
  if (cmd == "init") return cmd_init();
  if (cmd == "download" && argc == 3) return cmd_download(argv[2]);
  if (cmd == "workers" && argc == 3) return cmd_workers(atoi(argv[2]));
  fprintf(stderr, "usage: shell_probe level|trail N|crash segv|abrt|conn H P L|tls H P|preconnect URL N K\n");
  return 2;
}
