// The view's instance record and the steps its parts share.
#pragma once

#include "shell.h"
#include "velt-view.h"

struct VeltView {
  GtkWidget parent;
  Shell *shell;
  int scripts;
  int private_mode;
  cairo_surface_t *surface;
  int width, height;  // widget units, at least 1
  int scale;
  double zoom_level;
  int full_repaint;
  int changed;
  guint tick_source, tick_idle, repaint_idle;
  GtkIMContext *im_context;
  GtkAdjustment *hadjustment, *vadjustment;
  GtkScrollablePolicy hscroll_policy, vscroll_policy;
  int adjusting;
  double scroll_rest;
  char *title;
  char *hover_link;
  char *alert_text;
  char *window_url;
  int load_started;
  int cursor_kind;
  int selecting;
  int loading;
  int title_changed, uri_changed;
  int can_back, can_forward;
};

struct VeltViewClass {
  GtkWidgetClass parent_class;
};

// Signal indices of the view.
enum {
  SIGNAL_LINK_HOVERED,
  SIGNAL_ALERT,
  SIGNAL_CONTEXT_MENU,
  SIGNAL_DOWNLOAD_STARTED,
  SIGNAL_CREATE,
  SIGNAL_COUNT
};
extern guint view_signals[SIGNAL_COUNT];

// The precondition warning with the function's own name, then return.
#define VIEW_CHECK(expr, ...)                                  \
  do {                                                         \
    if (G_UNLIKELY(!(expr))) {                                 \
      g_return_if_fail_warning(G_LOG_DOMAIN, __func__, #expr); \
      return __VA_ARGS__;                                      \
    }                                                          \
  } while (0)

// shell_init for the library: the program's own crash handlers stay.
int view_shell_init(void);

// Modifier bits of the shell: 1 Shift, 2 Control, 4 Alt, 8 Super or Meta.
int view_modifiers(guint state);

// --- painting, tick, adjustments and state (paint.cc) ---------------------
void view_repaint(VeltView *view);
void view_queue_repaint(VeltView *view);
// Runs the tick now and arms the next one.
void view_schedule_tick(VeltView *view);
// A tick from an idle, soon.
void view_queue_tick(VeltView *view);
void view_update_adjustments(VeltView *view);
void view_update_state(VeltView *view);
// full_repaint, a repaint, a tick and the state update.
void view_refresh(VeltView *view);
void view_open_new(VeltView *view, const char *url);
void view_set_vadjustment(VeltView *view, GtkAdjustment *adjustment);
void view_set_hadjustment(VeltView *view, GtkAdjustment *adjustment);
// Text to PRIMARY or CLIPBOARD.
void view_text_to(VeltView *view, GdkAtom selection, const char *text);
// The views (newest first) and their shared watch of the wake-up descriptor.
extern GList *view_list;
void view_watch_descriptor(int fd);
gboolean theme_is_dark(void);
void view_theme_connect(void);

// --- input (input.cc) -----------------------------------------------------
void view_input_class_init(GtkWidgetClass *widget_class);
void view_im_commit(GtkIMContext *context, const char *text, VeltView *view);
// Text from PRIMARY or CLIPBOARD into the page's focused field.
void view_paste(VeltView *view, GdkAtom selection);

// --- downloads (download.cc) ----------------------------------------------
// Once: the table of live downloads and the shell's download reports.
void view_downloads_setup(void);
// The host slot: a VeltDownload and "download-started" on the view.
void view_download_started(void *user, uint32_t id, const char *url, const char *type, int64_t length,
                           char *dest, size_t size);

// --- the context menu (menu.cc) -------------------------------------------
void view_context_menu(VeltView *view, const GdkEventButton *event);
