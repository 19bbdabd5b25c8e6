#include "app_icon.h"

#include <algorithm>
#include <cmath>

IconFit dash_icon_fit(int width, int height, int box) {
  double scale = static_cast<double>(box) / std::max(std::max(width, height), 1);
  int w = std::max(1, static_cast<int>(std::lround(width * scale)));
  int h = std::max(1, static_cast<int>(std::lround(height * scale)));
  return {w, h, (box - w) / 2, (box - h) / 2};
}

namespace {

GdkPixbuf *icon_load(GIcon *icon, int size) {
  GError *err = nullptr;
  GdkPixbuf *pix = nullptr;
  GtkIconTheme *theme = gtk_icon_theme_get_default();
  if (icon && G_IS_FILE_ICON(icon)) {
    gchar *path = g_file_get_path(g_file_icon_get_file(G_FILE_ICON(icon)));
    if (path) pix = gdk_pixbuf_new_from_file(path, &err);
    g_free(path);
  } else if (icon && G_IS_THEMED_ICON(icon)) {
    if (GtkIconInfo *info = gtk_icon_theme_lookup_by_gicon(theme, icon, size, GtkIconLookupFlags(0))) {
      pix = gtk_icon_info_load_icon(info, &err);
      g_object_unref(info);
    }
  }
  g_clear_error(&err);
  if (!pix)
    pix = gtk_icon_theme_load_icon(theme, "application-x-executable", size, GtkIconLookupFlags(0), &err);
  g_clear_error(&err);
  return pix;
}

GdkPixbuf *icon_fitted(GdkPixbuf *pix, int size) {
  IconFit fit = dash_icon_fit(gdk_pixbuf_get_width(pix), gdk_pixbuf_get_height(pix), size);
  GdkPixbuf *scaled = fit.width == gdk_pixbuf_get_width(pix) && fit.height == gdk_pixbuf_get_height(pix)
                          ? GDK_PIXBUF(g_object_ref(pix))
                          : gdk_pixbuf_scale_simple(pix, fit.width, fit.height, GDK_INTERP_BILINEAR);
  GdkPixbuf *canvas = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, size, size);
  gdk_pixbuf_fill(canvas, 0);
  if (scaled) {
    gdk_pixbuf_composite(scaled, canvas, fit.x, fit.y, fit.width, fit.height, fit.x, fit.y, 1, 1,
                         GDK_INTERP_NEAREST, 255);
    g_object_unref(scaled);
  }
  return canvas;
}

}  // namespace

GdkPixbuf *app_icon_picture(GIcon *icon, int size) {
  GdkPixbuf *pix = icon_load(icon, size);
  if (!pix) return nullptr;
  GdkPixbuf *fitted = icon_fitted(pix, size);
  g_object_unref(pix);
  return fitted;
}
