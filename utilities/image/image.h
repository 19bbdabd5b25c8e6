// ombel-image: the window layer's shared state and the steps each file offers.
#pragma once

#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "edit_core.h"
#include "image_core.h"

// File-level state of the one window (main thread only).
struct ImageState {
  std::vector<std::string> image_list;
  // Index into image_list, or -1 before the first load and after trash_current has emptied the
  // list. load_image clamps it into range.
  int current_index = -1;
  // Owned. set_working_from_pixbuf destroys the old surface when it installs the next one, and
  // clear_image destroys it and leaves null. After a failed load it stays null and load_error
  // holds the reason.
  cairo_surface_t *working_surface = nullptr;
  // The working surface's size, repeated in view.image_width and view.image_height. The two pairs
  // must change together, since the view transform reads only its own.
  int image_width = 0, image_height = 0;
  // Both references are owned. read_picture sets them as a pair for a moving picture; for a still
  // one they stay null.
  GdkPixbufAnimation *animation = nullptr;
  GdkPixbufAnimationIter *anim_iter = nullptr;
  // Source id of the next frame's one-shot timer, 0 when none is pending.
  guint anim_timer = 0;
  // True when the file was over image_max_side, so the working surface holds fewer pixels than the
  // file.
  bool loaded_scaled = false;
  std::string load_error;  // empty for none

  // Also serves as the on/off state of the slideshow: 0 means stopped.
  guint slideshow_timer = 0;
  // Remembers that set_slideshow itself asked for fullscreen, so that stopping does not end a
  // fullscreen that was there before.
  bool slideshow_made_fullscreen = false;
  bool fullscreen = false;
  guint pointer_timer = 0;
  bool pointer_hidden = false;
  bool start_fullscreen = false, start_slideshow = false;
  bool settings_dirty = false;
  ImageSettings settings;
  guint status_idle = 0;

  // Edit state (the editing steps own its meaning).
  bool modified = false;
  bool edit_mode = false;
  int tool = 0;  // 0 select, 1 pencil, 2 picker
  bool drawing = false, selecting = false, has_selection = false;
  int sel_x = 0, sel_y = 0, sel_w = 0, sel_h = 0;
  double last_x = 0, last_y = 0;  // the stroke's last point
  int start_x = 0, start_y = 0;   // the selection drag's start
  std::string picked_color;
  UndoStack undo;
  GtkWidget *edit_bar = nullptr, *color_button = nullptr, *width_spin = nullptr;

  // View state.
  ViewState view;
  cairo_surface_t *view_cache = nullptr;
  int cache_x = 0, cache_y = 0;
  bool cache_stale = true;
  guint refine_timer = 0;
  bool drag_scrolling = false;
  double drag_x = 0, drag_y = 0, drag_scroll_x = 0, drag_scroll_y = 0;
  double scroll_remainder = 0;
  int drawn_width = -1, drawn_height = -1;
  double drawn_scale = -1;

  GtkApplication *app = nullptr;
  GtkWidget *window = nullptr, *header = nullptr, *prev_button = nullptr, *next_button = nullptr;
  GtkWidget *area = nullptr, *vbox = nullptr;
  GMenu *main_menu = nullptr, *plugins_menu = nullptr;
};
extern ImageState image;

// main.cc
int image_main(int argc, char **argv);

// window.cc
void image_activate(GApplication *app, gpointer);
void show_error(const char *message, const char *detail);
void queue_status_update();
void toggle_fullscreen();
void update_tool_cursor();
void save_image_settings();
void set_action_enabled(const char *name, bool on);
void set_action_state(const char *name, GVariant *state);
gboolean image_key_press(GtkWidget *, GdkEventKey *event, gpointer);
void show_shortcuts();
void show_about();

// load.cc
cairo_surface_t *new_image_surface(int width, int height);
// Copies the pixels, so the caller keeps its reference to the pixbuf. On false the earlier working
// image is still in place.
bool set_working_from_pixbuf(GdkPixbuf *pixbuf);
// Leaves image_list and current_index alone, so the caller can go on to load an entry of the same
// list.
void clear_image();
void load_image(int index);
void stop_animation();
void open_paths(const std::vector<std::string> &paths);
// Returns the path's index but loads nothing and does not move current_index.
int insert_path(const std::string &path);
void go_relative(int delta);
void go_first();
void go_last();
void on_open_images(GApplication *app, GFile **files, gint n, const gchar *hint, gpointer);
void on_drop(GtkWidget *, GdkDragContext *context, gint, gint, GtkSelectionData *data, guint, guint time,
             gpointer);
void show_open_dialog();
void trash_current();
void set_slideshow(bool on);
void set_slideshow_delay(const char *text);

// view.cc
void redraw_view();
void redraw_overlay();
void refresh_view();
void fit_view();
void zoom_to(double z, double ax, double ay);
void zoom_by(double factor);
void zoom_one();
void zoom_fit();
void scroll_or_go(int dx, int dy);
void start_drag_scroll(GdkEventButton *event);
void drag_scroll_motion(GdkEventMotion *event);
gboolean on_image_draw(GtkWidget *widget, cairo_t *cr, gpointer);
void on_area_size_allocate(GtkWidget *, GdkRectangle *allocation, gpointer);
gboolean on_image_scroll(GtkWidget *, GdkEventScroll *event, gpointer);
void view_free();

// edit.cc
bool confirm_discard();
void set_edit_mode(bool on);
// The edit bar shows only in edit mode outside fullscreen.
void update_edit_bar();
void set_tool_by_name(const char *name);
void set_pencil_width(int width);
void clear_selection();
void crop_to_selection();
void rotate_image(bool right);
void flip_image(bool horizontal);
void tool_press(GdkEventButton *event);
void tool_motion(GdkEventMotion *event);
void tool_release();
void free_undo();
bool snapshot_for_undo();
void commit_edit(cairo_surface_t *new_surface);
extern const GActionEntry edit_actions[];
extern const size_t edit_action_count;

// plugins.cc
void reload_plugins();
extern const GActionEntry plugin_actions[];
extern const size_t plugin_action_count;
