// Thumbnails: made on a pool of two threads, kept in the freedesktop
// thumbnail cache ("normal" size, 128 px).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "files_window.h"
#include "glib/keyfile.h"
#include "xdg.h"

namespace {

// Picks the files that deserve a thumbnail, makes the images off the main thread and puts them on
// the window's rows. thumbnail_queue packs a job and pushes it to the pool, where thumbnail_worker
// tries the cache, decodes if needed and posts thumbnail_done to the main loop, which updates the
// row and frees the job. A job belongs to one stage at a time and so needs no lock. The MIME set
// and the pool are created on first use without a lock, so their callers should stay on one
// thread.
GHashTable *image_mimes = nullptr;  // set of MIME types the loader reads
GThreadPool *pool = nullptr;
constexpr int thumb_size = 128;

// Releases the pixbuf on every way out of load_image. Do not copy it, as both copies would drop
// the same reference.
struct PixbufRef {
  GdkPixbuf *p = nullptr;
  ~PixbufRef() {
    if (p) g_object_unref(p);
  }
};

// Thumbnail Managing Standard, "Thumbnail Attributes": Thumb::MTime must match.
GdkPixbuf *cached_thumbnail(const std::string &path, gint64 mtime) {
  // A missing and an undecodable entry both give null and count as a miss.
  GdkPixbuf *cached = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
  if (!cached) return nullptr;
  const char *text = gdk_pixbuf_get_option(cached, "tEXt::Thumb::MTime");
  char *end = nullptr;
  if (text && *text) {
    // The whole text must be a number: "17x" stops at the x and is refused. On a match the caller
    // receives the reference.
    long long value = strtoll(text, &end, 10);
    if (*end == '\0' && value == mtime) return cached;
  }
  g_object_unref(cached);
  return nullptr;
}

// The image, scaled to fit 128 x 128 when larger; *scaled tells which.
GdkPixbuf *load_image(const char *path, bool *scaled) {
  int width = 0, height = 0;
  // Reads the dimensions without decoding the pixels, so the size check comes before the costly
  // step.
  if (!gdk_pixbuf_get_file_info(path, &width, &height)) return nullptr;
  // A small file can declare a huge canvas; decoding it would exhaust memory.
  if (!thumbnail_size_allowed(width, height)) return nullptr;
  *scaled = width > thumb_size || height > thumb_size;
  PixbufRef raw;
  raw.p = *scaled ? gdk_pixbuf_new_from_file_at_scale(path, thumb_size, thumb_size, TRUE, nullptr)
                  : gdk_pixbuf_new_from_file(path, nullptr);
  if (!raw.p) return nullptr;
  // Returns a new reference even when nothing is turned, so raw still drops its own. A quarter
  // turn swaps the sides, which still fit the square box.
  return gdk_pixbuf_apply_embedded_orientation(raw.p);
}

// Writes through a temporary file unique to this call, then renames it.
void cache_write(GdkPixbuf *image, const std::string &cache_path, const char *uri, gint64 mtime) {
  std::string dir = thumbnail_dir() + "/normal";
  if (!make_dirs(dir, 0700)) return;
  // Kept in the entry's own folder so that rename stays on one filesystem and replaces the entry
  // in a single step. mkstemp fills in the trailing X's in place.
  std::string tmp = cache_path + ".ombel-tmp-XXXXXX";
  int fd = mkstemp(tmp.data());
  if (fd < 0) return;
  // The descriptor only reserved the name; gdk_pixbuf_save opens the file by path.
  close(fd);
  GCharPtr mtime_text(g_strdup_printf("%" G_GINT64_FORMAT, mtime));
  // The order matters: the entry appears under its final name only once it is fully written and
  // has its mode.
  bool ok = gdk_pixbuf_save(image, tmp.c_str(), "png", nullptr, "tEXt::Thumb::URI", uri, "tEXt::Thumb::MTime",
                            mtime_text.get(), nullptr) &&
            chmod(tmp.c_str(), 0600) == 0 && rename(tmp.c_str(), cache_path.c_str()) == 0;
  if (!ok) unlink(tmp.c_str());
}

bool inside_thumbnail_dir(const char *path) {
  // The closing slash keeps a sibling such as "thumbnails-old" from matching.
  std::string dir = thumbnail_dir() + "/";
  return std::string(path).starts_with(dir);
}

}  // namespace

bool thumbnail_size_allowed(int width, int height) {
  // Widening one side first keeps the product exact, as two positive ints multiply to less than
  // 2^62.
  return width > 0 && height > 0 && gint64(width) * height <= thumbnail_max_pixels;
}

void image_mime_set_init() {
  if (image_mimes) return;
  image_mimes = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, nullptr);
  GSList *formats = gdk_pixbuf_get_formats();
  for (GSList *f = formats; f; f = f->next) {
    char **types = gdk_pixbuf_format_get_mime_types(static_cast<GdkPixbufFormat *>(f->data));
    // The set owns copies, since the array is freed just below. A type listed by several formats
    // stays a single key.
    for (char **t = types; t && *t; t++) g_hash_table_add(image_mimes, g_strdup(*t));
    g_strfreev(types);
  }
  // Only the list is the caller's to free; the formats belong to gdk-pixbuf.
  g_slist_free(formats);
}

bool image_mime_known(const char *mime) {
  image_mime_set_init();
  return mime && g_hash_table_contains(image_mimes, mime);
}

bool thumbnail_wanted(GFileInfo *info, GFile *file) {
  if (g_file_info_get_file_type(info) == G_FILE_TYPE_DIRECTORY) return false;
  const char *type = g_file_info_get_attribute_string(info, G_FILE_ATTRIBUTE_STANDARD_FAST_CONTENT_TYPE);
  // The worker opens the file by local path, so files that are not native are left out.
  if (!type || !image_mime_known(type) || !g_file_is_native(file)) return false;
  return g_file_info_get_attribute_uint64(info, G_FILE_ATTRIBUTE_STANDARD_SIZE) <=
         guint64(thumbnail_max_bytes);
}

std::string thumbnail_dir() {
  return xdg_cache_home() + "/thumbnails";
}

// Thumbnail Managing Standard, "Thumbnail Saving": MD5 of the URI, lower-case hex.
std::string thumbnail_cache_path(const char *uri) {
  GCharPtr digest(g_compute_checksum_for_string(G_CHECKSUM_MD5, uri, -1));
  return thumbnail_dir() + "/normal/" + digest.get() + ".png";
}

// Leaves the result null when cancelled, without a local path, or when decoding fails. A failed
// cache write does not affect the result.
void thumbnail_make(ThumbnailJob *job) {
  GCharPtr path(g_file_get_path(job->file));
  if (!path || g_cancellable_is_cancelled(job->cancellable)) return;
  GCharPtr uri(g_file_get_uri(job->file));
  std::string cache_path = thumbnail_cache_path(uri.get());
  job->result = cached_thumbnail(cache_path, job->mtime);
  if (job->result) return;
  bool scaled = false;
  job->result = load_image(path.get(), &scaled);
  if (job->result && scaled && !inside_thumbnail_dir(path.get()))
    cache_write(job->result, cache_path, uri.get(), job->mtime);
}

void thumbnail_worker(gpointer data, gpointer) {
  auto *job = static_cast<ThumbnailJob *>(data);
  thumbnail_make(job);
  // Nothing may touch the job after this call, because the main loop may already have freed it.
  g_idle_add(thumbnail_done, job);
}

void thumbnail_pool_init() {
  if (!pool) pool = g_thread_pool_new(thumbnail_worker, nullptr, 2, FALSE, nullptr);
}

void thumbnail_queue(FilesWindow *w, GFile *file, const char *name, gint64 mtime) {
  thumbnail_pool_init();
  auto *job = new ThumbnailJob;
  // The id is stored instead of the pointer, as the window can be freed while the job is running.
  job->window_id = w->id;
  if (w->load_cancellable) job->cancellable = G_CANCELLABLE(g_object_ref(w->load_cancellable));
  job->file = G_FILE(g_object_ref(file));
  job->name = g_strdup(name);
  job->mtime = mtime;
  g_thread_pool_push(pool, job, nullptr);
}

namespace {

void result_apply(FilesWindow *w, ThumbnailJob *job) {
  GtkTreeIter row;
  if (name_rows_lookup(w, job->name, &row)) {
    gint64 mtime = 0;
    gtk_tree_model_get(GTK_TREE_MODEL(w->store), &row, COL_MTIME, &mtime, -1);
    // The row may have been refilled since queueing; a different time means the picture shows
    // older content.
    if (mtime == job->mtime) {
      folder_model_set(w->store, &row, COL_THUMB, job->result, -1);
      row_icons_set(w, &row);
    }
  }
}

}  // namespace

gboolean thumbnail_done(gpointer data) {
  auto *job = static_cast<ThumbnailJob *>(data);
  FilesWindow *w = files_window_find(job->window_id);
  // The window is looked up again here, and a null cancellable counts as not cancelled.
  if (job->result && w && w->store && !g_cancellable_is_cancelled(job->cancellable)) result_apply(w, job);
  thumbnail_job_free(job);
  return G_SOURCE_REMOVE;
}

// Accepts jobs that were only partly filled, such as those without a result or cancellable.
void thumbnail_job_free(ThumbnailJob *job) {
  if (job->result) g_object_unref(job->result);
  if (job->cancellable) g_object_unref(job->cancellable);
  if (job->file) g_object_unref(job->file);
  g_free(job->name);
  delete job;
}
