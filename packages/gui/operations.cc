// What the window runs through the activity bar, and what follows.
#include <glib/gi18n-lib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "manager-text.h"
#include "pages.h"
#include "review-dialog.h"
#include "window.h"
#include "zem-paths.h"

// Runs package and settings operations as external tools in the activity bar and deals with their
// end. Most actions check the state, ask where needed, build an argument list and go through run
// to manager_run_job; the marks go through start_batch as several steps, and removing unused
// packages builds its own job. A started operation sets busy, and its end callback gets the window
// back as data. Callbacks for changing operations call end_operation first or last through
// manager_on_operation_done, and must stop when it reports that the window was destroyed. The quit
// logic shares changing, last_ok and quit_when_finished with them.
static std::string take(char *s) {
  std::string out = s ? s : "";
  g_free(s);
  return out;
}

using Argv = std::vector<std::string>;

// The result borrows the characters of v, so v must outlive it and stay unchanged. The trailing
// null marks the end of the list.
static std::vector<const char *> c_vector(const Argv &v) {
  std::vector<const char *> out;
  for (const std::string &s : v) out.push_back(s.c_str());
  out.push_back(nullptr);
  return out;
}

// Starts one tool and returns FALSE, with changing and busy untouched, when the activity bar does
// not take the job. The job points at the caller's strings and at the local packages array, which
// last only until this call returns.
gboolean manager_run_job(ManagerWindow *w, const char *title, int32_t kind, const char *const *argv,
                         const char *package, const char *const *log_files, gboolean changing,
                         OperationEndFunc end) {
  const char *packages[] = {package, nullptr};
  RunJob job{title, kind, argv, package ? packages : nullptr, kind == TOOL_SYSTEM_CHECK, log_files};
  if (!activity_run_tool(w->activity, &job, end, w)) return FALSE;
  // changing tells manager_quit whether closing the window now would interrupt a change to the
  // system.
  w->changing = changing;
  manager_set_busy(w, TRUE);
  return TRUE;
}

static gboolean run(ManagerWindow *w, const std::string &title, int32_t kind, const Argv &argv, const char *package,
                    const Argv &logs, OperationEndFunc end, gboolean changing = TRUE) {
  // Both pointer lists live until manager_run_job returns. An empty set of logs is passed as null,
  // not as a list holding only its terminator.
  auto av = c_vector(argv), lv = c_vector(logs);
  return manager_run_job(w, title.c_str(), kind, av.data(), package, logs.empty() ? nullptr : lv.data(), changing,
                         end);
}

// Refused while busy; all but the system check also need the administrator.
static bool allowed(ManagerWindow *w) { return !w->busy && w->admin; }

// --- what follows an operation -------------------------------------------------------

static void forget_applied(ManagerWindow *w, bool success) {
  // The table holds each name with the mark it had when the batch started. It is null until the
  // first batch has run.
  if (!w->applied) return;
  if (success) {
    GHashTableIter it;
    gpointer name, mark;
    // Only marks still equal to the applied ones are cleared. If a package was applied with
    // MARK_INSTALL (1) and has been given MARK_REMOVE (2) since, the values differ and the new
    // mark stays in the cart. After a failure this loop is skipped, so the marks remain for
    // another try.
    g_hash_table_iter_init(&it, w->applied);
    while (g_hash_table_iter_next(&it, &name, &mark))
      if (cart_get_mark(w->cart, static_cast<char *>(name)) == GPOINTER_TO_INT(mark))
        cart_set_mark(w->cart, static_cast<char *>(name), 0);
  }
  // Emptied after failure too, or the next operation's end would compare the cart with an old
  // batch.
  g_hash_table_remove_all(w->applied);
}

// The bookkeeping of every end; true when the window went.
static bool end_operation(ManagerWindow *w, gboolean success) {
  // Must come before the window can be destroyed below, as it still uses the cart.
  forget_applied(w, success);
  w->changing = FALSE;
  // Kept for ask_about_running, which reads it when the operation ends while its question is open.
  w->last_ok = success;
  // With the quit question open the decision is left to ask_about_running, so the window is not
  // destroyed underneath its own dialog. A failed operation drops the wish to quit and leaves the
  // window up.
  if (w->quit_when_finished && !w->quit_dialog_open) {
    w->quit_when_finished = FALSE;
    if (success) {
      gtk_widget_destroy(w->window);
      return true;
    }
  }
  return false;
}

// The common end of operations that may alter the package lists. Busy is not cleared here, unlike
// in on_settings_end, so the reload begins with it still set.
void manager_on_operation_done(gboolean success, gpointer data) {
  auto *w = static_cast<ManagerWindow *>(data);
  if (end_operation(w, success)) return;
  // Set before the reload starts, and after a failure as well as a success, since a failed run may
  // still have changed some packages.
  if (w->admin) w->check_after_load = w->checking = TRUE;
  manager_reload_lists(w);
}

// For the cache and the rollback reserve: the Settings page is reread, but the package lists are
// not.
static void on_settings_end(gboolean success, gpointer data) {
  auto *w = static_cast<ManagerWindow *>(data);
  if (end_operation(w, success)) return;
  manager_set_busy(w, FALSE);
  settings_page_reload(w->settings);
}

// The check is started with changing FALSE, and quit_when_finished is only turned on during a
// changing operation, so end_operation is not needed here.
static void on_system_check_done(gboolean, gpointer data) {
  manager_set_busy(static_cast<ManagerWindow *>(data), FALSE);
}

// The pages are updated before the common end because that may destroy the window, after which w
// must not be used.
static void on_refresh_done(gboolean success, gpointer data) {
  auto *w = static_cast<ManagerWindow *>(data);
  if (success) {
    discover_page_set_no_apps_text(w->discover);
    settings_page_show_mirror_note(w->settings, FALSE);
  }
  manager_on_operation_done(success, data);
}

// The note goes up once the mirror is set and stays until a refresh succeeds in on_refresh_done.
// It is set before the common end, which may destroy the window.
static void on_mirror_used(gboolean success, gpointer data) {
  if (success) settings_page_show_mirror_note(static_cast<ManagerWindow *>(data)->settings, TRUE);
  manager_on_operation_done(success, data);
}

// --- logs -------------------------------------------------------------------------------

static Argv install_logs() { return {zem_paths().raw_install_log}; }
static Argv remove_logs() { return {zem_paths().raw_remove_log}; }
// The choice must match upgrade_argv, as the logs to follow depend on which tool runs.
static Argv upgrade_logs(bool option) {
  const ZemPaths &p = zem_paths();
  return option ? Argv{p.raw_up_log, p.raw_install_log} : Argv{p.raw_install_log};
}

// Package names are added behind these arguments. For a package foo with the option on, the
// command becomes the upgrade tool with --raw --upgrade foo; with it off, the add tool with --raw
// --forced foo.
static Argv upgrade_argv(bool option) {
  const ZemPaths &p = zem_paths();
  return option ? Argv{p.upgrade_tool, "--raw", "--upgrade"} : Argv{p.add_tool, "--raw", "--forced"};
}

// --- packages ---------------------------------------------------------------------------

static bool known_package(ManagerWindow *w, const char *name) {
  // The name ends up as an argument of a tool, so it must pass the syntax check and also be in the
  // database. Null is reported like any other bad name, with an empty detail.
  if (name && pkg_name_is_valid(name) && pkgdb_find(&w->db, name)) return true;
  manager_error(w, _("Invalid package name"), name ? name : "");
  return false;
}

// The format must hold exactly one %s, and arg must not be null.
static std::string title_with(const char *format, const char *arg) { return take(g_strdup_printf(format, arg)); }

// An action of 1 removes and 2 upgrades; every other value installs. Only removal asks first,
// because it can take dependent packages along.
void manager_package_action(ManagerWindow *w, const char *name, int32_t action) {
  if (!allowed(w) || !known_package(w, name)) return;
  const ZemPaths &p = zem_paths();
  if (action == 1) {
    std::string question = title_with(_("Remove %s?"), name);
    if (!manager_confirm(w, question.c_str(), _("Packages that depend on it will be removed as well."),
                         _("_Remove"), TRUE))
      return;
    run(w, title_with(_("Removing %s"), name), TOOL_PACKAGE_OP, {p.remove_tool, "--raw", name}, name, remove_logs(),
        manager_on_operation_done);
  } else if (action == 2) {
    Argv argv = upgrade_argv(w->upgrade_option);
    argv.push_back(name);
    run(w, title_with(_("Upgrading %s"), name), TOOL_PACKAGE_OP, argv, name, upgrade_logs(w->upgrade_option),
        manager_on_operation_done);
  } else {
    run(w, title_with(_("Installing %s"), name), TOOL_PACKAGE_OP, {p.add_tool, "--raw", name}, name, install_logs(),
        manager_on_operation_done);
  }
}

void manager_block(ManagerWindow *w, const char *name, gboolean block) {
  if (!allowed(w) || !known_package(w, name)) return;
  // Not null here, since known_package has just found the same name.
  const PackageRecord *r = pkgdb_find(&w->db, name);
  // A package that is not installed is passed over without a message.
  if (!r->installed) return;
  run(w, title_with(block ? _("Blocking %s") : _("Unblocking %s"), name), TOOL_COMMAND,
      {zem_paths().zem_tool, name, block ? "--block" : "--unblock"}, nullptr, {}, manager_on_operation_done);
}

static std::string upgrade_all_detail(const UpdateCheck *check) {
  // The strings may be empty, so the text says only what the check gave. With a total size but no
  // space needed, the second text is used; with no total size, the last one, even if the space is
  // known.
  if (check && *check->total_size && *check->space_needed)
    return take(g_strdup_printf(_("%s will be downloaded, up to %s used on disk. The package lists are refreshed first."),
                                check->total_size, check->space_needed));
  if (check && *check->total_size)
    return take(g_strdup_printf(_("%s will be downloaded. The package lists are refreshed first."), check->total_size));
  return _("The package lists are refreshed first.");
}

void manager_upgrade_all(ManagerWindow *w) {
  // Counted before the checks so that the question can name the same number; with no updates
  // nothing is asked.
  int n = pkgdb_update_count(&w->db);
  if (!allowed(w) || n < 1) return;
  std::string question = take(g_strdup_printf(ngettext("Upgrade %d package?", "Upgrade %d packages?", n), n));
  if (!manager_confirm(w, question.c_str(), upgrade_all_detail(pkgdb_updates(&w->db)).c_str(), _("_Upgrade"), FALSE))
    return;
  const ZemPaths &p = zem_paths();
  // No package names are passed. Both logs are followed whatever upgrade_option says, unlike in
  // upgrade_logs.
  run(w, _("Upgrading the system"), TOOL_PACKAGE_OP, {p.upgrade_tool, "--raw", "--add"}, nullptr,
      {p.raw_up_log, p.raw_install_log}, manager_on_operation_done);
}

void manager_refresh(ManagerWindow *w) {
  if (w->busy) return;
  // Without administrator rights no tool is started; the lists already on disk are just read
  // again.
  if (!w->admin) {
    manager_reload_lists(w);
    return;
  }
  const ZemPaths &p = zem_paths();
  run(w, _("Refreshing the package lists"), TOOL_PACKAGE_OP, {p.upgrade_tool, "--list", "--raw", "--apps"}, nullptr,
      {p.raw_up_log}, on_refresh_done);
}

// Open to ordinary users, so it tests busy alone instead of calling allowed. The final FALSE
// records that it changes nothing, so manager_quit does not hold the window open for it.
void manager_system_check(ManagerWindow *w) {
  if (w->busy) return;
  run(w, _("System check"), TOOL_SYSTEM_CHECK, {zem_paths().doctor_tool, "--raw"}, nullptr, {}, on_system_check_done,
      FALSE);
}

// --- the Settings page's actions -----------------------------------------------------------

static bool good_mirror(ManagerWindow *w, const char *address) {
  // The address becomes an argument of the mirror tool, so a malformed one ends here with an
  // error.
  if (mirror_url_is_valid(address)) return true;
  manager_error(w, _("Invalid mirror address"), address ? address : "");
  return false;
}

static void remove_mirror(ManagerWindow *w, const char *address) {
  std::string question = title_with(_("Remove the mirror %s?"), address);
  if (!manager_confirm(w, question.c_str(), _("Its packages are no longer offered. The installed ones stay."),
                       _("_Remove"), TRUE))
    return;
  // Ends in the full reload, since removing a mirror alters which packages are offered.
  run(w, title_with(_("Removing the mirror %s"), address), TOOL_COMMAND, {zem_paths().mirror_tool, address, "--rm"},
      nullptr, {}, manager_on_operation_done);
}

static void clean_cache(ManagerWindow *w, const char *size) {
  // The size is optional: null or empty selects the wording without it.
  std::string detail =
      size && *size
          ? title_with(_("The downloaded packages (%s) are deleted. Packages are downloaded again when they are needed."),
                       size)
          : _("The downloaded packages are deleted. Packages are downloaded again when they are needed.");
  if (!manager_confirm(w, _("Clean the package cache?"), detail.c_str(), _("_Clean"), TRUE)) return;
  run(w, _("Cleaning the package cache"), TOOL_COMMAND, {zem_paths().zem_tool, "clean"}, nullptr, {}, on_settings_end);
}

static void set_rollback(ManagerWindow *w, const char *argument) {
  // Null becomes an empty string, which the next test rejects. Only the three listed words ever
  // reach the tool; anything else is ignored without a message.
  std::string a = argument ? argument : "";
  if (a != "auto" && a != "yes" && a != "no") return;
  run(w, _("Setting the rollback reserve"), TOOL_COMMAND, {zem_paths().zem_tool, "rollback", a}, nullptr, {},
      on_settings_end);
}

// What argument holds depends on kind: a mirror address for 0 to 2, a package name for 3, a size
// text for 4, a summary text for 5 and a rollback word for 6.
void manager_settings_action(ManagerWindow *w, int32_t kind, const char *argument) {
  if (!allowed(w) || kind < 0 || kind > 6) return;
  switch (kind) {
    // Both kinds run the same command and differ only in the title shown.
    case 0:
    case 1:
      if (good_mirror(w, argument))
        run(w, title_with(kind == 0 ? _("Using the mirror %s") : _("Adding the mirror %s"), argument), TOOL_COMMAND,
            {zem_paths().mirror_tool, argument}, nullptr, {}, on_mirror_used);
      break;
    case 2:
      if (good_mirror(w, argument)) remove_mirror(w, argument);
      break;
    // Only unblocking comes through here.
    case 3: manager_block(w, argument, FALSE); break;
    case 4: clean_cache(w, argument); break;
    case 5: manager_remove_unused(w, argument); break;
    case 6: set_rollback(w, argument); break;
  }
}

// --- the marks ---------------------------------------------------------------------------

struct StepPlan {
  // 0 removes, 1 upgrades, 2 installs. It indexes mark_of_step, so the two must be changed
  // together.
  int32_t kind;
  // The tool and its options only; the package names are kept apart in names.
  Argv argv;
  std::vector<std::string> names;
  Argv logs;
};

// Turns the cart into at most three steps in a fixed order: removals, upgrades, installs.
static std::vector<StepPlan> plan_steps(ManagerWindow *w) {
  const ZemPaths &p = zem_paths();
  std::vector<StepPlan> steps = {
      {0, {p.remove_tool, "--raw"}, cart_name_list(w->cart, MARK_REMOVE), remove_logs()},
      {1, upgrade_argv(w->upgrade_option), cart_name_list(w->cart, MARK_UPGRADE), upgrade_logs(w->upgrade_option)},
      {2, {p.add_tool, "--raw"}, cart_name_list(w->cart, MARK_INSTALL), install_logs()},
  };
  // Steps without packages are dropped but the others keep their kind. A cart with two removals
  // and one install gives two steps, of kinds 0 and 2, so kind is not the position in the list.
  std::erase_if(steps, [](const StepPlan &s) { return s.names.empty(); });
  return steps;
}

static char **strv_of(const std::vector<std::string> &v) {
  // One extra zeroed slot serves as the null terminator, so the result can be released with
  // g_strfreev.
  char **out = g_new0(char *, v.size() + 1);
  for (size_t i = 0; i < v.size(); i++) out[i] = g_strdup(v[i].c_str());
  return out;
}

static void remember_applied(ManagerWindow *w, const std::vector<StepPlan> &steps) {
  // Ordered by StepPlan kind, not by the MARK_ values: kind 0 gives MARK_REMOVE (2), kind 2 gives
  // MARK_INSTALL (1).
  static const int32_t mark_of_step[] = {MARK_REMOVE, MARK_UPGRADE, MARK_INSTALL};
  // Created once and reused; forget_applied empties it at each operation's end. The table owns its
  // copies of the names.
  if (!w->applied) w->applied = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, nullptr);
  for (const StepPlan &s : steps)
    for (const std::string &n : s.names)
      g_hash_table_insert(w->applied, g_strdup(n.c_str()), GINT_TO_POINTER(mark_of_step[s.kind]));
}

static void start_batch(ManagerWindow *w) {
  std::vector<StepPlan> plan = plan_steps(w);
  std::vector<BatchStep> steps;
  // The three lists are fresh copies owned by steps, and the loop after the call must free them.
  for (const StepPlan &s : plan) steps.push_back({s.kind, strv_of(s.argv), strv_of(s.names), strv_of(s.logs)});
  bool started = activity_run_batches(w->activity, _("Applying changes"), steps.data(),
                                      static_cast<int32_t>(steps.size()), manager_on_operation_done, w);
  // Freed whether or not the batch started, so nothing may keep using these lists once
  // activity_run_batches has returned.
  for (BatchStep &s : steps) {
    g_strfreev(s.argv);
    g_strfreev(s.packages);
    g_strfreev(s.log_files);
  }
  // If the batch was refused nothing is remembered, so a later operation's end cannot clear marks
  // that were never applied.
  if (!started) return;
  remember_applied(w, plan);
  w->changing = TRUE;
  manager_set_busy(w, TRUE);
}

void manager_apply_marks(ManagerWindow *w) {
  if (!allowed(w)) return;
  // Pruned before counting, so a cart left empty ends here without opening the dialog.
  manager_prune_cart(w);
  if (cart_count(w->cart, 0) == 0) return;
  // Other events are handled while the dialog is open, so busy is tested again after it closes.
  if (!review_dialog_run(GTK_WINDOW(w->window), w->cart, &w->db) || w->busy) return;
  // The marks may have changed during the dialog, so the cart is pruned again before the plan is
  // made from it.
  manager_prune_cart(w);
  start_batch(w);
}

// --- unused packages ----------------------------------------------------------------------

static GtkWidget *unused_grid(const std::vector<UnusedPackage> &unused) {
  GtkWidget *grid = gtk_grid_new();
  gtk_grid_set_row_spacing(GTK_GRID(grid), 2);
  gtk_grid_set_column_spacing(GTK_GRID(grid), 18);
  gtk_container_set_border_width(GTK_CONTAINER(grid), 6);
  for (size_t i = 0; i < unused.size(); i++) {
    GtkWidget *name = gtk_label_new(unused[i].name);
    gtk_label_set_xalign(GTK_LABEL(name), 0);
    // A negative freed leaves the size cell blank.
    std::string size = unused[i].freed >= 0 ? take(g_format_size(static_cast<guint64>(unused[i].freed))) : "";
    GtkWidget *bytes = gtk_label_new(size.c_str());
    gtk_label_set_xalign(GTK_LABEL(bytes), 1);
    gtk_widget_set_hexpand(bytes, TRUE);
    gtk_style_context_add_class(gtk_widget_get_style_context(bytes), "dim");
    gtk_grid_attach(GTK_GRID(grid), name, 0, static_cast<int>(i), 1, 1);
    gtk_grid_attach(GTK_GRID(grid), bytes, 1, static_cast<int>(i), 1, 1);
  }
  GtkWidget *scroll = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(scroll), 220);
  // A short list takes only the height it needs; beyond 220 pixels it scrolls.
  gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scroll), TRUE);
  gtk_container_add(GTK_CONTAINER(scroll), grid);
  gtk_widget_show_all(scroll);
  return scroll;
}

static bool confirm_unused(ManagerWindow *w, const std::vector<UnusedPackage> &unused, const char *summary) {
  int n = static_cast<int>(unused.size());
  std::string question =
      take(g_strdup_printf(ngettext("Remove %d unused package?", "Remove %d unused packages?", n), n));
  std::string detail = title_with(_("%s. These packages were installed as dependencies and nothing needs them any more."),
                                  summary ? summary : "");
  return manager_confirm_with(w, question.c_str(), detail.c_str(), _("_Remove"), TRUE, unused_grid(unused));
}

void manager_remove_unused(ManagerWindow *w, const char *summary) {
  const std::vector<UnusedPackage> *unused = settings_page_unused(w->settings);
  // A copy, because the page's own list could be replaced while the question is open. A null
  // pointer is treated as an empty list.
  std::vector<UnusedPackage> list = unused ? *unused : std::vector<UnusedPackage>{};
  if (!list.empty() && !confirm_unused(w, list, summary)) return;
  std::vector<const char *> names;
  for (const UnusedPackage &u : list) names.push_back(u.name);
  // The terminator is needed because the job takes a plain pointer without a length.
  names.push_back(nullptr);
  const ZemPaths &p = zem_paths();
  auto av = c_vector({p.remove_tool, "--autoremove", "--raw"});
  auto lv = c_vector(remove_logs());
  RunJob job{_("Removing unused packages"), TOOL_PACKAGE_OP, av.data(), list.empty() ? nullptr : names.data(), FALSE,
             lv.data()};
  // On refusal changing and busy keep their values, as in manager_run_job.
  if (!activity_run_tool(w->activity, &job, manager_on_operation_done, w)) return;
  w->changing = TRUE;
  manager_set_busy(w, TRUE);
}

// --- quitting, relaunching, about ---------------------------------------------------------

static void ask_about_running(ManagerWindow *w) {
  // While this is set, end_operation leaves the window alone and manager_quit ignores further
  // requests, so a second question cannot open.
  w->quit_dialog_open = TRUE;
  bool accepted =
      w->quit_when_finished
          ? manager_confirm(w, _("The window will close when the operation has finished"), nullptr, _("_Stay open"),
                            FALSE)
          : manager_confirm(w, _("An operation is running"),
                            _("Quitting now would interrupt it and could leave the system half changed. The window can "
                              "close by itself once it has finished."),
                            _("_Quit when finished"), FALSE);
  w->quit_dialog_open = FALSE;
  // Accepting flips the wish. The first time, "Quit when finished" turns it on; asked again during
  // the same operation, "Stay open" turns it off. Declining leaves it as it was.
  if (accepted) w->quit_when_finished = !w->quit_when_finished;
  // The operation may have ended during the question, in which case there is nothing left to wait
  // for.
  if (activity_is_running(w->activity)) {
    activity_set_note(w->activity, w->quit_when_finished ? _("Will quit when finished") : nullptr);
    return;
  }
  // The operation ended while the question was open.
  bool close = w->quit_when_finished && w->last_ok;
  // Cleared even when the window stays, so a later operation does not close it unexpectedly.
  w->quit_when_finished = FALSE;
  if (close) gtk_widget_destroy(w->window);
}

void manager_quit(ManagerWindow *w) {
  if (w->quit_dialog_open) return;
  // Both tests are needed: a running system check has changing FALSE and does not hold back the
  // quit.
  if (w->changing && activity_is_running(w->activity)) {
    ask_about_running(w);
    return;
  }
  // Marks live only as long as the window, so leaving with some still set is confirmed first.
  int n = cart_count(w->cart, 0);
  if (n > 0) {
    std::string question = take(
        g_strdup_printf(ngettext("Quit and forget the %d marked change?", "Quit and forget the %d marked changes?", n), n));
    if (!manager_confirm(w, question.c_str(), nullptr, _("_Quit"), FALSE)) return;
  }
  gtk_widget_destroy(w->window);
}

void manager_relaunch(ManagerWindow *w) {
  char path[1024];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  // readlink cuts a long path without reporting it, so a result that fills all 1023 bytes is taken
  // as possibly cut and refused; 1022 is the longest accepted.
  if (n <= 0 || n >= static_cast<ssize_t>(sizeof path - 1)) {
    manager_error(w, _("Cannot relaunch"), _("Unable to find the program path."));
    return;
  }
  // readlink does not terminate the string itself.
  path[n] = '\0';
  const char *argv[] = {zem_paths().jovbox.c_str(), "su", path, nullptr};
  GError *error = nullptr;
  // Success means only that the child process was started, not that the new window has opened. On
  // failure this window stays and shows the reason.
  if (!g_spawn_async(nullptr, const_cast<char **>(argv), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr,
                     &error)) {
    manager_error(w, _("Cannot relaunch"), error->message);
    g_error_free(error);
    return;
  }
  // The application ends with its window, once a running tool has finished.
  gtk_widget_destroy(w->window);
}

void manager_about(ManagerWindow *w) {
  const char *authors[] = {_("The Norvane developers"), nullptr};
  gtk_show_about_dialog(GTK_WINDOW(w->window), "program-name", _("Norvane Packages"), "version", "4.8",
                        "logo-icon-name", "zem", "comments", _("Install, remove and upgrade the packages of Norvane."),
                        "authors", authors, "website", "https://norvane.org", nullptr);
}
