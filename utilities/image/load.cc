// The working image, the folder list, loading, animation, the slideshow and the trash.
#include <glib/gi18n.h>

#include <algorithm>
#include <cstring>

#include "diag.h"
#include "glib/keyfile.h"
#include "image.h"

namespace {

// Adds both MIME types and name patterns; a file is shown when either matches.
void add_image_formats(GtkFileFilter *filter) {
  GSList *formats = gdk_pixbuf_get_formats();
  for (GSList *l = formats; l; l = l->next) {
    auto *format = static_cast<GdkPixbufFormat *>(l->data);
    char **types = gdk_pixbuf_format_get_mime_types(format);
    for (char **t = types; t && *t; t++) gtk_file_filter_add_mime_type(filter, *t);
    g_strfreev(types);
    char **exts = gdk_pixbuf_format_get_extensions(format);
    for (char **e = exts; e && *e; e++) {
      GCharPtr pattern(g_strdup_printf("*.%s", *e));
      gtk_file_filter_add_pattern(filter, pattern.get());
    }
    g_strfreev(exts);
  }
  g_slist_free(formats);
}

void set_wait_cursor(bool on) {
  // Before the window is realized there is no GdkWindow to set a cursor on.
  if (!image.window || !gtk_widget_get_realized(image.window)) return;
  GdkWindow *w = gtk_widget_get_window(image.window);
  if (on && !image.fullscreen) {
    GdkCursor *c = gdk_cursor_new_from_name(gdk_window_get_display(w), "wait");
    gdk_window_set_cursor(w, c);
    if (c) g_object_unref(c);
    // Loading blocks the main loop, so the cursor change is flushed to the display now; otherwise
    // it could wait until the load is over.
    gdk_display_flush(gdk_window_get_display(w));
  } else if (!on) {
    gdk_window_set_cursor(w, nullptr);
  }
}

gboolean animation_tick(gpointer);

void start_frame_timer() {
  int delay = gdk_pixbuf_animation_iter_get_delay_time(image.anim_iter);
  // A negative delay means the frame stays for good, so no timer is started. The floor of 20 ms
  // keeps a delay of 0 from flooding the main loop.
  image.anim_timer = delay < 0 ? 0 : g_timeout_add(std::max(delay, 20), animation_tick, nullptr);
}

gboolean animation_tick(gpointer) {
  // This source ends with the return below, so its id is forgotten first; drop_animation must not
  // remove an id that is gone.
  image.anim_timer = 0;
  // A null time means now. The result tells whether the frame may have changed, so an unchanged
  // frame is neither converted nor redrawn.
  if (gdk_pixbuf_animation_iter_advance(image.anim_iter, nullptr)) {
    if (set_working_from_pixbuf(gdk_pixbuf_animation_iter_get_pixbuf(image.anim_iter))) redraw_view();
  }
  start_frame_timer();
  return G_SOURCE_REMOVE;
}

// The timer goes before the iterator, because a later tick would use it. Can be called again with
// nothing left to drop.
void drop_animation() {
  if (image.anim_timer) g_source_remove(image.anim_timer);
  image.anim_timer = 0;
  g_clear_object(&image.anim_iter);
  g_clear_object(&image.animation);
}

// A still picture (oriented), or the first frame of a real animation.
GdkPixbuf *read_picture(const char *path, GError **error) {
  int width = 0, height = 0;
  // The size is read from the file's header before decoding, so an oversized picture is never
  // decoded into a full-size pixbuf here. Keeping the aspect ratio, 32768x8192 is loaded as
  // 16384x4096. This path yields a still picture even for an animated file.
  if (gdk_pixbuf_get_file_info(path, &width, &height) &&
      (width > image_max_side || height > image_max_side)) {
    image.loaded_scaled = true;
    GdkPixbuf *scaled = gdk_pixbuf_new_from_file_at_scale(path, image_max_side, image_max_side, TRUE, error);
    if (!scaled) return nullptr;
    GdkPixbuf *oriented = gdk_pixbuf_apply_embedded_orientation(scaled);
    g_object_unref(scaled);
    return oriented;
  }
  GdkPixbufAnimation *anim = gdk_pixbuf_animation_new_from_file(path, error);
  if (!anim) return nullptr;
  if (gdk_pixbuf_animation_is_static_image(anim)) {
    // The static image belongs to anim, but the oriented result is a reference of its own, so anim
    // can be released next.
    GdkPixbuf *still = gdk_pixbuf_apply_embedded_orientation(gdk_pixbuf_animation_get_static_image(anim));
    g_object_unref(anim);
    return still;
  }
  image.animation = anim;
  image.anim_iter = gdk_pixbuf_animation_get_iter(anim, nullptr);
  // The iterator owns its pixbuf. The extra reference lets read_current unref the result in the
  // same way for still and moving pictures.
  return GDK_PIXBUF(g_object_ref(gdk_pixbuf_animation_iter_get_pixbuf(image.anim_iter)));
}

// Expects a valid current_index and a state already emptied by clear_image: a surface left from
// before would hide a failed load in the check at the end.
void read_current() {
  const std::string &path = image.image_list[image.current_index];
  GError *error = nullptr;
  GdkPixbuf *picture = read_picture(path.c_str(), &error);
  if (picture) {
    if (!set_working_from_pixbuf(picture)) image.load_error = _("Not enough memory for this image.");
    g_object_unref(picture);
  } else {
    image.load_error = error ? error->message : _("This file cannot be opened.");
  }
  g_clear_error(&error);
  // An animation whose first frame gave no surface is dropped at once, so no timer runs for it.
  if (!image.working_surface)
    drop_animation();
  else if (image.animation)
    start_frame_timer();
}

gboolean slideshow_tick(gpointer) {
  // When this loads an image, load_image replaces the slideshow timer, and the return value no
  // longer matters for the removed source. When it loads nothing, the same timer goes on.
  go_relative(1);
  return G_SOURCE_CONTINUE;
}

void restart_slideshow_timer() {
  if (image.slideshow_timer) g_source_remove(image.slideshow_timer);
  image.slideshow_timer = g_timeout_add_seconds(image.settings.slideshow_delay, slideshow_tick, nullptr);
}

}  // namespace

// Takes the format of the working surface, so an edited copy keeps or lacks alpha as its source
// does. The caller owns the result; on null the error has already been shown.
cairo_surface_t *new_image_surface(int width, int height) {
  cairo_format_t format =
      image.working_surface ? cairo_image_surface_get_format(image.working_surface) : CAIRO_FORMAT_ARGB32;
  cairo_surface_t *s = cairo_image_surface_create(format, width, height);
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) return s;
  cairo_surface_destroy(s);
  show_error(_("Not enough memory for this image."), nullptr);
  return nullptr;
}

bool set_working_from_pixbuf(GdkPixbuf *pixbuf) {
  // The new surface is made before the old one is released, so a failure leaves the picture and
  // its sizes unchanged.
  cairo_surface_t *s = surface_from_pixbuf(pixbuf);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return false;
  }
  if (image.working_surface) cairo_surface_destroy(image.working_surface);
  image.working_surface = s;
  image.image_width = cairo_image_surface_get_width(s);
  image.image_height = cairo_image_surface_get_height(s);
  image.view.image_width = image.image_width;
  image.view.image_height = image.image_height;
  return true;
}

// Discards edits and the undo stack without asking. open_paths and the go_ functions call
// confirm_discard before they get here.
void clear_image() {
  if (image.refine_timer) g_source_remove(image.refine_timer);
  image.refine_timer = 0;
  drop_animation();
  view_free();
  if (image.working_surface) cairo_surface_destroy(image.working_surface);
  image.working_surface = nullptr;
  image.load_error.clear();
  image.image_width = image.image_height = 0;
  image.view.image_width = image.view.image_height = 0;
  image.loaded_scaled = false;
  image.drawing = image.selecting = image.has_selection = image.modified = false;
  free_undo();
}

void load_image(int index) {
  if (image.image_list.empty()) return;
  // The empty list was ruled out above, since the clamp needs an upper bound of at least 0.
  // Clamping lets trash_current pass the old index after removing the last entry.
  image.current_index = std::clamp(index, 0, int(image.image_list.size()) - 1);
  set_wait_cursor(true);
  clear_image();
  read_current();
  diag_debug("%s %dx%d%s%s%s", image.image_list[image.current_index].c_str(), image.image_width,
             image.image_height, image.animation ? " animated" : "", image.loaded_scaled ? " scaled" : "",
             image.working_surface ? "" : " FAILED");
  set_wait_cursor(false);
  // The fit and the refresh follow read_current because they need the new image's size, which is 0
  // after a failure.
  fit_view();
  refresh_view();
  // Starting the interval again here gives each picture its full delay, whether it came from the
  // timer or from the user, and leaves the loading time out.
  if (image.slideshow_timer) restart_slideshow_timer();
}

void stop_animation() {
  drop_animation();
  set_slideshow(false);
}

// A single file brings in its whole folder and opens at that file; several paths, or a folder,
// give just what they name, in the order given. When nothing is found, the current list and image
// stay.
void open_paths(const std::vector<std::string> &paths) {
  if (!confirm_discard()) return;
  std::vector<std::string> list;
  int index = 0;
  if (paths.size() == 1 && !g_file_test(paths[0].c_str(), G_FILE_TEST_IS_DIR)) {
    GCharPtr folder(g_path_get_dirname(paths[0].c_str())), base(g_path_get_basename(paths[0].c_str()));
    list_folder_images(list, folder.get(), base.get());
    // Compares base names because the listed paths are rebuilt and may be spelled differently:
    // "a.png" is listed as "./a.png".
    auto it = std::find_if(list.begin(), list.end(), [&](const std::string &p) {
      return GCharPtr(g_path_get_basename(p.c_str())).get() == std::string(base.get());
    });
    if (list.empty()) list.push_back(paths[0]);
    index = it == list.end() ? 0 : int(it - list.begin());
  } else {
    for (const std::string &p : paths) {
      if (g_file_test(p.c_str(), G_FILE_TEST_IS_DIR))
        list_folder_images(list, p, "");
      else
        list.push_back(p);
    }
  }
  if (list.empty()) return;
  image.image_list = std::move(list);
  load_image(index);
}

// A path already in the list is not added twice; the match is on the exact text. A new one goes
// right after the current image: with index 2 of 5 it lands at 3, and with index -1 and an empty
// list at 0.
int insert_path(const std::string &path) {
  auto &list = image.image_list;
  auto it = std::find(list.begin(), list.end(), path);
  if (it != list.end()) return int(it - list.begin());
  int at = std::min(image.current_index + 1, int(list.size()));
  list.insert(list.begin() + at, path);
  return at;
}

void go_relative(int delta) {
  int count = image.image_list.size();
  // The count is tested first, so the user is not asked about unsaved edits when there is nowhere
  // to go.
  if (count <= 1 || !confirm_discard()) return;
  // C++ keeps the sign in %, so the count is added before the second one: from index 0 of 5, delta
  // -1 gives -1, then 4, the last image.
  load_image(((delta + image.current_index) % count + count) % count);
}

void go_first() {
  if (!image.image_list.empty() && confirm_discard()) load_image(0);
}

void go_last() {
  if (!image.image_list.empty() && confirm_discard()) load_image(int(image.image_list.size()) - 1);
}

void on_open_images(GApplication *app, GFile **files, gint n, const gchar *, gpointer) {
  image_activate(app, nullptr);
  std::vector<std::string> paths;
  for (gint i = 0; i < n; i++) {
    GCharPtr path(g_file_get_path(files[i]));
    if (path)
      paths.push_back(path.get());
    else
      diag("not a local file, skipped");
  }
  open_paths(paths);
  // Must follow open_paths, as set_slideshow refuses a list of fewer than two images. The request
  // is then cleared, so later opens do not start it again.
  if (image.start_slideshow) set_slideshow(true);
  image.start_slideshow = false;
}

void on_drop(GtkWidget *, GdkDragContext *context, gint, gint, GtkSelectionData *data, guint, guint time,
             gpointer) {
  std::vector<std::string> paths;
  char **uris = gtk_selection_data_get_uris(data);
  for (char **u = uris; u && *u; u++) {
    // Gives null for a URI that is not a local file; such entries are left out.
    GCharPtr path(g_filename_from_uri(*u, nullptr, nullptr));
    if (path) paths.push_back(path.get());
  }
  g_strfreev(uris);
  // The drag is finished before opening, so the source application does not wait for a question
  // about unsaved edits or for the load.
  gtk_drag_finish(context, !paths.empty(), FALSE, time);
  open_paths(paths);
}

void show_open_dialog() {
  GtkFileChooserNative *chooser = gtk_file_chooser_native_new(
      _("Open images"), GTK_WINDOW(image.window), GTK_FILE_CHOOSER_ACTION_OPEN, _("_Open"), _("_Cancel"));
  GtkFileChooser *fc = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_select_multiple(fc, TRUE);
  GtkFileFilter *images = gtk_file_filter_new();
  gtk_file_filter_set_name(images, _("Images"));
  add_image_formats(images);
  gtk_file_chooser_add_filter(fc, images);
  GtkFileFilter *all = gtk_file_filter_new();
  gtk_file_filter_set_name(all, _("All files"));
  gtk_file_filter_add_pattern(all, "*");
  gtk_file_chooser_add_filter(fc, all);
  if (image.current_index >= 0) {
    GCharPtr folder(g_path_get_dirname(image.image_list[image.current_index].c_str()));
    gtk_file_chooser_set_current_folder(fc, folder.get());
  }
  std::vector<std::string> paths;
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
    GSList *names = gtk_file_chooser_get_filenames(fc);
    for (GSList *l = names; l; l = l->next) paths.push_back(static_cast<char *>(l->data));
    g_slist_free_full(names, g_free);
  }
  // The names have been copied into paths, so the chooser is released before open_paths can ask
  // its own question.
  g_object_unref(chooser);
  if (!paths.empty()) open_paths(paths);
}

// The list changes only after the file has really been moved; on failure the image stays shown and
// listed.
void trash_current() {
  if (image.current_index < 0) return;
  GFile *file = g_file_new_for_path(image.image_list[image.current_index].c_str());
  GError *error = nullptr;
  bool ok = g_file_trash(file, nullptr, &error);
  g_object_unref(file);
  if (!ok) {
    show_error(_("This image cannot be moved to the trash."), error->message);
    g_error_free(error);
    return;
  }
  image.image_list.erase(image.image_list.begin() + image.current_index);
  if (!image.image_list.empty()) {
    // After the erase the same index names the following image. If the last one was removed,
    // load_image clamps: index 4 of 5 becomes 3 of 4.
    load_image(image.current_index);
    return;
  }
  image.current_index = -1;
  clear_image();
  set_slideshow(false);
  refresh_view();
}

void set_slideshow(bool on) {
  // Returning when nothing changes also makes it fine for stop_animation and trash_current to
  // switch off a slideshow that is not running.
  if (on == (image.slideshow_timer != 0)) return;
  if (on) {
    if (image.image_list.size() < 2) return;
    if (!image.fullscreen) {
      gtk_window_fullscreen(GTK_WINDOW(image.window));
      image.slideshow_made_fullscreen = true;
    }
    restart_slideshow_timer();
  } else {
    g_source_remove(image.slideshow_timer);
    image.slideshow_timer = 0;
    // Both flags are needed: the window may have left fullscreen by other means since the
    // slideshow asked for it.
    if (image.slideshow_made_fullscreen && image.fullscreen)
      gtk_window_unfullscreen(GTK_WINDOW(image.window));
    image.slideshow_made_fullscreen = false;
  }
  diag_debug("slideshow %d (%d s)", on, image.settings.slideshow_delay);
  set_action_state("slideshow", g_variant_new_boolean(on));
}

void set_slideshow_delay(const char *text) {
  // atoi gives 0 for text that does not start with a number, and the check below then ignores it.
  int delay = atoi(text);
  if (delay <= 0) return;
  image.settings.slideshow_delay = delay;
  GCharPtr state(g_strdup_printf("%d", delay));
  set_action_state("delay", g_variant_new_string(state.get()));
  save_image_settings();
  // A running slideshow takes up the new delay at once, counted from now, instead of after the old
  // interval.
  if (image.slideshow_timer) restart_slideshow_timer();
}
