#include "files_terminal.h"

#include <glib.h>

#include "glib/keyfile.h"
#include "xdg.h"

static std::string files_terminal_line() {
  KeyFilePtr kf = keyfile_load(ombel_user_config("files.conf"));
  std::string line = kf ? keyfile_string(kf.get(), "files", "terminal", "") : "";
  return line.empty() ? "terminal" : line;
}

bool files_terminal_argv(std::vector<std::string> *argv, std::string *error) {
  std::string line = files_terminal_line();
  char **words = nullptr;
  GError *err = nullptr;
  if (!g_shell_parse_argv(line.c_str(), nullptr, &words, &err)) {
    if (error) *error = err->message;
    g_error_free(err);
    return false;
  }
  argv->clear();
  for (char **w = words; *w; w++) argv->push_back(*w);
  g_strfreev(words);
  return true;
}
