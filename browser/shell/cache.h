// The HTTP cache's own lookups and the seams its tests move.
#pragma once

#include "net.h"

// The wall clock and the machine's memory in bytes (-1 when unknown).
extern time_t (*cache_clock)(void);
extern int64_t (*cache_memory)(void);

#ifdef __cplusplus
extern "C" {
#endif

// The value of the first line named exactly name (lower case) and its
// length without trailing blanks; NULL when there is none.
const char *header_get(const char *headers, const char *name, size_t *len);
// Empties the cache, its counters and its budget.
void cache_reset(void);

#ifdef __cplusplus
}
#endif
