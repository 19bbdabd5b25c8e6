#include "x11/xerror.h"

#include <X11/Xlib.h>

#include "diag.h"

namespace {

int log_x_error(Display *dpy, XErrorEvent *e) {
  char text[128];
  XGetErrorText(dpy, e->error_code, text, sizeof text);
  diag("X error: %s (request %d)", text, e->request_code);
  return 0;
}

}  // namespace

void x11_log_errors_and_go_on() {
  XSetErrorHandler(log_x_error);
}
