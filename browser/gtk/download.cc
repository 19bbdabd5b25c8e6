// VeltDownload: the object a view hands out for each download, and the
// bridge from the shell's download reports to its signals.
#include <utility>
#include <vector>

#include "view.h"

// The strings are the object's own copies. dest_buf is borrowed and non-null only while the start
// signal runs, which is also how the setter knows whether it may write.
struct VeltDownload {
  GObject parent;
  guint32 id;
  char *uri;
  char *mime_type;
  char *destination;
  char *dest_buf;  // the shell's buffer, only while "download-started" runs
  gsize dest_size;
  gint64 content_length;
  gint64 received;
};

struct VeltDownloadClass {
  GObjectClass parent_class;
};

namespace {

// The values index download_signals, so the count has to stay last.
enum { DOWNLOAD_PROGRESS, DOWNLOAD_FINISHED, DOWNLOAD_FAILED, DOWNLOAD_SIGNAL_COUNT };
guint download_signals[DOWNLOAD_SIGNAL_COUNT];

gpointer download_parent_class;

void download_finalize(GObject *object) {
  VeltDownload *d = VELT_DOWNLOAD(object);
  g_free(d->uri);
  g_free(d->mime_type);
  g_free(d->destination);
  // The parent's finalize comes last, since it releases the instance itself.
  G_OBJECT_CLASS(download_parent_class)->finalize(object);
}

void download_class_init(gpointer klass, gpointer) {
  download_parent_class = g_type_class_peek_parent(klass);
  G_OBJECT_CLASS(klass)->finalize = download_finalize;
  GType type = G_TYPE_FROM_CLASS(klass);
  download_signals[DOWNLOAD_PROGRESS] =
      g_signal_new("progress", type, G_SIGNAL_RUN_LAST, 0, nullptr, nullptr, nullptr, G_TYPE_NONE, 0);
  download_signals[DOWNLOAD_FINISHED] =
      g_signal_new("finished", type, G_SIGNAL_RUN_LAST, 0, nullptr, nullptr, nullptr, G_TYPE_NONE, 0);
  download_signals[DOWNLOAD_FAILED] = g_signal_new("failed", type, G_SIGNAL_RUN_LAST, 0, nullptr, nullptr,
                                                   nullptr, G_TYPE_NONE, 1, G_TYPE_STRING);
}

// GObject hands out zeroed memory, so only the length needs a value: -1 for unknown, as 0 would be
// a real length.
void download_init(GTypeInstance *instance, gpointer) {
  reinterpret_cast<VeltDownload *>(instance)->content_length = -1;
}

GType download_register() {
  GTypeInfo info{};
  info.class_size = sizeof(VeltDownloadClass);
  info.class_init = download_class_init;
  info.instance_size = sizeof(VeltDownload);
  info.instance_init = download_init;
  return g_type_register_static(G_TYPE_OBJECT, "VeltDownload", &info, static_cast<GTypeFlags>(0));
}

// Live downloads by id, one reference each.
GHashTable *download_table;

// A signal waiting for the idle callback. Its reference keeps the download alive after
// download_end has dropped it from the table, and message is a copy freed after emission.
struct Pending {
  VeltDownload *download;  // a reference of its own
  int signal;
  char *message;
};
std::vector<Pending> download_pending;
guint download_idle;

gboolean download_emit(gpointer) {
  // Cleared first, so that a handler which causes a new report gets a new idle callback scheduled.
  download_idle = 0;
  // The list is moved out before any handler runs. A report queued during emission then goes into
  // the fresh list and cannot disturb this loop.
  std::vector<Pending> due = std::move(download_pending);
  download_pending.clear();
  for (Pending &p : due) {
    if (p.signal == DOWNLOAD_FAILED)
      g_signal_emit(p.download, download_signals[p.signal], 0, p.message);
    else
      g_signal_emit(p.download, download_signals[p.signal], 0);
    g_object_unref(p.download);
    g_free(p.message);
  }
  return G_SOURCE_REMOVE;
}

void download_queue(VeltDownload *d, int signal, const char *message) {
  // At most one progress signal waits per download. Handlers read the numbers from the object, so
  // reports of 100, 200 and 300 bytes before the idle callback give one signal that shows 300.
  // Final signals are always queued, behind any progress still waiting.
  if (signal == DOWNLOAD_PROGRESS)
    for (const Pending &p : download_pending)
      if (p.download == d && p.signal == DOWNLOAD_PROGRESS) return;
  download_pending.push_back({VELT_DOWNLOAD(g_object_ref(d)), signal, g_strdup(message)});
  if (!download_idle) download_idle = g_idle_add(download_emit, nullptr);
}

// Null before setup, for an id that was never started and for a download that has ended; the
// report callbacks then ignore the call. The result is borrowed from the table.
VeltDownload *download_lookup(uint32_t id) {
  if (!download_table) return nullptr;
  return static_cast<VeltDownload *>(g_hash_table_lookup(download_table, GUINT_TO_POINTER(id)));
}

void download_progress(void *, uint32_t id, int64_t received, int64_t total) {
  VeltDownload *d = download_lookup(id);
  if (!d) return;
  d->received = received;
  d->content_length = total;
  download_queue(d, DOWNLOAD_PROGRESS, nullptr);
}

void download_end(void *, uint32_t id, const char *error) {
  VeltDownload *d = download_lookup(id);
  if (!d) return;
  if (error) {
    download_queue(d, DOWNLOAD_FAILED, error);
  } else {
    // The last progress report may fall short of the end. With a length of 1000 and 960 received,
    // a finished download shows 1000; with an unknown length the received count stays as it is.
    if (d->content_length >= 0) d->received = d->content_length;
    download_queue(d, DOWNLOAD_FINISHED, nullptr);
  }
  // Drops the table's reference only after the signal was queued with its own; the other way round
  // d could already be freed.
  g_hash_table_remove(download_table, GUINT_TO_POINTER(id));
}

}  // namespace

void view_downloads_setup(void) {
  // The table doubles as the mark that setup was done, so each view may call this and the
  // callbacks are registered once.
  if (download_table) return;
  download_table = g_hash_table_new_full(g_direct_hash, g_direct_equal, nullptr, g_object_unref);
  shell_downloads(download_progress, download_end, nullptr);
}

void view_download_started(void *user, uint32_t id, const char *url, const char *type, int64_t length,
                           char *dest, size_t size) {
  VeltView *view = static_cast<VeltView *>(user);
  VeltDownload *d = VELT_DOWNLOAD(g_object_new(VELT_TYPE_DOWNLOAD, nullptr));
  d->id = id;
  d->uri = g_strdup(url);
  d->mime_type = g_strdup(type);
  d->dest_buf = dest;
  d->dest_size = size;
  d->content_length = length;
  // Emitted at once, not from the idle callback, because the handler's choice of destination must
  // be in the shell's buffer before this function returns.
  g_signal_emit(view, view_signals[SIGNAL_DOWNLOAD_STARTED], 0, d);
  // The buffer belongs to the shell, so the pointer is dropped and the final path copied for later
  // readers.
  d->dest_buf = nullptr;
  d->destination = g_strdup(dest);
  // The table takes over the reference from g_object_new. Without a table it is released here, and
  // the object lives on only if a handler took a reference.
  if (download_table)
    g_hash_table_replace(download_table, GUINT_TO_POINTER(id), d);
  else
    g_object_unref(d);
}

extern "C" {

GType velt_download_get_type(void) {
  static gsize type_id = 0;
  // Registers the type once, even when several threads ask for it at the same time.
  if (g_once_init_enter(&type_id)) g_once_init_leave(&type_id, download_register());
  return type_id;
}

const char *velt_download_get_uri(VeltDownload *d) {
  VIEW_CHECK(VELT_IS_DOWNLOAD(d), nullptr);
  return d->uri;
}

const char *velt_download_get_mime_type(VeltDownload *d) {
  VIEW_CHECK(VELT_IS_DOWNLOAD(d), nullptr);
  return d->mime_type;
}

const char *velt_download_get_destination(VeltDownload *d) {
  VIEW_CHECK(VELT_IS_DOWNLOAD(d), nullptr);
  // While the start signal runs this is the shell's buffer, so a handler sees the suggested path
  // and its own change to it. A pointer obtained then must not be kept past the signal.
  return d->dest_buf ? d->dest_buf : d->destination;
}

void velt_download_set_destination(VeltDownload *d, const char *path) {
  VIEW_CHECK(VELT_IS_DOWNLOAD(d));
  if (!d->dest_buf) {
    g_warning("velt_download_set_destination() outside \"download-started\"");
    return;
  }
  // A path too long for the buffer is cut to dest_size - 1 bytes and still terminated.
  g_strlcpy(d->dest_buf, path ? path : "", d->dest_size);
}

guint64 velt_download_get_received_data_length(VeltDownload *d) {
  VIEW_CHECK(VELT_IS_DOWNLOAD(d), 0);
  return static_cast<guint64>(d->received);
}

gint64 velt_download_get_content_length(VeltDownload *d) {
  VIEW_CHECK(VELT_IS_DOWNLOAD(d), -1);
  return d->content_length;
}

void velt_download_cancel(VeltDownload *d) {
  VIEW_CHECK(VELT_IS_DOWNLOAD(d));
  // Only passes the id on; the object's fields and its place in the table are not touched here.
  shell_download_cancel(d->id);
}

}  // extern "C"
