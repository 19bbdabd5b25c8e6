// The Wi-Fi page: the text and icon choices as pure functions of the
// back end's replies, and the page's operations.
#pragma once

#include <string>
#include <vector>

#include "json.h"
#include "window.h"

// The signal icon: at least 50, at least 25, above 0, else none.
const char *wifi_signal_icon(int signal);

struct WifiHeader {
  std::string title, subtitle;
  const char *icon;
};
// Connected to connected (non-empty) or not, Wi-Fi enabled or off.
WifiHeader wifi_header(const char *connected, bool enabled, const char *address, int signal);

// "encryption" present and not "off".
bool wifi_is_protected(const JsonNode *network);
// Whether the saved reply (an array) names the network.
bool wifi_is_saved(const JsonNode *saved, const char *ssid);

struct WifiNetworkRow {
  std::string ssid;
  const char *icon;
  std::string subtitle;  // empty for none
  bool is_protected;
  bool lock;  // the lock icon at the end
};
// The row of one scan element; false for an element without a name.
bool wifi_network_row(const JsonNode *network, const char *connected, const JsonNode *saved,
                      WifiNetworkRow *row);

// The saved network in range with the highest priority above -1 (the first
// of equal ones), borrowed from saved; null when none.
const char *wifi_switch_choice(const JsonNode *saved, const JsonNode *scan);

// A name that the back end would take for an option.
bool wifi_name_is_option(const char *ssid);

// The connect dialog's result. Freeing it wipes the password first.
struct WifiCredentials {
  char *ssid;
  char *password;
  char *identity;  // 802.1x only
  char *method;    // 802.1x only
};
void wifi_credentials_free(WifiCredentials *credentials);

// The words of the connect action; *input is the password or null.
std::vector<std::string> wifi_connect_words(const WifiCredentials *credentials, const char **input);

struct WifiPage;
GtkWidget *wifi_page_new(SettingsWindow *win);
void wifi_page_refresh(GtkWidget *page);
void wifi_page_poll(GtkWidget *page);
void wifi_set_busy(WifiPage *page, bool busy, const char *text);
void wifi_run_action(WifiPage *page, const std::vector<std::string> &words, const char *input,
                     const char *busy_text, const char *success);
void wifi_show_status(WifiPage *page, const char *address, int signal);
void wifi_scan(WifiPage *page);
// The dialog's credentials (free with wifi_credentials_free), or null.
WifiCredentials *wifi_connect_dialog_run(GtkWindow *parent, const char *ssid);

// Shown when a network name begins with "-".
extern const char wifi_option_name_error[];
