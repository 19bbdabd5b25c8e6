#include "rootexec.h"

#include <sys/stat.h>

bool root_may_run(const char *path) {
  struct stat st;
  if (!path || path[0] != '/' || stat(path, &st) != 0) return false;
  return S_ISREG(st.st_mode) && st.st_uid == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}
