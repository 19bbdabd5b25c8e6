// The grid and list views: their columns and sizes, zoom, the search entry,
// selection and the pointer rules.
#include <algorithm>
#include <cstring>

#include "files_window.h"
#include "glib/keyfile.h"

namespace {

// Pixel sizes in ascending order. The comparison chain in zoom_size repeats these values to find
// an index, so a size added or changed here must be changed there too.
constexpr int zoom_steps[] = {32, 48, 64, 96, 128};
// One of the steps above, so a zoom after a reset moves on from index 2: up to 96 or down to 48.
constexpr int zoom_reset = 64;

// False for a desktop window as well as for the grid. A caller that reads false as "grid" has to
// deal with w->desktop first, as select_only and its neighbours do.
bool list_shown(FilesWindow *w) {
  return !w->desktop && w->view_mode == 1;
}

GtkTreeSelection *list_selection(FilesWindow *w) {
  return gtk_tree_view_get_selection(GTK_TREE_VIEW(w->list_view));
}

// A null list is fine here: with nothing selected, selection_paths returns null and the callers
// pass it on unchecked.
void free_paths(GList *paths) {
  g_list_free_full(paths, reinterpret_cast<GDestroyNotify>(gtk_tree_path_free));
}

// The rows are treated as a flat list, so the first index of a path is its row number. A null path
// gives -1, which is also how w->anchor says "no anchor".
int path_index(GtkTreePath *path) {
  return path ? gtk_tree_path_get_indices(path)[0] : -1;
}

// Serves two signals with the same argument layout: "selection-changed" of the grid and "changed"
// of the list's GtkTreeSelection.
void status_changed(gpointer, gpointer data) {
  status_schedule(static_cast<FilesWindow *>(data));
}

void item_activated(GtkIconView *, GtkTreePath *, gpointer data) {
  item_activate(static_cast<FilesWindow *>(data), false);
}

// Return on the grid: the toolkit's own handler reads row layouts that a
// pending relayout has dropped, so the selection is opened here instead.
gboolean grid_activate_cursor(GtkIconView *grid, gpointer data) {
  // The toolkit's default handler for this signal runs after connected ones, so stopping the
  // emission here keeps it from running at all. TRUE then tells the key binding that the key was
  // used.
  g_signal_stop_emission_by_name(grid, "activate-cursor-item");
  item_activate(static_cast<FilesWindow *>(data), false);
  return TRUE;
}

void row_activated(GtkTreeView *, GtkTreePath *, GtkTreeViewColumn *, gpointer data) {
  item_activate(static_cast<FilesWindow *>(data), false);
}

// Measures in pixels with the widget's own font, as the layout comes from the widget. Pass null
// for height when just the width matters.
int text_width(GtkWidget *widget, const char *text, int *height) {
  PangoLayout *layout = gtk_widget_create_pango_layout(widget, text);
  int width = 0, h = 0;
  pango_layout_get_pixel_size(layout, &width, &h);
  g_object_unref(layout);
  if (height) *height = h;
  return width;
}

// Shows the full name when it is too wide for its label. The label is item_width - 12 wide, so a
// text of item_width - 11 or more no longer fits. With 64 pixel icons an item is 112 wide and the
// label 100, and the tooltip starts at 101.
gboolean grid_tooltip(GtkWidget *view, gint x, gint y, gboolean keyboard, GtkTooltip *tooltip, gpointer) {
  GtkIconView *grid = GTK_ICON_VIEW(view);
  GtkTreeModel *model = nullptr;
  GtkTreePath *path = nullptr;
  GtkTreeIter row;
  // Turns x and y into an item, or takes the cursor item in keyboard mode. After success the path
  // is ours and is freed below, whether or not the tooltip is shown.
  if (!gtk_icon_view_get_tooltip_context(grid, &x, &y, keyboard, &model, &path, &row)) return FALSE;
  char *name = nullptr;
  gtk_tree_model_get(model, &row, COL_NAME, &name, -1);
  int item_width = grid_item_width(files_settings.icon_size);
  bool shown = name && text_width(view, name, nullptr) >= item_width - 11;
  if (shown) {
    gtk_tooltip_set_text(tooltip, name);
    gtk_icon_view_set_tooltip_item(grid, tooltip, path);
  }
  g_free(name);
  gtk_tree_path_free(path);
  return shown;
}

void grid_setup(FilesWindow *w) {
  GtkIconView *grid = GTK_ICON_VIEW(w->grid_view);
  gtk_icon_view_set_selection_mode(grid, GTK_SELECTION_MULTIPLE);
  gtk_icon_view_set_margin(grid, 12);
  // Twice this padding is the 12 that grid_layout takes off the item width to size the label, and
  // grid_tooltip counts on the same number. Change them together.
  gtk_icon_view_set_item_padding(grid, 6);
  gtk_icon_view_set_row_spacing(grid, 6);
  gtk_icon_view_set_column_spacing(grid, 6);
  gtk_icon_view_set_spacing(grid, 4);
  // Both renderers are kept in the record because grid_layout sets their fixed sizes again after
  // each zoom.
  w->grid_icon_renderer = gtk_cell_renderer_pixbuf_new();
  w->grid_label_renderer = gtk_cell_renderer_text_new();
  // Cutting in the middle keeps the start of a long name and its extension in sight.
  g_object_set(w->grid_label_renderer, "alignment", PANGO_ALIGN_CENTER, "xalign", 0.5, "yalign", 0.0, "ellipsize",
               PANGO_ELLIPSIZE_MIDDLE, "wrap-mode", PANGO_WRAP_WORD_CHAR, nullptr);
  GtkCellLayout *layout = GTK_CELL_LAYOUT(grid);
  gtk_cell_layout_pack_start(layout, w->grid_icon_renderer, FALSE);
  gtk_cell_layout_add_attribute(layout, w->grid_icon_renderer, "pixbuf", COL_ICON);
  gtk_cell_layout_pack_start(layout, w->grid_label_renderer, FALSE);
  gtk_cell_layout_add_attribute(layout, w->grid_label_renderer, "text", COL_NAME);
  gtk_widget_set_has_tooltip(w->grid_view, TRUE);
  g_signal_connect(grid, "query-tooltip", G_CALLBACK(grid_tooltip), w);
  g_signal_connect(grid, "item-activated", G_CALLBACK(item_activated), w);
  g_signal_connect(grid, "activate-cursor-item", G_CALLBACK(grid_activate_cursor), w);
  g_signal_connect(grid, "selection-changed", G_CALLBACK(status_changed), w);
}

// A click on the column already sorted by turns the order round; a click on another column starts
// ascending, even if the old one was reversed. Sorted by size ascending, a click on Size gives
// descending, the next one ascending again. The menu's action_sort differs: it keeps the current
// direction.
void header_clicked(GtkTreeViewColumn *column, gpointer) {
  int key = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(column), "ombel-sort"));
  bool descending = files_settings.sort == key && !files_settings.sort_reversed;
  view_sort_set(key, descending);
}

// One list column. The key is both the sort order a header click asks for and the index into
// w->list_columns, while text_column is the model column that fills the cells.
struct ListColumn {
  const char *title;
  int key, text_column;
  bool icon, right;
  int min_width;
};
// Columns appear in this order from the left. The keys must differ, or a later column would
// overwrite an earlier one in w->list_columns.
constexpr ListColumn list_column_table[] = {
    {"Name", SORT_NAME, COL_NAME, true, false, 200},
    {"Size", SORT_SIZE, COL_SIZE_TEXT, false, true, 80},
    {"Type", SORT_TYPE, COL_TYPE_TEXT, false, false, 80},
    {"Modified", SORT_MTIME, COL_DATE_TEXT, false, false, 80},
};

// Builds one column from its table row: an optional icon cell packed first, then the text cell,
// which gets the remaining width and is ellipsized when the column is narrow.
void list_column_add(FilesWindow *w, const ListColumn &c) {
  GtkTreeViewColumn *column = gtk_tree_view_column_new();
  gtk_tree_view_column_set_title(column, c.title);
  if (c.icon) {
    GtkCellRenderer *icon = gtk_cell_renderer_pixbuf_new();
    gtk_cell_renderer_set_padding(icon, 4, 2);
    // The height is 24 for the icon plus the padding of 2 above and below, 28 in all; -1 leaves
    // the width to the picture.
    gtk_cell_renderer_set_fixed_size(icon, -1, 24 + 2 * 2);  // rows keep one height with wide thumbnails
    gtk_tree_view_column_pack_start(column, icon, FALSE);
    gtk_tree_view_column_add_attribute(column, icon, "pixbuf", COL_ICON_SMALL);
    // Set just for the column with the icon, so the name column takes the spare width of the list.
    gtk_tree_view_column_set_expand(column, TRUE);
  }
  GtkCellRenderer *text = gtk_cell_renderer_text_new();
  g_object_set(text, "xpad", 6, "ellipsize", PANGO_ELLIPSIZE_END, nullptr);
  if (c.right) g_object_set(text, "xalign", 1.0, nullptr);
  gtk_tree_view_column_pack_start(column, text, TRUE);
  gtk_tree_view_column_add_attribute(column, text, "text", c.text_column);
  gtk_tree_view_column_set_resizable(column, TRUE);
  gtk_tree_view_column_set_clickable(column, TRUE);
  gtk_tree_view_column_set_min_width(column, c.min_width);
  // header_clicked reads the key back under this same string. A key of 0 is stored as a null
  // pointer and still reads back as 0.
  g_object_set_data(G_OBJECT(column), "ombel-sort", GINT_TO_POINTER(c.key));
  g_signal_connect(column, "clicked", G_CALLBACK(header_clicked), w);
  gtk_tree_view_append_column(GTK_TREE_VIEW(w->list_view), column);
  w->list_columns[c.key] = column;
}

void list_setup(FilesWindow *w) {
  GtkTreeView *list = GTK_TREE_VIEW(w->list_view);
  gtk_tree_view_set_rubber_banding(list, TRUE);
  // Turns off the tree view's built-in type-ahead popup; searching goes through the window's
  // search bar.
  gtk_tree_view_set_enable_search(list, FALSE);
  gtk_tree_selection_set_mode(list_selection(w), GTK_SELECTION_MULTIPLE);
  for (const ListColumn &c : list_column_table) list_column_add(w, c);
  g_signal_connect(list, "row-activated", G_CALLBACK(row_activated), w);
  // This handler sits on the selection object, which is not a widget. Walking the widget tree does
  // not reach it, so files_window_destroy disconnects it separately.
  g_signal_connect(list_selection(w), "changed", G_CALLBACK(status_changed), w);
}

// Stores the new pattern before refiltering, then selects the first remaining row so that Return
// can open it. Clearing the entry refilters too but leaves the selection to the views.
void search_changed(GtkSearchEntry *entry, gpointer data) {
  auto *w = static_cast<FilesWindow *>(data);
  const char *text = gtk_entry_get_text(GTK_ENTRY(entry));
  g_free(w->search_pattern);
  // An empty entry is stored as null, so "no search" has one form. Folding the case here spares a
  // separate fold of the pattern for each row compared.
  w->search_pattern = text && *text ? g_utf8_casefold(text, -1) : nullptr;
  window_refilter(w);
  GtkTreePath *first = gtk_tree_path_new_first();
  GtkTreeIter row;
  // With no match there is no first row, the lookup fails and nothing gets selected.
  if (w->search_pattern && w->filter && gtk_tree_model_get_iter(w->filter, &row, first)) {
    select_only(w, first);
    scroll_to_path(w, first);
  }
  gtk_tree_path_free(first);
  status_schedule(w);
}

// Return in the entry opens the selection, which search_changed has put on the first match.
void search_activate(GtkEntry *, gpointer data) {
  item_activate(static_cast<FilesWindow *>(data), false);
}

void search_stop(GtkSearchEntry *, gpointer data) {
  search_close(static_cast<FilesWindow *>(data));
}

// Runs when the bar opens and when it closes, and acts on closing. Emptying the entry makes it
// emit "search-changed", and search_changed then drops the pattern and brings the hidden rows
// back.
void search_mode_changed(GObject *bar, GParamSpec *, gpointer data) {
  auto *w = static_cast<FilesWindow *>(data);
  if (gtk_search_bar_get_search_mode(GTK_SEARCH_BAR(bar))) return;
  const char *text = gtk_entry_get_text(GTK_ENTRY(w->search_entry));
  if (text && *text) gtk_entry_set_text(GTK_ENTRY(w->search_entry), "");
}

// Pointer rules 2 and 5: a press of button 1 on an item.
void press_on_item(FilesWindow *w, GdkEventButton *event, GtkTreePath *path, guint mods) {
  int index = path_index(path);
  if (event->type == GDK_2BUTTON_PRESS) {
    if (mods & (GDK_SHIFT_MASK | GDK_CONTROL_MASK)) return;
    // GDK sends an ordinary second press before GDK_2BUTTON_PRESS, so press_pending is set again
    // by now. Without clearing it, the release could still change the selection and a small
    // movement could start a drag.
    w->press_pending = false;
    item_activate(w, false);
    return;
  }
  if (event->type != GDK_BUTTON_PRESS) return;
  // From here the press may become a click or a drag. view_button_release settles the first,
  // view_motion the second, and whichever comes first clears the flags.
  w->press_pending = true;
  w->toggle_on_release = w->select_on_release = false;
  w->press_x = event->x, w->press_y = event->y;
  if (w->pressed_path) gtk_tree_path_free(w->pressed_path);
  // A copy, because view_button_press frees its path as soon as this returns, while the release
  // needs it later.
  w->pressed_path = gtk_tree_path_copy(path);
  bool selected = path_is_selected(w, path);
  if (mods & GDK_SHIFT_MASK) {
    int anchor = w->anchor;
    // Without an anchor the range starts at the topmost selected row, as selection_paths is
    // sorted. With rows 4 and 7 selected, Shift and a click on 9 selects 4 to 9. With nothing
    // selected the anchor stays -1 and select_range takes the clicked row alone.
    if (anchor < 0) {
      GList *paths = selection_paths(w);
      anchor = paths ? path_index(static_cast<GtkTreePath *>(paths->data)) : -1;
      free_paths(paths);
    }
    select_range(w, anchor, index);
  } else if (mods & GDK_CONTROL_MASK) {
    // Removing a selected item waits for the release, since the same press may begin a drag of the
    // whole selection. Adding an item happens at once, so a drag includes it.
    if (selected)
      w->toggle_on_release = true;
    else
      select_path(w, path, true);
    w->anchor = index;
  } else if (selected) {
    // A plain press on one of several selected items must not drop the others yet, or they could
    // not be dragged together. The release narrows the selection to this item if no drag began.
    w->select_on_release = true;
  } else {
    select_only(w, path);
  }
}

// On a row that exists, file receives a new reference even when the result is false, so the caller
// must set it to null first and unref it whenever it is filled. With no such row it is left
// untouched.
bool item_is_folder(FilesWindow *w, GtkTreePath *path, GFile **file) {
  GtkTreeIter row;
  if (!w->filter || !gtk_tree_model_get_iter(w->filter, &row, path)) return false;
  gboolean is_dir = FALSE;
  gtk_tree_model_get(w->filter, &row, COL_IS_DIR, &is_dir, COL_FILE, file, -1);
  return is_dir;
}

gboolean view_button_press(GtkWidget *view, GdkEventButton *event, gpointer data) {
  auto *w = static_cast<FilesWindow *>(data);
  // Presses on the column headers arrive from another window of the tree view. They are left to
  // GTK, and path_at_point needs coordinates of the bin window anyway.
  if (view == w->list_view && event->window != gtk_tree_view_get_bin_window(GTK_TREE_VIEW(view))) return FALSE;
  // A handled press never reaches the view's own handler, which would otherwise take the focus.
  gtk_widget_grab_focus(view);
  // Drops Caps Lock, Num Lock and the button bits, so they cannot disturb the tests for Shift and
  // Control.
  guint mods = event->state & gtk_accelerator_get_default_mod_mask();
  GtkTreePath *path = path_at_point(w, view, event->x, event->y);
  gboolean handled = TRUE;
  if (event->button == 1 && path) {
    press_on_item(w, event, path, mods);
  } else if (event->button == 1) {
    handled = FALSE;  // the view's own rubber band
  } else if (event->button == 2 && path && event->type == GDK_BUTTON_PRESS) {
    GFile *file = nullptr;
    if (item_is_folder(w, path, &file)) files_window_new(file);
    if (file) g_object_unref(file);
  } else if (event->button == 3 && event->type == GDK_BUTTON_PRESS) {
    // The path is null when the click hit empty space; the menu code gets it as it is.
    right_click_menu(w, path, event);
  } else if ((event->button == 8 || event->button == 9) && event->type == GDK_BUTTON_PRESS) {
    if (event->button == 8)
      files_history_back(w);
    else
      files_history_forward(w);
  } else {
    handled = FALSE;
  }
  if (path) gtk_tree_path_free(path);
  return handled;
}

// Carries out what press_on_item put off. It returns FALSE so that the view's own handler still
// runs and can end a rubber band.
gboolean view_button_release(GtkWidget *, GdkEventButton *event, gpointer data) {
  auto *w = static_cast<FilesWindow *>(data);
  if (event->button != 1) return FALSE;
  if (w->press_pending && w->pressed_path) {
    if (w->toggle_on_release)
      select_path(w, w->pressed_path, false);
    else if (w->select_on_release)
      select_only(w, w->pressed_path);
  }
  w->press_pending = w->toggle_on_release = w->select_on_release = false;
  return FALSE;
}

gboolean view_motion(GtkWidget *view, GdkEventMotion *event, gpointer data) {
  auto *w = static_cast<FilesWindow *>(data);
  // press_pending is set by a press on an item, so movement that began on empty space stays with
  // the rubber band.
  if (!w->press_pending || !(event->state & GDK_BUTTON1_MASK)) return FALSE;
  if (!gtk_drag_check_threshold(view, int(w->press_x), int(w->press_y), int(event->x), int(event->y)))
    return FALSE;
  // Cleared before the drag begins, so that the coming release does not shrink the selection being
  // dragged.
  w->press_pending = w->toggle_on_release = w->select_on_release = false;
  gtk_drag_begin_with_coordinates(view, files_drag_targets(),
                                  GdkDragAction(GDK_ACTION_COPY | GDK_ACTION_MOVE | GDK_ACTION_LINK), 1,
                                  reinterpret_cast<GdkEvent *>(event), int(event->x), int(event->y));
  return TRUE;
}

gboolean view_scroll(GtkWidget *, GdkEventScroll *event, gpointer data) {
  auto *w = static_cast<FilesWindow *>(data);
  // Control and the wheel zoom the grid; in the list the event goes on to ordinary scrolling.
  if (!(event->state & GDK_CONTROL_MASK) || list_shown(w)) return FALSE;
  double dx = 0, dy = 0;
  if (event->direction == GDK_SCROLL_UP)
    view_zoom(1);
  else if (event->direction == GDK_SCROLL_DOWN)
    view_zoom(-1);
  else if (event->direction == GDK_SCROLL_SMOOTH && gdk_event_get_scroll_deltas(reinterpret_cast<GdkEvent *>(event), &dx, &dy) &&
           dy != 0)
    view_zoom(dy < 0 ? 1 : -1);
  return TRUE;
}

}  // namespace

// The order matters: grid_setup creates the renderers that grid_layout resizes.
void views_setup(FilesWindow *w) {
  grid_setup(w);
  list_setup(w);
  for (GtkWidget *view : {w->grid_view, w->list_view}) view_events_connect(w, view);
  grid_layout(w);
}

// All handlers get w as their data, and closing the window finds them by that pointer. Button 1
// motion is requested alone, so view_motion is not called for plain pointer movement.
void view_events_connect(FilesWindow *w, GtkWidget *view) {
  gtk_widget_add_events(view, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_BUTTON1_MOTION_MASK |
                                  GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK);
  g_signal_connect(view, "button-press-event", G_CALLBACK(view_button_press), w);
  g_signal_connect(view, "button-release-event", G_CALLBACK(view_button_release), w);
  g_signal_connect(view, "motion-notify-event", G_CALLBACK(view_motion), w);
  g_signal_connect(view, "scroll-event", G_CALLBACK(view_scroll), w);
  g_signal_connect(view, "drag-data-get", G_CALLBACK(drag_data_get), w);
  g_signal_connect(view, "drag-begin", G_CALLBACK(drag_icon_build), w);
  drop_target_setup(w, view);
}

void search_setup(FilesWindow *w) {
  g_signal_connect(w->search_entry, "search-changed", G_CALLBACK(search_changed), w);
  g_signal_connect(w->search_entry, "activate", G_CALLBACK(search_activate), w);
  g_signal_connect(w->search_entry, "stop-search", G_CALLBACK(search_stop), w);
  // Watching the property catches each way the bar can close: the toggle button, Escape or
  // search_close.
  g_signal_connect(w->search_bar, "notify::search-mode-enabled", G_CALLBACK(search_mode_changed), w);
}

// Switching the mode off sets search_mode_changed going, which empties the entry; the binding made
// in main_box_build releases the toggle button.
void search_close(FilesWindow *w) {
  gtk_search_bar_set_search_mode(GTK_SEARCH_BAR(w->search_bar), FALSE);
  gtk_widget_grab_focus(view_widget(w));
}

// Small icons share a minimum of 88, which leaves room for a name. The two rules meet without a
// jump: 40 gives 88, 41 gives 89, and 128 gives 176.
int grid_item_width(int icon_size) {
  return icon_size < 41 ? 88 : icon_size + 48;
}

// Applies the current icon size to one grid: item width, picture cell and label cell, then the
// icons themselves. A desktop window has no such grid and is skipped.
void grid_layout(FilesWindow *w) {
  if (w->desktop || !w->grid_view) return;
  int size = files_settings.icon_size, width = grid_item_width(size);
  gtk_cell_renderer_set_fixed_size(w->grid_icon_renderer, size, size);
  int line = 0, ypad = 0;
  // "Ag" has a tall letter and one with a descender, so its height stands for one full line of
  // text.
  text_width(w->grid_view, "Ag", &line);
  gtk_cell_renderer_get_padding(w->grid_label_renderer, nullptr, &ypad);
  gtk_cell_renderer_set_fixed_size(w->grid_label_renderer, width - 12, line + 2 * ypad);
  g_object_set(w->grid_label_renderer, "wrap-width", width - 12, nullptr);
  gtk_icon_view_set_item_width(GTK_ICON_VIEW(w->grid_view), width);
  window_icons_refresh(w);
}

// Takes a size that is not a step as the next larger step, then moves one place and stops at the
// ends. From 50, zooming in starts at 64 and gives 96, zooming out gives 48; at 128 zooming in
// stays at 128. Of step just the sign matters, and 0 resets.
int zoom_size(int current, int step) {
  if (step == 0) return zoom_reset;
  int index = current <= 32 ? 0 : current <= 48 ? 1 : current <= 64 ? 2 : current <= 96 ? 3 : 4;
  index = std::clamp(index + (step > 0 ? 1 : -1), 0, int(G_N_ELEMENTS(zoom_steps)) - 1);
  return zoom_steps[index];
}

// The size is one setting shared by the windows, so each grid is laid out again. At either end
// nothing changes, and the early return saves reloading the icons.
void view_zoom(int step) {
  int size = zoom_size(files_settings.icon_size, step);
  if (size == files_settings.icon_size) return;
  files_settings.icon_size = size;
  for (FilesWindow *w : files_windows()) grid_layout(w);
}

void view_switch(FilesWindow *w, bool list) {
  // Must come before view_mode changes, because selection_paths asks the view that mode names.
  GList *paths = selection_paths(w);
  w->view_mode = list ? 1 : 0;
  files_settings.view = w->view_mode;
  view_model_attach(w, w->filter);
  gtk_stack_set_visible_child_name(GTK_STACK(w->view_stack), list ? "list" : "grid");
  gtk_image_set_from_icon_name(GTK_IMAGE(w->view_switch_image), list ? "view-grid-symbolic" : "view-list-symbolic",
                               GTK_ICON_SIZE_BUTTON);
  // From here the helpers act on the new view. Its old selection is dropped first; the saved paths
  // still fit, as both views show w->filter.
  unselect_all(w);
  for (GList *p = paths; p; p = p->next) select_path(w, static_cast<GtkTreePath *>(p->data), true);
  if (paths) scroll_to_path(w, static_cast<GtkTreePath *>(paths->data));
  free_paths(paths);
  gtk_widget_grab_focus(view_widget(w));
}

// Also moves the anchor, so a later Shift click extends from this item. In the list, setting the
// cursor already replaces the selection; the grid has it cleared and set explicitly before its
// cursor moves.
void select_only(FilesWindow *w, GtkTreePath *path) {
  if (w->desktop) {
    desktop_unselect_all(w);
    desktop_select(w, path, true);
    w->anchor = path_index(path);
    return;
  }
  if (list_shown(w)) {
    gtk_tree_view_set_cursor(GTK_TREE_VIEW(w->list_view), path, nullptr, FALSE);
  } else {
    gtk_icon_view_unselect_all(GTK_ICON_VIEW(w->grid_view));
    gtk_icon_view_select_path(GTK_ICON_VIEW(w->grid_view), path);
    gtk_icon_view_set_cursor(GTK_ICON_VIEW(w->grid_view), path, nullptr, FALSE);
  }
  w->anchor = path_index(path);
}

// Changes one item and leaves the others and the anchor alone; callers that want a new anchor set
// it themselves.
void select_path(FilesWindow *w, GtkTreePath *path, bool selected) {
  if (w->desktop) {
    desktop_select(w, path, selected);
    return;
  }
  if (list_shown(w)) {
    if (selected)
      gtk_tree_selection_select_path(list_selection(w), path);
    else
      gtk_tree_selection_unselect_path(list_selection(w), path);
  } else if (selected) {
    gtk_icon_view_select_path(GTK_ICON_VIEW(w->grid_view), path);
  } else {
    gtk_icon_view_unselect_path(GTK_ICON_VIEW(w->grid_view), path);
  }
}

void unselect_all(FilesWindow *w) {
  if (w->desktop) {
    desktop_unselect_all(w);
    return;
  }
  if (list_shown(w))
    gtk_tree_selection_unselect_all(list_selection(w));
  else
    gtk_icon_view_unselect_all(GTK_ICON_VIEW(w->grid_view));
}

// Replaces the selection with the rows between both ends, included, in either direction: anchor 7
// and index 3 give 3 to 7. A negative anchor gives index alone. w->anchor is not changed, so
// repeated Shift clicks can turn around the same row.
void select_range(FilesWindow *w, int anchor, int index) {
  unselect_all(w);
  int from = anchor < 0 ? index : std::min(anchor, index), to = anchor < 0 ? index : std::max(anchor, index);
  for (int i = from; i <= to; i++) {
    GtkTreePath *path = gtk_tree_path_new_from_indices(i, -1);
    select_path(w, path, true);
    gtk_tree_path_free(path);
  }
}

void select_all(FilesWindow *w) {
  if (w->desktop) {
    // Without a model the loop ends at once and nothing is selected.
    for (int i = 0; w->filter && i < gtk_tree_model_iter_n_children(w->filter, nullptr); i++) {
      GtkTreePath *path = gtk_tree_path_new_from_indices(i, -1);
      desktop_select(w, path, true);
      gtk_tree_path_free(path);
    }
    return;
  }
  if (list_shown(w))
    gtk_tree_selection_select_all(list_selection(w));
  else
    gtk_icon_view_select_all(GTK_ICON_VIEW(w->grid_view));
}

bool select_by_name(FilesWindow *w, const char *name) {
  GtkTreeIter row;
  // While a load runs the views may still show the previous store.
  if (!w->filter || w->filter != GTK_TREE_MODEL(w->store)) return false;
  // The row found belongs to w->store, so its path fits the views just because the check above
  // made sure they show that very store.
  if (!name_rows_lookup(w, name, &row)) return false;
  GtkTreePath *path = folder_model_row_path(w->store, &row);
  if (!path) return false;
  select_only(w, path);
  scroll_to_path(w, path);
  gtk_tree_path_free(path);
  return true;
}

// The FALSE switches alignment off, so the view moves no further than needed to show the item.
void scroll_to_path(FilesWindow *w, GtkTreePath *path) {
  if (w->desktop) return;
  if (list_shown(w))
    gtk_tree_view_scroll_to_cell(GTK_TREE_VIEW(w->list_view), path, nullptr, FALSE, 0, 0);
  else
    gtk_icon_view_scroll_to_path(GTK_ICON_VIEW(w->grid_view), path, FALSE, 0, 0);
}

bool path_is_selected(FilesWindow *w, GtkTreePath *path) {
  if (w->desktop) return desktop_path_selected(w, path);
  if (list_shown(w)) return gtk_tree_selection_path_is_selected(list_selection(w), path);
  return gtk_icon_view_path_is_selected(GTK_ICON_VIEW(w->grid_view), path);
}

// The caller owns the list and its paths and releases them with free_paths. Sorting puts the
// topmost item first, which press_on_item uses as a fallback anchor and view_switch as the place
// to scroll to.
GList *selection_paths(FilesWindow *w) {
  if (!w->filter) return nullptr;
  if (w->desktop) return desktop_selection_paths(w);
  GList *paths = list_shown(w) ? gtk_tree_selection_get_selected_rows(list_selection(w), nullptr)
                               : gtk_icon_view_get_selected_items(GTK_ICON_VIEW(w->grid_view));
  return g_list_sort(paths, reinterpret_cast<GCompareFunc>(gtk_tree_path_compare));
}

// Returns files in view order, each with a reference the caller must drop, along with the list.
// Rows that no longer exist or have no file are left out, so the result can be shorter than the
// selection.
GList *selection_files(FilesWindow *w) {
  GList *paths = selection_paths(w), *files = nullptr;
  for (GList *p = paths; p; p = p->next) {
    GtkTreeIter row;
    GFile *file = nullptr;
    if (gtk_tree_model_get_iter(w->filter, &row, static_cast<GtkTreePath *>(p->data)))
      gtk_tree_model_get(w->filter, &row, COL_FILE, &file, -1);
    if (file) files = g_list_prepend(files, file);
  }
  free_paths(paths);
  return g_list_reverse(files);
}

// The caller frees the path; null means no item there. For the list, x and y must be relative to
// the bin window.
GtkTreePath *path_at_point(FilesWindow *w, GtkWidget *view, double x, double y) {
  if (w->desktop) {
    int index = desktop_hit_test(w, x, y);
    return index < 0 ? nullptr : gtk_tree_path_new_from_indices(index, -1);
  }
  if (view == w->list_view) {
    GtkTreePath *path = nullptr;
    gtk_tree_view_get_path_at_pos(GTK_TREE_VIEW(view), int(x), int(y), &path, nullptr, nullptr, nullptr);
    return path;
  }
  return gtk_icon_view_get_path_at_pos(GTK_ICON_VIEW(view), int(x), int(y));
}

