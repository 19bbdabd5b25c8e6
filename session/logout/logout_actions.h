// The five actions; each ends the program or replaces it.
#pragma once

#include "logout_core.h"

// Runs action and returns the exit status (0; 1 when reboot or power-off
// failed).
int logout_run(LogoutAction action);
// Whether can-suspend of the privileged helper succeeds (run synchronously,
// output discarded).
bool logout_can_suspend();
