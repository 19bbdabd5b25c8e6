// The sidebar: places, the USB drive list, bookmarks and server locations.
#include <gio/gunixmounts.h>
#include <glib/gi18n-lib.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "diag.h"
#include "files.h"
#include "files_window.h"
#include "glib/keyfile.h"
#include "privhelper.h"
#include "trim.h"
#include "xdg.h"

namespace {

// Splits the sidebar into places, USB drives and bookmarks by putting its own filter on the list
// boxes inside GTK's places sidebars and filling the drive list itself. Changes in /dev or the
// mount table restart one short timer, which then reads the drives once and rebuilds the rows in
// each window. Mounting runs a helper process and judges the outcome by the mount table. Server
// connections pass a heap-allocated ConnectRequest through asynchronous steps, with a host key
// question first when ssh is Dropbear; each path frees it once, and a window that has moved on is
// left alone.
constexpr int section_bookmarks = 4;
constexpr guint refresh_delay_ms = 300;
// In seconds, unlike the refresh delay above, because it goes to g_timeout_add_seconds.
constexpr guint key_check_limit_s = 15;

// Zero means no refresh is pending; refresh_fire resets it before the source ends.
guint refresh_timer = 0;
// -1 until ssh has been asked, then 0 or 1 for the rest of the process.
int ssh_dropbear = -1;
std::string last_address;
GFileMonitor *dev_monitor = nullptr;

FilesWindow *window_of(gpointer data) {
  return static_cast<FilesWindow *>(data);
}

// ---- sidebar ----

void open_location(GtkPlacesSidebar *, GFile *location, GtkPlacesOpenFlags flags, gpointer data) {
  if (flags & (GTK_PLACES_OPEN_NEW_WINDOW | GTK_PLACES_OPEN_NEW_TAB))
    files_window_new(location);
  else
    files_navigate(window_of(data), location, true);
}

void show_error(GtkPlacesSidebar *, const char *primary, const char *secondary, gpointer data) {
  error_dialog(window_of(data)->window, primary, secondary);
}

gint drag_action_requested(GtkPlacesSidebar *, GdkDragContext *context, GFile *target, GList *files,
                           gpointer data) {
  return drag_action_choose(window_of(data), context, files, target);
}

void drag_perform_drop(GtkPlacesSidebar *, GFile *target, GList *files, gint action, gpointer data) {
  // Action 0 means that no operation was chosen. Anything other than move or link is carried out
  // as a copy.
  if (!action) return;
  OpKind kind = action == GDK_ACTION_MOVE ? OP_MOVE : action == GDK_ACTION_LINK ? OP_LINK : OP_COPY;
  file_op_start(window_of(data), kind, files, target);
}

// The sidebar's rows belong to a private GTK class, so their properties are looked up at run time;
// reading one that does not exist would log a warning.
bool has_property(gpointer object, const char *name) {
  return g_object_class_find_property(G_OBJECT_GET_CLASS(object), name) != nullptr;
}

// Gives 0 for a row without the property, which never equals section_bookmarks.
int row_section(GtkListBoxRow *row) {
  int section = 0;
  if (has_property(row, "section-type")) g_object_get(row, "section-type", &section, nullptr);
  return section;
}

// A volume (else drive) row whose /dev node is gone.
bool row_device_stale(GtkListBoxRow *row) {
  GVolume *volume = nullptr;
  GDrive *drive = nullptr;
  if (has_property(row, "volume")) g_object_get(row, "volume", &volume, nullptr);
  if (!volume && has_property(row, "drive")) g_object_get(row, "drive", &drive, nullptr);
  char *device = volume  ? g_volume_get_identifier(volume, G_VOLUME_IDENTIFIER_KIND_UNIX_DEVICE)
                 : drive ? g_drive_get_identifier(drive, G_DRIVE_IDENTIFIER_KIND_UNIX_DEVICE)
                         : nullptr;
  // Only a path under /dev/ can be stale: "/dev/sdb1" counts once that node is gone, while a
  // network volume or a row without a device never does. The volume and drive from g_object_get
  // are owned references and are released below.
  bool stale = device && g_str_has_prefix(device, "/dev/") && access(device, F_OK) != 0;
  g_free(device);
  if (volume) g_object_unref(volume);
  if (drive) g_object_unref(drive);
  return stale;
}

// Gives bookmarks on servers the remote folder icon. Local and trash bookmarks keep the one GTK
// chose.
void bookmark_icon_fix(GtkListBoxRow *row, const char *uri) {
  if (!uri || g_str_has_prefix(uri, "file:") || g_str_has_prefix(uri, "trash:") || !has_property(row, "start-icon"))
    return;
  GIcon *icon = nullptr;
  g_object_get(row, "start-icon", &icon, nullptr);
  bool remote = icon && G_IS_THEMED_ICON(icon) &&
                strcmp(g_themed_icon_get_names(G_THEMED_ICON(icon))[0], "folder-remote-symbolic") == 0;
  if (icon) g_object_unref(icon);
  // A row that already has the icon is left alone, so repeated filter runs do not set the property
  // again.
  if (remote) return;
  GIcon *themed = g_themed_icon_new("folder-remote-symbolic");
  g_object_set(row, "start-icon", themed, nullptr);
  g_object_unref(themed);
}

// A file:///media/ row of a USB device's mount point: shown in the drive list instead.
bool row_is_usb_mount(const char *uri) {
  if (!uri || !g_str_has_prefix(uri, "file:///media/")) return false;
  GCharPtr path(g_filename_from_uri(uri, nullptr, nullptr));
  if (!path) return false;
  // Both tests are needed: the path must be a mount point in the table and its device must be USB.
  // Another file system mounted under /media keeps its ordinary row.
  for (const auto &[device, point] : mount_table_read("/"))
    if (point == path.get() && usb_block_is_usb("/", device)) return true;
  return false;
}

// The rows the sidebar itself keeps hidden (its own filter is replaced).
bool row_switched_off(GtkListBoxRow *row, const char *uri) {
  GtkWidget *list = gtk_widget_get_parent(GTK_WIDGET(row));
  // The pointer was attached by list_filter_set. A list without it, or a row without a URI, does
  // not count as switched off.
  auto *sidebar = list ? static_cast<GtkPlacesSidebar *>(g_object_get_data(G_OBJECT(list), "ombel-sidebar")) : nullptr;
  if (!sidebar || !uri) return false;
  if (g_str_has_prefix(uri, "recent:")) return !gtk_places_sidebar_get_show_recent(sidebar);
  if (g_str_has_prefix(uri, "other-locations:")) return !gtk_places_sidebar_get_show_other_locations(sidebar);
  return false;
}

// Mode 0 shows the whole sidebar, mode 1 leaves out bookmarks and USB mounts, and mode 2 shows
// nothing but bookmarks. Rows of a class without a "uri" property are kept in each mode.
bool sidebar_row_filter(GtkListBoxRow *row, int mode) {
  if (!has_property(row, "uri")) return true;
  char *uri = nullptr;
  g_object_get(row, "uri", &uri, nullptr);
  GCharPtr owned(uri);
  if (row_switched_off(row, uri)) return false;
  int section = row_section(row);
  if (mode == 2) {
    if (section != section_bookmarks) return false;
    // The filter also corrects the icon, because it is the place that sees each bookmark row as
    // the list changes.
    bookmark_icon_fix(row, uri);
    return true;
  }
  if (row_device_stale(row)) return false;
  if (mode == 0) return true;
  return section != section_bookmarks && !row_is_usb_mount(uri);
}

gboolean row_filter(GtkListBoxRow *row, gpointer mode) {
  return sidebar_row_filter(row, GPOINTER_TO_INT(mode));
}

// Gets the window's id instead of a pointer, since the window may close before the idle call runs.
gboolean bookmark_separator_update(gpointer data) {
  auto *w = files_window_find(GPOINTER_TO_INT(data));
  if (!w || !w->bookmarks_sidebar) return G_SOURCE_REMOVE;
  GtkWidget *list = sidebar_list_box(w->bookmarks_sidebar);
  bool shown = false;
  GList *rows = list ? gtk_container_get_children(GTK_CONTAINER(list)) : nullptr;
  for (GList *r = rows; r && !shown; r = r->next)
    shown = GTK_IS_LIST_BOX_ROW(r->data) && gtk_widget_get_visible(GTK_WIDGET(r->data)) &&
            gtk_widget_get_child_visible(GTK_WIDGET(r->data)) && row_section(GTK_LIST_BOX_ROW(r->data)) == section_bookmarks;
  g_list_free(rows);
  gtk_widget_set_visible(w->bookmarks_separator, shown);
  return G_SOURCE_REMOVE;
}

void bookmark_rows_changed(GtkContainer *, GtkWidget *, gpointer data) {
  // The check waits for an idle moment, so that it looks at the list after the current batch of
  // row changes.
  g_idle_add_full(200, bookmark_separator_update, GINT_TO_POINTER(window_of(data)->id), nullptr);
}

void list_filter_set(GtkWidget *sidebar, int mode) {
  GtkWidget *list = sidebar_list_box(sidebar);
  if (!list) return;
  g_object_set_data(G_OBJECT(list), "ombel-sidebar", sidebar);
  // This replaces the sidebar's own filter, which is why row_switched_off has to repeat its hiding
  // of switched-off rows. The mode travels inside the pointer, so there is nothing to free.
  gtk_list_box_set_filter_func(GTK_LIST_BOX(list), row_filter, GINT_TO_POINTER(mode), nullptr);
}

// GTK's places sidebar is itself a scrolled window. Without scrolling it takes its full natural
// height, so stacked lists do not each get a scroll bar.
void scrolling_off(GtkWidget *sidebar) {
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(sidebar), GTK_POLICY_NEVER, GTK_POLICY_NEVER);
  gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(sidebar), TRUE);
  gtk_widget_set_size_request(sidebar, -1, -1);
}

// ---- drive rows ----

std::string quoted(const std::string &text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\n')
      out += "\\n";
    else if (c == '"' || c == '\\')
      out += std::string("\\") + c;
    else
      out += c;
  }
  return out + "\"";
}

// Adds the widget's place in its window to the window's origin: a widget at 10,40 in a window at
// 100,200 gives 110,240. An unmapped widget gives an all-zero rectangle.
GdkRectangle screen_rect(GtkWidget *widget) {
  GdkRectangle r = {0, 0, 0, 0};
  GtkWidget *top = gtk_widget_get_toplevel(widget);
  GdkWindow *window = gtk_widget_get_window(top);
  if (!window || !gtk_widget_get_mapped(widget)) return r;
  gtk_widget_translate_coordinates(widget, top, 0, 0, &r.x, &r.y);
  int ox = 0, oy = 0;
  gdk_window_get_origin(window, &ox, &oy);
  r.x += ox;
  r.y += oy;
  r.width = gtk_widget_get_allocated_width(widget);
  r.height = gtk_widget_get_allocated_height(widget);
  return r;
}

// One line per drive: device, label, tooltip, mount point or "-", then position and size. A
// mounted drive has a second line for its eject button.
void rows_log(FilesWindow *w) {
  GList *rows = gtk_container_get_children(GTK_CONTAINER(w->drive_list));
  diag_debug("drives refresh %u", g_list_length(rows));
  for (GList *l = rows; l; l = l->next) {
    auto *row = GTK_WIDGET(l->data);
    auto *dev = static_cast<const char *>(g_object_get_data(G_OBJECT(row), "dev"));
    auto *label = static_cast<const char *>(g_object_get_data(G_OBJECT(row), "ombel-label"));
    auto *tip = static_cast<const char *>(g_object_get_data(G_OBJECT(row), "ombel-tip"));
    auto *point = static_cast<const char *>(g_object_get_data(G_OBJECT(row), "ombel-mount"));
    GdkRectangle r = screen_rect(row);
    diag_debug("drive %s %s %s %s %d %d %d %d", dev, quoted(label).c_str(), quoted(tip).c_str(), point ? point : "-",
               r.x, r.y, r.width, r.height);
    auto *eject = static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(row), "ombel-eject"));
    if (eject) {
      GdkRectangle e = screen_rect(eject);
      diag_debug("eject %s %d %d %d %d", dev, e.x, e.y, e.width, e.height);
    }
  }
  g_list_free(rows);
}

// Logs the rows once they are laid out (or after a while without).
gboolean rows_log_when_shown(gpointer data) {
  // The low 24 bits carry the window id and the bits above them the number of tries, so window 3
  // on its second retry is 0x02000003. Forty retries at 50 ms end the wait after about two
  // seconds.
  auto *w = files_window_find(GPOINTER_TO_INT(data) & 0xffffff);
  int tries = GPOINTER_TO_INT(data) >> 24;
  if (!w || !w->drive_list) return G_SOURCE_REMOVE;
  GtkListBoxRow *first = gtk_list_box_get_row_at_index(GTK_LIST_BOX(w->drive_list), 0);
  // An empty list has no row to measure and counts as laid out as soon as the window is mapped.
  bool laid_out = gtk_widget_get_mapped(w->window) && (!first || gtk_widget_get_allocated_width(GTK_WIDGET(first)) > 1);
  if (!laid_out && tries < 40) {
    g_timeout_add(50, rows_log_when_shown, GINT_TO_POINTER(w->id | ((tries + 1) << 24)));
    return G_SOURCE_REMOVE;
  }
  rows_log(w);
  return G_SOURCE_REMOVE;
}

void eject_clicked(GtkButton *button, gpointer data) {
  drive_mount(window_of(data), static_cast<const char *>(g_object_get_data(G_OBJECT(button), "dev")), false);
}

// A mounted drive opens at once. Otherwise the mount is started, and drive_mount_done opens the
// folder when it has worked.
void usb_drive_activate(GtkListBox *, GtkListBoxRow *row, gpointer data) {
  auto *w = window_of(data);
  auto *point = static_cast<const char *>(g_object_get_data(G_OBJECT(row), "ombel-mount"));
  if (point) {
    GFile *folder = g_file_new_for_path(point);
    files_navigate(w, folder, true);
    g_object_unref(folder);
  } else {
    drive_mount(w, static_cast<const char *>(g_object_get_data(G_OBJECT(row), "dev")), true);
  }
}

GtkWidget *eject_button(FilesWindow *w, const UsbDrive &d) {
  GtkWidget *eject = gtk_button_new_from_icon_name("media-eject-symbolic", GTK_ICON_SIZE_MENU);
  gtk_button_set_relief(GTK_BUTTON(eject), GTK_RELIEF_NONE);
  gtk_widget_set_focus_on_click(eject, FALSE);
  gtk_widget_set_valign(eject, GTK_ALIGN_CENTER);
  gtk_widget_set_tooltip_text(eject, _("Unmount"));
  // The button carries its own copy of the device name, as the UsbDrive it comes from need not
  // outlive the building of the row.
  g_object_set_data_full(G_OBJECT(eject), "dev", g_strdup(d.device.c_str()), g_free);
  g_signal_connect(eject, "clicked", G_CALLBACK(eject_clicked), w);
  return eject;
}

// The strings attached here are what the other functions read back from a row; they are freed
// together with it.
GtkWidget *drive_row(FilesWindow *w, const UsbDrive &d) {
  GtkWidget *row = gtk_list_box_row_new();
  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_container_add(GTK_CONTAINER(box), gtk_image_new_from_icon_name("drive-removable-media-symbolic", GTK_ICON_SIZE_MENU));
  GtkWidget *label = gtk_label_new(d.label.c_str());
  gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_widget_set_hexpand(label, TRUE);
  gtk_widget_set_tooltip_text(label, d.tooltip.c_str());
  gtk_container_add(GTK_CONTAINER(box), label);
  GObject *o = G_OBJECT(row);
  g_object_set_data_full(o, "dev", g_strdup(d.device.c_str()), g_free);
  g_object_set_data_full(o, "ombel-label", g_strdup(d.label.c_str()), g_free);
  g_object_set_data_full(o, "ombel-tip", g_strdup(d.tooltip.c_str()), g_free);
  // Only a mounted drive gets an eject button, a drop target and the "ombel-mount" string. The
  // absence of that string is how usb_drive_activate and usb_drive_rows_select recognise an
  // unmounted one.
  if (!d.mount_point.empty()) {
    GtkWidget *eject = eject_button(w, d);
    gtk_box_pack_end(GTK_BOX(box), eject, FALSE, FALSE, 0);
    g_object_set_data(o, "ombel-eject", eject);
    g_object_set_data_full(o, "ombel-mount", g_strdup(d.mount_point.c_str()), g_free);
    g_object_set_data_full(o, "ombel-file", g_file_new_for_path(d.mount_point.c_str()), g_object_unref);
    drop_target_setup(w, row);
  }
  gtk_container_add(GTK_CONTAINER(row), box);
  return row;
}

gboolean refresh_fire(gpointer) {
  // Cleared first because this source ends on return; a stale id would make usb_drive_refresh
  // remove a source that no longer exists.
  refresh_timer = 0;
  std::vector<UsbDrive> drives = usb_drive_list("/");
  for (FilesWindow *w : files_windows())
    if (w->drive_list) usb_drive_rows_rebuild(w, drives);
  return G_SOURCE_REMOVE;
}

void dev_changed(GFileMonitor *, GFile *file, GFile *, GFileMonitorEvent event, gpointer) {
  if (event != G_FILE_MONITOR_EVENT_CREATED && event != G_FILE_MONITOR_EVENT_DELETED) return;
  GCharPtr name(g_file_get_basename(file));
  // Names such as sdb1 or mmcblk0p1 pass, while terminals and other nodes are ignored. Plugging in
  // one stick can create several nodes, which the delay in usb_drive_refresh merges.
  if (g_str_has_prefix(name.get(), "sd") || g_str_has_prefix(name.get(), "mmcblk")) usb_drive_refresh();
}

void mounts_changed(GUnixMountMonitor *, gpointer) {
  usb_drive_refresh();
}

// Holds an id and a copied device name, since both the window and the row that supplied the name
// can be gone when the helper ends.
struct MountJob {
  int32_t window_id;
  std::string device;
  bool mount;
};

void drive_mount_done(GObject *source, GAsyncResult *result, gpointer data) {
  std::unique_ptr<MountJob> job(static_cast<MountJob *>(data));
  GError *error = nullptr;
  char *err = nullptr;
  g_subprocess_communicate_utf8_finish(G_SUBPROCESS(source), result, nullptr, &err, &error);
  GCharPtr err_owned(err);
  // Drops the reference that g_subprocess_newv gave to drive_mount.
  g_object_unref(source);
  FilesWindow *w = files_window_find(job->window_id);
  std::map<std::string, std::string> table = mount_table_read("/");
  // The table maps devices to mount points, and its present state decides the outcome, not the
  // helper's exit status.
  auto mounted = table.find(job->device);
  bool is_mounted = mounted != table.end();
  if (w && job->mount && is_mounted) {
    GFile *folder = g_file_new_for_path(mounted->second.c_str());
    files_navigate(w, folder, true);
    g_object_unref(folder);
  }
  std::string text = trim_space(err ? err : "");
  // A message appears only if the drive is not in the wanted state and there is something to say.
  // A warning printed by a mount that worked is therefore not shown.
  if (w && is_mounted != job->mount && (error || !text.empty()))
    error_dialog(w->window, job->mount ? _("Could not mount the drive") : _("Could not unmount the drive"),
                 error ? error->message : text.c_str());
  if (error) g_error_free(error);
}

// ---- servers ----

void request_free(ConnectRequest *r) {
  g_object_unref(r->location);
  delete r;
}

void connect_log(const char *step, ConnectRequest *r) {
  // Returns before the URI is built when debug output is off.
  if (!diag_debug_on()) return;
  GCharPtr uri(g_file_get_uri(r->location));
  diag_debug("connect %s %s", step, uri.get());
}

using CheckDone = void (*)(ConnectRequest *, const char *);
// Owns the process and the timer, but only carries the request, which goes on to the done
// callback.
struct KeyCheck {
  ConnectRequest *request;
  GSubprocess *process;
  guint timer = 0;
  CheckDone done;
};

// Runs in the child before ssh starts. The new session makes its pid also its process group id,
// which key_check_timeout relies on, and takes away the controlling terminal.
void new_session(gpointer) {
  setsid();
}

// The Dropbear client ignores BatchMode and waits at its question: its
// process group is ended after a while, keeping what it printed.
gboolean key_check_timeout(gpointer data) {
  auto *check = static_cast<KeyCheck *>(data);
  // The source ends with this call, so key_check_finished must not remove it again.
  check->timer = 0;
  const char *id = g_subprocess_get_identifier(check->process);
  // The negative number signals the whole process group. The identifier is null once the process
  // has ended, and then there is nothing to signal. The check itself is freed later, in
  // key_check_finished.
  if (id) kill(-pid_t(atoi(id)), SIGTERM);
  return G_SOURCE_REMOVE;
}

// Runs both when ssh ends by itself and after the timeout has ended it, so this is the one place
// where the check is released.
void key_check_finished(GObject *source, GAsyncResult *result, gpointer data) {
  auto *check = static_cast<KeyCheck *>(data);
  char *err = nullptr;
  g_subprocess_communicate_utf8_finish(G_SUBPROCESS(source), result, nullptr, &err, nullptr);
  if (check->timer) g_source_remove(check->timer);
  g_object_unref(check->process);
  // Empty output is passed on as null. The text is freed right after the call, so the callback
  // must not keep the pointer.
  check->done(check->request, err && *err ? err : nullptr);
  g_free(err);
  delete check;
}

void ssh_host_check(ConnectRequest *r, bool accepting, CheckDone done) {
  std::vector<std::string> args = ssh_check_argv(r->parts, accepting);
  std::vector<const char *> argv;
  // The pointers borrow from args, which has to stay unchanged until the process has been started;
  // the list must end with null.
  for (const std::string &a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  GSubprocessLauncher *launcher =
      g_subprocess_launcher_new(GSubprocessFlags(G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_PIPE));
  g_subprocess_launcher_set_child_setup(launcher, new_session, nullptr, nullptr);
  GSubprocess *process = g_subprocess_launcher_spawnv(launcher, argv.data(), nullptr);
  g_object_unref(launcher);
  if (!process) {
    server_mount(r);
    return;
  }
  auto *check = new KeyCheck{r, process, 0, done};
  check->timer = g_timeout_add_seconds(key_check_limit_s, key_check_timeout, check);
  g_subprocess_communicate_utf8_async(process, nullptr, nullptr, key_check_finished, check);
}

// Asks ssh for its version once and keeps the answer. That first call blocks until ssh ends. Both
// output streams are handed over, since versions are commonly printed to the error stream.
bool ssh_is_dropbear() {
  if (ssh_dropbear < 0) {
    char *out = nullptr, *err = nullptr;
    const char *argv[] = {"ssh", "-V", nullptr};
    bool ran = g_spawn_sync(nullptr, const_cast<char **>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out,
                            &err, nullptr, nullptr);
    ssh_dropbear = ssh_output_is_dropbear(ran, out ? out : "", err ? err : "") ? 1 : 0;
    g_free(out);
    g_free(err);
  }
  return ssh_dropbear == 1;
}

int ask_first_connection(FilesWindow *w, ConnectRequest *r) {
  GtkWidget *dialog = gtk_message_dialog_new(
      GTK_WINDOW(w->window), GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), GTK_MESSAGE_QUESTION,
      GTK_BUTTONS_NONE, _("First connection to %s"), r->parts.host.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), g_get_application_name());
  const char *detail = _("The server identifies itself with this key:\n\n%s\n\nConnect if it is the one its "
                         "administrator gave you. It is remembered for the next times.");
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), detail, r->fingerprint.c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog), _("_Cancel"), GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dialog), _("C_onnect"), GTK_RESPONSE_ACCEPT);
  // Cancel is the default, so pressing Enter without reading does not accept the key.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  GCharPtr message(g_strdup_printf(_("First connection to %s"), r->parts.host.c_str()));
  GCharPtr shown(g_strdup_printf(detail, r->fingerprint.c_str()));
  dialog_log(message.get(), shown.get());
  int response = gtk_dialog_run(GTK_DIALOG(dialog));
  if (response != GTK_RESPONSE_NONE) gtk_widget_destroy(dialog);
  return response;
}

void ssh_host_accept_done(ConnectRequest *r, const char *text) {
  std::optional<std::string> seen = ssh_fingerprint_parse(text);
  // The second check must show the very fingerprint the user accepted. A different or missing one
  // ends the request before anything is mounted.
  if (!seen || *seen != r->fingerprint)
    connect_request_fail(r, _("The server key changed while connecting"));
  else
    server_mount(r);
}

void key_mismatch(FilesWindow *w, ConnectRequest *r) {
  const char *host = r->parts.host.c_str();
  GCharPtr detail(g_strdup_printf(_("The key of %s is not the one known: someone may be in between, or the server "
                                    "was reinstalled. If its administrator confirms a new key, remove the old line "
                                    "for %s from ~/.ssh/known_hosts."),
                                  host, host));
  // The dialog comes first: connect_request_fail frees the request, and host points into it.
  error_dialog(w->window, _("The server key changed"), detail.get());
  connect_request_fail(r, _("The server key changed"));
}

// First step after the check without acceptance. No output at all leads straight to the mount, a
// mismatch ends the request, and an unknown key with a readable fingerprint is put to the user.
void ssh_host_check_done(ConnectRequest *r, const char *text) {
  FilesWindow *w = connect_request_window(r);
  if (!w) {
    request_free(r);
    return;
  }
  std::optional<std::string> fingerprint = ssh_fingerprint_parse(text);
  if (!text) {
    server_mount(r);
  } else if (strstr(text, "host key mismatch")) {
    key_mismatch(w, r);
  } else if (strstr(text, "not in the trusted hosts") && fingerprint) {
    r->fingerprint = *fingerprint;
    connect_log("ask", r);
    int answer = ask_first_connection(w, r);
    // The question runs the main loop, so the window may have closed or moved to another folder
    // meanwhile and is looked up again before going on.
    if (answer == GTK_RESPONSE_ACCEPT && connect_request_window(r)) {
      connect_log("accept-check", r);
      ssh_host_check(r, true, ssh_host_accept_done);
    } else {
      connect_request_fail(r, _("Not connected"));
    }
  } else {
    server_mount(r);
  }
}

void server_mount_done(GObject *source, GAsyncResult *result, gpointer data) {
  auto *r = static_cast<ConnectRequest *>(data);
  GError *error = nullptr;
  bool ok = g_file_mount_enclosing_volume_finish(G_FILE(source), result, &error) ||
            g_error_matches(error, G_IO_ERROR, G_IO_ERROR_ALREADY_MOUNTED);
  if (!ok) {
    // FAILED_HANDLED means the user has already dealt with it in the mount dialog, so a short text
    // replaces the technical message.
    bool dismissed = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_FAILED_HANDLED);
    connect_request_fail(r, dismissed ? _("Not connected") : error->message);
    g_error_free(error);
    return;
  }
  if (error) g_error_free(error);
  // If the window shows another folder by now, the mount stays but nothing in the window is
  // touched.
  if (FilesWindow *w = connect_request_window(r)) {
    GCharPtr title(location_display_name(r->location));
    gtk_window_set_title(GTK_WINDOW(w->window), title.get());
    path_bar_rebuild(w);
    w->mount_attempted = true;
    folder_load(w);
  }
  request_free(r);
}

}  // namespace

// ---- sidebar ----

GtkWidget *places_sidebar_new(FilesWindow *w) {
  GtkWidget *sidebar = gtk_places_sidebar_new();
  GtkPlacesSidebar *s = GTK_PLACES_SIDEBAR(sidebar);
  gtk_places_sidebar_set_show_desktop(s, TRUE);
  gtk_places_sidebar_set_show_trash(s, TRUE);
  // row_switched_off reads this switch and the one for other locations back, so they still work
  // under the replaced filter.
  gtk_places_sidebar_set_show_recent(s, FALSE);
  gtk_places_sidebar_set_show_other_locations(s, FALSE);
  gtk_places_sidebar_set_show_enter_location(s, FALSE);
  gtk_places_sidebar_set_local_only(s, FALSE);
  gtk_places_sidebar_set_open_flags(s, GtkPlacesOpenFlags(GTK_PLACES_OPEN_NORMAL | GTK_PLACES_OPEN_NEW_WINDOW));
  g_signal_connect(sidebar, "open-location", G_CALLBACK(open_location), w);
  g_signal_connect(sidebar, "show-error-message", G_CALLBACK(show_error), w);
  g_signal_connect(sidebar, "drag-action-requested", G_CALLBACK(drag_action_requested), w);
  g_signal_connect(sidebar, "drag-perform-drop", G_CALLBACK(drag_perform_drop), w);
  return sidebar;
}

// Searches depth first, because GTK does not offer the inner list box directly. Null means none
// was found, and callers have to allow for that.
GtkWidget *sidebar_list_box(GtkWidget *widget) {
  if (GTK_IS_LIST_BOX(widget)) return widget;
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GtkWidget *found = nullptr;
  GList *children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList *c = children; c && !found; c = c->next) found = sidebar_list_box(GTK_WIDGET(c->data));
  g_list_free(children);
  return found;
}

// Without a drive list, the window has a single sidebar that shows everything. Otherwise the upper
// and lower sidebars get complementary filters, with the drive list as a part of its own.
void sidebar_setup(FilesWindow *w) {
  if (!w->drive_list) {
    list_filter_set(w->places_sidebar, 0);
    return;
  }
  for (GtkWidget *s : {w->places_sidebar, w->bookmarks_sidebar}) scrolling_off(s);
  list_filter_set(w->places_sidebar, 1);
  list_filter_set(w->bookmarks_sidebar, 2);
  GtkWidget *lower = sidebar_list_box(w->bookmarks_sidebar);
  if (lower) {
    g_signal_connect(lower, "add", G_CALLBACK(bookmark_rows_changed), w);
    g_signal_connect(lower, "remove", G_CALLBACK(bookmark_rows_changed), w);
  }
  // Sets the separator for the rows already present, since the signals above report only later
  // changes.
  g_idle_add_full(200, bookmark_separator_update, GINT_TO_POINTER(w->id), nullptr);
  g_signal_connect(w->drive_list, "row-activated", G_CALLBACK(usb_drive_activate), w);
  usb_drive_rows_rebuild(w, usb_drive_list("/"));
}

// ---- drives ----

void drives_watch_start() {
  GFile *dev = g_file_new_for_path("/dev");
  // The monitor is kept in a global because releasing the last reference would stop the reports.
  // The mount monitor covers mounting, which creates no node in /dev.
  dev_monitor = g_file_monitor_directory(dev, G_FILE_MONITOR_NONE, nullptr, nullptr);
  g_object_unref(dev);
  if (dev_monitor) g_signal_connect(dev_monitor, "changed", G_CALLBACK(dev_changed), nullptr);
  g_signal_connect(g_unix_mount_monitor_get(), "mounts-changed", G_CALLBACK(mounts_changed), nullptr);
}

// Each call restarts the wait: events at 0, 100 and 250 ms lead to a single refresh at about 550
// ms.
void usb_drive_refresh() {
  if (refresh_timer) g_source_remove(refresh_timer);
  refresh_timer = g_timeout_add(refresh_delay_ms, refresh_fire, nullptr);
}

void usb_drive_rows_rebuild(FilesWindow *w, const std::vector<UsbDrive> &drives) {
  GList *old = gtk_container_get_children(GTK_CONTAINER(w->drive_list));
  // This also frees the strings attached to the rows, so a device name taken from one must not be
  // used after a rebuild.
  for (GList *l = old; l; l = l->next) gtk_widget_destroy(GTK_WIDGET(l->data));
  g_list_free(old);
  for (const UsbDrive &d : drives) gtk_container_add(GTK_CONTAINER(w->drive_list), drive_row(w, d));
  gtk_widget_show_all(w->drive_list);
  gtk_widget_set_visible(w->drive_list, !drives.empty());
  usb_drive_rows_select(w);
  GtkWidget *upper = sidebar_list_box(w->places_sidebar);
  // The upper list hides USB mounts and vanished devices by its filter, whose result depends on
  // the mount table and /dev, so it has to run again.
  if (upper) gtk_list_box_invalidate_filter(GTK_LIST_BOX(upper));
  if (diag_debug_on()) g_idle_add(rows_log_when_shown, GINT_TO_POINTER(w->id));
}

void usb_drive_rows_select(FilesWindow *w) {
  if (!w->drive_list) return;
  GCharPtr path(w->current_folder ? g_file_get_path(w->current_folder) : nullptr);
  GtkListBoxRow *chosen = nullptr;
  GList *rows = gtk_container_get_children(GTK_CONTAINER(w->drive_list));
  for (GList *l = rows; l && path; l = l->next) {
    auto *point = static_cast<const char *>(g_object_get_data(G_OBJECT(l->data), "ombel-mount"));
    size_t n = point ? strlen(point) : 0;
    // The character after the mount point must end the path or be a slash: /media/usb matches
    // /media/usb/photos but not /media/usb2. A location without a local path selects nothing.
    if (point && strncmp(path.get(), point, n) == 0 && (path.get()[n] == 0 || path.get()[n] == '/'))
      chosen = GTK_LIST_BOX_ROW(l->data);
  }
  g_list_free(rows);
  if (chosen)
    gtk_list_box_select_row(GTK_LIST_BOX(w->drive_list), chosen);
  else
    gtk_list_box_unselect_all(GTK_LIST_BOX(w->drive_list));
}

// Only starts the helper and returns; drive_mount_done handles the outcome. The device may be a
// string owned by a row, so the job takes a copy.
void drive_mount(FilesWindow *w, const char *device, bool mount) {
  const char *verb = mount ? "mount" : "umount";
  GCharPtr su(g_find_program_in_path("ombel-su"));
  std::vector<std::string> args = privhelper_drive_argv(verb, device, g_get_user_name(), su != nullptr);
  std::vector<const char *> argv;
  for (const std::string &a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  GError *error = nullptr;
  GSubprocess *process = g_subprocess_newv(
      argv.data(), GSubprocessFlags(G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_PIPE), &error);
  if (!process) {
    error_dialog(w->window, mount ? _("Could not mount the drive") : _("Could not unmount the drive"),
                 error->message);
    g_error_free(error);
    return;
  }
  g_subprocess_communicate_utf8_async(process, nullptr, nullptr, drive_mount_done,
                                      new MountJob{w->id, device, mount});
}

// ---- bookmarks ----

std::string bookmarks_path() {
  // This is the file GTK 3 itself uses, so the entries also appear in the file choosers of other
  // programs.
  return xdg_config_home() + "/gtk-3.0/bookmarks";
}

void bookmark_add(FilesWindow *w) {
  if (!w->current_folder || is_trash_location(w->current_folder)) return;
  std::string path = bookmarks_path();
  GCharPtr uri(g_file_get_uri(w->current_folder));
  char *old = nullptr;
  // A missing or unreadable file counts as empty text.
  if (!g_file_get_contents(path.c_str(), &old, nullptr, nullptr)) old = g_strdup("");
  GCharPtr old_owned(old);
  std::string label;
  // Only locations that are not native get a label of their own; for local folders it stays empty.
  // The parent test tells the label function whether this is the top of the server.
  if (!g_file_is_native(w->current_folder)) {
    GFile *parent = g_file_get_parent(w->current_folder);
    GCharPtr base(g_file_get_basename(w->current_folder));
    label = bookmark_label(uri.get(), base.get(), parent != nullptr);
    if (parent) g_object_unref(parent);
  }
  std::optional<std::string> text = bookmarks_text_add(old, uri.get(), label);
  // No text means there is nothing to write, and the file is left untouched.
  if (!text) return;
  GCharPtr folder(g_path_get_dirname(path.c_str()));
  g_mkdir_with_parents(folder.get(), 0700);
  // The error text comes from errno, so no other call may come between the failed save and
  // g_strerror.
  if (!save_file_atomic_at_target(path, *text, new_file_mode()))
    error_dialog(w->window, _("Could not add the bookmark"), g_strerror(errno));
}

// ---- servers ----

GtkWidget *connect_server_dialog_new(FilesWindow *w, GtkWidget **entry) {
  GtkWidget *dialog = gtk_dialog_new_with_buttons(
      _("Connect to Server"), GTK_WINDOW(w->window), GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      _("_Cancel"), GTK_RESPONSE_CANCEL, _("C_onnect"), GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  GtkWidget *area = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
  gtk_container_set_border_width(GTK_CONTAINER(area), 12);
  gtk_box_set_spacing(GTK_BOX(area), 6);
  GtkWidget *label = gtk_label_new_with_mnemonic(_("Server _address"));
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  *entry = gtk_entry_new();
  gtk_entry_set_placeholder_text(GTK_ENTRY(*entry), "sftp://user@host/folder");
  gtk_entry_set_width_chars(GTK_ENTRY(*entry), 40);
  // Enter in the field triggers the default response, which is Connect.
  gtk_entry_set_activates_default(GTK_ENTRY(*entry), TRUE);
  if (!last_address.empty()) gtk_entry_set_text(GTK_ENTRY(*entry), last_address.c_str());
  gtk_label_set_mnemonic_widget(GTK_LABEL(label), *entry);
  GtkWidget *hint = gtk_label_new(
      _("SSH servers (sftp://, the default) and ftp://. Add to Bookmarks (Ctrl+D) to come back later."));
  gtk_label_set_xalign(GTK_LABEL(hint), 0);
  gtk_label_set_line_wrap(GTK_LABEL(hint), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(hint), 40);
  gtk_style_context_add_class(gtk_widget_get_style_context(hint), "dim-label");
  for (GtkWidget *child : {label, *entry, hint}) gtk_container_add(GTK_CONTAINER(area), child);
  gtk_widget_show_all(area);
  return dialog;
}

void connect_server_dialog(FilesWindow *w) {
  GtkWidget *entry = nullptr;
  GtkWidget *dialog = connect_server_dialog_new(w, &entry);
  int response = gtk_dialog_run(GTK_DIALOG(dialog));
  // The text is copied before the dialog is destroyed, because the entry owns the string it
  // returns.
  std::string text = response == GTK_RESPONSE_ACCEPT ? gtk_entry_get_text(GTK_ENTRY(entry)) : "";
  if (response != GTK_RESPONSE_NONE) gtk_widget_destroy(dialog);
  if (response == GTK_RESPONSE_ACCEPT) connect_server_open(w, text.c_str());
}

void connect_server_open(FilesWindow *w, const char *typed) {
  std::string uri = connect_uri_from_text(typed);
  if (uri.empty()) return;
  // Remembered before the address is checked, so a refused one is offered again for correction.
  last_address = trim_space(typed);
  GFile *location = g_file_new_for_uri(uri.c_str());
  HostParts parts;
  bool unsafe = server_host_parts(uri, &parts) && !server_host_safe(parts.host);
  if (g_file_is_native(location) || is_trash_location(location) || unsafe)
    error_dialog(w->window, _("Not a server address"), uri.c_str());
  else
    files_navigate(w, location, true);
  g_object_unref(location);
}

// Needs a current folder, which the request keeps as its location. Later steps compare the window
// with it to see whether the user is still there.
void server_connect(FilesWindow *w) {
  auto *r = new ConnectRequest;
  r->window_id = w->id;
  r->location = G_FILE(g_object_ref(w->current_folder));
  r->has_host = server_host_parts(r->location, &r->parts);
  // Checked before the host name can end up among the arguments of ssh.
  if (r->has_host && !server_host_safe(r->parts.host)) {
    connect_request_fail(r, _("Not a server address"));
    return;
  }
  // Only sftp with Dropbear takes the detour through the key check; other locations go straight to
  // mounting.
  if (g_file_has_uri_scheme(r->location, "sftp") && r->has_host && ssh_is_dropbear()) {
    connect_log("dropbear-check", r);
    ssh_host_check(r, false, ssh_host_check_done);
    return;
  }
  server_mount(r);
}

// Gives the window only while it is open and still shows the requested location. Each asynchronous
// step asks again, so a late result cannot disturb a folder opened since.
FilesWindow *connect_request_window(ConnectRequest *r) {
  FilesWindow *w = files_window_find(r->window_id);
  return w && w->current_folder && g_file_equal(w->current_folder, r->location) ? w : nullptr;
}

void server_mount(ConnectRequest *r) {
  FilesWindow *w = connect_request_window(r);
  if (!w) {
    request_free(r);
    return;
  }
  connect_log("mount", r);
  GMountOperation *op = gtk_mount_operation_new(GTK_WINDOW(w->window));
  // Ownership of the request passes to server_mount_done here.
  g_file_mount_enclosing_volume(r->location, G_MOUNT_MOUNT_NONE, op, nullptr, server_mount_done, r);
  g_object_unref(op);
}

// Reports the failure as a failed folder load, so the window leaves its waiting state by the same
// function as for other load errors. The request is freed even if no window is left to tell.
void connect_request_fail(ConnectRequest *r, const char *message) {
  connect_log("fail", r);
  if (FilesWindow *w = connect_request_window(r)) {
    GError *error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, message);
    folder_loaded(w, error);
    g_error_free(error);
  }
  request_free(r);
}
