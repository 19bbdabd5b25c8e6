#include "ctl_server.h"

// No control socket yet: nothing listens and no event is sent.
bool ctl_server_start() {
  return false;
}

void ctl_server_set_tree(PaneTree *) {}

void ctl_server_stop() {}

void ctl_emit(int, const char *, int, int, const char *) {}
