// The shell side of the download benchmark: loads one address through a
// shell and waits until it is saved as a download (or, with --page, shown).
#include <poll.h>

#include <cstdio>
#include <cstring>

#include "core.h"

namespace {

int outcome = -1;  // -1 running, 0 saved, 1 failed

void status(void *, const char *text) {
  if (strncmp(text, "Saved to ", 9) == 0) outcome = 0;
  if (strncmp(text, "Download failed", 15) == 0) {
    fprintf(stderr, "%s\n", text);
    outcome = 1;
  }
}

}  // namespace

int main(int argc, char **argv) {
  bool page = argc == 3 && strcmp(argv[1], "--page") == 0;
  if (argc != 2 && !page) {
    fprintf(stderr, "usage: download-shell [--page] URL\n");
    return 2;
  }
  int fd = shell_init();
  if (fd < 0) return 1;
  ShellHost host{};
  host.status = status;
  Shell *shell = shell_new(&host, nullptr, 0);
  shell_load(shell, argv[argc - 1]);
  while (outcome < 0) {
    pollfd p{fd, POLLIN, 0};
    poll(&p, 1, 250);
    shell_take_jobs(shell, 0);
    downloads_progress(shell, -1);
    if (page && shell->doc && shell->load_state == 0) outcome = 0;
  }
  shell_free(shell);
  return outcome;
}
