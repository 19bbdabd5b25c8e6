// ombel-edit: start-up and the command line of the one running instance.
#include <glib/gi18n.h>
#include <libintl.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>

#include "app.h"
#include "app_id.h"
#include "cmdline.h"
#include "diag.h"
#include "document.h"

namespace {

// A file object for a command-line argument, relative to the caller's folder.
// Arguments are paths ("notes.txt:x" is a file of that name), except URIs
// with an authority part ("file:///...").
GFile *file_for_arg(const std::string &arg, const char *cwd) {
  if (arg.find("://") != std::string::npos) return g_file_new_for_commandline_arg_and_cwd(arg.c_str(), cwd);
  if (g_path_is_absolute(arg.c_str()) || !cwd) return g_file_new_for_path(arg.c_str());
  char *path = g_build_filename(cwd, arg.c_str(), nullptr);
  GFile *file = g_file_new_for_path(path);
  g_free(path);
  return file;
}

bool file_exists(const std::string &arg, const char *cwd) {
  GFile *file = file_for_arg(arg, cwd);
  bool exists = g_file_query_exists(file, nullptr);
  g_object_unref(file);
  return exists;
}

// Opens the command line's files; false when it named none.
bool files_open(const std::vector<std::string> &args, const char *cwd) {
  std::vector<FileArg> files = args_parse(args);
  for (const FileArg &f : files) {
    FilePosition pos =
        file_position_split(f.arg, [cwd](const std::string &a) { return file_exists(a, cwd); });
    GFile *file = file_for_arg(pos.name, cwd);
    edit.view_flag = f.view;
    document_open(file, pos.line, pos.column, f.read_only);
    g_object_unref(file);
  }
  edit.view_flag = false;
  return !files.empty();
}

void session_restore() {
  SessionState state = edit_session_read(edit.config_path);
  Document *chosen = nullptr;
  for (size_t i = 0; i < state.files.size(); i++) {
    SessionEntry e = session_entry_parse(state.files[i]);
    if (!g_file_test(e.path.c_str(), G_FILE_TEST_IS_REGULAR)) continue;
    GFile *file = g_file_new_for_path(e.path.c_str());
    document_open(file, e.line, e.column, false);
    g_object_unref(file);
    if (static_cast<int>(i) == state.current) chosen = current_document();
  }
  if (!chosen) return;
  GtkNotebook *nb = GTK_NOTEBOOK(edit.win.notebook);
  int page = gtk_notebook_page_num(nb, chosen->page);
  if (page < 0) return;
  gtk_notebook_set_current_page(nb, page);
  gtk_widget_grab_focus(chosen->source_view);
}

std::vector<std::string> command_line_args(GApplicationCommandLine *cmd) {
  int argc = 0;
  char **argv = g_application_command_line_get_arguments(cmd, &argc);
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  g_strfreev(argv);
  return args_unprotect(args);
}

void window_present() {
  if (!current_document()) document_new();
  window_title_update();
  status_bar_update();
  view_button_update();
  gtk_window_present(GTK_WINDOW(edit.win.window));
  gtk_widget_grab_focus(document_view(current_document()));
}

int on_command_line(GApplication *app, GApplicationCommandLine *cmd, gpointer) {
  std::vector<std::string> args = command_line_args(cmd);
  if (args_want_help(args)) {
    g_application_command_line_print(cmd, "%s", edit_usage_text);
    return 0;
  }
  bool first = edit.win.window == nullptr;
  if (first) window_build(GTK_APPLICATION(app));
  bool named = files_open(args, g_application_command_line_get_cwd(cmd));
  if (!named && first && edit.settings.session) session_restore();
  window_present();
  return 0;
}

// The views draw with cairo alone: the toolkit need not load a GL driver
// (tens of megabytes) to choose its visuals. Programs started later get the
// environment as it was.
void on_startup(GApplication *, gpointer) {
  unsetenv("GDK_GL");
}

void locale_setup() {
  setenv("NO_AT_BRIDGE", "1", 1);
  setenv("GDK_GL", "disable", 1);
  setlocale(LC_ALL, "");
  bindtextdomain("ombel-edit", "/usr/share/locale");
  bind_textdomain_codeset("ombel-edit", "UTF-8");
  textdomain("ombel-edit");
}

}  // namespace

int main(int argc, char **argv) {
  locale_setup();
  diag_init("ombel-edit", nullptr);
  std::vector<std::string> args(argv + 1, argv + argc);
  // Help is printed by the calling process itself: no window, no display needed.
  if (args_want_help(args)) {
    fputs(edit_usage_text, stdout);
    return 0;
  }
  edit.config_path = edit_config_path();
  edit.settings = edit_config_load(edit.config_path);
  edit.app = gtk_application_new(OMBEL_APP_ID_PREFIX "ombel.edit", G_APPLICATION_HANDLES_COMMAND_LINE);
  g_signal_connect(edit.app, "startup", G_CALLBACK(on_startup), nullptr);
  g_signal_connect(edit.app, "command-line", G_CALLBACK(on_command_line), nullptr);
  std::vector<std::string> run_args = args_protect(args);
  std::vector<char *> run_argv = {argv[0]};
  for (std::string &a : run_args) run_argv.push_back(a.data());
  run_argv.push_back(nullptr);
  int status = g_application_run(G_APPLICATION(edit.app), argc, run_argv.data());
  g_object_unref(edit.app);
  return status;
}
