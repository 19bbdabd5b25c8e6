// Installed applications of the tests: fixture desktop entries that GIO
// reads through XDG_DATA_DIRS (set once, before GIO first looks).
#pragma once

#include <gio/gio.h>

// The fixture data folder (holding applications/); sets the environment on
// the first call.
const char *fixture_apps_dir();
