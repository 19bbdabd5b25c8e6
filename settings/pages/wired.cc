/*
 * Lists the Ethernet cards with their state and lets the user switch one between an automatic and
 * a fixed address. The replies to three queries are stored in WiredPage, and wired_fill redraws
 * the header and the cards from the stored devices and configuration. "Set up..." opens a dialog
 * filled from the same replies; its answer becomes a list of commands that run one after the
 * other, each started by the success of the one before. While that chain runs the page is busy and
 * new device replies are dropped, so neither the cards nor the progress text change under it.
 */
#include "wired.h"

#include <glib/gi18n-lib.h>

#include <cstring>

#include "kit.h"
#include "pages.h"

// Allocated with g_new0, so its members have to stay plain types. The three reply trees are owned
// here and replaced through store_reply.
struct WiredPage {
  SettingsWindow *win;
  GtkWidget *icon, *title, *subtitle, *spinner;
  GtkWidget *cards;
  // The "device" pointers on the card buttons point into this tree, so the cards must be rebuilt
  // whenever it is replaced.
  JsonNode *devices;
  JsonNode *config;
  JsonNode *status;
  char *devices_error;  // why the card list could not be read, or null
  bool busy;
};

// One running set-up. wired_apply creates it with new, it travels as the callback data of each
// step, and setup_end deletes it.
struct WiredSetup {
  WiredPage *page;
  std::vector<std::vector<std::string>> actions;
  // The index of the action to start next, which is also the number of actions started so far.
  unsigned next;
  std::string success;
};

namespace {

bool is_ethernet(const JsonNode *device) { return g_strcmp0(json_get_string(device, "type"), "ethernet") == 0; }

// A null or non-array reply counts as having no such device.
bool has_device_of_type(const JsonNode *devices, const char *type) {
  for (size_t i = 0; json_is_array(devices) && i < devices->array.count; i++)
    if (g_strcmp0(json_get_string(devices->array.items[i], "type"), type) == 0) return true;
  return false;
}

// The first Ethernet device with a cable and an address, or null.
const JsonNode *connected_device(const JsonNode *devices) {
  for (size_t i = 0; json_is_array(devices) && i < devices->array.count; i++) {
    const JsonNode *d = devices->array.items[i];
    // The carrier must be exactly "yes"; a card whose carrier is unknown is not taken as
    // connected.
    if (is_ethernet(d) && g_strcmp0(json_get_string(d, "carrier"), "yes") == 0 && !wired_address(d).empty())
      return d;
  }
  return nullptr;
}

// The first line describes the card now, and the order of the tests matters: a missing cable is
// reported even if the card is also down. A second line tells what happens at startup, but only
// for the card that the configuration names.
std::string card_subtitle(const JsonNode *device, const JsonNode *config, const char *name) {
  std::string address = wired_address(device);
  std::string text;
  if (g_strcmp0(json_get_string(device, "carrier"), "no") == 0) text = _("No cable plugged in");
  else if (g_strcmp0(json_get_string(device, "state"), "down") == 0) text = _("Turned off");
  else if (!address.empty()) text = text_printf(_("Connected · address %s"), address.c_str());
  else text = _("Cable plugged in, no address");
  if (!wired_config_for(config, name)) return text;
  if (g_strcmp0(json_get_string(config, "mode"), "static") == 0) {
    const char *ip = json_get_string(config, "ip");
    return text_printf(_("%s\nAt startup: fixed address %s"), text.c_str(), ip ? ip : "");
  }
  return text_printf(_("%s\nAt startup: automatic address"), text.c_str());
}

}  // namespace

// Returns the first "inet" entry without its prefix length, so a cidr of the form X/24 gives X,
// and one without a slash is returned whole. Entries of another family are skipped. The result is
// empty when there is no such entry or when the first one has no cidr.
std::string wired_address(const JsonNode *device) {
  const JsonNode *addresses = json_object_get(device, "addresses");
  for (size_t i = 0; json_is_array(addresses) && i < addresses->array.count; i++) {
    const JsonNode *a = addresses->array.items[i];
    if (g_strcmp0(json_get_string(a, "family"), "inet") != 0) continue;
    const char *cidr = json_get_string(a, "cidr");
    if (!cidr) return "";
    const char *slash = strchr(cidr, '/');
    return slash ? std::string(cidr, slash - cidr) : std::string(cidr);
  }
  return "";
}

// False for a null configuration or name, and also when the configuration is for Wi-Fi, even if it
// names this interface.
bool wired_config_for(const JsonNode *config, const char *iface) {
  return config && !json_get_bool(config, "wifi") && iface && g_strcmp0(json_get_string(config, "interface"), iface) == 0;
}

// The flag alone is not enough: a Wi-Fi device must also be in the list, so a setting left over
// from a removed card is not reported.
bool wired_wifi_in_use(const JsonNode *config, const JsonNode *devices) {
  return config && json_get_bool(config, "wifi") && has_device_of_type(devices, "wifi");
}

std::vector<std::string> wired_dns_split(const char *text) {
  std::vector<std::string> out;
  char **parts = g_strsplit_set(text ? text : "", " \t,;", -1);
  // Neighbouring separators produce empty parts, which are dropped: "a, b" splits into "a", "" and
  // "b", and gives two servers. Null or blank text gives none.
  for (char **p = parts; *p; p++)
    if (**p) out.push_back(*p);
  g_strfreev(parts);
  return out;
}

// The title and icon follow the cable, while the subtitle puts Wi-Fi first. A connected cable with
// Wi-Fi configured therefore reads "Connected by cable" above the note that Wi-Fi is in use.
WiredHeader wired_header(const JsonNode *devices, const JsonNode *config) {
  WiredHeader h;
  const JsonNode *connected = connected_device(devices);
  bool ethernet = has_device_of_type(devices, "ethernet");
  if (connected) {
    const char *name = json_get_string(connected, "name");
    h.title = text_printf(_("Connected by cable (%s)"), name ? name : "");
    h.icon = "network-wired-symbolic";
  } else {
    h.title = ethernet ? _("Not connected by cable") : _("No wired network card");
    h.icon = "network-wired-disconnected-symbolic";
  }
  if (wired_wifi_in_use(config, devices))
    h.subtitle = ethernet ? _("Wi-Fi is in use. Set up a card below to use the cable instead.") : _("Wi-Fi is in use.");
  else if (connected) h.subtitle = _("\"Set up...\" chooses between an automatic and a fixed address.");
  else if (ethernet) h.subtitle = _("Plug in a network cable, then choose how to get an address.");
  else h.subtitle = _("This computer has no Ethernet port, or its driver is missing.");
  return h;
}

// Each row keeps a pointer to its element of devices, so the rows must not outlive that tree.
// Devices that are not Ethernet or have no name are left out, since the set-up commands need a
// name.
std::vector<WiredCardRow> wired_card_rows(const JsonNode *devices, const JsonNode *config) {
  std::vector<WiredCardRow> rows;
  for (size_t i = 0; json_is_array(devices) && i < devices->array.count; i++) {
    const JsonNode *d = devices->array.items[i];
    const char *name = json_get_string(d, "name");
    if (!is_ethernet(d) || !name || !*name) continue;
    bool off = g_strcmp0(json_get_string(d, "carrier"), "no") == 0 || g_strcmp0(json_get_string(d, "state"), "down") == 0;
    rows.push_back({name, card_subtitle(d, config, name), off ? "ombel-wired-off" : "ombel-wired", d});
  }
  return rows;
}

// A null address chooses automatic; otherwise netmask and gateway must be given too, while dns may
// be empty and then adds no words. Both choices give three actions: the address mode, the
// interface, and the restart. Address A, netmask M, gateway G and dns "x, y" give network config
// static A/M G x y as the first.
std::vector<std::vector<std::string>> wired_actions(const char *iface, const char *address, const char *netmask,
                                                    const char *gateway, const char *dns, std::string *success) {
  std::vector<std::vector<std::string>> actions;
  if (address) {
    std::vector<std::string> words{"network", "config", "static", text_printf("%s/%s", address, netmask),
                                   gateway};
    for (auto &server : wired_dns_split(dns)) words.push_back(server);
    actions.push_back(words);
    *success = text_printf(_("Done. %s uses the address %s."), iface, address);
  } else {
    actions.push_back({"network", "config", "dhcp"});
    *success = text_printf(_("Done. %s gets its address automatically."), iface);
  }
  actions.push_back({"network", "config", "interface", iface});
  // The restart comes last so that it runs only after both settings have been accepted.
  actions.push_back({"network", "restart"});
  return actions;
}

namespace {

WiredPage *page_state(GtkWidget *page) { return static_cast<WiredPage *>(g_object_get_data(G_OBJECT(page), "state")); }

// Takes over the reply's tree (none after a failure).
void store_reply(JsonNode **slot, BackendResult *result) {
  // The old tree goes even when the new reply is a failure, so outdated data is not shown as
  // current.
  json_free(*slot);
  *slot = nullptr;
  if (result->exit_code != 0) return;
  *slot = result->json;
  // The page owns the tree from here on, and the result must not refer to it any more.
  result->json = nullptr;
}

// Nothing is redrawn, because the status only supplies starting values for the set-up dialog.
void on_status(BackendResult *result, void *data) { store_reply(&static_cast<WiredPage *>(data)->status, result); }

void on_config(BackendResult *result, void *data) {
  auto *page = static_cast<WiredPage *>(data);
  store_reply(&page->config, result);
  // During a set-up the reply is stored but not drawn.
  if (!page->busy) wired_fill(page);
}

void on_devices(BackendResult *result, void *data) {
  auto *page = static_cast<WiredPage *>(data);
  // Leaves the stored tree and the cards untouched during a set-up; the refresh at its end asks
  // again.
  if (page->busy) return;
  if (result->exit_code != 0) show_backend_error(page->win, result);
  g_free(page->devices_error);
  // Copied because wired_fill may need the text again on a later redraw. An error without a
  // message becomes "", which is still distinct from null, meaning no error.
  page->devices_error = result->exit_code != 0 ? g_strdup(result->message ? result->message : "") : nullptr;
  store_reply(&page->devices, result);
  // Must follow at once: the old buttons still point into the tree that store_reply has just
  // freed.
  wired_fill(page);
}

void query_devices(WiredPage *page) { backend_query("network", "show", on_devices, page); }

// What the dialog starts with.
struct SetupValues {
  bool fixed;
  std::string address, netmask, gateway, dns;
};

// The reverse of wired_dns_split for the DNS entry. Elements that are not strings are skipped, so
// "a", 5, "b" gives "a b".
std::string join_strings(const JsonNode *array) {
  std::string out;
  for (size_t i = 0; json_is_array(array) && i < array->array.count; i++) {
    if (array->array.items[i]->type != JSON_STRING) continue;
    if (!out.empty()) out += ' ';
    out += array->array.items[i]->string;
  }
  return out;
}

std::string string_or_empty(const JsonNode *node, const char *key) {
  const char *text = json_get_string(node, key);
  return text ? text : "";
}

// A card already configured with a fixed address starts with its saved values. Any other starts as
// automatic, with the fields filled from the current connection so that a change to a fixed
// address needs little typing.
SetupValues setup_values(const WiredPage *page, const char *iface, const JsonNode *device) {
  const JsonNode *config = page->config;
  if (wired_config_for(config, iface) && g_strcmp0(json_get_string(config, "mode"), "static") == 0)
    return {true, string_or_empty(config, "ip"), string_or_empty(config, "netmask"),
            string_or_empty(config, "gateway"), join_strings(json_object_get(config, "dns"))};
  // The gateway in the status belongs to one interface, so it is offered only when that is the
  // card being set up.
  bool ours = g_strcmp0(json_get_string(page->status, "interface"), iface) == 0;
  return {false, wired_address(device), "255.255.255.0", ours ? string_or_empty(page->status, "gateway") : "",
          join_strings(json_object_get(page->status, "dns"))};
}

// Lives on the stack of run_setup_dialog, which is enough because the dialog is destroyed before
// that function returns.
struct SetupDialog {
  GtkWidget *dialog, *choice, *grid, *note;
  GtkWidget *entries[4];  // address, netmask, gateway, DNS
  bool fixed;
};

// Keeps fixed equal to the chosen button. The fields are greyed out for automatic but keep their
// text, so switching back loses nothing.
void on_mode_chosen(const char *id, void *data) {
  auto *d = static_cast<SetupDialog *>(data);
  d->fixed = g_strcmp0(id, "static") == 0;
  gtk_widget_set_sensitive(d->grid, d->fixed);
}

GtkWidget *setup_grid_new(SetupDialog *d, const SetupValues &v) {
  static const char *const labels[] = {N_("Address:"), N_("Netmask:"), N_("Gateway (router):"), N_("DNS servers:")};
  // The order must match labels and the entries array, as one index serves all three.
  const std::string *values[] = {&v.address, &v.netmask, &v.gateway, &v.dns};
  GtkWidget *grid = gtk_grid_new();
  gtk_grid_set_row_spacing(GTK_GRID(grid), 6);
  gtk_grid_set_column_spacing(GTK_GRID(grid), 8);
  for (int i = 0; i < 4; i++) {
    GtkWidget *label = gtk_label_new(_(labels[i]));
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    d->entries[i] = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(d->entries[i]), values[i]->c_str());
    gtk_entry_set_activates_default(GTK_ENTRY(d->entries[i]), TRUE);
    gtk_widget_set_hexpand(d->entries[i], TRUE);
    gtk_grid_attach(GTK_GRID(grid), label, 0, i, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), d->entries[i], 1, i, 1, 1);
  }
  gtk_entry_set_placeholder_text(GTK_ENTRY(d->entries[3]), _("the gateway if empty"));
  return grid;
}

void setup_dialog_build(SetupDialog *d, WiredPage *page, const char *iface, const SetupValues &v) {
  char *title = g_strdup_printf(_("Set up %s"), iface);
  d->dialog = gtk_dialog_new_with_buttons(title, settings_window(page->win),
                                          GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                          _("Cancel"), GTK_RESPONSE_CANCEL, _("Apply"), GTK_RESPONSE_ACCEPT, nullptr);
  g_free(title);
  gtk_dialog_set_default_response(GTK_DIALOG(d->dialog), GTK_RESPONSE_ACCEPT);
  GtkWidget *box = dialog_content_box(d->dialog, 12);
  gtk_box_pack_start(GTK_BOX(box), wrap_label_new(_("How does this computer get its address?"), false), FALSE, FALSE, 0);
  static const char *const ids[] = {"dhcp", "static", nullptr};
  // Translated on each call, so unlike ids this array cannot be a constant shared between calls.
  const char *labels[] = {_("Automatic (DHCP)"), _("Fixed address")};
  d->choice = choice_buttons_new(ids, labels, on_mode_chosen, d);
  gtk_box_pack_start(GTK_BOX(box), d->choice, FALSE, FALSE, 0);
  d->grid = setup_grid_new(d, v);
  gtk_box_pack_start(GTK_BOX(box), d->grid, FALSE, FALSE, 0);
  bool wifi = wired_wifi_in_use(page->config, page->devices);
  // Also carries the message about missing fields, so it exists even when there is no Wi-Fi
  // warning to show.
  d->note = wrap_label_new(wifi ? _("Wi-Fi will be turned off: the computer uses one connection at a time. "
                                    "The Wi-Fi page turns it back on.")
                                : "",
                           false);
  gtk_style_context_add_class(gtk_widget_get_style_context(d->note), "dim");
  gtk_box_pack_start(GTK_BOX(box), d->note, FALSE, FALSE, 0);
  d->fixed = v.fixed;
  // Comes after the grid is built, because on_mode_chosen uses it. The flag and the grid's state
  // are set directly as well, so the start does not depend on the callback being called here.
  choice_buttons_set(d->choice, v.fixed ? "static" : "dhcp");
  gtk_widget_set_sensitive(d->grid, v.fixed);
  gtk_widget_show_all(box);
}

const char *entry_text(const SetupDialog *d, int i) { return gtk_entry_get_text(GTK_ENTRY(d->entries[i])); }

// Runs the dialog until it is answered; "Apply" starts the set-up.
void run_setup_dialog(WiredPage *page, const char *iface, const SetupValues &v) {
  // Zeroed, so that no member holds a stray pointer while the dialog is being built.
  SetupDialog d{};
  setup_dialog_build(&d, page, iface, v);
  // The dialog can be destroyed together with its parent while it runs; the reference keeps the
  // pointer valid for the destroy call below.
  g_object_ref(d.dialog);
  while (gtk_dialog_run(GTK_DIALOG(d.dialog)) == GTK_RESPONSE_ACCEPT) {
    if (!d.fixed) {
      // The null address is what makes wired_actions choose the automatic mode.
      wired_apply(page, iface, nullptr, nullptr, nullptr, nullptr);
      break;
    }
    // The DNS field may stay empty. The other three only have to be non-empty; their format is not
    // checked here.
    if (*entry_text(&d, 0) && *entry_text(&d, 1) && *entry_text(&d, 2)) {
      // These texts belong to the entries. wired_apply copies them into its command words before
      // it returns, so the dialog may be destroyed afterwards.
      wired_apply(page, iface, entry_text(&d, 0), entry_text(&d, 1), entry_text(&d, 2), entry_text(&d, 3));
      break;
    }
    // Replaces the note, and the loop shows the same dialog again with the typed values kept.
    gtk_label_set_text(GTK_LABEL(d.note), _("Fill in the address, the netmask and the gateway."));
  }
  gtk_widget_destroy(d.dialog);
  g_object_unref(d.dialog);
}

void on_setup_clicked(GtkButton *button, gpointer data) {
  auto *page = static_cast<WiredPage *>(data);
  if (page->busy || !require_unlock(page->win)) return;
  // A copy, because a device reply during the dialog rebuilds the cards and destroys this button
  // with its string.
  std::string iface = static_cast<const char *>(g_object_get_data(G_OBJECT(button), "iface"));
  auto *device = static_cast<const JsonNode *>(g_object_get_data(G_OBJECT(button), "device"));
  // Read before the dialog opens, since the device tree can be replaced while it runs; the values
  // are copies and stay valid.
  SetupValues values = setup_values(page, iface.c_str(), device);
  run_setup_dialog(page, iface.c_str(), values);
}

void setup_next(WiredSetup *setup);

// The single end of every set-up, with failure null on success. The page pointer is saved first
// because setup is deleted before the refresh. Busy is cleared before it too, as
// wired_page_refresh does nothing while the page is busy.
void setup_end(WiredSetup *setup, const BackendResult *failure) {
  WiredPage *page = setup->page;
  wired_set_busy(page, false, nullptr);
  if (failure) show_backend_error(page->win, failure);
  else show_info(page->win, setup->success.c_str());
  delete setup;
  refresh_current_page(page->win);
}

void on_setup_step(BackendResult *result, void *data) {
  auto *setup = static_cast<WiredSetup *>(data);
  // The first failure ends the chain; the remaining actions are not run, and the earlier ones are
  // not undone.
  if (result->exit_code != 0) return setup_end(setup, result);
  // With three actions, next is 1, 2 and 3 when the replies come, so the third reply ends the
  // chain.
  if (setup->next == setup->actions.size()) return setup_end(setup, nullptr);
  setup_next(setup);
}

void setup_next(WiredSetup *setup) {
  // next moves on before the command starts, so that the reply handler already sees the right
  // index.
  std::vector<const char *> words = c_words(setup->actions[setup->next++]);
  backend_run(words.data(), nullptr, true, on_setup_step, setup);
}

GtkWidget *header_new(WiredPage *page) {
  PageHeader h = page_header_new("ombel-wired", _("Wired network"));
  page->icon = h.icon;
  page->title = h.title;
  page->subtitle = h.subtitle;
  page->spinner = gtk_spinner_new();
  gtk_widget_set_valign(page->spinner, GTK_ALIGN_CENTER);
  gtk_widget_set_no_show_all(page->spinner, TRUE);
  gtk_box_pack_end(GTK_BOX(h.box), page->spinner, FALSE, FALSE, 0);
  return h.box;
}

}  // namespace

GtkWidget *wired_page_new(SettingsWindow *win) {
  auto *page = g_new0(WiredPage, 1);
  page->win = win;
  GtkWidget *outer = nullptr;
  GtkWidget *box = page_box_new(&outer);
  gtk_box_pack_start(GTK_BOX(box), header_new(page), FALSE, FALSE, 0);
  section_label_add(box, _("Network cards"));
  page->cards = framed_list_add(box);
  gtk_box_pack_start(GTK_BOX(box), network_test_button(win), FALSE, FALSE, 0);
  // Needs the header and the card list to exist. As no reply is stored yet, the list shows
  // "Searching...".
  wired_fill(page);
  g_object_set_data(G_OBJECT(outer), "state", page);
  return outer;
}

// The three replies need no fixed order: each handler stores its own, and wired_fill draws from
// whatever has arrived.
void wired_page_refresh(GtkWidget *widget) {
  WiredPage *page = page_state(widget);
  if (page->busy) return;
  backend_query("network", "status", on_status, page);
  backend_query("network", "config", on_config, page);
  query_devices(page);
}

void wired_page_poll(GtkWidget *widget) {
  WiredPage *page = page_state(widget);
  if (!page->busy) query_devices(page);
}

// A null text leaves the subtitle as it is, so the progress text stays until wired_fill next
// writes it.
void wired_set_busy(WiredPage *page, bool busy, const char *text) {
  page->busy = busy;
  spinner_run(page->spinner, busy);
  gtk_widget_set_sensitive(page->cards, !busy);
  if (text) gtk_label_set_text(GTK_LABEL(page->subtitle), text);
}

// Can be called at any time, with any of the replies still null. The cards are rebuilt from
// nothing each time, so no state may be kept in their widgets.
void wired_fill(WiredPage *page) {
  WiredHeader h = wired_header(page->devices, page->config);
  gtk_label_set_text(GTK_LABEL(page->title), h.title.c_str());
  gtk_image_set_from_icon_name(GTK_IMAGE(page->icon), h.icon, GTK_ICON_SIZE_DIALOG);
  if (!page->busy) gtk_label_set_text(GTK_LABEL(page->subtitle), h.subtitle.c_str());
  container_clear(page->cards);
  std::vector<WiredCardRow> rows = wired_card_rows(page->devices, page->config);
  for (const WiredCardRow &r : rows) {
    GtkWidget *setup = gtk_button_new_with_label(_("Set up..."));
    // The button owns this copy and frees it when destroyed, whereas "device" below is only
    // borrowed from the page's tree.
    g_object_set_data_full(G_OBJECT(setup), "iface", g_strdup(r.name.c_str()), g_free);
    g_object_set_data(G_OBJECT(setup), "device", const_cast<JsonNode *>(r.device));
    g_signal_connect(setup, "clicked", G_CALLBACK(on_setup_clicked), page);
    GtkWidget *row = list_row_new(r.icon, r.name.c_str(), r.subtitle.c_str(), setup);
    gtk_list_box_row_set_activatable(GTK_LIST_BOX_ROW(row), FALSE);
    gtk_container_add(GTK_CONTAINER(page->cards), row);
  }
  // Three cases share this row: a stored reply without usable cards, a failed query, whose message
  // is shown, and no reply so far.
  if (rows.empty()) {
    gtk_container_add(GTK_CONTAINER(page->cards),
                      text_row_new(page->devices          ? _("No wired network card found.")
                                   : page->devices_error ? page->devices_error
                                                         : _("Searching..."),
                                   nullptr));
  }
}

// A null address means automatic, and the other three are then unused. The function returns once
// the first command has been started; the rest runs from on_setup_step.
void wired_apply(WiredPage *page, const char *iface, const char *address, const char *netmask,
                 const char *gateway, const char *dns) {
  auto *setup = new WiredSetup{page, {}, 0, {}};
  setup->actions = wired_actions(iface, address, netmask, gateway, dns, &setup->success);
  char *busy = g_strdup_printf(_("Setting up %s..."), iface);
  // Set before the first command, so that a device reply arriving from now on is ignored.
  wired_set_busy(page, true, busy);
  g_free(busy);
  setup_next(setup);
}
