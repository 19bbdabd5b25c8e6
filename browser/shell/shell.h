// The browser shell core: one Shell per page view (and per child frame),
// the host's callback table and the functions a front end calls.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "net.h"
#include "queue.h"
#include "velt.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct Shell Shell;
typedef struct PopupRow PopupRow;
typedef struct ShellDownload ShellDownload;
// Download reports to the host: progress (total -1 when unknown) and the
// end (error NULL on success).
typedef void (*ShellDownloadProgressFn)(void *user, uint32_t id, int64_t received, int64_t total);
typedef void (*ShellDownloadFinishedFn)(void *user, uint32_t id, const char *error);

// The host's callbacks; every call gets the shell's host_user first.
typedef struct ShellHost {
  void (*title)(void *user, const char *title);
  void (*url)(void *user, const char *url);
  void (*status)(void *user, const char *text);
  void (*open_window)(void *user, const char *url);  // NULL: no new windows
  // May rewrite dest (size bytes); an empty text cancels the download.
  void (*download_started)(void *user, uint32_t id, const char *url, const char *type, int64_t length,
                           char *dest, size_t size);
  void (*settings_changed)(void *user);
} ShellHost;

// One subresource URL of the current page.
typedef struct ShellResource {
  char *url;
  char *data;  // NULL once handed over
  char *headers;
  size_t len;
  int32_t state;  // 0 pending, 1 done, 2 failed, 3 handed over
  int32_t kind;   // 1 style sheet or font, 2 script, 3 anything else
} ShellResource;

// One iframe of the current document.
typedef struct ShellFrame {
  Node *owner_doc;
  Node *element;
  Shell *shell;
  int32_t started;
  char *source;
  int32_t is_srcdoc;
  int32_t x, y, w, h;
  uint8_t *pixels;
  int32_t pixels_w, pixels_h;
  int32_t dirty;
} ShellFrame;

struct Shell {
  char url[4096];  // first: a Shell is also its page's URL text
  Node *doc;
  float content_h;
  int32_t scroll_y;
  ShellResource *res;
  int32_t res_count;
  char *user_css;
  int32_t load_id;
  int32_t load_state;  // 0 idle, 1 requested, 2 parsed, 3 waiting for scripts
  int32_t load_mode;   // history mode of the load: 0 none, 1 push, 2 replace
  char *load_url;
  int32_t restyle_due;
  int32_t images_due;
  double cost_mark;
  double cost;
  int32_t cost_pending;
  Node *prev_doc;
  int32_t prev_scroll_y;
  double load_start;
  int32_t load_logged;
  char *load_error;  // why the last page load failed, null when it did not
  float media_rect[4];
  int32_t addr_class;
  ShellHost host;
  void *host_user;
  ScriptHost script_host;
  Shell *next;
  FetchJob *jobs;
  int32_t styling;
  FetchJob *held_job;
  char *hist_url[256];
  int32_t hist_scroll[256];
  int32_t hist_count;
  int32_t hist_index;
  Node *focus;
  int32_t caret, anchor;
  int32_t field_drag;
  int32_t view_w, view_h;
  float zoom;
  int32_t dark;
  int32_t private_bits;
  int32_t reloading;
  int32_t nav_by_page;
  int32_t submit_due;
  int32_t submitting;
  int32_t nav_flags;
  int32_t bgra;
  int32_t painted_scroll;
  Node *painted_doc;
  uint64_t painted_gen;
  uint64_t painted_scrolls;
  int32_t repaint_all;
  char title[512];
  int32_t scripts;
  char *nav_url;
  char *window_url;
  int32_t activation;
  int32_t hidden;
  Node *press_doc;
  int32_t press_prevented;
  int32_t nav_replace;
  char *refresh_url;
  double refresh_at;
  char *login_url;
  char *login_body;
  char *login_realm;
  char *login_answer;
  size_t login_answer_len;
  int32_t login_class;  // address class of the server that asked for the login
  char login_type[128];
  char login_charset[64];
  char *find_text;
  int32_t find_index;
  int32_t find_count;
  float find_rect[4];
  Node *sel_doc;
  float sel_from[2];
  float sel_to[2];
  int32_t sel_mode;
  int32_t sel_rect_count;
  int32_t sel_rect_cap;
  float *sel_rects;
  Node *popup_select;
  Node *popup_owner;
  Node *popup_doc;
  PopupRow *popup_rows;
  int32_t popup_count;
  int32_t popup_hot;
  char *popup_html;
  uint64_t popup_gen;
  int32_t popup_scroll_y;
  int32_t popup_x, popup_y, popup_w, popup_h;
  int32_t popup_scroll, popup_content_h, popup_bar_w;
  int32_t popup_px, popup_py, popup_dark;
  int32_t popup_damage[4];
  int32_t popup_damaged;
  int32_t click_taken;
  Node *popup_want;
  char typeahead[64];
  size_t typeahead_len;
  double typeahead_time;
  char status[64];
  FetchSpool *spool;
  Shell *parent;
  int32_t depth;
  int32_t sandbox;  // 1 top navigation, 2 popups, 4 forms
  int32_t frame_flags;
  ShellFrame frames[16];
  int32_t frame_count;
  ShellFrame *focus_frame;
  int32_t frame_damaged;
  int32_t frame_damage[4];
  int32_t hover_x, hover_y;
  struct ShellNet *net;  // page URL and request flags for plug-in threads
  int32_t headless;      // on the road to a PNG file: no frame is shown
};

#ifdef __cplusplus
static_assert(offsetof(Shell, url) == 0, "a Shell is its URL text");
#endif

// A URI scheme handler: 0 with *data (malloc'd, the shell frees it) and
// *len; type is a zeroed buffer of type_size bytes for the media type.
typedef int (*ShellSchemeFn)(void *user, const char *url, char **data, size_t *len, char *type,
                             size_t type_size);

// Once per process: the wake-up descriptor (later calls return it again).
int shell_init(void);
Shell *shell_new(const ShellHost *host, void *host_user, int32_t scripts);
void shell_free(Shell *shell);
void shell_load(Shell *shell, const char *url);
void shell_load_html(Shell *shell, const char *html, const char *url);
void shell_go(Shell *shell, const char *typed);
// The file: URL of an argument that names an existing local path (absolute
// or relative, without a URL scheme), or null; the caller frees it.
char *shell_path_url(const char *arg);
int32_t shell_can_go(Shell *shell, int32_t offset);
void shell_history(Shell *shell, int32_t offset);
void shell_reload(Shell *shell);
const char *shell_url(Shell *shell);
// Why the last page load failed (shown on the error page), or null.
const char *shell_load_error(Shell *shell);
// Things still loading; *text points to the shell's status line.
int32_t shell_loading(Shell *shell, const char **text);
int32_t shell_private(Shell *shell);
int32_t shell_forget_logins(int32_t private_);
void shell_scheme(const char *name, ShellSchemeFn handler, void *user);
int32_t shell_may_open(Shell *shell, const char *url);
// Hands every finished fetch job to its download or its shell.
void shell_route(void);
void shell_downloads(ShellDownloadProgressFn progress, ShellDownloadFinishedFn finished, void *user);
// Cancels the download; its spool (the transfer still runs on it) or NULL.
FetchSpool *shell_download_cancel(uint32_t id);

// --- painting, zoom and resize ---------------------------------------------
// The host's buffer holds view_h rows of stride bytes, 4 bytes a pixel in
// R, G, B, A order, or B, G, R, A after shell_bgra (shell, 1).

// Full repaint of the viewport.
void shell_paint(Shell *shell, uint8_t *pixels, int32_t stride);
// Paints only what changed into rects (x, y, w, h each, at most cap, 3 to
// 32): their number, or -1 when the host must call shell_paint.
int32_t shell_paint_changed(Shell *shell, uint8_t *pixels, int32_t stride, int32_t *rects, int32_t cap);
// After a change of the scroll offset: moves the rows by *dy and paints the
// strip that came into view; 0 when the host must call shell_paint.
int32_t shell_paint_scroll(Shell *shell, uint8_t *pixels, int32_t stride, int32_t *dy);
// Paints one viewport rectangle; the document painted, or NULL for white.
Node *shell_paint_rect(Shell *shell, uint8_t *pixels, int32_t stride, int32_t x, int32_t y, int32_t w,
                       int32_t h);
// The media frames' rectangle in the viewport: 1 when it is not empty.
int32_t shell_dirty(Shell *shell, int32_t *x, int32_t *y, int32_t *w, int32_t *h);
void shell_bgra(Shell *shell, int32_t flag);
// Non-zero when VELT_DEBUG_PAINT asks hosts to check their partial redraws.
int32_t shell_paint_checking(void);
// Compares a partially redrawn buffer with a full repaint of the same w by h
// pixels (the viewport starting at row top), skipping the media frames, and
// reports a difference on standard error.
void shell_paint_compare(Shell *shell, const uint8_t *drawn, const uint8_t *full, int32_t stride, int32_t w,
                         int32_t h, int32_t top);
// The scroll offset, page height and viewport height (for a scrollbar).
void shell_view(Shell *shell, int32_t *scroll, int32_t *content_h, int32_t *view_h);
void shell_scroll_to(Shell *shell, int32_t y);
void shell_resize(Shell *shell, int32_t w, int32_t h);
// The zoom factor, kept within 0.1 and 10.
void shell_zoom(Shell *shell, float zoom);
float shell_get_zoom(Shell *shell);
void shell_dark(Shell *shell, int32_t dark);

// --- the tick and the headless road ----------------------------------------

// Runs what is due; *changed 0 nothing, 1 repaint, 2 only the media frames
// of shell_dirty. The milliseconds until the next call, 0 at once, -1 none.
int32_t shell_tick(Shell *shell, int32_t *changed);
// Loads the page, lets it settle and writes it as a PNG file: 0, else 1.
int32_t shell_render_png(Shell *shell, const char *url, const char *png_path);

// --- debugging aids --------------------------------------------------------

// Saves the page and its state in the cache folder: 0 with the text file's
// path in path, else -1.
int32_t shell_dump(Shell *shell, char *path, size_t size);
// Runs the script file VELT_DEBUG_JS names in the page: 0, else -1.
int32_t shell_debug_js(Shell *shell);

// --- input -----------------------------------------------------------------
// Coordinates are view px (page y = view y + scroll offset); flags are the
// modifier bits 1 Shift, 2 Ctrl, 4 Alt, 8 Meta; keys are DOM key names.

// Press of the primary button, with its default actions.
void shell_click(Shell *shell, int32_t x, int32_t y, int32_t flags);
// Release: non-zero when the host should repaint.
int32_t shell_release(Shell *shell, int32_t x, int32_t y, int32_t flags);
// Pointer move: 1 over a link (its absolute URL in link, cut to size), 2
// over a text field, else 0.
int32_t shell_hover(Shell *shell, int32_t x, int32_t y, char *link, size_t size);
// A wheel step of dy px at the last pointer position.
void shell_scroll(Shell *shell, int32_t dy);
// Key press; text is what the key types, or NULL. 0 not used (the host may
// use it), 1 used, 2 used only to scroll the page.
int32_t shell_key(Shell *shell, const char *name, const char *text, int32_t flags);
// Key release: non-zero when the page cancelled it.
int32_t shell_key_up(Shell *shell, const char *name, int32_t flags);
// Starts a selection gesture, mode = extra clicks (1 words, 2 lines): 1
// when a repaint is needed.
int32_t shell_select_start(Shell *shell, int32_t x, int32_t y, int32_t mode);
// Drags the selection, a field's selection or the popup's highlight: 1 when
// a repaint is needed.
int32_t shell_select_to(Shell *shell, int32_t x, int32_t y);
void shell_select_all(Shell *shell);
// Drops the page selection: 1 when there was one.
int32_t shell_select_clear(Shell *shell);
// The selected text (malloc'd, the caller frees), or NULL.
char *shell_selection(Shell *shell);
// For context menus: the link and image URLs under the point ("" when
// none), each cut to size; 1 when the point is over a text field.
int32_t shell_hit(Shell *shell, int32_t x, int32_t y, char *link, char *image, size_t size);
// The view was shown (1) or hidden (0).
void shell_visible(Shell *shell, int32_t visible);
// The page loses its focused element.
void shell_blur(Shell *shell);
// The host's window lost the focus; the focused element stays.
void shell_focus_out(Shell *shell);
// The focused text field's value ("" while a select popup is open), or
// NULL when no text field has the keyboard.
const char *shell_field(Shell *shell);
// Replaces the focused field's selection with the text: 1 done, 0 no text
// field has the keyboard.
int32_t shell_paste(Shell *shell, const char *text);
// Removes the field selection and returns it (malloc'd), or NULL when none
// or in a password field.
char *shell_cut(Shell *shell);
// One key applied to a field element without a shell (no selection, no
// layout) at *caret: 1 when the key was used.
int32_t shell_edit(Node *field, int32_t *caret, const char *name, const char *text);
// Sets (step 0), moves (1, -1) or with NULL text clears the find: the
// number of matches; *index the current one (1-based, 0 when none).
int32_t shell_find(Shell *shell, const char *text, int32_t step, int32_t *index);

#ifdef __cplusplus
}
#endif
