// Theme icons with a link emblem, cached per size, link flag and icon.
#include <algorithm>

#include "files_window.h"
#include "glib/keyfile.h"

namespace {

GHashTable *icon_cache = nullptr;  // key text -> GdkPixbuf

GdkPixbuf *theme_load(GtkIconTheme *theme, GIcon *icon, const char *name, int size) {
  GtkIconInfo *info = icon ? gtk_icon_theme_lookup_by_gicon(theme, icon, size, GTK_ICON_LOOKUP_FORCE_SIZE)
                           : gtk_icon_theme_lookup_icon(theme, name, size, GTK_ICON_LOOKUP_FORCE_SIZE);
  if (!info) return nullptr;
  GdkPixbuf *pixbuf = gtk_icon_info_load_icon(info, nullptr);
  g_object_unref(info);
  return pixbuf;
}

GdkPixbuf *base_icon(GtkIconTheme *theme, GIcon *icon, int size) {
  GdkPixbuf *pixbuf = icon ? theme_load(theme, icon, nullptr, size) : nullptr;
  if (!pixbuf) pixbuf = theme_load(theme, nullptr, "text-x-generic", size);
  if (!pixbuf) {
    pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, size, size);
    gdk_pixbuf_fill(pixbuf, 0);
  }
  return pixbuf;
}

// The link emblem over the bottom-right corner of a copy of base.
GdkPixbuf *add_link_emblem(GtkIconTheme *theme, GdkPixbuf *base, int size) {
  int emblem_size = size < 30 ? 10 : size / 3;
  GdkPixbuf *emblem = theme_load(theme, nullptr, "emblem-symbolic-link", emblem_size);
  if (!emblem) return base;
  GdkPixbuf *copy = gdk_pixbuf_add_alpha(base, FALSE, 0, 0, 0);
  int bw = gdk_pixbuf_get_width(copy), bh = gdk_pixbuf_get_height(copy);
  int w = std::min(gdk_pixbuf_get_width(emblem), bw);
  int h = std::min(gdk_pixbuf_get_height(emblem), bh);
  gdk_pixbuf_composite(emblem, copy, bw - w, bh - h, w, h, bw - w, bh - h, 1, 1, GDK_INTERP_BILINEAR, 255);
  g_object_unref(emblem);
  g_object_unref(base);
  return copy;
}

}  // namespace

void icon_cache_init() {
  if (!icon_cache) icon_cache = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_object_unref);
}

void icon_cache_clear() {
  if (icon_cache) g_hash_table_remove_all(icon_cache);
}

unsigned icon_cache_size() {
  return icon_cache ? g_hash_table_size(icon_cache) : 0;
}

std::string icon_cache_key(GIcon *icon, int size, bool symlink) {
  GCharPtr text(icon ? g_icon_to_string(icon) : nullptr);
  GCharPtr key(g_strdup_printf("%d%s:%s", size, symlink ? "L" : "", text ? text.get() : ""));
  return key.get();
}

GdkPixbuf *file_icon_lookup(GIcon *icon, int size, bool symlink) {
  icon_cache_init();
  std::string key = icon_cache_key(icon, size, symlink);
  if (auto *cached = static_cast<GdkPixbuf *>(g_hash_table_lookup(icon_cache, key.c_str())))
    return GDK_PIXBUF(g_object_ref(cached));
  GtkIconTheme *theme = gtk_icon_theme_get_default();
  GdkPixbuf *pixbuf = base_icon(theme, icon, size);
  if (symlink) pixbuf = add_link_emblem(theme, pixbuf, size);
  g_hash_table_insert(icon_cache, g_strdup(key.c_str()), g_object_ref(pixbuf));
  return pixbuf;
}

GIcon *icon_shared(GIcon *icon) {
  static GHashTable *icons = g_hash_table_new_full(g_icon_hash, GEqualFunc(g_icon_equal), g_object_unref, nullptr);
  gpointer found = g_hash_table_lookup(icons, icon);
  if (found) return G_ICON(found);
  g_hash_table_add(icons, g_object_ref(icon));
  return icon;
}

GFileInfo *row_info_shared(GFileInfo *info) {
  static GHashTable *infos = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_object_unref);
  GIcon *icon = g_file_info_has_attribute(info, G_FILE_ATTRIBUTE_STANDARD_ICON) ? g_file_info_get_icon(info) : nullptr;
  if (icon) icon = icon_shared(icon);
  int link = g_file_info_has_attribute(info, G_FILE_ATTRIBUTE_STANDARD_IS_SYMLINK) ? g_file_info_get_is_symlink(info) : -1;
  const char *type = g_file_info_get_attribute_string(info, G_FILE_ATTRIBUTE_STANDARD_FAST_CONTENT_TYPE);
  // Shared icons live as long as the process, so their address names them.
  GCharPtr key(g_strdup_printf("%p %d %c%s", static_cast<void *>(icon), link, type ? '+' : '-', type ? type : ""));
  if (auto *found = static_cast<GFileInfo *>(g_hash_table_lookup(infos, key.get()))) return found;
  GFileInfo *slim = g_file_info_new();
  if (icon) g_file_info_set_icon(slim, icon);
  if (link >= 0) g_file_info_set_is_symlink(slim, link);
  if (type) g_file_info_set_attribute_string(slim, G_FILE_ATTRIBUTE_STANDARD_FAST_CONTENT_TYPE, type);
  g_hash_table_insert(infos, key.release(), slim);
  return slim;
}

GdkPixbuf *image_fit(GdkPixbuf *image, int n) {
  int width = gdk_pixbuf_get_width(image), height = gdk_pixbuf_get_height(image);
  if (n >= width && n >= height) return GDK_PIXBUF(g_object_ref(image));
  double factor = std::min(double(n) / width, double(n) / height);
  int w = std::max(1, int(factor * width)), h = std::max(1, int(factor * height));
  return gdk_pixbuf_scale_simple(image, w, h, GDK_INTERP_BILINEAR);
}

void row_icons_set(FilesWindow *w, GtkTreeIter *row) {
  GtkTreeModel *model = GTK_TREE_MODEL(w->store);
  int big = w->desktop ? 48 : files_settings.icon_size;
  GdkPixbuf *thumb = nullptr;
  GFileInfo *info = nullptr;
  gtk_tree_model_get(model, row, COL_THUMB, &thumb, COL_INFO, &info, -1);
  GdkPixbuf *icon = nullptr, *small = nullptr;
  if (thumb) {
    icon = image_fit(thumb, big);
    small = image_fit(thumb, 24);
  } else {
    GIcon *gicon = info && g_file_info_has_attribute(info, G_FILE_ATTRIBUTE_STANDARD_ICON)
                       ? g_file_info_get_icon(info)
                       : nullptr;
    bool link = info && g_file_info_has_attribute(info, G_FILE_ATTRIBUTE_STANDARD_IS_SYMLINK) &&
                g_file_info_get_is_symlink(info);
    icon = file_icon_lookup(gicon, big, link);
    small = file_icon_lookup(gicon, 24, link);
  }
  folder_model_set(w->store, row, COL_ICON, icon, COL_ICON_SMALL, small, -1);
  g_object_unref(icon);
  g_object_unref(small);
  if (thumb) g_object_unref(thumb);
  if (info) g_object_unref(info);
}

void window_icons_refresh(FilesWindow *w) {
  if (!w->store) return;
  folder_model_foreach(
      w->store,
      [](GtkTreeIter *row, gpointer window) { row_icons_set(static_cast<FilesWindow *>(window), row); }, w);
}

void icons_follow_theme() {
  g_signal_connect(gtk_icon_theme_get_default(), "changed", G_CALLBACK(icon_theme_changed), nullptr);
}

void icon_theme_changed(GtkIconTheme *, gpointer) {
  icon_cache_clear();
  for (FilesWindow *w : files_windows()) window_icons_refresh(w);
}
