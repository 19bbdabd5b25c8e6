// Application icons for the launcher's tiles and the dock's buttons: loaded
// at a size and fitted into a transparent square.
#pragma once

#include <gtk/gtk.h>

// A picture of width x height fitted into a box x box square: scaled by
// box / max(width, height), each side at least 1, centred.
struct IconFit {
  int width, height, x, y;
};
IconFit dash_icon_fit(int width, int height, int box = 48);

// The icon at size: a themed icon's best match in the icon theme, a file
// icon's file, else the theme's "application-x-executable"; then fitted into
// a transparent size x size square (not scaled when it already fits).
// Null when nothing loads; the caller owns the result.
GdkPixbuf *app_icon_picture(GIcon *icon, int size);
