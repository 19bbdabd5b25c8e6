// The chooser and the confirmation windows.
#pragma once

#include "logout_core.h"

struct LogoutChoices {
  bool lock = false;     // ombel-lock is on the path
  bool suspend = false;  // the helper is executable and can-suspend succeeds
};

// Runs the chooser until a button or Escape answers; the chosen action, or
// None for Cancel and Escape.
LogoutAction logout_choose(const LogoutChoices &choices);
// Counts 5 s down for action; true when it is confirmed (by OK or the count).
bool logout_confirm(LogoutAction action);
