// VeltView: a GTK 3 widget that shows web pages, and VeltDownload, the
// object through which a program follows a view's downloads.
#pragma once

#include <gtk/gtk.h>

G_BEGIN_DECLS

#define VELT_TYPE_VIEW (velt_view_get_type())
#define VELT_VIEW(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), VELT_TYPE_VIEW, VeltView))
#define VELT_IS_VIEW(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), VELT_TYPE_VIEW))

#define VELT_TYPE_DOWNLOAD (velt_download_get_type())
#define VELT_DOWNLOAD(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), VELT_TYPE_DOWNLOAD, VeltDownload))
#define VELT_IS_DOWNLOAD(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), VELT_TYPE_DOWNLOAD))

typedef struct VeltView VeltView;
typedef struct VeltViewClass VeltViewClass;
typedef struct VeltDownload VeltDownload;
typedef struct VeltDownloadClass VeltDownloadClass;

// A program's URI scheme: the document for uri (NULL when it cannot serve
// it); *mime_type may get a g_malloc'd type, which the view frees.
typedef GBytes *(*VeltUriSchemeFn)(const char *uri, char **mime_type, gpointer user_data);

GType velt_view_get_type(void);
GtkWidget *velt_view_new(void);

void velt_view_load_uri(VeltView *view, const char *uri);
// An empty or NULL base_uri means "about:blank".
void velt_view_load_html(VeltView *view, const char *html, const char *base_uri);
void velt_view_register_uri_scheme(const char *scheme, VeltUriSchemeFn fn, gpointer user_data);
// An address or words to search for, as typed into an address bar.
void velt_view_go(VeltView *view, const char *typed);
void velt_view_reload(VeltView *view);
void velt_view_go_back(VeltView *view);
void velt_view_go_forward(VeltView *view);

// Owned by the view.
const char *velt_view_get_uri(VeltView *view);
// The page's title, or its address when it has none; owned by the view.
const char *velt_view_get_title(VeltView *view);
gboolean velt_view_is_loading(VeltView *view);
gboolean velt_view_can_go_back(VeltView *view);
gboolean velt_view_can_go_forward(VeltView *view);

// Kept within 0.25 and 5; 1 is 100%.
void velt_view_set_zoom_level(VeltView *view, gdouble level);
gdouble velt_view_get_zoom_level(VeltView *view);

gboolean velt_view_has_selection(VeltView *view);
// The selected text (g_free it), or NULL.
char *velt_view_get_selected_text(VeltView *view);
void velt_view_copy_clipboard(VeltView *view);
void velt_view_select_all(VeltView *view);

// 1 all cookies, 2 none, anything else refuses cross-site cookies.
void velt_view_set_cookie_policy(int policy);
void velt_view_clear_cookies(int private_only);

// Finds text (direction 1 next, -1 previous, 0 the same match): the number
// of matches; *current (may be NULL) gets the current one's 1-based index.
int velt_view_find(VeltView *view, const char *text, int direction, int *current);

GType velt_download_get_type(void);
const char *velt_download_get_uri(VeltDownload *download);
const char *velt_download_get_mime_type(VeltDownload *download);
const char *velt_download_get_destination(VeltDownload *download);
// Only from a "download-started" handler; an empty path refuses the download.
void velt_download_set_destination(VeltDownload *download, const char *path);
guint64 velt_download_get_received_data_length(VeltDownload *download);
// -1 when unknown.
gint64 velt_download_get_content_length(VeltDownload *download);
void velt_download_cancel(VeltDownload *download);

G_END_DECLS
