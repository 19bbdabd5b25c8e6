// The window: actions, header bar, menus, status line, keys, mouse and fullscreen.
#include <glib/gi18n.h>

#include <cmath>

#include "diag.h"
#include "glib/keyfile.h"
#include "image.h"
#include "xdg.h"

// The one state object shared with the drawing area: widgets, view, selection, settings and
// timers. A timer id of 0 means that nothing is pending, so callbacks that end themselves must
// reset their id.
ImageState image;

namespace {

// The first rules match by the widget name that build_window sets. Colours derive from
// currentColor, so they follow light and dark themes.
const char style_sheet[] =
    "#ombel-image .editbar { padding: 2px 4px; }\n"
    "#ombel-image .editbar button:checked { background-image: none; background-color: alpha(currentColor, "
    "0.22); }\n"
    ".ombel-key { padding: 1px 7px; min-width: 10px; border-radius: 4px; border: 1px solid "
    "alpha(currentColor, "
    "0.35); background-color: alpha(currentColor, 0.08); }\n";

void act_open(GSimpleAction *, GVariant *, gpointer) {
  show_open_dialog();
}
void act_prev(GSimpleAction *, GVariant *, gpointer) {
  go_relative(-1);
}
void act_next(GSimpleAction *, GVariant *, gpointer) {
  go_relative(1);
}
void act_zoom_in(GSimpleAction *, GVariant *, gpointer) {
  zoom_by(1.25);
}
void act_zoom_out(GSimpleAction *, GVariant *, gpointer) {
  zoom_by(0.8);
}
void act_zoom_fit(GSimpleAction *, GVariant *, gpointer) {
  zoom_fit();
}
void act_zoom_one(GSimpleAction *, GVariant *, gpointer) {
  zoom_one();
}
void act_fullscreen(GSimpleAction *, GVariant *, gpointer) {
  toggle_fullscreen();
}
// Handles a requested state change. GLib does not store the new state itself when such a handler
// is given, so the check mark moves only when the action's state is set explicitly.
void act_slideshow(GSimpleAction *, GVariant *value, gpointer) {
  set_slideshow(g_variant_get_boolean(value));
}
void act_delay(GSimpleAction *, GVariant *value, gpointer) {
  set_slideshow_delay(g_variant_get_string(value, nullptr));
}
void act_trash(GSimpleAction *, GVariant *, gpointer) {
  trash_current();
}
void act_shortcuts(GSimpleAction *, GVariant *, gpointer) {
  show_shortcuts();
}
void act_about(GSimpleAction *, GVariant *, gpointer) {
  show_about();
}

// Entries without an activate handler rely on GLib's defaults: "slideshow" is boolean and asks for
// the opposite state, "delay" takes a string and asks for that string as its state, which makes
// its menu items behave as radio items.
const GActionEntry view_actions[] = {
    {"open", act_open, nullptr, nullptr, nullptr, {}},
    {"prev", act_prev, nullptr, nullptr, nullptr, {}},
    {"next", act_next, nullptr, nullptr, nullptr, {}},
    {"zoom-in", act_zoom_in, nullptr, nullptr, nullptr, {}},
    {"zoom-out", act_zoom_out, nullptr, nullptr, nullptr, {}},
    {"zoom-fit", act_zoom_fit, nullptr, nullptr, nullptr, {}},
    {"zoom-one", act_zoom_one, nullptr, nullptr, nullptr, {}},
    {"fullscreen", act_fullscreen, nullptr, nullptr, nullptr, {}},
    {"slideshow", nullptr, nullptr, "false", act_slideshow, {}},
    {"delay", nullptr, "s", "'5'", act_delay, {}},
    {"trash", act_trash, nullptr, nullptr, nullptr, {}},
    {"shortcuts", act_shortcuts, nullptr, nullptr, nullptr, {}},
    {"about", act_about, nullptr, nullptr, nullptr, {}},
};

// GTK reads keys up to a null, so at most two of the three slots may be filled.
struct Accel {
  const char *action;
  const char *keys[3];
};
// Shortcuts that GTK handles itself. Plain letters and other keys without an accelerator are in
// key_table.
const Accel accels[] = {
    {"win.open", {"<Primary>o"}},
    {"win.fullscreen", {"F11"}},
    {"win.slideshow", {"F5"}},
    {"win.save", {"<Primary>s"}},
    {"win.save-as", {"<Primary><Shift>s"}},
    {"win.undo", {"<Primary>z"}},
    {"win.new", {"<Primary>n"}},
    {"win.copy", {"<Primary>c"}},
    {"win.shortcuts", {"F1", "<Primary>question"}},
};

// image.window must already be set, because set_action_state looks the action up through it.
void add_actions(GtkWidget *window) {
  GActionMap *map = G_ACTION_MAP(window);
  g_action_map_add_action_entries(map, view_actions, G_N_ELEMENTS(view_actions), nullptr);
  g_action_map_add_action_entries(map, edit_actions, edit_action_count, nullptr);
  g_action_map_add_action_entries(map, plugin_actions, plugin_action_count, nullptr);
  // The table starts the delay at '5'; this replaces it with the saved value so that the right
  // menu item is marked.
  GCharPtr delay(g_strdup_printf("%d", image.settings.slideshow_delay));
  set_action_state("delay", g_variant_new_string(delay.get()));
  for (const Accel &a : accels) gtk_application_set_accels_for_action(image.app, a.action, a.keys);
}

// Adds an unnamed section and returns it for filling. The parent menu holds the only reference
// afterwards, so the result is borrowed and must not be unreferenced by the caller.
GMenu *section(GMenu *menu) {
  GMenu *s = g_menu_new();
  g_menu_append_section(menu, nullptr, G_MENU_MODEL(s));
  g_object_unref(s);
  return s;
}

GMenu *build_main_menu() {
  GMenu *menu = g_menu_new();
  GMenu *zoom = section(menu);
  g_menu_append(zoom, _("Zoom _In"), "win.zoom-in");
  g_menu_append(zoom, _("Zoom O_ut"), "win.zoom-out");
  g_menu_append(zoom, _("_Best Fit"), "win.zoom-fit");
  g_menu_append(zoom, _("Normal Si_ze"), "win.zoom-one");
  GMenu *show = section(menu);
  g_menu_append(show, _("_Slideshow"), "win.slideshow");
  GMenu *delays = g_menu_new();
  // The part after the double colon is the string target: 10 gives "win.delay::10", marked while
  // the action's state is '10'. A value set by hand in the settings, such as 7, marks none of the
  // four.
  for (int d : {3, 5, 10, 30}) {
    GCharPtr label(g_strdup_printf(g_dngettext(nullptr, "%d second", "%d seconds", d), d));
    GCharPtr action(g_strdup_printf("win.delay::%d", d));
    g_menu_append(delays, label.get(), action.get());
  }
  g_menu_append_submenu(show, _("Slideshow _Delay"), G_MENU_MODEL(delays));
  g_object_unref(delays);
  GMenu *file = section(menu);
  g_menu_append(file, _("_Copy"), "win.copy");
  g_menu_append(file, _("Save _As…"), "win.save-as");
  g_menu_append(file, _("_Revert"), "win.revert");
  // Links the live menu model, so plugins added to or removed from it later show up without
  // rebuilding the main menu.
  g_menu_append_submenu(file, _("_Plugins"), G_MENU_MODEL(image.plugins_menu));
  g_menu_append(section(menu), _("Move to the _Trash"), "win.trash");
  GMenu *help = section(menu);
  g_menu_append(help, _("_Keyboard Shortcuts"), "win.shortcuts");
  g_menu_append(help, _("_About Ombel Image"), "win.about");
  return menu;
}

GtkWidget *header_button(const char *icon, const char *tip, const char *action) {
  GtkWidget *b = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_BUTTON);
  gtk_widget_set_tooltip_text(b, tip);
  // The button takes its sensitivity from the action, so disabling the action greys it out as
  // well.
  gtk_actionable_set_action_name(GTK_ACTIONABLE(b), action);
  // Keeps keyboard focus on the view, otherwise Space would press the last clicked button again.
  gtk_widget_set_focus_on_click(b, FALSE);
  return b;
}

void build_header(GtkWidget *window) {
  GtkWidget *bar = gtk_header_bar_new();
  image.header = bar;
  gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(bar), TRUE);
  gtk_header_bar_pack_start(GTK_HEADER_BAR(bar),
                            header_button("document-open-symbolic", _("Open"), "win.open"));
  GtkWidget *nav = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_style_context_add_class(gtk_widget_get_style_context(nav), "linked");
  // Both buttons are kept because update_enabling greys them out directly, while the actions
  // behind them stay enabled.
  image.prev_button = header_button("go-previous-symbolic", _("Previous image"), "win.prev");
  image.next_button = header_button("go-next-symbolic", _("Next image"), "win.next");
  gtk_container_add(GTK_CONTAINER(nav), image.prev_button);
  gtk_container_add(GTK_CONTAINER(nav), image.next_button);
  gtk_header_bar_pack_start(GTK_HEADER_BAR(bar), nav);
  gtk_header_bar_pack_start(GTK_HEADER_BAR(bar),
                            header_button("view-fullscreen-symbolic", _("Fullscreen"), "win.fullscreen"));

  // The plugins menu has to exist before build_main_menu, which links it as a submenu.
  image.plugins_menu = g_menu_new();
  reload_plugins();
  // The reference is kept for popup_context_menu, which shows the same model, and is dropped in
  // on_window_destroy.
  image.main_menu = build_main_menu();
  GtkWidget *menu = gtk_menu_button_new();
  gtk_button_set_image(GTK_BUTTON(menu),
                       gtk_image_new_from_icon_name("open-menu-symbolic", GTK_ICON_SIZE_BUTTON));
  gtk_menu_button_set_menu_model(GTK_MENU_BUTTON(menu), G_MENU_MODEL(image.main_menu));
  gtk_widget_set_focus_on_click(menu, FALSE);
  gtk_header_bar_pack_end(GTK_HEADER_BAR(bar), menu);
  GtkWidget *edit = gtk_toggle_button_new();
  gtk_button_set_image(GTK_BUTTON(edit),
                       gtk_image_new_from_icon_name("applications-graphics-symbolic", GTK_ICON_SIZE_BUTTON));
  gtk_widget_set_tooltip_text(edit, _("Edit mode (E)"));
  gtk_actionable_set_action_name(GTK_ACTIONABLE(edit), "win.edit");
  gtk_widget_set_focus_on_click(edit, FALSE);
  gtk_header_bar_pack_end(GTK_HEADER_BAR(bar), edit);
  gtk_window_set_titlebar(GTK_WINDOW(window), bar);
}

gboolean on_image_button(GtkWidget *, GdkEventButton *event, gpointer);
gboolean on_image_motion(GtkWidget *, GdkEventMotion *event, gpointer);

void build_area() {
  image.vbox = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  image.area = gtk_drawing_area_new();
  gtk_widget_set_hexpand(image.area, TRUE);
  gtk_widget_set_vexpand(image.area, TRUE);
  // A drawing area gets no pointer events unless asked for. Smooth scrolling is requested too,
  // which is why on_image_scroll has a branch for fractional deltas.
  gtk_widget_add_events(image.area, GDK_POINTER_MOTION_MASK | GDK_BUTTON_MOTION_MASK | GDK_BUTTON_PRESS_MASK |
                                        GDK_BUTTON_RELEASE_MASK | GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK);
  g_signal_connect(image.area, "draw", G_CALLBACK(on_image_draw), nullptr);
  g_signal_connect(image.area, "size-allocate", G_CALLBACK(on_area_size_allocate), nullptr);
  g_signal_connect(image.area, "button-press-event", G_CALLBACK(on_image_button), nullptr);
  // Press and release share one handler, which tells them apart by the event type.
  g_signal_connect(image.area, "button-release-event", G_CALLBACK(on_image_button), nullptr);
  g_signal_connect(image.area, "motion-notify-event", G_CALLBACK(on_image_motion), nullptr);
  g_signal_connect(image.area, "scroll-event", G_CALLBACK(on_image_scroll), nullptr);
  gtk_box_pack_start(GTK_BOX(image.vbox), image.area, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(image.window), image.vbox);
  // Keys that go on to GTK (Enter without a selection) reach the view, not a header button.
  gtk_widget_set_can_focus(image.area, TRUE);
  gtk_widget_grab_focus(image.area);
}

gboolean on_delete(GtkWidget *, GdkEvent *, gpointer) {
  // TRUE stops GTK from closing the window, hence the negation: a refused discard keeps it open.
  return !confirm_discard();
}
gboolean on_window_state(GtkWidget *, GdkEventWindowState *event, gpointer);
void on_window_destroy(GtkWidget *, gpointer);

void install_style() {
  GtkCssProvider *css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, style_sheet, -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css), 600);
  // The screen holds its own reference to the provider.
  g_object_unref(css);
}

// The order matters: image.window is set before add_actions and build_area, which both use it, and
// build_area creates the drawing area after the header so that it can take the focus. The signals
// are connected before the window is shown.
void build_window() {
  install_style();
  GtkWidget *window = gtk_application_window_new(image.app);
  image.window = window;
  gtk_widget_set_name(window, "ombel-image");
  gtk_window_set_icon_name(GTK_WINDOW(window), "ombel-image");
  gtk_window_set_default_size(GTK_WINDOW(window), 900, 640);
  add_actions(window);
  build_header(window);
  build_area();
  g_signal_connect(window, "key-press-event", G_CALLBACK(image_key_press), nullptr);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), nullptr);
  g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroy), nullptr);
  static const GtkTargetEntry uris[] = {{const_cast<char *>("text/uri-list"), 0, 0}};
  // With DEFAULT_ALL, GTK does the highlighting, requests the data and finishes the drag; on_drop
  // only handles what arrives.
  gtk_drag_dest_set(window, GTK_DEST_DEFAULT_ALL, uris, 1, GDK_ACTION_COPY);
  g_signal_connect(window, "drag-data-received", G_CALLBACK(on_drop), nullptr);
  queue_status_update();
  gtk_widget_show_all(window);
}

// Status line ------------------------------------------------------------

bool has_current() {
  return image.current_index >= 0 && size_t(image.current_index) < image.image_list.size();
}

// Previous and next need a second image to go to. Actions that work on pixels need a working
// surface, which can be absent even with a current file.
void update_enabling() {
  bool current = has_current(), many = image.image_list.size() > 1;
  gtk_widget_set_sensitive(image.prev_button, current && many);
  gtk_widget_set_sensitive(image.next_button, current && many);
  bool working = image.working_surface != nullptr;
  for (const char *name : {"rotate-left", "rotate-right", "flip-h", "flip-v", "save-as", "copy"})
    set_action_enabled(name, working);
  set_action_enabled("crop", image.has_selection);
  set_action_enabled("new", image.has_selection);
  // Follows the undo list, whereas save and revert follow the modified flag.
  set_action_enabled("undo", image.undo.size() > 0);
  set_action_enabled("save", image.modified);
  set_action_enabled("revert", image.modified);
}

// Builds the text under the title, for example "3 / 12  ·  800 × 600  ·  33 %". The index counts
// from 0 and is shown from 1.
std::string status_subtitle() {
  GCharPtr text;
  unsigned count = image.image_list.size();
  // Without pixels there is no size or scale to show, so only the position in the list is given.
  if (!image.working_surface)
    return GCharPtr(g_strdup_printf("%d / %u", image.current_index + 1, count)).get();
  int percent = static_cast<int>(std::lround(view_scale(image.view) * 100));
  std::string s = GCharPtr(g_strdup_printf("%d / %u  ·  %d × %d  ·  %d %%", image.current_index + 1, count,
                                           image.image_width, image.image_height, percent))
                      .get();
  // A selection takes precedence; the picked colour appears only without one, in edit mode with
  // tool 2.
  if (image.has_selection)
    s += std::string("  ·  ") +
         GCharPtr(g_strdup_printf(_("selection %d × %d"), image.sel_w, image.sel_h)).get();
  else if (image.edit_mode && image.tool == 2 && !image.picked_color.empty())
    s += "  ·  " + image.picked_color;
  return s;
}

void update_titles() {
  GtkHeaderBar *bar = GTK_HEADER_BAR(image.header);
  if (!has_current()) {
    gtk_window_set_title(GTK_WINDOW(image.window), _("Ombel Image"));
    gtk_header_bar_set_title(bar, _("Ombel Image"));
    gtk_header_bar_set_subtitle(bar, nullptr);
    return;
  }
  // File names can be in any encoding. This gives valid UTF-8 for the title, but the result may
  // not work as a path.
  GCharPtr name(g_filename_display_basename(image.image_list[image.current_index].c_str()));
  std::string title = std::string(image.modified ? "*" : "") + name.get();
  gtk_window_set_title(GTK_WINDOW(image.window), title.c_str());
  gtk_header_bar_set_title(bar, title.c_str());
  gtk_header_bar_set_subtitle(bar, status_subtitle().c_str());
}

gboolean update_status(gpointer) {
  // Cleared first, so that a change made from here on can queue another update.
  image.status_idle = 0;
  // The window may be gone by the time the idle callback runs, and the widgets used below with it.
  if (!image.window) return G_SOURCE_REMOVE;
  update_enabling();
  update_titles();
  return G_SOURCE_REMOVE;
}

// Fullscreen and the pointer ----------------------------------------------

gboolean hide_pointer(gpointer) {
  image.pointer_timer = 0;
  if (image.fullscreen && !image.edit_mode) {
    image.pointer_hidden = true;
    update_tool_cursor();
  }
  return G_SOURCE_REMOVE;
}

// Restarts the countdown on each movement in fullscreen. The cursor is set again only if it was
// hidden, so ordinary movements do not touch it.
void show_pointer() {
  if (image.pointer_hidden) {
    image.pointer_hidden = false;
    update_tool_cursor();
  }
  if (image.pointer_timer) g_source_remove(image.pointer_timer);
  image.pointer_timer = g_timeout_add(2000, hide_pointer, nullptr);
}

gboolean on_window_state(GtkWidget *, GdkEventWindowState *event, gpointer) {
  // The event also reports focus, maximising and the like, which do not matter here.
  if (!(event->changed_mask & GDK_WINDOW_STATE_FULLSCREEN)) return FALSE;
  // The flag follows what the window system reports, not what was asked for, so it is also right
  // when the window manager changes the state.
  image.fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  diag_debug("fullscreen %d", image.fullscreen);
  update_edit_bar();
  if (image.fullscreen) {
    show_pointer();
  } else {
    if (image.pointer_timer) g_source_remove(image.pointer_timer);
    // Outside fullscreen the pointer must not vanish, so the countdown ends and a hidden pointer
    // comes back.
    image.pointer_timer = 0;
    image.pointer_hidden = false;
    update_tool_cursor();
    image.slideshow_made_fullscreen = false;
    // Leaving fullscreen by whatever route ends the slideshow; escape_key relies on this.
    set_slideshow(false);
  }
  redraw_view();
  return FALSE;
}

// Takes down what belongs to the window while the rest of the state stays usable, so that
// image_activate can build a new one.
void on_window_destroy(GtkWidget *, gpointer) {
  // These widgets go away with the window. The pointers are cleared before the calls below can
  // reach them.
  image.edit_bar = image.color_button = image.width_spin = nullptr;
  if (image.settings_dirty) save_image_settings();
  // A callback still pending here would otherwise run after its window is gone.
  for (guint *timer : {&image.pointer_timer, &image.slideshow_timer, &image.status_idle})
    if (*timer) g_source_remove(*timer), *timer = 0;
  clear_image();
  view_free();
  g_clear_object(&image.main_menu);
  g_clear_object(&image.plugins_menu);
  // Tells update_status to do nothing and image_activate to build a window again.
  image.window = nullptr;
}

// Mouse -------------------------------------------------------------------

void popup_context_menu(GdkEventButton *event) {
  GMenu *menu = g_menu_new();
  if (image.fullscreen) {
    GMenu *nav = section(menu);
    g_menu_append(nav, _("_Previous Image"), "win.prev");
    g_menu_append(nav, _("_Next Image"), "win.next");
    g_menu_append(nav, _("Leave _Fullscreen"), "win.fullscreen");
  }
  g_menu_append_section(menu, nullptr, G_MENU_MODEL(image.main_menu));
  GtkWidget *popup = gtk_menu_new_from_model(G_MENU_MODEL(menu));
  g_object_unref(menu);
  // Attaching gives the popup access to the window's "win." actions; without it the items would be
  // insensitive.
  gtk_menu_attach_to_widget(GTK_MENU(popup), image.window, nullptr);
  // Each popup is used once, so it is destroyed when the menu closes.
  g_signal_connect(popup, "selection-done", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_menu_popup_at_pointer(GTK_MENU(popup), reinterpret_cast<GdkEvent *>(event));
}

void button_press(GdkEventButton *event) {
  // GTK delivers a double click as two ordinary presses followed by this event. The second press
  // may have started a drag, which is stopped before the fullscreen switch.
  if (event->type == GDK_2BUTTON_PRESS) {
    if (event->button == 1 && !image.edit_mode) {
      image.drag_scrolling = false;
      toggle_fullscreen();
    }
    return;
  }
  // Leaves out the triple-click event, whose single presses have been handled already.
  if (event->type != GDK_BUTTON_PRESS) return;
  // In edit mode the left button belongs to the tools, even when there is no image to work on. The
  // middle button can still drag the view.
  if (event->button == 1 && image.edit_mode) {
    if (image.working_surface) tool_press(event);
    return;
  }
  // An image that fits has nothing to scroll, so no drag starts and later motion is ignored.
  if ((event->button == 1 || event->button == 2) &&
      image_larger_than_view(image.view, view_scale(image.view)))
    start_drag_scroll(event);
  else if (event->button == 3)
    popup_context_menu(event);
  else if (event->button == 8)
    go_relative(-1);
  else if (event->button == 9)
    go_relative(1);
}

gboolean on_image_button(GtkWidget *, GdkEventButton *event, gpointer) {
  if (event->type != GDK_BUTTON_RELEASE) {
    button_press(event);
    return TRUE;
  }
  if (event->button == 1 || event->button == 2) image.drag_scrolling = false;
  // Called on each left release, also when no tool_press came before, for example after dragging
  // the view outside edit mode.
  if (event->button == 1) tool_release();
  return TRUE;
}

// Sends a movement to at most one user. Tools other than 0 get it whenever the left button is held
// in edit mode; tool 0 only once image.selecting is set; drag scrolling comes last.
gboolean on_image_motion(GtkWidget *, GdkEventMotion *event, gpointer) {
  // Comes before the dispatch, so that moving without a button also brings the pointer back.
  if (image.fullscreen) show_pointer();
  bool b1 = event->state & GDK_BUTTON1_MASK, b2 = event->state & GDK_BUTTON2_MASK;
  if (b1 && image.edit_mode && image.tool != 0 && image.working_surface)
    tool_motion(event);
  else if (b1 && image.selecting)
    tool_motion(event);
  else if ((b1 || b2) && image.drag_scrolling)
    drag_scroll_motion(event);
  return TRUE;
}

// Keys --------------------------------------------------------------------

using KeyStep = void (*)(int);
// One action with up to four keys. Unused slots are 0 and are skipped by table_key; what arg means
// depends on the step function.
struct KeyRow {
  guint keys[4];
  KeyStep step;
  int arg;
};

void key_go(int d) {
  go_relative(d);
}
void key_first_last(int last) {
  last ? go_last() : go_first();
}
void key_scroll_x(int d) {
  scroll_or_go(d, 0);
}
void key_scroll_y(int d) {
  scroll_or_go(0, d);
}
void key_zoom(int in) {
  // The two factors cancel out: 100 % goes to 125 % and back to 100 %.
  zoom_by(in ? 1.25 : 0.8);
}
void key_fit_one(int one) {
  one ? zoom_one() : zoom_fit();
}
void key_fullscreen(int) {
  toggle_fullscreen();
}
void key_slideshow(int) {
  // The timer id doubles as the on/off state, so the key toggles the slideshow.
  set_slideshow(!image.slideshow_timer);
}
void key_quit(int) {
  // Closing goes through delete-event, so on_delete can still ask about unsaved changes.
  gtk_window_close(GTK_WINDOW(image.window));
}
void key_edit(int) {
  set_edit_mode(!image.edit_mode);
}
void key_tool(int kind) {
  // The order must match the arguments in key_table: m passes 0, d passes 1 and i passes 2.
  static const char *const names[] = {"select", "pencil", "picker"};
  set_tool_by_name(names[kind]);
  set_edit_mode(true);
}
void key_width(int d) {
  // The step is relative to the stored width; set_pencil_width receives the sum unchecked by this
  // function.
  set_pencil_width(image.settings.pencil_width + d);
}
void key_rotate(int right) {
  rotate_image(right);
}
void key_flip(int horizontal) {
  flip_image(horizontal);
}
void key_trash(int) {
  trash_current();
}

// Keyvals are compared exactly, so letter case counts: r passes 1 to key_rotate and R passes 0.
// Numeric keypad keys have their own keyvals and are listed beside the main ones.
const KeyRow key_table[] = {
    {{GDK_KEY_space, GDK_KEY_n, GDK_KEY_Page_Down, GDK_KEY_KP_Page_Down}, key_go, 1},
    {{GDK_KEY_p, GDK_KEY_BackSpace, GDK_KEY_Page_Up, GDK_KEY_KP_Page_Up}, key_go, -1},
    {{GDK_KEY_Home, GDK_KEY_KP_Home}, key_first_last, 0},
    {{GDK_KEY_End, GDK_KEY_KP_End}, key_first_last, 1},
    {{GDK_KEY_Left, GDK_KEY_KP_Left}, key_scroll_x, -1},
    {{GDK_KEY_Right, GDK_KEY_KP_Right}, key_scroll_x, 1},
    {{GDK_KEY_Up, GDK_KEY_KP_Up}, key_scroll_y, -1},
    {{GDK_KEY_Down, GDK_KEY_KP_Down}, key_scroll_y, 1},
    {{GDK_KEY_plus, GDK_KEY_equal, GDK_KEY_KP_Add}, key_zoom, 1},
    {{GDK_KEY_minus, GDK_KEY_KP_Subtract}, key_zoom, 0},
    {{GDK_KEY_0, GDK_KEY_KP_0}, key_fit_one, 0},
    {{GDK_KEY_1, GDK_KEY_KP_1}, key_fit_one, 1},
    {{GDK_KEY_f}, key_fullscreen, 0},
    {{GDK_KEY_s}, key_slideshow, 0},
    {{GDK_KEY_q}, key_quit, 0},
    {{GDK_KEY_e}, key_edit, 0},
    {{GDK_KEY_m}, key_tool, 0},
    {{GDK_KEY_d}, key_tool, 1},
    {{GDK_KEY_i}, key_tool, 2},
    {{GDK_KEY_bracketleft}, key_width, -1},
    {{GDK_KEY_bracketright}, key_width, 1},
    {{GDK_KEY_r}, key_rotate, 1},
    {{GDK_KEY_R}, key_rotate, 0},
    {{GDK_KEY_h}, key_flip, 1},
    {{GDK_KEY_v}, key_flip, 0},
    {{GDK_KEY_Delete, GDK_KEY_KP_Delete}, key_trash, 0},
};

// Undoes one layer per press: first the selection, then a slideshow, then fullscreen. With a
// selection during a fullscreen slideshow, the first Escape only clears the selection.
bool escape_key() {
  if (image.has_selection || image.selecting) {
    clear_selection();
  } else if (image.slideshow_timer && !image.slideshow_made_fullscreen) {
    set_slideshow(false);
  } else if (image.fullscreen) {
    gtk_window_unfullscreen(GTK_WINDOW(image.window));
  }
  return true;
}

// The first matching row wins, so a key listed twice would only run its earlier row.
bool table_key(guint keyval) {
  for (const KeyRow &row : key_table)
    for (guint k : row.keys)
      if (k && k == keyval) {
        row.step(row.arg);
        return true;
      }
  return false;
}

}  // namespace

// Runs before GTK's own key handling. Returning FALSE passes the key on to accelerators and the
// focused widget; TRUE ends it here.
gboolean image_key_press(GtkWidget *, GdkEventKey *event, gpointer) {
  // Keeps only real modifiers, so Caps Lock or Num Lock does not disable the shortcuts.
  GdkModifierType mods = GdkModifierType(event->state & gtk_accelerator_get_default_mod_mask());
  if (mods == GDK_CONTROL_MASK) {
    // Lower case makes Ctrl+Q and Ctrl+W work with Caps Lock on as well.
    guint lower = gdk_keyval_to_lower(event->keyval);
    if (lower == GDK_KEY_q || lower == GDK_KEY_w) {
      gtk_window_close(GTK_WINDOW(image.window));
      return TRUE;
    }
    // Other Ctrl keys, such as Ctrl+O, have to reach the accelerators set in add_actions.
    return FALSE;
  }
  // Shift is let through because keys such as plus and R may need it; combinations with Alt and
  // other modifiers are left to GTK.
  if (mods & ~GDK_SHIFT_MASK) return FALSE;
  if (event->keyval == GDK_KEY_Escape) return escape_key();
  if (event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter) {
    if (!image.has_selection) return FALSE;
    crop_to_selection();
    return TRUE;
  }
  return table_key(event->keyval);
}

// Can be called again while the application runs. A second activation only raises the existing
// window and does not force it into fullscreen again.
void image_activate(GApplication *, gpointer) {
  bool built = false;
  if (!image.window) {
    build_window();
    built = true;
  }
  gtk_window_present(GTK_WINDOW(image.window));
  if (built && image.start_fullscreen) gtk_window_fullscreen(GTK_WINDOW(image.window));
}

// Blocks in its own main loop until the dialog is closed, so timers and idle callbacks can run
// meanwhile.
void show_error(const char *message, const char *detail) {
  // The texts are passed through "%s" because a file name in them may contain a percent sign.
  GtkWidget *d = gtk_message_dialog_new(GTK_WINDOW(image.window), GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                        GTK_BUTTONS_CLOSE, "%s", message);
  if (detail) gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(d), "%s", detail);
  gtk_dialog_run(GTK_DIALOG(d));
  gtk_widget_destroy(d);
}

// Merges many changes into one update: while an idle callback is pending, further calls do
// nothing. Cheap enough to call after each change.
void queue_status_update() {
  if (!image.status_idle) image.status_idle = g_idle_add(update_status, nullptr);
}

// Only sends the request; image.fullscreen changes later, when on_window_state hears about it.
void toggle_fullscreen() {
  if (image.fullscreen)
    gtk_window_unfullscreen(GTK_WINDOW(image.window));
  else
    gtk_window_fullscreen(GTK_WINDOW(image.window));
}

void update_tool_cursor() {
  // Before the area is realized it has no GDK window to set a cursor on.
  if (!image.area || !gtk_widget_get_realized(image.area)) return;
  GdkDisplay *display = gtk_widget_get_display(image.area);
  // Left null outside edit mode, which makes the area use its parent's cursor.
  GdkCursor *cursor = nullptr;
  if (image.pointer_hidden) {
    cursor = gdk_cursor_new_for_display(display, GDK_BLANK_CURSOR);
  } else if (image.edit_mode) {
    cursor = gdk_cursor_new_from_name(display, image.tool == 1 ? "pencil" : "crosshair");
    // Not every cursor theme has a pencil, and the lookup then returns null.
    if (!cursor) cursor = gdk_cursor_new_from_name(display, "crosshair");
  }
  gdk_window_set_cursor(gtk_widget_get_window(image.area), cursor);
  // The GDK window keeps its own reference.
  if (cursor) g_object_unref(cursor);
}

// Starts from the loaded key file and writes the settings into it before saving.
void save_image_settings() {
  std::string path = ombel_user_config("image.conf");
  KeyFilePtr kf = keyfile_load_for_update(path);
  write_image_settings(kf.get(), image.settings);
  image.settings_dirty = false;
  GCharPtr folder(g_path_get_dirname(path.c_str()));
  // The folder may not exist yet on a first run. A failure is only logged, so closing the window
  // is not held up by a dialog.
  if (!make_dirs(folder.get(), 0755) || !keyfile_save(kf.get(), path)) diag_errno("%s", path.c_str());
}

void set_action_enabled(const char *name, bool on) {
  GAction *a = g_action_map_lookup_action(G_ACTION_MAP(image.window), name);
  // A name without an action is ignored.
  if (a) g_simple_action_set_enabled(G_SIMPLE_ACTION(a), on);
}

void set_action_state(const char *name, GVariant *state) {
  GAction *a = g_action_map_lookup_action(G_ACTION_MAP(image.window), name);
  // GLib takes over a floating variant when the state is set. Without an action nobody would, so
  // it is sunk and released here; callers can pass a new variant and forget it either way.
  if (a)
    g_simple_action_set_state(G_SIMPLE_ACTION(a), state);
  else
    g_variant_unref(g_variant_ref_sink(state));
}
