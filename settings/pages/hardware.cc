// The hardware page: health, parts, missing firmware with its install, the
// technical details to copy, the computer name and the help links.
#include <glib/gi18n-lib.h>
#include <sys/stat.h>

#include "hardware.h"
#include "kit.h"
#include "pages.h"
#include "zem-paths.h"

// Shows what the back end reports about the computer and leads a missing firmware from its row to
// a working device. A refresh sends three queries, whose replies each clear and refill their own
// lists or grids and store what the Copy button later needs. An install runs as a separate program
// and remains pending in the page until its receipt file exists, which is checked when that
// program ends and each time the window becomes active. Package lists are refreshed by another
// child process, whose end asks for the firmware again. The page widget owns the state and frees
// it.
struct HardwarePage {
  SettingsWindow *win;
  GtkWidget *title, *subtitle;
  GtkWidget *health_label, *health_list;
  GtkWidget *hardware_list, *firmware_list;
  GtkWidget *boot_grid, *system_grid;
  GtkSizeGroup *size_group;
  std::vector<HardwareRow> items;
  std::vector<DetailLine> boot_lines, system_lines;
  bool lists_refreshed;
  std::string hostname;
  // The firmware install waiting for its receipt.
  std::string pending_package, pending_driver;
};

namespace {

// Valid only for the outer widget returned by hardware_page_new.
HardwarePage *page_state(GtkWidget *page) {
  return static_cast<HardwarePage *>(g_object_get_data(G_OBJECT(page), "state"));
}

// Runs when the page widget drops its "state" data. The strings and vectors need their
// destructors, hence delete rather than g_free, and the page's own reference to the size group
// goes first.
void hardware_page_free(gpointer data) {
  auto *page = static_cast<HardwarePage *>(data);
  g_object_unref(page->size_group);
  delete page;
}

GtkWidget *detail_grid_new() {
  GtkWidget *grid = gtk_grid_new();
  gtk_grid_set_column_spacing(GTK_GRID(grid), 16);
  gtk_grid_set_row_spacing(GTK_GRID(grid), 4);
  return grid;
}

// The grid itself carries its next free row as "rows" data; a new grid has none, which reads as 0.
// The row used is returned so that the caller can put something in column 2 beside it.
int detail_row_add(GtkSizeGroup *group, GtkWidget *grid, const char *label, const char *value) {
  int row = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(grid), "rows"));
  GtkWidget *name = gtk_label_new(label);
  gtk_label_set_xalign(GTK_LABEL(name), 0);
  gtk_style_context_add_class(gtk_widget_get_style_context(name), "dim");
  // The size group spans both detail grids, so their value columns line up although each grid is
  // filled by a different reply.
  gtk_size_group_add_widget(group, name);
  GtkWidget *text = gtk_label_new(value);
  gtk_label_set_xalign(GTK_LABEL(text), 0);
  gtk_label_set_ellipsize(GTK_LABEL(text), PANGO_ELLIPSIZE_END);
  gtk_label_set_selectable(GTK_LABEL(text), TRUE);
  gtk_widget_set_hexpand(text, TRUE);
  gtk_grid_attach(GTK_GRID(grid), name, 0, row, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), text, 1, row, 1, 1);
  g_object_set_data(G_OBJECT(grid), "rows", GINT_TO_POINTER(row + 1));
  // Rows arrive with a reply, after the page was built, so they are shown one by one here.
  gtk_widget_show(name);
  gtk_widget_show(text);
  return row;
}

// The counter has to go back to 0 with the rows. Otherwise a refill after five rows would begin at
// row 5.
void detail_grid_clear(GtkWidget *grid) {
  container_clear(grid);
  g_object_set_data(G_OBJECT(grid), "rows", GINT_TO_POINTER(0));
}

void hardware_row_add(GtkWidget *list, const HardwareRow &row, GtkWidget *end = nullptr) {
  GtkWidget *widget = list_row_new(row.icon.c_str(), row.title.c_str(), row.value.c_str(), end);
  gtk_list_box_row_set_activatable(GTK_LIST_BOX_ROW(widget), FALSE);
  gtk_container_add(GTK_CONTAINER(list), widget);
}

// Adds to the visible list and to `items` together, so that the copied text has the same rows as
// the page.
void hardware_item_add(HardwarePage *page, const HardwareRow &row) {
  hardware_row_add(page->hardware_list, row);
  page->items.push_back(row);
}

// Clears everything before looking at the exit code, so a failure leaves empty lists with an error
// instead of old data that looks current.
void hardware_summary_done(BackendResult *result, void *data) {
  auto *page = static_cast<HardwarePage *>(data);
  container_clear(page->health_list);
  container_clear(page->hardware_list);
  detail_grid_clear(page->boot_grid);
  page->items.clear();
  page->boot_lines.clear();
  if (result->exit_code != 0) return show_backend_error(page->win, result);
  const JsonNode *summary = result->json;
  const char *name = json_get_string(json_object_get(summary, "computer"), "name");
  // A missing and an empty name both fall back to the general title.
  gtk_label_set_text(GTK_LABEL(page->title), name && *name ? name : _("This computer"));
  std::vector<HardwareRow> health = health_rows(summary);
  for (const HardwareRow &row : health) hardware_row_add(page->health_list, row);
  for (const HardwareRow &row : hardware_rows(summary)) hardware_item_add(page, row);
  page->boot_lines = boot_details(summary);
  for (const DetailLine &line : page->boot_lines)
    detail_row_add(page->size_group, page->boot_grid, line.label.c_str(), line.value.c_str());
  // Without any health rows the heading goes too, so that it does not stand over an empty list.
  gtk_widget_set_visible(page->health_label, !health.empty());
  gtk_widget_set_visible(page->health_list, !health.empty());
}

void hostname_change_clicked(GtkButton *, gpointer data) {
  auto *page = static_cast<HardwarePage *>(data);
  // Asked before the dialog opens, so that nobody types a name that then cannot be set.
  if (!require_unlock(page->win)) return;
  char *name = text_entry_dialog_run(
      settings_window(page->win), _("Computer name"),
      _("Name of this computer on the network.\nLetters, digits and hyphens, no spaces."),
      page->hostname.c_str());
  // No name, an empty one or the name already in use runs nothing; g_free accepts null, so all of
  // these share the same end.
  if (name && *name && page->hostname != name) {
    const char *words[] = {"hostname", "set", name, nullptr};
    run_action(page->win, words, nullptr, _("Computer name changed. It is used from the next restart."));
  }
  g_free(name);
}

// On failure the grid stays empty and no message appears, while `hostname` and the subtitle keep
// their last values.
void system_info_done(BackendResult *result, void *data) {
  auto *page = static_cast<HardwarePage *>(data);
  detail_grid_clear(page->system_grid);
  page->system_lines.clear();
  if (result->exit_code != 0) return;
  const JsonNode *info = result->json;
  gtk_label_set_text(GTK_LABEL(page->subtitle), system_subtitle(info).c_str());
  // A std::string must not be built from a null pointer, so a missing key becomes an empty text.
  auto text = [&](const char *key) { return std::string(json_text(info, key) ? json_text(info, key) : ""); };
  page->hostname = text("hostname");
  page->system_lines = {
      {_("System"), text("distro")},
      {_("Kernel"), text("kernel")},
      {_("Architecture"), text("arch")},
      {_("Computer name"), page->hostname},
      {_("Packages"), text_printf("%d", static_cast<int>(json_get_number(info, "packages", 0)))}};
  for (const DetailLine &line : page->system_lines) {
    int row = detail_row_add(page->size_group, page->system_grid, line.label.c_str(), line.value.c_str());
    // Only the fourth line, index 3, gets the button, and it is recognised by its address. The
    // loop must therefore go by reference, and a line put in before "Computer name" above means
    // changing this index.
    if (&line != &page->system_lines[3]) continue;
    GtkWidget *change = button_with_handler(_("Change"), G_CALLBACK(hostname_change_clicked), page);
    gtk_grid_attach(GTK_GRID(page->system_grid), change, 2, row, 1, 1);
    gtk_widget_show(change);
  }
}

// Declared early because the calls form a circle: the firmware reply may refresh the package
// lists, and the end of that refresh queries the firmware again.
void firmware_query(HardwarePage *page);

// The exit status is not looked at: the firmware is queried again either way, and the new reply
// shows whether the lists are there.
void package_lists_ended(GPid pid, gint, gpointer data) {
  g_spawn_close_pid(pid);
  firmware_query(static_cast<HardwarePage *>(data));
}

void package_lists_refresh(HardwarePage *page) {
  // Set before the start, so even a refresh that fails counts as the one automatic try. This is
  // what breaks the circle with firmware_done.
  page->lists_refreshed = true;
  const char *argv[] = {"zem-up", "--list", nullptr};
  GPid pid;
  // A child watch needs G_SPAWN_DO_NOT_REAP_CHILD; without it GLib would reap the child itself and
  // the watch could not report its end.
  auto flags = GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL |
                           G_SPAWN_STDERR_TO_DEV_NULL);
  if (g_spawn_async(nullptr, const_cast<char **>(argv), nullptr, flags, nullptr, nullptr, &pid, nullptr))
    g_child_watch_add(pid, package_lists_ended, page);
}

// Does not look at `lists_refreshed`, so the user can refresh as often as wanted, once the
// settings are unlocked.
void lists_refresh_clicked(GtkButton *, gpointer data) {
  auto *page = static_cast<HardwarePage *>(data);
  if (require_unlock(page->win)) package_lists_refresh(page);
}

// Looks for "installed/<package>/receipt" below the database directory. Any failure of stat, not
// just a missing file, counts as not installed.
bool receipt_exists(const std::string &package) {
  std::string path = zem_paths().database + "/installed/" + package + "/receipt";
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Loads the driver again once the receipt is there; false while it is not.
bool firmware_receipt_check(HardwarePage *page) {
  // An empty package name means that no install is waiting, which is the usual case when the
  // window gets the focus.
  if (page->pending_package.empty() || !receipt_exists(page->pending_package)) return false;
  std::string driver = page->pending_driver;
  // Cleared before anything is shown or run, so that the next time the window becomes active the
  // same install is not handled twice.
  page->pending_package.clear();
  if (driver.empty()) {
    refresh_current_page(page->win);
  } else if (settings_is_unlocked(page->win)) {
    const char *words[] = {"kernel", "modules", "reload", driver.c_str(), nullptr};
    run_action(page->win, words, nullptr,
               _("Firmware installed, the driver was loaded again: the device can be used now."));
  } else {
    show_info(page->win, _("Firmware installed. Restart the computer to use the device."));
    refresh_current_page(page->win);
  }
  return true;
}

// The package manager may hand its window to one already running and end
// at once: the install then stays pending until the receipt appears.
void firmware_installer_ended(GPid pid, gint, gpointer data) {
  g_spawn_close_pid(pid);
  auto *page = static_cast<HardwarePage *>(data);
  // On true the check has already refreshed the page or started loading the driver. On false the
  // refresh brings the list up to date, and the install remains pending.
  if (!firmware_receipt_check(page)) refresh_current_page(page->win);
}

// The property also changes when the window loses the focus; only becoming active counts, as when
// the user comes back from the installer.
void window_active_changed(GObject *window, GParamSpec *, gpointer page_widget) {
  if (gtk_window_is_active(GTK_WINDOW(window))) firmware_receipt_check(page_state(GTK_WIDGET(page_widget)));
}

// Starts the installer with the package as its one argument and returns at once. What follows
// happens in firmware_installer_ended or window_active_changed, whichever finds the receipt first.
void firmware_install_clicked(GtkButton *button, gpointer data) {
  auto *page = static_cast<HardwarePage *>(data);
  const char *package = static_cast<const char *>(g_object_get_data(G_OBJECT(button), "package"));
  const char *argv[] = {"zem-gui", package, nullptr};
  GPid pid;
  GError *error = nullptr;
  auto flags = GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD);
  if (!g_spawn_async(nullptr, const_cast<char **>(argv), nullptr, flags, nullptr, nullptr, &pid, &error)) {
    // A hand-made result lets a failed start use the same error display as the back end. It
    // borrows the text of `error`, which is therefore freed only after the display.
    BackendResult failed = {-1, nullptr, nullptr, error->message, nullptr};
    show_backend_error(page->win, &failed);
    return g_error_free(error);
  }
  // Recorded only after a successful start, and as copies, because the button owning these texts
  // goes away when the firmware list is rebuilt.
  page->pending_package = package;
  page->pending_driver = static_cast<const char *>(g_object_get_data(G_OBJECT(button), "driver"));
  g_child_watch_add(pid, firmware_installer_ended, page);
}

// A package to install takes precedence over a refresh; a row with neither gets no button. The
// package and driver names are copied onto the button because the row is gone once firmware_done
// returns.
GtkWidget *firmware_end_widget(HardwarePage *page, const FirmwareRow &row) {
  if (!row.package.empty()) {
    GtkWidget *install = button_with_handler(_("Install"), G_CALLBACK(firmware_install_clicked), page);
    g_object_set_data_full(G_OBJECT(install), "package", g_strdup(row.package.c_str()), g_free);
    g_object_set_data_full(G_OBJECT(install), "driver", g_strdup(row.driver.c_str()), g_free);
    return install;
  }
  if (row.refresh) return button_with_handler(_("Refresh"), G_CALLBACK(lists_refresh_clicked), page);
  return nullptr;
}

void firmware_done(BackendResult *result, void *data) {
  auto *page = static_cast<HardwarePage *>(data);
  container_clear(page->firmware_list);
  // A failed check becomes a row in the list rather than a separate error, and returning here
  // keeps the "has what it needs" row from appearing.
  if (result->exit_code != 0) {
    std::string message = result->message ? result->message : "";
    return hardware_row_add(page->firmware_list, {"dialog-warning", _("The firmware check failed"), message});
  }
  std::vector<FirmwareRow> rows = firmware_rows(result->json);
  bool no_list = false;
  for (const FirmwareRow &row : rows) {
    hardware_row_add(page->firmware_list, {"dialog-warning", row.device, row.text},
                     firmware_end_widget(page, row));
    // One row without a list is enough to ask for the refresh, which then runs once after the loop
    // and not once per row.
    no_list = no_list || row.no_list;
  }
  if (rows.empty())
    hardware_row_add(page->firmware_list,
                     {"emblem-ok-symbolic", _("Your network and Bluetooth hardware has what it needs."), ""});
  // Happens at most once in the life of the page and only while unlocked. The Refresh button is
  // the way to do it again.
  if (no_list && !page->lists_refreshed && settings_is_unlocked(page->win)) package_lists_refresh(page);
}

void firmware_query(HardwarePage *page) {
  backend_query("hardware", "firmware", firmware_done, page);
}

void details_copy_clicked(GtkButton *, gpointer data) {
  auto *page = static_cast<HardwarePage *>(data);
  // Works on a copy; adding the system lines to `boot_lines` itself would make them pile up with
  // each click.
  std::vector<DetailLine> details = page->boot_lines;
  details.insert(details.end(), page->system_lines.begin(), page->system_lines.end());
  std::string text = details_copy_text(gtk_label_get_text(GTK_LABEL(page->title)),
                                       gtk_label_get_text(GTK_LABEL(page->subtitle)), page->items, details);
  gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text.c_str(), -1);
}

void spawn_clicked(GtkButton *button, gpointer data) {
  auto *argv = static_cast<const char *const *>(g_object_get_data(G_OBJECT(button), "argv"));
  spawn_as_desktop_user(static_cast<HardwarePage *>(data)->win, argv);
}

// A button that starts the words as the desktop user.
GtkWidget *spawn_button_new(HardwarePage *page, const char *label, std::vector<const char *> words) {
  GtkWidget *button = button_with_handler(label, G_CALLBACK(spawn_clicked), page);
  words.push_back(nullptr);
  g_object_set_data_full(G_OBJECT(button), "argv", g_strdupv(const_cast<char **>(words.data())),
                         reinterpret_cast<GDestroyNotify>(g_strfreev));
  return button;
}

GtkWidget *link_button_new(HardwarePage *page, const char *label, const char *url) {
  return spawn_button_new(page, label, {"browser", url});
}

bool in_path(const char *program) {
  char *path = g_find_program_in_path(program);
  g_free(path);
  return path != nullptr;
}

void header_add(HardwarePage *page, GtkWidget *box) {
  GtkWidget *header = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 16);
  GtkWidget *icon = gtk_image_new_from_icon_name("ombel-hardware", GTK_ICON_SIZE_DIALOG);
  gtk_image_set_pixel_size(GTK_IMAGE(icon), 48);
  gtk_box_pack_start(GTK_BOX(header), icon, FALSE, FALSE, 0);
  GtkWidget *column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  gtk_widget_set_valign(column, GTK_ALIGN_CENTER);
  // Placeholder until the summary reply brings a name; the subtitle below stays empty until the
  // system reply.
  page->title = wrap_label_new(_("This computer"), true);
  page->subtitle = wrap_label_new("", false);
  gtk_style_context_add_class(gtk_widget_get_style_context(page->subtitle), "dim");
  gtk_box_pack_start(GTK_BOX(column), page->title, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(column), page->subtitle, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(header), column, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(box), header, FALSE, FALSE, 0);
}

void logs_button_add(HardwarePage *page, GtkWidget *box) {
  // Without the program on the path the button is left out altogether, so it cannot lead nowhere.
  if (!in_path("tolvik-gui")) return;
  GtkWidget *logs =
      spawn_button_new(page, _("Look for problems in the system logs"), {"tolvik-gui", "health"});
  gtk_button_set_image(GTK_BUTTON(logs), gtk_image_new_from_icon_name("tolvik-gui", GTK_ICON_SIZE_BUTTON));
  // GTK hides button images by default when there is also a label; this shows the icon regardless
  // of that setting.
  gtk_button_set_always_show_image(GTK_BUTTON(logs), TRUE);
  gtk_widget_set_halign(logs, GTK_ALIGN_START);
  gtk_widget_set_margin_top(logs, 8);
  gtk_widget_set_tooltip_text(logs, _("Tolvik reads the logs of this computer and explains disk errors, "
                                      "overheating, missing firmware or crashes in plain words."));
  gtk_box_pack_start(GTK_BOX(box), logs, FALSE, FALSE, 0);
}

// Two grids, because the boot lines and the system lines come from different replies and each must
// be cleared and refilled without touching the other.
void details_add(HardwarePage *page, GtkWidget *box) {
  GtkWidget *expander = gtk_expander_new(_("Technical details"));
  gtk_widget_set_margin_top(expander, 12);
  GtkWidget *inner = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
  gtk_container_set_border_width(GTK_CONTAINER(inner), 8);
  page->boot_grid = detail_grid_new();
  page->system_grid = detail_grid_new();
  gtk_box_pack_start(GTK_BOX(inner), page->boot_grid, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(inner), page->system_grid, FALSE, FALSE, 0);
  GtkWidget *copy = button_with_handler(_("Copy"), G_CALLBACK(details_copy_clicked), page);
  gtk_widget_set_halign(copy, GTK_ALIGN_START);
  gtk_widget_set_tooltip_text(copy, _("Copy this information, to paste it in a message on the forum."));
  gtk_box_pack_start(GTK_BOX(inner), copy, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(expander), inner);
  gtk_box_pack_start(GTK_BOX(box), expander, FALSE, FALSE, 0);
}

// The explanation and the helper button appear only if the program is found, while the forum and
// documentation links are there in either case. The links are packed last so that the explanation
// stands above them.
void help_add(HardwarePage *page, GtkWidget *box) {
  section_label_add(box, _("Help us by reporting issues"));
  GtkWidget *links = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  if (in_path("jovhelper")) {
    gtk_box_pack_start(
        GTK_BOX(box),
        wrap_label_new(_("JovHelper allows users to easily help the Norvane team with results of "
                         "automated checks and bug reports for essential features."),
                       false),
        FALSE, FALSE, 0);
    GtkWidget *helper = spawn_button_new(page, _("Help us with JovHelper"), {"jovhelper"});
    gtk_style_context_add_class(gtk_widget_get_style_context(helper), "suggested-action");
    gtk_box_pack_start(GTK_BOX(links), helper, FALSE, FALSE, 0);
  }
  gtk_box_pack_start(GTK_BOX(links), link_button_new(page, _("Norvane forum"), NORVANE_FORUM_URL), FALSE,
                     FALSE, 0);
  gtk_box_pack_start(GTK_BOX(links), link_button_new(page, _("Documentation"), NORVANE_DOCS_URL), FALSE,
                     FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), links, FALSE, FALSE, 0);
}

}  // namespace

GtkWidget *hardware_page_new(SettingsWindow *win) {
  // new with braces runs the constructors of the strings and vectors and sets the pointers and the
  // flag to zero.
  auto *page = new HardwarePage{};
  page->win = win;
  page->size_group = gtk_size_group_new(GTK_SIZE_GROUP_HORIZONTAL);
  GtkWidget *outer = nullptr;
  GtkWidget *box = page_box_new(&outer);
  header_add(page, box);
  page->health_label = section_label_add(box, _("Health"));
  page->health_list = framed_list_add(box);
  logs_button_add(page, box);
  section_label_add(box, _("Hardware"));
  page->hardware_list = framed_list_add(box);
  section_label_add(box, _("Drivers and firmware"));
  page->firmware_list = framed_list_add(box);
  details_add(page, box);
  help_add(page, box);
  // From here on the widget owns the state, and destroying the page frees it.
  g_object_set_data_full(G_OBJECT(outer), "state", page, hardware_page_free);
  // The window can outlive the page, so the handler is tied to the page widget and goes away with
  // it; a plain connection could run with a widget that no longer exists.
  g_signal_connect_object(settings_window(win), "notify::is-active", G_CALLBACK(window_active_changed), outer,
                          GConnectFlags(0));
  return outer;
}

// Sends the queries without waiting. The replies write to separate lists and grids, so they may
// come in any order. The firmware has its own function because package_lists_ended repeats just
// that part.
void hardware_page_refresh(GtkWidget *widget) {
  HardwarePage *page = page_state(widget);
  backend_query("hardware", "summary", hardware_summary_done, page);
  backend_query("system", "info", system_info_done, page);
  firmware_query(page);
}
