// The storage page: removable disks with their partitions, eject and open,
// and the space used on the system and home file systems.
#include <glib/gi18n-lib.h>

#include <cstring>

#include "kit.h"
#include "pages.h"
#include "power.h"

// State shared by the page's callbacks: on_list refills removable, on_usage refills usage.
// last_list is an owned copy of the raw text of the last list reply; while it is null, the next
// reply rebuilds the rows whatever it holds.
struct StoragePage {
  SettingsWindow *win;
  GtkWidget *removable;
  GtkWidget *usage;
  char *last_list;
};

// Decides by name alone: the disk's name, an optional "p", then at least one digit and nothing
// else. With disk "sda", "sda1" leaves "1" and passes while "sdaa1" leaves "a1" and fails; with
// "mmcblk0", "mmcblk0p1" leaves "p1" and passes. The bare disk name is refused.
bool storage_partition_of(const char *disk, const char *partition) {
  size_t n = strlen(disk);
  // An empty disk name would be a prefix of any partition name, so it is refused first.
  if (!*disk || strncmp(disk, partition, n) != 0) return false;
  const char *rest = partition + n;
  if (*rest == 'p') rest++;
  if (!*rest) return false;
  for (; *rest; rest++)
    if (!g_ascii_isdigit(*rest)) return false;
  return true;
}

namespace {


// A partition without a file system type, or one used as swap, holds nothing to browse and gets no
// row. json_text turns an empty fstype into null, so "" counts as having none.
bool openable_partition_of(const JsonNode *element, const char *disk) {
  const char *name = json_get_string(element, "name");
  const char *fstype = json_text(element, "fstype");
  return g_strcmp0(json_get_string(element, "type"), "part") == 0 && name && storage_partition_of(disk, name) &&
         fstype && strcmp(fstype, "swap") != 0;
}

// The list must already be known to be an array, which storage_rows checks. It is scanned whole
// for each disk, so a partition is found wherever it stands in the reply.
void add_partitions(std::vector<StorageRow> &rows, const JsonNode *list, const char *disk) {
  for (size_t i = 0; i < list->array.count; i++) {
    const JsonNode *p = list->array.items[i];
    if (!openable_partition_of(p, disk)) continue;
    const char *name = json_get_string(p, "name");
    const char *label = json_text(p, "label");
    const char *mountpoint = json_text(p, "mountpoint");
    // The empty mountpoint of an unmounted partition is what later makes on_open_clicked mount it
    // first.
    rows.push_back({false, label ? label : name,
                    mountpoint ? text_printf(_("Opened: %s"), mountpoint) : std::string(_("Not opened yet")),
                    text_printf("/dev/%s", name), mountpoint ? mountpoint : ""});
  }
}

}  // namespace

// Turns the flat reply into display order: each removable disk directly followed by its own
// partitions. A fixed disk is skipped together with its partitions, since add_partitions runs only
// for a disk that was kept. A null or non-array reply gives no rows.
std::vector<StorageRow> storage_rows(const JsonNode *list) {
  std::vector<StorageRow> rows;
  for (size_t i = 0; json_is_array(list) && i < list->array.count; i++) {
    const JsonNode *d = list->array.items[i];
    const char *name = json_get_string(d, "name");
    if (g_strcmp0(json_get_string(d, "type"), "disk") != 0 || !name || !json_get_bool(d, "removable")) continue;
    const char *model = json_text(d, "model");
    const char *size = json_text(d, "size");
    rows.push_back({true, text_printf("%s (%s)", model ? model : _("USB key"), size ? size : "?"), "",
                    text_printf("/dev/%s", name), ""});
    add_partitions(rows, list, name);
  }
  return rows;
}

std::vector<UsageRow> usage_rows(const JsonNode *usage) {
  std::vector<UsageRow> rows;
  for (size_t i = 0; json_is_array(usage) && i < usage->array.count; i++) {
    const JsonNode *fs = usage->array.items[i];
    const char *mountpoint = json_get_string(fs, "mountpoint");
    bool root = g_strcmp0(mountpoint, "/") == 0;
    if (!root && g_strcmp0(mountpoint, "/home") != 0) continue;
    // The reply counts blocks of 1024 bytes while g_format_size works in powers of 1000: a used_kb
    // of 1000000 is 1024000000 bytes, about 1.0 GB on screen.
    char *used = g_format_size(static_cast<guint64>(json_get_number(fs, "used_kb", 0)) * 1024);
    char *size = g_format_size(static_cast<guint64>(json_get_number(fs, "size_kb", 0)) * 1024);
    rows.push_back({root ? "ombel-disk" : "ombel-home", root ? _("System") : _("Personal files"),
                    text_printf(_("%s used of %s"), used, size), json_get_number(fs, "use_percent", 0)});
    g_free(used);
    g_free(size);
  }
  return rows;
}

namespace {

StoragePage *page_state(GtkWidget *page) { return static_cast<StoragePage *>(g_object_get_data(G_OBJECT(page), "state")); }

void open_folder(StoragePage *page, const char *mountpoint) {
  const char *argv[] = {"file-manager", mountpoint, nullptr};
  spawn_as_desktop_user(page->win, argv);
}

// Second half of a click on Open: the folder can be opened only now, because the mount point comes
// with this reply. The page is refreshed after a failure too, so the rows show the state as it
// really is.
void on_mounted(BackendResult *result, void *data) {
  auto *page = static_cast<StoragePage *>(data);
  if (result->exit_code != 0) {
    show_backend_error(page->win, result);
  } else if (const char *mountpoint = json_text(result->json, "mountpoint")) {
    open_folder(page, mountpoint);
  }
  refresh_current_page(page->win);
}

void on_open_clicked(GtkButton *button, gpointer data) {
  auto *page = static_cast<StoragePage *>(data);
  auto *device = static_cast<const char *>(g_object_get_data(G_OBJECT(button), "device"));
  auto *mountpoint = static_cast<const char *>(g_object_get_data(G_OBJECT(button), "mountpoint"));
  // A partition that is already mounted opens at once, without an unlock or a back end call.
  if (mountpoint && *mountpoint) return open_folder(page, mountpoint);
  if (!require_unlock(page->win)) return;
  const char *user = desktop_user_name(page->win);
  std::string owner = user ? text_printf("owner=%s", user) : "";
  // The list ends at its first null, so without a desktop user the owner word simply drops out and
  // the mount request stops at the device.
  const char *words[] = {"storage", "mount", device, user ? owner.c_str() : nullptr, nullptr};
  backend_run(words, nullptr, true, on_mounted, page);
}

void on_eject_clicked(GtkButton *button, gpointer data) {
  auto *page = static_cast<StoragePage *>(data);
  const char *words[] = {"storage", "eject", static_cast<const char *>(g_object_get_data(G_OBJECT(button), "device")),
                         nullptr};
  run_action(page->win, words, nullptr, _("You can unplug it now."));
}

// The button owns copies of both strings and frees them when it goes away: the StorageRow they
// come from is a local of on_list, long gone when a click arrives.
GtkWidget *device_button(StoragePage *page, const char *label, const StorageRow &r, GCallback clicked) {
  GtkWidget *button = gtk_button_new_with_label(label);
  g_object_set_data_full(G_OBJECT(button), "device", g_strdup(r.device.c_str()), g_free);
  g_object_set_data_full(G_OBJECT(button), "mountpoint", g_strdup(r.mountpoint.c_str()), g_free);
  g_signal_connect(button, "clicked", clicked, page);
  return button;
}

GtkWidget *storage_row_new(StoragePage *page, const StorageRow &r) {
  if (r.disk) {
    GtkWidget *end = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_container_add(GTK_CONTAINER(end), device_button(page, _("Eject"), r, G_CALLBACK(on_eject_clicked)));
    return list_row_new("ombel-storage", r.title.c_str(), nullptr, end);
  }
  GtkWidget *row = list_row_new("ombel-folder", r.title.c_str(), r.subtitle.c_str(),
                                device_button(page, _("Open"), r, G_CALLBACK(on_open_clicked)));
  // The indent goes on the row's child, so partitions stand visibly under their disk.
  gtk_widget_set_margin_start(gtk_bin_get_child(GTK_BIN(row)), 32);
  return row;
}

// Serves both the refresh and the regular poll. After a failure it goes on with no rows, so the
// list falls back to the hint about plugging something in.
void on_list(BackendResult *result, void *data) {
  auto *page = static_cast<StoragePage *>(data);
  if (result->exit_code != 0) show_backend_error(page->win, result);
  const char *raw = result->raw_output ? result->raw_output : "";
  // An unchanged reply leaves the widgets alone; otherwise each poll would rebuild the buttons
  // while the user is aiming at them.
  if (page->last_list && strcmp(page->last_list, raw) == 0) return;
  g_free(page->last_list);
  page->last_list = g_strdup(raw);
  container_clear(page->removable);
  std::vector<StorageRow> rows = storage_rows(result->exit_code == 0 ? result->json : nullptr);
  for (const StorageRow &r : rows) {
    GtkWidget *row = storage_row_new(page, r);
    gtk_list_box_row_set_activatable(GTK_LIST_BOX_ROW(row), FALSE);
    gtk_container_add(GTK_CONTAINER(page->removable), row);
  }
  if (rows.empty())
    gtk_container_add(GTK_CONTAINER(page->removable),
                      text_row_new(_("Plug in a USB key or a memory card: it will show up here."), nullptr));
}

GtkWidget *usage_bar_new(double percent) {
  GtkWidget *level = gtk_level_bar_new_for_interval(0, 100);
  gtk_level_bar_set_inverted(GTK_LEVEL_BAR(level), FALSE);
  // A level takes the style of the first offset at or above it: 85 is drawn as "low", 95 as
  // "high". The percentage is used as it comes, hence the interval from 0 to 100.
  gtk_level_bar_add_offset_value(GTK_LEVEL_BAR(level), GTK_LEVEL_BAR_OFFSET_LOW, 90);
  gtk_level_bar_add_offset_value(GTK_LEVEL_BAR(level), GTK_LEVEL_BAR_OFFSET_HIGH, 100);
  gtk_level_bar_set_value(GTK_LEVEL_BAR(level), percent);
  gtk_widget_set_size_request(level, 160, 10);
  return level;
}

// The old bars go before the exit code is looked at, so a failed query leaves the section empty
// rather than showing outdated figures.
void on_usage(BackendResult *result, void *data) {
  auto *page = static_cast<StoragePage *>(data);
  container_clear(page->usage);
  if (result->exit_code != 0) return;
  for (const UsageRow &r : usage_rows(result->json)) {
    GtkWidget *row = list_row_new(r.icon, r.title.c_str(), r.subtitle.c_str(), usage_bar_new(r.percent));
    gtk_list_box_row_set_activatable(GTK_LIST_BOX_ROW(row), FALSE);
    gtk_container_add(GTK_CONTAINER(page->usage), row);
  }
}

void query_list(StoragePage *page) { backend_query("storage", "list", on_list, page); }

}  // namespace

GtkWidget *storage_page_new(SettingsWindow *win) {
  // Zeroed memory matters here: last_list starts null, so the first reply always fills the list.
  auto *page = g_new0(StoragePage, 1);
  page->win = win;
  GtkWidget *outer = nullptr;
  GtkWidget *box = page_box_new(&outer);
  section_label_add(box, _("USB keys and memory cards"));
  page->removable = framed_list_add(box);
  section_label_add(box, _("Disk space"));
  page->usage = framed_list_add(box);
  g_object_set_data(G_OBJECT(outer), "state", page);
  return outer;
}

void storage_page_refresh(GtkWidget *widget) {
  StoragePage *page = page_state(widget);
  // Forgetting the last reply makes on_list rebuild the rows even when the disks have not changed.
  g_clear_pointer(&page->last_list, g_free);
  query_list(page);
  backend_query("storage", "usage", on_usage, page);
}

// Only the disk list is polled; the space used is read again on a refresh. last_list is kept, so a
// poll without news changes nothing on screen.
void storage_page_poll(GtkWidget *widget) { query_list(page_state(widget)); }
