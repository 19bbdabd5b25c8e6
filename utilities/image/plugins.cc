// Plug-ins: the folders, the Plugins menu with its accelerators, and runs.
#include <glib/gi18n.h>
#include <glib/gstdio.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include "diag.h"
#include "glib/keyfile.h"
#include "image.h"
#include "plugin_core.h"
#include "trim.h"
#include "xdg.h"

namespace {

// Filled by reload_plugins and searched by path in run_plugin. The path is also the action target
// in the menu and the accelerators, so it identifies a plug-in everywhere.
std::vector<ImagePlugin> plugin_list;
const char system_plugins[] = "/usr/share/ombel-image/plugins";

std::string user_plugins() {
  return xdg_config_home() + "/ombel/image/plugins";
}

// "fr_FR.UTF-8" becomes "fr", the form that the bracketed keys of the header use.
std::string first_language() {
  const char *const *names = g_get_language_names();
  return names && names[0] ? std::string(names[0]).substr(0, 2) : "";
}

// Joins the action and its target into one string, as GTK wants it for accelerators. Setting and
// clearing a key both go through here, so the two strings match. The new variant is floating;
// sinking it makes the later unref free it.
std::string detailed_action(const std::string &path) {
  GVariant *target = g_variant_ref_sink(g_variant_new_string(path.c_str()));
  GCharPtr name(g_action_print_detailed_name("win.plugin", target));
  g_variant_unref(target);
  return name.get();
}

// File name -> path; the user's folder first, so its names hide the system's.
void scan_folder(const std::string &folder, std::map<std::string, std::string> &found) {
  // A folder that does not exist adds nothing and is no error, so a user without plug-ins of their
  // own still gets the system's.
  GDir *dir = g_dir_open(folder.c_str(), 0, nullptr);
  if (!dir) return;
  while (const char *name = g_dir_read_name(dir)) {
    std::string path = folder + "/" + name;
    // Folders need their own test because their search permission also counts as executable. A
    // name already in the map is skipped, which is what gives the folder scanned first its
    // priority.
    if (name[0] == '.' || found.count(name) || g_file_test(path.c_str(), G_FILE_TEST_IS_DIR) ||
        !g_file_test(path.c_str(), G_FILE_TEST_IS_EXECUTABLE))
      continue;
    found[name] = path;
  }
  g_dir_close(dir);
}

// Empties and refills the same GMenu, so whatever shows image.plugins_menu follows the change.
// Appending copies the item and a section holds its own reference to its model, hence the unrefs
// here.
void rebuild_menu() {
  g_menu_remove_all(image.plugins_menu);
  GMenu *items = g_menu_new(), *manage = g_menu_new();
  for (const ImagePlugin &p : plugin_list) {
    std::string label = p.ask.empty() ? p.name : p.name + "…";
    GMenuItem *item = g_menu_item_new(label.c_str(), nullptr);
    g_menu_item_set_action_and_target_value(item, "win.plugin", g_variant_new_string(p.path.c_str()));
    g_menu_append_item(items, item);
    g_object_unref(item);
    // The key is a GTK accelerator string taken from the header. reload_plugins must take it away
    // again before it forgets the plug-in.
    if (!p.key.empty()) {
      const char *accels[] = {p.key.c_str(), nullptr};
      gtk_application_set_accels_for_action(image.app, detailed_action(p.path).c_str(), accels);
    }
  }
  g_menu_append(manage, _("Open the Plugins _Folder"), "win.plugins-folder");
  g_menu_append(manage, _("_Reload the Plugins"), "win.plugins-reload");
  g_menu_append_section(image.plugins_menu, nullptr, G_MENU_MODEL(items));
  g_menu_append_section(image.plugins_menu, nullptr, G_MENU_MODEL(manage));
  g_object_unref(items);
  g_object_unref(manage);
}

void open_plugins_folder() {
  std::string folder = user_plugins();
  GError *error = nullptr;
  // The folder is created on demand, so the menu entry works before the first plug-in is
  // installed. If creation fails there is no GError, and the message shows the path instead.
  bool ok = make_dirs(folder, 0755);
  if (ok) {
    GCharPtr uri(g_filename_to_uri(folder.c_str(), nullptr, nullptr));
    ok = uri && g_app_info_launch_default_for_uri(uri.get(), nullptr, &error);
  }
  if (!ok) show_error(_("The plugins folder cannot be opened."), error ? error->message : folder.c_str());
  g_clear_error(&error);
}

// A run ------------------------------------------------------------------

struct PluginRun {
  // The struct lives on the stack of run_in_folder while callbacks hold its address. No timer may
  // therefore outlive wait_for_plugin, which removes those still pending. A timer ID of 0 means
  // that none is pending.
  GSubprocess *process = nullptr;
  GMainLoop *loop = nullptr;
  GtkWidget *dialog = nullptr;
  guint dialog_timer = 0, kill_timer = 0;
  pid_t group = 0;  // the plug-in's process group, which its children share
  std::string out, err;
  bool done = false;
};

gboolean kill_group(gpointer data) {
  auto *run = static_cast<PluginRun *>(data);
  // The source ends with this call, so its ID is cleared; otherwise wait_for_plugin would remove a
  // source that is already gone.
  run->kill_timer = 0;
  // A negative pid addresses the whole process group, which reaches the plug-in's children too.
  if (!run->done) kill(-run->group, SIGKILL);
  return G_SOURCE_REMOVE;
}

// Ends the plug-in and whatever it started, so that the pipes close.
void cancel_run(GtkDialog *, int, gpointer data) {
  auto *run = static_cast<PluginRun *>(data);
  // The group test matters: with 0, kill would signal this program's own process group and end the
  // viewer itself.
  if (run->done || run->group <= 0) return;
  kill(-run->group, SIGTERM);
  // The group gets one second to end after SIGTERM before kill_group sends SIGKILL. A second
  // Cancel repeats SIGTERM but does not restart the countdown.
  if (!run->kill_timer) run->kill_timer = g_timeout_add(1000, kill_group, run);
}

// Runs once, half a second into the run, so a quick plug-in never flashes a dialog. The name comes
// from the process object, where wait_for_plugin stored it.
gboolean show_running(gpointer data) {
  auto *run = static_cast<PluginRun *>(data);
  run->dialog_timer = 0;
  const char *name = static_cast<const char *>(g_object_get_data(G_OBJECT(run->process), "plugin-name"));
  run->dialog = gtk_message_dialog_new(GTK_WINDOW(image.window), GTK_DIALOG_MODAL, GTK_MESSAGE_INFO,
                                       GTK_BUTTONS_CANCEL, _("Running “%s”…"), name);
  g_signal_connect(run->dialog, "response", G_CALLBACK(cancel_run), run);
  gtk_widget_show(run->dialog);
  return G_SOURCE_REMOVE;
}

// Takes over the caller's reference to bytes and releases it. Invalid sequences become replacement
// characters, because GTK labels accept only UTF-8.
std::string bytes_text(GBytes *bytes) {
  if (!bytes) return "";
  gsize len = 0;
  const char *data = static_cast<const char *>(g_bytes_get_data(bytes, &len));
  GCharPtr valid(g_utf8_make_valid(data ? data : "", gssize(len)));
  g_bytes_unref(bytes);
  return valid.get();
}

// Bytes, not UTF-8: a plug-in's output may be any text.
void communicated(GObject *source, GAsyncResult *result, gpointer data) {
  auto *run = static_cast<PluginRun *>(data);
  GBytes *out = nullptr, *err = nullptr;
  // On failure both pointers stay null and bytes_text turns them into empty strings. The loop is
  // quit either way, or wait_for_plugin would never return.
  g_subprocess_communicate_finish(G_SUBPROCESS(source), result, &out, &err, nullptr);
  run->out = bytes_text(out);
  run->err = bytes_text(err);
  run->done = true;
  g_main_loop_quit(run->loop);
}

// Runs in the child between fork and exec, so only async-signal-safe calls belong here. The child
// becomes leader of a new group whose number is its own pid, which is what lets run_in_folder use
// the pid as the group.
void child_setup(gpointer) {
  setpgid(0, 0);
}

// Needs a valid current_index, which run_plugin checks. The plug-in starts in the image's folder
// and is called with the input path, the output path and perhaps the answer. The original file's
// path and the selection, as "x y w h" or empty, travel in the environment.
GSubprocess *start_plugin(const ImagePlugin &p, const std::string &tmp, const std::string &answer,
                          GError **error) {
  GSubprocessLauncher *launcher = g_subprocess_launcher_new(
      GSubprocessFlags(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_PIPE));
  const std::string &file = image.image_list[image.current_index];
  GCharPtr folder(g_path_get_dirname(file.c_str()));
  g_subprocess_launcher_set_cwd(launcher, folder.get());
  g_subprocess_launcher_setenv(launcher, "OMBEL_IMAGE_FILE", file.c_str(), TRUE);
  GCharPtr sel(image.has_selection
                   ? g_strdup_printf("%d %d %d %d", image.sel_x, image.sel_y, image.sel_w, image.sel_h)
                   : g_strdup(""));
  g_subprocess_launcher_setenv(launcher, "OMBEL_IMAGE_SELECTION", sel.get(), TRUE);
  g_subprocess_launcher_set_child_setup(launcher, child_setup, nullptr, nullptr);
  std::string in = tmp + "/in.png", out = tmp + "/out.png";
  std::vector<const char *> argv{p.path.c_str(), in.c_str(), out.c_str()};
  // A plug-in that asks gets its third argument even when the user cleared the field, so its
  // argument count stays the same.
  if (!answer.empty() || !p.ask.empty()) argv.push_back(answer.c_str());
  argv.push_back(nullptr);
  GSubprocess *process = g_subprocess_launcher_spawnv(launcher, argv.data(), error);
  g_object_unref(launcher);
  return process;
}

// Runs the process to its end with the window's input held.
void wait_for_plugin(PluginRun &run, const ImagePlugin &p) {
  g_object_set_data_full(G_OBJECT(run.process), "plugin-name", g_strdup(p.name.c_str()), g_free);
  // The unseen widget holds the GTK grab, so clicks and keys do not reach the main window while
  // the nested loop runs. Redraws and timers carry on.
  GtkWidget *grab = gtk_invisible_new();
  gtk_widget_show(grab);
  gtk_grab_add(grab);
  run.loop = g_main_loop_new(nullptr, FALSE);
  run.dialog_timer = g_timeout_add(500, show_running, &run);
  g_subprocess_communicate_async(run.process, nullptr, nullptr, communicated, &run);
  // Blocks here until communicated quits the loop, which happens after the process has ended and
  // its output has been read.
  g_main_loop_run(run.loop);
  g_main_loop_unref(run.loop);
  if (run.dialog) gtk_widget_destroy(run.dialog);
  // A nonzero ID is a timer that has not fired, since both callbacks clear their own. Left alone
  // it would later use a run that no longer exists.
  if (run.dialog_timer) g_source_remove(run.dialog_timer);
  if (run.kill_timer) g_source_remove(run.kill_timer);
  gtk_grab_remove(grab);
  gtk_widget_destroy(grab);
}

// Leaves answer untouched and returns false unless Apply is chosen; closing the dialog counts as
// Cancel. Enter in the field also applies, through the default response.
bool ask_answer(const ImagePlugin &p, std::string &answer) {
  GtkWidget *d = GTK_WIDGET(g_object_new(GTK_TYPE_DIALOG, "use-header-bar", TRUE, "title", p.name.c_str(),
                                         "transient-for", image.window, "modal", TRUE, nullptr));
  gtk_dialog_add_buttons(GTK_DIALOG(d), _("_Cancel"), GTK_RESPONSE_CANCEL, _("_Apply"), GTK_RESPONSE_APPLY,
                         nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(d), GTK_RESPONSE_APPLY);
  GtkWidget *box = gtk_dialog_get_content_area(GTK_DIALOG(d));
  gtk_container_set_border_width(GTK_CONTAINER(box), 12);
  gtk_box_set_spacing(GTK_BOX(box), 8);
  GtkWidget *question = gtk_label_new(p.ask.c_str());
  gtk_widget_set_halign(question, GTK_ALIGN_START);
  GtkWidget *entry = gtk_entry_new();
  gtk_entry_set_text(GTK_ENTRY(entry), p.default_text.c_str());
  gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
  gtk_container_add(GTK_CONTAINER(box), question);
  gtk_container_add(GTK_CONTAINER(box), entry);
  gtk_widget_show_all(d);
  bool apply = gtk_dialog_run(GTK_DIALOG(d)) == GTK_RESPONSE_APPLY;
  // Copied before the dialog is destroyed, because the entry owns the text.
  if (apply) answer = gtk_entry_get_text(GTK_ENTRY(entry));
  gtk_widget_destroy(d);
  return apply;
}

// The rectangle is the one that was sent to the plug-in. With a selection of 100x50, a 100x50
// result is painted back in its place, while a 200x100 result replaces the whole image.
void take_result(const std::string &out_png, int rx, int ry, int rw, int rh) {
  GError *error = nullptr;
  GdkPixbuf *pb = gdk_pixbuf_new_from_file(out_png.c_str(), &error);
  if (!pb) {
    show_error(_("The result of the plugin cannot be read."), error ? error->message : nullptr);
    g_clear_error(&error);
    return;
  }
  cairo_surface_t *s = surface_from_pixbuf(pb);
  g_object_unref(pb);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    show_error(_("Not enough memory for this image."), nullptr);
    return;
  }
  bool region = image.has_selection && cairo_image_surface_get_width(s) == rw &&
                cairo_image_surface_get_height(s) == rh;
  if (!region) {
    fit_view();
    commit_edit(s);
    return;
  }
  // The snapshot has to precede the drawing, which changes the working surface in place. Without a
  // snapshot the image stays as it was.
  if (snapshot_for_undo()) {
    cairo_t *cr = cairo_create(image.working_surface);
    // SOURCE copies alpha as well. The default operator would let the old pixels show through
    // transparent parts of the result.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, s, rx, ry);
    cairo_rectangle(cr, rx, ry, rw, rh);
    cairo_fill(cr);
    cairo_destroy(cr);
    commit_edit(nullptr);
    image.has_selection = true;  // the selection stays
    image.sel_x = rx, image.sel_y = ry, image.sel_w = rw, image.sel_h = rh;
    redraw_overlay();
  }
  cairo_surface_destroy(s);
}

// Success with an output file changes the image; success without one shows the first line of
// standard output, or nothing if that is blank. Failure shows standard error. The folder is new
// for each run, so an existing out.png comes from this run.
void report_outcome(const ImagePlugin &p, PluginRun &run, bool ok, const std::string &out_png, int x, int y,
                    int w, int h) {
  if (ok && g_file_test(out_png.c_str(), G_FILE_TEST_EXISTS)) {
    take_result(out_png, x, y, w, h);
  } else if (ok) {
    std::string text = trim_space(run.out);
    if (text.empty()) return;
    GtkWidget *d = gtk_message_dialog_new(GTK_WINDOW(image.window), GTK_DIALOG_MODAL, GTK_MESSAGE_INFO,
                                          GTK_BUTTONS_CLOSE, "%s", text.substr(0, text.find('\n')).c_str());
    gtk_dialog_run(GTK_DIALOG(d));
    gtk_widget_destroy(d);
  } else {
    GCharPtr title(g_strdup_printf(_("“%s” failed."), p.name.c_str()));
    std::string err = trim_space(run.err);
    show_error(title.get(), err.empty() ? nullptr : err.c_str());
  }
}

void run_in_folder(const ImagePlugin &p, const std::string &tmp, const std::string &answer) {
  int x = 0, y = 0, w = image.image_width, h = image.image_height;
  if (image.has_selection) x = image.sel_x, y = image.sel_y, w = image.sel_w, h = image.sel_h;
  std::string in = tmp + "/in.png", out = tmp + "/out.png";
  GError *error = nullptr;
  // Sends the selection, or the whole image when there is none. The file is short-lived, so a low
  // compression level trades size for speed.
  GdkPixbuf *pb = region_to_pixbuf(image.working_surface, true, x, y, w, h);
  bool written = pb && gdk_pixbuf_save(pb, in.c_str(), "png", &error, "compression", "1", nullptr);
  if (pb) g_object_unref(pb);
  PluginRun run;
  if (written) run.process = start_plugin(p, tmp, answer, &error);
  // No identifier: the plug-in has already ended and been reaped.
  const char *id = run.process ? g_subprocess_get_identifier(run.process) : nullptr;
  // The pid doubles as the group number thanks to child_setup. If the process is already gone,
  // group stays 0 and cancel_run sends no signal.
  if (id) run.group = atoi(id);
  if (!run.process) {
    show_error(_("The plugin cannot be started."),
               error ? error->message : _("Not enough memory for this image."));
    g_clear_error(&error);
    return;
  }
  wait_for_plugin(run, p);
  // The exit status may be asked for only after a normal exit, hence the order. A plug-in ended by
  // a signal counts as failed.
  bool ok = g_subprocess_get_if_exited(run.process) && g_subprocess_get_exit_status(run.process) == 0;
  g_object_unref(run.process);
  diag_debug("plugin %s on %dx%d: %s", p.path.c_str(), w, h, ok ? "ok" : "FAILED");
  report_outcome(p, run, ok, out, x, y, w, h);
}

void run_plugin(const char *path) {
  auto it = std::find_if(plugin_list.begin(), plugin_list.end(),
                         [&](const ImagePlugin &p) { return p.path == path; });
  // The path may no longer be listed, and start_plugin and run_in_folder rely on an open image, so
  // both are settled before the user is asked anything.
  if (it == plugin_list.end() || !image.working_surface || image.current_index < 0) return;
  ImagePlugin p = *it;  // a reload during the run must not pull it away
  std::string answer;
  if (!p.ask.empty() && !ask_answer(p, answer)) return;
  std::string templ = std::string(g_get_tmp_dir()) + "/ombel-image-XXXXXX";
  // g_mkdtemp writes the unique name over the X's, so templ holds the real path from here on. The
  // folder is accessible to this user only.
  if (!g_mkdtemp(templ.data())) {
    show_error(_("The plugin cannot be started."), g_strerror(errno));
    return;
  }
  run_in_folder(p, templ, answer);
  // g_rmdir removes only an empty folder, so the two exchange files go first. A missing out.png
  // merely makes its unlink fail.
  g_unlink((templ + "/in.png").c_str());
  g_unlink((templ + "/out.png").c_str());
  g_rmdir(templ.c_str());
}

void act_plugin(GSimpleAction *, GVariant *value, gpointer) {
  run_plugin(g_variant_get_string(value, nullptr));
}
void act_folder(GSimpleAction *, GVariant *, gpointer) {
  open_plugins_folder();
}
void act_reload(GSimpleAction *, GVariant *, gpointer) {
  reload_plugins();
}

}  // namespace

// The "s" makes GLib accept only a string target, which act_plugin then reads without a check. It
// matches the target set in rebuild_menu.
const GActionEntry plugin_actions[] = {
    {"plugin", act_plugin, "s", nullptr, nullptr, {}},
    {"plugins-folder", act_folder, nullptr, nullptr, nullptr, {}},
    {"plugins-reload", act_reload, nullptr, nullptr, nullptr, {}},
};
const size_t plugin_action_count = G_N_ELEMENTS(plugin_actions);

void reload_plugins() {
  // Accelerators are cleared while the old list still holds their paths. After the clear, a key of
  // a removed plug-in could no longer be found.
  for (const ImagePlugin &p : plugin_list) {
    const char *none[] = {nullptr};
    if (!p.key.empty())
      gtk_application_set_accels_for_action(image.app, detailed_action(p.path).c_str(), none);
  }
  plugin_list.clear();
  std::map<std::string, std::string> found;
  scan_folder(user_plugins(), found);
  scan_folder(system_plugins, found);
  std::string lang = first_language();
  for (const auto &entry : found) {
    ImagePlugin p;
    if (read_plugin_header(entry.second, lang, p)) plugin_list.push_back(std::move(p));
  }
  // The map yields file name order, and the stable sort keeps it between plug-ins with equal
  // display names, so the menu order is repeatable.
  std::stable_sort(plugin_list.begin(), plugin_list.end(), [](const ImagePlugin &a, const ImagePlugin &b) {
    return g_utf8_collate(a.name.c_str(), b.name.c_str()) < 0;
  });
  rebuild_menu();
  diag_debug("%u plugins", unsigned(plugin_list.size()));
}
