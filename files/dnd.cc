// Drag and drop of URI lists between views, windows and other programs:
// the drop targets, the choice of copy, move or link, the drag source's
// data and its icon.
#include <cstring>

#include "diag.h"
#include "files_window.h"
#include "glib/keyfile.h"

namespace {

// Handles both ends of a file drag. The first motion of a new drag requests the URI list, since
// the action depends on the files; until the list arrives no status is reported, and a drop is
// noted as pending. Afterwards motions report an action and highlight the target, and the drop
// works the action out again and starts the file operation. The state lives in the FilesWindow for
// one drag at a time, recognised by drag_context and released by drag_state_clear. On the sending
// side, the selection supplies the data and the icon.
constexpr int scroll_zone = 35, scroll_step = 24, scroll_interval = 60;

const GtkTargetEntry uri_target = {const_cast<char *>("text/uri-list"), 0, 0};

GdkAtom accepted_target(GtkWidget *widget, GdkDragContext *context) {
  return gtk_drag_dest_find_target(widget, context, nullptr);
}

void autoscroll_stop(FilesWindow *w) {
  if (w->drag_timer) g_source_remove(w->drag_timer);
  // Zero marks the timer as absent; a stale id would make autoscroll_follow believe that it still
  // runs.
  w->drag_timer = 0;
  w->scroll_direction = 0;
}

GtkAdjustment *view_adjustment(FilesWindow *w) {
  GtkWidget *view = view_widget(w);
  return GTK_IS_SCROLLABLE(view) ? gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(view)) : nullptr;
}

gboolean autoscroll_tick(gpointer data) {
  auto *w = static_cast<FilesWindow *>(data);
  GtkAdjustment *adj = view_adjustment(w);
  // The adjustment clamps the value to its range, so ticks at either end change nothing. One step
  // of 24 each 60 ms makes roughly 400 pixels a second.
  if (adj) gtk_adjustment_set_value(adj, gtk_adjustment_get_value(adj) + w->scroll_direction * scroll_step);
  return G_SOURCE_CONTINUE;
}

void autoscroll_follow(FilesWindow *w, GtkWidget *widget, int y) {
  if (widget != w->grid_view && widget != w->list_view) return;
  int height = gtk_widget_get_allocated_height(widget);
  int8_t direction = y < 36 ? -1 : y >= height - scroll_zone ? 1 : 0;
  if (!direction) {
    autoscroll_stop(w);
    return;
  }
  w->scroll_direction = direction;
  // A running timer is kept when the direction changes, since autoscroll_tick reads
  // scroll_direction afresh; a second timer would double the speed and lose the first id.
  if (!w->drag_timer) w->drag_timer = g_timeout_add(scroll_interval, autoscroll_tick, w);
}

bool drop_request_data(FilesWindow *w, GtkWidget *widget, GdkDragContext *context) {
  GdkAtom target = accepted_target(widget, context);
  // Checked before the state is cleared, so a drag without a URI list leaves the stored one alone.
  if (target == GDK_NONE) return false;
  drag_state_clear(w);
  w->drag_context = GDK_DRAG_CONTEXT(g_object_ref(context));
  // Set before the request, because drag_data_received ignores data that comes while this is
  // false.
  w->waiting_for_data = true;
  gtk_drag_get_data(widget, context, target, w->drag_time);
  return true;
}

// The folder under the point (own reference) and its row, or the window's folder.
GFile *drop_target_at(FilesWindow *w, GtkWidget *widget, int x, int y, GtkTreePath **row) {
  *row = nullptr;
  // A widget can carry its own folder as object data; that folder wins over any position and gives
  // no row.
  auto *carried = static_cast<GFile *>(widget ? g_object_get_data(G_OBJECT(widget), "ombel-file") : nullptr);
  if (carried) return G_FILE(g_object_ref(carried));
  GtkTreePath *path = nullptr;
  if (w->filter && widget == w->grid_view)
    gtk_icon_view_get_dest_item_at_pos(GTK_ICON_VIEW(widget), x, y, &path, nullptr);
  else if (w->filter && widget == w->list_view)
    gtk_tree_view_get_dest_row_at_pos(GTK_TREE_VIEW(widget), x, y, &path, nullptr);
  else if (w->filter && widget == w->drawing_area)
    path = path_at_point(w, widget, x, y);
  GtkTreeIter it;
  if (path && gtk_tree_model_get_iter(w->filter, &it, path)) {
    gboolean is_dir = FALSE;
    GFile *file = nullptr;
    gtk_tree_model_get(w->filter, &it, COL_IS_DIR, &is_dir, COL_FILE, &file, -1);
    // Only a folder's row becomes the target, and row then takes over the path for the caller to
    // free. Over a plain file the drop goes to the window's folder, with row left null.
    if (is_dir && file) {
      *row = path;
      return file;
    }
    if (file) g_object_unref(file);
  }
  if (path) gtk_tree_path_free(path);
  return w->current_folder ? G_FILE(g_object_ref(w->current_folder)) : nullptr;
}

void drop_highlight(FilesWindow *w, GtkWidget *widget, GtkTreePath *row, bool on) {
  if (!widget) return;
  if (widget == w->drawing_area) {
    // The drawing area paints its own highlight from this index, with -1 for none. It is redrawn
    // only when the index changes, as motions come far more often than new targets.
    int index = on && row ? gtk_tree_path_get_indices(row)[0] : -1;
    if (index != w->drop_target_index) {
      w->drop_target_index = index;
      gtk_widget_queue_draw(widget);
    }
  } else if (widget == w->grid_view) {
    gtk_icon_view_set_drag_dest_item(GTK_ICON_VIEW(widget), on ? row : nullptr, GTK_ICON_VIEW_DROP_INTO);
  } else if (widget == w->list_view) {
    gtk_tree_view_set_drag_dest_row(GTK_TREE_VIEW(widget), on ? row : nullptr, GTK_TREE_VIEW_DROP_INTO_OR_AFTER);
  } else if (on) {
    gtk_drag_highlight(widget);
  } else {
    gtk_drag_unhighlight(widget);
  }
}

// Uses the position kept by remember, because the file list can arrive after the motion or drop
// that asked for it. The caller frees both target and row, and either may be null.
GdkDragAction current_action(FilesWindow *w, GFile **target, GtkTreePath **row) {
  *target = drop_target_at(w, w->drag_widget, w->drag_x, w->drag_y, row);
  return drag_action_choose(w, w->drag_context, w->dropped, *target);
}

void drop_update_status(FilesWindow *w) {
  GFile *target = nullptr;
  GtkTreePath *row = nullptr;
  GdkDragAction action = current_action(w, &target, &row);
  // A refused target gets no highlight, even when a folder lies under the pointer.
  drop_highlight(w, w->drag_widget, row, action != 0);
  gdk_drag_status(w->drag_context, action, w->drag_time);
  if (row) gtk_tree_path_free(row);
  if (target) g_object_unref(target);
}

void drop_perform(FilesWindow *w) {
  GFile *target = nullptr;
  GtkTreePath *row = nullptr;
  GdkDragAction action = current_action(w, &target, &row);
  drop_highlight(w, w->drag_widget, row, false);
  autoscroll_stop(w);
  diag_debug("drop %d file(s), action %d", int(g_list_length(w->dropped)), int(action));
  if (action) {
    OpKind kind = action == GDK_ACTION_MOVE ? OP_MOVE : action == GDK_ACTION_LINK ? OP_LINK : OP_COPY;
    file_op_start(w, kind, w->dropped, target);
  }
  // The delete flag is FALSE even for a move: the file operation moves the files itself, so the
  // source must not be asked to delete them.
  gtk_drag_finish(w->drag_context, action != 0, FALSE, w->drag_time);
  if (row) gtk_tree_path_free(row);
  if (target) g_object_unref(target);
  // Comes last, since it drops the context and the file list used above.
  drag_state_clear(w);
}

void remember(FilesWindow *w, GtkWidget *widget, int x, int y, guint time) {
  if (w->drag_widget != widget) {
    // Path-bar buttons come and go while a drag passes.
    if (w->drag_widget) g_object_remove_weak_pointer(G_OBJECT(w->drag_widget), reinterpret_cast<gpointer *>(&w->drag_widget));
    w->drag_widget = widget;
    // The weak pointer sets drag_widget to null when the widget is destroyed, which drop_target_at
    // and drop_highlight both accept. It must be removed before another widget is stored, or the
    // old widget's end would clear the new pointer.
    g_object_add_weak_pointer(G_OBJECT(widget), reinterpret_cast<gpointer *>(&w->drag_widget));
  }
  w->drag_x = x;
  w->drag_y = y;
  w->drag_time = time;
}

gboolean drag_motion(GtkWidget *widget, GdkDragContext *context, int x, int y, guint time, gpointer data) {
  auto *w = static_cast<FilesWindow *>(data);
  remember(w, widget, x, y, time);
  // A known context means its files were already requested; any other context starts a new request
  // and replaces the old state.
  if (context == w->drag_context || drop_request_data(w, widget, context)) {
    autoscroll_follow(w, widget, y);
    if (!w->waiting_for_data) drop_update_status(w);
    return TRUE;
  }
  gdk_drag_status(context, GdkDragAction(0), time);
  return TRUE;
}

void drag_data_received(GtkWidget *widget, GdkDragContext *context, int, int, GtkSelectionData *data, guint,
                        guint, gpointer window) {
  auto *w = static_cast<FilesWindow *>(window);
  // Keeps the tree and icon views' built-in handlers from processing the same data.
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  // A late reply for an earlier drag, or a second one for this drag, must not add to the list.
  if (context != w->drag_context || !w->waiting_for_data) return;
  w->waiting_for_data = false;
  gchar **uris = gtk_selection_data_get_uris(data);
  for (gchar **u = uris; u && *u; u++) w->dropped = g_list_append(w->dropped, g_file_new_for_uri(*u));
  g_strfreev(uris);
  // The drop came while the data was still on its way, so it is carried out now. An empty list
  // ends in action 0 and an unsuccessful finish.
  if (w->drop_pending)
    drop_perform(w);
  else
    drop_update_status(w);
}

gboolean drag_drop(GtkWidget *widget, GdkDragContext *context, int x, int y, guint time, gpointer data) {
  auto *w = static_cast<FilesWindow *>(data);
  remember(w, widget, x, y, time);
  if (context == w->drag_context && !w->waiting_for_data) {
    drop_perform(w);
  } else if (context == w->drag_context) {
    // The files are not here yet; drag_data_received performs the drop when they come.
    w->drop_pending = true;
  } else if (!drop_request_data(w, widget, context)) {
    gtk_drag_finish(context, FALSE, FALSE, time);
  } else {
    w->drop_pending = true;
  }
  return TRUE;
}

// Leaves the context and the files in place, so moving on to another widget of the window needs no
// second request.
void drag_leave(GtkWidget *widget, GdkDragContext *, guint, gpointer data) {
  auto *w = static_cast<FilesWindow *>(data);
  drop_highlight(w, widget, nullptr, false);
  autoscroll_stop(w);
}

// Compares the first item, standing for all of them, with the target. The ids come from blocking
// queries, so they are cached across motions: the item's for the current drag, the target's until
// another folder is weighed. items must not be empty.
bool same_filesystem(FilesWindow *w, GList *items, GFile *target) {
  GCharPtr own;
  const char *first = nullptr;
  if (items == w->dropped) {
    if (!w->drop_fs_id) w->drop_fs_id = filesystem_id(G_FILE(items->data));
    first = w->drop_fs_id;
  } else {
    own.reset(filesystem_id(G_FILE(items->data)));
    first = own.get();
  }
  if (!w->drop_folder || !g_file_equal(w->drop_folder, target)) {
    if (w->drop_folder) g_object_unref(w->drop_folder);
    w->drop_folder = G_FILE(g_object_ref(target));
    g_free(w->drop_folder_fs_id);
    w->drop_folder_fs_id = filesystem_id(target);
  }
  // An unknown id on either side counts as different, which makes drag_action_rule prefer a copy
  // to a move.
  return first && w->drop_folder_fs_id && !strcmp(first, w->drop_folder_fs_id);
}

}  // namespace

// May be called with nothing set, and again after itself. The last target folder and its id are
// kept as a cache, and the scroll timer is stopped elsewhere.
void drag_state_clear(FilesWindow *w) {
  if (w->drag_context) g_object_unref(w->drag_context);
  w->drag_context = nullptr;
  w->waiting_for_data = w->drop_pending = false;
  g_list_free_full(w->dropped, g_object_unref);
  w->dropped = nullptr;
  g_free(w->drop_fs_id);
  w->drop_fs_id = nullptr;
}

void drop_target_setup(FilesWindow *w, GtkWidget *widget) {
  // With no defaults, GTK neither reports a status, highlights nor finishes a drop by itself; the
  // handlers connected below must do all three.
  gtk_drag_dest_set(widget, GtkDestDefaults(0), &uri_target, 1,
                    GdkDragAction(GDK_ACTION_COPY | GDK_ACTION_MOVE | GDK_ACTION_LINK));
  g_signal_connect(widget, "drag-motion", G_CALLBACK(drag_motion), w);
  g_signal_connect(widget, "drag-leave", G_CALLBACK(drag_leave), w);
  g_signal_connect(widget, "drag-drop", G_CALLBACK(drag_drop), w);
  g_signal_connect(widget, "drag-data-received", G_CALLBACK(drag_data_received), w);
}

// The tests run from the strictest down, so their order matters: refusals and the trash are
// settled before the offered actions are weighed.
GdkDragAction drag_action_rule(const DragFacts &f) {
  constexpr auto none = GdkDragAction(0);
  GdkDragAction offered = f.offered;
  bool move = offered & GDK_ACTION_MOVE;
  if (f.refused) return none;
  // The trash takes moves only, so a source offering just a copy is turned away, as are items that
  // already lie there.
  if (f.target_trash) return move && !f.all_in_target ? GDK_ACTION_MOVE : none;
  if (f.window_trash && !move) return none;
  // A lone copy or link is accepted even when the items already lie in the target, unlike a move,
  // which would change nothing.
  if (offered == GDK_ACTION_COPY) return GDK_ACTION_COPY;
  if (offered == GDK_ACTION_LINK) return GDK_ACTION_LINK;
  if (offered == GDK_ACTION_MOVE) return f.all_in_target ? none : GDK_ACTION_MOVE;
  if (f.all_in_target) return none;
  if (!move) return offered & GDK_ACTION_COPY ? GDK_ACTION_COPY : none;
  // Both a move and something else are offered here. With copy and move, a drop within one disk
  // moves, and a drop onto a USB stick copies.
  return f.same_filesystem ? GDK_ACTION_MOVE : GDK_ACTION_COPY;
}

GdkDragAction drag_action_choose(FilesWindow *w, GdkDragContext *context, GList *items, GFile *target) {
  DragFacts f;
  f.refused = !items || !target;
  f.all_in_target = true;
  for (GList *l = items; l && !f.refused; l = l->next) {
    GFile *item = G_FILE(l->data);
    // A folder dropped on itself or on something inside it refuses the whole drag, however many
    // other items come along.
    if (target_inside(target, item)) f.refused = true;
    GFile *parent = g_file_get_parent(item);
    // One item from elsewhere, or one without a parent, is enough to clear the flag.
    if (!parent || !g_file_equal(parent, target)) f.all_in_target = false;
    if (parent) g_object_unref(parent);
  }
  if (f.refused) return GdkDragAction(0);
  f.offered = context ? gdk_drag_context_get_actions(context) : GdkDragAction(0);
  f.target_trash = is_trash_location(target);
  f.window_trash = w->current_folder && is_trash_location(w->current_folder);
  // True exactly when the rule would reach its last line, so the file systems are queried only
  // where the answer counts.
  bool weighs_filesystems = !f.target_trash && !f.all_in_target && (f.offered & GDK_ACTION_MOVE) &&
                            f.offered != GDK_ACTION_MOVE;
  if (weighs_filesystems) f.same_filesystem = same_filesystem(w, items, target);
  return drag_action_rule(f);
}

char *filesystem_id(GFile *file) {
  GFileInfo *info = g_file_query_info(file, G_FILE_ATTRIBUTE_ID_FILESYSTEM, G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
  if (!info) return nullptr;
  const char *id = g_file_info_get_attribute_string(info, G_FILE_ATTRIBUTE_ID_FILESYSTEM);
  // The string belongs to info, so it is copied before info is released.
  char *copy = id ? g_strdup(id) : nullptr;
  g_object_unref(info);
  return copy;
}

void drag_data_get(GtkWidget *, GdkDragContext *, GtkSelectionData *data, guint info, guint, gpointer window) {
  GList *files = selection_files(static_cast<FilesWindow *>(window));
  // The info number comes from the drag target list: 1 asks for plain text, anything else gives a
  // URI list.
  selection_data_set_files(data, files, info == 1);
  g_list_free_full(files, g_object_unref);
}

// The surface is 14 pixels larger each way, with the icon at the lower left, to leave room for the
// badge. For a 64 pixel icon it is 78 square, and the badge around (66, 12) with radius 11 reaches
// x 77 and y 1.
cairo_surface_t *drag_icon_surface(GdkPixbuf *icon, int count) {
  int w = gdk_pixbuf_get_width(icon), h = gdk_pixbuf_get_height(icon);
  cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w + 14, h + 14);
  cairo_t *cr = cairo_create(surface);
  gdk_cairo_set_source_pixbuf(cr, icon, 0, 14);
  cairo_paint_with_alpha(cr, 0.85);
  if (count > 1) {
    cairo_arc(cr, w + 2, 12, 11, 0, 2 * G_PI);
    cairo_set_source_rgb(cr, 240 / 255.0, 150 / 255.0, 9 / 255.0);
    cairo_fill(cr);
    char text[16];
    g_snprintf(text, sizeof text, "%d", count);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 11);
    cairo_text_extents_t ext;
    cairo_text_extents(cr, text, &ext);
    cairo_set_source_rgb(cr, 1, 1, 1);
    // Centres the inked part of the number, not its origin, hence the bearings. With w 64, width 6
    // and bearing 1 the origin is 62, so the ink runs from 63 to 69 around 66.
    cairo_move_to(cr, w + 2 - ext.width / 2 - ext.x_bearing, 12 - ext.height / 2 - ext.y_bearing);
    cairo_show_text(cr, text);
  }
  cairo_destroy(cr);
  // Puts the pointer at the icon's centre: for 64 pixels the offset is (-32, -46), where 46 is
  // half the height plus the 14 pixel top margin.
  cairo_surface_set_device_offset(surface, -(w / 2), -(h / 2) - 14);
  return surface;
}

void drag_icon_build(GtkWidget *, GdkDragContext *context, gpointer window) {
  auto *w = static_cast<FilesWindow *>(window);
  GList *paths = selection_paths(w);
  GtkTreeIter it;
  GdkPixbuf *icon = nullptr;
  // The first selected row gives the picture for the whole drag, in path order.
  if (paths && w->filter && gtk_tree_model_get_iter(w->filter, &it, static_cast<GtkTreePath *>(paths->data)))
    gtk_tree_model_get(w->filter, &it, COL_ICON, &icon, -1);
  int count = int(g_list_length(paths));
  g_list_free_full(paths, reinterpret_cast<GDestroyNotify>(gtk_tree_path_free));
  // Without a picture no icon is set on the drag.
  if (!icon) return;
  GdkPixbuf *fit = image_fit(icon, 64);
  cairo_surface_t *surface = drag_icon_surface(fit ? fit : icon, count);
  gtk_drag_set_icon_surface(context, surface);
  // GTK holds its own reference to the surface, so ours can go.
  cairo_surface_destroy(surface);
  if (fit) g_object_unref(fit);
  g_object_unref(icon);
}
