// The Bluetooth page: the adapter's power and visibility, the devices and
// their actions, and the reception of files.
#include "bluetooth.h"

#include <glib/gi18n-lib.h>

#include <cstring>

#include "kit.h"
#include "pages.h"

struct BluetoothPage {
  SettingsWindow *win;
  GtkWidget *icon, *title, *hint, *power;
  GtkWidget *devices_label, *spinner, *search, *visibility;
  GtkWidget *devices;
  GtkWidget *receive_row, *receive, *receive_text, *open_folder;
  char *receive_folder;
  bool on, visible, receiving;
  unsigned poll_count;
  bool busy;
  bool updating;
};

std::string hint_cut(const char *hint) {
  std::string text = hint ? hint : "";
  size_t open = text.rfind('(');
  if (open != std::string::npos && open > 0 && text[open - 1] == ' ') text.erase(open - 1);
  return text;
}

std::vector<BluetoothDeviceRow> bluetooth_device_rows(const JsonNode *devices) {
  std::vector<BluetoothDeviceRow> rows;
  for (size_t i = 0; json_is_array(devices) && i < devices->array.count; i++) {
    const JsonNode *d = devices->array.items[i];
    const char *mac = json_get_string(d, "mac");
    if (!mac) continue;
    const char *name = json_get_string(d, "name");
    bool paired = json_get_bool(d, "paired"), connected = json_get_bool(d, "connected");
    BluetoothDeviceRow row{mac, name && *name ? name : mac, nullptr, {}};
    if (paired) {
      row.buttons = {connected ? DeviceButton{N_("Disconnect"), "disconnect"} : DeviceButton{N_("Connect"), "connect"},
                     {N_("Send a file..."), "send"},
                     {N_("Forget"), "remove"}};
      row.subtitle = connected ? N_("Connected") : N_("Paired");
    } else {
      row.buttons = {{N_("Pair"), "pair"}};
      row.subtitle = connected ? N_("Connected") : N_("Not paired yet");
    }
    rows.push_back(row);
  }
  return rows;
}

namespace {

bool adapter_on(const JsonNode *status) {
  const char *adapter = json_get_string(status, "adapter");
  return json_get_bool(status, "powered") && json_get_bool(status, "stack") && adapter && *adapter;
}


}  // namespace

std::string bluetooth_hint_text(const JsonNode *status) {
  bool on = adapter_on(status);
  if (const char *passkey = json_text(status, "passkey"))
    return text_printf(_("Pairing: check that your device shows %s, then accept on it."), passkey);
  if (const char *hint = json_text(status, "hint")) return hint_cut(_(hint));
  if (on && json_get_bool(status, "visible")) {
    const char *name = json_get_string(status, "name");
    return text_printf(_("Visible as %s: phones and headsets can find it."), name ? name : "");
  }
  if (on && json_text(status, "address")) return _("Visible to devices you pair.");
  return _("Turn it on to use a mouse, headphones or a speaker.");
}

namespace {

BluetoothPage *page_state(GtkWidget *page) {
  return static_cast<BluetoothPage *>(g_object_get_data(G_OBJECT(page), "state"));
}

void query_status(BluetoothPage *page);
void query_devices(BluetoothPage *page);

void bluetooth_set_busy(BluetoothPage *page, bool busy) {
  page->busy = busy;
  spinner_run(page->spinner, busy);
  for (GtkWidget *w : {page->devices, page->search, page->visibility, page->power, page->receive})
    gtk_widget_set_sensitive(w, !busy);
}

void set_switch(BluetoothPage *page, GtkWidget *toggle, bool on) {
  page->updating = true;
  gtk_switch_set_active(GTK_SWITCH(toggle), on);
  page->updating = false;
}

void offer_install(BluetoothPage *page, const JsonNode *status) {
  const char *hint = json_text(status, "hint");
  if (json_get_bool(status, "stack") || !hint) return;
  char *package = missing_package_from_error(hint);
  if (!package) return;
  BackendResult r{-1, nullptr, nullptr, const_cast<char *>(_(hint)), package};
  show_backend_error(page->win, &r);
  g_free(package);
}

void show_receive(BluetoothPage *page, const JsonNode *status) {
  page->receiving = page->on && json_get_bool(status, "receiving");
  g_free(page->receive_folder);
  page->receive_folder = g_strdup(json_get_string(status, "receive_dir"));
  set_switch(page, page->receive, page->receiving);
  std::string text = page->receiving ? text_printf(_("For 10 minutes, files sent by your paired devices go to %s."),
                                                   page->receive_folder ? page->receive_folder : "")
                                     : std::string(_("Turn it on, then send from your phone: Share, Bluetooth."));
  gtk_label_set_text(GTK_LABEL(page->receive_text), text.c_str());
  gtk_widget_set_visible(page->open_folder, page->receiving);
  gtk_widget_set_visible(page->receive_row, page->on);
}

void bluetooth_status_done(BackendResult *result, void *data) {
  auto *page = static_cast<BluetoothPage *>(data);
  if (result->exit_code != 0) return show_backend_error(page->win, result);
  const JsonNode *status = result->json;
  bool usable = json_get_bool(status, "stack") && json_get_bool(status, "hardware");
  page->on = adapter_on(status);
  page->visible = page->on && json_get_bool(status, "visible");
  gtk_button_set_label(GTK_BUTTON(page->visibility),
                       page->visible ? _("Hide this computer") : _("Make this computer visible"));
  set_switch(page, page->power, page->on);
  gtk_widget_set_sensitive(page->power, usable && !page->busy);
  gtk_label_set_text(GTK_LABEL(page->title), page->on ? _("Bluetooth is on")
                                             : usable  ? _("Bluetooth is off")
                                                       : _("Bluetooth is not available"));
  gtk_image_set_from_icon_name(GTK_IMAGE(page->icon), page->on ? "ombel-bluetooth" : "ombel-bluetooth-off",
                               GTK_ICON_SIZE_DIALOG);
  gtk_label_set_text(GTK_LABEL(page->hint), bluetooth_hint_text(status).c_str());
  offer_install(page, status);
  for (GtkWidget *w : {page->devices_label, page->search, page->visibility, gtk_widget_get_parent(page->devices)})
    gtk_widget_set_visible(w, page->on);
  show_receive(page, status);
  if (page->on) query_devices(page);
}

void on_device_clicked(GtkButton *button, gpointer data);
void on_send_clicked(GtkButton *button, gpointer data);

GtkWidget *device_button_new(BluetoothPage *page, const DeviceButton &b, const std::string &mac) {
  GtkWidget *button = gtk_button_new_with_label(_(b.label));
  g_object_set_data_full(G_OBJECT(button), "mac", g_strdup(mac.c_str()), g_free);
  g_object_set_data(G_OBJECT(button), "action", const_cast<char *>(b.action));
  bool send = strcmp(b.action, "send") == 0;
  g_signal_connect(button, "clicked", send ? G_CALLBACK(on_send_clicked) : G_CALLBACK(on_device_clicked), page);
  return button;
}

void bluetooth_fill_devices(BluetoothPage *page, const JsonNode *devices) {
  container_clear(page->devices);
  std::vector<BluetoothDeviceRow> rows = bluetooth_device_rows(devices);
  for (const BluetoothDeviceRow &r : rows) {
    GtkWidget *buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    for (const DeviceButton &b : r.buttons)
      gtk_container_add(GTK_CONTAINER(buttons), device_button_new(page, b, r.mac));
    GtkWidget *row = list_row_new("ombel-bluetooth", r.title.c_str(), _(r.subtitle), buttons);
    gtk_list_box_row_set_activatable(GTK_LIST_BOX_ROW(row), FALSE);
    gtk_container_add(GTK_CONTAINER(page->devices), row);
  }
  if (rows.empty())
    gtk_container_add(GTK_CONTAINER(page->devices),
                      text_row_new(_("No device yet. Put your device in pairing mode, then search."), nullptr));
}

void on_devices(BackendResult *result, void *data) {
  if (result->exit_code == 0) bluetooth_fill_devices(static_cast<BluetoothPage *>(data), result->json);
}

void query_status(BluetoothPage *page) { backend_query("bluetooth", "status", bluetooth_status_done, page); }
void query_devices(BluetoothPage *page) { backend_query("bluetooth", "devices", on_devices, page); }

void run_page_action(BluetoothPage *page, const char *user, const std::vector<std::string> &words,
                     BackendCallback done) {
  bluetooth_set_busy(page, true);
  std::vector<const char *> argv = c_words(words);
  backend_run_as(user, argv.data(), nullptr, true, done, page);
}

// The end of a power or receive change: the status again.
void on_switch_done(BackendResult *result, void *data) {
  auto *page = static_cast<BluetoothPage *>(data);
  bluetooth_set_busy(page, false);
  if (result->exit_code != 0) show_backend_error(page->win, result);
  query_status(page);
}

// The switch's answer: TRUE keeps it where it was.
gboolean switch_change(BluetoothPage *page, GtkSwitch *toggle, gboolean state, const char *what, bool unlock,
                       const char *user) {
  if (page->updating) return FALSE;
  if (page->busy || (unlock && !require_unlock(page->win))) {
    page->updating = true;
    gtk_switch_set_active(toggle, !state);
    page->updating = false;
    return TRUE;
  }
  run_page_action(page, user, {"bluetooth", what, state ? "on" : "off"}, on_switch_done);
  return FALSE;
}

gboolean on_power_set(GtkSwitch *toggle, gboolean state, gpointer data) {
  return switch_change(static_cast<BluetoothPage *>(data), toggle, state, "power", true, nullptr);
}

gboolean on_receive_set(GtkSwitch *toggle, gboolean state, gpointer data) {
  auto *page = static_cast<BluetoothPage *>(data);
  return switch_change(page, toggle, state, "receive", false, desktop_user_name(page->win));
}

void on_visible_done(BackendResult *result, void *data) {
  auto *page = static_cast<BluetoothPage *>(data);
  bluetooth_set_busy(page, false);
  if (result->exit_code != 0) {
    show_backend_error(page->win, result);
  } else if (json_get_bool(result->json, "visible")) {
    const char *name = json_get_string(result->json, "name");
    show_info(page->win,
              text_printf(_("Visible as %s for 3 minutes: pair it from your phone or headset now."), name ? name : "")
                  .c_str());
  }
  query_status(page);
}

void on_visibility_clicked(GtkButton *, gpointer data) {
  auto *page = static_cast<BluetoothPage *>(data);
  if (page->busy || !require_unlock(page->win)) return;
  run_page_action(page, nullptr, {"bluetooth", "visible", page->visible ? "off" : "on"}, on_visible_done);
}

void on_scan(BackendResult *result, void *data) {
  auto *page = static_cast<BluetoothPage *>(data);
  bluetooth_set_busy(page, false);
  if (result->exit_code != 0) show_backend_error(page->win, result);
  else bluetooth_fill_devices(page, result->json);
}

void on_search_clicked(GtkButton *, gpointer data) {
  auto *page = static_cast<BluetoothPage *>(data);
  if (page->busy) return;
  bluetooth_set_busy(page, true);
  backend_query("bluetooth", "scan", on_scan, page);
}

void on_device_done(BackendResult *result, void *data) {
  auto *page = static_cast<BluetoothPage *>(data);
  bluetooth_set_busy(page, false);
  if (result->exit_code != 0) show_backend_error(page->win, result);
  if (page->on) query_devices(page);
}

void on_device_clicked(GtkButton *button, gpointer data) {
  auto *page = static_cast<BluetoothPage *>(data);
  if (page->busy) return;
  std::string mac = static_cast<const char *>(g_object_get_data(G_OBJECT(button), "mac"));
  const char *action = static_cast<const char *>(g_object_get_data(G_OBJECT(button), "action"));
  if (strcmp(action, "remove") == 0 &&
      !confirm_dialog_run(settings_window(page->win), _("Forget this device?"),
                          _("To use it again, you will have to pair it again."), _("Forget"), true))
    return;
  if (strcmp(action, "pair") == 0) show_info(page->win, _("Accept the pairing request on your device."));
  run_page_action(page, nullptr, {"bluetooth", action, mac}, on_device_done);
}

void on_sent(BackendResult *result, void *data) {
  auto *page = static_cast<BluetoothPage *>(data);
  bluetooth_set_busy(page, false);
  if (result->exit_code != 0) show_backend_error(page->win, result);
  else show_info(page->win, _("File sent."));
}

void on_send_clicked(GtkButton *button, gpointer data) {
  auto *page = static_cast<BluetoothPage *>(data);
  if (page->busy) return;
  std::string mac = static_cast<const char *>(g_object_get_data(G_OBJECT(button), "mac"));
  GtkWidget *chooser = gtk_file_chooser_dialog_new(_("Send a file"), settings_window(page->win),
                                                   GTK_FILE_CHOOSER_ACTION_OPEN, _("_Cancel"), GTK_RESPONSE_CANCEL,
                                                   _("_Send"), GTK_RESPONSE_ACCEPT, nullptr);
  gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), desktop_user_home(page->win).c_str());
  char *file = nullptr;
  if (gtk_dialog_run(GTK_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT)
    file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
  gtk_widget_destroy(chooser);
  if (!file) return;
  show_info(page->win, _("Accept the file on your device."));
  run_page_action(page, desktop_user_name(page->win), {"bluetooth", "send", mac, file}, on_sent);
  g_free(file);
}

void on_open_folder_clicked(GtkButton *, gpointer data) {
  auto *page = static_cast<BluetoothPage *>(data);
  std::string folder = page->receive_folder && *page->receive_folder
                           ? page->receive_folder
                           : desktop_user_home(page->win) + "/Bluetooth";
  const char *argv[] = {"file-manager", folder.c_str(), nullptr};
  spawn_as_desktop_user(page->win, argv);
}

GtkWidget *header_new(BluetoothPage *page) {
  PageHeader h = page_header_new("ombel-bluetooth", _("Bluetooth"));
  page->icon = h.icon;
  page->title = h.title;
  page->hint = h.subtitle;
  page->power = gtk_switch_new();
  gtk_widget_set_valign(page->power, GTK_ALIGN_CENTER);
  g_signal_connect(page->power, "state-set", G_CALLBACK(on_power_set), page);
  gtk_box_pack_end(GTK_BOX(h.box), page->power, FALSE, FALSE, 0);
  return h.box;
}

GtkWidget *devices_line_new(BluetoothPage *page) {
  GtkWidget *line = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_widget_set_margin_top(line, 12);
  page->devices_label = gtk_label_new(_("Devices"));
  gtk_style_context_add_class(gtk_widget_get_style_context(page->devices_label), "section");
  page->spinner = gtk_spinner_new();
  page->search = button_with_handler(_("Search for devices"), G_CALLBACK(on_search_clicked), page);
  page->visibility = button_with_handler(_("Make this computer visible"), G_CALLBACK(on_visibility_clicked), page);
  gtk_box_pack_start(GTK_BOX(line), page->devices_label, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(line), page->spinner, FALSE, FALSE, 0);
  gtk_box_pack_end(GTK_BOX(line), page->search, FALSE, FALSE, 0);
  gtk_box_pack_end(GTK_BOX(line), page->visibility, FALSE, FALSE, 0);
  return line;
}

GtkWidget *receive_row_new(BluetoothPage *page) {
  page->receive_row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  gtk_widget_set_margin_top(page->receive_row, 12);
  GtkWidget *texts = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
  gtk_widget_set_hexpand(texts, TRUE);
  section_label_add(texts, _("Receive files"));
  page->receive_text = wrap_label_new("", false);
  gtk_style_context_add_class(gtk_widget_get_style_context(page->receive_text), "dim");
  gtk_box_pack_start(GTK_BOX(texts), page->receive_text, FALSE, FALSE, 0);
  page->receive = gtk_switch_new();
  gtk_widget_set_valign(page->receive, GTK_ALIGN_CENTER);
  g_signal_connect(page->receive, "state-set", G_CALLBACK(on_receive_set), page);
  page->open_folder = button_with_handler(_("Open the folder"), G_CALLBACK(on_open_folder_clicked), page);
  gtk_widget_set_valign(page->open_folder, GTK_ALIGN_CENTER);
  gtk_box_pack_start(GTK_BOX(page->receive_row), texts, TRUE, TRUE, 0);
  gtk_box_pack_end(GTK_BOX(page->receive_row), page->open_folder, FALSE, FALSE, 0);
  gtk_box_pack_end(GTK_BOX(page->receive_row), page->receive, FALSE, FALSE, 0);
  return page->receive_row;
}

}  // namespace

GtkWidget *bluetooth_page_new(SettingsWindow *win) {
  auto *page = g_new0(BluetoothPage, 1);
  page->win = win;
  GtkWidget *outer = nullptr;
  GtkWidget *box = page_box_new(&outer);
  gtk_box_pack_start(GTK_BOX(box), header_new(page), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), devices_line_new(page), FALSE, FALSE, 0);
  page->devices = framed_list_add(box);
  gtk_box_pack_start(GTK_BOX(box), receive_row_new(page), FALSE, FALSE, 0);
  // Only the status shows these.
  gtk_widget_show_all(page->receive_row);
  gtk_widget_show(page->devices);
  for (GtkWidget *w : {page->spinner, page->devices_label, page->search, page->visibility, page->receive_row,
                       page->open_folder, gtk_widget_get_parent(page->devices)})
    show_alone(w, false);
  g_object_set_data(G_OBJECT(outer), "state", page);
  return outer;
}

void bluetooth_page_refresh(GtkWidget *widget) {
  BluetoothPage *page = page_state(widget);
  if (!page->busy) query_status(page);
}

void bluetooth_page_poll(GtkWidget *widget) {
  BluetoothPage *page = page_state(widget);
  if (page->busy || !page->on) return;
  if (page->visible || page->receiving || ++page->poll_count % 4 == 0) query_status(page);
}
