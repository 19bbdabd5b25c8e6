// What the window runs through the activity bar, and what follows.
#include <glib/gi18n-lib.h>

#include <string>

#include "pages.h"
#include "window.h"
#include "zem-paths.h"

gboolean manager_run_job(ManagerWindow *w, const char *title, int32_t kind, const char *const *argv,
                         const char *package, const char *const *log_files, gboolean changing,
                         OperationEndFunc end) {
  const char *packages[] = {package, nullptr};
  RunJob job{title, kind, argv, package ? packages : nullptr, kind == TOOL_SYSTEM_CHECK, log_files};
  if (!activity_run_tool(w->activity, &job, end, w)) return FALSE;
  w->changing = changing;
  manager_set_busy(w, TRUE);
  return TRUE;
}

void manager_on_operation_done(gboolean success, gpointer data) {
  auto *w = static_cast<ManagerWindow *>(data);
  if (w->applied) g_hash_table_remove_all(w->applied);
  w->changing = FALSE;
  w->last_ok = success;
  if (w->quit_when_finished && !w->quit_dialog_open) {
    w->quit_when_finished = FALSE;
    if (success) {
      gtk_widget_destroy(w->window);
      return;
    }
  }
  if (w->admin) w->check_after_load = w->checking = TRUE;
  manager_reload_lists(w);
}

static void on_refresh_done(gboolean success, gpointer data) {
  auto *w = static_cast<ManagerWindow *>(data);
  if (success) discover_page_set_no_apps_text(w->discover);
  manager_on_operation_done(success, data);
}

void manager_refresh(ManagerWindow *w) {
  if (w->busy) return;
  if (!w->admin) {
    manager_reload_lists(w);
    return;
  }
  const ZemPaths &p = zem_paths();
  const char *argv[] = {p.upgrade_tool.c_str(), "--list", "--raw", "--apps", nullptr};
  const char *logs[] = {p.raw_up_log.c_str(), nullptr};
  manager_run_job(w, _("Refreshing the package lists"), TOOL_PACKAGE_OP, argv, nullptr, logs, TRUE,
                  on_refresh_done);
}

static void on_system_check_done(gboolean, gpointer data) {
  manager_set_busy(static_cast<ManagerWindow *>(data), FALSE);
}

void manager_system_check(ManagerWindow *w) {
  if (w->busy) return;
  const char *argv[] = {zem_paths().doctor_tool.c_str(), "--raw", nullptr};
  manager_run_job(w, _("System check"), TOOL_SYSTEM_CHECK, argv, nullptr, nullptr, FALSE, on_system_check_done);
}

void manager_quit(ManagerWindow *w) {
  // A tool still running keeps the process (not the window) until it ends.
  gtk_widget_destroy(w->window);
}
