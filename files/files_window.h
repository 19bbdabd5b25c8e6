// ombel-files: the window record, the process-wide settings and the
// operations the file manager's modules share.
#pragma once

#include <gtk/gtk.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <cstdint>
#include <ctime>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

// Columns of a folder store, one row per file.
enum StoreColumn {
  COL_FILE,         // GFile
  COL_INFO,         // GFileInfo: icon, link flag, fast content type (row_info_shared)
  COL_NAME,         // display name
  COL_NAME_FOLDED,  // case-folded display name
  COL_COLLATE,      // collation key
  COL_IS_DIR,       // gboolean
  COL_HIDDEN,       // hidden or backup
  COL_SIZE,         // gint64, 0 for folders
  COL_MTIME,        // gint64 seconds
  COL_SIZE_TEXT,    // text
  COL_DATE_TEXT,    // text
  COL_TYPE_TEXT,    // text
  COL_ICON,         // GdkPixbuf at the view's size
  COL_ICON_SMALL,   // GdkPixbuf at 24 px
  COL_THUMB,        // GdkPixbuf or none
  COL_COUNT
};
// The column types in order.
GType *store_column_types();

// The folder store: a list model of these columns (GtkTreeModel and
// GtkTreeSortable) with one compact record per file. Rows the visible
// function turns down stay in the store but have no path; iterators stay
// valid until their row is removed.
G_DECLARE_FINAL_TYPE(FolderModel, folder_model, FOLDER, MODEL, GObject)
// Files whose parent is folder are made from it and their name (folder may be none).
FolderModel *folder_model_new(GFile *folder);
void folder_model_set_visible_func(FolderModel *m, GtkTreeModelFilterVisibleFunc func, gpointer data);
// Asks the visible function again about every row.
void folder_model_refilter(FolderModel *m);
// Column/value pairs up to -1, as for a list store; the row goes to its sorted
// place. The image columns are taken to neither sort nor filter.
void folder_model_insert_with_values(FolderModel *m, GtkTreeIter *row, ...);
void folder_model_set(FolderModel *m, GtkTreeIter *row, ...);
void folder_model_remove(FolderModel *m, GtkTreeIter *row);
// The name index: the row of a file name.
void folder_model_name_set(FolderModel *m, GtkTreeIter *row, const char *name);
bool folder_model_lookup(FolderModel *m, const char *name, GtkTreeIter *row);
// The row's path among the visible rows, or none when it is filtered out.
GtkTreePath *folder_model_row_path(FolderModel *m, GtkTreeIter *row);
// Every row, filtered out or not.
void folder_model_foreach(FolderModel *m, void (*func)(GtkTreeIter *row, gpointer data), gpointer data);
int folder_model_row_count(FolderModel *m);

enum SortKey { SORT_NAME, SORT_SIZE, SORT_MTIME, SORT_TYPE, SORT_COUNT };
const char *sort_key_name(int key);
int sort_key_from_name(const char *name);  // -1 when unknown

// The [files] group of files.conf.
struct FilesSettings {
  int view = 0;  // 0 grid, 1 list
  int sort = SORT_NAME;
  bool show_hidden = false;
  bool sort_reversed = false;
  int icon_size = 64;
  int width = 960;
  int height = 620;
  int sidebar = 190;
  std::string archive;  // empty for none
  std::string terminal = "terminal";
};
extern FilesSettings files_settings;

// One file window, or the desktop. Owns its strings, lists and references;
// the widgets belong to the window.
struct FilesWindow {
  int32_t id = 0;
  GtkWidget *window = nullptr;
  GtkWidget *back_button = nullptr, *forward_button = nullptr;
  GtkWidget *title_stack = nullptr;
  GtkWidget *path_bar = nullptr;
  GtkWidget *location_entry = nullptr;
  GtkWidget *search_button = nullptr, *search_bar = nullptr, *search_entry = nullptr;
  GtkWidget *view_switch_image = nullptr;
  GtkWidget *paned = nullptr;
  GtkWidget *places_sidebar = nullptr;
  GtkWidget *view_stack = nullptr;
  GtkWidget *grid_scroller = nullptr, *list_scroller = nullptr;
  GtkWidget *grid_view = nullptr, *list_view = nullptr;
  GtkWidget *status_label = nullptr, *empty_label = nullptr;
  GtkWidget *ops_box = nullptr;
  GtkWidget *trash_bar = nullptr, *empty_trash_button = nullptr;
  GtkWidget *drive_list = nullptr, *bookmarks_sidebar = nullptr, *bookmarks_separator = nullptr;
  GtkCellRenderer *grid_icon_renderer = nullptr, *grid_label_renderer = nullptr;
  GtkTreeViewColumn *list_columns[SORT_COUNT] = {};
  FolderModel *store = nullptr;    // the folder being loaded or shown
  GtkTreeModel *filter = nullptr;  // the store the views show (a reference)
  GFile *current_folder = nullptr;
  GFile *path_tip = nullptr;
  GFileMonitor *folder_monitor = nullptr;
  GCancellable *load_cancellable = nullptr;
  GList *back_list = nullptr, *forward_list = nullptr;  // of GFile
  char *search_pattern = nullptr;
  char *select_after_load = nullptr;
  char *load_error = nullptr;
  int view_mode = 0;
  bool loading = false;
  bool mount_attempted = false;
  guint loading_timer = 0;
  guint status_idle = 0;
  bool press_pending = false, toggle_on_release = false, select_on_release = false;
  double press_x = 0, press_y = 0;
  GtkTreePath *pressed_path = nullptr;
  int32_t anchor = -1;
  // Drag and drop state.
  GdkDragContext *drag_context = nullptr;  // own reference
  bool waiting_for_data = false, drop_pending = false;
  GList *dropped = nullptr;     // of GFile, own references
  char *drop_fs_id = nullptr;   // of the first dropped item
  GtkWidget *drag_widget = nullptr;  // last motion or drop
  int drag_x = 0, drag_y = 0;
  guint32 drag_time = 0;
  int8_t scroll_direction = 0;
  guint drag_timer = 0;         // auto-scroll
  GFile *drop_folder = nullptr;  // the last target folder
  char *drop_folder_fs_id = nullptr;
  bool desktop = false;
  bool rubber_band = false;
  GtkWidget *drawing_area = nullptr;
  GHashTable *selection_names = nullptr;  // set of names
  int32_t grid_origin_x = 0, grid_origin_y = 0, rows = 0, cell_height = 0;
  int32_t drop_target_index = -1, hover_index = -1, desktop_cursor = -1;
  double band_start_x = 0, band_start_y = 0, band_end_x = 0, band_end_y = 0;
};

// The row of a file name in the store.
void name_rows_insert(FilesWindow *w, const char *name, GtkTreeIter *row);
bool name_rows_lookup(FilesWindow *w, const char *name, GtkTreeIter *row);
// Disconnects, cancels and releases the folder monitor.
void folder_monitor_stop(FilesWindow *w);

// The window list, in creation order, and the desktop's record.
const std::vector<FilesWindow *> &files_windows();
FilesWindow *files_window_find(int32_t id);
FilesWindow *files_desktop();
// A new record with the next id (from 1); not yet in the list.
FilesWindow *files_record_new();
void files_window_list_add(FilesWindow *w);
void files_window_list_remove(FilesWindow *w);
// Releases everything the record owns, then the record.
void files_record_free(FilesWindow *w);

// Process-wide state.
bool files_is_root();
void files_set_root(bool root);
bool debug_enabled();

// Settings file.
std::string files_config_path();
// Applies the rules of the [files] group to s (kf may be null).
void files_settings_read(FilesSettings &s, GKeyFile *kf);
// The smallest window size the settings give.
constexpr int FILES_MIN_WIDTH = 480, FILES_MIN_HEIGHT = 320;
void files_settings_clamp(FilesSettings &s);
int icon_size_round(int size);
// "key=value\n" for each key of [files] in file order; "" without a file.
std::string files_snapshot(GKeyFile *kf);
const std::string &files_config_snapshot();
void files_config_load();
// Writes settings into the file's [files] group, keeping everything else.
bool files_config_write(const FilesSettings &s);
gboolean files_config_save(GtkWidget *widget, GdkEvent *event, gpointer data);
void files_config_changed(GFileMonitor *monitor, GFile *file, GFile *other, GFileMonitorEvent event,
                          gpointer data);

// Stores the value and sets the actions' states in every window.
void view_hidden_set(bool show);
void view_sort_set(int key, bool reversed);

// Window.
FilesWindow *files_window_new(GFile *location);
void files_window_destroy(GtkWidget *widget, gpointer data);
GMenuModel *files_menu_model();
void files_navigate(FilesWindow *w, GFile *folder, bool history);
char *location_display_name(GFile *location);
// A name as labels, tooltips and the path bar show it: valid UTF-8 with each
// control character replaced by U+FFFD. Operations keep the real name.
std::string name_shown(const char *name);
GtkWidget *view_widget(FilesWindow *w);
void error_dialog(GtkWidget *parent, const char *message, const char *detail);
bool confirm_destructive(GtkWidget *parent, const char *question, const char *detail,
                         const char *action_label);
// Builds the dialogs without running them (the runners above use these).
GtkWidget *error_dialog_new(GtkWidget *parent, const char *message, const char *detail);
GtkWidget *confirm_destructive_new(GtkWidget *parent, const char *question, const char *detail,
                                   const char *action_label);
GtkWidget *about_dialog_new(GtkWidget *parent);
bool ombel_su_available();
void open_terminal_here(FilesWindow *w);
void files_open_elevated(FilesWindow *w);
// The folder a command started from this window runs in.
std::string window_local_dir(FilesWindow *w);

// Application.
GtkApplication *files_app();
// Creates the application with its flags, handlers and option.
GtkApplication *files_app_new();
void files_startup(GApplication *app, gpointer data);
gint files_local_options(GApplication *app, GVariantDict *options, gpointer data);
void files_activate(GApplication *app, gpointer data);
void files_open(GApplication *app, GFile **files, gint n, const char *hint, gpointer data);
extern const char files_style_sheet[];
// The copied-files clipboard target and the drag targets (URIs info 0, text info 1).
GdkAtom files_clipboard_atom();
GtkTargetList *files_drag_targets();
// The description of a content type, cached; "" for an unknown type. Newly allocated.
char *type_description(const char *content_type);
// Whether the drive list can be used (fixed at start-up).
bool drive_list_wanted(bool root, bool helper_executable, bool udisks_monitor_present);
bool files_drive_list_enabled();
// The program: start-up and the application's run.
int files_main(int argc, char **argv);

// Desktop: the grid, the wallpaper and the root pixmap.
constexpr int desktop_column_width = 96, desktop_cell_width = 92, desktop_icon_size = 48;
struct DesktopGrid {
  int origin_x = 12, origin_y = 12, rows = 1, cell_height = 100;
};
// monitor and workarea in screen coordinates; text_height of "Ag".
DesktopGrid desktop_grid_compute(const GdkRectangle &monitor, const GdkRectangle &workarea, int text_height);
GdkRectangle desktop_grid_cell(const DesktopGrid &g, int index);
// The item under a point, -1 in the gaps, outside the grid or past count.
int desktop_grid_hit(const DesktopGrid &g, int count, double x, double y);
enum WallpaperMode { WALLPAPER_FILL, WALLPAPER_FIT, WALLPAPER_CENTER, WALLPAPER_TILE, WALLPAPER_STRETCH,
                     WALLPAPER_COLOR, WALLPAPER_MODE_COUNT };
struct DesktopWallpaper {
  std::string path;  // empty for none
  int mode = WALLPAPER_FILL;
  GdkRGBA background = {0x22 / 255.0, 0x25 / 255.0, 0x2b / 255.0, 1};
};
extern DesktopWallpaper desktop_wallpaper;
int wallpaper_mode_from_name(const char *name);  // unknown: fill
const char *wallpaper_mode_name(int mode);
int pcmanfm_mode_from_name(const char *name);  // "crop" and "screen": fill
GdkRGBA background_parse(const char *text);     // unparseable: #22252b
bool theme_is_dark(const char *theme_name);     // unset, "Dark" or "dark"
DesktopWallpaper wallpaper_theme_default(bool dark);
// One group's wallpaper keys; false without the group.
bool wallpaper_from_group(GKeyFile *kf, const char *group, const char *mode_key, const char *colour_key,
                          int (*mode_of)(const char *), DesktopWallpaper *wp);
struct WallpaperGeometry {
  double scale_x = 1, scale_y = 1, offset_x = 0, offset_y = 0;
  bool repeat = false;
};
WallpaperGeometry wallpaper_geometry(int mode, int width, int height, int image_width, int image_height);
// rc.xml with the <number> inside <desktops> set to n, or none.
std::optional<std::string> openbox_number_rewrite(const std::string &text, int n);

std::string desktop_folder();
void desktop_start();
GtkWidget *desktop_window_new(GdkMonitor *monitor);
void desktop_grid_update(FilesWindow *w);
GdkRectangle desktop_cell_rect(FilesWindow *w, int index);
int desktop_hit_test(FilesWindow *w, double x, double y);
gboolean desktop_draw(GtkWidget *area, cairo_t *cr, gpointer data);
// Redraws the desktop's area whenever rows of the folder's filter change.
void desktop_model_follow(FilesWindow *w, GtkTreeModel *filter);
void wallpaper_config_load();
GdkPixbuf *wallpaper_image_load();
void wallpaper_paint(cairo_t *cr, GdkPixbuf *image, int width, int height);
void root_pixmap_set();
// The desktop's selection (names in selection_names).
void desktop_select(FilesWindow *w, GtkTreePath *path, bool selected);
void desktop_unselect_all(FilesWindow *w);
bool desktop_path_selected(FilesWindow *w, GtkTreePath *path);
GList *desktop_selection_paths(FilesWindow *w);
struct MenuFacts;
void desktop_menu_facts(MenuFacts &f);
void openbox_desktops_change(int count);
void desktop_background_prefs(FilesWindow *w);
void take_screenshot(FilesWindow *w);
// The Openbox file to edit: a regular file under home followed by "/"
// once resolved, else none.
std::optional<std::string> openbox_config_target(const char *named, const std::string &config_home,
                                                 const std::string &home);
// The wallpaper half of files_config_changed.
void desktop_wallpaper_changed();

// Folder model (the store, its loading, monitoring, filter and sort).
extern const char folder_query[];
void folder_load(FilesWindow *w);
void folder_loaded(FilesWindow *w, const GError *error);
void folder_monitor_event(GFileMonitor *monitor, GFile *file, GFile *other, GFileMonitorEvent event,
                          gpointer data);
void row_query_async(FilesWindow *w, GFile *file);
void row_add_or_update(FilesWindow *w, GFile *file, GFileInfo *info);
void row_remove(FilesWindow *w, GFile *file);
void folder_row_fill(FilesWindow *w, GtkTreeIter *row, GFile *file, GFileInfo *info);
gint row_sort_compare(GtkTreeModel *model, GtkTreeIter *a, GtkTreeIter *b, gpointer key);
gboolean row_filter_visible(GtkTreeModel *model, GtkTreeIter *row, gpointer window);
void sort_apply(FilesWindow *w);
void view_model_attach(FilesWindow *w, GtkTreeModel *filter);
void window_refilter(FilesWindow *w);
// Pure forms of the comparator and the filter.
struct RowKeys {
  bool is_dir = false;
  gint64 size = 0, mtime = 0;
  const char *type = "";
  const char *collate = "";
};
int row_keys_compare(const RowKeys &a, const RowKeys &b, int key, bool descending);
bool row_visible(bool hidden, const char *folded_name, bool show_hidden, bool desktop, const char *pattern);
// "" for t < 1; now is the reference time.
std::string date_text_at(gint64 t, time_t now);
std::string date_text(gint64 t);

// Status.
void status_schedule(FilesWindow *w);
void status_update(FilesWindow *w);
struct StatusCounts {
  bool loading = false;
  int count = 0;     // visible rows
  int selected = 0;  // selected items
  bool folder_selected = false;
  const char *first_name = "";  // the one selected item
  gint64 size = 0;              // summed sizes of the selected items
};
std::string status_text(const StatusCounts &c);
std::string empty_text(const char *load_error, bool loading, bool has_filter, int count, bool searching);
void position_dump(FilesWindow *w);

// Views, zoom and selection.
void views_setup(FilesWindow *w);
void grid_layout(FilesWindow *w);
int zoom_size(int current, int step);
int grid_item_width(int icon_size);
void view_zoom(int step);
void view_switch(FilesWindow *w, bool list);
void search_setup(FilesWindow *w);
void search_close(FilesWindow *w);
void select_only(FilesWindow *w, GtkTreePath *path);
void select_path(FilesWindow *w, GtkTreePath *path, bool selected);
void unselect_all(FilesWindow *w);
void select_range(FilesWindow *w, int anchor, int index);
void select_all(FilesWindow *w);
bool select_by_name(FilesWindow *w, const char *name);
void scroll_to_path(FilesWindow *w, GtkTreePath *path);
bool path_is_selected(FilesWindow *w, GtkTreePath *path);
// Sorted ascending; free with g_list_free_full(list, gtk_tree_path_free).
GList *selection_paths(FilesWindow *w);
// In path order; free with g_list_free_full(list, g_object_unref).
GList *selection_files(FilesWindow *w);
GtkTreePath *path_at_point(FilesWindow *w, GtkWidget *view, double x, double y);
void view_events_connect(FilesWindow *w, GtkWidget *view);

// Item menus, activation and the name popover.
// What the menus' conditions look at.
struct MenuFacts {
  bool trash = false, desktop = false;
  int selected = 0;
  bool all_folders = false, all_extractable = false, one_folder = false, native = false;
  bool su = false, openbox = false, shot = false;
  int desktops = 0;
};
enum MenuCondition {
  WHEN_ALWAYS,
  WHEN_ALL_FOLDERS,
  WHEN_NOT_ALL_FOLDERS,
  WHEN_ALL_EXTRACTABLE,
  WHEN_NATIVE,
  WHEN_ONE_ITEM,
  WHEN_ONE_FOLDER,
  WHEN_SU,
  WHEN_OPENBOX,
  WHEN_ADD_DESKTOP,
  WHEN_REMOVE_DESKTOP,
  WHEN_SHOT,
};
enum MenuRowKind { ROW_ITEM, ROW_SEPARATOR, ROW_CHECK_HIDDEN, ROW_OPEN_WITH };
struct MenuRow {
  MenuRowKind kind;
  const char *label;  // with mnemonic; none for a separator
  MenuCondition when;
  guint key;
  guint mods;
  void (*handler)(FilesWindow *);
};
enum MenuTable { MENU_ITEM, MENU_ITEM_TRASH, MENU_BACKGROUND, MENU_BACKGROUND_TRASH, MENU_DESKTOP };
// The rows of a menu that the facts let through, in order.
std::vector<const MenuRow *> menu_rows(MenuTable table, const MenuFacts &facts);
bool menu_condition_holds(MenuCondition when, const MenuFacts &facts);

void menu_append_item(GtkWidget *menu, const char *label, guint key, guint mods, void (*handler)(FilesWindow *),
                      FilesWindow *w);
void menu_append_separator(GtkWidget *menu);
void menu_popup(FilesWindow *w, GtkWidget *menu, GdkEventButton *event);
// The menu as the debug line shows it: labels joined by "|", "-" for a
// separator, "!" before an insensitive entry, "[x] " or "[ ] " before a
// check item, "LABEL>{...}" for a submenu.
std::string menu_entries_text(GtkWidget *menu);
void item_menu_popup(FilesWindow *w, GdkEventButton *event);
void background_menu_popup(FilesWindow *w, GdkEventButton *event);
// A right click: an item not selected becomes the only selection, empty
// space clears it; then the item or the background menu.
void right_click_menu(FilesWindow *w, GtkTreePath *path, GdkEventButton *event);
// The item menu when something is selected, else the background menu.
void context_menu_popup(FilesWindow *w, GdkEventButton *event);
// The facts of the window's selection and folder.
MenuFacts menu_facts(FilesWindow *w);
void selection_properties(FilesWindow *w);
void selection_delete(FilesWindow *w, bool permanent);
// The commands that menus and keys share.
void selection_trash(FilesWindow *w);
void selection_delete_permanently(FilesWindow *w);
void selection_cut(FilesWindow *w);
void selection_copy(FilesWindow *w);
void paste_here(FilesWindow *w);  // into the window's folder
void new_folder_start(FilesWindow *w);
void new_file_start(FilesWindow *w);

// What activating one non-folder file does.
enum ActivationStep {
  ACT_DESKTOP_ENTRY,    // launch the entry
  ACT_ASK_LAUNCHER,     // an untrusted entry: Run or Display first
  ACT_RUN,              // a program: run it
  ACT_ASK_TEXT,         // executable plain text: Run or Display first
  ACT_DEFAULT_APP,      // open with the type's default application
  ACT_NO_TYPE,          // no application: extract or choose
};
// entry_loads: a desktop entry loads from the file.
ActivationStep activation_step(const char *type, bool executable, bool has_path, bool entry_loads,
                               bool trusted);
// Whether a desktop entry may start without a question: executable by the
// user and owned by the user or root, or in an applications folder of the
// data folders.
bool desktop_entry_trusted(const char *path, bool can_execute, guint32 owner, guint32 uid,
                           const std::vector<std::string> &data_dirs);
void item_activate(FilesWindow *w, bool new_window);
void run_program(FilesWindow *w, const char *path);
void app_launch_files(FilesWindow *w, GAppInfo *app, GList *files);
void open_with_dialog(FilesWindow *w, GList *files);
// The Run-or-Display question: 0 cancel, 1 display, 2 run.
GtkWidget *run_or_display_new(GtkWidget *parent, const char *name, const char *detail);
// Logs a message box's text (debug).
void dialog_log(const char *message, const char *detail);

// The message for an invalid name, or none.
const char *name_invalid_message(const std::string &name);
// base, else "base N" from 2 up, the first that taken() refuses.
std::string new_item_name(const char *base, bool (*taken)(const std::string &name, void *data), void *data);
// The character range the name popover selects.
void name_select_range(const char *text, bool select_all, int *start, int *end);
enum NameKind : int32_t { NAME_RENAME, NAME_NEW_FOLDER, NAME_NEW_FILE };
struct NamePopover {
  FilesWindow *window = nullptr;
  GFile *item = nullptr;  // own reference; none for a new item
  GtkWidget *popover = nullptr, *entry = nullptr, *error_label = nullptr;
  int32_t kind = NAME_RENAME;
  bool select_all = false;
  std::string initial_name;
};
GtkWidget *name_popover(FilesWindow *w, GtkTreePath *path, GFile *item, const char *initial_name, int32_t kind,
                        bool select_all);
void name_popover_select(NamePopover *p);
void name_popover_activate(NamePopover *p);
void new_item_start(FilesWindow *w, int32_t kind);
void rename_start(FilesWindow *w);

// Navigation, path bar, location entry and keys.
void files_history_back(FilesWindow *w);
void files_history_forward(FilesWindow *w);
void files_go_up(FilesWindow *w);
void path_bar_rebuild(FilesWindow *w);
GtkWidget *path_bar_button(FilesWindow *w, GFile *folder, const char *label, const char *icon);
// From the top (home or root) down to tip; each element a new reference.
std::vector<GFile *> path_chain(GFile *tip, GFile *home);
// The chain positions that get buttons, in order; the "…" button stands for its position.
struct PathBarSlot {
  int index;
  bool ellipsis;
};
std::vector<PathBarSlot> path_bar_slots(int n);
bool is_trash_location(GFile *location);
void location_entry_show(FilesWindow *w, const char *text);
void location_entry_hide(FilesWindow *w);
void location_entry_activate(FilesWindow *w);
// The location a typed text stands for (new reference).
GFile *location_entry_resolve(const char *text, GFile *current, const char *home);
gboolean files_key_press(GtkWidget *widget, GdkEventKey *event, gpointer window);
void navigation_setup(FilesWindow *w);
GFile *home_folder();  // new reference

// Icons.
std::string icon_cache_key(GIcon *icon, int size, bool symlink);
GdkPixbuf *file_icon_lookup(GIcon *icon, int size, bool symlink);
// One shared instance of each distinct icon, so that the rows of a folder
// hold no copies; reference not taken.
GIcon *icon_shared(GIcon *icon);
// The part of a row's info that is read back from the store: the icon, the
// link flag and the fast content type, as far as info has them. Rows that
// agree on these hold one info between them; reference not taken.
GFileInfo *row_info_shared(GFileInfo *info);
GdkPixbuf *image_fit(GdkPixbuf *image, int size);
void icon_cache_init();
void icon_cache_clear();
unsigned icon_cache_size();
void row_icons_set(FilesWindow *w, GtkTreeIter *row);
void window_icons_refresh(FilesWindow *w);
void icon_theme_changed(GtkIconTheme *theme, gpointer data);
// Connects icon_theme_changed to the default theme.
void icons_follow_theme();

// Thumbnails.
struct ThumbnailJob {
  int32_t window_id = 0;
  GCancellable *cancellable = nullptr;
  GFile *file = nullptr;
  char *name = nullptr;
  gint64 mtime = 0;
  GdkPixbuf *result = nullptr;
};
inline constexpr gint64 thumbnail_max_bytes = 67108863;
inline constexpr gint64 thumbnail_max_pixels = gint64(1) << 28;
// Whether a declared canvas is small enough to decode.
bool thumbnail_size_allowed(int width, int height);
void image_mime_set_init();
bool image_mime_known(const char *mime);
// The row fill's test for queueing a job.
bool thumbnail_wanted(GFileInfo *info, GFile *file);
std::string thumbnail_dir();
std::string thumbnail_cache_path(const char *uri);
void thumbnail_pool_init();
// Takes references to cancellable and file.
void thumbnail_queue(FilesWindow *w, GFile *file, const char *name, gint64 mtime);
// Steps 1-5 of the worker: fills job->result. Safe on any thread.
void thumbnail_make(ThumbnailJob *job);
void thumbnail_worker(gpointer job, gpointer data);
gboolean thumbnail_done(gpointer job);
void thumbnail_job_free(ThumbnailJob *job);

// File operations: each runs on a worker thread of its own; questions and
// the summary go to the main thread.
enum OpKind : uint32_t { OP_COPY, OP_MOVE, OP_LINK, OP_TRASH, OP_DELETE, OP_EXTRACT, OP_COMPRESS };
enum ConflictAnswer : int32_t {
  ANSWER_NONE,
  ANSWER_SKIP,
  ANSWER_KEEP_BOTH,
  ANSWER_REPLACE,  // a file; merge for a folder
  ANSWER_CANCEL,
};
const char *op_kind_verb(OpKind kind);  // untranslated

// One operation: created by file_op_start, used by its worker, freed by
// file_op_finish. The counters are written by the worker alone and read by
// the progress timer; the fields marked "lock" are guarded by lock.
struct FileOp {
  OpKind kind = OP_COPY;
  GList *files = nullptr;  // of GFile, own references
  GFile *destination = nullptr;
  int32_t window_id = 0;
  GCancellable *cancellable = nullptr;
  std::mutex lock;
  std::condition_variable_any wake;
  int32_t answer = 0;          // lock
  int32_t answer_for_all = 0;  // lock
  GFile *question_file = nullptr;  // lock; borrowed from the worker
  bool question_is_folder = false;  // lock
  char *password = nullptr;         // lock
  bool password_was_wrong = false;  // lock
  std::atomic<int64_t> total_bytes{0}, bytes_done{0}, current_file_bytes{0};
  std::atomic<uint32_t> item_count{0};
  std::atomic<int32_t> items_done{0};
  char *current_name = nullptr;  // lock
  char *first_error = nullptr;   // lock
  int32_t error_count = 0;       // lock
  GList *untrashable = nullptr;  // of GFile, own references
  GtkWidget *row = nullptr, *row_label = nullptr, *row_bar = nullptr;  // main thread; row watched weakly
  guint timer = 0;
  int64_t start_time = 0;
  std::set<std::string> hidden_folders;  // worker; folders cleaned of stale hidden copies
  int folder_fd = -1;                     // worker; the folder copies last went into
  std::string folder_path;
};

void file_op_start(FilesWindow *w, OpKind kind, GList *files, GFile *destination);
// Operations started and not yet finished (for waiting on them).
int file_op_running();
gpointer file_op_thread(gpointer op);
gboolean file_op_finish(gpointer op);
bool file_op_copy_tree(FileOp *op, GFile *source, GFile *target, bool merge, bool move);
bool file_op_delete_tree(FileOp *op, GFile *item);
void file_op_count_tree(FileOp *op, GFile *item);
void file_op_set_current(FileOp *op, GFile *file);
void file_op_record_error(FileOp *op, GFile *file, const GError *error);
void file_op_cancel(FileOp *op);
// Worker only: blocks until the main thread answered.
ConflictAnswer file_op_ask_conflict(FileOp *op, GFile *existing, bool is_folder);
gboolean conflict_dialog(gpointer op);
// The dialog conflict_dialog runs, built for op's pending question.
GtkWidget *conflict_dialog_new(FileOp *op);
gboolean file_op_progress_tick(gpointer op);
// The bar's fraction, clamped to 0..1.
double op_fraction(int64_t total_bytes, int64_t bytes_done, int64_t current, int32_t items_done,
                   uint32_t item_count);
GtkWidget *file_op_parent_window(int32_t window_id);
// The name of the n-th copy (n from 1) of name: "a (copy).txt", "a (copy 2).txt".
std::string copy_name(const char *name, int n);
GFile *unique_copy_name(GFile *folder, const char *name);  // new reference
// Whether target is folder itself or lies inside it (real paths for native files).
bool target_inside(GFile *target, GFile *folder);
void confirm_delete(FilesWindow *w, GList *files, bool permanent);
// Where g_file_trash puts a local item: the candidate trash folders and the
// entry name it takes in each; empty for an item without a local path.
struct TrashSlot {
  std::string trash, name;
};
struct TrashPlan {
  std::string path, top;  // the item's path; the mount's top folder for a top-folder trash
  std::vector<TrashSlot> slots;
};
TrashPlan trash_plan(GFile *item);
enum class TrashCheck { Kept, Restored, Lost };
// After a successful g_file_trash: Kept when the entry's information holds
// the original path (or no entry was found); else the item is moved back
// (Restored), or could not be (Lost).
TrashCheck trash_check(const TrashPlan &plan);
// Copies the regular file source (a path, relative to source_folder unless
// absolute; AT_FDCWD for none) to the local path target through a file
// without a name or a hidden file beside target; replace lets it take the
// place of an existing item. On failure nothing is left under either name.
// size: the source's size once it is open.
bool copy_local_file(FileOp *op, int source_folder, const char *source, const char *target, bool replace,
                     int64_t *size, GError **error);
// Removes the hidden files of copies that no process holds any more: in
// folder, or in every folder that copies noted before (at start).
void stale_copies_remove(const std::string &folder);
void stale_copies_remove_noted();
void trash_empty(FilesWindow *w);
void trash_restore(FilesWindow *w);
// Archives: the extract rules and compress formats.
struct ExtractRule {
  const char *suffix;
  const char *command;  // for /bin/sh -c: $1 archive, $2 folder, $3 stem
  const char *needs;    // a program on PATH, "/" (none, own folder) or none
};
struct CompressFormat {
  const char *suffix;
  const char *tar_letter;  // none for zip
  const char *needs;
};
const ExtractRule *extract_rule_find(const char *name);
// The command of the best rule, or none.
const char *extract_rule_lookup(const char *name, const char **suffix, bool *folder);
bool archive_can_extract(GFile *file);
std::string extract_stem(const char *name, const char *suffix);
// The message of a failed tool's standard error.
std::string tool_error_text(const std::string &err);
// Worker steps of extract and compress operations.
void archive_extract(FileOp *op, GFile *archive);
void archive_compress(FileOp *op);
gboolean archive_password_dialog(gpointer op);
GtkWidget *archive_password_dialog_new(FileOp *op);
// The formats whose programs are on PATH, in table order.
std::vector<const CompressFormat *> compress_formats_available();
// The name the Compress popover proposes.
std::string compress_default_name(const char *display_name, bool folder, int count);
struct CompressPopover {
  FilesWindow *window = nullptr;
  GList *items = nullptr;  // of GFile, own references
  GtkWidget *popover = nullptr, *entry = nullptr, *format = nullptr, *error_label = nullptr;
};
GtkWidget *compress_popover(FilesWindow *w);
void compress_popover_activate(CompressPopover *data);
// A popover below the item at path (none: the view's top centre).
GtkWidget *popover_at_item(FilesWindow *w, GtkTreePath *path);
void popup_destroy_idle(GtkWidget *widget);
// A popover's name content: a dim title, the entry, an optional widget and
// the suggested button on one line, then the hidden error label.
struct PopoverNameBox {
  GtkWidget *entry = nullptr, *button = nullptr, *error_label = nullptr;
};
PopoverNameBox popover_name_box(GtkWidget *popover, const char *title, int width_chars, const char *text,
                                GtkWidget *extra, const char *button_label);

// Places: the sidebar, the drive list, bookmarks and servers. The readers of
// the kernel's tables take a root folder ("/" in the program).
struct UsbDrive {
  std::string device;       // without "/dev/"
  std::string label, tooltip;
  std::string mount_point;  // empty when not mounted
};
std::map<std::string, std::string> mount_table_parse(const std::string &text, const std::string &root);
std::map<std::string, std::string> mount_table_read(const std::string &root);
std::string label_unescape(const char *name);
std::map<std::string, std::string> disk_labels_read(const std::string &root);
bool usb_block_is_usb(const std::string &root, const std::string &name);
std::vector<UsbDrive> usb_drive_list(const std::string &root);
struct HostParts {
  std::string user, host, port;
  bool has_user = false, has_port = false;
};
bool server_host_parts(const std::string &uri, HostParts *parts);
bool server_host_parts(GFile *location, HostParts *parts);
// A host that ssh cannot take for an option or split: not empty, no
// leading "-", no blank or control character.
bool server_host_safe(const std::string &host);
std::optional<std::string> ssh_fingerprint_parse(const char *text);
std::vector<std::string> ssh_check_argv(const HostParts &parts, bool accepting);
bool ssh_output_is_dropbear(bool ran, const std::string &out, const std::string &err);
// The address Connect to Server opens for a typed text ("" for nothing).
std::string connect_uri_from_text(const std::string &typed);
// "" for a native folder; control characters become blanks.
std::string bookmark_label(const std::string &uri, const char *base_name_of_folder, bool has_parent);
// The bookmarks file with the line added, or none when the URI is there.
std::optional<std::string> bookmarks_text_add(const std::string &old_text, const std::string &uri,
                                              const std::string &label);
std::string bookmarks_path();

struct ConnectRequest {
  int32_t window_id = 0;
  GFile *location = nullptr;  // own reference
  HostParts parts;
  bool has_host = false;
  std::string fingerprint;
};
GtkWidget *places_sidebar_new(FilesWindow *w);
GtkWidget *sidebar_list_box(GtkWidget *sidebar);
void sidebar_setup(FilesWindow *w);
void drives_watch_start();
void usb_drive_refresh();
void usb_drive_rows_rebuild(FilesWindow *w, const std::vector<UsbDrive> &drives);
void usb_drive_rows_select(FilesWindow *w);
void drive_mount(FilesWindow *w, const char *device, bool mount);
void bookmark_add(FilesWindow *w);
void connect_server_dialog(FilesWindow *w);
// Builds the dialog without running it.
GtkWidget *connect_server_dialog_new(FilesWindow *w, GtkWidget **entry);
void connect_server_open(FilesWindow *w, const char *typed);
void server_connect(FilesWindow *w);
void server_mount(ConnectRequest *r);
void connect_request_fail(ConnectRequest *r, const char *message);
FilesWindow *connect_request_window(ConnectRequest *r);

// Properties.
struct FolderSize {
  int32_t references = 2;
  GtkWidget *size_label = nullptr;
  GCancellable *cancellable = nullptr;
  GList *files = nullptr;
  std::atomic<uint64_t> total_bytes{0};
  std::atomic<int32_t> item_count{0};
};
GtkWidget *properties_dialog(FilesWindow *w, GList *files);
// Adds a row when value is not empty; returns the value label or none.
GtkWidget *properties_row(GtkWidget *grid, int row, const char *label, const char *value);
std::string permission_text(guint32 mode);
// The mode the switch gives: execute bits after read bits, or none.
guint32 executable_mode(guint32 mode, bool on);
void folder_size_worker(GTask *task, gpointer source, gpointer job, GCancellable *cancellable);
void folder_size_count(FolderSize *job, GFile *folder);
void folder_size_done(GObject *source, GAsyncResult *result, gpointer job);
void folder_size_release(FolderSize *job);
void executable_toggled(GtkToggleButton *button, gpointer data);

// Clipboard.
void clipboard_copy_selection(FilesWindow *w, bool cut);
void clipboard_paste(FilesWindow *w, GFile *folder);
void clipboard_get(GtkClipboard *clipboard, GtkSelectionData *data, guint info, gpointer user_data);
void clipboard_clear(GtkClipboard *clipboard, gpointer user_data);
struct PasteRequest {
  int32_t window_id = 0;
  GFile *folder = nullptr;
};
// The files as a URI list, or as their parse names a line each (text).
void selection_data_set_files(GtkSelectionData *sd, GList *files, bool text);
// The copied-files text: "copy" or "cut", then a line per URI, no final newline.
std::string copied_files_text(bool cut, GList *files);
// Parses copied-files text into URIs; *cut from its first line.
std::vector<std::string> copied_files_parse(const char *text, size_t length, bool *cut);

// Drag and drop.
void drop_target_setup(FilesWindow *w, GtkWidget *widget);
// The facts drag_action_choose weighs, and its pure rule.
struct DragFacts {
  bool refused = false;        // no items or target, or a folder into itself
  bool all_in_target = false;  // every item already lies in the target
  bool target_trash = false, window_trash = false;
  GdkDragAction offered = GdkDragAction(0);
  bool same_filesystem = false;
};
GdkDragAction drag_action_rule(const DragFacts &f);
GdkDragAction drag_action_choose(FilesWindow *w, GdkDragContext *context, GList *items, GFile *target);
char *filesystem_id(GFile *file);  // newly allocated, or none
void drag_data_get(GtkWidget *widget, GdkDragContext *context, GtkSelectionData *data, guint info, guint time,
                   gpointer window);
void drag_icon_build(GtkWidget *widget, GdkDragContext *context, gpointer window);
// The drag icon for the first icon and the count (a badge from 2 up).
cairo_surface_t *drag_icon_surface(GdkPixbuf *icon, int count);
void drag_state_clear(FilesWindow *w);
