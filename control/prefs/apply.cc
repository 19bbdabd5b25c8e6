#include "apply.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "input.h"

int prefs_apply(int argc, char **argv) {
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(&argc, &argv)) return 1;
  GdkDisplay *display = gdk_display_get_default();
  if (display && GDK_IS_X11_DISPLAY(display)) {
    Display *dpy = GDK_DISPLAY_XDISPLAY(display);
    input_apply_pointer(dpy);
    input_apply_keyboard(dpy);
    XFlush(dpy);
  }
  touchpad_apply();
  return 0;
}
