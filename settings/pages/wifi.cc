/*
 * Shows the Wi-Fi state, the networks in range and the saved networks, and turns clicks into back
 * end commands. Replies arrive in callbacks that store their result in WifiPage and then redraw
 * the header or the lists from it, so the widgets mirror the last stored replies. User actions go
 * through wifi_run_action, which marks the page busy until on_action_done clears the mark, reports
 * the outcome and asks for the status and the saved list again. The choices of text, icon, row and
 * command words are made by functions that touch no widget.
 */
#include "wifi.h"

#include <glib/gi18n-lib.h>

#include <cstring>

#include "kit.h"
#include "pages.h"

// Allocated with g_new0, which runs no constructor, so its members have to stay plain types for
// which all zeros is a valid start.
struct WifiPage {
  SettingsWindow *win;
  GtkWidget *icon, *title, *subtitle, *toggle;
  GtkWidget *spinner, *rescan;
  GtkWidget *networks, *hidden_button;
  GtkWidget *saved_title, *saved_list;
  // The last successful scan, owned by the page. It stays null until the first one, which is how
  // wifi_scan knows that the list has nothing to show yet.
  JsonNode *scan;
  // Owned by the page; null after a failed or non-array reply, and the readers then treat it as no
  // saved networks.
  JsonNode *saved;
  // An owned copy of the current network's name, null when not connected. on_status clears it
  // before each reply is read.
  char *connected;
  bool enabled;
  // Also set when the radio is blocked by hardware. While it is set, scans do not start and
  // rebuild_networks leaves the explanatory row in place.
  bool no_adapter;
  bool busy;
  bool scanning;
  // True while the code itself moves the switch, so that on_switch_state_set does not take the
  // change for a click.
  bool updating_switch;
  // An owned copy, because the message is shown only when the reply comes. One slot is enough
  // since the click handlers refuse to start an action while the page is busy.
  char *success;  // of the action that runs
};

namespace {


// The pointer is attached under "state" at the end of wifi_page_new.
WifiPage *page_state(GtkWidget *page) { return static_cast<WifiPage *>(g_object_get_data(G_OBJECT(page), "state")); }

void set_header_icon(WifiPage *page, const char *icon) {
  gtk_image_set_from_icon_name(GTK_IMAGE(page->icon), icon, GTK_ICON_SIZE_DIALOG);
}

// The spinner runs while an action or a scan runs.
void update_spinner(WifiPage *page) {
  bool spinning = page->busy || page->scanning;
  spinner_run(page->spinner, spinning);
}

// gtk_switch_set_active emits "state-set" when the value changes. Without the flag around it,
// merely displaying a status would start a connection or a disconnection.
void set_switch(WifiPage *page, bool on) {
  page->updating_switch = true;
  gtk_switch_set_active(GTK_SWITCH(page->toggle), on);
  page->updating_switch = false;
}

}  // namespace

// The tests run from strong to weak, so the first match wins: 50 gives the full icon, 49 the "ok"
// one, 24 the weak one, and 0 or a negative value the "none" one.
const char *wifi_signal_icon(int signal) {
  if (signal >= 50) return "ombel-wifi";
  if (signal >= 25) return "ombel-wifi-signal-ok";
  if (signal > 0) return "ombel-wifi-signal-weak";
  return "ombel-wifi-signal-none";
}

// A null or empty name means not connected, and only then does enabled matter. With "Home", signal
// 62 and no address the subtitle is "Signal 62%"; with an address, that is appended after the dot.
WifiHeader wifi_header(const char *connected, bool enabled, const char *address, int signal) {
  WifiHeader h;
  if (connected && *connected) {
    h.title = text_printf(_("Connected to %s"), connected);
    h.subtitle = address && *address ? text_printf(_("Signal %d%% · address %s"), signal, address)
                                     : text_printf(_("Signal %d%%"), signal);
    h.icon = wifi_signal_icon(signal);
    return h;
  }
  h.title = enabled ? _("Not connected") : _("Wi-Fi is off");
  h.subtitle = enabled ? _("Choose a network below.") : _("Turn it on to see the networks around you.");
  h.icon = "ombel-wifi-signal-none";
  return h;
}

// A missing "encryption" means open. One that is present but yields no text counts as protected,
// so the user is asked for a password rather than told that the network is open.
bool wifi_is_protected(const JsonNode *network) {
  const JsonNode *encryption = json_object_get(network, "encryption");
  if (!encryption) return false;
  const char *text = json_get_string(network, "encryption");
  return !text || strcmp(text, "off") != 0;
}

// A saved reply that is null or not an array gives false. g_strcmp0 accepts null, so an entry
// without a name simply fails to match.
bool wifi_is_saved(const JsonNode *saved, const char *ssid) {
  if (!json_is_array(saved) || !ssid) return false;
  for (size_t i = 0; i < saved->array.count; i++)
    if (g_strcmp0(json_get_string(saved->array.items[i], "ssid"), ssid) == 0) return true;
  return false;
}

// Fills row only when it returns true. The subtitle is chosen by precedence: "Connected" beats
// "Saved", which beats the warning about an open network. A protected network that is neither
// connected nor saved gets no subtitle, as its lock already tells the story.
bool wifi_network_row(const JsonNode *network, const char *connected, const JsonNode *saved,
                      WifiNetworkRow *row) {
  const char *ssid = json_get_string(network, "ssid");
  if (!ssid || !*ssid) return false;
  row->ssid = ssid;
  row->icon = wifi_signal_icon(static_cast<int>(json_get_number(network, "signal", 0)));
  row->is_protected = wifi_is_protected(network);
  row->lock = row->is_protected;
  if (connected && strcmp(connected, ssid) == 0) row->subtitle = _("Connected");
  else if (wifi_is_saved(saved, ssid)) row->subtitle = _("Saved");
  else if (row->is_protected) row->subtitle.clear();
  else row->subtitle = _("Open network, not protected");
  return true;
}

// Callers check this before a name goes into the command words: "-guest" is refused, "guest-" is
// fine, and null gives false.
bool wifi_name_is_option(const char *ssid) { return ssid && ssid[0] == '-'; }

// The result points into saved, so it must be used or copied before that tree is replaced.
const char *wifi_switch_choice(const JsonNode *saved, const JsonNode *scan) {
  if (!json_is_array(saved) || !json_is_array(scan)) return nullptr;
  const char *best = nullptr;
  // Entries at or below -1 are skipped by the test in the loop, so this start value is lower than
  // any priority that can be chosen.
  double best_priority = -1;
  for (size_t i = 0; i < saved->array.count; i++) {
    const JsonNode *network = saved->array.items[i];
    const char *ssid = json_get_string(network, "ssid");
    double priority = json_get_number(network, "priority", 0);
    // A later entry must have a strictly higher priority to win. With A at 0, B at 5 and C at 5,
    // all in range, A is taken first, B replaces it, and C is skipped as equal to B.
    if (!ssid || !*ssid || priority <= -1 || (best && priority <= best_priority)) continue;
    for (size_t j = 0; j < scan->array.count; j++)
      if (g_strcmp0(json_get_string(scan->array.items[j], "ssid"), ssid) == 0) {
        // Recorded only once the name is found in the scan, so a high-priority network out of
        // range does not shut out a lower one that can be reached.
        best = ssid;
        best_priority = priority;
        break;
      }
  }
  return best;
}

// Accepts null, and a password that was never set. explicit_bzero is used because a plain memset
// just before g_free may be optimised away.
void wifi_credentials_free(WifiCredentials *credentials) {
  if (!credentials) return;
  if (credentials->password) explicit_bzero(credentials->password, strlen(credentials->password));
  g_free(credentials->ssid);
  g_free(credentials->password);
  g_free(credentials->identity);
  g_free(credentials->method);
  g_free(credentials);
}

// The password is never put among the words; it is handed back through *input, which borrows from
// credentials. A password for "Home" gives wifi connect Home - wpa, and an open or already saved
// network gives only the first three words.
std::vector<std::string> wifi_connect_words(const WifiCredentials *credentials, const char **input) {
  std::vector<std::string> words{"wifi", "connect", credentials->ssid};
  *input = nullptr;
  // An identity selects 802.1x even when the password is empty, and *input is then "" rather than
  // null. The method falls back to PEAP when none is set.
  if (credentials->identity) {
    words.insert(words.end(), {"-", "eap", text_printf("identity=%s", credentials->identity),
                               text_printf("method=%s", credentials->method ? credentials->method : "PEAP")});
    *input = credentials->password ? credentials->password : "";
  } else if (credentials->password && *credentials->password) {
    words.insert(words.end(), {"-", "wpa"});
    *input = credentials->password;
  }
  return words;
}

namespace {

void rebuild_networks(WifiPage *page);
void rebuild_saved(WifiPage *page);
void query_status(WifiPage *page);
void query_saved(WifiPage *page);

void on_open_hardware(GtkButton *, gpointer data) {
  open_page_by_id(static_cast<WifiPage *>(data)->win, "hardware");
}

// Missing or blocked adapter: one explanatory row, everything else off.
void show_no_adapter(WifiPage *page, const char *title, const char *subtitle, const char *row_text,
                     bool hardware_button) {
  // The labels are written directly instead of through wifi_show_status, because wifi_header has
  // no text for a missing or blocked adapter.
  gtk_label_set_text(GTK_LABEL(page->title), title);
  gtk_label_set_text(GTK_LABEL(page->subtitle), subtitle);
  set_header_icon(page, "ombel-wifi-signal-none");
  set_switch(page, false);
  gtk_widget_set_sensitive(page->toggle, FALSE);
  gtk_widget_set_sensitive(page->rescan, FALSE);
  gtk_widget_set_sensitive(page->hidden_button, FALSE);
  container_clear(page->networks);
  GtkWidget *button = nullptr;
  if (hardware_button) {
    button = gtk_button_new_with_label(_("Open Hardware"));
    g_signal_connect(button, "clicked", G_CALLBACK(on_open_hardware), page);
  }
  gtk_container_add(GTK_CONTAINER(page->networks), text_row_new(row_text, button));
  // wifi_set_busy leaves this list insensitive while no_adapter is set, so it is enabled here to
  // keep the "Open Hardware" button clickable.
  gtk_widget_set_sensitive(page->networks, TRUE);
}

// Undoes what show_no_adapter disabled, in case the adapter has come back. The switch stays off
// limits during an action, and the rescan button during a scan.
void take_status(WifiPage *page, const JsonNode *status) {
  page->no_adapter = false;
  gtk_widget_set_sensitive(page->toggle, !page->busy);
  gtk_widget_set_sensitive(page->hidden_button, TRUE);
  gtk_widget_set_sensitive(page->rescan, !page->scanning);
  page->enabled = json_get_bool(status, "enabled");
  const char *ssid = json_get_string(status, "ssid");
  // on_status has already freed the old name and set the pointer to null, so this assignment loses
  // nothing.
  if (ssid && *ssid) page->connected = g_strdup(ssid);
  // Comes after enabled and connected are stored, since wifi_show_status reads both from the page.
  wifi_show_status(page, json_get_string(status, "ip"), static_cast<int>(json_get_number(status, "signal", 0)));
  rebuild_networks(page);
}

// Sorts the reply into four cases: a failed query, no device, a hardware block, and a usable
// adapter. Only the last one reads the network name and redraws the scan list.
void on_status(BackendResult *result, void *data) {
  auto *page = static_cast<WifiPage *>(data);
  g_clear_pointer(&page->connected, g_free);
  const JsonNode *status = result->json;
  if (result->exit_code != 0) {
    page->enabled = false;
    // Resets the icon and the switch; it also writes a title and perhaps a subtitle, so the error
    // texts have to be set after it.
    wifi_show_status(page, nullptr, 0);
    gtk_label_set_text(GTK_LABEL(page->title), _("No Wi-Fi"));
    gtk_label_set_text(GTK_LABEL(page->subtitle), result->message ? result->message : "");
  } else if (!json_get_bool(status, "device")) {
    page->no_adapter = true;
    page->enabled = false;
    show_no_adapter(page, _("No Wi-Fi card ready"), _("No Wi-Fi card found, or its driver or firmware is missing."),
                    _("Hardware lists the driver or firmware to install."), true);
  } else if (g_strcmp0(json_get_string(status, "blocked"), "hard") == 0) {
    page->no_adapter = true;
    page->enabled = false;
    show_no_adapter(page, _("Wi-Fi is blocked"), _("A switch or a key of the computer turned the radio off."),
                    _("Turn the Wi-Fi switch on, or press the Wi-Fi key (often Fn and a key with an antenna), "
                      "then come back here."),
                    false);
  } else {
    take_status(page, status);
  }
}

// Both lists are rebuilt because the rows of networks in range also depend on the saved reply for
// their "Saved" subtitle.
void on_saved(BackendResult *result, void *data) {
  auto *page = static_cast<WifiPage *>(data);
  g_clear_pointer(&page->saved, json_free);
  if (result->exit_code == 0 && json_is_array(result->json)) {
    page->saved = result->json;
    // The page now owns the tree; clearing the pointer keeps the result from still referring to
    // it.
    result->json = nullptr;
  }
  rebuild_saved(page);
  rebuild_networks(page);
}

void on_scan(BackendResult *result, void *data) {
  auto *page = static_cast<WifiPage *>(data);
  // Cleared before the list is rebuilt, otherwise an empty result would read "Searching..."
  // instead of "No network found".
  page->scanning = false;
  update_spinner(page);
  gtk_widget_set_sensitive(page->rescan, !page->no_adapter);
  // The adapter may have disappeared while the scan ran; its reply is then dropped and the
  // explanatory row stays.
  if (page->no_adapter) return;
  if (result->exit_code == 0 && json_is_array(result->json)) {
    json_free(page->scan);
    page->scan = result->json;
    result->json = nullptr;
  } else if (result->exit_code != 0 && page->enabled) {
    show_backend_error(page->win, result);
  }
  rebuild_networks(page);
}

void query_status(WifiPage *page) { backend_query("wifi", "status", on_status, page); }
void query_saved(WifiPage *page) { backend_query("wifi", "list", on_saved, page); }

// Busy is cleared first so that the following status reply may write the subtitle again, replacing
// the "Connecting to..." text. Both queries run after a failure too, which puts the switch back to
// the real state.
void on_action_done(BackendResult *result, void *data) {
  auto *page = static_cast<WifiPage *>(data);
  wifi_set_busy(page, false, nullptr);
  if (result->exit_code != 0) show_backend_error(page->win, result);
  else show_info(page->win, page->success);
  query_status(page);
  query_saved(page);
}

void refuse_option_name(WifiPage *page) { show_error_with_package(page->win, _(wifi_option_name_error), nullptr); }

// Connects with the dialog's credentials and frees them.
void connect_with(WifiPage *page, WifiCredentials *credentials) {
  const char *input = nullptr;
  // input points into credentials, which is why they are freed only after wifi_run_action has
  // returned.
  std::vector<std::string> words = wifi_connect_words(credentials, &input);
  char *busy = g_strdup_printf(_("Connecting to %s..."), credentials->ssid);
  char *success = g_strdup_printf(_("Connected to %s."), credentials->ssid);
  wifi_run_action(page, words, input, busy, success);
  g_free(busy);
  g_free(success);
  wifi_credentials_free(credentials);
}

// Used where no password has to be asked: open networks and saved ones. The password stays null,
// so the command carries no "wpa" part and no input. The name is copied because the switch passes
// one borrowed from the saved list.
void connect_by_name(WifiPage *page, const char *ssid) {
  auto *credentials = g_new0(WifiCredentials, 1);
  credentials->ssid = g_strdup(ssid);
  connect_with(page, credentials);
}

void on_network_activated(GtkListBox *, GtkListBoxRow *row, gpointer data) {
  auto *page = static_cast<WifiPage *>(data);
  const char *ssid = static_cast<const char *>(g_object_get_data(G_OBJECT(row), "ssid"));
  // Clicking the current network does nothing, and a row that carries no "ssid", such as an
  // explanatory one, is ignored.
  if (page->busy || !ssid || g_strcmp0(ssid, page->connected) == 0) return;
  if (wifi_name_is_option(ssid)) return refuse_option_name(page);
  if (!require_unlock(page->win)) return;
  // The flag is stored as a number in a pointer, so 0 reads back as null and means open.
  bool is_protected = g_object_get_data(G_OBJECT(row), "protected") != nullptr;
  if (!is_protected || wifi_is_saved(page->saved, ssid)) return connect_by_name(page, ssid);
  char *name = g_strdup(ssid);  // the list may be rebuilt while the dialog runs
  WifiCredentials *credentials = wifi_connect_dialog_run(settings_window(page->win), name);
  g_free(name);
  if (credentials) connect_with(page, credentials);
}

// The null name makes the dialog ask for one. The dialog checks for a leading "-" itself, so no
// check is needed here.
void on_hidden_clicked(GtkButton *, gpointer data) {
  auto *page = static_cast<WifiPage *>(data);
  if (page->busy || !require_unlock(page->win)) return;
  if (WifiCredentials *credentials = wifi_connect_dialog_run(settings_window(page->win), nullptr))
    connect_with(page, credentials);
}

void on_forget_clicked(GtkButton *button, gpointer data) {
  auto *page = static_cast<WifiPage *>(data);
  // Copied at once, because a reply arriving while a dialog is open can rebuild the saved list and
  // destroy this button together with its string.
  char *ssid = g_strdup(static_cast<const char *>(g_object_get_data(G_OBJECT(button), "ssid")));
  // The empty branch does nothing on purpose: returning here would skip the g_free at the end.
  if (page->busy) {
  } else if (wifi_name_is_option(ssid)) {
    refuse_option_name(page);
  } else if (require_unlock(page->win)) {
    char *primary = g_strdup_printf(_("Forget the network \"%s\"?"), ssid);
    if (confirm_dialog_run(settings_window(page->win), primary,
                           _("Its password will be erased. You will have to type it again to reconnect."),
                           _("Forget"), true)) {
      char *success = g_strdup_printf(_("\"%s\" forgotten."), ssid);
      wifi_run_action(page, {"wifi", "forget", ssid}, nullptr, nullptr, success);
      g_free(success);
    }
    g_free(primary);
  }
  g_free(ssid);
}

// The switch's answer: FALSE lets it take the new state.
gboolean on_switch_state_set(GtkSwitch *toggle, gboolean state, gpointer data) {
  auto *page = static_cast<WifiPage *>(data);
  // A change made by the code itself: FALSE lets GTK complete it without starting an action.
  if (page->updating_switch) return FALSE;
  bool accepted = false;
  if (page->busy || !require_unlock(page->win)) {
  } else if (!state) {
    wifi_run_action(page, {"wifi", "disconnect"}, nullptr, _("Turning Wi-Fi off..."), _("Wi-Fi turned off."));
    // The switch moves at once, before the action has finished; the status query in on_action_done
    // corrects it if the action failed.
    accepted = true;
  } else if (const char *choice = wifi_switch_choice(page->saved, page->scan)) {
    if (wifi_name_is_option(choice)) {
      refuse_option_name(page);
    } else {
      connect_by_name(page, choice);
      accepted = true;
    }
  } else {
    // No saved network is in range, so there is nothing to connect to. The switch goes back, and a
    // new scan gives the user something to choose from.
    show_info(page->win, _("Choose a network in the list to connect."));
    wifi_scan(page);
  }
  if (accepted) return FALSE;
  // Refused: the switch is put back to its former position. That emits "state-set" again, and the
  // flag makes the nested call return at once; TRUE then stops GTK from applying the refused
  // state.
  page->updating_switch = true;
  gtk_switch_set_active(toggle, !state);
  page->updating_switch = false;
  return TRUE;
}

void on_rescan_clicked(GtkButton *, gpointer data) { wifi_scan(static_cast<WifiPage *>(data)); }

GtkWidget *lock_icon() { return gtk_image_new_from_icon_name("changes-prevent-symbolic", GTK_ICON_SIZE_BUTTON); }

void rebuild_networks(WifiPage *page) {
  // The list then holds the row from show_no_adapter, which must not be cleared.
  if (page->no_adapter) return;
  container_clear(page->networks);
  bool any = false;
  for (size_t i = 0; json_is_array(page->scan) && i < page->scan->array.count; i++) {
    WifiNetworkRow r;
    if (!wifi_network_row(page->scan->array.items[i], page->connected, page->saved, &r)) continue;
    GtkWidget *row = list_row_new(r.icon, r.ssid.c_str(), r.subtitle.c_str(), r.lock ? lock_icon() : nullptr);
    // Each row owns a copy of its name, released with the row, so that it does not depend on the
    // scan tree, which the next scan replaces.
    g_object_set_data_full(G_OBJECT(row), "ssid", g_strdup(r.ssid.c_str()), g_free);
    g_object_set_data(G_OBJECT(row), "protected", GINT_TO_POINTER(r.is_protected));
    gtk_container_add(GTK_CONTAINER(page->networks), row);
    any = true;
  }
  if (!any)
    gtk_container_add(GTK_CONTAINER(page->networks),
                      text_row_new(page->scanning ? _("Searching...") : _("No network found. Is the Wi-Fi on?"), nullptr));
}

void rebuild_saved(WifiPage *page) {
  container_clear(page->saved_list);
  bool shown = json_is_array(page->saved) && page->saved->array.count > 0;
  gtk_widget_set_visible(page->saved_title, shown);
  // The parent is the frame around the list; hiding the list alone would leave an empty frame on
  // the page.
  gtk_widget_set_visible(gtk_widget_get_parent(page->saved_list), shown);
  for (size_t i = 0; shown && i < page->saved->array.count; i++) {
    const char *ssid = json_get_string(page->saved->array.items[i], "ssid");
    if (!ssid) continue;
    GtkWidget *forget = gtk_button_new_with_label(_("Forget"));
    g_object_set_data_full(G_OBJECT(forget), "ssid", g_strdup(ssid), g_free);
    g_signal_connect(forget, "clicked", G_CALLBACK(on_forget_clicked), page);
    GtkWidget *row = list_row_new("ombel-wifi", ssid, nullptr, forget);
    // Only the "Forget" button acts on a saved network, so the row itself takes no activation.
    gtk_list_box_row_set_activatable(GTK_LIST_BOX_ROW(row), FALSE);
    gtk_container_add(GTK_CONTAINER(page->saved_list), row);
  }
}

GtkWidget *header_new(WifiPage *page) {
  PageHeader h = page_header_new("ombel-wifi", _("Wi-Fi"));
  page->icon = h.icon;
  page->title = h.title;
  page->subtitle = h.subtitle;
  page->toggle = gtk_switch_new();
  gtk_widget_set_valign(page->toggle, GTK_ALIGN_CENTER);
  gtk_widget_set_tooltip_text(page->toggle, _("Turn Wi-Fi on or off"));
  g_signal_connect(page->toggle, "state-set", G_CALLBACK(on_switch_state_set), page);
  gtk_box_pack_end(GTK_BOX(h.box), page->toggle, FALSE, FALSE, 0);
  return h.box;
}

GtkWidget *section_line_new(WifiPage *page) {
  GtkWidget *line = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_widget_set_margin_top(line, 12);
  GtkWidget *label = gtk_label_new(_("Networks around you"));
  gtk_style_context_add_class(gtk_widget_get_style_context(label), "section");
  page->spinner = gtk_spinner_new();
  // Keeps a gtk_widget_show_all on the page from revealing an idle spinner.
  gtk_widget_set_no_show_all(page->spinner, TRUE);
  page->rescan = gtk_button_new_from_icon_name("view-refresh-symbolic", GTK_ICON_SIZE_BUTTON);
  gtk_widget_set_tooltip_text(page->rescan, _("Search again"));
  g_signal_connect(page->rescan, "clicked", G_CALLBACK(on_rescan_clicked), page);
  gtk_box_pack_start(GTK_BOX(line), label, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(line), page->spinner, FALSE, FALSE, 0);
  gtk_box_pack_end(GTK_BOX(line), page->rescan, FALSE, FALSE, 0);
  return line;
}

}  // namespace

GtkWidget *wifi_page_new(SettingsWindow *win) {
  auto *page = g_new0(WifiPage, 1);
  page->win = win;
  GtkWidget *outer = nullptr;
  GtkWidget *box = page_box_new(&outer);
  gtk_box_pack_start(GTK_BOX(box), header_new(page), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), section_line_new(page), FALSE, FALSE, 0);
  page->networks = framed_list_add(box);
  g_signal_connect(page->networks, "row-activated", G_CALLBACK(on_network_activated), page);
  page->hidden_button = gtk_button_new_with_label(_("Other network (hidden)..."));
  gtk_widget_set_halign(page->hidden_button, GTK_ALIGN_START);
  g_signal_connect(page->hidden_button, "clicked", G_CALLBACK(on_hidden_clicked), page);
  gtk_box_pack_start(GTK_BOX(box), page->hidden_button, FALSE, FALSE, 0);
  page->saved_title = section_label_add(box, _("Saved networks"));
  page->saved_list = framed_list_add(box);
  // The saved part shows only when there are saved networks.
  gtk_widget_set_no_show_all(page->saved_title, TRUE);
  // Both the title and the frame are exempt from gtk_widget_show_all, so rebuild_saved alone
  // decides whether they are visible.
  gtk_widget_set_no_show_all(gtk_widget_get_parent(page->saved_list), TRUE);
  // gtk_widget_show_all does not descend into the exempt frame, so the list inside has to be shown
  // by hand.
  gtk_widget_show(page->saved_list);
  gtk_box_pack_start(GTK_BOX(box), network_test_button(win), FALSE, FALSE, 0);
  // Runs after the title and the list exist. With no reply stored yet, it hides the saved part.
  rebuild_saved(page);
  g_object_set_data(G_OBJECT(outer), "state", page);
  return outer;
}

// Skipped during an action, whose own end asks for the status and the saved list again.
void wifi_page_refresh(GtkWidget *widget) {
  WifiPage *page = page_state(widget);
  if (page->busy) return;
  query_status(page);
  query_saved(page);
  wifi_scan(page);
}

// Lighter than a refresh: it asks only for the status and starts no scan.
void wifi_page_poll(GtkWidget *widget) {
  WifiPage *page = page_state(widget);
  if (!page->busy) query_status(page);
}

// Ending the busy state does not enable the controls when there is no adapter. A null text leaves
// the subtitle alone, so a busy text stays until the next status reply.
void wifi_set_busy(WifiPage *page, bool busy, const char *text) {
  page->busy = busy;
  update_spinner(page);
  bool usable = !busy && !page->no_adapter;
  gtk_widget_set_sensitive(page->networks, usable);
  gtk_widget_set_sensitive(page->toggle, usable);
  if (text) gtk_label_set_text(GTK_LABEL(page->subtitle), text);
}

// Callers check busy first, since a second action would replace the success message of the running
// one. input may be null, and a null busy_text keeps the current subtitle.
void wifi_run_action(WifiPage *page, const std::vector<std::string> &words, const char *input,
                     const char *busy_text, const char *success) {
  g_free(page->success);
  page->success = g_strdup(success);
  wifi_set_busy(page, true, busy_text);
  // argv holds bare pointers to the text of the words, so words has to live through the
  // backend_run call.
  std::vector<const char *> argv = c_words(words);
  backend_run(argv.data(), input, true, on_action_done, page);
}

// Needs connected and enabled to be up to date in the page. During an action the subtitle is left
// alone so that a poll reply does not wipe the progress text.
void wifi_show_status(WifiPage *page, const char *address, int signal) {
  WifiHeader h = wifi_header(page->connected, page->enabled, address, signal);
  gtk_label_set_text(GTK_LABEL(page->title), h.title.c_str());
  if (!page->busy) gtk_label_set_text(GTK_LABEL(page->subtitle), h.subtitle.c_str());
  set_header_icon(page, h.icon);
  set_switch(page, page->enabled);
}

// Does nothing while a scan already runs, so at most one scan reply is pending.
void wifi_scan(WifiPage *page) {
  if (page->scanning || page->no_adapter) return;
  page->scanning = true;
  gtk_widget_set_sensitive(page->rescan, FALSE);
  update_spinner(page);
  // Only before the first result: the list then says "Searching...", which needs scanning to be
  // set already. Later scans leave the old networks in view until the new reply comes.
  if (!page->scan) rebuild_networks(page);
  backend_query("wifi", "scan", on_scan, page);
}
