// Engine memory: allocation that never fails and the growable byte buffer.
#pragma once

#include <stdint.h>

#include "velt.h"

#ifdef __cplusplus
extern "C" {
#endif

// Growable byte buffer; zero-filled is empty. After an append data[len] is NUL.
// A caller keeping the text takes data (released with free) and skips buf_free.
typedef struct Buf {
  char *data;
  uint64_t len;
  uint64_t cap;
} Buf;

// Never null: a failure ends the process with "velt: out of memory".
VELT_EXPORT void *xmalloc(uint64_t size);
VELT_EXPORT void *xrealloc(void *ptr, uint64_t size);
// New n + 1 bytes: the n bytes as they are and a NUL.
VELT_EXPORT char *xstrndup(const char *bytes, uint64_t n);
// New copy with A-Z lowered.
VELT_EXPORT char *lowdup(const char *text);
VELT_EXPORT __attribute__((noreturn)) void out_of_memory(void);

VELT_EXPORT void buf_grow(Buf *buf, uint64_t n);
VELT_EXPORT char *buf_add(Buf *buf, const void *bytes, uint64_t n);
VELT_EXPORT void buf_putc(Buf *buf, int byte);
VELT_EXPORT void buf_put_utf8(Buf *buf, uint32_t c);
VELT_EXPORT void buf_reset(Buf *buf);
VELT_EXPORT void buf_free(Buf *buf);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
// Makes room for one more item of an array with an i32 count and capacity:
// first items at the start, then doubling.
template <typename T>
void array_grow(T *&array, int32_t count, int32_t &cap, int32_t first) {
  if (count < cap) return;
  if (cap > INT32_MAX / 2) out_of_memory();
  cap = cap ? cap * 2 : first;
  array = static_cast<T *>(xrealloc(array, sizeof(T) * static_cast<uint64_t>(cap)));
}
#endif
