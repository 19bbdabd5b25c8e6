// Operations the parts of the shell core share; main thread unless said.
#pragma once

#include "page.h"
#include "shell.h"

#ifdef __cplusplus
extern "C" {
#endif

// --- shells, navigation and history ---------------------------------------

// The list of all shells, newest first.
extern Shell *shell_list;
// The descriptor shell_init returned, -1 before.
extern int shell_wake_fd;
// 1 on the thread that called shell_init.
int shell_on_main_thread(void);
uint32_t shell_fetch_flags(Shell *shell);
// History modes: 0 none, 1 push, 2 replace.
void history_update(Shell *shell, int32_t mode);
void shell_history_go(Shell *shell, int32_t offset);
int32_t shell_url_allowed(Shell *shell, const char *url);
// The scheme table index of the URL's scheme, or -1.
int32_t scheme_find(const char *url);
int32_t shell_scripts_on(Shell *shell);
// Form encoding: letters, digits and "*-._" as they are, a blank as "+".
void url_encode_append(NetBuf *out, const char *text);
// "&" when out is not empty, then name=value, both encoded.
void url_encode_pair(NetBuf *out, const char *name, const char *value);
// The folder "<dir>/ext" of a source tree holding path, new text, or NULL.
char *ext_dir_find(const char *path);
// The whole file (NUL-terminated, malloc'd), or NULL when it cannot be opened.
char *load_file(const char *path, size_t *len);
double now_seconds(void);
// A copy of the text ("" for NULL); allocation failure aborts.
char *copy_text(const char *text);
// The top-most shell above a frame's, or the shell itself.
Shell *top_shell(Shell *shell);
// 1 when text begins with prefix in any case.
int starts_ci(const char *text, const char *prefix);

// --- loads and page building ----------------------------------------------

void shell_begin_load(Shell *shell, const char *url, int32_t mode);
void shell_open(Shell *shell, const char *url, const char *body, int32_t mode);
void shell_page_from_string(Shell *shell, const char *url, const char *html);
// Runs a scheme handler into a job of the caller's (not freed with job_free:
// only its response is the caller's to release).
void scheme_fetch(int32_t index, const char *url, FetchJob *job);
// hold 1: page answers are kept back in held_job, not applied.
void shell_take_jobs(Shell *shell, int32_t hold);
void shell_page_response(Shell *shell, FetchJob *job);
void shell_build_page(Shell *shell, FetchJob *job);
void shell_auth_clear(Shell *shell);
// A copy with "&", "<" and ">" as character references (quotes stay).
char *html_escape(const char *text);

// --- subresources, frames and the script host -----------------------------

int32_t shell_pending(Shell *shell, int32_t kind);
ShellResource *resource_find(Shell *shell, const char *url);
ShellResource *resource_add(Shell *shell, const char *url, int32_t kind);
void resource_request(Shell *shell, ShellResource *record, int32_t priority);
// A finished subresource job of the current load.
void resource_arrived(Shell *shell, FetchJob *job);
void shell_drop_resources(Shell *shell);
// No frame of the page is shown: the headless road, or a hidden view.
int32_t shell_unseen(Shell *shell);
// Requests the sheets that the style sheet text imports at its start, as
// style sheets resolved against base, so that a page nobody sees waits for
// its whole chain of imports before its first style.
void request_imports(Shell *shell, const char *css, size_t len, const char *base);
// The engine's fetch callback: 0 with the bytes, 1 pending, -1 failed.
int32_t shell_resource(Shell *shell, const char *url, uint8_t **data, size_t *len);
void shell_clear_frames(Shell *shell);
// The engine's frame callback: the child's picture for the iframe, or NULL.
const uint8_t *shell_frame_callback(void *shell, Node *iframe, const float rect[4], int32_t bgra, int32_t *w,
                                    int32_t *h);
// Adds the frame's rectangle to the shell's frame damage.
void frame_damage_add(Shell *shell, ShellFrame *frame);
// The open_window slot of a frame that may open popups: the top-most
// shell's slot with its host_user (user is the frame's parent shell).
void shell_window_forward(void *user, const char *url);
// Sets up, ticks and repaints the child frames: their smallest delay or -1.
int32_t shell_tick_frames(Shell *shell, int32_t *changed);
int32_t shell_frames_loading(Shell *shell);
// The frame with a child shell under the view point, with the point in the
// child's view in *fx, *fy; or NULL.
ShellFrame *frame_at(Shell *shell, int32_t x, int32_t y, int32_t *fx, int32_t *fy);
// Gives the frame (NULL: none) the keyboard; a child that had it is blurred.
void frame_focus(Shell *shell, ShellFrame *frame);
// The media engine's network entry; the user value is the shell's ShellNet.
int shell_media_request(void *net, const Request *req, Response *resp);
// Hands an event to the page's scripts: non-zero when it was cancelled.
int32_t shell_fire_event(Node *doc, Node *target, const char *type, const char *detail, int32_t modifiers,
                         float x, float y);
// A copy of len bytes followed by a NUL; allocation failure aborts.
char *copy_bytes(const char *data, size_t len);
// What requests of plug-ins carry whatever the plug-in set: the page's URL
// and the shell's request flags. Read and replaced under one mutex, so that
// plug-in threads may use it.
typedef struct ShellNet {
  char *page_url;
  uint32_t flags;
} ShellNet;
ShellNet *shell_net_new(void);
void shell_net_free(ShellNet *net);
// Copies the shell's url and shell_fetch_flags into its record.
void shell_net_update(Shell *shell);
// net_request with the record's page URL and flags, from any thread.
int shell_net_request(ShellNet *net, const Request *req, Response *resp);
// Seconds a main-thread script fetch may take in all (30).
extern double script_fetch_limit;
int32_t shell_script_fetch(void *shell, const Request *req, Response *resp, uint32_t flags);
void shell_window_request(void *shell, const char *url, int32_t type);
void shell_console(void *shell, int32_t level, const char *text);
void shell_viewport(void *shell, int32_t *w, int32_t *h, float *scroll_x, float *scroll_y);
void shell_set_scroll(void *shell, float x, float y);
void shell_history_url(void *shell, const char *url, int32_t push);
void shell_save_data(void *shell, const char *url, const char *name, const char *type, const char *data,
                     size_t len);

// Page and viewport pixels as integers: rounded toward zero and held within
// +-(2^30 - 1), so that sums and differences of two of them cannot overflow
// (NaN gives 0). Pages taller than that scroll as far as the limit.
#define shell_px_limit 0x3FFFFFFF
static inline int32_t shell_px(double v) {
  if (!(v == v)) return 0;
  if (v > shell_px_limit) return shell_px_limit;
  if (v < -shell_px_limit) return -shell_px_limit;
  return (int32_t)v;
}

// --- readiness, relayout and the tick -------------------------------------

// The monotonic clock of the relayout throttle, refreshes and paint costs.
extern double (*shell_clock)(void);
void shell_page_ready(Shell *shell);
void shell_start_scripts(Shell *shell);
// Restyles and lays out doc with the shell's style options.
void shell_relayout(Shell *shell);
void shell_after_layout(Shell *shell);
// Focus, new windows, asked submissions, navigations and document updates
// after an input event or a script run: 1 when something changed.
int32_t shell_after_input(Shell *shell);
// The throttled relayout after late subresources: -1, or a wait in ms.
int32_t shell_relayout_check(Shell *shell, int32_t *changed);
void shell_update_title(Shell *shell);
void shell_open_window(Shell *shell, const char *url);
void shell_follow_link(Shell *shell, const char *href, int32_t replace);
int32_t shell_refresh_delay(Shell *shell);
int32_t shell_refresh_due(Shell *shell);
void shell_wait_loaded(Shell *shell);
int32_t shell_write_png(Shell *shell, const char *path);
// The next node after n in document order inside root, or NULL.
Node *tree_next(Node *n, const Node *root);
// The first element in document order (the start node counts) of that name.
Node *find_element(Node *node, const char *name);
// The first element whose id is name, or an "a" element named so.
Node *find_anchor(Node *node, const char *name);
// The first descendant element holding the attribute.
Node *find_with_attr(Node *node, const char *attr);
// The text below node, cut to size - 1 bytes; its length.
size_t node_text(Node *node, char *out, size_t size);

// --- painting -------------------------------------------------------------

// The painter on a viewport rectangle: doc, prev_doc, or NULL for white.
Node *shell_paint_area(Shell *shell, uint8_t *pixels, int32_t stride, int32_t x, int32_t y, int32_t w,
                       int32_t h);
// Merges r (x0, y0, x1, y1) into the list; the new count.
int32_t damage_list_add(int32_t (*list)[4], int32_t n, const int32_t r[4]);
// Hands scroll_y to the layout; shell_apply_scroll clamps it first.
void shell_sync_scroll(Shell *shell);
void shell_apply_scroll(Shell *shell);
// 1 when the painted document's generation or element scrolls moved.
int32_t shell_scrolls_changed(Shell *shell);

// --- downloads ------------------------------------------------------------

ShellDownload *download_find(const FetchSpool *spool);
ShellDownload *download_start(Shell *shell, FetchSpool *spool, const char *url, const char *headers,
                              const char *type, int64_t length);
void download_check(Shell *shell, FetchSpool *spool, const char *url);
void download_finish(ShellDownload *download, FetchJob *job);
// Reports the end (error NULL on success) and frees the record.
void download_report(ShellDownload *download, const char *error);
// The file name for an answer's header text and URL (new text).
char *download_name(const char *headers, const char *url);
// 0, or -1 with errno set; the spool file is removed on success.
int file_copy(FetchSpool *spool, const char *dest);
// NULL, or the system's error text.
const char *file_write(const char *dest, const char *data, size_t len);
// The tick's step for downloads: a page answer being written to a file
// becomes a download, progress is reported; returns the delay to keep.
int32_t downloads_progress(Shell *shell, int32_t delay);
// The shell's downloads run on without it.
void downloads_forget_shell(Shell *shell);
// Removes spool files ("dl-" and six characters) older than a day from the
// cache folder: those of a process that was killed while it downloaded.
void downloads_sweep(void);
// The monotonic clock the progress reports read.
extern double (*download_clock)(void);

// --- pointer, keys, selection and scrolling --------------------------------

// Moves the page's focus (NULL: none) with the caret and anchor at caret;
// "blur" and "focus" fire when the element changes.
void shell_set_focus(Shell *shell, Node *element, int32_t caret);
// The element at the view point, or the document's "html" element; NULL
// without a document.
Node *element_at(Shell *shell, int32_t x, int32_t y);
// The nearest ancestor-or-self element of that name, going through
// assigned slots, parents and shadow hosts.
Node *element_closest(Node *node, const char *name);
int32_t is_text_field(const Node *node);
// A "select" without multiple whose size is absent or below 2.
int32_t is_dropdown_select(const Node *node);
// "pointermove" and "mousemove" at the element for the view point, with
// the buttons held (1 the primary).
void shell_pointer_move(Shell *shell, Node *element, int32_t x, int32_t y, int32_t buttons);
// The page selection's rectangles (cached in sel_rects): their number.
int32_t selection_update(Shell *shell);
// Word bytes: ASCII letters and digits, "_" and every byte of 0x80 or more.
int32_t word_byte(unsigned char c);
// The previous word start before pos: non-word bytes, then word bytes back.
int32_t word_start(const char *text, int32_t pos);
// The next word end after pos: non-word bytes, then word bytes forward.
int32_t word_end(const char *text, int32_t len, int32_t pos);
// The offset after the UTF-8 character at pos (len at most).
int32_t utf8_next(const char *text, int32_t len, int32_t pos);
// The start of the line (after the last line feed before pos).
int32_t line_start(const char *text, int32_t pos);

// --- text fields and forms --------------------------------------------------

// The field's value attribute; a textarea without one first stores its
// text content (cut at 4 MiB - 1 bytes) as its value; else "".
const char *field_value(Node *field);
// The focused text field's selection, ordered: 1 when it is not empty; 0
// without a focused text field.
int32_t field_range(Shell *shell, int32_t *start, int32_t *end);
// A copy of the focused field's selected bytes (malloc'd), or NULL when
// none or in a password field.
char *field_selection(Shell *shell);
// One key applied to a field's value (doc may be NULL: no layout-aware
// moves); flags 1 Shift, 2 Ctrl, 4 Alt. 0 not used, 1 used (caret or
// selection moved), 2 the value changed.
int32_t field_edit(Node *doc, Node *field, int32_t *anchor, int32_t *caret, const char *name,
                   const char *text, int32_t flags);
// Fires "input", then "change" at the element.
void shell_input_changed(Shell *shell, Node *element);
// The nearest ancestor-or-self "form" element, through elements only.
Node *form_of(Node *element);

// --- forms ----------------------------------------------------------------

// Submits the form with the submitter (NULL: none).
void shell_form_submit(Shell *shell, Node *form, Node *submitter);
// The form data set of the elements below node, form-encoded (malloc'd,
// the caller frees; "" when empty).
void form_collect(Node *node, Node *submitter, char **data, size_t *len);

// --- select popups and find in page ---------------------------------------

// One row of a select's popup: an option or an optgroup label.
struct PopupRow {
  Node *option;
  Node *row;      // its div in the popup document
  int32_t flags;  // 1 group label, 2 disabled, 4 option inside a group
  float y, h;     // the row in the popup document, px
};

// Opens the popup for popup_want (cleared), if any.
void popup_open(Shell *shell);
// 1 when the popup is open and still matches its select; else it closes.
int32_t popup_update(Shell *shell);
void popup_close(Shell *shell);
// Chooses the row's option (-1: none) and closes the popup.
void popup_choose(Shell *shell, int32_t row);
void popup_highlight(Shell *shell, int32_t row, int32_t scroll_into_view);
// Pointer over the popup (view px): 1 when the highlight moved.
int32_t popup_hover(Shell *shell, int32_t x, int32_t y);
void popup_set_scroll(Shell *shell, int32_t offset);
int32_t popup_inside(Shell *shell, int32_t x, int32_t y);
// The row under the view point, or -1.
int32_t popup_row_at(Shell *shell, int32_t x, int32_t y);
void popup_damage_add(Shell *shell);
// The select's visible options and groups (malloc'd array): their number.
int32_t popup_rows(Node *select, PopupRow **rows);
// The option's row, or -1 (group labels never match).
int32_t popup_row_of(const PopupRow *rows, int32_t count, const Node *option);
// The row a key moves to from current (page rows for PageUp/PageDown).
int32_t popup_step(const PopupRow *rows, int32_t count, int32_t current, const char *key, int32_t page);
// The first option with selected, else the first option, else NULL.
Node *select_chosen(Node *select);
// Makes the option the chosen one: 1 when it changed ("input", "change").
int32_t select_option(Shell *shell, Node *select, Node *option);
// The row the typed text moves to from current.
int32_t typeahead_find(Shell *shell, const PopupRow *rows, int32_t count, int32_t current, const char *text);
// 1 when a typed blank belongs to the type-ahead search.
int32_t typeahead_space(Shell *shell, const char *key);
// The row's label: blank runs collapsed, at most 255 bytes.
void row_label(Node *node, char out[256]);
// The popup's markup for the rows (malloc'd, the caller frees), the row
// hot (-1 none) highlighted.
char *popup_html_build(Shell *shell, Node *select, const PopupRow *rows, int32_t count, int32_t dark,
                       int32_t hot);
// The find highlight follows a new layout.
void find_refresh(Shell *shell);

#ifdef __cplusplus
}
#endif
