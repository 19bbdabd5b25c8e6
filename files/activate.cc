// Opening items: folders, launchers, programs, documents with their
// default application, archives nobody claims, and the application chooser.
#include <gio/gdesktopappinfo.h>
#include <glib/gi18n-lib.h>
#include <unistd.h>

#include <cstring>

#include "diag.h"
#include "files_window.h"
#include "glib/keyfile.h"

namespace {

// Opens what is selected in a files window. item_activate has folders_split separate the folders
// from the other files, then activate_file looks at each file and lets activation_step choose what
// to do. Programs and launchers start at once, while files for default applications and archives
// gather in a LaunchList, so that files sharing an application go to it in one launch. The folder
// to enter comes last. activation_step and desktop_entry_trusted decide from their arguments
// alone, without reading the file.
const char *const program_types[] = {"application/x-executable", "application/x-pie-executable",
                                     "application/x-sharedlib"};
const char desktop_type[] = "application/x-desktop";
// Only the attributes named here are filled in by the query in activate_file; reading another one
// there means adding it here too.
const char query[] = "standard::content-type,access::can-execute,unix::uid";

// Used as dialog response ids. GTK's own ids are negative, so closing the dialog matches neither
// ANSWER_DISPLAY nor ANSWER_RUN and counts as cancelling.
enum RunAnswer { ANSWER_CANCEL_RUN = 0, ANSWER_DISPLAY = 1, ANSWER_RUN = 2 };

// The applications to start and their files, in order of first appearance.
struct LaunchList {
  std::vector<std::pair<GAppInfo *, GList *>> apps;  // own references
  GList *archives = nullptr;                          // of GFile, own references

  // Takes its own references to both arguments. Applications are compared with g_app_info_equal,
  // since two lookups may return different objects for the same one. Adding a.txt for X, b.png for
  // Y and c.txt for X gives two entries, X with a.txt and c.txt, then Y with b.png.
  void add(GAppInfo *app, GFile *file) {
    for (auto &[known, files] : apps)
      if (g_app_info_equal(known, app)) {
        files = g_list_append(files, g_object_ref(file));
        return;
      }
    apps.emplace_back(G_APP_INFO(g_object_ref(app)), g_list_append(nullptr, g_object_ref(file)));
  }
  ~LaunchList() {
    for (auto &[app, files] : apps) {
      g_object_unref(app);
      g_list_free_full(files, g_object_unref);
    }
    g_list_free_full(archives, g_object_unref);
  }
};

std::vector<std::string> data_dirs() {
  std::vector<std::string> dirs = {g_get_user_data_dir()};
  for (const char *const *d = g_get_system_data_dirs(); *d; d++) dirs.emplace_back(*d);
  return dirs;
}

int ask_run_or_display(FilesWindow *w, GFile *file, const char *detail) {
  GCharPtr name(location_display_name(file));
  GtkWidget *dialog = run_or_display_new(w->window, name.get(), detail);
  int answer = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  return answer;
}

// Archives wait in the list so that they are extracted in one operation; for anything else the
// chooser opens right away and blocks until answered.
void no_application(FilesWindow *w, GFile *file, LaunchList &list) {
  if (archive_can_extract(file)) {
    list.archives = g_list_append(list.archives, g_object_ref(file));
    return;
  }
  GList *one = g_list_prepend(nullptr, file);
  open_with_dialog(w, one);
  // Frees only the list node; the file still belongs to the caller.
  g_list_free(one);
}

// The type may differ from the file's own: activate_file passes "text/plain" to display a launcher
// as text. A null type skips the lookup and goes to no_application.
void with_default_app(FilesWindow *w, GFile *file, const char *type, LaunchList &list) {
  GAppInfo *app = type ? g_app_info_get_default_for_type(type, FALSE) : nullptr;
  if (!app) {
    no_application(w, file, list);
    return;
  }
  list.add(app, file);
  g_object_unref(app);
}

// Step 2 for one file.
void activate_file(FilesWindow *w, GFile *file, LaunchList &list) {
  // If the query fails, info stays null and so does the type, which leads to ACT_NO_TYPE.
  GFileInfo *info = g_file_query_info(file, query, G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
  // The string belongs to info, so info must outlive the switch below.
  const char *type = info ? g_file_info_get_content_type(info) : nullptr;
  // Null for a file without a local path; it can then be neither run nor loaded as a launcher,
  // only handed to an application.
  GCharPtr path(g_file_get_path(file));
  bool executable = path && info && g_file_info_get_attribute_boolean(info, G_FILE_ATTRIBUTE_ACCESS_CAN_EXECUTE);
  GDesktopAppInfo *entry = path && type && g_content_type_is_a(type, desktop_type)
                               ? g_desktop_app_info_new_from_filename(path.get())
                               : nullptr;
  guint32 owner = info ? g_file_info_get_attribute_uint32(info, G_FILE_ATTRIBUTE_UNIX_UID) : guint32(-1);
  bool trusted = entry && desktop_entry_trusted(path.get(), executable, owner, getuid(), data_dirs());
  // The cases rely on what activation_step checked: the launcher cases are chosen only when entry
  // was loaded, and the run cases only when executable is true, which requires a path.
  switch (activation_step(type, executable, path != nullptr, entry != nullptr, trusted)) {
    case ACT_DESKTOP_ENTRY:
      app_launch_files(w, G_APP_INFO(entry), nullptr);
      break;
    case ACT_ASK_LAUNCHER: {
      int answer = ask_run_or_display(w, file, _("This launcher is not marked as trusted."));
      if (answer == ANSWER_RUN) app_launch_files(w, G_APP_INFO(entry), nullptr);
      if (answer == ANSWER_DISPLAY) with_default_app(w, file, "text/plain", list);
      break;
    }
    case ACT_RUN:
      run_program(w, path.get());
      break;
    case ACT_ASK_TEXT: {
      int answer = ask_run_or_display(w, file, _("This text file is executable."));
      if (answer == ANSWER_RUN) run_program(w, path.get());
      if (answer == ANSWER_DISPLAY) with_default_app(w, file, type, list);
      break;
    }
    case ACT_DEFAULT_APP:
      with_default_app(w, file, type, list);
      break;
    case ACT_NO_TYPE:
      no_application(w, file, list);
      break;
  }
  if (entry) g_object_unref(entry);
  if (info) g_object_unref(info);
}

// Step 1: the folder to enter; the other folders open in new windows.
GFile *folders_split(FilesWindow *w, bool new_window, std::vector<GFile *> &others) {
  GFile *enter = nullptr;
  GList *paths = selection_paths(w);
  for (GList *p = paths; p; p = p->next) {
    GtkTreeIter row;
    GFile *file = nullptr;
    gboolean is_dir = FALSE;
    // A path that no longer leads to a row is skipped.
    if (!gtk_tree_model_get_iter(w->filter, &row, static_cast<GtkTreePath *>(p->data))) continue;
    gtk_tree_model_get(w->filter, &row, COL_FILE, &file, COL_IS_DIR, &is_dir, -1);
    if (!file) continue;
    if (!is_dir) {
      others.push_back(file);
    } else if (new_window || enter || w->desktop) {
      files_window_new(file);
      g_object_unref(file);
    } else {
      enter = file;
    }
  }
  g_list_free_full(paths, reinterpret_cast<GDestroyNotify>(gtk_tree_path_free));
  return enter;
}

void chooser_response(FilesWindow *w, GtkAppChooser *chooser, const char *type, GList *files) {
  GAppInfo *app = gtk_app_chooser_get_app_info(chooser);
  if (!app) return;
  // Records the choice as last used for this type; the default application stays the same.
  if (type) g_app_info_set_as_last_used_for_type(app, type, nullptr);
  app_launch_files(w, app, files);
  g_object_unref(app);
}

}  // namespace

// The order of the tests decides. A loadable launcher comes first, whether or not it is
// executable; one that fails to load is treated like any other file. An executable file of type
// text/plain asks, while the same file without the execute bit goes to its default application.
ActivationStep activation_step(const char *type, bool executable, bool has_path, bool entry_loads,
                               bool trusted) {
  if (has_path && type && g_content_type_is_a(type, desktop_type) && entry_loads)
    return trusted ? ACT_DESKTOP_ENTRY : ACT_ASK_LAUNCHER;
  if (!type) return ACT_NO_TYPE;
  if (!executable) return ACT_DEFAULT_APP;
  for (const char *program : program_types)
    if (g_content_type_is_a(type, program)) return ACT_RUN;
  // Exact match on purpose of the test: a subtype of text/plain is not asked about and goes to its
  // default application.
  if (g_content_type_equals(type, "text/plain")) return ACT_ASK_TEXT;
  return ACT_DEFAULT_APP;
}

// Two ways to pass: the file is executable and owned by uid or by root (0), or it lies in or below
// the "applications" folder of one of dirs.
bool desktop_entry_trusted(const char *path, bool can_execute, guint32 owner, guint32 uid,
                           const std::vector<std::string> &dirs) {
  if (can_execute && (owner == uid || owner == 0)) return true;
  GCharPtr folder(g_path_get_dirname(path));
  for (const std::string &dir : dirs) {
    GCharPtr applications(g_build_filename(dir.c_str(), "applications", nullptr));
    size_t n = strlen(applications.get());
    // The character after the prefix must end the string or start a subfolder. For
    // /usr/share/applications n is 23: /usr/share/applications/kde has a slash there and matches,
    // /usr/share/applications-old has a hyphen and does not.
    if (strncmp(folder.get(), applications.get(), n) == 0 && (folder.get()[n] == 0 || folder.get()[n] == '/'))
      return true;
  }
  return false;
}

void item_activate(FilesWindow *w, bool new_window) {
  std::vector<GFile *> others;
  GFile *enter = folders_split(w, new_window, others);
  LaunchList list;
  for (GFile *file : others) activate_file(w, file, list);
  // Runs after the loop over others, when each application's file list is complete.
  for (auto &[app, files] : list.apps) app_launch_files(w, app, files);
  if (list.archives) file_op_start(w, OP_EXTRACT, list.archives, nullptr);
  if (enter) {
    files_navigate(w, enter, true);
    g_object_unref(enter);
  }
  for (GFile *file : others) g_object_unref(file);
}

// Starts the program without arguments, in its own folder as working directory, and does not wait
// for it. Only a failure to start is reported, not a later exit status.
void run_program(FilesWindow *w, const char *path) {
  GCharPtr folder(g_path_get_dirname(path));
  char *argv[] = {const_cast<char *>(path), nullptr};
  GError *error = nullptr;
  if (!g_spawn_async(folder.get(), argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &error)) {
    error_dialog(w->window, _("Could not run the program"), error->message);
    g_error_free(error);
  }
}

// files may be null, as when a launcher is started by itself. Failures are shown here, so callers
// have nothing to check.
void app_launch_files(FilesWindow *w, GAppInfo *app, GList *files) {
  GdkAppLaunchContext *context = gdk_display_get_app_launch_context(gtk_widget_get_display(w->window));
  GError *error = nullptr;
  if (!g_app_info_launch(app, files, G_APP_LAUNCH_CONTEXT(context), &error)) {
    error_dialog(w->window, _("Could not open the file"), error->message);
    g_error_free(error);
  }
  g_object_unref(context);
}

// files must not be empty. The first one alone decides which applications are offered, but the
// chosen one receives them all.
void open_with_dialog(FilesWindow *w, GList *files) {
  auto *first = G_FILE(files->data);
  GFileInfo *info = g_file_query_info(first, G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE, G_FILE_QUERY_INFO_NONE,
                                      nullptr, nullptr);
  // Copied because the original string goes away with info on the next line.
  GCharPtr type(info && g_file_info_get_content_type(info) ? g_strdup(g_file_info_get_content_type(info)) : nullptr);
  if (info) g_object_unref(info);
  GtkWidget *dialog = gtk_app_chooser_dialog_new(
      GTK_WINDOW(w->window), GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), first);
  int response = gtk_dialog_run(GTK_DIALOG(dialog));
  if (response == GTK_RESPONSE_OK) chooser_response(w, GTK_APP_CHOOSER(dialog), type.get(), files);
  // GTK_RESPONSE_NONE means the dialog was destroyed while it ran, for example along with its
  // parent, so it must not be destroyed again.
  if (response != GTK_RESPONSE_NONE) gtk_widget_destroy(dialog);
}

GtkWidget *run_or_display_new(GtkWidget *parent, const char *name, const char *detail) {
  GtkWidget *dialog = gtk_message_dialog_new(
      parent ? GTK_WINDOW(parent) : nullptr, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, _("Run “%s” or display its content?"), name);
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", detail);
  gtk_dialog_add_button(GTK_DIALOG(dialog), _("_Cancel"), ANSWER_CANCEL_RUN);
  gtk_dialog_add_button(GTK_DIALOG(dialog), _("_Display"), ANSWER_DISPLAY);
  gtk_dialog_add_button(GTK_DIALOG(dialog), _("_Run"), ANSWER_RUN);
  // Pressing Enter displays the file; running it takes a deliberate choice.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), ANSWER_DISPLAY);
  GCharPtr message(g_strdup_printf(_("Run “%s” or display its content?"), name));
  dialog_log(message.get(), detail);
  return dialog;
}

void dialog_log(const char *message, const char *detail) {
  diag_debug("dialog %s: %s", message, detail ? detail : "");
}
