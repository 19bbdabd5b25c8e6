/*
 * Runs one settings window: a grid of tiles made from a table of rows, pages kept in a GtkStack,
 * and two bars above them. A tile or an id leads to settings_open_row, which builds the page the
 * first time, makes it current, refreshes it and may start its poll timer; settings_go_home ends
 * that. The callbacks share one SettingsWindow record, which on_destroy frees after stopping both
 * timers. Actions and connection tests finish later, so their callbacks look at a weak pointer
 * before they touch the window. Their outcomes reach the user through show_message.
 */
#include "window.h"

#include <glib/gi18n-lib.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace {

const char unlock_warning[] = N_("Click \"Unlock\" at the top first: changing this needs the administrator password.");

// Null until the page has been built, which is how settings_open_row knows that it must build it.
// Row ids share the stack's names with "home", the grid, so no row may use that id.
GtkWidget *page_widget(SettingsWindow *win, const DorsaPageRow *row) {
  return gtk_stack_get_child_by_name(GTK_STACK(win->stack), row->id);
}

// Zero means no timer. Clearing the id keeps a second call from removing a source that is gone.
void remove_source(guint *id) {
  if (*id) g_source_remove(*id);
  *id = 0;
}

gboolean poll_tick(gpointer data) {
  auto *win = static_cast<SettingsWindow *>(data);
  if (win->current && win->current->poll) win->current->poll(page_widget(win, win->current));
  return G_SOURCE_CONTINUE;
}

gboolean message_timeout(gpointer data) {
  auto *win = static_cast<SettingsWindow *>(data);
  // Returning G_SOURCE_REMOVE ends the source, so its id must be forgotten here, or the next
  // show_message would try to remove it again.
  win->message_timer = 0;
  gtk_widget_hide(win->message_bar);
  return G_SOURCE_REMOVE;
}

// The first of the row's icon names the theme has at 48 pixels.
char *tile_icon(const char *names) {
  GtkIconTheme *theme = gtk_icon_theme_get_default();
  char **list = g_strsplit(names, " ", -1);
  char *found = nullptr;
  // Empty pieces, as two blanks in a row give, are skipped. With "no-such-icon-zz dorsa-test-icon"
  // the first lookup fails and the second name is kept.
  for (char **n = list; *n && !found; ++n)
    if (**n && gtk_icon_theme_lookup_icon(theme, *n, 48, GtkIconLookupFlags(0)))
      found = g_strdup(*n);
  g_strfreev(list);
  return found ? found : g_strdup("applications-system");
}

void on_tile_activated(GtkFlowBox *, GtkFlowBoxChild *child, gpointer data) {
  auto *row = static_cast<const DorsaPageRow *>(g_object_get_data(G_OBJECT(child), "page"));
  if (row) settings_open_row(static_cast<SettingsWindow *>(data), row);
}

GtkWidget *tile_new(const DorsaPageRow *row) {
  GtkWidget *child = gtk_flow_box_child_new();
  gtk_style_context_add_class(gtk_widget_get_style_context(child), "tile");
  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
  char *icon = tile_icon(row->icon_names);
  GtkWidget *image = gtk_image_new_from_icon_name(icon, GTK_ICON_SIZE_DIALOG);
  gtk_image_set_pixel_size(GTK_IMAGE(image), 48);
  g_free(icon);
  GtkWidget *label = gtk_label_new(_(row->title));
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
  gtk_label_set_max_width_chars(GTK_LABEL(label), 14);
  gtk_container_add(GTK_CONTAINER(box), image);
  gtk_container_add(GTK_CONTAINER(box), label);
  gtk_container_add(GTK_CONTAINER(child), box);
  g_object_set_data(G_OBJECT(child), "page", const_cast<DorsaPageRow *>(row));
  return child;
}

GtkWidget *home_grid_new(SettingsWindow *win) {
  GtkWidget *scroll = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  GtkWidget *flow = gtk_flow_box_new();
  gtk_flow_box_set_homogeneous(GTK_FLOW_BOX(flow), TRUE);
  gtk_flow_box_set_selection_mode(GTK_FLOW_BOX(flow), GTK_SELECTION_NONE);
  gtk_flow_box_set_min_children_per_line(GTK_FLOW_BOX(flow), 2);
  gtk_flow_box_set_max_children_per_line(GTK_FLOW_BOX(flow), 4);
  gtk_flow_box_set_row_spacing(GTK_FLOW_BOX(flow), 12);
  gtk_flow_box_set_column_spacing(GTK_FLOW_BOX(flow), 12);
  gtk_flow_box_set_activate_on_single_click(GTK_FLOW_BOX(flow), TRUE);
  gtk_widget_set_valign(flow, GTK_ALIGN_START);
  gtk_container_set_border_width(GTK_CONTAINER(flow), 24);
  for (size_t i = 0; i < win->row_count; ++i) {
    GtkWidget *tile = tile_new(&win->rows[i]);
    // Remembered for settings_go_home, which puts the keyboard focus there. It stays null for an
    // empty table.
    if (!win->first_tile) win->first_tile = tile;
    gtk_container_add(GTK_CONTAINER(flow), tile);
  }
  g_signal_connect(flow, "child-activated", G_CALLBACK(on_tile_activated), win);
  gtk_container_add(GTK_CONTAINER(scroll), flow);
  return scroll;
}

// Rights are not gained inside this process: the program is started anew through jovbox with the
// current page's id, and this process quits. If the start fails, the window stays and shows why.
void unlock(SettingsWindow *win) {
  char path[1024];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) {
    BackendResult r{-1, nullptr, nullptr, const_cast<char *>(_("Unable to find the program path.")), nullptr};
    show_backend_error(win, &r);
    return;
  }
  // readlink writes no terminator, so the call left one byte free: at most 1023 bytes, then this
  // zero.
  path[n] = '\0';
  // On the home grid the id is null and ends the list one place early.
  const char *argv[] = {"jovbox", "su", path, win->current ? win->current->id : nullptr, nullptr};
  GError *error = nullptr;
  if (g_spawn_async(nullptr, const_cast<char **>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                    nullptr, &error)) {
    // Reached as soon as jovbox has started; whether it goes on to succeed is not known here.
    g_application_quit(G_APPLICATION(win->application));
    return;
  }
  show_message(win, GTK_MESSAGE_ERROR, error->message, nullptr);
  g_error_free(error);
}

void on_unlock_response(GtkInfoBar *, int response, gpointer data) {
  if (response == GTK_RESPONSE_ACCEPT) unlock(static_cast<SettingsWindow *>(data));
}

void on_message_response(GtkInfoBar *, int response, gpointer data) {
  auto *win = static_cast<SettingsWindow *>(data);
  gtk_widget_hide(win->message_bar);
  remove_source(&win->message_timer);
  if (response == GTK_RESPONSE_ACCEPT && win->missing_package) {
    const char *argv[] = {"zem-gui", win->missing_package, nullptr};
    spawn_program(win, argv);
  }
}

GtkWidget *unlock_bar_new(SettingsWindow *win) {
  GtkWidget *bar = gtk_info_bar_new_with_buttons(_("Unlock"), GTK_RESPONSE_ACCEPT, nullptr);
  gtk_info_bar_set_message_type(GTK_INFO_BAR(bar), GTK_MESSAGE_INFO);
  GtkWidget *label =
      gtk_label_new(_("You can look around. To change settings, unlock with the administrator password."));
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar))), label);
  g_signal_connect(bar, "response", G_CALLBACK(on_unlock_response), win);
  return bar;
}

GtkWidget *message_bar_new(SettingsWindow *win) {
  GtkWidget *bar = gtk_info_bar_new();
  gtk_info_bar_set_show_close_button(GTK_INFO_BAR(bar), TRUE);
  win->install_button = gtk_info_bar_add_button(GTK_INFO_BAR(bar), _("Install"), GTK_RESPONSE_ACCEPT);
  win->message_label = gtk_label_new("");
  gtk_label_set_line_wrap(GTK_LABEL(win->message_label), TRUE);
  gtk_label_set_xalign(GTK_LABEL(win->message_label), 0);
  gtk_label_set_selectable(GTK_LABEL(win->message_label), TRUE);
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar))), win->message_label);
  g_signal_connect(bar, "response", G_CALLBACK(on_message_response), win);
  return bar;
}

gboolean on_key(GtkWidget *, GdkEventKey *event, gpointer data) {
  auto *win = static_cast<SettingsWindow *>(data);
  // Taken before the focused widget sees the key. On the home grid Escape is passed on.
  if (event->keyval == GDK_KEY_Escape && win->current) {
    settings_go_home(win);
    return TRUE;
  }
  if ((event->state & GDK_CONTROL_MASK) && (event->keyval == GDK_KEY_q || event->keyval == GDK_KEY_w)) {
    gtk_widget_destroy(win->window);
    return TRUE;
  }
  return FALSE;
}

void on_back(GtkButton *, gpointer data) { settings_go_home(static_cast<SettingsWindow *>(data)); }

void on_destroy(GtkWidget *, gpointer data) {
  auto *win = static_cast<SettingsWindow *>(data);
  remove_source(&win->poll_timer);
  remove_source(&win->message_timer);
  g_free(win->missing_package);
  g_free(win);
}

void header_new(SettingsWindow *win) {
  win->header_bar = gtk_header_bar_new();
  gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(win->header_bar), TRUE);
  win->back_button = gtk_button_new_from_icon_name("go-previous-symbolic", GTK_ICON_SIZE_BUTTON);
  gtk_widget_set_tooltip_text(win->back_button, _("Back"));
  g_signal_connect(win->back_button, "clicked", G_CALLBACK(on_back), win);
  gtk_header_bar_pack_start(GTK_HEADER_BAR(win->header_bar), win->back_button);
  gtk_window_set_titlebar(GTK_WINDOW(win->window), win->header_bar);
}

struct ActionRun {
  SettingsWindow *win;
  char *success;
  GtkWidget *window;  // weak: the run may end after the window
};

void on_action_done(BackendResult *result, void *data) {
  auto *run = static_cast<ActionRun *>(data);
  // A null window means that it was destroyed while the action ran. on_destroy has then freed win
  // as well, so only the run's own memory is touched.
  if (run->window) {
    if (result->exit_code != 0)
      show_backend_error(run->win, result);
    else if (run->success)
      show_info(run->win, run->success);
    // Also after a failure, so the page can show the state that really holds.
    refresh_current_page(run->win);
    // The weak pointer's address lies inside run, so it must be taken back before run is freed, or
    // GObject would later write into freed memory.
    g_object_remove_weak_pointer(G_OBJECT(run->window), reinterpret_cast<gpointer *>(&run->window));
  }
  g_free(run->success);
  g_free(run);
}

const char *const check_stages[] = {"link", "gateway", "dns", "internet"};
const char *const check_texts[] = {
    N_("This computer is not connected to a network. Choose a Wi-Fi network or plug in a cable."),
    N_("Connected, but the router (the box) does not answer. Move closer to it or restart it."),
    N_("The router answers, but the names of the sites are not found. Restart the router."),
    N_("The router answers, but the Internet is not reached: the problem is on the router or the "
       "provider side, not on this computer."),
};

struct CheckRun {
  GtkWidget *button;  // weak
};

void on_check_done(BackendResult *result, void *data) {
  auto *run = static_cast<CheckRun *>(data);
  // The pointer is copied first, because run is freed before the button is used. Null means the
  // button went away during the test.
  GtkWidget *button = run->button;
  if (button) g_object_remove_weak_pointer(G_OBJECT(button), reinterpret_cast<gpointer *>(&run->button));
  g_free(run);
  if (!button) return;
  auto *win = static_cast<SettingsWindow *>(g_object_get_data(G_OBJECT(button), "win"));
  gtk_widget_set_sensitive(button, TRUE);
  gtk_button_set_label(GTK_BUTTON(button), _("Test the connection"));
  if (!result->json || !json_get_string(result->json, "link")) {
    show_backend_error(win, result);
    return;
  }
  const char *text = N_("All good: this computer reaches the Internet.");
  // check_stages and check_texts are matched by index, and the first failing stage decides. With
  // link passed and both gateway and dns "fail", the loop stops at index 1 and names the router. A
  // missing value, or one other than "fail", is passed over.
  for (size_t i = 0; i < G_N_ELEMENTS(check_stages); ++i) {
    const char *v = json_get_string(result->json, check_stages[i]);
    if (v && strcmp(v, "fail") == 0) {
      text = check_texts[i];
      break;
    }
  }
  show_info(win, _(text));
}

void on_check_clicked(GtkButton *button, gpointer) {
  gtk_widget_set_sensitive(GTK_WIDGET(button), FALSE);
  gtk_button_set_label(button, _("Testing..."));
  auto *run = g_new0(CheckRun, 1);
  run->button = GTK_WIDGET(button);
  g_object_add_weak_pointer(G_OBJECT(button), reinterpret_cast<gpointer *>(&run->button));
  backend_query("network", "check", on_check_done, run);
}

}  // namespace

const char *dorsa_locale_dir() {
  const char *dir = getenv("TEXTDOMAINDIR");
  if (!dir || !*dir) return "/usr/share/locale";
  struct stat st;
  // An ordinary user's folder is taken unchecked. For root, stat follows links, so the folder
  // pointed to counts. Mode 0777 has the group and other write bits and is refused; 0755 has
  // neither and passes if root is the owner. A failing stat refuses the folder as well.
  if (geteuid() == 0 && (stat(dir, &st) != 0 || st.st_uid != 0 || (st.st_mode & (S_IWGRP | S_IWOTH))))
    return "/usr/share/locale";
  return dir;
}

SettingsWindow *settings_window_new(GtkApplication *app, const DorsaPageRow *rows, size_t count,
                                    const char *page) {
  // The zeroes matter: the timer ids, missing_package and first_tile are tested or freed before
  // anything sets them.
  auto *win = g_new0(SettingsWindow, 1);
  win->application = app;
  // Kept by pointer, so the caller's table must live as long as the window. home_grid_new needs
  // both values.
  win->rows = rows;
  win->row_count = count;
  win->unlocked = geteuid() == 0;
  win->window = gtk_application_window_new(app);
  gtk_window_set_default_size(GTK_WINDOW(win->window), 760, 560);
  gtk_window_set_icon_name(GTK_WINDOW(win->window), "dorsa-gui");
  header_new(win);
  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  win->unlock_bar = unlock_bar_new(win);
  win->message_bar = message_bar_new(win);
  win->stack = gtk_stack_new();
  gtk_stack_set_transition_type(GTK_STACK(win->stack), GTK_STACK_TRANSITION_TYPE_CROSSFADE);
  gtk_stack_add_named(GTK_STACK(win->stack), home_grid_new(win), "home");
  gtk_box_pack_start(GTK_BOX(box), win->unlock_bar, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), win->message_bar, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), win->stack, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(win->window), box);
  g_signal_connect(win->window, "key-press-event", G_CALLBACK(on_key), win);
  g_signal_connect(win->window, "destroy", G_CALLBACK(on_destroy), win);
  gtk_widget_show_all(win->window);
  // show_all has shown everything, so the unlock bar is hidden again for root, and
  // settings_go_home hides the back button and the message bar.
  gtk_widget_set_visible(win->unlock_bar, !win->unlocked);
  settings_go_home(win);
  if (page) open_page_by_id(win, page);
  return win;
}

GtkWindow *settings_window(SettingsWindow *win) { return GTK_WINDOW(win->window); }
bool settings_is_unlocked(SettingsWindow *win) { return win->unlocked; }

const char *desktop_user_name(SettingsWindow *win) {
  const char *xauth = getenv("XAUTHORITY");
  struct stat st;
  // A null here makes spawn_as_desktop_user start the program directly. A file owned by root names
  // no desktop user.
  if (!win->unlocked || !xauth || stat(xauth, &st) != 0 || st.st_uid == 0) return nullptr;
  struct passwd *pw = getpwuid(st.st_uid);
  // The text lives in getpwuid's static storage, so a caller that keeps it must copy it.
  return pw ? pw->pw_name : nullptr;
}

std::string desktop_user_home(SettingsWindow *win) {
  const char *user = desktop_user_name(win);
  struct passwd *pw = user ? getpwnam(user) : nullptr;
  return pw && pw->pw_dir ? pw->pw_dir : g_get_home_dir();
}

bool require_unlock(SettingsWindow *win) {
  // A warning has no timer, so it stays until it is closed, replaced or the page changes.
  if (!win->unlocked) show_message(win, GTK_MESSAGE_WARNING, _(unlock_warning), nullptr);
  return win->unlocked;
}

void show_message(SettingsWindow *win, GtkMessageType type, const char *text, const char *package) {
  // A timer left by an earlier info message would otherwise hide this one too soon.
  remove_source(&win->message_timer);
  // Copied before the old name is freed, since package may be that very string. A null stays null.
  char *copy = g_strdup(package);
  g_free(win->missing_package);
  win->missing_package = copy;
  gtk_info_bar_set_message_type(GTK_INFO_BAR(win->message_bar), type);
  gtk_label_set_text(GTK_LABEL(win->message_label), text);
  gtk_widget_set_visible(win->install_button, package != nullptr);
  gtk_widget_show(win->message_bar);
  if (type == GTK_MESSAGE_INFO) win->message_timer = g_timeout_add_seconds(5, message_timeout, win);
}

void show_info(SettingsWindow *win, const char *text) { show_message(win, GTK_MESSAGE_INFO, text, nullptr); }

void show_error_with_package(SettingsWindow *win, const char *text, const char *package) {
  show_message(win, GTK_MESSAGE_ERROR, text, package);
}

void show_backend_error(SettingsWindow *win, const BackendResult *result) {
  const char *message = result->message ? result->message : "";
  if (!result->missing_package) {
    show_error_with_package(win, message, nullptr);
    return;
  }
  // "It failed." with the package wpasupplicant gives that message, an empty line and the sentence
  // about the package. The name also goes on to the Install button.
  char *text = g_strdup_printf(_("%s\n\nThe package \"%s\" is missing."), message, result->missing_package);
  show_error_with_package(win, text, result->missing_package);
  g_free(text);
}

void spawn_program(SettingsWindow *win, const char *const *argv) {
  GError *error = nullptr;
  // Reports only a failure to start; the program's own exit status is not seen.
  if (g_spawn_async(nullptr, const_cast<char **>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                    nullptr, &error))
    return;
  BackendResult r{-1, nullptr, nullptr, error->message, nullptr};
  show_backend_error(win, &r);
  g_error_free(error);
}

void spawn_as_desktop_user(SettingsWindow *win, const char *const *argv) {
  const char *user = desktop_user_name(win);
  if (!user) {
    spawn_program(win, argv);
    return;
  }
  // A new list that starts su for that user. It is freed here, as the spawn no longer needs it
  // after returning.
  char **su = su_argv(user, argv);
  spawn_program(win, su);
  g_strfreev(su);
}

void refresh_current_page(SettingsWindow *win) {
  if (win->current && win->current->refresh) win->current->refresh(page_widget(win, win->current));
}

void run_action(SettingsWindow *win, const char *const *words, const char *input, const char *success) {
  // The refresh lets the page put back a control that the user has already moved.
  if (!require_unlock(win)) {
    refresh_current_page(win);
    return;
  }
  auto *run = g_new0(ActionRun, 1);
  run->win = win;
  // Copied, as the caller's text may be gone when the action ends.
  run->success = g_strdup(success);
  run->window = win->window;
  g_object_add_weak_pointer(G_OBJECT(run->window), reinterpret_cast<gpointer *>(&run->window));
  backend_run(words, input, true, on_action_done, run);
}

void open_page_by_id(SettingsWindow *win, const char *id) {
  for (size_t i = 0; i < win->row_count; ++i)
    if (strcmp(win->rows[i].id, id) == 0 && win->rows[i].build) {
      // settings_open_row stores a new timer id over the old one, so the running timer must be
      // stopped first or nothing could remove it later.
      remove_source(&win->poll_timer);
      settings_open_row(win, &win->rows[i]);
      return;
    }
}

GtkWidget *network_test_button(SettingsWindow *win) {
  GtkWidget *button = gtk_button_new_with_label(_("Test the connection"));
  gtk_widget_set_halign(button, GTK_ALIGN_START);
  gtk_widget_set_margin_top(button, 12);
  g_object_set_data(G_OBJECT(button), "win", win);
  g_signal_connect(button, "clicked", G_CALLBACK(on_check_clicked), nullptr);
  return button;
}

void settings_open_row(SettingsWindow *win, const DorsaPageRow *row) {
  // A launcher changes nothing here: the current page, its timer and any message stay.
  if (row->launcher) {
    row->launcher(win, row);
    return;
  }
  if (!page_widget(win, row)) {
    GtkWidget *page = row->build(win);
    // Before the switch below, because GtkStack does not switch to a child that is hidden.
    gtk_widget_show_all(page);
    gtk_stack_add_named(GTK_STACK(win->stack), page, row->id);
  }
  win->current = row;
  gtk_widget_hide(win->message_bar);
  gtk_stack_set_visible_child_name(GTK_STACK(win->stack), row->id);
  gtk_header_bar_set_title(GTK_HEADER_BAR(win->header_bar), _(row->title));
  gtk_widget_show(win->back_button);
  refresh_current_page(win);
  // Needs both a poll function and a period above zero. No timer may be running at this point:
  // tiles belong to the home grid, where it is stopped, and open_page_by_id stops it itself.
  if (row->poll && row->poll_seconds) win->poll_timer = g_timeout_add_seconds(row->poll_seconds, poll_tick, win);
}

void settings_go_home(SettingsWindow *win) {
  remove_source(&win->poll_timer);
  win->current = nullptr;
  gtk_stack_set_visible_child_name(GTK_STACK(win->stack), "home");
  gtk_header_bar_set_title(GTK_HEADER_BAR(win->header_bar), _("Settings"));
  gtk_widget_hide(win->back_button);
  gtk_widget_hide(win->message_bar);
  if (win->first_tile) gtk_widget_grab_focus(win->first_tile);
}
