// ombel-prefs: the desktop's preferences, and the two modes without a window.
#include <libintl.h>

#include <clocale>
#include <cstdlib>
#include <cstring>

#include "apply.h"
#include "diag.h"
#include "dm_set.h"
#include "window.h"

namespace {

void prefs_locale() {
  // Set before any GTK code runs, since GTK reads it at startup to decide whether to load its
  // accessibility bridge.
  setenv("NO_AT_BRIDGE", "1", 1);
  setlocale(LC_ALL, "");
  bindtextdomain("ombel-prefs", "/usr/share/locale");
  bind_textdomain_codeset("ombel-prefs", "UTF-8");
  textdomain("ombel-prefs");
  diag_init("ombel-prefs", "OMBEL_PREFS_DEBUG");
}

}  // namespace

int main(int argc, char **argv) {
  prefs_locale();
  // Drops the program name and the flag: "--dm-set a b" has argc 4, so dm_set_keys gets 2
  // arguments.
  if (argc > 1 && std::strcmp(argv[1], "--dm-set") == 0) return dm_set_keys(argc - 2, argv + 2);
  if (argc > 1 && std::strcmp(argv[1], "--apply") == 0) return prefs_apply(argc, argv);
  return prefs_run(argc, argv);
}
