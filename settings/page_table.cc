// The fourteen tiles of the home grid, in order.
#include <glib/gi18n-lib.h>

#include "pages/pages.h"
#include "pages/wifi.h"
#include "pages/wired.h"
#include "pages/sound.h"
#include "pages/bluetooth.h"
#include "pages/time_page.h"
#include "pages/users_page.h"
#include "pages/power.h"
#include "pages/lang.h"
#include "pages/hardware.h"

namespace {

void launch_software(SettingsWindow *win, const DorsaPageRow *) {
  const char *argv[] = {"zem-gui", nullptr};
  spawn_program(win, argv);
}

// The terminal of the user's default applications runs the text front end.
// The system copy is read only when present and the user's copy only when
// the effective user owns it (as root, another user's file must not run).
const char advanced_script[] =
    "[ -f /etc/norvane/applications.conf ] && . /etc/norvane/applications.conf; "
    "f=${XDG_CONFIG_HOME:-$HOME/.config}/norvane/applications.conf; "
    "[ -f \"$f\" ] && [ -O \"$f\" ] && . \"$f\"; "
    "command -v \"$TERMINAL\" >/dev/null || TERMINAL=xterm; exec $TERMINAL -e dorsa-tui";

void launch_advanced(SettingsWindow *win, const DorsaPageRow *) {
  const char *argv[] = {"sh", "-c", advanced_script, nullptr};
  spawn_program(win, argv);
}

const DorsaPageRow page_table[] = {
    {"wifi", "ombel-wifi network-wireless", N_("Wi-Fi"), wifi_page_new, wifi_page_refresh, nullptr, wifi_page_poll,
     5},
    {"wired", "ombel-wired network-wired", N_("Wired network"), wired_page_new, wired_page_refresh, nullptr,
     wired_page_poll, 5},
    {"bluetooth", "ombel-bluetooth bluetooth-active", N_("Bluetooth"), bluetooth_page_new,
     bluetooth_page_refresh, nullptr, bluetooth_page_poll, 3},
    {"sound", "ombel-sound audio-volume-high", N_("Sound"), sound_page_new, sound_page_refresh, nullptr, nullptr,
     0},
    {"display", "ombel-display video-display", N_("Screen"), screen_page_new, screen_page_refresh, nullptr,
     screen_page_poll, 5},
    {"power", "ombel-battery battery", N_("Battery"), energy_page_new, energy_page_refresh, nullptr,
     energy_page_poll, 10},
    {"storage", "ombel-storage drive-removable-media", N_("USB keys and disks"), storage_page_new,
     storage_page_refresh, nullptr, storage_page_poll, 3},
    {"printer", "ombel-printer printer", N_("Printers"), printer_page_new, printer_page_refresh, nullptr,
     printer_page_poll, 5},
    {"users", "ombel-users avatar-default", N_("Accounts"), accounts_page_new, accounts_page_refresh, nullptr,
     nullptr, 0},
    {"lang", "ombel-lang preferences-desktop-locale", N_("Language and keyboard"), language_page_new,
     language_page_refresh, nullptr, nullptr, 0},
    {"time", "ombel-time preferences-system-time", N_("Date and time"), time_page_new, time_page_refresh, nullptr,
     time_page_refresh, 15},
    {"software", "zem system-software-install", N_("Software"), nullptr, nullptr, launch_software, nullptr, 0},
    {"hardware", "ombel-hardware computer", N_("Hardware"), hardware_page_new, hardware_page_refresh, nullptr,
     nullptr, 0},
    {"advanced", "dorsa-gui utilities-terminal", N_("Advanced"), nullptr, nullptr, launch_advanced, nullptr,
     0},
};

}  // namespace

const DorsaPageRow *dorsa_page_table(size_t *count) {
  *count = G_N_ELEMENTS(page_table);
  return page_table;
}
