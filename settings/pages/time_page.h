// The date and time page: the zone label and the clock texts as pure
// functions, and the page's operations.
#pragma once

#include <string>

#include "window.h"

// The zone as offered: "_" as a blank, "/" as " / ".
std::string zone_label(const char *zone);

struct ClockTexts {
  std::string clock;    // "%H:%M"
  std::string date;     // "%A %e %B %Y" in the program's locale, "" when it gives nothing
  std::string current;  // "%Y-%m-%d %H:%M"
};
// The epoch (seconds, UTC) in the zone; a zone GLib cannot load counts as UTC.
ClockTexts clock_texts(double epoch, const char *zone);
// The system's time zone name ("Europe/Paris"), "UTC" when it has none.
std::string system_zone();

// Restarts only the user's own panel, waiting at most about 10 s for it to end.
extern const char panel_restart_line[];

GtkWidget *time_page_new(SettingsWindow *win);
void time_page_refresh(GtkWidget *page);
