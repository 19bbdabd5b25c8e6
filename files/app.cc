// The application: start-up tables, the style sheet, the command line and
// the desktop request.
#include <libintl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>

#include "app_id.h"
#include "diag.h"
#include "files_window.h"
#include "privhelper.h"
#include "xdg.h"

// Sets up the process, creates the GtkApplication and answers its signals by opening windows or
// the desktop. files_main prepares environment, locale and root flag; files_app_new connects the
// handlers, and g_application_run drives them: local options first, then startup, then activate or
// open. files_startup fills the file-level variables that the accessors hand out, so the clipboard
// atom and drag targets are unset before it runs. A desktop request reaches desktop_start through
// the desktop_requested flag or, from a second process, through the "desktop" action.
const char files_style_sheet[] =
    "#ombel-files .ombel-status { padding: 3px 10px; border-radius: 6px 0 0 0; "
    "border-top: 1px solid alpha(currentColor, 0.15); border-left: 1px solid alpha(currentColor, 0.15); }\n"
    "#ombel-files .ombel-empty { font-size: 15px; opacity: 0.55; }\n"
    "#ombel-files paned > separator { min-width: 4px; margin: 0; border: none; background-image: none; "
    "-gtk-icon-source: none; background-color: alpha(currentColor, 0.05); }\n"
    "#ombel-files placessidebar, #ombel-files placessidebar > * { border: none; }\n"
    "#ombel-files placessidebar separator { margin-left: 0; margin-right: 0; }\n"
    "#ombel-files .ombel-usb { background: transparent; }\n"
    "#ombel-files .ombel-bm-sep { margin: 7px 0 3px 0; }\n"
    "#ombel-files .ombel-side placessidebar list { padding: 0; margin: 0; }\n"
    "#ombel-files placessidebar row.sidebar-new-bookmark-row { padding-top: 0; padding-bottom: 0; }\n"
    "#ombel-files .ombel-usb row { padding: 0 10px; min-height: 28px; }\n"
    "#ombel-files .ombel-usb image { margin-right: 7px; }\n"
    "#ombel-files .ombel-usb button { padding: 2px 4px; min-height: 0; }\n"
    "#ombel-files .ombel-usb button image { margin: 0; }\n"
    "#ombel-files .ombel-pathbar button.current { font-weight: bold; }\n"
    "#ombel-files .ombel-pathbar button { padding-left: 8px; padding-right: 8px; }\n"
    "#ombel-files .ombel-search image.left { margin-right: 6px; }\n"
    "#ombel-files .ombel-root { padding: 4px; font-weight: bold; background: #c01c28; color: #ffffff; }\n"
    "#ombel-files .ombel-trash { padding: 6px 10px; border-bottom: 1px solid alpha(currentColor, 0.15); }\n"
    "#ombel-files .ombel-ops { padding: 6px 10px; border-top: 1px solid alpha(currentColor, 0.15); }\n"
    "#ombel-files treeview.view:drop(active) { border: 2px solid #f09609; border-radius: 4px; }\n";

namespace {

GtkApplication *application = nullptr;
// Set by files_local_options when this process is the primary instance, and cleared by the next
// files_activate.
bool desktop_requested = false;
bool drive_list_on = false;
// Held for the life of the process: dropping the monitor would end its "changed" signals.
GFileMonitor *config_monitor = nullptr;
GHashTable *type_descriptions = nullptr;  // content type -> text
GdkAtom clipboard_atom = GDK_NONE;
GtkTargetList *drag_targets = nullptr;
const char udisks_monitor[] = "/usr/share/gvfs/remote-volume-monitors/udisks2.monitor";

// Runs in the primary instance, also when another process activated it over D-Bus. A repeated
// request finds files_desktop() non-null and does nothing.
void action_desktop(GSimpleAction *, GVariant *, gpointer) {
  if (!files_desktop()) desktop_start();
}

const GActionEntry app_actions[] = {
    {"desktop", action_desktop, nullptr, nullptr, nullptr, {}},
};

void config_watch() {
  GFile *file = g_file_new_for_path(files_config_path().c_str());
  config_monitor = g_file_monitor_file(file, G_FILE_MONITOR_NONE, nullptr, nullptr);
  g_object_unref(file);
  // The monitor is null when it could not be made; the program then runs on without noticing
  // changes to the file.
  if (config_monitor) g_signal_connect(config_monitor, "changed", G_CALLBACK(files_config_changed), nullptr);
}

void style_install() {
  GtkCssProvider *css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, files_style_sheet, -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css), 600);
  // The screen holds its own reference to the provider, so the style sheet stays in force.
  g_object_unref(css);
}

// stat follows symbolic links, so a dangling link counts as absent, and so does a path that cannot
// be reached.
bool file_exists(const char *path) {
  struct stat st;
  return stat(path, &st) == 0;
}

}  // namespace

GtkApplication *files_app() {
  return application;
}

GdkAtom files_clipboard_atom() {
  return clipboard_atom;
}
GtkTargetList *files_drag_targets() {
  return drag_targets;
}

// Looks the text up once for a content type and keeps it in type_descriptions; an unknown type is
// kept as an empty text, so it is not looked up again. The table is made on first use and has no
// lock, so calls must not overlap. The caller frees the result.
char *type_description(const char *content_type) {
  if (!content_type || !*content_type) return g_strdup("");
  if (!type_descriptions) type_descriptions = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
  auto *text = static_cast<const char *>(g_hash_table_lookup(type_descriptions, content_type));
  if (!text) {
    char *made =
        g_content_type_is_unknown(content_type) ? g_strdup("") : g_content_type_get_description(content_type);
    g_hash_table_insert(type_descriptions, g_strdup(content_type), made);
    text = made;
  }
  // The table owns its text, so the caller gets a copy; freeing the stored one would leave a
  // dangling entry.
  return g_strdup(text);
}

// True for one combination only: not root, helper executable, monitor file absent. With the
// udisks2 monitor present the result is false even if the helper can run.
bool drive_list_wanted(bool root, bool helper_executable, bool udisks_monitor_present) {
  return !root && helper_executable && !udisks_monitor_present;
}

bool files_drive_list_enabled() {
  return drive_list_on;
}

void files_startup(GApplication *app, gpointer) {
  // files_main set this for GTK's own initialisation, which has run before this handler. Unsetting
  // it keeps it out of the environment of programs started later.
  g_unsetenv("GDK_GL");
  // Fixes the MIME folders before the first type guess: setting them later
  // restarts GIO's MIME tables and loses what they held.
  g_content_type_get_mime_dirs();
  files_config_load();
  config_watch();
  icon_cache_init();
  image_mime_set_init();
  thumbnail_pool_init();
  drive_list_on = drive_list_wanted(files_is_root(), privhelper_executable(), file_exists(udisks_monitor));
  if (drive_list_on) drives_watch_start();
  clipboard_atom = gdk_atom_intern_static_string("x-special/gnome-copied-files");
  drag_targets = gtk_target_list_new(nullptr, 0);
  // The last argument is the info number that GTK hands back in drag callbacks: 0 marks a URI
  // list, 1 plain text.
  gtk_target_list_add_uri_targets(drag_targets, 0);
  gtk_target_list_add_text_targets(drag_targets, 1);
  icons_follow_theme();
  g_action_map_add_action_entries(G_ACTION_MAP(app), app_actions, G_N_ELEMENTS(app_actions), nullptr);
  style_install();
  // Hidden copies left by a program that ended in the middle of a copy.
  g_thread_unref(g_thread_new("ombel-files-clean", [](gpointer) -> gpointer {
    stale_copies_remove_noted();
    return nullptr;
  }, nullptr));
}

// Returning -1 lets the normal start go on; 0 or more ends this process with that exit status.
// With --desktop and an instance already running, the request is passed on and the result is 0;
// otherwise the flag is set and files_activate acts on it.
gint files_local_options(GApplication *app, GVariantDict *options, gpointer) {
  if (!g_variant_dict_contains(options, "desktop")) return -1;
  GError *error = nullptr;
  // Whether another instance is primary is known only after registration, so this must come before
  // g_application_get_is_remote.
  if (!g_application_register(app, nullptr, &error)) {
    fprintf(stderr, "ombel-files: %s\n", error->message);
    g_error_free(error);
    return 1;
  }
  if (g_application_get_is_remote(app)) {
    g_action_group_activate_action(G_ACTION_GROUP(app), "desktop", nullptr);
    GDBusConnection *bus = g_application_get_dbus_connection(app);
    // The process exits right after this, so the queued D-Bus message must be written out first or
    // it could be lost.
    if (bus) g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    return 0;
  }
  desktop_requested = true;
  return -1;
}

void files_activate(GApplication *, gpointer) {
  if (desktop_requested) {
    // Cleared first, so that a later plain activation opens a window.
    desktop_requested = false;
    if (!files_desktop()) desktop_start();
    return;
  }
  files_window_new(nullptr);
}

void files_open(GApplication *, GFile **files, gint n, const char *, gpointer) {
  for (gint i = 0; i < n; i++) files_window_new(files[i]);
}

GtkApplication *files_app_new() {
  GApplicationFlags flags = G_APPLICATION_HANDLES_OPEN;
  // A root process stays an instance of its own instead of passing its request to a running one.
  // files_set_root must therefore have been called before.
  if (files_is_root()) flags = GApplicationFlags(flags | G_APPLICATION_NON_UNIQUE);
  application = gtk_application_new(OMBEL_APP_ID_PREFIX "ombel.files", flags);
  g_signal_connect(application, "startup", G_CALLBACK(files_startup), nullptr);
  g_signal_connect(application, "activate", G_CALLBACK(files_activate), nullptr);
  g_signal_connect(application, "open", G_CALLBACK(files_open), nullptr);
  g_signal_connect(application, "handle-local-options", G_CALLBACK(files_local_options), nullptr);
  g_application_add_main_option(G_APPLICATION(application), "desktop", 0, G_OPTION_FLAG_NONE,
                                G_OPTION_ARG_NONE, "Show the desktop icons and the wallpaper", nullptr);
  return application;
}

int files_main(int argc, char **argv) {
  // With glibc, setting the threshold by hand also stops it from growing by itself, so blocks of
  // 128 KiB (131072 bytes) and more keep going back to the system when freed.
  mallopt(M_MMAP_THRESHOLD, 131072);
  setlocale(LC_ALL, "");
  bindtextdomain("ombel-files", "/usr/share/locale");
  bind_textdomain_codeset("ombel-files", "UTF-8");
  textdomain("ombel-files");
  g_setenv("NO_AT_BRIDGE", "1", TRUE);
  // Both variables must be in place before g_application_run initialises GTK.
  g_setenv("GDK_GL", "disable", TRUE);
  diag_init("ombel-files", nullptr);
  diag_set_debug(debug_enabled());
  g_set_application_name("Ombel Files");
  files_set_root(geteuid() == 0);

  files_app_new();
  int status = g_application_run(G_APPLICATION(application), argc, argv);
  g_object_unref(application);
  // files_app() returns this pointer, so it is cleared rather than left pointing at a released
  // object.
  application = nullptr;
  return status;
}
