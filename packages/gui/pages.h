// The pages of the package manager window, as the window builds and calls them.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>

#include <vector>

#include "cart.h"
#include "dryrun.h"
#include "pkgdb.h"
#include "tick-column.h"

using OpenDetailsFunc = void (*)(const char *name, gpointer data);
using PageChangedFunc = void (*)(gpointer data);
using PackageActionFunc = void (*)(const char *name, int32_t action, gpointer data);
using BlockFunc = void (*)(const char *name, gboolean block, gpointer data);
using SettingsActionFunc = void (*)(int32_t kind, const char *argument, gpointer data);

// Values for the mode argument of browse_page_new. That argument is a plain int32_t, so the
// compiler does not reject other numbers.
enum BrowseMode : int32_t { BROWSE_ALL = 0, BROWSE_INSTALLED = 1 };

// Discover
struct DiscoverPage;
// The three callbacks share the one data pointer, so they must all expect the same type behind it.
DiscoverPage *discover_page_new(gboolean admin, OpenDetailsFunc open_details, PageChangedFunc view_changed,
                                PageChangedFunc show_browse, gpointer data);
// The page handle is an opaque struct and not a GtkWidget; this gives the widget to place in the
// window. The other pages follow the same pattern.
GtkWidget *discover_page_widget(DiscoverPage *page);
void discover_page_set_db(DiscoverPage *page, const PackageDb *db);
gboolean discover_page_in_group(DiscoverPage *page);
int32_t discover_page_group_count(DiscoverPage *page);
gboolean discover_page_back(DiscoverPage *page);
gboolean discover_page_focus(DiscoverPage *page);
// Called after a successful refresh, before the package lists are reloaded.
void discover_page_set_no_apps_text(DiscoverPage *page);

// Browse and Installed
struct BrowsePage;
BrowsePage *browse_page_new(int32_t mode, int32_t toolbar_options, OpenDetailsFunc open_details,
                            PageChangedFunc changed, gpointer data);
GtkWidget *browse_page_widget(BrowsePage *page);
// The data given here goes with mark_cb and is separate from the pointer passed to
// browse_page_new.
void browse_page_attach_cart(BrowsePage *page, Cart *cart, int32_t mark, TickMarkFunc mark_cb, gpointer data);
void browse_page_set_db(BrowsePage *page, const PackageDb *db);
void browse_page_refresh_marks(BrowsePage *page);
void browse_page_set_search(BrowsePage *page, const char *search);
void browse_page_set_empty_text(BrowsePage *page, const char *text);
int32_t browse_page_row_count(BrowsePage *page);
void browse_page_select_first(BrowsePage *page);
gboolean browse_page_focus(BrowsePage *page);
void browse_page_refresh_ticks(BrowsePage *page);

// Updates
struct UpdatesPage;
UpdatesPage *updates_page_new(OpenDetailsFunc open_details, gpointer data);
GtkWidget *updates_page_widget(UpdatesPage *page);
// Handed out apart from the page's own widget, so the caller can place it elsewhere.
GtkWidget *updates_page_toolbar(UpdatesPage *page);
void updates_page_attach_cart(UpdatesPage *page, Cart *cart, TickMarkFunc mark_cb, gpointer data);
void updates_page_set_db(UpdatesPage *page, const PackageDb *db);
void updates_page_set_search(UpdatesPage *page, const char *search);
void updates_page_set_empty_text(UpdatesPage *page, const char *text);
int32_t updates_page_held_count(UpdatesPage *page);
// Package rows shown.
int32_t updates_page_row_count(UpdatesPage *page);
gboolean updates_page_focus(UpdatesPage *page);
void updates_page_refresh_ticks(UpdatesPage *page);

// Details
struct DetailsPage;
// The action number follows manager_package_action: 1 removes, 2 upgrades, any other value
// installs.
DetailsPage *details_page_new(PackageActionFunc action, gpointer data);
GtkWidget *details_page_widget(DetailsPage *page);
void details_page_show(DetailsPage *page, const PackageDb *db, const char *name);
const char *details_page_package(DetailsPage *page);  // or null
void details_page_set_sensitive(DetailsPage *page, gboolean allowed);
// -1 unknown, 0 not blocked, 1 blocked.
void details_page_set_blocked(DetailsPage *page, int32_t state);
void details_page_refresh_mark(DetailsPage *page);
void details_page_attach_cart(DetailsPage *page, Cart *cart, TickMarkFunc mark, gpointer data);
// Blocking has its own callback and data, since PackageActionFunc carries only an action number
// and BlockFunc says whether to block or unblock.
void details_page_set_block_callback(DetailsPage *page, BlockFunc block, gpointer data);

// Settings
struct SettingsPage;
// The kind and argument passed to action follow manager_settings_action, which ignores kinds
// outside 0 to 6.
SettingsPage *settings_page_new(SettingsActionFunc action, PageChangedFunc changed, gpointer data);
GtkWidget *settings_page_widget(SettingsPage *page);
// Called when cleaning the cache or setting the rollback reserve has ended, as those do not reload
// the package lists.
void settings_page_reload(SettingsPage *page);
void settings_page_set_sensitive(SettingsPage *page, gboolean allowed);
// 1 blocked, 0 not, -1 unknown (no list yet, or none available).
int32_t settings_page_is_blocked(SettingsPage *page, const char *name);
// The unused packages the page lists, or null.
const std::vector<UnusedPackage> *settings_page_unused(SettingsPage *page);
// Set to TRUE after a mirror was used or added, and to FALSE once the package lists have been
// refreshed successfully.
void settings_page_show_mirror_note(SettingsPage *page, gboolean shown);

// History
struct HistoryPage;
HistoryPage *history_page_new(OpenDetailsFunc open_details, gpointer data);
GtkWidget *history_page_widget(HistoryPage *page);
void history_page_mark_stale(HistoryPage *page);
void history_page_reload(HistoryPage *page);
gboolean history_page_focus(HistoryPage *page);
