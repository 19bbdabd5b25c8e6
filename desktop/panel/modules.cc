// The table of the panel modules' hooks. Each module (tray, notification
// server, clock and calendar, status indicators) names its functions here,
// for example `.clock_update = clock_update,`; a hook left unset is skipped.
#include "panel.h"
#include "panel_modules.h"

PanelModuleHooks panel_hooks = {
    .mixer_open = mixer_open,
    .status_poll_start = status_poll_start,
    .notify_start = notify_start,
    .watcher_start = watcher_start,
    .tray_release = tray_release,
    .calendar_hide = popup_hide,
    .tray_take = tray_take,
    .status_items_add = status_items_add,
    .clock_update = clock_bars_built,
    .status_refresh = status_icons_update,
    .bell_update = bell_update,
    .event_filter = tray_event_filter,
};
