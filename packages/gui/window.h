// The package manager window: layout, pages, actions, the load and
// update-check cycle, and the operations it starts.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>

#include "activity.h"
#include "cart.h"
#include "pkgdb.h"
#include "tick-column.h"

struct BrowsePage;
struct UpdatesPage;
struct DetailsPage;
struct DiscoverPage;
struct SettingsPage;
struct HistoryPage;

using NavFunc = void (*)(const char *page, gboolean activated, gpointer data);

struct NavList {
  GtkWidget *scroll;
  GtkWidget *list;
  NavFunc callback;
  gpointer data;
  gboolean separator_pending;
  gboolean selecting;
};

NavList *nav_new(NavFunc callback, gpointer data);
void nav_free(NavList *nav);
void nav_add_page(NavList *nav, const char *name, const char *label, const char *icon);
void nav_add_separator(NavList *nav);
void nav_set_count(NavList *nav, const char *name, int32_t count);
void nav_select(NavList *nav, const char *name);
void nav_focus(NavList *nav);

struct ManagerWindow {
  GtkApplication *app;
  GtkWidget *window;
  GtkWidget *header;
  GtkWidget *back;
  GtkWidget *search;
  GtkWidget *spinner;
  GtkWidget *status;
  GtkWidget *outer;
  GtkWidget *wait_spinner;
  GtkWidget *wait_title;
  GtkWidget *wait_detail;
  GtkWidget *browse_only_bar;  // null as administrator
  GtkWidget *mirror_bar;
  GtkWidget *pages;
  GtkWidget *updates_summary;
  GtkWidget *upgrade_all;
  NavList *nav;
  DiscoverPage *discover;
  BrowsePage *browse, *installed;
  UpdatesPage *updates;
  DetailsPage *details;
  SettingsPage *settings;
  HistoryPage *history;
  Activity *activity;
  Cart *cart;
  GHashTable *applied;  // name -> mark applied by the running batch
  CartBar *cart_bar;
  PackageDb db;
  gboolean admin;
  gboolean busy;
  gboolean changing;
  gboolean quit_when_finished;
  gboolean quit_dialog_open;
  gboolean last_ok;
  gboolean first_fetch_done;
  gboolean first_load_done;
  gboolean focus_after_check;  // the first load's page focus, tried again when the check ends
  gboolean check_after_load;
  gboolean checking;
  gboolean update_check_failed;
  gboolean upgrade_option;
  char *search_text;
  char *return_page;
  // asynchronous calls still out, and whether the window went meanwhile
  int32_t pending_calls;
  gboolean destroyed;
};

using OperationEndFunc = ActivityFinishFunc;

int zem_gui_main(int argc, char **argv);
void manager_activate(GApplication *app, gpointer search_text);
void manager_install_css();
ManagerWindow *manager_window_new(GtkApplication *app, const char *search_text);
// The window of this process, or null.
ManagerWindow *manager_window();

void manager_set_busy(ManagerWindow *w, gboolean busy);
void manager_reload_lists(ManagerWindow *w);
void manager_check_updates(ManagerWindow *w);
void manager_update_summary(ManagerWindow *w);
const char *manager_current_page(ManagerWindow *w);
const char *manager_return_page(ManagerWindow *w);
void manager_show_page(ManagerWindow *w, const char *name);
void manager_focus_page(ManagerWindow *w, const char *name);
void manager_show_details(ManagerWindow *w, const char *name);
void manager_refresh_details(ManagerWindow *w);
gboolean manager_mark_allowed(ManagerWindow *w, const char *name, int32_t mark);
void manager_cart_changed(gpointer window);
// Drops the marks that are no longer allowed.
void manager_prune_cart(ManagerWindow *w);
void manager_apply_marks(ManagerWindow *w);
gboolean manager_confirm(ManagerWindow *w, const char *primary, const char *secondary, const char *accept,
                         gboolean destructive);
// The same with a widget under the texts.
gboolean manager_confirm_with(ManagerWindow *w, const char *primary, const char *secondary,
                              const char *accept, gboolean destructive, GtkWidget *extra);
void manager_error(ManagerWindow *w, const char *primary, const char *detail);
// The package tools are not installed: the window says so in place of its pages.
gboolean manager_tools_absent();
void manager_show_absent(ManagerWindow *w);
void manager_show_wait(ManagerWindow *w, const char *title, const char *detail);
void manager_show_main(ManagerWindow *w);

// Operations.
gboolean manager_run_job(ManagerWindow *w, const char *title, int32_t kind, const char *const *argv,
                         const char *package, const char *const *log_files, gboolean changing,
                         OperationEndFunc end);
void manager_refresh(ManagerWindow *w);
void manager_system_check(ManagerWindow *w);
// action: 1 remove, 2 upgrade, any other install.
void manager_package_action(ManagerWindow *w, const char *name, int32_t action);
void manager_block(ManagerWindow *w, const char *name, gboolean block);
// kind 0 to 6 (use, add, remove a mirror; unblock; clean; unused; rollback).
void manager_settings_action(ManagerWindow *w, int32_t kind, const char *argument);
void manager_upgrade_all(ManagerWindow *w);
void manager_remove_unused(ManagerWindow *w, const char *summary);
void manager_relaunch(ManagerWindow *w);
void manager_about(ManagerWindow *w);
void manager_on_operation_done(gboolean success, gpointer data);
void manager_quit(ManagerWindow *w);
// An asynchronous call came back; false when the window went meanwhile.
gboolean manager_call_returned(ManagerWindow *w);
