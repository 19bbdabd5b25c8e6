/*
 * Prepares the surroundings tests run in: temporary folders and homes, child environments, time
 * limits stretched by load, and network or mount namespaces. The namespace helpers mount nothing
 * in this process. They compose shell text and an argument vector that starts with unshare, which
 * run_program or Process then runs as a child. A MountNamespace gathers its binds and its optional
 * tmpfs root first, and wrap turns what is there at that moment into one script. Paths put into
 * the mount scripts go through shell_quote.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "harness.h"

extern char **environ;

namespace harness {

namespace {

// A variable set to the empty string counts as unset and gives the fallback.
std::string env_or(const char *var, const char *fallback) {
  const char *v = getenv(var);
  return (v && *v) ? v : fallback;
}

// Makes each prefix in turn: for "/a/b" first "/a", then, when no further slash is found, the
// whole path. Results of mkdir are ignored because most prefixes usually exist already.
void mkdirs(const std::string &path, mode_t mode = 0755) {
  for (size_t pos = 1; pos != std::string::npos;) {
    pos = path.find('/', pos + 1);
    mkdir(path.substr(0, pos).c_str(), mode);
  }
}

// Returning 0 lets nftw go on with the other entries even when one cannot be removed.
int remove_entry(const char *path, const struct stat *, int, struct FTW *) {
  remove(path);
  return 0;
}

// Inside single quotes only the quote itself is special, so it closes the string, adds an escaped
// quote and opens the string again: a'b becomes 'a'\''b'.
std::string shell_quote(const std::string &s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

// lstat does not follow links, so a dangling symlink counts as existing.
bool path_exists(const std::string &p) {
  struct stat st;
  return lstat(p.c_str(), &st) == 0;
}

// Expects an absolute path: "/a/b" gives "/a", and "/a" gives "/". Repeated calls therefore end at
// the root, which the climb in wrap relies on.
std::string parent_of(const std::string &p) {
  size_t slash = p.rfind('/');
  return slash == 0 ? "/" : p.substr(0, slash);
}

// Shell lines that lay a writable overlay (kept in a tmpfs at scratch) over dir.
std::string overlay_script(const std::string &dir, const std::string &scratch) {
  // An overlay needs its upper and work folders on the same file system, so both are made in the
  // one tmpfs. The folder serves as lower layer and as mount point, which leaves its own files
  // visible and sends writes to the tmpfs.
  std::string q = shell_quote(scratch);
  return "mkdir -p " + q + "\nmount -t tmpfs tmpfs " + q + "\nmkdir " + shell_quote(scratch + "/u") + " " +
         shell_quote(scratch + "/w") + "\nmount -t overlay overlay -o " +
         shell_quote("lowerdir=" + dir + ",upperdir=" + scratch + "/u,workdir=" + scratch + "/w") + " " +
         shell_quote(dir) + "\n";
}

}  // namespace

// An environment variable, when not empty, overrides the path compiled in.
std::string build_dir() { return env_or("OMBEL_BUILD_DIR", OMBEL_DEFAULT_BUILD_DIR); }
std::string source_dir() { return env_or("OMBEL_SOURCE_DIR", OMBEL_DEFAULT_SOURCE_DIR); }
std::string bin_path(const std::string &program) { return build_dir() + "/bin/" + program; }
std::string share_path(const std::string &rel) { return build_dir() + "/share/" + rel; }

Env with_desktop_icons(const TempHome &home, Env env) {
  home.write(".config/gtk-3.0/settings.ini", "[Settings]\ngtk-icon-theme-name=Norvane-Light-Icons\n");
  return env.set("XDG_DATA_DIRS", share_path("") + ":/usr/local/share:/usr/share");
}

std::string testdata_path(const std::string &rel) {
  std::string p = source_dir() + "/../shared/testdata/" + rel;
  return path_exists(p) ? p : "";
}

bool is_root() { return geteuid() == 0; }

std::vector<std::string> in_network_namespace(const std::string &setup, const std::vector<std::string> &argv) {
  // The word "netns" becomes the shell's $0, so "$@" is exactly argv and needs no quoting. With
  // set -e a failing setup command ends the shell before the program starts.
  std::vector<std::string> out = {"unshare", "-n", "sh", "-c", "set -e; " + setup + "; exec \"$@\"", "netns"};
  out.insert(out.end(), argv.begin(), argv.end());
  return out;
}

std::optional<std::vector<std::string>> desktop_entry_problems(const std::string &path) {
  RunResult r = run_program({"desktop-file-validate", path});
  if (!r.started) return std::nullopt;
  std::vector<std::string> problems;
  std::string text = r.out + r.err;
  // Cuts the text at newlines; a last line without one is taken up to the end of the text.
  for (size_t p = 0; p < text.size();) {
    size_t nl = text.find('\n', p);
    std::string line = text.substr(p, nl == std::string::npos ? std::string::npos : nl - p);
    if (!line.empty() && line.find("\"Ombel\"") == std::string::npos) problems.push_back(line);
    p = nl == std::string::npos ? text.size() : nl + 1;
  }
  return problems;
}

// The port is left at 0, which makes bind pick a free one, and getsockname then tells which. The
// socket is closed before returning so that the caller's server can bind the port; any failure
// gives "".
std::string free_port() {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  bool ok = s >= 0 && bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
            getsockname(s, reinterpret_cast<sockaddr *>(&a), &len) == 0;
  if (s >= 0) close(s);
  return ok ? std::to_string(ntohs(a.sin_port)) : "";
}

TempDir::TempDir(const std::string &prefix) {
  std::string tmpl = env_or("TMPDIR", "/tmp") + "/" + prefix + ".XXXXXX";
  // mkdtemp replaces the X's in place, so tmpl holds the real path afterwards.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

// FTW_DEPTH visits a folder after its contents, when it can be removed. FTW_PHYS keeps the walk
// from following symlinks, so a link is deleted but its target stays.
TempDir::~TempDir() { nftw(path_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS); }

std::string TempDir::write(const std::string &rel, const std::string &content, unsigned mode) const {
  std::string p = path_ + "/" + rel;
  mkdirs(parent_of(p));
  int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) throw std::runtime_error("cannot write " + p);
  size_t off = 0;
  while (off < content.size()) {
    ssize_t n = ::write(fd, content.data() + off, content.size() - off);
    if (n <= 0) break;
    off += static_cast<size_t>(n);
  }
  // The mode given to open is cut by the umask and ignored for a file that already exists; fchmod
  // sets it exactly in both cases.
  fchmod(fd, mode);
  close(fd);
  return p;
}

Env Env::inherit() {
  Env e;
  // Splits at the first '=', and entries without one are skipped. The result is a copy, so later
  // changes to this process's environment do not reach it.
  for (char **p = environ; *p; ++p) {
    const char *eq = strchr(*p, '=');
    if (eq) e.vars_[std::string(*p, static_cast<size_t>(eq - *p))] = eq + 1;
  }
  return e;
}

Env Env::empty() { return Env(); }

Env &Env::set(const std::string &key, const std::string &value) {
  vars_[key] = value;
  return *this;
}

Env &Env::unset(const std::string &key) {
  vars_.erase(key);
  return *this;
}

Env &Env::merge(const Env &other) {
  for (const auto &[k, v] : other.vars_) vars_[k] = v;
  return *this;
}

std::optional<std::string> Env::get(const std::string &key) const {
  auto it = vars_.find(key);
  if (it == vars_.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> Env::entries() const {
  std::vector<std::string> out;
  for (const auto &[k, v] : vars_) out.push_back(k + "=" + v);
  return out;
}

TempHome::TempHome() : dir_("ombel-home") {
  home_ = dir_.path();
  for (const std::string &d : {config(), data(), cache()}) mkdirs(d, 0755);
  mkdir(runtime().c_str(), 0700);
  // The umask can narrow what mkdir sets, so the mode is set again.
  chmod(runtime().c_str(), 0700);
}

Env TempHome::env() const {
  Env e;
  e.set("HOME", home_)
      .set("XDG_CONFIG_HOME", config())
      .set("XDG_DATA_HOME", data())
      .set("XDG_CACHE_HOME", cache())
      .set("XDG_RUNTIME_DIR", runtime());
  return e;
}

// The base is read once per process, so changing the variables later has no effect, and values
// below 1 are raised to 1. The load is read afresh at each call: with a base of 2 and a load of 12
// on 4 cores the factor is 2 * 3 = 6.
double time_factor() {
  static const double base = [] {
    const char *v = getenv("OMBEL_TEST_TIME_FACTOR");
    double f = v && *v ? strtod(v, nullptr) : (getenv("CI") && *getenv("CI") ? 2.0 : 1.0);
    return f >= 1.0 ? f : 1.0;
  }();
  static const long cores = std::max(1L, sysconf(_SC_NPROCESSORS_ONLN));
  double load = 0;
  // An unreadable load counts as 0, which the clamp turns into a factor of 1.
  if (getloadavg(&load, 1) != 1) load = 0;
  return base * std::clamp(load / static_cast<double>(cores), 1.0, 4.0);
}

Millis scaled(Millis limit) {
  return Millis(static_cast<Millis::rep>(static_cast<double>(limit.count()) * time_factor()));
}

// The condition is tested before the clock, so it runs at least once even with a zero deadline,
// and once more after the last sleep. The deadline is scaled once, at the start.
bool wait_until(const std::function<bool()> &cond, Millis deadline, Millis interval) {
  auto end = std::chrono::steady_clock::now() + scaled(deadline);
  for (;;) {
    if (cond()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(interval);
  }
}

// Any scheme other than "yescrypt" takes the openssl path. A missing tool makes the child exit
// with 127, so it gives "" like any other failure.
std::string password_hash(const std::string &scheme, const std::string &password) {
  std::vector<std::string> argv = {"openssl", "passwd", "-6", password};
  if (scheme == "yescrypt") argv = {"mkpasswd", "-m", "yescrypt", password};
  RunResult r = run_program(argv);
  if (!r.exited(0)) return "";
  std::string h = r.out;
  while (!h.empty() && (h.back() == '\n' || h.back() == '\r')) h.pop_back();
  return h;
}

RunResult run_as_nobody(const std::vector<std::string> &argv, const RunOptions &opts) {
  std::vector<std::string> full = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
  full.insert(full.end(), argv.begin(), argv.end());
  return run_program(full, opts);
}

MountNamespace &MountNamespace::bind(const std::string &source, const std::string &target) {
  binds_.emplace_back(source, target);
  // The scratch folder is made at the first need and shared, so copies of this object and the
  // children spawned from it keep it alive together.
  if (!scratch_) scratch_ = std::make_shared<TempDir>("ombel-ns");
  return *this;
}

std::vector<std::string> MountNamespace::wrap(const std::vector<std::string> &argv) const {
  // One script runs in the new namespace: overlays make missing targets
  // creatable without touching the real file system, then the binds, then exec.
  std::string script = "set -e\n";
  int n = 0;
  std::vector<std::string> overlaid;
  // The slash added to the folder stops a false match on names: "/etc" covers "/etc/x" but not
  // "/etcetera". The root already ends in one.
  auto covered = [&](const std::string &p) {
    for (const std::string &o : overlaid)
      if (p == o || p.starts_with(o == "/" ? o : o + "/")) return true;
    return false;
  };
  for (const auto &[src, dst] : binds_) {
    // The check looks at the file system outside the namespace, while the script is being
    // composed. For a target /etc/a/b where /etc/a is missing, the climb stops at /etc, which gets
    // the overlay, and the script then creates a/b in it.
    if (!path_exists(dst)) {
      std::string anc = parent_of(dst);
      while (!path_exists(anc)) anc = parent_of(anc);
      // Each folder is overlaid once: a second overlay on it would hide the binds already mounted
      // below it.
      if (!covered(anc)) {
        overlaid.push_back(anc);
        script += overlay_script(anc, scratch_->path() + "/" + std::to_string(n++));
      }
      struct stat st;
      // A bind needs a target of the source's kind, a folder for a folder and a file for a file. A
      // source that cannot be read is treated as a file.
      bool dir = stat(src.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
      if (dir)
        script += "mkdir -p " + shell_quote(dst) + "\n";
      else
        script += "mkdir -p " + shell_quote(parent_of(dst)) + " && touch " + shell_quote(dst) + "\n";
    }
    script += "mount --bind " + shell_quote(src) + " " + shell_quote(dst) + "\n";
  }
  // This comes after the binds, so that the new root picks them up.
  script += tmpfs_root_ ? root_script() : "exec \"$@\"\n";
  // Private propagation keeps these mounts from reaching the parent namespace. "ombel-ns" becomes
  // $0, leaving argv as "$@".
  std::vector<std::string> full = {"unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
                                   script, "ombel-ns"};
  full.insert(full.end(), argv.begin(), argv.end());
  return full;
}

MountNamespace &MountNamespace::tmpfs_root(const std::vector<std::string> &extra) {
  tmpfs_root_ = true;
  root_extra_ = extra;
  if (!scratch_) scratch_ = std::make_shared<TempDir>("ombel-ns");
  return *this;
}

// Composes the end of wrap's script: fill a tmpfs, then chroot into it. Top folders missing on
// this machine are skipped.
std::string MountNamespace::root_script() const {
  std::string root = scratch_->path() + "/root", q = shell_quote(root);
  std::string script = "mkdir -p " + q + "\nmount -t tmpfs tmpfs " + q + "\n";
  for (const char *top : {"/usr", "/etc", "/dev", "/proc", "/sys", "/bin", "/sbin", "/lib", "/lib32", "/lib64"}) {
    struct stat st;
    if (lstat(top, &st) != 0) continue;
    std::string inside = shell_quote(root + top);
    // A link such as /bin on a merged-usr system is made again as a link, and so resolves inside
    // the new root.
    if (S_ISLNK(st.st_mode)) {
      char link[PATH_MAX];
      // readlink adds no terminating NUL, so the string is built from the returned length.
      ssize_t n = readlink(top, link, sizeof link - 1);
      if (n > 0) script += "ln -s " + shell_quote(std::string(link, size_t(n))) + " " + inside + "\n";
    } else if (S_ISDIR(st.st_mode)) {
      // The recursive bind also carries mounts below the folder, among them the fixtures that wrap
      // bound earlier in the script.
      script += "mkdir -p " + inside + "\nmount --rbind " + shell_quote(top) + " " + inside + "\n";
    }
  }
  // Plain binds: the scratch root itself lies in the temporary folder.
  std::vector<std::string> plain = {env_or("TMPDIR", "/tmp")};
  plain.insert(plain.end(), root_extra_.begin(), root_extra_.end());
  for (const std::string &dir : plain) {
    std::string inside = shell_quote(root + dir);
    script += "mkdir -p " + inside + "\nmount --bind " + shell_quote(dir) + " " + inside + "\n";
  }
  return script + "exec /usr/sbin/chroot " + q + " \"$@\"\n";
}

RunResult MountNamespace::run(const std::vector<std::string> &argv, const RunOptions &opts) const {
  return run_program(wrap(argv), opts);
}

std::unique_ptr<Process> MountNamespace::spawn(const std::vector<std::string> &argv,
                                               const RunOptions &opts) const {
  auto p = std::make_unique<Process>(wrap(argv), opts);
  // The child's set-up mounts inside the scratch folder: it must outlive this object.
  if (scratch_) p->hold(scratch_);
  return p;
}

}  // namespace harness
