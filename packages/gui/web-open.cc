// The web-site opener: the invoking user, the dropped child and gio.
#include "web-open.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char drop_failed[] = "zem-gui: cannot drop root, URL not opened\n";

bool has_prefix_nocase(const char *s, const char *prefix) {
  return g_ascii_strncasecmp(s, prefix, strlen(prefix)) == 0;
}

// A decimal user id from 1 to 4294967294 ((uid_t)-1 means "unchanged" to the
// calls that set ids).
bool parse_uid(const char *text, uid_t *uid) {
  if (!*text) return false;
  guint64 value = 0;
  for (const char *p = text; *p; p++) {
    if (!g_ascii_isdigit(*p)) return false;
    value = value * 10 + (*p - '0');
    if (value > 4294967294ull) return false;
  }
  if (value == 0) return false;
  *uid = static_cast<uid_t>(value);
  return true;
}

// The account an environment variable names, when it is not root.
struct passwd *account_of(const char *variable, bool by_id) {
  const char *value = getenv(variable);
  if (!value || !*value) return nullptr;
  struct passwd *pw = nullptr;
  if (by_id) {
    uid_t uid;
    if (parse_uid(value, &uid)) pw = getpwuid(uid);
  } else {
    pw = getpwnam(value);
  }
  return pw && pw->pw_uid != 0 ? pw : nullptr;
}

bool supplementary_groups(const char *name, gid_t gid, std::vector<gid_t> *groups) {
  int count = 32;
  groups->resize(count);
  if (getgrouplist(name, gid, groups->data(), &count) < 0) {
    groups->resize(count);
    if (getgrouplist(name, gid, groups->data(), &count) < 0) return false;
  }
  groups->resize(count);
  return true;
}

// /run/user/UID when it is a folder (not a link) the account owns.
bool runtime_dir_is_users(const std::string &path, uid_t uid) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid;
}

bool spawn_gio(const char *address, char **envp, const char *dir, GSpawnChildSetupFunc setup, gpointer data) {
  const char *argv[] = {"gio", "open", address, nullptr};
  GError *error = nullptr;
  if (g_spawn_async(dir, const_cast<char **>(argv), envp, G_SPAWN_SEARCH_PATH, setup, data, nullptr, &error))
    return true;
  fprintf(stderr, "zem-gui: %s\n", error->message);
  g_error_free(error);
  return false;
}

}  // namespace

bool uri_is_web(const char *address) {
  if (!address) return false;
  size_t scheme = has_prefix_nocase(address, "https://") ? 8 : has_prefix_nocase(address, "http://") ? 7 : 0;
  if (!scheme || !address[scheme]) return false;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(address); *p; p++)
    if (*p <= 32 || *p == 127) return false;
  return true;
}

bool invoking_user(TargetUser *user, std::string *name, std::string *home) {
  const struct {
    const char *variable;
    bool by_id;
  } sources[] = {{"PKEXEC_UID", true}, {"SUDO_UID", true}, {"DOAS_USER", false}, {"USER", false}};
  for (const auto &source : sources)
    if (struct passwd *pw = account_of(source.variable, source.by_id)) {
      user->uid = pw->pw_uid;
      user->gid = pw->pw_gid;
      *name = pw->pw_name;
      *home = pw->pw_dir ? pw->pw_dir : "/";
      return true;
    }
  return false;
}

char **target_environment(const TargetUser &user, const std::string &name, const std::string &home) {
  char **env = g_get_environ();
  env = g_environ_setenv(env, "HOME", home.c_str(), TRUE);
  env = g_environ_setenv(env, "USER", name.c_str(), TRUE);
  env = g_environ_setenv(env, "LOGNAME", name.c_str(), TRUE);
  for (const char *v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
    env = g_environ_unsetenv(env, v);
  std::string runtime = "/run/user/" + std::to_string(user.uid);
  if (runtime_dir_is_users(runtime, user.uid))
    env = g_environ_setenv(env, "XDG_RUNTIME_DIR", runtime.c_str(), TRUE);
  else
    env = g_environ_unsetenv(env, "XDG_RUNTIME_DIR");
  return env;
}

void drop_privileges_child_setup(gpointer target) {
  const auto *user = static_cast<const TargetUser *>(target);
  bool dropped = setgroups(user->groups.size(), user->groups.data()) == 0 && setgid(user->gid) == 0 &&
                 setuid(user->uid) == 0;
  dropped = dropped && setuid(0) != 0 && getuid() == user->uid && geteuid() == user->uid &&
            getgid() == user->gid && getegid() == user->gid;
  if (dropped) return;
  ssize_t written = write(STDERR_FILENO, drop_failed, sizeof drop_failed - 1);
  (void)written;
  _exit(127);
}

int open_uri_as_user(const char *address) {
  if (!uri_is_web(address)) return OPEN_NOT_WEB;
  if (geteuid() != 0)
    return spawn_gio(address, nullptr, nullptr, nullptr, nullptr) ? OPEN_STARTED : OPEN_FAILED;
  TargetUser user{};
  std::string name, home;
  if (!invoking_user(&user, &name, &home)) return OPEN_USER_UNKNOWN;
  if (!supplementary_groups(name.c_str(), user.gid, &user.groups)) return OPEN_FAILED;
  char **env = target_environment(user, name, home);
  bool started = spawn_gio(address, env, home.c_str(), drop_privileges_child_setup, &user);
  g_strfreev(env);
  return started ? OPEN_STARTED : OPEN_FAILED;
}
