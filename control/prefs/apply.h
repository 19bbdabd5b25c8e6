// ombel-prefs --apply: mouse, keyboard and touchpad at login.
#pragma once

// 0, or 1 when GTK cannot start on an X11 display.
int prefs_apply(int argc, char **argv);
