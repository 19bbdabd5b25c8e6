// The Bluetooth and printer pages: their texts and rows as pure functions
// of the back end's replies, and the pages' operations.
#pragma once

#include <string>
#include <vector>

#include "json.h"
#include "window.h"

// The hint without a trailing remark: cut at the blank before its last "("
// when that "(" is not the first character and follows a blank.
std::string hint_cut(const char *hint);

struct DeviceButton {
  const char *label;
  const char *action;  // "send" for "Send a file..."
};
struct BluetoothDeviceRow {
  std::string mac, title;
  const char *subtitle;
  std::vector<DeviceButton> buttons;
};
// One row per element with a "mac", in the reply's order.
std::vector<BluetoothDeviceRow> bluetooth_device_rows(const JsonNode *devices);
// The hint label's text for a status reply.
std::string bluetooth_hint_text(const JsonNode *status);

GtkWidget *bluetooth_page_new(SettingsWindow *win);
void bluetooth_page_refresh(GtkWidget *page);
void bluetooth_page_poll(GtkWidget *page);

// The page's title for a status reply.
std::string printer_title(const JsonNode *status);
// "Printing", "Paused", "Ready" or "State unknown", with ", used by default".
std::string printer_state_text(const char *state, bool is_default);
// The printer name made from a label: at most 40 characters of letters,
// digits, "." and "_", other bytes as single "-", "Printer" when empty.
std::string printer_name(const char *label);

GtkWidget *printer_page_new(SettingsWindow *win);
void printer_page_refresh(GtkWidget *page);
void printer_page_poll(GtkWidget *page);
