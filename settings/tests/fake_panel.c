/* Stands in for the desktop panel: appends "start UID ARGS..." to the file
   named by FAKE_PANEL_LOG, then runs until a signal ends it. */
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

int main(int argc, char **argv) {
  const char *log = getenv("FAKE_PANEL_LOG");
  FILE *f = log ? fopen(log, "a") : NULL;
  if (f) {
    fprintf(f, "start %d", (int)getuid());
    for (int i = 1; i < argc; i++) fprintf(f, " %s", argv[i]);
    fputc('\n', f);
    fclose(f);
  }
  for (;;) pause();
}
