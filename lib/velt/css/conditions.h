// Media query lists and supports conditions, evaluated from component values.
#pragma once

#include <stdint.h>

#include "css/css.h"
#include "style/records.h"

#ifdef __cplusplus
extern "C" {
#endif

// 1 when the media query list in values [start, end) matches the state (an
// empty list matches), else 0.
int media_match(const Cvlist *values, int32_t start, int32_t end, const MediaState *state);
// 1 when the supports condition in values [start, end) is true and uses the
// whole range, else 0.
int supports_match(const Cvlist *values, int32_t start, int32_t end);

#ifdef __cplusplus
}
#endif
