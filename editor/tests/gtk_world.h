// One display, home and GTK for the in-process tests of a test program.
#pragma once

#include "harness.h"

// Starts them once: a temporary home, Xvfb, gtk_init; fails the test when GTK
// cannot start.
void gtk_world_ready();
harness::TempHome &gtk_world_home();
