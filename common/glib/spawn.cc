#include "glib/spawn.h"

#include <glib.h>

bool spawn_line_async(const std::string &line, std::string *error) {
  GError *err = nullptr;
  gchar **argv = nullptr;
  bool ok = g_shell_parse_argv(line.c_str(), nullptr, &argv, &err) &&
            g_spawn_async(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, &err);
  if (!ok && error) *error = err && err->message ? err->message : "";
  if (err) g_error_free(err);
  g_strfreev(argv);
  return ok;
}

std::optional<std::string> spawn_capture(const std::vector<std::string> &argv) {
  if (argv.empty()) return std::nullopt;
  std::vector<char *> args;
  for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  gchar **envp = g_environ_setenv(g_get_environ(), "LC_ALL", "C", TRUE);
  gchar *out = nullptr;
  gint status = -1;
  auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL |
                                        G_SPAWN_STDIN_FROM_DEV_NULL);
  bool ran = g_spawn_sync(nullptr, args.data(), envp, flags, nullptr, nullptr, &out, nullptr, &status, nullptr);
  g_strfreev(envp);
  std::optional<std::string> result;
  if (ran && g_spawn_check_wait_status(status, nullptr)) result = out ? out : "";
  g_free(out);
  return result;
}
