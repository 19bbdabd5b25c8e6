// A file window: header bar, menu, search bar, sidebar, views, overlays,
// its actions and what happens when it closes.
#include <malloc.h>

#include <cstring>

#include "diag.h"
#include "files_window.h"
#include "glib/keyfile.h"
#include "xdg.h"

namespace {

// The new window opens on the same folder; a null folder would open the home folder.
void action_new_window(GSimpleAction *, GVariant *, gpointer data) {
  files_window_new(static_cast<FilesWindow *>(data)->current_folder);
}
void action_terminal(GSimpleAction *, GVariant *, gpointer data) {
  open_terminal_here(static_cast<FilesWindow *>(data));
}
void action_root(GSimpleAction *, GVariant *, gpointer data) {
  files_open_elevated(static_cast<FilesWindow *>(data));
}
void action_new_folder(GSimpleAction *, GVariant *, gpointer data) {
  new_folder_start(static_cast<FilesWindow *>(data));
}
void action_new_file(GSimpleAction *, GVariant *, gpointer data) {
  new_file_start(static_cast<FilesWindow *>(data));
}
void action_bookmark(GSimpleAction *, GVariant *, gpointer data) {
  bookmark_add(static_cast<FilesWindow *>(data));
}
void action_connect(GSimpleAction *, GVariant *, gpointer data) {
  connect_server_dialog(static_cast<FilesWindow *>(data));
}
void action_about(GSimpleAction *, GVariant *, gpointer data) {
  auto *w = static_cast<FilesWindow *>(data);
  GtkWidget *dialog = about_dialog_new(w->window);
  // The dialog is the first argument of the signal, so gtk_widget_destroy can be connected
  // directly and any response closes it.
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_window_present(GTK_WINDOW(dialog));
}
// The window is not used: the icon size is shared, and view_zoom lays out the grids of all
// windows.
void action_zoom_in(GSimpleAction *, GVariant *, gpointer) {
  view_zoom(1);
}
void action_zoom_out(GSimpleAction *, GVariant *, gpointer) {
  view_zoom(-1);
}
// Gets the requested state, already turned round by GSimpleAction. With a handler like this one
// GLib does not store the state itself; the check mark moves when g_simple_action_set_state is
// called.
void action_hidden(GSimpleAction *, GVariant *value, gpointer) {
  view_hidden_set(g_variant_get_boolean(value));
}
// A name that is not a sort key gives a negative number and is ignored. The direction is kept,
// unlike a click on a list header, which starts a new column ascending.
void action_sort(GSimpleAction *, GVariant *value, gpointer) {
  int key = sort_key_from_name(g_variant_get_string(value, nullptr));
  if (key >= 0) view_sort_set(key, files_settings.sort_reversed);
}
void action_reverse(GSimpleAction *, GVariant *value, gpointer) {
  view_sort_set(files_settings.sort, g_variant_get_boolean(value));
}

// Entries with a null activate handler hold a state: "hidden" and "reverse" switch on and off,
// "sort" takes a string and works as a radio group. States are written as GVariant text, hence the
// inner quotes in 'name'. The menu refers to these names with "win." in front, so a renamed entry
// must be renamed there as well.
const GActionEntry window_actions[] = {
    {"new-folder", action_new_folder, nullptr, nullptr, nullptr, {}},
    {"new-file", action_new_file, nullptr, nullptr, nullptr, {}},
    {"new-window", action_new_window, nullptr, nullptr, nullptr, {}},
    {"terminal", action_terminal, nullptr, nullptr, nullptr, {}},
    {"root", action_root, nullptr, nullptr, nullptr, {}},
    {"zoom-in", action_zoom_in, nullptr, nullptr, nullptr, {}},
    {"zoom-out", action_zoom_out, nullptr, nullptr, nullptr, {}},
    {"hidden", nullptr, nullptr, "false", action_hidden, {}},
    {"sort", nullptr, "s", "'name'", action_sort, {}},
    {"reverse", nullptr, nullptr, "false", action_reverse, {}},
    {"about", action_about, nullptr, nullptr, nullptr, {}},
    {"connect", action_connect, nullptr, nullptr, nullptr, {}},
    {"bookmark", action_bookmark, nullptr, nullptr, nullptr, {}},
};

// Adds the actions and then replaces the states from the table with the saved settings. The states
// are set directly, without a change request, so action_hidden, action_sort and action_reverse do
// not run while a window is being built.
void window_actions_add(FilesWindow *w) {
  GActionMap *map = G_ACTION_MAP(w->window);
  g_action_map_add_action_entries(map, window_actions, G_N_ELEMENTS(window_actions), w);
  auto state = [&](const char *name, GVariant *value) {
    // The new value is floating and is taken over by the action, so there is nothing to free. The
    // name must be in window_actions, as the lookup result is used unchecked.
    g_simple_action_set_state(G_SIMPLE_ACTION(g_action_map_lookup_action(map, name)), value);
  };
  state("hidden", g_variant_new_boolean(files_settings.show_hidden));
  state("sort", g_variant_new_string(sort_key_name(files_settings.sort)));
  state("reverse", g_variant_new_boolean(files_settings.sort_reversed));
}

void menu_append(GMenu *section, const char *label, const char *action) {
  g_menu_append(section, label, action);
}

// The caller owns the item and may release it once it is in a menu, as files_menu_model does. The
// icon is drawn because the section is shown as a row of buttons.
GMenuItem *zoom_item(const char *label, const char *action, const char *icon) {
  GMenuItem *item = g_menu_item_new(label, action);
  g_menu_item_set_attribute(item, "verb-icon", "s", icon);
  return item;
}

// Takes over the caller's reference, so a section has to be filled before it is passed here and
// not used afterwards.
void section_add(GMenu *menu, GMenu *section) {
  g_menu_append_section(menu, nullptr, G_MENU_MODEL(section));
  g_object_unref(section);
}

// The type must be a GtkButton or a kind of it; the menu and toggle buttons are made here too.
// Focus on click is off so that pressing a header button leaves the keyboard in the view.
GtkWidget *icon_button(GType type, const char *icon, const char *tooltip) {
  GtkWidget *button = GTK_WIDGET(g_object_new(type, nullptr));
  gtk_button_set_image(GTK_BUTTON(button), gtk_image_new_from_icon_name(icon, GTK_ICON_SIZE_BUTTON));
  if (tooltip) gtk_widget_set_tooltip_text(button, tooltip);
  gtk_widget_set_focus_on_click(button, FALSE);
  return button;
}

void add_class(GtkWidget *widget, const char *name) {
  gtk_style_context_add_class(gtk_widget_get_style_context(widget), name);
}

// Builds the left and middle of the header. The path bar and the location entry share one place in
// a stack, and files_window_new picks the bar to start with.
void header_start(FilesWindow *w, GtkWidget *header) {
  GtkWidget *nav = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  add_class(nav, "linked");
  w->back_button = icon_button(GTK_TYPE_BUTTON, "go-previous-symbolic", "Back");
  w->forward_button = icon_button(GTK_TYPE_BUTTON, "go-next-symbolic", "Forward");
  gtk_container_add(GTK_CONTAINER(nav), w->back_button);
  gtk_container_add(GTK_CONTAINER(nav), w->forward_button);
  gtk_header_bar_pack_start(GTK_HEADER_BAR(header), nav);

  w->title_stack = gtk_stack_new();
  // Lets the stack be as wide as the child it shows. Otherwise the path bar would always take the
  // width of the 48 character entry.
  gtk_stack_set_hhomogeneous(GTK_STACK(w->title_stack), FALSE);
  w->path_bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  add_class(w->path_bar, "linked");
  add_class(w->path_bar, "ombel-pathbar");
  gtk_widget_set_halign(w->path_bar, GTK_ALIGN_CENTER);
  w->location_entry = gtk_entry_new();
  gtk_entry_set_width_chars(GTK_ENTRY(w->location_entry), 48);
  gtk_stack_add_named(GTK_STACK(w->title_stack), w->path_bar, "bar");
  gtk_stack_add_named(GTK_STACK(w->title_stack), w->location_entry, "entry");
  gtk_header_bar_set_custom_title(GTK_HEADER_BAR(header), w->title_stack);
}

void view_switch_clicked(GtkButton *, gpointer data) {
  auto *w = static_cast<FilesWindow *>(data);
  // In grid mode the comparison is true and asks for the list; in list mode it asks for the grid.
  view_switch(w, w->view_mode == 0);
}

// Must run before main_box_build, which binds the search bar to the search button created here.
void header_end(FilesWindow *w, GtkWidget *header) {
  GtkWidget *menu = icon_button(GTK_TYPE_MENU_BUTTON, "open-menu-symbolic", nullptr);
  GMenuModel *model = files_menu_model();
  gtk_menu_button_set_menu_model(GTK_MENU_BUTTON(menu), model);
  // The button holds its own reference to the model, so ours can go.
  g_object_unref(model);
  // The icon shows the view a click leads to, not the current one; view_switch follows the same
  // rule through view_switch_image.
  GtkWidget *view = icon_button(GTK_TYPE_BUTTON, w->view_mode ? "view-grid-symbolic" : "view-list-symbolic",
                                "Grid or list (Ctrl+1, Ctrl+2)");
  w->view_switch_image = gtk_button_get_image(GTK_BUTTON(view));
  g_signal_connect(view, "clicked", G_CALLBACK(view_switch_clicked), w);
  w->search_button = icon_button(GTK_TYPE_TOGGLE_BUTTON, "edit-find-symbolic", "Search (Ctrl+F)");
  // Widgets packed at the end fill from the right edge inwards, so the menu ends up rightmost,
  // with the view button and then the search button to its left.
  gtk_header_bar_pack_end(GTK_HEADER_BAR(header), menu);
  gtk_header_bar_pack_end(GTK_HEADER_BAR(header), view);
  gtk_header_bar_pack_end(GTK_HEADER_BAR(header), w->search_button);
}

// Returns the places sidebar alone, or a scroller that stacks it with the drives, a separator and
// a second places sidebar for the bookmarks. In the first case drive_list, bookmarks_separator and
// bookmarks_sidebar are not set here, so code using them has to allow for that.
GtkWidget *sidebar_build(FilesWindow *w) {
  w->places_sidebar = places_sidebar_new(w);
  if (!files_drive_list_enabled()) return w->places_sidebar;
  GtkWidget *scroller = gtk_scrolled_window_new(nullptr, nullptr);
  // No horizontal scrolling: the column is as wide as its contents ask for and scrolls just up and
  // down.
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  add_class(scroller, "sidebar");
  add_class(scroller, "ombel-side");
  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  w->drive_list = gtk_list_box_new();
  add_class(w->drive_list, "ombel-usb");
  w->bookmarks_separator = gtk_separator_new(GTK_ORIENTATION_HORIZONTAL);
  add_class(w->bookmarks_separator, "ombel-bm-sep");
  w->bookmarks_sidebar = places_sidebar_new(w);
  for (GtkWidget *child : {w->places_sidebar, w->drive_list, w->bookmarks_separator, w->bookmarks_sidebar})
    gtk_container_add(GTK_CONTAINER(box), child);
  gtk_container_add(GTK_CONTAINER(scroller), box);
  return scroller;
}

// Built for each window whatever folder it opens on; files_window_new hides it again after showing
// the widgets.
GtkWidget *trash_bar_build(FilesWindow *w) {
  w->trash_bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  add_class(w->trash_bar, "ombel-trash");
  gtk_container_add(GTK_CONTAINER(w->trash_bar),
                    gtk_image_new_from_icon_name("user-trash-symbolic", GTK_ICON_SIZE_MENU));
  gtk_container_add(GTK_CONTAINER(w->trash_bar), gtk_label_new("Trash"));
  w->empty_trash_button = gtk_button_new_with_mnemonic("_Empty Trash");
  add_class(w->empty_trash_button, "destructive-action");
  gtk_box_pack_end(GTK_BOX(w->trash_bar), w->empty_trash_button, FALSE, FALSE, 0);
  // The swapped form passes w as the first argument instead of the button, so trash_empty needs no
  // wrapper.
  g_signal_connect_swapped(w->empty_trash_button, "clicked", G_CALLBACK(trash_empty), w);
  return w->trash_bar;
}

// The first class may be null, the second may not. The label lies on top of the views, and
// pass-through lets clicks and scrolling reach the items under it.
GtkWidget *overlay_label(GtkWidget *overlay, const char *cls1, const char *cls2) {
  GtkWidget *label = gtk_label_new(nullptr);
  if (cls1) add_class(label, cls1);
  add_class(label, cls2);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), label);
  gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(overlay), label, TRUE);
  return label;
}

// Creates the views bare; columns, renderers and handlers come later from views_setup. The status
// and empty labels are overlays, so showing or hiding them does not move the views.
GtkWidget *views_build(FilesWindow *w) {
  GtkWidget *overlay = gtk_overlay_new();
  w->view_stack = gtk_stack_new();
  w->grid_scroller = gtk_scrolled_window_new(nullptr, nullptr);
  w->list_scroller = gtk_scrolled_window_new(nullptr, nullptr);
  w->grid_view = gtk_icon_view_new();
  w->list_view = gtk_tree_view_new();
  gtk_container_add(GTK_CONTAINER(w->grid_scroller), w->grid_view);
  gtk_container_add(GTK_CONTAINER(w->list_scroller), w->list_view);
  // The names "grid" and "list" are used again by view_switch and files_window_new to choose the
  // visible page.
  gtk_stack_add_named(GTK_STACK(w->view_stack), w->grid_scroller, "grid");
  gtk_stack_add_named(GTK_STACK(w->view_stack), w->list_scroller, "list");
  gtk_container_add(GTK_CONTAINER(overlay), w->view_stack);

  w->status_label = overlay_label(overlay, "background", "ombel-status");
  gtk_widget_set_halign(w->status_label, GTK_ALIGN_END);
  gtk_widget_set_valign(w->status_label, GTK_ALIGN_END);
  gtk_label_set_ellipsize(GTK_LABEL(w->status_label), PANGO_ELLIPSIZE_MIDDLE);
  gtk_label_set_max_width_chars(GTK_LABEL(w->status_label), 60);
  w->empty_label = overlay_label(overlay, nullptr, "ombel-empty");
  gtk_widget_set_halign(w->empty_label, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(w->empty_label, GTK_ALIGN_CENTER);
  gtk_label_set_line_wrap(GTK_LABEL(w->empty_label), TRUE);
  gtk_label_set_justify(GTK_LABEL(w->empty_label), GTK_JUSTIFY_CENTER);
  return overlay;
}

// From top to bottom: the trash bar, the views and the box for running operations. The views alone
// expand, so the other two take height from them when shown.
GtkWidget *content_build(FilesWindow *w) {
  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(box), trash_bar_build(w));
  GtkWidget *views = views_build(w);
  gtk_box_pack_start(GTK_BOX(box), views, TRUE, TRUE, 0);
  w->ops_box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  add_class(w->ops_box, "ombel-ops");
  gtk_container_add(GTK_CONTAINER(box), w->ops_box);
  return box;
}

GtkWidget *main_box_build(FilesWindow *w) {
  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  if (files_is_root()) {
    GtkWidget *root = gtk_label_new("Root");
    add_class(root, "ombel-root");
    gtk_container_add(GTK_CONTAINER(box), root);
  }
  w->search_bar = gtk_search_bar_new();
  w->search_entry = gtk_search_entry_new();
  gtk_entry_set_width_chars(GTK_ENTRY(w->search_entry), 36);
  add_class(w->search_entry, "ombel-search");
  gtk_container_add(GTK_CONTAINER(w->search_bar), w->search_entry);
  // Tells the bar which entry it serves, as the entry is wrapped inside it.
  gtk_search_bar_connect_entry(GTK_SEARCH_BAR(w->search_bar), GTK_ENTRY(w->search_entry));
  // Keeps the button and the bar in step both ways: pressing the button opens the bar, and closing
  // the bar by key releases the button. Creation copies the button's state to the bar, so the bar
  // starts closed.
  g_object_bind_property(w->search_button, "active", w->search_bar, "search-mode-enabled",
                         GBindingFlags(G_BINDING_BIDIRECTIONAL | G_BINDING_SYNC_CREATE));
  gtk_container_add(GTK_CONTAINER(box), w->search_bar);
  w->paned = gtk_paned_new(GTK_ORIENTATION_HORIZONTAL);
  // The first FALSE keeps the sidebar's width when the window grows, and the second stops it from
  // shrinking below its minimum. The content takes the extra space instead.
  gtk_paned_pack1(GTK_PANED(w->paned), sidebar_build(w), FALSE, FALSE);
  gtk_paned_pack2(GTK_PANED(w->paned), content_build(w), TRUE, FALSE);
  gtk_paned_set_position(GTK_PANED(w->paned), files_settings.sidebar);
  gtk_box_pack_start(GTK_BOX(box), w->paned, TRUE, TRUE, 0);
  return box;
}

// A file with a parent shows its folder with the file selected; anything
// else (a folder, a mountable, nothing there) is opened as a folder.
void location_open(FilesWindow *w, GFile *location) {
  // Waits for the answer and follows symbolic links, so a link to a folder opens as a folder. A
  // location that does not exist gives the unknown type and is tried as a folder too.
  GFileType type = g_file_query_file_type(location, G_FILE_QUERY_INFO_NONE, nullptr);
  GFile *parent = g_file_get_parent(location);
  bool file = type != G_FILE_TYPE_DIRECTORY && type != G_FILE_TYPE_MOUNTABLE && type != G_FILE_TYPE_UNKNOWN;
  if (file && parent) {
    // The name is stored before navigating, so it is in place however soon the load ends. For
    // /tmp/a.txt the window opens /tmp with "a.txt" as the name to select. A name still waiting
    // from an earlier call is replaced.
    g_free(w->select_after_load);
    w->select_after_load = g_file_get_basename(location);
    files_navigate(w, parent, false);
  } else {
    files_navigate(w, location, false);
  }
  if (parent) g_object_unref(parent);
}

// Hands freed heap memory back to the system. It runs once per timer, as returning G_SOURCE_REMOVE
// ends the source.
gboolean trim_memory(gpointer) {
  malloc_trim(0);
  return G_SOURCE_REMOVE;
}

// Removes handlers by their data pointer alone, so it finds them whatever the signal or function,
// provided they were connected with w as data. gtk_container_forall also visits internal children.
// Objects that are not widgets, such as a tree selection, are not reached.
void widget_tree_disconnect(GtkWidget *widget, gpointer data) {
  g_signal_handlers_disconnect_matched(widget, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, data);
  if (GTK_IS_CONTAINER(widget)) gtk_container_forall(GTK_CONTAINER(widget), widget_tree_disconnect, data);
}

}  // namespace

// Builds a new menu on each call, and the caller owns it. Each section is released as soon as the
// menu holds it.
GMenuModel *files_menu_model() {
  GMenu *menu = g_menu_new();
  GMenu *zoom = g_menu_new();
  GMenuItem *out = zoom_item("Zoom Out", "win.zoom-out", "zoom-out-symbolic");
  GMenuItem *in = zoom_item("Zoom In", "win.zoom-in", "zoom-in-symbolic");
  g_menu_append_item(zoom, out);
  g_menu_append_item(zoom, in);
  g_object_unref(out);
  g_object_unref(in);
  GMenuItem *zoom_section = g_menu_item_new_section(nullptr, G_MENU_MODEL(zoom));
  // Asks for the section to be drawn as a row of icon buttons instead of ordinary entries;
  // zoom_item supplies the icons.
  g_menu_item_set_attribute(zoom_section, "display-hint", "s", "horizontal-buttons");
  g_menu_append_item(menu, zoom_section);
  g_object_unref(zoom_section);
  g_object_unref(zoom);

  GMenu *create = g_menu_new();
  menu_append(create, "New _Folder…", "win.new-folder");
  menu_append(create, "New _Empty File…", "win.new-file");
  menu_append(create, "New _Window", "win.new-window");
  menu_append(create, "Open _Terminal Here", "win.terminal");
  // Decided when the menu is built, so a window that is already open keeps the entry, or its
  // absence.
  if (ombel_su_available()) menu_append(create, "Open as _Root", "win.root");
  section_add(menu, create);

  GMenu *places = g_menu_new();
  menu_append(places, "Add to _Bookmarks", "win.bookmark");
  menu_append(places, "Connect to _Server…", "win.connect");
  section_add(menu, places);

  GMenu *hidden = g_menu_new();
  menu_append(hidden, "Show _Hidden Files", "win.hidden");
  section_add(menu, hidden);

  GMenu *sort = g_menu_new();
  // The part after "::" is the string passed to the "sort" action. The entry whose string equals
  // the action's state is marked, so these strings must match the names used by sort_key_name.
  menu_append(sort, "Sort by _Name", "win.sort::name");
  menu_append(sort, "Sort by _Size", "win.sort::size");
  menu_append(sort, "Sort by _Date", "win.sort::mtime");
  menu_append(sort, "Sort by _Type", "win.sort::type");
  menu_append(sort, "_Reversed Order", "win.reverse");
  section_add(menu, sort);

  GMenu *about = g_menu_new();
  menu_append(about, "_About Ombel Files", "win.about");
  section_add(menu, about);
  return G_MENU_MODEL(menu);
}

// A saved size larger than the monitor's work area opens at the work area's
// size; the settings' minimum stays.
void default_size_fit(GtkWindow *window, int width, int height) {
  // Without a display or a monitor the saved size is used as it is.
  GdkDisplay *display = gdk_display_get_default();
  GdkMonitor *monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
  // Some display systems name no primary monitor, so the first one is used instead.
  if (!monitor && display) monitor = gdk_display_get_monitor(display, 0);
  if (monitor) {
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    // The minimum is applied last and wins over a smaller work area. A saved width of 2400 on an
    // area of 1920 opens at 1920. An empty area is ignored.
    if (area.width > 0) width = std::max(std::min(width, area.width), FILES_MIN_WIDTH);
    if (area.height > 0) height = std::max(std::min(height, area.height), FILES_MIN_HEIGHT);
  }
  gtk_window_set_default_size(window, width, height);
}

// Builds the widgets, connects them, shows them and then loads the folder. A null location means
// the home folder; a given one still belongs to the caller. The record lives until the window is
// destroyed, so the returned pointer must not be used after that.
FilesWindow *files_window_new(GFile *location) {
  FilesWindow *w = files_record_new();
  w->view_mode = files_settings.view;
  w->window = gtk_application_window_new(files_app());
  gtk_widget_set_name(w->window, "ombel-files");
  default_size_fit(GTK_WINDOW(w->window), files_settings.width, files_settings.height);
  gtk_window_set_icon_name(GTK_WINDOW(w->window), "ombel-files");
  window_actions_add(w);

  GtkWidget *header = gtk_header_bar_new();
  gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(header), TRUE);
  header_start(w, header);
  header_end(w, header);
  gtk_window_set_titlebar(GTK_WINDOW(w->window), header);
  // After the header, because the search bar is bound to a header button, and before the setup
  // calls below, which use the views and the search entry created here.
  gtk_container_add(GTK_CONTAINER(w->window), main_box_build(w));
  views_setup(w);
  search_setup(w);
  navigation_setup(w);

  g_signal_connect(w->window, "delete-event", G_CALLBACK(files_config_save), w);
  g_signal_connect(w->window, "destroy", G_CALLBACK(files_window_destroy), w);

  files_window_list_add(w);
  gtk_widget_show_all(w->window);
  // gtk_widget_show_all has just shown these three as well, so they are hidden after it; hiding
  // them earlier would have no effect.
  gtk_widget_hide(w->ops_box);
  gtk_widget_hide(w->empty_label);
  gtk_widget_hide(w->trash_bar);
  sidebar_setup(w);
  // Also has to follow showing the widgets: a GtkStack does not switch to a page whose widget is
  // not visible.
  gtk_stack_set_visible_child_name(GTK_STACK(w->view_stack), w->view_mode ? "list" : "grid");
  gtk_stack_set_visible_child_name(GTK_STACK(w->title_stack), "bar");

  // The home folder is looked up when no location was given, and just that reference is released
  // below.
  GFile *home = location ? nullptr : home_folder();
  location_open(w, location ? location : home);
  if (home) g_object_unref(home);
  gtk_widget_grab_focus(view_widget(w));
  gtk_window_present(GTK_WINDOW(w->window));
  return w;
}

// The widget that stands for the window's files and takes the focus. A view_mode other than 1
// counts as the grid, in line with list_shown.
GtkWidget *view_widget(FilesWindow *w) {
  if (w->desktop) return w->drawing_area;
  return w->view_mode == 1 ? w->list_view : w->grid_view;
}

// Cuts the ties between the widgets and the record before freeing it. Widgets can outlive this
// call for a moment, and a handler run then would use a freed record.
void files_window_destroy(GtkWidget *, gpointer data) {
  auto *w = static_cast<FilesWindow *>(data);
  // Runs a second later, when the teardown is over and there is memory to return. It gets no
  // window data, so it does not matter that the record is gone by then.
  g_timeout_add_seconds(1, trim_memory, nullptr);
  // Comes before the models are detached, because that can change the selection and send signals
  // to handlers that use w.
  if (w->window) widget_tree_disconnect(w->window, w);
  if (w->list_view) {
    GtkTreeSelection *selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(w->list_view));
    g_signal_handlers_disconnect_matched(selection, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, w);
    // Detaching makes the view drop its reference to the model, so a view that lingers does not
    // keep the folder's rows in memory.
    gtk_tree_view_set_model(GTK_TREE_VIEW(w->list_view), nullptr);
  }
  if (w->grid_view) gtk_icon_view_set_model(GTK_ICON_VIEW(w->grid_view), nullptr);
  // Has to stay last, as w is not valid after it.
  files_record_free(w);
}
