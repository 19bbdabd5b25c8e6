// Painting the shell's pages; the desktop's light or dark preference.
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "settings.h"

namespace {

bool theme_name_dark(const char *name) {
  for (const char *p = name; strlen(p) >= 4; ++p)
    if (strncasecmp(p, "dark", 4) == 0) return true;
  return false;
}

bool set(const char *value) {
  return value && *value;
}

// A line of a GTK settings.ini that asks for dark colours.
bool line_dark(const char *line) {
  const char *eq = strchr(line, '=');
  if (!eq) return false;
  const char *value = eq + 1 + strspn(eq + 1, " \t\"");
  if (strncmp(line, "gtk-theme-name", 14) == 0) return theme_name_dark(value);
  if (strncmp(line, "gtk-application-prefer-dark-theme", 33) == 0)
    return value[0] == '1' || strncasecmp(value, "true", 4) == 0;
  return false;
}

// 1 or 0 from the file, -1 when it does not open.
int file_dark(const char *path) {
  FILE *f = fopen(path, "r");
  if (!f) return -1;
  char line[512];
  bool dark = false;
  while (!dark && fgets(line, sizeof line, f)) dark = line_dark(line);
  fclose(f);
  return dark;
}

}  // namespace

extern "C" {

int shell_system_dark(void) {
  const char *theme = getenv("GTK_THEME");
  if (set(theme)) return theme_name_dark(theme);
  const char *versions[] = {"gtk-3.0", "gtk-4.0"};
  const char *xdg = getenv("XDG_CONFIG_HOME"), *home = getenv("HOME");
  char path[4096];
  for (const char *v : versions) {
    if (set(xdg))
      snprintf(path, sizeof path, "%s/%s/settings.ini", xdg, v);
    else if (home)
      snprintf(path, sizeof path, "%s/.config/%s/settings.ini", home, v);
    else
      continue;
    int dark = file_dark(path);
    if (dark >= 0) return dark;
  }
  const char *dirs = getenv("XDG_CONFIG_DIRS");
  if (!set(dirs)) dirs = "/etc/xdg";
  int first = static_cast<int>(strcspn(dirs, ":"));
  for (const char *v : versions) {
    snprintf(path, sizeof path, "%.*s/%s/settings.ini", first, dirs, v);
    int dark = file_dark(path);
    if (dark >= 0) return dark;
  }
  return 0;
}

}  // extern "C"
