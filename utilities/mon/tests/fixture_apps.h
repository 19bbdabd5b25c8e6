// Installed applications of the tests: fixture desktop entries that GIO
// reads through XDG_DATA_DIRS (set once, before GIO first looks).
#pragma once

#include <gio/gio.h>

// The fixture data folder (holding applications/), written on the first call.
const char *fixture_apps_data();
// The same, with XDG_DATA_DIRS and XDG_DATA_HOME of this process set to it.
const char *fixture_apps_dir();
