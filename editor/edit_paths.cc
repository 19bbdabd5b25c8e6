/*
 * Resolves the data, help and syntax locations by testing the file system anew on each call;
 * nothing is cached. The public lookups return a path even when nothing exists there, so callers
 * must cope with a missing folder or file.
 */
#include "edit_paths.h"

#include <glib.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

bool is_dir(const std::string &path) {
  return g_file_test(path.c_str(), G_FILE_TEST_IS_DIR);
}

bool is_regular(const std::string &path) {
  return g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR);
}

std::string program_folder() {
  char exe[PATH_MAX];
  // readlink adds no terminating zero, so one byte of the buffer is kept back for it.
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return "";
  exe[n] = '\0';
  char *dir = g_path_get_dirname(exe);
  std::string out = dir;
  g_free(dir);
  return out;
}

}  // namespace

bool debug_enabled() {
  return getenv("OMBEL_EDIT_DEBUG") != nullptr;
}

std::string edit_data_path(const char *name) {
  const char *env = getenv("OMBEL_EDIT_DATADIR");
  // An empty variable counts as unset; otherwise the base would be "" and the lookup would start
  // at the root.
  std::string base = env && *env ? env : "/usr/share/ombel-edit";
  std::string in_base = base + "/" + name;
  if (is_dir(in_base)) return in_base;
  std::string folder = program_folder();
  if (!folder.empty() && is_dir(folder + "/../data/" + name)) return folder + "/../data/" + name;
  return in_base;
}

std::string help_folder() {
  if (is_dir("/usr/share/doc/ombel-edit")) return "/usr/share/doc/ombel-edit";
  return edit_data_path("help");
}

std::string help_file_choose(const std::string &folder, const char *const *languages) {
  for (const char *const *l = languages; l && *l; l++) {
    // For de_DE.UTF-8, de_DE, de, C the files tried are help.de_DE.md, then help.de.md.
    if (strcmp(*l, "C") == 0 || strpbrk(*l, ".@")) continue;
    std::string path = folder + "/help." + *l + ".md";
    if (is_regular(path)) return path;
  }
  return folder + "/help.md";
}

std::vector<std::string> syntax_folders() {
  return {std::string(g_get_user_config_dir()) + "/ombel/edit/syntax", edit_data_path("syntax"),
          "/usr/share/nano", "/usr/share/nano/extra"};
}
