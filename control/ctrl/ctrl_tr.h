// Translations of ombel-ctrl's texts in its library code.
#pragma once

#include <libintl.h>

#define CTRL_TR(s) dgettext("ombel-ctrl", s)
