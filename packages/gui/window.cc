// The package manager window: its layout, actions and keys.
#include "window.h"

#include <glib/gi18n-lib.h>
#include <unistd.h>

#include <cstring>

#include "manager-text.h"
#include "pages.h"

static ManagerWindow *the_window;

ManagerWindow *manager_window() { return the_window; }

// --- actions -------------------------------------------------------------------

static ManagerWindow *win_of(gpointer data) { return static_cast<ManagerWindow *>(data); }

static void on_refresh(GSimpleAction *, GVariant *, gpointer data) { manager_refresh(win_of(data)); }

static void on_check_updates(GSimpleAction *, GVariant *, gpointer data) {
  ManagerWindow *w = win_of(data);
  if (!w->admin) {
    manager_error(w, _("Administrator rights are needed"), _("Relaunch as administrator to check for updates."));
    return;
  }
  if (!w->busy) manager_check_updates(w);
}

static void on_doctor(GSimpleAction *, GVariant *, gpointer data) { manager_system_check(win_of(data)); }

static void on_last_run(GSimpleAction *, GVariant *, gpointer data) { activity_show_last(win_of(data)->activity); }

static void on_search_action(GSimpleAction *, GVariant *, gpointer data) {
  ManagerWindow *w = win_of(data);
  if (strcmp(manager_current_page(w), "details") == 0) manager_show_page(w, manager_return_page(w));
  gtk_widget_grab_focus(w->search);
}

static void go_back(ManagerWindow *w) {
  const char *current = manager_current_page(w);
  if (strcmp(current, "details") == 0) {
    char *page = g_strdup(manager_return_page(w));
    manager_show_page(w, page);
    manager_focus_page(w, page);
    g_free(page);
  } else if (strcmp(current, "discover") == 0 && discover_page_in_group(w->discover)) {
    discover_page_back(w->discover);
    manager_focus_page(w, current);
  }
}

static void on_back(GSimpleAction *, GVariant *, gpointer data) { go_back(win_of(data)); }

static void on_quit(GSimpleAction *, GVariant *, gpointer data) { manager_quit(win_of(data)); }
static void on_relaunch(GSimpleAction *, GVariant *, gpointer data) { manager_relaunch(win_of(data)); }
static void on_about(GSimpleAction *, GVariant *, gpointer data) { manager_about(win_of(data)); }

static const GActionEntry window_actions[] = {
    {"refresh", on_refresh, nullptr, nullptr, nullptr, {}},
    {"check-updates", on_check_updates, nullptr, nullptr, nullptr, {}},
    {"doctor", on_doctor, nullptr, nullptr, nullptr, {}},
    {"last-run", on_last_run, nullptr, nullptr, nullptr, {}},
    {"relaunch", on_relaunch, nullptr, nullptr, nullptr, {}},
    {"about", on_about, nullptr, nullptr, nullptr, {}},
    {"search", on_search_action, nullptr, nullptr, nullptr, {}},
    {"back", on_back, nullptr, nullptr, nullptr, {}},
    {"quit", on_quit, nullptr, nullptr, nullptr, {}},
};

static const struct {
  const char *action, *accel;
} window_accels[] = {
    {"win.refresh", "F5"},
    {"win.search", "<Primary>f"},
    {"win.back", "<Alt>Left"},
    {"win.quit", "<Primary>q"},
};

static void add_actions(ManagerWindow *w) {
  g_action_map_add_action_entries(G_ACTION_MAP(w->window), window_actions, G_N_ELEMENTS(window_actions), w);
  for (const auto &a : window_accels) {
    const char *accels[] = {a.accel, nullptr};
    gtk_application_set_accels_for_action(w->app, a.action, accels);
  }
}

static void set_action_enabled(ManagerWindow *w, const char *name, gboolean enabled) {
  GAction *a = g_action_map_lookup_action(G_ACTION_MAP(w->window), name);
  if (a) g_simple_action_set_enabled(G_SIMPLE_ACTION(a), enabled);
}

void manager_set_busy(ManagerWindow *w, gboolean busy) {
  w->busy = busy;
  bool spin = busy && !activity_is_running(w->activity);
  gtk_widget_set_visible(w->spinner, spin);
  gtk_widget_set_visible(w->status, spin);
  if (spin)
    gtk_spinner_start(GTK_SPINNER(w->spinner));
  else
    gtk_spinner_stop(GTK_SPINNER(w->spinner));
  details_page_set_sensitive(w->details, w->admin && !busy);
  settings_page_set_sensitive(w->settings, w->admin && !busy);
  gtk_widget_set_sensitive(w->upgrade_all, !busy);
  for (const char *name : {"refresh", "doctor", "check-updates"}) set_action_enabled(w, name, !busy);
  set_action_enabled(w, "last-run", activity_has_result(w->activity));
  manager_cart_changed(w);
  manager_update_summary(w);
}

// --- layout ----------------------------------------------------------------------

static GMenuModel *build_menu(bool admin) {
  GMenu *menu = g_menu_new();
  GMenu *work = g_menu_new();
  g_menu_append(work, _("Check for updates"), "win.check-updates");
  g_menu_append(work, _("Refresh package lists"), "win.refresh");
  g_menu_append(work, _("System check"), "win.doctor");
  g_menu_append(work, _("Last operation"), "win.last-run");
  g_menu_append_section(menu, nullptr, G_MENU_MODEL(work));
  if (!admin) {
    GMenu *relaunch = g_menu_new();
    g_menu_append(relaunch, _("Relaunch as administrator"), "win.relaunch");
    g_menu_append_section(menu, nullptr, G_MENU_MODEL(relaunch));
    g_object_unref(relaunch);
  }
  GMenu *app = g_menu_new();
  g_menu_append(app, _("About"), "win.about");
  g_menu_append(app, _("Quit"), "win.quit");
  g_menu_append_section(menu, nullptr, G_MENU_MODEL(app));
  g_object_unref(work);
  g_object_unref(app);
  return G_MENU_MODEL(menu);
}

static GtkWidget *icon_button(const char *icon, const char *tooltip, const char *action) {
  GtkWidget *b = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_BUTTON);
  gtk_widget_set_tooltip_text(b, tooltip);
  if (action) gtk_actionable_set_action_name(GTK_ACTIONABLE(b), action);
  return b;
}

static void on_search_changed(GtkSearchEntry *, gpointer data);
static void on_search_activate(GtkEntry *, gpointer data);
static void on_stop_search(GtkSearchEntry *, gpointer data);

static void build_header(ManagerWindow *w) {
  w->header = gtk_header_bar_new();
  gtk_header_bar_set_title(GTK_HEADER_BAR(w->header), _("Norvane Packages"));
  gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(w->header), TRUE);
  w->back = icon_button("go-previous-symbolic", _("Back"), "win.back");
  gtk_widget_set_no_show_all(w->back, TRUE);
  w->search = gtk_search_entry_new();
  gtk_entry_set_placeholder_text(GTK_ENTRY(w->search), _("Search packages"));
  gtk_widget_set_size_request(w->search, 260, -1);
  g_signal_connect(w->search, "search-changed", G_CALLBACK(on_search_changed), w);
  g_signal_connect(w->search, "activate", G_CALLBACK(on_search_activate), w);
  g_signal_connect(w->search, "stop-search", G_CALLBACK(on_stop_search), w);
  w->spinner = gtk_spinner_new();
  w->status = gtk_label_new(nullptr);
  gtk_style_context_add_class(gtk_widget_get_style_context(w->status), "dim");
  for (GtkWidget *hidden : {w->spinner, w->status}) gtk_widget_set_no_show_all(hidden, TRUE);
  for (GtkWidget *start : {w->back, w->search, w->spinner, w->status})
    gtk_header_bar_pack_start(GTK_HEADER_BAR(w->header), start);
  GtkWidget *menu = gtk_menu_button_new();
  gtk_button_set_image(GTK_BUTTON(menu), gtk_image_new_from_icon_name("open-menu-symbolic", GTK_ICON_SIZE_BUTTON));
  gtk_widget_set_tooltip_text(menu, _("Menu"));
  gtk_menu_button_set_use_popover(GTK_MENU_BUTTON(menu), TRUE);
  GMenuModel *model = build_menu(w->admin);
  gtk_menu_button_set_menu_model(GTK_MENU_BUTTON(menu), model);
  g_object_unref(model);
  gtk_header_bar_pack_end(GTK_HEADER_BAR(w->header), menu);
  gtk_header_bar_pack_end(GTK_HEADER_BAR(w->header),
                          icon_button("view-refresh-symbolic", _("Refresh package lists"), "win.refresh"));
  gtk_window_set_titlebar(GTK_WINDOW(w->window), w->header);
}

static GtkWidget *info_bar(GtkMessageType type, const char *text, const char *button, const char *action) {
  GtkWidget *bar = gtk_info_bar_new();
  gtk_info_bar_set_message_type(GTK_INFO_BAR(bar), type);
  GtkWidget *label = gtk_label_new(text);
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar))), label);
  if (button) {
    GtkWidget *b = gtk_button_new_with_mnemonic(button);
    gtk_actionable_set_action_name(GTK_ACTIONABLE(b), action);
    gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_action_area(GTK_INFO_BAR(bar))), b);
  }
  return bar;
}

static void build_bars(ManagerWindow *w, GtkWidget *body) {
  if (!w->admin) {
    w->browse_only_bar =
        info_bar(GTK_MESSAGE_INFO, _("Browsing only: administrator rights are needed to install or remove packages."),
                 _("_Relaunch as administrator"), "win.relaunch");
    gtk_box_pack_start(GTK_BOX(body), w->browse_only_bar, FALSE, FALSE, 0);
  }
  if (w->admin)
    w->mirror_bar = info_bar(GTK_MESSAGE_WARNING,
                             _("The package lists of the mirror are not downloaded: only installed packages are "
                               "shown. Refreshing needs an Internet connection."),
                             _("_Refresh package lists"), "win.refresh");
  else
    w->mirror_bar = info_bar(GTK_MESSAGE_WARNING,
                             _("The package lists of the mirror are not downloaded: only installed packages are "
                               "shown. Refresh them as administrator."),
                             nullptr, nullptr);
  gtk_widget_set_no_show_all(w->mirror_bar, TRUE);
  gtk_box_pack_start(GTK_BOX(body), w->mirror_bar, FALSE, FALSE, 0);
}

static GtkWidget *build_wait_page(ManagerWindow *w) {
  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_widget_set_halign(box, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(box, GTK_ALIGN_CENTER);
  w->wait_spinner = gtk_spinner_new();
  gtk_widget_set_size_request(w->wait_spinner, 48, 48);
  w->wait_title = gtk_label_new(nullptr);
  gtk_style_context_add_class(gtk_widget_get_style_context(w->wait_title), "zem-section");
  w->wait_detail = gtk_label_new(nullptr);
  gtk_label_set_line_wrap(GTK_LABEL(w->wait_detail), TRUE);
  gtk_label_set_justify(GTK_LABEL(w->wait_detail), GTK_JUSTIFY_CENTER);
  gtk_label_set_max_width_chars(GTK_LABEL(w->wait_detail), 50);
  gtk_style_context_add_class(gtk_widget_get_style_context(w->wait_detail), "dim");
  gtk_widget_set_no_show_all(w->wait_detail, TRUE);
  for (GtkWidget *c : {w->wait_spinner, w->wait_title, w->wait_detail})
    gtk_box_pack_start(GTK_BOX(box), c, FALSE, FALSE, 0);
  return box;
}

static void on_nav(const char *page, gboolean activated, gpointer data);
static void on_open_details(const char *name, gpointer data) { manager_show_details(win_of(data), name); }
static void on_page_changed(gpointer data) { manager_update_summary(win_of(data)); }
// A new settings snapshot: the shown package's blocked state may have changed.
static void on_settings_loaded(gpointer data) {
  ManagerWindow *w = win_of(data);
  if (const char *name = details_page_package(w->details))
    details_page_set_blocked(w->details, settings_page_is_blocked(w->settings, name));
  manager_update_summary(w);
}
static void on_show_browse(gpointer data) { manager_show_page(win_of(data), "browse"); }
static void on_package_action(const char *name, int32_t action, gpointer data) {
  manager_package_action(win_of(data), name, action);
}
static void on_settings_action(int32_t kind, const char *argument, gpointer data) {
  manager_settings_action(win_of(data), kind, argument);
}
static void on_block(const char *name, gboolean block, gpointer data) { manager_block(win_of(data), name, block); }
static void on_upgrade_all(GtkButton *, gpointer data) { manager_upgrade_all(win_of(data)); }

static void build_nav(ManagerWindow *w) {
  w->nav = nav_new(on_nav, w);
  nav_add_page(w->nav, "discover", _("Discover"), "starred-symbolic");
  nav_add_page(w->nav, "browse", _("Browse"), "view-list-symbolic");
  nav_add_page(w->nav, "installed", C_("navigation", "Installed"), "object-select-symbolic");
  nav_add_page(w->nav, "updates", _("Updates"), "software-update-available-symbolic");
  nav_add_page(w->nav, "history", _("History"), "document-open-recent-symbolic");
  nav_add_separator(w->nav);
  nav_add_page(w->nav, "settings", _("Settings"), "document-properties-symbolic");
}

static void build_updates_toolbar(ManagerWindow *w) {
  GtkWidget *toolbar = updates_page_toolbar(w->updates);
  w->updates_summary = gtk_label_new(nullptr);
  gtk_label_set_ellipsize(GTK_LABEL(w->updates_summary), PANGO_ELLIPSIZE_END);
  gtk_label_set_xalign(GTK_LABEL(w->updates_summary), 0);
  gtk_box_pack_start(GTK_BOX(toolbar), w->updates_summary, TRUE, TRUE, 0);
  w->upgrade_all = gtk_button_new_with_mnemonic(_("_Upgrade all"));
  gtk_style_context_add_class(gtk_widget_get_style_context(w->upgrade_all), "suggested-action");
  gtk_widget_set_no_show_all(w->upgrade_all, TRUE);
  g_signal_connect(w->upgrade_all, "clicked", G_CALLBACK(on_upgrade_all), w);
  gtk_box_pack_end(GTK_BOX(toolbar), w->upgrade_all, FALSE, FALSE, 0);
}

static void build_pages(ManagerWindow *w) {
  w->pages = gtk_stack_new();
  gtk_stack_set_transition_type(GTK_STACK(w->pages), GTK_STACK_TRANSITION_TYPE_NONE);
  w->discover = discover_page_new(w->admin, on_open_details, on_page_changed, on_show_browse, w);
  w->browse = browse_page_new(BROWSE_ALL, 1 | 2, on_open_details, on_page_changed, w);
  w->installed = browse_page_new(BROWSE_INSTALLED, 4, on_open_details, on_page_changed, w);
  w->updates = updates_page_new(on_open_details, w);
  w->details = details_page_new(on_package_action, w);
  details_page_set_block_callback(w->details, on_block, w);
  w->settings = settings_page_new(on_settings_action, on_settings_loaded, w);
  w->history = history_page_new(on_open_details, w);
  const struct {
    GtkWidget *page;
    const char *name;
  } pages[] = {{discover_page_widget(w->discover), "discover"},
               {browse_page_widget(w->browse), "browse"},
               {browse_page_widget(w->installed), "installed"},
               {updates_page_widget(w->updates), "updates"},
               {details_page_widget(w->details), "details"},
               {settings_page_widget(w->settings), "settings"},
               {history_page_widget(w->history), "history"}};
  for (const auto &p : pages) gtk_stack_add_named(GTK_STACK(w->pages), p.page, p.name);
  build_updates_toolbar(w);
}

static GtkWidget *build_main(ManagerWindow *w) {
  GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  build_nav(w);
  build_pages(w);
  gtk_box_pack_start(GTK_BOX(row), w->nav->scroll, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), gtk_separator_new(GTK_ORIENTATION_VERTICAL), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), w->pages, TRUE, TRUE, 0);
  return row;
}

static void on_cart_apply(gpointer data) { manager_apply_marks(win_of(data)); }
static void on_cart_clear(gpointer data) { cart_clear(win_of(data)->cart); }

static void on_mark(const char *name, int32_t mark, gpointer data) {
  ManagerWindow *w = win_of(data);
  if (w->admin && manager_mark_allowed(w, name, mark)) cart_set_mark(w->cart, name, mark);
}

static void attach_carts(ManagerWindow *w) {
  if (!w->admin) return;
  browse_page_attach_cart(w->browse, w->cart, MARK_INSTALL, on_mark, w);
  browse_page_attach_cart(w->installed, w->cart, MARK_REMOVE, on_mark, w);
  updates_page_attach_cart(w->updates, w->cart, on_mark, w);
  details_page_attach_cart(w->details, w->cart, on_mark, w);
}

static void build_body(ManagerWindow *w) {
  GtkWidget *body = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  build_bars(w, body);
  w->outer = gtk_stack_new();
  gtk_stack_add_named(GTK_STACK(w->outer), build_main(w), "main");
  gtk_stack_add_named(GTK_STACK(w->outer), build_wait_page(w), "wait");
  gtk_box_pack_start(GTK_BOX(body), w->outer, TRUE, TRUE, 0);
  w->cart_bar = cart_bar_new(on_cart_apply, on_cart_clear, w);
  gtk_box_pack_start(GTK_BOX(body), cart_bar_widget(w->cart_bar), FALSE, FALSE, 0);
  w->activity = activity_new();
  gtk_box_pack_end(GTK_BOX(body), activity_widget(w->activity), FALSE, FALSE, 0);
  activity_track_parent(w->activity, w->outer, 215);
  gtk_container_add(GTK_CONTAINER(w->window), body);
  attach_carts(w);
}

// The window's default size counts without its header bar: a work area that
// is smaller must hold the header bar too.
static void set_default_size(GtkWindow *window, GtkWidget *header) {
  int width = 1180, height = 820;
  GdkDisplay *display = gdk_display_get_default();
  GdkMonitor *monitor = gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  if (monitor) {
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    int header_height = 0;
    gtk_widget_show_all(header);  // a hidden widget measures nothing
    gtk_widget_get_preferred_height(header, nullptr, &header_height);
    width = MIN(width, area.width);
    height = MIN(height, area.height - header_height);
  }
  gtk_window_set_default_size(window, width, height);
}

// --- keys and the mouse ------------------------------------------------------------

static bool is_editing(GtkWidget *focus) {
  if (GTK_IS_EDITABLE(focus)) return true;
  return GTK_IS_TEXT_VIEW(focus) && gtk_text_view_get_editable(GTK_TEXT_VIEW(focus));
}

static bool is_navigation_key(guint key) {
  static const guint keys[] = {GDK_KEY_space, GDK_KEY_Return, GDK_KEY_Home,      GDK_KEY_Up,
                               GDK_KEY_Down,  GDK_KEY_Page_Up, GDK_KEY_Page_Down, GDK_KEY_End};
  for (guint k : keys)
    if (k == key) return true;
  return false;
}

static void focus_search_keeping_text(ManagerWindow *w) {
  gtk_entry_grab_focus_without_selecting(GTK_ENTRY(w->search));
  gtk_editable_set_position(GTK_EDITABLE(w->search), -1);
}

static gboolean on_key(GtkWidget *, GdkEventKey *ev, gpointer data) {
  ManagerWindow *w = win_of(data);
  if (ev->state & gtk_accelerator_get_default_mod_mask() & ~GDK_SHIFT_MASK) return FALSE;
  GtkWidget *focus = gtk_window_get_focus(GTK_WINDOW(w->window));
  bool on_details = strcmp(manager_current_page(w), "details") == 0;
  if (focus == w->search) {
    if (ev->keyval != GDK_KEY_Down && ev->keyval != GDK_KEY_KP_Down) return FALSE;
    char *page = g_strdup(manager_return_page(w));
    manager_show_page(w, page);
    manager_focus_page(w, page);
    g_free(page);
    return TRUE;
  }
  if (focus && is_editing(focus)) return FALSE;
  if (ev->keyval == GDK_KEY_Escape && !(ev->state & GDK_SHIFT_MASK) && w->search_text && !on_details) {
    gtk_entry_set_text(GTK_ENTRY(w->search), "");
    return TRUE;
  }
  // A blank is no search: Space stays with the lists, which mark with it.
  gunichar c = gdk_keyval_to_unicode(ev->keyval);
  if (c && g_unichar_isgraph(c)) {
    focus_search_keeping_text(w);
    return FALSE;  // the key goes on to the entry
  }
  if (!focus && !on_details && is_navigation_key(ev->keyval)) {
    manager_focus_page(w, manager_current_page(w));
    return TRUE;
  }
  return FALSE;
}

static gboolean on_button(GtkWidget *, GdkEventButton *ev, gpointer data) {
  if (ev->button != 8 || ev->type != GDK_BUTTON_PRESS) return FALSE;
  go_back(win_of(data));
  return TRUE;
}

// --- search and the sidebar --------------------------------------------------------

static bool page_is(const char *page, std::initializer_list<const char *> names) {
  for (const char *n : names)
    if (strcmp(page, n) == 0) return true;
  return false;
}

static void on_search_changed(GtkSearchEntry *entry, gpointer data) {
  ManagerWindow *w = win_of(data);
  const char *text = gtk_entry_get_text(GTK_ENTRY(entry));
  // The entry reports the start's own text late, maybe after the details
  // of that package were shown: no change, nothing to do.
  if (g_strcmp0(*text ? text : nullptr, w->search_text) == 0) return;
  g_free(w->search_text);
  w->search_text = *text ? g_strdup(text) : nullptr;
  const char *page = manager_return_page(w);
  if (w->search_text && page_is(page, {"discover", "settings", "history"})) page = "browse";
  char *name = g_strdup(page);
  manager_show_page(w, name);
  g_free(name);
}

static void show_and_focus_return_page(ManagerWindow *w) {
  char *page = g_strdup(manager_return_page(w));
  manager_show_page(w, page);
  manager_focus_page(w, page);
  g_free(page);
}

static void on_search_activate(GtkEntry *, gpointer data) { show_and_focus_return_page(win_of(data)); }

static void on_stop_search(GtkSearchEntry *entry, gpointer data) {
  show_and_focus_return_page(win_of(data));
  gtk_entry_set_text(GTK_ENTRY(entry), "");
}

static void on_nav(const char *page, gboolean activated, gpointer data) {
  ManagerWindow *w = win_of(data);
  if (!activated) {
    manager_show_page(w, page);
    return;
  }
  if (strcmp(page, "discover") == 0 && strcmp(manager_current_page(w), "discover") == 0 &&
      discover_page_in_group(w->discover))
    discover_page_back(w->discover);
  manager_show_page(w, page);
  manager_focus_page(w, page);
}

// --- start and end -------------------------------------------------------------------

static void window_free(ManagerWindow *w) {
  pkgdb_reset(&w->db);
  cart_free(w->cart);
  cart_bar_free(w->cart_bar);
  g_free(w->search_text);
  g_free(w->return_page);
  if (w->applied) g_hash_table_destroy(w->applied);
  nav_free(w->nav);
  g_free(w);
}

// Called by the asynchronous calls when they come back: true when the window
// is still there to take the answer.
gboolean manager_call_returned(ManagerWindow *w) {
  w->pending_calls--;
  if (!w->destroyed) return TRUE;
  if (w->pending_calls == 0) window_free(w);
  return FALSE;
}

static void on_destroy(GtkWidget *, gpointer data) {
  ManagerWindow *w = win_of(data);
  activity_destroy(w->activity);
  w->activity = nullptr;
  the_window = nullptr;
  w->destroyed = TRUE;
  if (w->pending_calls == 0) window_free(w);
}

static gboolean on_delete(GtkWidget *, GdkEvent *, gpointer data) {
  manager_quit(win_of(data));
  return TRUE;
}

static void on_upgrade_option(gboolean has_upgrade, gpointer data) {
  ManagerWindow *w = win_of(data);
  if (manager_call_returned(w)) w->upgrade_option = has_upgrade;
}

static void show_start_state(ManagerWindow *w) {
  gtk_widget_show_all(w->window);
  details_page_set_sensitive(w->details, w->admin);
  settings_page_set_sensitive(w->settings, w->admin);
  gtk_entry_set_text(GTK_ENTRY(w->search), w->search_text ? w->search_text : "");
  w->check_after_load = w->checking = w->admin;
  const char *first = w->search_text ? "browse" : "discover";
  manager_show_page(w, first);
  manager_focus_page(w, first);
}

ManagerWindow *manager_window_new(GtkApplication *app, const char *search_text) {
  auto *w = g_new0(ManagerWindow, 1);
  the_window = w;
  w->app = app;
  w->admin = geteuid() == 0;
  w->search_text = search_text && *search_text ? g_strdup(search_text) : nullptr;
  pkgdb_init(&w->db);
  w->cart = cart_new(manager_cart_changed, w);
  w->window = gtk_application_window_new(app);
  gtk_window_set_title(GTK_WINDOW(w->window), _("Norvane Packages"));
  gtk_window_set_icon_name(GTK_WINDOW(w->window), "zem");
  gtk_window_set_position(GTK_WINDOW(w->window), GTK_WIN_POS_CENTER);
  add_actions(w);
  build_header(w);
  set_default_size(GTK_WINDOW(w->window), w->header);
  build_body(w);
  g_signal_connect(w->window, "key-press-event", G_CALLBACK(on_key), w);
  g_signal_connect(w->window, "button-press-event", G_CALLBACK(on_button), w);
  g_signal_connect(w->window, "delete-event", G_CALLBACK(on_delete), w);
  g_signal_connect(w->window, "destroy", G_CALLBACK(on_destroy), w);
  show_start_state(w);
  if (manager_tools_absent()) {
    manager_show_absent(w);
    return w;
  }
  manager_reload_lists(w);
  if (w->admin) {
    w->pending_calls++;
    upgrade_option_probe_async(on_upgrade_option, w);
  }
  return w;
}

gboolean manager_mark_allowed(ManagerWindow *w, const char *name, int32_t mark) {
  return mark_allowed(&w->db, w->admin, name, mark);
}

static gboolean keep_mark(const char *name, int32_t mark, gpointer data) {
  return manager_mark_allowed(win_of(data), name, mark);
}

void manager_prune_cart(ManagerWindow *w) { cart_prune(w->cart, keep_mark, w); }

void manager_cart_changed(gpointer data) {
  ManagerWindow *w = win_of(data);
  if (!w->cart_bar) return;  // still building the window
  browse_page_refresh_ticks(w->browse);
  browse_page_refresh_ticks(w->installed);
  updates_page_refresh_ticks(w->updates);
  details_page_refresh_mark(w->details);
  int32_t marks = cart_count(w->cart, 0);
  cart_bar_update(w->cart_bar, cart_count(w->cart, MARK_INSTALL), cart_count(w->cart, MARK_REMOVE),
                  cart_count(w->cart, MARK_UPGRADE), w->admin && marks > 0, w->admin && marks > 0 && !w->changing);
}

// --- dialogs -------------------------------------------------------------------------

gboolean manager_confirm(ManagerWindow *w, const char *primary, const char *secondary, const char *accept,
                         gboolean destructive) {
  return manager_confirm_with(w, primary, secondary, accept, destructive, nullptr);
}

gboolean manager_confirm_with(ManagerWindow *w, const char *primary, const char *secondary, const char *accept,
                              gboolean destructive, GtkWidget *extra) {
  GtkWidget *d = gtk_message_dialog_new(GTK_WINDOW(w->window), GTK_DIALOG_MODAL,
                                        destructive ? GTK_MESSAGE_WARNING : GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE,
                                        "%s", primary);
  if (secondary) gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(d), "%s", secondary);
  if (extra) gtk_box_pack_start(GTK_BOX(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(d))), extra, TRUE, TRUE, 0);
  gtk_dialog_add_button(GTK_DIALOG(d), _("_Cancel"), GTK_RESPONSE_CANCEL);
  GtkWidget *ok = gtk_dialog_add_button(GTK_DIALOG(d), accept, GTK_RESPONSE_ACCEPT);
  gtk_style_context_add_class(gtk_widget_get_style_context(ok),
                              destructive ? "destructive-action" : "suggested-action");
  gtk_dialog_set_default_response(GTK_DIALOG(d), destructive ? GTK_RESPONSE_CANCEL : GTK_RESPONSE_ACCEPT);
  gboolean yes = gtk_dialog_run(GTK_DIALOG(d)) == GTK_RESPONSE_ACCEPT;
  gtk_widget_destroy(d);
  return yes;
}

void manager_error(ManagerWindow *w, const char *primary, const char *detail) {
  GtkWidget *d = gtk_message_dialog_new(GTK_WINDOW(w->window), GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                        GTK_BUTTONS_CLOSE, "%s", primary);
  if (detail) gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(d), "%s", detail);
  // Shown without a nested main loop: the caller may be an action activated over the bus.
  g_signal_connect(d, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(d);
}
