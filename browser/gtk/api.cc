// The public view functions.
#include <algorithm>
#include <cstdlib>

#include "view.h"

void velt_view_load_uri(VeltView *v, const char *uri) {
  VIEW_CHECK(VELT_IS_VIEW(v) && uri);
  shell_load(v->shell, uri);
  view_refresh(v);
}

void velt_view_load_html(VeltView *v, const char *html, const char *base_uri) {
  VIEW_CHECK(VELT_IS_VIEW(v));
  // A NULL or empty base becomes about:blank, so the shell is always given a base address.
  shell_load_html(v->shell, html ? html : "", base_uri && *base_uri ? base_uri : "about:blank");
  view_refresh(v);
}

void velt_view_go(VeltView *v, const char *typed) {
  VIEW_CHECK(VELT_IS_VIEW(v) && typed);
  shell_go(v->shell, typed);
  view_refresh(v);
}

void velt_view_reload(VeltView *v) {
  VIEW_CHECK(VELT_IS_VIEW(v));
  shell_reload(v->shell);
  view_refresh(v);
}

void velt_view_go_back(VeltView *v) {
  VIEW_CHECK(VELT_IS_VIEW(v));
  shell_history(v->shell, -1);
  view_refresh(v);
}

void velt_view_go_forward(VeltView *v) {
  VIEW_CHECK(VELT_IS_VIEW(v));
  shell_history(v->shell, 1);
  view_refresh(v);
}

const char *velt_view_get_uri(VeltView *v) {
  VIEW_CHECK(VELT_IS_VIEW(v), nullptr);
  return shell_url(v->shell);
}

// Falls back to the address while the page has no title or an empty one. The string belongs to the
// view or its shell, so callers must not free it.
const char *velt_view_get_title(VeltView *v) {
  VIEW_CHECK(VELT_IS_VIEW(v), nullptr);
  if (v->title && *v->title) return v->title;
  return v->shell ? shell_url(v->shell) : "";
}

gboolean velt_view_is_loading(VeltView *v) {
  VIEW_CHECK(VELT_IS_VIEW(v), FALSE);
  return v->loading;
}

gboolean velt_view_can_go_back(VeltView *v) {
  VIEW_CHECK(VELT_IS_VIEW(v), FALSE);
  // The same step values as in the history calls: -1 is back, 1 is forward.
  return shell_can_go(v->shell, -1) != 0;
}

gboolean velt_view_can_go_forward(VeltView *v) {
  VIEW_CHECK(VELT_IS_VIEW(v), FALSE);
  return shell_can_go(v->shell, 1) != 0;
}

void velt_view_set_zoom_level(VeltView *v, gdouble level) {
  VIEW_CHECK(VELT_IS_VIEW(v));
  // Limits the level before the comparison, so asking for 8 when the zoom is already 5 changes
  // nothing and sends no notification.
  level = std::clamp(level, 0.25, 5.0);
  if (level == v->zoom_level) return;
  v->zoom_level = level;
  // The shell gets the zoom times the view's scale: level 1.5 at scale 2 is 3. The property itself
  // keeps the plain level.
  if (v->shell) shell_zoom(v->shell, static_cast<float>(level * v->scale));
  v->full_repaint = 1;
  view_queue_repaint(v);
  view_queue_tick(v);
  g_object_notify(G_OBJECT(v), "zoom-level");
}

gdouble velt_view_get_zoom_level(VeltView *v) {
  VIEW_CHECK(VELT_IS_VIEW(v), 1);
  return v->zoom_level;
}

gboolean velt_view_has_selection(VeltView *v) {
  VIEW_CHECK(VELT_IS_VIEW(v), FALSE);
  char *text = shell_selection(v->shell);
  free(text);
  return text != nullptr;
}

char *velt_view_get_selected_text(VeltView *v) {
  VIEW_CHECK(VELT_IS_VIEW(v), nullptr);
  char *text = shell_selection(v->shell);
  // The shell's text is released with free(), so the caller gets a GLib copy to release with
  // g_free(). g_strdup turns NULL into NULL, which means no selection.
  char *copy = g_strdup(text);
  free(text);
  return copy;
}

void velt_view_copy_clipboard(VeltView *v) {
  VIEW_CHECK(VELT_IS_VIEW(v));
  char *text = shell_selection(v->shell);
  if (text) view_text_to(v, GDK_SELECTION_CLIPBOARD, text);
  free(text);
}

void velt_view_select_all(VeltView *v) {
  VIEW_CHECK(VELT_IS_VIEW(v));
  shell_select_all(v->shell);
  // As with a selection made by mouse, the text is offered as the primary selection; the clipboard
  // is left to velt_view_copy_clipboard.
  char *text = shell_selection(v->shell);
  if (text) view_text_to(v, GDK_SELECTION_PRIMARY, text);
  free(text);
  v->full_repaint = 1;
  view_queue_repaint(v);
}

// Returns the number of matches and, when current is given, stores the index of the present one.
// The whole view is repainted because highlights can change anywhere.
int velt_view_find(VeltView *v, const char *text, int direction, int *current) {
  VIEW_CHECK(VELT_IS_VIEW(v), 0);
  int32_t index = 0;
  int32_t count = shell_find(v->shell, text, direction, &index);
  if (current) *current = index;
  v->full_repaint = 1;
  view_queue_repaint(v);
  return count;
}
