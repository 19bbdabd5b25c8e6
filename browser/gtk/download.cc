// VeltDownload: the object a view hands out for each download.
// Least form until the download bridge lands: the type and its record.
#include "view.h"

struct VeltDownload {
  GObject parent;
  guint32 id;
  char *uri;
  char *mime_type;
  char *destination;
  char *dest_buf;
  gsize dest_size;
  gint64 content_length;
  gint64 received;
};

struct VeltDownloadClass {
  GObjectClass parent_class;
};

namespace {

gpointer download_parent_class;

void download_finalize(GObject *object) {
  VeltDownload *d = VELT_DOWNLOAD(object);
  g_free(d->uri);
  g_free(d->mime_type);
  g_free(d->destination);
  G_OBJECT_CLASS(download_parent_class)->finalize(object);
}

void download_class_init(gpointer klass, gpointer) {
  download_parent_class = g_type_class_peek_parent(klass);
  G_OBJECT_CLASS(klass)->finalize = download_finalize;
}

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

}  // namespace

GType velt_download_get_type(void) {
  static gsize type_id = 0;
  if (g_once_init_enter(&type_id)) g_once_init_leave(&type_id, download_register());
  return type_id;
}
