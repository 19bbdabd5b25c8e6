// The window's load and update-check cycle, its pages and its summary.
#include <glib/gi18n-lib.h>

#include <cstring>

#include "manager-text.h"
#include "pages.h"
#include "window.h"
#include "zem-paths.h"

// --- pages ---------------------------------------------------------------------

const char *manager_current_page(ManagerWindow *w) {
  const char *name = gtk_stack_get_visible_child_name(GTK_STACK(w->pages));
  return name ? name : "browse";
}

const char *manager_return_page(ManagerWindow *w) {
  if (strcmp(manager_current_page(w), "details") != 0) return manager_current_page(w);
  return w->return_page ? w->return_page : "browse";
}

static bool is(const char *a, const char *b) { return strcmp(a, b) == 0; }

void manager_show_page(ManagerWindow *w, const char *name) {
  bool entering = !is(manager_current_page(w), name);
  if (is(name, "browse") || is(name, "installed"))
    browse_page_set_search(is(name, "browse") ? w->browse : w->installed, w->search_text);
  else if (is(name, "updates"))
    updates_page_set_search(w->updates, w->search_text);
  if (is(name, "settings") && entering) settings_page_reload(w->settings);
  if (is(name, "history")) history_page_reload(w->history);
  nav_select(w->nav, is(name, "details") ? nullptr : name);
  gtk_stack_set_visible_child_name(GTK_STACK(w->pages), name);
  gtk_widget_set_visible(w->back, is(name, "details") || (is(name, "discover") && discover_page_in_group(w->discover)));
  manager_update_summary(w);
}

void manager_focus_page(ManagerWindow *w, const char *name) {
  gboolean focused = FALSE;
  if (is(name, "updates"))
    focused = updates_page_focus(w->updates);
  else if (is(name, "history"))
    focused = history_page_focus(w->history);
  else if (is(name, "discover"))
    focused = discover_page_focus(w->discover);
  else if (is(name, "browse") || is(name, "installed"))
    focused = browse_page_focus(is(name, "browse") ? w->browse : w->installed);
  if (!focused) nav_focus(w->nav);
}

static bool focus_in_search(ManagerWindow *w) {
  return gtk_window_get_focus(GTK_WINDOW(w->window)) == w->search;
}

static void take_blocked_state(ManagerWindow *w, const char *name) {
  details_page_set_blocked(w->details, settings_page_is_blocked(w->settings, name));
}

void manager_show_details(ManagerWindow *w, const char *name) {
  if (!name || !pkgdb_find(&w->db, name)) return;
  if (!is(manager_current_page(w), "details")) {
    g_free(w->return_page);
    w->return_page = g_strdup(manager_current_page(w));
  }
  char *copy = g_strdup(name);  // name may belong to the page refilled here
  details_page_show(w->details, &w->db, copy);
  take_blocked_state(w, copy);
  g_free(copy);
  details_page_set_sensitive(w->details, w->admin && !w->busy);
  gtk_widget_show(w->back);
  if (!focus_in_search(w)) gtk_widget_grab_focus(w->back);
  manager_show_page(w, "details");
}

void manager_refresh_details(ManagerWindow *w) {
  const char *name = details_page_package(w->details);
  if (!is(manager_current_page(w), "details") || !name) return;
  if (pkgdb_find(&w->db, name)) {
    char *copy = g_strdup(name);
    details_page_show(w->details, &w->db, copy);
    take_blocked_state(w, copy);
    g_free(copy);
    return;
  }
  char *page = g_strdup(manager_return_page(w));
  manager_show_page(w, page);
  if (!focus_in_search(w)) manager_focus_page(w, page);
  g_free(page);
}

// --- summary ---------------------------------------------------------------------

static void update_subtitle(ManagerWindow *w) {
  const char *page = manager_current_page(w);
  std::string text;
  if (is(page, "browse"))
    text = subtitle_count_text(SUBTITLE_BROWSE, browse_page_row_count(w->browse));
  else if (is(page, "installed"))
    text = subtitle_count_text(SUBTITLE_INSTALLED, browse_page_row_count(w->installed));
  else if (is(page, "discover") && discover_page_in_group(w->discover))
    text = subtitle_count_text(SUBTITLE_GROUP, discover_page_group_count(w->discover));
  else if (is(page, "details") && details_page_package(w->details)) {
    const PackageRecord *r = pkgdb_find(&w->db, details_page_package(w->details));
    text = r ? std::string(r->name) + " " + r->version : details_page_package(w->details);
  }
  gtk_header_bar_set_subtitle(GTK_HEADER_BAR(w->header), text.empty() ? nullptr : text.c_str());
}

void manager_update_summary(ManagerWindow *w) {
  const UpdateCheck *check = pkgdb_updates(&w->db);
  int32_t updates = pkgdb_update_count(&w->db);
  SummaryFacts facts{static_cast<bool>(w->admin), static_cast<bool>(w->checking),
                     static_cast<bool>(w->update_check_failed),  updates,
                     updates_page_held_count(w->updates),        check ? check->total_size : "",
                     check ? check->space_needed : ""};
  std::string summary = updates_summary_text(facts);
  gtk_label_set_text(GTK_LABEL(w->updates_summary), summary.c_str());
  const char *no_match = w->search_text ? _("No package matches your search.") : nullptr;
  browse_page_set_empty_text(w->browse, no_match);
  browse_page_set_empty_text(w->installed, no_match);
  bool filtering = w->search_text && updates_page_row_count(w->updates) > 0;
  updates_page_set_empty_text(w->updates, filtering ? no_match : summary.c_str());
  gtk_widget_set_visible(w->upgrade_all, w->admin && updates > 0);
  update_subtitle(w);
}

// --- wait page -------------------------------------------------------------------

void manager_show_wait(ManagerWindow *w, const char *title, const char *detail) {
  gtk_label_set_text(GTK_LABEL(w->wait_title), title);
  gtk_label_set_text(GTK_LABEL(w->wait_detail), detail ? detail : "");
  gtk_widget_set_visible(w->wait_detail, detail && *detail);
  gtk_spinner_start(GTK_SPINNER(w->wait_spinner));
  gtk_stack_set_visible_child_name(GTK_STACK(w->outer), "wait");
}

gboolean manager_tools_absent() { return !g_file_test(zem_paths().list_tool.c_str(), G_FILE_TEST_IS_EXECUTABLE); }

void manager_show_absent(ManagerWindow *w) {
  manager_show_wait(w, _("The package tool zem is not installed."), nullptr);
  gtk_spinner_stop(GTK_SPINNER(w->wait_spinner));
  gtk_widget_hide(w->wait_spinner);
  gtk_label_set_text(GTK_LABEL(w->status), "");
}

void manager_show_main(ManagerWindow *w) {
  gtk_widget_show(w->wait_spinner);
  gtk_spinner_stop(GTK_SPINNER(w->wait_spinner));
  gtk_stack_set_visible_child_name(GTK_STACK(w->outer), "main");
}

static bool wait_showing(ManagerWindow *w) {
  return g_strcmp0(gtk_stack_get_visible_child_name(GTK_STACK(w->outer)), "wait") == 0;
}

// --- loading ---------------------------------------------------------------------

static void on_lists_loaded(PackageDb *db, gboolean success, gpointer data);

void manager_reload_lists(ManagerWindow *w) {
  const char *text = _("Reading the package lists…");
  gtk_label_set_text(GTK_LABEL(w->status), text);
  if (!w->first_load_done || wait_showing(w)) manager_show_wait(w, text, nullptr);
  manager_set_busy(w, TRUE);
  w->pending_calls++;
  pkgdb_load_async(&w->db, on_lists_loaded, w);
}

static void load_failed(ManagerWindow *w) {
  if (w->admin) {
    w->checking = FALSE;
    w->update_check_failed = TRUE;
  }
  manager_show_main(w);
  manager_set_busy(w, FALSE);
  manager_error(w, _("Could not read the package lists"),
                _("Run \"Refresh package lists\" from the menu, or check that zem is installed."));
}

static void hand_out_table(ManagerWindow *w) {
  discover_page_set_db(w->discover, &w->db);
  browse_page_set_db(w->browse, &w->db);
  browse_page_set_db(w->installed, &w->db);
  updates_page_set_db(w->updates, &w->db);
  nav_set_count(w->nav, "updates", pkgdb_update_count(&w->db));
  manager_prune_cart(w);
}

static void after_first_load(ManagerWindow *w) {
  if (w->first_load_done) return;
  w->first_load_done = TRUE;
  if (w->search_text && pkgdb_find(&w->db, w->search_text))
    manager_show_details(w, w->search_text);
  else if (w->search_text)
    browse_page_select_first(w->browse);
  else if (is(manager_current_page(w), "discover"))
    manager_focus_page(w, "discover");
  w->focus_after_check = !w->search_text && is(manager_current_page(w), "discover");
}

static bool focus_in_page(ManagerWindow *w) {
  GtkWidget *focus = gtk_window_get_focus(GTK_WINDOW(w->window));
  GtkWidget *page = gtk_stack_get_visible_child(GTK_STACK(w->pages));
  if (!focus) return !is(manager_current_page(w), "details");
  return page && gtk_widget_is_ancestor(focus, page) &&
         (GTK_IS_TREE_VIEW(focus) || GTK_IS_FLOW_BOX_CHILD(focus) || GTK_IS_LIST_BOX_ROW(focus));
}

static void start_first_fetch(ManagerWindow *w) {
  w->first_fetch_done = TRUE;
  manager_show_wait(w, _("Downloading the package lists from the mirror…"),
                    _("The first start fetches them once. Follow the progress in the bar below."));
  manager_refresh(w);
}

static void on_lists_loaded(PackageDb *db, gboolean success, gpointer data) {
  auto *w = static_cast<ManagerWindow *>(data);
  if (!manager_call_returned(w)) return;
  bool first_fetch = w->admin && db->mirror_count == 0 && !w->first_fetch_done;
  bool check_after = !first_fetch && w->check_after_load;
  settings_page_reload(w->settings);
  history_page_mark_stale(w->history);
  if (is(manager_current_page(w), "history")) history_page_reload(w->history);
  if (!success) {
    load_failed(w);
    return;
  }
  if (!first_fetch) manager_show_main(w);
  hand_out_table(w);
  if (!check_after) manager_set_busy(w, FALSE);
  after_first_load(w);
  w->focus_after_check = w->focus_after_check && check_after && w->admin;
  if (focus_in_page(w)) manager_focus_page(w, manager_current_page(w));
  manager_refresh_details(w);
  manager_update_summary(w);
  gtk_widget_set_visible(w->mirror_bar, db->mirror_count == 0 && !first_fetch);
  if (first_fetch)
    start_first_fetch(w);
  else if (check_after && w->admin)
    manager_check_updates(w);
}

// --- update check ----------------------------------------------------------------

static void on_updates_done(UpdateCheck *check, gboolean success, gpointer data);

void manager_check_updates(ManagerWindow *w) {
  gtk_label_set_text(GTK_LABEL(w->status), _("Checking for updates…"));
  w->check_after_load = FALSE;
  w->checking = TRUE;
  manager_set_busy(w, TRUE);
  w->pending_calls++;
  updates_check_async(on_updates_done, w);
}

static void on_updates_done(UpdateCheck *check, gboolean success, gpointer data) {
  auto *w = static_cast<ManagerWindow *>(data);
  if (!manager_call_returned(w)) {
    if (check) update_check_free(check);
    return;
  }
  w->checking = FALSE;
  w->update_check_failed = !success;
  if (!success && check) {
    update_check_free(check);
    check = nullptr;
  }
  pkgdb_set_updates(&w->db, check);
  browse_page_refresh_marks(w->browse);
  browse_page_refresh_marks(w->installed);
  updates_page_set_db(w->updates, &w->db);
  nav_set_count(w->nav, "updates", pkgdb_update_count(&w->db));
  manager_prune_cart(w);
  manager_set_busy(w, FALSE);
  manager_refresh_details(w);
  manager_update_summary(w);
  // While the check ran, the empty Discover page's refresh button was
  // insensitive and the focus went to the sidebar: the page takes it now.
  if (w->focus_after_check && is(manager_current_page(w), "discover") && !focus_in_page(w) &&
      !focus_in_search(w))
    manager_focus_page(w, "discover");
  w->focus_after_check = FALSE;
}
