// ombel-dock: the favourites dock at the bottom of the screen.
#include <cstdarg>
#include <cstdio>

#include "app_id.h"
#include "diag.h"
#include "dock.h"
#include "dock_logic.h"
#include "gtk_start.h"
#include "xdg.h"

// The one state shared by the dock's parts. main fills in debug, daemon and any fixed size before
// the application runs, because dock_startup reads them.
Dock dock;

void dock_debug(const char *fmt, ...) {
  if (!dock.debug) return;
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(stderr, fmt, ap);
  va_end(ap);
}

void dock_open_prefs() {
  GError *err = nullptr;
  gchar *argv[] = {const_cast<gchar *>("ombel-prefs"), const_cast<gchar *>("dock"), nullptr};
  // The child is not waited for; this only reports a failure to start it.
  if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, &err))
    diag("ombel-prefs: %s", err && err->message ? err->message : "?");
  if (err) g_error_free(err);
  // A dock that is not a daemon ends once preferences are asked for, even if the spawn failed.
  if (!dock.daemon) g_application_quit(G_APPLICATION(dock.app));
}

namespace {

void favorites_changed(void *) {
  dock_debug("ombel-dock-debug: favorites changed, rebuild\n");
  dock_rebuild();
}

gboolean apps_reload(gpointer) {
  // This source ends when the function returns, so its id is forgotten first; otherwise
  // apps_changed would try to remove a source that no longer exists.
  dock.apps_timer = 0;
  // The buttons are destroyed while their items still exist, since the items hold the only
  // pointers to them used here.
  for (auto &item : dock.apps)
    if (item->button) gtk_widget_destroy(item->button);
  // favorites points into the items that apps owns, so it is emptied first to leave no dangling
  // pointers.
  dock.favorites.clear();
  dock.apps.clear();
  dock_apps_load();
  dock_rebuild();
  dock_debug("ombel-dock-debug: apps changed, %u apps, %u favs\n", static_cast<unsigned>(dock.apps.size()),
             static_cast<unsigned>(dock.favorites.size()));
  return G_SOURCE_REMOVE;
}

void apps_changed(GAppInfoMonitor *, gpointer) {
  // Each change restarts the 500 ms wait, so a burst of changes, as when a package is installed,
  // leads to one reload after the last of them.
  if (dock.apps_timer) g_source_remove(dock.apps_timer);
  dock.apps_timer = g_timeout_add(500, apps_reload, nullptr);
}

bool names_dock_conf(GFile *file) {
  if (!file) return false;
  gchar *name = g_file_get_basename(file);
  bool is = name && g_str_equal(name, "dock.conf");
  g_free(name);
  return is;
}

void size_reread() {
  int size = dock_size_from(g_getenv("OMBEL_DOCK_SIZE"), dock_conf_size(dock_conf_path()));
  // One save can raise several events; only a size that really differs rebuilds the dock.
  if (size == dock.size) return;
  dock.size = size;
  dock_debug("ombel-dock-debug: size -> %d\n", size);
  dock_rebuild();
}

// Changes in the ombel folder; a save by rename onto dock.conf counts too.
void dock_conf_changed(GFileMonitor *, GFile *file, GFile *other, GFileMonitorEvent event, gpointer) {
  // A size given on the command line wins for the rest of the process, so edits to the file are
  // ignored.
  if (dock.size_fixed) return;
  switch (event) {
    case G_FILE_MONITOR_EVENT_CHANGED:
    case G_FILE_MONITOR_EVENT_CHANGES_DONE_HINT:
    case G_FILE_MONITOR_EVENT_CREATED:
      // These events are not filtered by file name. A change to another file in the folder costs
      // one read of dock.conf, and size_reread then finds the same size.
      size_reread();
      break;
    case G_FILE_MONITOR_EVENT_RENAMED:
      // For a rename GIO passes the old name in file and the new one in other, so other tells
      // whether dock.conf was replaced. For a move into the folder the new file is in file.
      if (names_dock_conf(other)) size_reread();
      break;
    case G_FILE_MONITOR_EVENT_MOVED_IN:
      if (names_dock_conf(file)) size_reread();
      break;
    default:
      break;
  }
}

void watch_conf_folder() {
  std::string dir = xdg_config_home() + "/ombel";
  GFile *folder = g_file_new_for_path(dir.c_str());
  // WATCH_MOVES is what makes GIO send the RENAMED and MOVED_IN events handled above.
  dock.conf_monitor = g_file_monitor_directory(folder, G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr);
  if (dock.conf_monitor)
    g_signal_connect(dock.conf_monitor, "changed", G_CALLBACK(dock_conf_changed), nullptr);
  g_object_unref(folder);
}

void debug_startup_lines() {
  if (!dock.debug) return;
  dock_debug("ombel-dock-debug: %u apps loaded, size=%d\n", static_cast<unsigned>(dock.apps.size()),
             dock.size);
  auto name_of = [](const std::string &id) {
    for (auto &item : dock.apps)
      if (item->id == id) return item->name;
    return std::string("?");
  };
  auto favs = favorites_read();
  if (!favs) dock_debug("ombel-dock-debug: no favorites file, defaults:\n");
  for (const std::string &id : favs ? *favs : default_favorites())
    dock_debug("ombel-dock-debug: fav %s -> %s\n", id.c_str(), name_of(id).c_str());
  if (dock.xdpy) dock_debug("ombel-dock-debug: busy=%d bottom=%d\n", dock_busy(false), dock_primary_bottom());
}

void dock_startup(GApplication *app, gpointer) {
  if (!desktop_gtk_startup("ombel-dock")) {
    g_application_quit(app);
    return;
  }
  if (!dock.size_fixed)
    dock.size = dock_size_from(g_getenv("OMBEL_DOCK_SIZE"), dock_conf_size(dock_conf_path()));
  dock_apps_load();
  dock_window_build();
  dock_rebuild();
  dock.favorites_watch = favorites_watch(150, favorites_changed, nullptr);
  watch_conf_folder();
  g_signal_connect(g_app_info_monitor_get(), "changed", G_CALLBACK(apps_changed), nullptr);
  // Only the daemon gets the X connection, the autohide timer and the hold.
  if (!dock.daemon) {
    debug_startup_lines();
    return;
  }
  if (!dock.xdpy) dock.xdpy = XOpenDisplay(gdk_display_get_name(gdk_display_get_default()));
  // The timer still starts without a connection; dock_busy then answers false and each tick keeps
  // the dock shown.
  if (!dock.xdpy) diag("cannot open X display, no autohide");
  // Called after the display is opened, as the busy line is printed only when there is a
  // connection.
  debug_startup_lines();
  if (!dock.autohide_timer) dock.autohide_timer = g_timeout_add(200, dock_autohide_tick, nullptr);
  // Keeps the daemon alive without relying on a window to do so. g_application_quit still ends it,
  // as it ignores the hold.
  g_application_hold(app);
}

void dock_shutdown(GApplication *, gpointer) {
  favorites_watch_free(dock.favorites_watch);
  // Cleared so that nothing can reach the freed watch through dock.
  dock.favorites_watch = nullptr;
  g_clear_object(&dock.conf_monitor);
  // The raw pointers go before the items they point to.
  dock.favorites.clear();
  dock.apps.clear();
  g_clear_object(&dock.theme.provider);
  if (dock.xdpy) XCloseDisplay(dock.xdpy);
  dock.xdpy = nullptr;
}

void dock_activate(GApplication *, gpointer) {
  // There may be no window if startup gave up early. dock_activate_toggles keeps a hidden daemon
  // dock hidden, so starting the daemon does not itself show it.
  if (dock.window && dock_activate_toggles(dock.daemon, gtk_widget_get_visible(dock.window))) dock_toggle();
}

// Runs in the first instance for its own command line and for those later instances forward to it,
// so it acts on a dock that startup has already built.
int dock_command_line(GApplication *app, GApplicationCommandLine *cl, gpointer) {
  int argc = 0;
  gchar **argv = g_application_command_line_get_arguments(cl, &argc);
  // Skips the program name, and copes with an empty argument list. The strings are copied, so argv
  // can be freed next.
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  g_strfreev(argv);
  DockOptions o = dock_parse_args(args);
  if (o.flags.daemon) dock.daemon = true;
  DockDecision d = dock_decide(o);
  // Quit comes before the size is taken, so the other options on that line have no effect.
  if (d.quit) {
    g_application_quit(app);
    return 0;
  }
  if (o.size) {
    dock.size = *o.size;
    // From here on dock_conf_changed ignores the file.
    dock.size_fixed = true;
    dock_rebuild();
  }
  switch (d.action) {
    case DockAction::hide:
      dock_hide();
      break;
    case DockAction::show:
      dock_show();
      break;
    case DockAction::toggle:
      dock_toggle();
      break;
    case DockAction::activate:
      g_application_activate(app);
      break;
    case DockAction::none:
      break;
  }
  // Comes last because opening preferences quits a dock that is not a daemon.
  if (d.prefs) dock_open_prefs();
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  dock.debug = desktop_gtk_preamble("ombel-dock", "OMBEL_DOCK_DEBUG");
  dock.daemon = args_have_daemon(argc, argv);
  // GApplication emits startup before command-line, so the size is scanned early; otherwise the
  // first build would use the configured size and be rebuilt at once.
  if (auto size = dock_args_size(argc, argv)) {
    dock.size = *size;
    dock.size_fixed = true;
  }
  // Only the daemon obeys enabled=false; a dock started by hand still opens.
  if (dock.daemon && !dock_conf_enabled(dock_conf_path())) return 0;
  dock.app = gtk_application_new(OMBEL_APP_ID_PREFIX "ombel.dock", G_APPLICATION_HANDLES_COMMAND_LINE);
  g_signal_connect(dock.app, "startup", G_CALLBACK(dock_startup), nullptr);
  g_signal_connect(dock.app, "shutdown", G_CALLBACK(dock_shutdown), nullptr);
  g_signal_connect(dock.app, "activate", G_CALLBACK(dock_activate), nullptr);
  g_signal_connect(dock.app, "command-line", G_CALLBACK(dock_command_line), nullptr);
  // If another instance already owns the id, this passes the command line to it and startup does
  // not run here.
  int status = g_application_run(G_APPLICATION(dock.app), argc, argv);
  g_object_unref(dock.app);
  return status;
}
