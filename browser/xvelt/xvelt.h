// The X11 browser: one window per process, its pixel image and the bars
// drawn over the page.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <cstdint>
#include <string>

#include "shell.h"

// The toolbar's height above the page.
constexpr int TOOLBAR_H = 34;

struct XRect {
  int32_t x, y, w, h;
};

// Rectangles in window pixels; a ninth one merges the eight into their box.
struct RectList {
  XRect r[8];
  int32_t n;
};

// What an overlay looked like when it was last drawn.
struct Overlay {
  int32_t kind;  // 0 none; scrollbar 1; bottom box 1 find bar, 2 status
  XRect rect;
  int32_t grey;
  char text[4096];
};

struct XveltState {
  Display *display;
  Window window;
  GC gc;
  XImage *image;
  int use_shm;
  int shm_broken;  // a failure keeps shared memory off for good
  XShmSegmentInfo shm_info;
  int32_t shm_id;
  void *shm_addr;
  uint8_t *convert_buf;
  int cube_mode;              // colour cube instead of channel shifts
  unsigned long lut[3][256];  // B, G, R byte to pixel bits (or cube index parts)
  unsigned long cube[216];
  int cube_ready;
  int32_t img_w, img_h;
  int32_t win_w, win_h;
  uint8_t *pixels;
  int32_t stride, bgra;
  Shell *shell;
  int32_t wake_fd;
  Node *toolbar_doc, *findbar_doc, *status_doc;
  char status_doc_text[4096];
  int32_t status_doc_w;
  StyleOptions bar_options;
  uint32_t redraw;
  int32_t bar_focus;
  int32_t url_caret, url_select_all, find_caret;
  int32_t find_open, find_index, find_count;
  char status_text[4096];
  int32_t thumb_drag;
  Node *bar_pressed;  // the toolbar button under the last press, until the release
  int32_t selecting;
  double click_time;
  int32_t click_x, click_y, click_count;
  char *primary_text, *clipboard_text;
  Time event_time;
  int32_t paste_target;
  Atom atom_utf8, atom_clipboard, atom_targets, atom_selection, atom_delete;
  Atom atom_net_wm_name, atom_net_wm_icon;
  Cursor cursors[3];
  XIM xim;
  XIC xic;
  RectList page_rects, put_rects;
  Overlay drawn_bar, drawn_box;
  char *start_url;
  const char *prog_name;
};

extern XveltState xs;

// The program: its exit status.
int xvelt_main(int argc, char **argv);

// --- image and putting ----------------------------------------------------
void xvelt_image_new(int32_t w, int32_t h);
void xvelt_image_free();
void xvelt_buffer_set(uint8_t *pixels, int32_t stride, int32_t w, int32_t h);
void put_list_add(RectList *list, XRect r, int32_t win_w, int32_t win_h);
void xvelt_image_put();
// Lookup tables from a visual's masks: the pixel bits of a channel byte.
unsigned long channel_bits(unsigned long mask, unsigned v);
// The colour cube's entry for B, G, R bytes.
int cube_index(unsigned b, unsigned g, unsigned r);

// --- drawing --------------------------------------------------------------
extern const char toolbar_html[];
extern const char findbar_html[];
extern const char status_template[];
void bars_parse();
void bars_free();
void bars_relayout();
void bar_paint(Node *doc, int32_t x, int32_t y, int32_t w, int32_t h);
// The status box document for text (escaped into the template).
Node *status_doc_build(const char *text, int32_t w);
void page_paint_rect(XRect r);
void xvelt_repaint();
void overlays_paint();
// The thumb's top (window pixels) and length; 0 when there is none.
int scrollbar_thumb(int32_t scroll, int32_t content, int32_t view_h, int32_t *top, int32_t *length);
void dark_check();
void paint_check();

// --- window, loop and host ------------------------------------------------
int xvelt_window_open();
int xvelt_loop();
int32_t xvelt_tick();
void xvelt_expose();
void xvelt_set_title(const char *title);
void spawn_window(const char *url);
extern const ShellHost xvelt_host;

// --- icon -----------------------------------------------------------------
void xvelt_set_icon();
// Straight-alpha B, G, R, A... of the pixel from renders on white and black (R, G, B, A each).
uint32_t icon_pixel(const uint8_t *on_white, const uint8_t *on_black);

// --- keys, text and the bars' fields --------------------------------------
// The code point's UTF-8 bytes in out (up to 4); their count.
size_t utf8_put(uint32_t cp, char *out);
// The DOM key name of a keysym; buf holds names built from characters.
const char *keysym_to_key_name(unsigned long sym, const char *text, char buf[8]);
// Shift 1, Control 2, Alt 4 from an X state mask.
int32_t x_modifiers(unsigned state);
// One of the names that a bar field ignores.
bool is_modifier_name(const char *name);
std::string latin1_to_utf8(const char *bytes, size_t n);
// Two-byte sequences of 0xC2 and 0xC3 as one byte, any other non-ASCII one "?".
std::string utf8_to_latin1(const char *text);
// Bytes 1 to 31 and 127 as blanks.
std::string bar_text(const char *text);
// 1 when the program ends.
int key_press(XKeyEvent *e);
void key_release(XKeyEvent *e);
void url_bar_focus(int offer);
void toolbar_layout();
void find_bar_open();
void find_run(int32_t direction);
void find_bar_update();
void find_bar_close();
// The address field's text.
const char *url_text();

// --- pointer --------------------------------------------------------------
// The left-press count after a press at t seconds and (x, y).
int32_t click_count_next(double last_t, int32_t last_x, int32_t last_y, int32_t count, double t, int32_t x,
                         int32_t y);
// Where a press in the scrollbar zone goes: -1 above the thumb, 1 below, 0 on it.
int32_t scrollbar_part(int32_t y, int32_t top, int32_t length);
// The scroll position of a thumb dragged to window y.
int32_t thumb_scroll(int32_t y, int32_t grab, int32_t content, int32_t view_h, int32_t length);
void button_press(XButtonEvent *e);
void button_release(XButtonEvent *e);
void pointer_motion(XMotionEvent *e);

// --- selections -----------------------------------------------------------
// which: XA_PRIMARY or xs.atom_clipboard.
void selection_own(Atom which, const char *text);
void selection_clear(XSelectionClearEvent *e);
void selection_answer(XSelectionRequestEvent *e);
// Asks for which's text, to go to target (0 page, 1 address, 2 find field).
void selection_request(Atom which, int32_t target);
void selection_arrived(XSelectionEvent *e);
void paste_text(const char *text);
