// The hardware page: the texts of its rows, grids and copied details as
// pure functions of the back end's replies, and the page's operations.
#pragma once

#include <string>
#include <vector>

#include "json.h"
#include "window.h"

struct HardwareRow {
  std::string icon, title, value;
};
struct DetailLine {
  std::string label, value;
};
struct FirmwareRow {
  std::string device, text;
  bool refresh;         // a "Refresh" button
  std::string package;  // an "Install" button when not empty
  std::string driver;
  bool no_list;
};

// A kibibyte count as g_format_size writes its bytes.
std::string size_text(double kb);
// "%d day(s) %d h", "%d h %02d min" or "%d min".
std::string uptime_text(double seconds);
// The element's name, with a line saying it has no driver when it has none.
std::string device_text(const JsonNode *element);
// Temperature, space and battery rows of a summary.
std::vector<HardwareRow> health_rows(const JsonNode *summary);
// Processor, memory, graphics, screens, disks, network, sound and cameras.
std::vector<HardwareRow> hardware_rows(const JsonNode *summary);
// Boot, BIOS, processor and drivers.
std::vector<DetailLine> boot_details(const JsonNode *summary);
// The subtitle of a system reply.
std::string system_subtitle(const JsonNode *info);
// The rows of the firmware reply whose package passes the package-name rule
// get "Install"; rows of other packages keep their reason's text.
std::vector<FirmwareRow> firmware_rows(const JsonNode *list);
// The text "Copy" puts on the clipboard.
std::string details_copy_text(const std::string &title, const std::string &subtitle,
                              const std::vector<HardwareRow> &rows, const std::vector<DetailLine> &details);

GtkWidget *hardware_page_new(SettingsWindow *win);
void hardware_page_refresh(GtkWidget *page);
