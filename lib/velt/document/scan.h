// Searching text for the bytes that end a run, sixteen bytes at a time.
#pragma once

#include <stddef.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Index of the first of the bytes a, b and c in s[0, n), n when none is there.
static inline size_t find_byte3(const char *s, size_t n, char a, char b, char c) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i va = _mm_set1_epi8(a), vb = _mm_set1_epi8(b), vc = _mm_set1_epi8(c);
  for (; i + 16 <= n; i += 16) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
    __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, va), _mm_cmpeq_epi8(x, vb)), _mm_cmpeq_epi8(x, vc));
    if (int bits = _mm_movemask_epi8(hit)) return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(bits)));
  }
#endif
  for (; i < n; i++)
    if (s[i] == a || s[i] == b || s[i] == c) return i;
  return n;
}
