// Child frames of a shell.
#include "script_helpers.h"
