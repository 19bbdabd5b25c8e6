// The shell's diagnostics: a leveled log with a ring of the last lines,
// a log of slow operations and crash reports, all in the cache directory.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Lines whose level is at most this also go to standard error.
extern int debug_level;

// Reads VELT_DEBUG and VELT_NO_GDB and installs the crash handler.
void debug_init(void);
// Set before debug_init by hosts embedded in other programs: the crash
// handler takes only signals left at their default, and the alternate
// stack is set only when the thread has none.
extern int debug_keep_handlers;
void debug(int level, const char *format, ...) __attribute__((format(printf, 2, 3)));
// The URL of the page being loaded or shown, named in crash reports.
void debug_page(const char *url);
// Writes the ring's lines, oldest first; takes no lock (the crash handler uses it).
long debug_trail(int fd);
// The browser's cache directory ("<cache>/velt", mode 0700), or NULL. The
// result belongs to the log.
char *debug_dir(void);
// Logs an operation that took at least a second to busy.log.
void debug_busy(const char *what, const char *url, double seconds);

#ifdef __cplusplus
}
#endif
