/*
 * Starts child processes in process groups of their own and collects their output and exit status.
 * Both ways of starting build a ChildPlan, fork, and let exec_child set up the child. run_program
 * then feeds and drains pipes in one loop until the child is done or out of time, while Process
 * sends output to files and leaves the child running. A child's status can be collected only once,
 * so Process keeps it with a flag that running, wait and the destructor share.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "harness.h"

namespace harness {

namespace {

using Clock = std::chrono::steady_clock;

// Holds a null-terminated pointer array for execve. The pointers lead into store, so they are
// taken only after store is complete, and a copied CArgs would still point into the original.
struct CArgs {
  std::vector<std::string> store;
  std::vector<char *> ptrs;
  explicit CArgs(const std::vector<std::string> &v) : store(v) {
    for (auto &s : store) ptrs.push_back(s.data());
    ptrs.push_back(nullptr);
  }
};

// Everything the child needs, made before fork: between fork and exec a
// child of a threaded test may not allocate (another thread may have held
// the allocator's lock at the fork).
struct ChildPlan {
  CArgs args, env;
  std::vector<std::string> paths;  // the candidates to exec, in order
  // This is a reference, so the options must outlive the plan.
  const std::vector<int> &keep_fds;
  std::string cwd;
  std::string failure;
  ChildPlan(const std::vector<std::string> &argv, const RunOptions &opts)
      : args(argv), env(opts.env.entries()), keep_fds(opts.keep_fds), cwd(opts.cwd) {
    if (argv[0].find('/') != std::string::npos) {
      paths.push_back(argv[0]);
    } else {
      // The search uses the PATH of the child's environment, not this process's, which is how fake
      // commands get found. An empty entry means the current folder, which is the child's cwd when
      // one is set.
      std::istringstream dirs(opts.env.get("PATH").value_or("/usr/bin:/bin"));
      std::string dir;
      while (std::getline(dirs, dir, ':')) paths.push_back((dir.empty() ? "." : dir) + "/" + argv[0]);
    }
    failure = "harness: cannot run " + argv[0] + "\n";
  }
};

// The child side after fork: own process group, the given fds, exec. Only
// async-signal-safe calls from here on.
[[noreturn]] void exec_child(const ChildPlan &plan, int in_fd, int out_fd, int err_fd) {
  setpgid(0, 0);
  // Servers and daemons of a test go with it, however the test ends.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // Blocked and ignored signals pass through exec, and the parent ignores SIGPIPE, so the child
  // goes back to an empty mask and default actions.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
  // dup2 gives copies without the close-on-exec flag, so these three stay open across exec.
  dup2(in_fd, 0);
  dup2(out_fd, 1);
  dup2(err_fd, 2);
  for (int fd = 3; fd < 1024; ++fd)
    if (std::find(plan.keep_fds.begin(), plan.keep_fds.end(), fd) == plan.keep_fds.end()) close(fd);
  if (!plan.cwd.empty() && chdir(plan.cwd.c_str()) != 0) _exit(127);
  // execve returns only on failure, so the loop falls through to the next candidate. When none
  // runs, the message goes to the child's stderr and the exit code is 127, as in a shell.
  for (const std::string &path : plan.paths) execve(path.c_str(), plan.args.ptrs.data(), plan.env.ptrs.data());
  ssize_t written = write(2, plan.failure.data(), plan.failure.size());
  (void)written;
  _exit(127);
}

void decode_status(int status, RunResult &r) {
  if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.term_signal = WTERMSIG(status);
}

// Closing after the last byte is what gives the child its end of input. Setting fd to -1 makes
// poll skip it and keeps it from being closed twice.
void write_some(int &fd, const std::string &data, size_t &off) {
  ssize_t n = write(fd, data.data() + off, data.size() - off);
  if (n > 0) off += static_cast<size_t>(n);
  if ((n < 0 && errno != EAGAIN && errno != EINTR) || off >= data.size()) {
    close(fd);
    fd = -1;
  }
}

bool read_some(int &fd, std::string &into) {
  char buf[8192];
  ssize_t n = read(fd, buf, sizeof buf);
  if (n > 0) {
    into.append(buf, static_cast<size_t>(n));
    return true;
  }
  // An interrupted or not yet ready read is no end of file; the descriptor stays open for the next
  // round.
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
  close(fd);
  fd = -1;
  return false;
}

// Waits for pid until the deadline; kills its group at the deadline.
int reap_with_deadline(pid_t pid, Clock::time_point end, bool &timed_out) {
  int status = 0;
  for (;;) {
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return status;
    // With no such child to wait for, the result is -1, which callers do not decode.
    if (r < 0 && errno != EINTR) return -1;
    if (Clock::now() >= end) {
      timed_out = true;
      kill(-pid, SIGKILL);
      waitpid(pid, &status, 0);
      return status;
    }
    std::this_thread::sleep_for(5ms);
  }
}

}  // namespace

RunResult run_program(const std::vector<std::string> &argv, const RunOptions &opts) {
  RunResult r;
  int in[2], out[2], err[2];
  if (argv.empty() || pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) return r;
  ChildPlan plan(argv, opts);
  pid_t pid = fork();
  if (pid == 0) exec_child(plan, in[0], out[1], err[1]);
  // The parent must drop its copies of the child's ends, or the output pipes would never report
  // end of file.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (pid < 0) {
    close(in[1]);
    close(out[0]);
    close(err[0]);
    return r;
  }
  // Parent and child both set the group, so it exists before any kill(-pid), whichever of them
  // runs first.
  setpgid(pid, pid);
  r.started = true;
  ::signal(SIGPIPE, SIG_IGN);
  int in_fd = in[1], out_fd = out[0], err_fd = err[0];
  // A blocking write could hang on a child that is itself stuck writing output nobody reads.
  fcntl(in_fd, F_SETFL, O_NONBLOCK);
  size_t in_off = 0;
  if (opts.stdin_data.empty()) {
    close(in_fd);
    in_fd = -1;
  }
  auto end = Clock::now() + scaled(opts.timeout);
  // Output is read until both pipes close, or until shortly after the child
  // exits (a grandchild may keep the pipes open), or until the time limit.
  bool exited = false;
  int status = 0;
  Clock::time_point drain_end{};
  while ((out_fd >= 0 || err_fd >= 0) && Clock::now() < end && !(exited && Clock::now() >= drain_end)) {
    pollfd fds[3] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}, {in_fd, POLLOUT, 0}};
    // The 20 ms limit lets the loop notice the child's exit and the deadline when no pipe has
    // news.
    if (poll(fds, 3, 20) < 0 && errno != EINTR) break;
    if (fds[0].revents) read_some(out_fd, r.out);
    if (fds[1].revents) read_some(err_fd, r.err);
    if (in_fd >= 0 && fds[2].revents) write_some(in_fd, opts.stdin_data, in_off);
    if (!exited && waitpid(pid, &status, WNOHANG) == pid) {
      exited = true;
      // Leaves 200 ms to collect what is still in the pipes.
      drain_end = Clock::now() + 200ms;
    }
  }
  for (int fd : {in_fd, out_fd, err_fd})
    if (fd >= 0) close(fd);
  // A child may close its output and run on; it still gets only the time left until the same
  // deadline.
  if (!exited) status = reap_with_deadline(pid, end, r.timed_out);
  if (status >= 0) decode_status(status, r);
  kill(-pid, SIGKILL);  // whatever the group left behind
  return r;
}

// Output goes to files, so a child nobody reads from cannot stall on a full pipe. The constructor
// returns once the input is written or a write fails.
Process::Process(const std::vector<std::string> &argv, const RunOptions &opts) : dir_("ombel-proc") {
  int in[2];
  if (argv.empty() || pipe2(in, O_CLOEXEC)) return;
  int out_fd = open((dir_.path() + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  int err_fd = open((dir_.path() + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ChildPlan plan(argv, opts);
  // The death signal set in exec_child is tied to the thread that forks here: when that thread
  // ends, the child is killed.
  pid_ = fork();
  if (pid_ == 0) exec_child(plan, in[0], out_fd, err_fd);
  if (pid_ > 0) setpgid(pid_, pid_);
  close(in[0]);
  close(out_fd);
  close(err_fd);
  ::signal(SIGPIPE, SIG_IGN);
  size_t off = 0;
  while (off < opts.stdin_data.size()) {
    ssize_t n = write(in[1], opts.stdin_data.data() + off, opts.stdin_data.size() - off);
    if (n <= 0) break;
    off += static_cast<size_t>(n);
  }
  close(in[1]);
}

// SIGTERM is skipped for a child already reaped, but the group is still killed, since its other
// members may live on.
Process::~Process() {
  if (pid_ <= 0) return;
  if (!reaped_) {
    kill(-pid_, SIGTERM);
    bool timed_out = false;
    reap_with_deadline(pid_, Clock::now() + scaled(2s), timed_out);
  }
  kill(-pid_, SIGKILL);  // anything the group left behind
}

// Finding the child ended also reaps it, so the status is stored for a later wait.
bool Process::running() {
  if (pid_ <= 0 || reaped_) return false;
  int status;
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    reaped_ = true;
    status_ = status;
    return false;
  }
  return true;
}

void Process::signal(int sig) {
  if (pid_ > 0) kill(-pid_, sig);
}

// May be called again, or after running has seen the exit: the stored status is decoded then
// without waiting. The output files are read anew each time.
RunResult Process::wait(Millis timeout) {
  RunResult r;
  r.started = pid_ > 0;
  if (pid_ > 0 && !reaped_) {
    status_ = reap_with_deadline(pid_, Clock::now() + scaled(timeout), r.timed_out);
    reaped_ = true;
  }
  if (status_ >= 0) decode_status(status_, r);
  r.out = out();
  r.err = err();
  return r;
}

std::string Process::out() const { return file_text(dir_.path() + "/out"); }
std::string Process::err() const { return file_text(dir_.path() + "/err"); }

std::string file_text(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

}  // namespace harness
