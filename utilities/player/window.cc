/*
 * Builds the media player's GTK window and joins it to the playback engine. player_main hands the
 * engine a table of callbacks, window_view; the engine asks for titles, modes and redraws through
 * it, while key, mouse, menu and drop handlers here call engine functions such as open_media,
 * toggle_pause and seek_to. Widgets and view flags live in the one global W, beside the shared
 * globals playlist and engine; the row order in the list box mirrors playlist.entries, so edits to
 * the entries are followed by rebuild_rows. Settings have to be loaded before the window is built,
 * because the volume button and the loop button take their first values from them.
 */
#include "window.h"

#include <gdk/gdkx.h>
#include <glib/gi18n-lib.h>

#include <algorithm>
#include <clocale>
#include <cmath>

#include "app_id.h"
#include "diag.h"
#include "engine.h"
#include "playlist.h"

extern "C" {
#include <libavcodec/avcodec.h>
}


namespace {

// Widget pointers and view flags of the one window. on_window_destroy sets window, video, head and
// list back to null, and the functions that can run without a window test one of these first.
struct PlayerWindow {
  GtkApplication *app = nullptr;
  GtkWidget *window = nullptr, *header = nullptr, *header_label = nullptr, *video = nullptr, *head = nullptr, *cover = nullptr;
  // Title, artist or hint line, and album, in that order; update_empty_state fills them.
  GtkWidget *labels[3] = {};
  GtkWidget *pane = nullptr, *pane_toggle = nullptr, *list = nullptr, *controls = nullptr;
  GtkWidget *play_image = nullptr, *play_button = nullptr, *pos_label = nullptr, *seek = nullptr,
            *dur_label = nullptr;
  GtkWidget *loop_button = nullptr, *loop_image = nullptr, *volume = nullptr, *fs_button = nullptr,
            *fs_image = nullptr;
  std::string header_title;
  // pane_wanted is the wish and outlives fullscreen, while the pane is shown only outside it.
  // pane_user_set turns true on the first toggle by the user and then switches off apply_pane_rule
  // for good.
  bool music_view = false, pane_wanted = false, pane_user_set = false, fullscreen = false;
  // seek_guard is true while code moves the slider, so that on_seek_change does not take it for a
  // request to seek. seek_dragging holds sync_seek_bar off while a mouse button is down on the
  // slider.
  bool seek_dragging = false, seek_guard = false, audio_flag = false, activated = false;
  // The level that toggle_mute goes back to; full volume until something has been muted.
  double mute_volume = 1;
  // In all three, 0 means that nothing is active, so a value must be zeroed as soon as its source
  // or cookie is gone.
  guint inhibit_cookie = 0, autohide = 0, pos_timer = 0;
  GdkPixbuf *icon = nullptr;
  // The view, pane and fullscreen flags last logged. -1 matches neither 0 nor 1, so the first
  // comparison always differs and is logged.
  int shown_state[3] = {-1, -1, -1};
};

PlayerWindow W;

// Returns null for an index outside the list, -1 included. The pointer belongs to the entry's
// string, so it must not be kept across a change to playlist.entries.
const char *entry_path(int i) {
  return i >= 0 && i < (int)playlist.entries.size() ? playlist.entries[i].c_str() : nullptr;
}
bool index_valid(int i) { return entry_path(i) != nullptr; }
void redraw_video() {
  if (W.video) gtk_widget_queue_draw(W.video);
}

// ---- titles and labels

void update_header_title() {
  // The music view already shows the title in large type above the list, so there the header
  // carries just the program's name.
  const char *t = W.header_title.empty() || W.music_view ? _("Media Player") : W.header_title.c_str();
  gtk_label_set_text(GTK_LABEL(W.header_label), t);
}

// Prefers the title tag of the open media, then the file name, then nothing. With no tag,
// "/music/a.mp3" gives the window title "a.mp3 - Media Player"; with neither, the program's name
// stands alone. The header label is set apart from it by update_header_title.
void update_title(const char *path) {
  std::string name;
  if (media_open() && engine.title) name = engine.title;
  else if (path) {
    g_autofree char *b = g_path_get_basename(path);
    name = b;
  }
  W.header_title = name;
  g_autofree char *t = name.empty() ? g_strdup(_("Media Player")) : g_strdup_printf("%s - %s", name.c_str(), _("Media Player"));
  gtk_window_set_title(GTK_WINDOW(W.window), t);
  update_header_title();
}

// An empty text also hides the label, so the lines below close up instead of leaving a gap.
void set_label(GtkWidget *l, const std::string &text) {
  gtk_label_set_text(GTK_LABEL(l), text.c_str());
  gtk_widget_set_visible(l, !text.empty());
}

// Refills the three lines beside the cover for each case: empty list, error, open media, or an
// entry that is chosen but not yet open.
void update_empty_state() {
  // Null before build_head has run and after the window is destroyed; the labels cannot be used
  // then.
  if (!W.head) return;
  std::string name = index_valid(playlist.current) ? entry_display_name(entry_path(playlist.current)) : "";
  const std::string &err = engine.error_text;
  std::string title = media_open() && engine.title ? engine.title : !name.empty() ? name : _("Playlist");
  std::string second;
  if (name.empty()) second = _("Open or drop a video or sound file");
  else if (!err.empty()) second = err.substr(err.find('\n') == std::string::npos ? 0 : err.find('\n') + 1);
  else if (media_open()) second = engine.artist ? engine.artist : "";
  else second = _("Click or press Space to play");
  // The album appears only when nothing more pressing does: an error or an empty list leaves this
  // line blank and so hidden.
  std::string third = media_open() && !name.empty() && err.empty() && engine.album ? engine.album : "";
  set_label(W.labels[0], title);
  set_label(W.labels[1], second);
  set_label(W.labels[2], third);
  gtk_widget_queue_draw(W.cover);
}

// Sets icon and tooltip from the play state, and also holds or drops the request that keeps the
// session from going idle. It therefore has to run after each change of play state, not just when
// the button is visible.
void update_play_button() {
  bool playing = media_open() && !engine_paused();
  gtk_image_set_from_icon_name(GTK_IMAGE(W.play_image),
                               playing ? "media-playback-pause-symbolic" : "media-playback-start-symbolic",
                               GTK_ICON_SIZE_BUTTON);
  gtk_widget_set_tooltip_text(W.play_button, playing ? _("Pause") : _("Play"));
  // Sound alone does not hold the screen awake; a video does so only while it is playing, not when
  // paused.
  bool video = playing && engine.video_stream >= 0;
  // The cookie test keeps repeated calls from stacking up requests. GTK returns 0 when it could
  // not inhibit, and then the next call simply tries again.
  if (video && !W.inhibit_cookie)
    W.inhibit_cookie = gtk_application_inhibit(W.app, GTK_WINDOW(W.window), GTK_APPLICATION_INHIBIT_IDLE,
                                               _("Playing a video"));
  else if (!video && W.inhibit_cookie) {
    gtk_application_uninhibit(W.app, W.inhibit_cookie);
    // Without this the next video would look as if it were already covered, and the same cookie
    // would be released twice.
    W.inhibit_cookie = 0;
  }
}

// ---- views and pane

void update_pane_visibility() {
  // Fullscreen hides the pane but leaves pane_wanted alone, so the pane comes back by itself on
  // leaving fullscreen.
  bool shown = W.pane_wanted && !W.fullscreen;
  gtk_widget_set_visible(W.pane, shown);
  int now[3] = {W.music_view, shown, W.fullscreen};
  // Many callers end up here without changing anything; comparing with the last logged values
  // keeps the debug log to real changes.
  if (!std::equal(now, now + 3, W.shown_state)) {
    std::copy(now, now + 3, W.shown_state);
    diag_debug("view music=%d pane=%d fullscreen=%d", now[0], now[1], now[2]);
  }
}

// True selects the music view, with the head and a wide list; false selects the video area. Head
// and video are never both visible after this call.
void set_video_mode(bool music) {
  if (!W.head) return;
  W.music_view = music;
  // This only asks the window manager. W.fullscreen stays true until on_window_state hears of the
  // change, so the pane stays hidden below and is shown from there.
  if (music && W.fullscreen) gtk_window_unfullscreen(GTK_WINDOW(W.window));
  gtk_widget_set_visible(W.head, music);
  gtk_widget_set_visible(W.video, !music);
  gtk_widget_set_visible(W.fs_button, !music);
  update_header_title();
  // In the music view the list takes the full width that the hidden video leaves; beside a video
  // it is a column at least 260 wide.
  gtk_widget_set_hexpand(W.pane, music);
  gtk_widget_set_size_request(W.pane, music ? -1 : 260, -1);
  update_pane_visibility();
}

// Sets the wish, applies it and brings the toggle button into line, without counting as a choice
// by the user.
void set_playlist_visible(bool v) {
  W.pane_wanted = v;
  update_pane_visibility();
  // gtk_toggle_button_set_active emits "toggled" when the state changes, which would run
  // on_playlist_toggled and flip the pane again. The handler is found by its data pointer, so it
  // must stay connected with &W.
  g_signal_handlers_block_matched(W.pane_toggle, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, &W);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(W.pane_toggle), v);
  g_signal_handlers_unblock_matched(W.pane_toggle, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, &W);
}

// Until the user has decided, the pane opens only in the music view and only for a list worth
// showing: with 1 entry it stays closed, with 2 it opens. For a video it closes.
void apply_pane_rule() {
  if (!W.pane_user_set) set_playlist_visible(W.music_view && playlist.entries.size() > 1);
}

bool maximized() { return gtk_window_is_maximized(GTK_WINDOW(W.window)); }

// Gathers the view, the picture size and the monitor's work area, lets fit_size choose a size and
// asks for it.
void fit_window_to_video() {
  // The size of a fullscreen or maximized window is not ours to set. An unrealized window has no
  // GdkWindow yet, which the monitor lookup below needs.
  if (W.fullscreen || !gtk_widget_get_realized(W.window) || maximized()) return;
  GdkDisplay *d = gtk_widget_get_display(W.window);
  GdkMonitor *m = gdk_display_get_monitor_at_window(d, gtk_widget_get_window(W.window));
  // Stands in for the work area when no monitor is reported.
  GdkRectangle area = {0, 0, 1280, 720};
  if (m) gdk_monitor_get_workarea(m, &area);
  int bar = 0;
  // Takes the natural height of the control bar; the minimum, asked for with the null argument, is
  // not needed.
  gtk_widget_get_preferred_height(W.controls, nullptr, &bar);
  // The fields are filled by position, so this order must follow the declaration of FitInput.
  // Without a video decoder the width is passed as 0.
  FitInput in{W.music_view, W.pane_wanted && !W.fullscreen, media_open() && engine.video_stream >= 0,
              engine.video_decoder ? engine.video_decoder->width : 0, engine.aspect, area.width, area.height, bar};
  int w, h;
  fit_size(in, &w, &h);
  gtk_window_resize(GTK_WINDOW(W.window), w, h);
}

// Tells the engine how large the picture will be on screen. It runs on each size change of the
// video area, and also when the engine asks for it through window_view.
void update_video_target_size() {
  int w = gtk_widget_get_allocated_width(W.video), h = gtk_widget_get_allocated_height(W.video);
  // A widget that has not been laid out yet reports a size of 1 by 1; the target set earlier then
  // stays as it is.
  if (w < 2 || h < 2) return;
  int tw, th;
  // Width and height are written under one lock, so a reader that takes it never sees a new width
  // with an old height.
  std::lock_guard<std::mutex> l(engine.lock);
  video_target_size(w, h, engine.aspect, gtk_widget_get_scale_factor(W.video), &tw, &th);
  engine.target_width = tw;
  engine.target_height = th;
}

// Puts the bar into its state without media: at zero, insensitive, with both times at 0:00. The
// range of 0 to 1 is a placeholder until set_seek_range gives the real one.
void reset_position_bar() {
  W.seek_guard = true;
  gtk_range_set_range(GTK_RANGE(W.seek), 0, 1);
  gtk_range_set_value(GTK_RANGE(W.seek), 0);
  W.seek_guard = false;
  gtk_widget_set_sensitive(W.seek, FALSE);
  gtk_label_set_text(GTK_LABEL(W.pos_label), "0:00");
  gtk_label_set_text(GTK_LABEL(W.dur_label), "0:00");
}

// upper limits the slider while duration goes only into the label, so the two may differ. The
// slider starts at 0 each time.
void set_seek_range(double upper, bool sensitive, double duration) {
  W.seek_guard = true;
  gtk_range_set_range(GTK_RANGE(W.seek), 0, upper);
  gtk_range_set_value(GTK_RANGE(W.seek), 0);
  W.seek_guard = false;
  gtk_widget_set_sensitive(W.seek, sensitive);
  gtk_label_set_text(GTK_LABEL(W.dur_label), format_time(duration).c_str());
}

// ---- playlist rows

void mark_current_row() {
  if (!W.list) return;
  int i = 0;
  for (GList *rows = gtk_container_get_children(GTK_CONTAINER(W.list)), *r = rows; r; r = r->next, i++) {
    GtkWidget *row = GTK_WIDGET(r->data);
    GtkWidget *icon = GTK_WIDGET(g_object_get_data(G_OBJECT(row), "icon"));
    // Rows stand in the same order as the entries, so the counter i is also the entry index.
    // Opacity rather than hiding keeps the icon's width reserved, and the names stay aligned as
    // the mark moves.
    gtk_widget_set_opacity(icon, i == playlist.current ? 1 : 0);
    GtkStyleContext *sc = gtk_widget_get_style_context(row);
    if (i == playlist.current) gtk_style_context_add_class(sc, "current");
    else gtk_style_context_remove_class(sc, "current");
    if (!r->next) g_list_free(rows);
  }
}

// GTK_TARGET_SAME_APP keeps row drags inside this program, where the index sent along has a
// meaning.
const GtkTargetEntry row_target = {(char *)"OMBEL_PLAYER_ROW", GTK_TARGET_SAME_APP, 1};

// The index is read when the data is asked for, not stored when the row is built. It travels as 4
// raw bytes, which on_list_drop checks by length and type.
void on_row_drag_get(GtkWidget *, GdkDragContext *, GtkSelectionData *data, guint, guint, gpointer row) {
  int32_t index = gtk_list_box_row_get_index(GTK_LIST_BOX_ROW(row));
  gtk_selection_data_set(data, gdk_atom_intern_static_string("OMBEL_PLAYER_ROW"), 32,
                         reinterpret_cast<const guchar *>(&index), 4);
}

// Selects the row as soon as button 1 goes down, so a drag starts from a selected row. FALSE lets
// the press travel on to the other handlers.
gboolean on_row_press(GtkWidget *, GdkEventButton *ev, gpointer row) {
  if (ev->type == GDK_BUTTON_PRESS && ev->button == 1) gtk_list_box_select_row(GTK_LIST_BOX(W.list), GTK_LIST_BOX_ROW(row));
  return FALSE;
}

// Throws all rows away and makes new ones, so the selection and any saved row pointer are lost.
// Callers that want a selection set it again with select_row.
void rebuild_rows() {
  GList *rows = gtk_container_get_children(GTK_CONTAINER(W.list));
  // gtk_container_get_children returns a separate list, so destroying rows does not disturb the
  // walk.
  for (GList *r = rows; r; r = r->next) gtk_widget_destroy(GTK_WIDGET(r->data));
  g_list_free(rows);
  for (const std::string &e : playlist.entries) {
    GtkWidget *row = gtk_list_box_row_new();
    GtkWidget *ebox = gtk_event_box_new();
    GtkWidget *box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    GtkWidget *icon = gtk_image_new_from_icon_name("media-playback-start-symbolic", GTK_ICON_SIZE_MENU);
    GtkWidget *label = gtk_label_new(entry_display_name(e).c_str());
    gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_box_pack_start(GTK_BOX(box), icon, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(ebox), box);
    gtk_container_add(GTK_CONTAINER(row), ebox);
    gtk_widget_set_tooltip_text(row, e.c_str());
    // mark_current_row fetches the icon under this key; without it there is no handle on the icon
    // inside the nested boxes.
    g_object_set_data(G_OBJECT(row), "icon", icon);
    gtk_drag_source_set(ebox, GDK_BUTTON1_MASK, &row_target, 1, GDK_ACTION_MOVE);
    gtk_drag_source_set_icon_name(ebox, "audio-x-generic");
    // The row is passed as data to both handlers. It owns the event box, so the pointer stays good
    // for as long as the signals can arrive.
    g_signal_connect(ebox, "drag-data-get", G_CALLBACK(on_row_drag_get), row);
    g_signal_connect(ebox, "button-press-event", G_CALLBACK(on_row_press), row);
    gtk_widget_show_all(row);
    gtk_container_add(GTK_CONTAINER(W.list), row);
  }
  mark_current_row();
}

// Replaces the whole list and opens its first entry, so callers pass a list that is not empty.
// playlist_file is left alone here: callers settle it beforehand through expand_paths.
void set_playlist(const std::vector<std::string> &list) {
  playlist.exists = true;
  playlist.entries = list;
  rebuild_rows();
  open_media(0);
}

// Adds to the list at position, which is an insertion point from a drop on the list, or -1 where
// the caller has no place in mind. With an empty list this becomes set_playlist and starts the
// first file.
void add_files(const std::vector<std::string> &paths, int position) {
  std::vector<std::string> add = expand_paths(paths, &playlist.playlist_file);
  if (add.empty()) return;
  if (playlist.entries.empty()) {
    set_playlist(add);
    return;
  }
  int at;
  // The current index comes back adjusted, because entries inserted in front of it push it along.
  // at receives the place of the added entries.
  playlist.current = insert_entries(&playlist.entries, playlist.current, position, add, &at);
  rebuild_rows();
  // Running or paused media is not interrupted; the addition opens only when nothing is open or
  // the last file has ended.
  if (!media_open() || engine_ended()) open_media(at);
}

// An index with no row, such as -1 after the last entry has gone, leaves the selection as it is.
void select_row(int index) {
  GtkListBoxRow *row = gtk_list_box_get_row_at_index(GTK_LIST_BOX(W.list), index);
  if (row) gtk_list_box_select_row(GTK_LIST_BOX(W.list), row);
}

// The result tells handle_key whether Delete was used. With the pane hidden it is false and GTK
// gets the key; with the pane visible it is true even if no row was selected.
bool remove_selected_entry() {
  if (!gtk_widget_get_visible(W.pane) || W.fullscreen) return false;
  GtkListBoxRow *row = gtk_list_box_get_selected_row(GTK_LIST_BOX(W.list));
  int index = row ? gtk_list_box_row_get_index(row) : -1;
  if (!index_valid(index)) return true;
  bool was_current = index == playlist.current;
  playlist.current = remove_entry(&playlist.entries, playlist.current, index);
  rebuild_rows();
  // Removing another entry leaves playback alone. If the open one went, the entry that slid into
  // its place opens: removing entry 1 of 4 opens the former entry 2. If nothing was open, that
  // entry is only selected, and a negative current index opens nothing.
  if (was_current) {
    if (playlist.current < 0) open_media(-1);
    else if (media_open()) open_media(index);
    else select_media(index);
  }
  // Keeps the selection near the removed row, so Delete can be pressed repeatedly. Of 3 entries,
  // removing index 2 selects min(2, 1) = 1; removing the only entry gives -1, which select_row
  // ignores.
  select_row(std::min(index, (int)playlist.entries.size() - 1));
  return true;
}

// Empties the list and forgets the file it came from. playlist.exists stays true: an emptied list
// still counts as a list.
void clear_playlist() {
  if (!playlist.exists) return;
  playlist.entries.clear();
  playlist.playlist_file.clear();
  playlist.current = -1;
  rebuild_rows();
  open_media(-1);
}

// The mode is used as an index into loop_modes, so it must stay within that table. Besides the
// button, this moves the mark in the menu through the state of the "loop" action.
void update_loop_button() {
  const LoopModeInfo &m = loop_modes[playlist.loop_mode];
  gtk_image_set_from_icon_name(GTK_IMAGE(W.loop_image), m.icon, GTK_ICON_SIZE_BUTTON);
  GtkStyleContext *sc = gtk_widget_get_style_context(W.loop_button);
  if (m.dim) gtk_style_context_add_class(sc, "dim-label");
  else gtk_style_context_remove_class(sc, "dim-label");
  gtk_widget_set_tooltip_text(W.loop_button, _(m.tooltip));
  GAction *a = g_action_map_lookup_action(G_ACTION_MAP(W.window), "loop");
  // Setting the state directly does not emit "change-state", so on_loop_state, which calls this
  // function, is not entered again.
  if (a) g_simple_action_set_state(G_SIMPLE_ACTION(a), g_variant_new_string(m.name));
}

void on_loop_clicked() {
  // Steps through the modes 0, 1, 2 and back to 0; the 3 has to match the number of modes.
  playlist.loop_mode = (LoopMode)((playlist.loop_mode + 1) % 3);
  update_loop_button();
}

std::vector<std::string> local_paths(char **uris) {
  std::vector<std::string> out;
  for (char **u = uris; u && *u; u++) {
    g_autofree char *p = g_filename_from_uri(*u, nullptr, nullptr);
    if (p) out.push_back(p);
  }
  return out;
}

// Takes two kinds of drop, a row of this list that is to be moved and files from elsewhere. Both
// use the insertion point worked out first.
void on_list_drop(GtkWidget *, GdkDragContext *ctx, int, int y, GtkSelectionData *data, guint, guint time) {
  int n = (int)playlist.entries.size();
  GtkListBoxRow *row = gtk_list_box_get_row_at_y(GTK_LIST_BOX(W.list), y);
  // A drop below the last row has no row under it and means the end of the list.
  int point = n;
  if (row) {
    GtkAllocation a;
    gtk_widget_get_allocation(GTK_WIDGET(row), &a);
    // The upper half of a row means before it, the lower half after it. For row 2 at y 60 with
    // height 30 the middle is 75: a drop at 70 gives 2, one at 80 gives 3.
    point = gtk_list_box_row_get_index(row) + (y > a.y + a.height / 2 ? 1 : 0);
  }
  if (gtk_selection_data_get_length(data) == 4 &&
      gtk_selection_data_get_data_type(data) == gdk_atom_intern_static_string("OMBEL_PLAYER_ROW")) {
    int32_t from;
    // Copied bytewise, because the selection buffer is plain bytes and need not be aligned for an
    // int32_t.
    memcpy(&from, gtk_selection_data_get_data(data), 4);
    // An index outside the current list is dropped without a change.
    if (index_valid(from)) {
      int to;
      playlist.current = move_entry(&playlist.entries, playlist.current, from, point, &to);
      rebuild_rows();
      // rebuild_rows lost the selection; to is the index where the moved entry ended up.
      select_row(to);
    }
    gtk_drag_finish(ctx, TRUE, FALSE, time);
    return;
  }
  g_auto(GStrv) uris = gtk_selection_data_get_uris(data);
  std::vector<std::string> paths = local_paths(uris);
  gtk_drag_finish(ctx, !paths.empty(), FALSE, time);
  if (!paths.empty()) add_files(paths, point);
}

// Catches drops outside the list, which is a drop target of its own. There is no insertion point
// here, hence the -1.
void on_window_drop(GtkWidget *, GdkDragContext *ctx, int, int, GtkSelectionData *data, guint, guint time) {
  g_auto(GStrv) uris = gtk_selection_data_get_uris(data);
  std::vector<std::string> paths = local_paths(uris);
  gtk_drag_finish(ctx, !paths.empty(), FALSE, time);
  if (!paths.empty()) add_files(paths, -1);
}

// ---- dialogs

void on_open_response(GtkNativeDialog *d, int response, gpointer) {
  if (response == GTK_RESPONSE_ACCEPT) {
    std::vector<std::string> paths;
    // Both the list and its strings belong to the caller, so they are copied into paths and then
    // freed together.
    GSList *files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
    for (GSList *f = files; f; f = f->next) paths.push_back(static_cast<char *>(f->data));
    g_slist_free_full(files, g_free);
    add_files(paths, -1);
  }
  // No parent owns a native dialog. This releases the reference made in show_open_dialog, on
  // cancel as well as on accept.
  g_object_unref(d);
}

// Returns as soon as the dialog is shown; the chosen files arrive later in on_open_response.
void show_open_dialog() {
  GtkFileChooserNative *d = gtk_file_chooser_native_new(_("Open a media file"), GTK_WINDOW(W.window),
                                                        GTK_FILE_CHOOSER_ACTION_OPEN, _("_Open"), _("_Cancel"));
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(d), TRUE);
  GtkFileFilter *media = gtk_file_filter_new();
  gtk_file_filter_set_name(media, _("Video and sound files"));
  gtk_file_filter_add_mime_type(media, "video/*");
  gtk_file_filter_add_mime_type(media, "audio/*");
  gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(d), media);
  // A second filter, for media files whose type is not recognised as video or audio.
  GtkFileFilter *all = gtk_file_filter_new();
  gtk_file_filter_set_name(all, _("All files"));
  gtk_file_filter_add_pattern(all, "*");
  gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(d), all);
  // Starts in the folder of the current entry; without one the chooser picks the folder itself.
  if (const char *cur = entry_path(playlist.current)) {
    g_autofree char *dir = g_path_get_dirname(cur);
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(d), dir);
  }
  g_signal_connect(d, "response", G_CALLBACK(on_open_response), nullptr);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(d));
}

void on_save_response(GtkNativeDialog *d, int response, gpointer) {
  if (response == GTK_RESPONSE_ACCEPT) {
    g_autofree char *name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d));
    std::string file = name ? name : "";
    // A name that is not a playlist name gets the suffix, so "mix" is written as "mix.m3u".
    if (!file.empty() && !is_playlist_path(file)) file += ".m3u";
    if (!file.empty() && write_m3u(file, playlist.entries, true)) {
      // Remembered only after the file was written, so a failed save leaves the earlier name in
      // place for the next dialog.
      playlist.playlist_file = file;
    } else if (!file.empty()) {
      GtkWidget *e = gtk_message_dialog_new(GTK_WINDOW(W.window), GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                            GTK_BUTTONS_CLOSE, "%s", _("Could not save the playlist"));
      // The name goes through "%s", since a percent sign in it would otherwise be read as a
      // format.
      gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(e), "%s", file.c_str());
      gtk_dialog_run(GTK_DIALOG(e));
      gtk_widget_destroy(e);
    }
  }
  g_object_unref(d);
}

// Uses the Playlists folder inside the music folder if it exists, otherwise the music folder
// itself. Where no music folder is set up, the home folder takes its place.
std::string save_start_folder() {
  const char *music = g_get_user_special_dir(G_USER_DIRECTORY_MUSIC);
  std::string dir = music ? music : g_get_home_dir();
  std::string sub = dir + "/Playlists";
  return g_file_test(sub.c_str(), G_FILE_TEST_IS_DIR) ? sub : dir;
}

void show_save_dialog() {
  // Apart from there being nothing to save, this guarantees the first entry that the suggested
  // name is taken from.
  if (playlist.entries.empty()) return;
  GtkFileChooserNative *d = gtk_file_chooser_native_new(_("Save the playlist"), GTK_WINDOW(W.window),
                                                        GTK_FILE_CHOOSER_ACTION_SAVE, _("_Save"), _("_Cancel"));
  gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(d), TRUE);
  GtkFileFilter *f = gtk_file_filter_new();
  gtk_file_filter_set_name(f, _("Playlists"));
  gtk_file_filter_add_pattern(f, "*.m3u");
  gtk_file_filter_add_pattern(f, "*.m3u8");
  gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(d), f);
  // A list with a file name is offered that same folder and name again; any other list gets a
  // suggestion made below.
  if (!playlist.playlist_file.empty()) {
    gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(d), playlist.playlist_file.c_str());
  } else {
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(d), save_start_folder().c_str());
    g_autofree char *dir = g_path_get_dirname(playlist.entries[0].c_str());
    g_autofree char *base = g_path_get_basename(dir);
    // Suggests the folder of the first entry: "/music/Blue/01.mp3" gives "Blue.m3u". A file in the
    // root folder yields "/" and a bare name yields ".", neither of which is usable, so these
    // become "Playlist".
    std::string name = strcmp(base, "/") && strcmp(base, ".") ? base : "Playlist";
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(d), (name + ".m3u").c_str());
  }
  g_signal_connect(d, "response", G_CALLBACK(on_save_response), nullptr);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(d));
}

// ---- fullscreen, controls, volume

void toggle_fullscreen() {
  // The music view has no fullscreen. Below, the change is only requested; W.fullscreen and
  // everything that hangs on it follow in on_window_state.
  if (W.music_view) return;
  if (W.fullscreen) gtk_window_unfullscreen(GTK_WINDOW(W.window));
  else gtk_window_fullscreen(GTK_WINDOW(W.window));
}

// Runs once, 2 seconds after the last sign of the user, and hides the control bar and the pointer
// in fullscreen.
gboolean autohide_fired(gpointer) {
  // Returning G_SOURCE_REMOVE ends this timer, so its id must be forgotten, or show_controls would
  // later remove a source that no longer exists.
  W.autohide = 0;
  if (W.fullscreen) {
    gtk_widget_hide(W.controls);
    if (GdkWindow *gw = gtk_widget_get_window(W.video)) {
      GdkCursor *c = gdk_cursor_new_for_display(gdk_window_get_display(gw), GDK_BLANK_CURSOR);
      gdk_window_set_cursor(gw, c);
      // The GdkWindow holds its own reference to the cursor.
      g_object_unref(c);
    }
  }
  return G_SOURCE_REMOVE;
}

// Each key press or pointer motion in fullscreen lands here and starts the 2 seconds afresh.
// Outside fullscreen it does nothing, so callers need not check.
void show_controls() {
  if (!W.fullscreen) return;
  gtk_widget_show(W.controls);
  // A null cursor takes the blank one away and returns to the parent window's cursor.
  if (GdkWindow *gw = gtk_widget_get_window(W.video)) gdk_window_set_cursor(gw, nullptr);
  if (W.autohide) g_source_remove(W.autohide);
  W.autohide = g_timeout_add(2000, autohide_fired, nullptr);
}

// The one place where W.fullscreen changes, so it follows what the window manager really did,
// whoever asked for it.
gboolean on_window_state(GtkWidget *, GdkEventWindowState *ev, gpointer) {
  // The event also reports maximizing, focus and the like, which are of no concern here.
  if (!(ev->changed_mask & GDK_WINDOW_STATE_FULLSCREEN)) return FALSE;
  W.fullscreen = ev->new_window_state & GDK_WINDOW_STATE_FULLSCREEN;
  gtk_image_set_from_icon_name(GTK_IMAGE(W.fs_image), W.fullscreen ? "view-restore-symbolic" : "view-fullscreen-symbolic",
                               GTK_ICON_SIZE_BUTTON);
  update_pane_visibility();
  if (W.fullscreen) {
    show_controls();
  } else {
    // The bar may be hidden, or a timer may still be running that would hide it; both are undone
    // when fullscreen ends.
    if (W.autohide) g_source_remove(W.autohide);
    W.autohide = 0;
    gtk_widget_show(W.controls);
    if (GdkWindow *gw = gtk_widget_get_window(W.video)) gdk_window_set_cursor(gw, nullptr);
  }
  return FALSE;
}

// Moves the volume through the button, whose "value-changed" signal passes it on to the engine.
// The sum is kept within 0 and 1: 0.98 + 0.05 gives 1.
void change_volume(double delta) {
  GtkScaleButton *b = GTK_SCALE_BUTTON(W.volume);
  gtk_scale_button_set_value(b, std::clamp(gtk_scale_button_get_value(b) + delta, 0.0, 1.0));
}

// A volume of 0 counts as muted. From 0.4 the first call gives 0 and the next gives 0.4 again. If
// the user turned it down to 0 by hand, the level of the last mute comes back, or 1 if there was
// none.
void toggle_mute() {
  GtkScaleButton *b = GTK_SCALE_BUTTON(W.volume);
  double v = gtk_scale_button_get_value(b);
  if (v > 0) {
    W.mute_volume = v;
    gtk_scale_button_set_value(b, 0);
  } else {
    gtk_scale_button_set_value(b, W.mute_volume);
  }
}

// Serves both the volume button and the video area. Smooth devices report a positive delta_y for
// scrolling down, hence the minus: 2 lowers the volume by 0.1. TRUE keeps the volume button from
// handling the scroll a second time.
gboolean on_volume_scroll(GtkWidget *, GdkEventScroll *ev, gpointer) {
  if (ev->direction == GDK_SCROLL_UP) change_volume(0.05);
  else if (ev->direction == GDK_SCROLL_DOWN) change_volume(-0.05);
  else if (ev->direction == GDK_SCROLL_SMOOTH) change_volume(-0.05 * ev->delta_y);
  return TRUE;
}

// The middle button mutes; other buttons go on to the volume button, which opens its slider.
gboolean on_volume_button_press(GtkWidget *, GdkEventButton *ev, gpointer) {
  if (ev->button != 2) return FALSE;
  toggle_mute();
  return TRUE;
}

// With media open this shows or hides the list beside it. With nothing open it switches the whole
// window between music and video view. The toggle button, the P key and the start option for the
// music view all come through here.
void on_playlist_toggled() {
  W.pane_user_set = true;
  bool busy = W.fullscreen || maximized();
  if (media_open()) {
    set_playlist_visible(!W.pane_wanted);
    if (busy) return;
    if (W.music_view) {
      fit_window_to_video();
    } else {
      int w, h;
      gtk_window_get_size(GTK_WINDOW(W.window), &w, &h);
      // Widens the window by the pane's 260 so the picture keeps its size: 854 becomes 1114 and
      // goes back to 854 on closing. It does not shrink below 320.
      gtk_window_resize(GTK_WINDOW(W.window), W.pane_wanted ? w + 260 : std::max(320, w - 260), h);
    }
    return;
  }
  set_video_mode(!W.music_view);
  // Must follow set_video_mode, which has just changed W.music_view: the list opens with the music
  // view and closes with the video view.
  set_playlist_visible(W.music_view);
  // The music view gets a fitted size; the video view returns to the size the window is first
  // built with.
  if (W.music_view) fit_window_to_video();
  else if (!busy) gtk_window_resize(GTK_WINDOW(W.window), 854, 520);
  update_empty_state();
  update_title(W.music_view && index_valid(playlist.current) ? entry_path(playlist.current) : nullptr);
  redraw_video();
}

// ---- keys and mouse

void step_entry(int delta) {
  int n = (int)playlist.entries.size();
  int cur = playlist.current;
  // Steps inside the list work in every mode, while wrapping at the ends needs LOOP_LIST. Of 3
  // entries at index 2, a step forward opens 0 in that mode and does nothing in the others. With
  // no current entry (-1), a step forward opens 0.
  if (delta < 0 && cur >= 1) open_media(cur - 1);
  else if (delta > 0 && cur + 1 < n) open_media(cur + 1);
  else if (playlist.loop_mode == LOOP_LIST && n > 0) open_media(delta < 0 ? n - 1 : 0);
}

// Returns true if the key was used, which stops GTK from handling it as well. Letters are lowered
// first, so the switch matches them with Shift or Caps Lock too.
bool handle_key(guint key, bool ctrl) {
  guint k = gdk_keyval_to_lower(key);
  switch (k) {
    case GDK_KEY_space: case GDK_KEY_AudioPlay: toggle_pause(); return true;
    case GDK_KEY_f: case GDK_KEY_F11: toggle_fullscreen(); return true;
    case GDK_KEY_l: on_loop_clicked(); return true;
    case GDK_KEY_m: toggle_mute(); return true;
    case GDK_KEY_p: on_playlist_toggled(); return true;
    // Destroying the window runs on_window_destroy, which closes the media and saves the settings.
    case GDK_KEY_q: gtk_widget_destroy(W.window); return true;
    case GDK_KEY_Escape: if (W.fullscreen) gtk_window_unfullscreen(GTK_WINDOW(W.window)); return true;
    case GDK_KEY_Home: seek_to(0); return true;
    case GDK_KEY_Left: seek_to(current_position() - 10); return true;
    case GDK_KEY_Right: seek_to(current_position() + 10); return true;
    case GDK_KEY_Up: change_volume(0.05); return true;
    case GDK_KEY_Down: change_volume(-0.05); return true;
    case GDK_KEY_Page_Up: case GDK_KEY_AudioPrev: step_entry(-1); return true;
    case GDK_KEY_Page_Down: case GDK_KEY_AudioNext: step_entry(1); return true;
    // The only key in this switch that may be passed on, depending on whether the list is visible.
    case GDK_KEY_Delete: return remove_selected_entry();
    default: break;
  }
  if (key == GDK_KEY_k) {
    toggle_pause();
    return true;
  }
  if (!ctrl) return false;
  if (k == GDK_KEY_o) show_open_dialog();
  else if (k == GDK_KEY_s) show_save_dialog();
  else if (k == GDK_KEY_w) gtk_widget_destroy(W.window);
  else return false;
  return true;
}

// Any key brings the control bar back in fullscreen, even one that has no meaning here.
gboolean player_key_press(GtkWidget *, GdkEventKey *ev, gpointer) {
  show_controls();
  bool ctrl = ev->state & GDK_CONTROL_MASK;
  guint k = gdk_keyval_to_lower(ev->keyval);
  // Letters other than q and the shortcuts with Ctrl go to GTK when Ctrl is held.
  if (ctrl && k != GDK_KEY_q && k != GDK_KEY_o && k != GDK_KEY_s && k != GDK_KEY_w) return FALSE;
  return handle_key(ev->keyval, ctrl);
}

gboolean on_video_button_press(GtkWidget *, GdkEventButton *ev, gpointer) {
  if (ev->button != 1) return FALSE;
  // A double click arrives as two plain presses and then this event. With media open the two
  // presses pause and resume, so playback ends up as it was and only fullscreen changes.
  if (ev->type == GDK_2BUTTON_PRESS) toggle_fullscreen();
  else if (ev->type == GDK_BUTTON_PRESS) media_open() ? toggle_pause() : show_open_dialog();
  return TRUE;
}

gboolean on_head_button_press(GtkWidget *, GdkEventButton *ev, gpointer) {
  if (ev->button != 1 || ev->type != GDK_BUTTON_PRESS) return FALSE;
  // Unlike the video area, a chosen entry is enough here: it goes to toggle_pause even when no
  // media is open yet.
  if (media_open() || index_valid(playlist.current)) toggle_pause();
  else show_open_dialog();
  return TRUE;
}

// Connected to both the window and the video area; FALSE lets the motion travel on.
gboolean on_motion(GtkWidget *, GdkEvent *, gpointer) {
  show_controls();
  return FALSE;
}

// ---- drawing

void draw_text(cairo_t *cr, int w, int top, const char *text, double alpha) {
  PangoLayout *layout = gtk_widget_create_pango_layout(W.video, text);
  PangoFontDescription *font = pango_font_description_from_string("Sans");
  // An absolute size is not scaled by the screen's font resolution, so the text stays 15 units
  // high.
  pango_font_description_set_absolute_size(font, 15 * PANGO_SCALE);
  pango_layout_set_font_description(layout, font);
  pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
  // Leaves a margin of 16 on both sides, matching the start at x 16 below: in an area 854 wide the
  // text gets 822.
  pango_layout_set_width(layout, (w - 32) * PANGO_SCALE);
  pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
  cairo_set_source_rgba(cr, 1, 1, 1, alpha);
  cairo_move_to(cr, 16, top);
  pango_cairo_show_layout(cr, layout);
  pango_font_description_free(font);
  g_object_unref(layout);
}

// Paints the current frame centred and as large as the area allows, keeping its aspect. The lock
// is held to the end, because cairo reads straight from the ring slot and the pixels must not
// change before the paint is done.
void draw_frame(cairo_t *cr, int w, int h) {
  std::lock_guard<std::mutex> l(engine.lock);
  const FrameRing &r = engine.ring;
  // Nothing is drawn without a frame, so the black laid down by draw_video remains.
  if (engine.video_stream < 0 || !r.has_current) return;
  const FrameSlot &s = r.slots[r.read];
  if (!s.pixels || s.width < 1 || s.height < 1) return;
  // This wraps the pixels without copying them, so the surface must be destroyed while the slot is
  // still held.
  cairo_surface_t *img = cairo_image_surface_create_for_data(s.pixels, CAIRO_FORMAT_RGB24, s.width, s.height, s.stride);
  double a = engine.aspect > 0 ? engine.aspect : 16.0 / 9.0;
  // Tries the full width first, then the full height if that is too tall. At 16:9 an area of 800
  // by 600 gives 800 by 450, placed 75 down; 1000 by 450 would need 562.5 in height, so it gives
  // 800 by 450, placed 100 in.
  double pw = w, ph = w / a;
  if (ph > h) {
    ph = h;
    pw = h * a;
  }
  cairo_save(cr);
  cairo_translate(cr, (w - pw) / 2, (h - ph) / 2);
  // Each axis has its own factor, since the stored frame need not have the shape it is shown in.
  cairo_scale(cr, pw / s.width, ph / s.height);
  cairo_set_source_surface(cr, img, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_paint(cr);
  cairo_restore(cr);
  cairo_surface_destroy(img);
}

// An error takes precedence over the hint for an empty player, and both over a frame. Black is
// painted first, so bars and missing frames need no handling of their own.
gboolean draw_video(GtkWidget *wdg, cairo_t *cr, gpointer) {
  int w = gtk_widget_get_allocated_width(wdg), h = gtk_widget_get_allocated_height(wdg);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_paint(cr);
  if (!engine.error_text.empty()) draw_text(cr, w, h / 2 - 24, engine.error_text.c_str(), 0.85);
  else if (!media_open()) draw_text(cr, w, h / 2 - 10, _("Open or drop a video or sound file"), 0.6);
  else draw_frame(cr, w, h);
  return TRUE;
}

// Draws the cover of the open media, or else the program's icon.
gboolean draw_cover(GtkWidget *wdg, cairo_t *cr, gpointer) {
  int w = gtk_widget_get_allocated_width(wdg), h = gtk_widget_get_allocated_height(wdg);
  if (media_open() && engine.cover) {
    double cw = cairo_image_surface_get_width(engine.cover), ch = cairo_image_surface_get_height(engine.cover);
    // The smaller factor makes the whole cover fit: 600 by 300 in an area of 96 by 96 gives 0.16,
    // so 96 by 48 placed 24 down.
    double s = std::min(w / cw, h / ch);
    cairo_translate(cr, (w - cw * s) / 2, (h - ch * s) / 2);
    cairo_scale(cr, s, s);
    cairo_set_source_surface(cr, engine.cover, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    return TRUE;
  }
  // Loaded on first need and kept for later draws. If the theme has no such icon the pointer stays
  // null, and the next draw tries again.
  if (!W.icon)
    W.icon = gtk_icon_theme_load_icon(gtk_icon_theme_get_default(), "ombel-player", 96, GTK_ICON_LOOKUP_FORCE_SIZE, nullptr);
  if (!W.icon) return TRUE;
  gdk_cairo_set_source_pixbuf(cr, W.icon, (w - gdk_pixbuf_get_width(W.icon)) / 2, (h - gdk_pixbuf_get_height(W.icon)) / 2);
  cairo_paint(cr);
  return TRUE;
}

// ---- the seek bar and timers

gboolean sync_seek_bar(GtkWidget *, GdkFrameClock *, gpointer) {
  // Runs on each frame of the slider's clock. It must return G_SOURCE_CONTINUE on every path, or
  // the slider would stop following playback.
  if (!media_open() || engine.duration <= 0 || W.seek_dragging) return G_SOURCE_CONTINUE;
  {
    // While a seek is still waiting, the slider keeps the place the user chose. The lock covers
    // just this check and is released before current_position is called.
    std::lock_guard<std::mutex> l(engine.lock);
    if (engine.seek_pending) return G_SOURCE_CONTINUE;
  }
  double pos = current_position();
  // Skips changes too small to matter, so a paused player does not set the slider anew for each
  // frame.
  if (std::fabs(gtk_range_get_value(GTK_RANGE(W.seek)) - pos) > 0.001) {
    W.seek_guard = true;
    gtk_range_set_value(GTK_RANGE(W.seek), pos);
    W.seek_guard = false;
  }
  return G_SOURCE_CONTINUE;
}

// Seeks when the user moves the slider. FALSE lets GTK go on and move the slider itself.
gboolean on_seek_change(GtkRange *, GtkScrollType, double value, gpointer) {
  if (!W.seek_guard) seek_to(value);
  return FALSE;
}

// One handler for press and release: a press sets the flag and a release clears it. Meanwhile
// sync_seek_bar leaves the slider alone instead of pulling it from under the pointer.
gboolean on_seek_button(GtkWidget *, GdkEventButton *ev, gpointer) {
  W.seek_dragging = ev->type == GDK_BUTTON_PRESS;
  return FALSE;
}

// Called by a timer every 250 ms, apart from the slider, which moves with each frame.
gboolean update_position_label(gpointer) {
  gtk_label_set_text(GTK_LABEL(W.pos_label), format_time(current_position()).c_str());
  return G_SOURCE_CONTINUE;
}

// Ends everything that would touch the widgets later. The timers go first, then the media is
// closed while the pointers in W are still set, and the pointers are cleared last.
void on_window_destroy(GtkWidget *, gpointer) {
  if (W.autohide) g_source_remove(W.autohide);
  if (engine.tick_id) g_source_remove(engine.tick_id);
  if (W.pos_timer) g_source_remove(W.pos_timer);
  W.autohide = engine.tick_id = W.pos_timer = 0;
  close_media();
  save_player_settings();
  // Late callbacks test these before use, and player_activate builds a new window when it finds
  // W.window null.
  W.window = W.video = W.head = W.list = nullptr;
}

// ---- the engine's view

void *x11_display() {
  // Gives null when there is no window or the display is not X11, as under Wayland.
  GdkDisplay *d = W.window ? gtk_widget_get_display(W.window) : nullptr;
  return d && GDK_IS_X11_DISPLAY(d) ? GDK_DISPLAY_XDISPLAY(d) : nullptr;
}

// The functions through which the engine reaches this window. They are matched to PlayerView by
// position, and several share a signature, so a swapped pair would compile without a word. The
// first argument is the null user data above; it is ignored because the state is in W.
const PlayerView window_view = {
    nullptr,
    [](void *) { mark_current_row(); },
    [](void *) { reset_position_bar(); },
    [](void *) { update_empty_state(); },
    [](void *, const char *p) { update_title(p); },
    [](void *) { update_play_button(); },
    [](void *, bool m) { set_video_mode(m); },
    [](void *, bool v) { set_playlist_visible(v); },
    [](void *) { apply_pane_rule(); },
    [](void *) { fit_window_to_video(); },
    [](void *) { update_video_target_size(); },
    [](void *, double u, bool s, double d) { set_seek_range(u, s, d); },
    [](void *) { redraw_video(); },
    [](void *) { return W.music_view; },
    [](void *) { return W.pane_wanted && !W.fullscreen; },
    [](void *) { return x11_display(); },
    [](void *) { return W.inhibit_cookie != 0; },
    [](void *) { return (int)playlist.entries.size(); },
    [](void *, int i) { return entry_path(i); },
    [](void *) { return playlist.current; },
    [](void *, int i) { playlist.current = i; },
    [](void *, int i) { return index_valid(i); },
    [](void *) { return playlist.loop_mode; },
};

// ---- building

const char *style_css =
    "#ombel-player .controls { padding: 2px 6px; }\n#ombel-player row { padding: 4px 8px; }\n"
    "#ombel-player row.current label { font-weight: bold; }\n#ombel-player .head { padding: 12px; }\n"
    "#ombel-player .head .title { font-weight: bold; font-size: larger; }\n";

// Makes a flat button that does not take the keyboard focus. Callers that change the icon later
// pass image to get hold of the picture; the others may pass null.
GtkWidget *icon_button(const char *icon, const char *tooltip, GtkWidget **image) {
  GtkWidget *b = gtk_button_new();
  GtkWidget *img = gtk_image_new_from_icon_name(icon, GTK_ICON_SIZE_BUTTON);
  gtk_container_add(GTK_CONTAINER(b), img);
  gtk_button_set_relief(GTK_BUTTON(b), GTK_RELIEF_NONE);
  gtk_widget_set_can_focus(b, FALSE);
  if (tooltip) gtk_widget_set_tooltip_text(b, tooltip);
  if (image) *image = img;
  return b;
}

// Shared by the plain actions and told apart by name. "loop" is not among them, because it has a
// state and goes to on_loop_state.
void on_action(GSimpleAction *a, GVariant *, gpointer) {
  const char *n = g_action_get_name(G_ACTION(a));
  if (!strcmp(n, "open")) show_open_dialog();
  else if (!strcmp(n, "save")) show_save_dialog();
  else if (!strcmp(n, "clear")) clear_playlist();
  else if (!strcmp(n, "shortcuts")) show_shortcuts(GTK_WINDOW(W.window));
  else if (!strcmp(n, "about")) {
    gtk_show_about_dialog(GTK_WINDOW(W.window), "program-name", _("Media Player"), "logo-icon-name", "ombel-player",
                          nullptr);
  }
}

// Called when a loop item is chosen in the menu. The requested state does not take effect by
// itself: update_loop_button sets it, and so moves the mark in the menu.
void on_loop_state(GSimpleAction *, GVariant *state, gpointer) {
  playlist.loop_mode = loop_mode_named(g_variant_get_string(state, nullptr), playlist.loop_mode);
  update_loop_button();
}

// Puts the actions on the window, which is why their names carry the prefix "win.". "loop" has no
// activate handler: choosing an item then asks for a state change. Its first state is GVariant
// text, hence the inner quotes; update_loop_button replaces it with the loaded mode.
void add_actions() {
  static const GActionEntry entries[] = {
      {"open", on_action, nullptr, nullptr, nullptr, {}},      {"save", on_action, nullptr, nullptr, nullptr, {}},
      {"clear", on_action, nullptr, nullptr, nullptr, {}},     {"shortcuts", on_action, nullptr, nullptr, nullptr, {}},
      {"about", on_action, nullptr, nullptr, nullptr, {}},     {"loop", nullptr, "s", "'off'", on_loop_state, {}},
  };
  g_action_map_add_action_entries(G_ACTION_MAP(W.window), entries, G_N_ELEMENTS(entries), nullptr);
  const char *open[] = {"<Primary>o", nullptr}, *save[] = {"<Primary>s", nullptr},
             *keys[] = {"F1", "<Primary>question", nullptr};
  gtk_application_set_accels_for_action(W.app, "win.open", open);
  gtk_application_set_accels_for_action(W.app, "win.save", save);
  gtk_application_set_accels_for_action(W.app, "win.shortcuts", keys);
}

// Returns a new menu that the caller has to release.
GMenuModel *header_menu() {
  GMenu *menu = g_menu_new();
  // The part after "::" is passed to the action as its target, which makes the three loop items
  // behave as one choice.
  const char *items[][2] = {{"_Open Files…", "win.open"},       {"_Save the Playlist…", "win.save"},
                            {"_Clear the Playlist", "win.clear"}, {"Loop _Off", "win.loop::off"},
                            {"Loop _All Files", "win.loop::list"}, {"Loop _This File", "win.loop::file"},
                            {"_Keyboard Shortcuts", "win.shortcuts"}, {"_About Media Player", "win.about"}};
  // The index after the last item of each section: items 0 to 2, 3 to 5, and 6 to 7. Adding an
  // item means raising every end from its section onward.
  int ends[] = {3, 6, 8};
  int i = 0;
  for (int end : ends) {
    GMenu *section = g_menu_new();
    for (; i < end; i++) g_menu_append(section, _(items[i][0]), items[i][1]);
    g_menu_append_section(menu, nullptr, G_MENU_MODEL(section));
    g_object_unref(section);
  }
  return G_MENU_MODEL(menu);
}

void build_header() {
  W.header = gtk_header_bar_new();
  gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(W.header), TRUE);
  gtk_window_set_titlebar(GTK_WINDOW(W.window), W.header);
  // A title widget of its own, so that the window's title stays the media's.
  W.header_label = gtk_label_new(nullptr);
  gtk_label_set_ellipsize(GTK_LABEL(W.header_label), PANGO_ELLIPSIZE_END);
  gtk_style_context_add_class(gtk_widget_get_style_context(W.header_label), "title");
  gtk_header_bar_set_custom_title(GTK_HEADER_BAR(W.header), W.header_label);
  GtkWidget *open = gtk_button_new_from_icon_name("document-open-symbolic", GTK_ICON_SIZE_BUTTON);
  gtk_widget_set_tooltip_text(open, _("Open"));
  gtk_actionable_set_action_name(GTK_ACTIONABLE(open), "win.open");
  gtk_widget_set_focus_on_click(open, FALSE);
  gtk_header_bar_pack_start(GTK_HEADER_BAR(W.header), open);
  GtkWidget *menu = gtk_menu_button_new();
  gtk_button_set_image(GTK_BUTTON(menu), gtk_image_new_from_icon_name("open-menu-symbolic", GTK_ICON_SIZE_BUTTON));
  gtk_widget_set_focus_on_click(menu, FALSE);
  GMenuModel *model = header_menu();
  gtk_menu_button_set_menu_model(GTK_MENU_BUTTON(menu), model);
  // The menu button keeps its own reference to the model.
  g_object_unref(model);
  gtk_header_bar_pack_end(GTK_HEADER_BAR(W.header), menu);
  W.pane_toggle = gtk_toggle_button_new();
  gtk_button_set_image(GTK_BUTTON(W.pane_toggle), gtk_image_new_from_icon_name("view-list-symbolic", GTK_ICON_SIZE_BUTTON));
  gtk_widget_set_tooltip_text(W.pane_toggle, _("Playlist"));
  gtk_widget_set_focus_on_click(W.pane_toggle, FALSE);
  // The data pointer &W is what set_playlist_visible looks for when it blocks this handler.
  g_signal_connect_swapped(W.pane_toggle, "toggled", G_CALLBACK(on_playlist_toggled), &W);
  gtk_header_bar_pack_end(GTK_HEADER_BAR(W.header), W.pane_toggle);
  // Sets the first titles, so it needs both the window and the header label to exist.
  update_title(nullptr);
}

GtkWidget *build_head() {
  // The event box is there to receive clicks, which a plain box or label does not get.
  W.head = gtk_event_box_new();
  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 14);
  gtk_style_context_add_class(gtk_widget_get_style_context(box), "head");
  W.cover = gtk_drawing_area_new();
  gtk_widget_set_size_request(W.cover, 96, 96);
  GtkWidget *texts = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  gtk_widget_set_valign(texts, GTK_ALIGN_CENTER);
  gtk_widget_set_hexpand(texts, TRUE);
  // Taken by reference, so that each new label is stored in W.labels.
  for (GtkWidget *&l : W.labels) {
    l = gtk_label_new(nullptr);
    gtk_label_set_ellipsize(GTK_LABEL(l), PANGO_ELLIPSIZE_END);
    gtk_label_set_xalign(GTK_LABEL(l), 0);
    gtk_box_pack_start(GTK_BOX(texts), l, FALSE, FALSE, 0);
  }
  gtk_style_context_add_class(gtk_widget_get_style_context(W.labels[0]), "title");
  gtk_style_context_add_class(gtk_widget_get_style_context(W.labels[2]), "dim-label");
  gtk_box_pack_start(GTK_BOX(box), W.cover, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), texts, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(W.head), box);
  g_signal_connect(W.head, "button-press-event", G_CALLBACK(on_head_button_press), nullptr);
  g_signal_connect(W.cover, "draw", G_CALLBACK(draw_cover), nullptr);
  return W.head;
}

// Rows of this list for moving, and files from any program. The window itself accepts only the
// second kind.
const GtkTargetEntry list_targets[] = {{(char *)"OMBEL_PLAYER_ROW", GTK_TARGET_SAME_APP, 1},
                                       {(char *)"text/uri-list", 0, 0}};

GtkWidget *build_middle() {
  GtkWidget *middle = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_set_vexpand(middle, TRUE);
  W.video = gtk_drawing_area_new();
  gtk_widget_set_vexpand(W.video, TRUE);
  gtk_widget_set_hexpand(W.video, TRUE);
  // A drawing area gets no pointer or scroll events unless it asks for them.
  gtk_widget_add_events(W.video, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK | GDK_SCROLL_MASK |
                                     GDK_SMOOTH_SCROLL_MASK);
  g_signal_connect(W.video, "draw", G_CALLBACK(draw_video), nullptr);
  // Keeps the engine's target size in step with each new layout of the video area.
  g_signal_connect_swapped(W.video, "size-allocate", G_CALLBACK(update_video_target_size), nullptr);
  g_signal_connect(W.video, "button-press-event", G_CALLBACK(on_video_button_press), nullptr);
  g_signal_connect(W.video, "scroll-event", G_CALLBACK(on_volume_scroll), nullptr);
  g_signal_connect(W.video, "motion-notify-event", G_CALLBACK(on_motion), nullptr);
  W.pane = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_set_size_request(W.pane, 260, -1);
  GtkWidget *scroll = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  gtk_widget_set_vexpand(scroll, TRUE);
  W.list = gtk_list_box_new();
  // A single click only selects; opening an entry takes a double click or the Enter key.
  gtk_list_box_set_activate_on_single_click(GTK_LIST_BOX(W.list), FALSE);
  gtk_drag_dest_set(W.list, GTK_DEST_DEFAULT_ALL, list_targets, 2, (GdkDragAction)(GDK_ACTION_COPY | GDK_ACTION_MOVE));
  // The plus turns the lambda into a plain function pointer, which G_CALLBACK can cast.
  g_signal_connect(W.list, "row-activated", G_CALLBACK(+[](GtkListBox *, GtkListBoxRow *row, gpointer) {
                     open_media(gtk_list_box_row_get_index(row));
                   }), nullptr);
  g_signal_connect(W.list, "drag-data-received", G_CALLBACK(on_list_drop), nullptr);
  gtk_container_add(GTK_CONTAINER(scroll), W.list);
  // The list cannot scroll by itself, so the scrolled window has wrapped it in a viewport, whose
  // frame is removed here.
  if (GtkWidget *vp = gtk_bin_get_child(GTK_BIN(scroll)); GTK_IS_VIEWPORT(vp))
    gtk_viewport_set_shadow_type(GTK_VIEWPORT(vp), GTK_SHADOW_NONE);
  gtk_box_pack_start(GTK_BOX(W.pane), scroll, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(middle), W.video, TRUE, TRUE, 0);
  // Packed without expanding, so the video gets spare width; set_video_mode turns on hexpand for
  // the pane when the video is hidden.
  gtk_box_pack_start(GTK_BOX(middle), W.pane, FALSE, TRUE, 0);
  return middle;
}

// Creates the bar at the bottom. The widgets are made first and packed together at the end, so the
// order on screen is decided by that last loop.
GtkWidget *build_controls() {
  W.controls = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
  gtk_style_context_add_class(gtk_widget_get_style_context(W.controls), "controls");
  W.play_button = icon_button("media-playback-start-symbolic", _("Play"), &W.play_image);
  g_signal_connect_swapped(W.play_button, "clicked", G_CALLBACK(toggle_pause), nullptr);
  W.pos_label = gtk_label_new("0:00");
  W.dur_label = gtk_label_new("0:00");
  for (GtkWidget *l : {W.pos_label, W.dur_label}) gtk_widget_set_margin_start(l, 4), gtk_widget_set_margin_end(l, 4);
  W.seek = gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, 0, 1, 1);
  gtk_scale_set_draw_value(GTK_SCALE(W.seek), FALSE);
  gtk_scale_set_digits(GTK_SCALE(W.seek), 2);
  gtk_widget_set_hexpand(W.seek, TRUE);
  gtk_widget_set_can_focus(W.seek, FALSE);
  gtk_widget_set_sensitive(W.seek, FALSE);
  g_signal_connect(W.seek, "change-value", G_CALLBACK(on_seek_change), nullptr);
  g_signal_connect(W.seek, "button-press-event", G_CALLBACK(on_seek_button), nullptr);
  g_signal_connect(W.seek, "button-release-event", G_CALLBACK(on_seek_button), nullptr);
  // The callback belongs to the slider and ends with it, so on_window_destroy has nothing to
  // remove for it.
  gtk_widget_add_tick_callback(W.seek, sync_seek_bar, nullptr, nullptr);
  W.loop_button = icon_button("media-playlist-repeat-symbolic", nullptr, &W.loop_image);
  g_signal_connect_swapped(W.loop_button, "clicked", G_CALLBACK(on_loop_clicked), nullptr);
  // Needs the button and its image from above, and the "loop" action that add_actions created
  // earlier.
  update_loop_button();
  W.volume = gtk_volume_button_new();
  gtk_widget_set_can_focus(W.volume, FALSE);
  gtk_button_set_relief(GTK_BUTTON(W.volume), GTK_RELIEF_NONE);
  // Set before the signal is connected, so the starting value is not reported back as a change by
  // the user.
  gtk_scale_button_set_value(GTK_SCALE_BUTTON(W.volume), engine.volume);
  g_signal_connect(W.volume, "value-changed", G_CALLBACK(+[](GtkScaleButton *, double v, gpointer) {
                     on_volume_changed(v);
                   }), nullptr);
  g_signal_connect(W.volume, "scroll-event", G_CALLBACK(on_volume_scroll), nullptr);
  g_signal_connect(W.volume, "button-press-event", G_CALLBACK(on_volume_button_press), nullptr);
  W.fs_button = icon_button("view-fullscreen-symbolic", _("Fullscreen"), &W.fs_image);
  g_signal_connect_swapped(W.fs_button, "clicked", G_CALLBACK(toggle_fullscreen), nullptr);
  // Only the slider takes up spare width.
  for (GtkWidget *w : {W.play_button, W.pos_label, W.seek, W.dur_label, W.loop_button, W.volume, W.fs_button})
    gtk_box_pack_start(GTK_BOX(W.controls), w, w == W.seek, w == W.seek, 0);
  return W.controls;
}

// Builds and shows the whole window. The actions come before the controls, because
// update_loop_button sets the state of one of them.
void player_window_new() {
  GtkCssProvider *css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, style_css, -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css), 600);
  g_object_unref(css);
  W.window = gtk_application_window_new(W.app);
  // The rules in style_css select by this name, so the two have to change together.
  gtk_widget_set_name(W.window, "ombel-player");
  gtk_window_set_icon_name(GTK_WINDOW(W.window), "ombel-player");
  gtk_window_set_default_size(GTK_WINDOW(W.window), 854, 520);
  add_actions();
  build_header();
  GtkWidget *vbox = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_start(GTK_BOX(vbox), build_head(), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(vbox), build_middle(), TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(vbox), build_controls(), FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(W.window), vbox);
  gtk_widget_add_events(W.window, GDK_POINTER_MOTION_MASK);
  g_signal_connect(W.window, "key-press-event", G_CALLBACK(player_key_press), nullptr);
  g_signal_connect(W.window, "window-state-event", G_CALLBACK(on_window_state), nullptr);
  g_signal_connect(W.window, "motion-notify-event", G_CALLBACK(on_motion), nullptr);
  g_signal_connect(W.window, "destroy", G_CALLBACK(on_window_destroy), nullptr);
  static const GtkTargetEntry uri = {(char *)"text/uri-list", 0, 0};
  gtk_drag_dest_set(W.window, GTK_DEST_DEFAULT_ALL, &uri, 1, GDK_ACTION_COPY);
  g_signal_connect(W.window, "drag-data-received", G_CALLBACK(on_window_drop), nullptr);
  W.pos_timer = g_timeout_add(250, update_position_label, nullptr);
  gtk_widget_show_all(W.window);
  // gtk_widget_show_all has just made everything visible, so this and the next two calls must
  // follow it: they hide the unused view, the pane and the empty labels again.
  set_video_mode(false);
  set_playlist_visible(W.pane_wanted);
  update_empty_state();
  gtk_window_present(GTK_WINDOW(W.window));
}

// Brings back the last list and chooses its entry with select_media instead of open_media. If
// there is nothing to restore, the playlist stays untouched.
void restore_playlist() {
  std::vector<std::string> entries;
  int current;
  if (!restore_playlist_entries(&entries, &current)) return;
  playlist.exists = true;
  playlist.entries = entries;
  playlist.current = current;
  rebuild_rows();
  select_media(current);
}

// The first call builds the window and restores the list; a call while a window exists just brings
// it forward.
void player_activate(GApplication *) {
  if (W.window) {
    gtk_window_present(GTK_WINDOW(W.window));
    return;
  }
  player_window_new();
  // Restoring and the start option apply once per run, not to a window built later.
  if (W.activated) return;
  W.activated = true;
  if (!playlist.exists) restore_playlist();
  // The window starts in the video view with nothing open, so one toggle leads to the music view.
  // It has to come after restoring, so that the entry is there for the title.
  if (W.audio_flag) on_playlist_toggled();
}

// Handles files named on the command line. They take the place of any list, and marking the
// program as activated keeps a later activation from restoring the old one over them.
void on_open_files(GApplication *, GFile **files, int n, const char *, gpointer) {
  if (!W.window) player_window_new();
  else gtk_window_present(GTK_WINDOW(W.window));
  W.activated = true;
  std::vector<std::string> paths;
  for (int i = 0; i < n; i++) {
    g_autofree char *p = g_file_get_path(files[i]);
    // A location without a local path gives null; it is logged and skipped, and the rest still
    // open.
    if (p) paths.push_back(p);
    else diag("not a local file, skipped");
  }
  // Cleared first, so that a name left from an earlier list is not carried over to this one.
  playlist.playlist_file.clear();
  std::vector<std::string> list = expand_paths(paths, &playlist.playlist_file);
  if (!list.empty()) set_playlist(list);
}

// -1 tells GApplication to go on with the normal start; 0 or more would end the program with that
// status.
int on_local_options(GApplication *, GVariantDict *opts, gpointer) {
  W.audio_flag = g_variant_dict_contains(opts, "audio");
  return -1;
}

}  // namespace

// Sets up the program in a fixed order: translations first, since later calls already use
// translated texts, then the engine with its view, then the settings, and the application last.
int player_main(int argc, char **argv) {
  setlocale(LC_ALL, "");
  bindtextdomain("ombel-player", "/usr/share/locale");
  bind_textdomain_codeset("ombel-player", "UTF-8");
  textdomain("ombel-player");
  g_set_prgname("ombel-player");
  // Read when GTK starts up, so it has to be set before the application runs.
  g_setenv("NO_AT_BRIDGE", "1", TRUE);
  g_set_application_name(_("Media Player"));
  diag_init("ombel-player", "OMBEL_PLAYER_DEBUG");
  engine_init(&window_view);
  load_player_settings();
  // Copied before the window exists, because build_controls takes the volume button's first value
  // from the engine.
  engine.volume = playlist.volume;
  // With HANDLES_OPEN, files on the command line arrive through the "open" signal instead of
  // "activate". NON_UNIQUE gives each start a process of its own instead of passing the files to a
  // running one.
  W.app = gtk_application_new(OMBEL_APP_ID_PREFIX "ombel.player",
                              (GApplicationFlags)(G_APPLICATION_HANDLES_OPEN | G_APPLICATION_NON_UNIQUE));
  // The empty entry marks the end of the array. N_ only marks the text for translation.
  const GOptionEntry options[] = {
      {"audio", 'a', 0, G_OPTION_ARG_NONE, nullptr, N_("Start in the music view, with the last playlist"), nullptr},
      {}};
  g_application_add_main_option_entries(G_APPLICATION(W.app), options);
  g_signal_connect(W.app, "handle-local-options", G_CALLBACK(on_local_options), nullptr);
  g_signal_connect(W.app, "activate", G_CALLBACK(player_activate), nullptr);
  g_signal_connect(W.app, "open", G_CALLBACK(on_open_files), nullptr);
  int status = g_application_run(G_APPLICATION(W.app), argc, argv);
  g_object_unref(W.app);
  return status;
}
