// Runs the settings in a process of their own: they are read once per
// process, from the environment's configuration folder.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "debug.h"
#include "net.h"
#include "settings.h"

namespace {

void load_plugins() {
  if (const char *dir = getenv("PROBE_EXT_DIR")) velt_ext_load_dir(dir);
}

void print_settings(const ShellSettings *s) {
  printf("home=%s\nsearch=%s\ndownloads=%s\nscripts=%u cookies=%u colors=%u zoom=%u block=%u\n", s->home,
         s->search, s->downloads, s->scripts, s->cookies, s->colors, s->zoom, s->block);
}

int cmd_show() {
  load_plugins();
  print_settings(shell_settings());
  printf("dark %d\n", shell_settings_dark());
  return 0;
}

// Each body in turn; a page is followed by a line "--".
int cmd_page(int n, char **bodies) {
  load_plugins();
  shell_settings();
  for (int i = 0; i < n; ++i) {
    int changed = -1;
    char *page = settings_page(bodies[i], &changed);
    printf("changed %d\n%s\n--\n", changed, page);
    free(page);
  }
  print_settings(settings_get());
  return 0;
}

bool has_login(const char *url, int private_) {
  char origin[300];
  url_origin(url, origin);
  pthread_mutex_lock(&login_mutex);
  bool found = auth_lookup(origin, private_) != nullptr;
  pthread_mutex_unlock(&login_mutex);
  return found;
}

// Stores a normal and a private login, then submits the body.
int cmd_logins(const char *body) {
  load_plugins();
  shell_settings();
  const char *url = "http://login.test/";
  net_auth_set(url, "u", "p", 0);
  net_auth_set(url, "u", "p", 1);
  int changed = -1;
  char *page = settings_page(body, &changed);
  printf("changed %d\n%s\n--\nnormal %d private %d\n", changed, page, has_login(url, 0), has_login(url, 1));
  free(page);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  debug_init();
  std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd == "show" && argc == 2) return cmd_show();
  if (cmd == "page" && argc >= 3) return cmd_page(argc - 2, argv + 2);
  if (cmd == "logins" && argc == 3) return cmd_logins(argv[2]);
  if (cmd == "dark" && argc == 2) return printf("%d\n", shell_system_dark()) < 0;
  fprintf(stderr, "usage: settings_probe show | page BODY... | logins BODY | dark\n");
  return 2;
}
