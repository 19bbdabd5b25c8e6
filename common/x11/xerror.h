// An X error handler for programs that must outlive any failed request (the
// screen locker, the idle watcher): Xlib's default one ends the process.
#pragma once

// From here on an X error is logged through diag and the program goes on.
void x11_log_errors_and_go_on();
