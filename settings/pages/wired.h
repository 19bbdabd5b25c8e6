// The wired network page: the address rules, the texts and rows as pure
// functions of the back end's replies, and the page's operations.
#pragma once

#include <string>
#include <vector>

#include "json.h"
#include "window.h"

// The part before "/" of the first "inet" address's "cidr"; "" when none.
std::string wired_address(const JsonNode *device);
// The configuration reply is for iface: it exists, is not Wi-Fi, names iface.
bool wired_config_for(const JsonNode *config, const char *iface);
// The configuration is Wi-Fi and the devices reply has a Wi-Fi device.
bool wired_wifi_in_use(const JsonNode *config, const JsonNode *devices);
// The DNS text split at blanks, commas and semicolons, empty parts dropped.
std::vector<std::string> wired_dns_split(const char *text);

struct WiredHeader {
  std::string title, subtitle;
  const char *icon;
};
WiredHeader wired_header(const JsonNode *devices, const JsonNode *config);

struct WiredCardRow {
  std::string name, subtitle;
  const char *icon;
  const JsonNode *device;  // borrowed from the devices reply
};
// One row per Ethernet device with a name, in the reply's order.
std::vector<WiredCardRow> wired_card_rows(const JsonNode *devices, const JsonNode *config);

// The set-up's actions in order, and its success text. Without an address
// the card gets its address automatically.
std::vector<std::vector<std::string>> wired_actions(const char *iface, const char *address, const char *netmask,
                                                    const char *gateway, const char *dns, std::string *success);

struct WiredPage;
GtkWidget *wired_page_new(SettingsWindow *win);
void wired_page_refresh(GtkWidget *page);
void wired_page_poll(GtkWidget *page);
void wired_set_busy(WiredPage *page, bool busy, const char *text);
void wired_fill(WiredPage *page);
void wired_apply(WiredPage *page, const char *iface, const char *address, const char *netmask,
                 const char *gateway, const char *dns);
