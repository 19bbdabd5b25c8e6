/* The slot table of a media-engine plug-in (an Ext record of kind 6), as the
 * engine calls it. Handles are non-zero; 0 means failure. Plain C so that
 * plug-ins can include it. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "velt.h"

#ifdef __cplusplus
extern "C" {
#endif

/* What a plug-in calls to fetch: the context it got from open, the request and
 * the response to fill; the host's result comes back. */
typedef int32_t (*MediaHostFn)(void *context, const Request *request, Response *response);

typedef int32_t (*MediaCanPlayFn)(void *user, const char *type);
typedef uint64_t (*MediaOpenFn)(void *user, const char *url, MediaHostFn fn, void *context);
typedef void (*MediaHandleFn)(uint64_t h);
typedef void (*MediaSeekFn)(uint64_t h, double seconds);
typedef void (*MediaVolumeFn)(uint64_t h, int32_t muted, double volume);
typedef void (*MediaStateFn)(uint64_t h, VeltMediaState *out);
/* Pixels of the current frame (R, G, B, A, not taken as opaque), owned by the plug-in. */
typedef const uint8_t *(*MediaFrameFn)(uint64_t h, int32_t *w, int32_t *h_out);
typedef int32_t (*MediaSourceSupportedFn)(void *user, const char *type);
typedef uint64_t (*MediaSourceCreateFn)(void *user);
typedef int32_t (*MediaSourceAddFn)(uint64_t h, const char *type);
typedef int32_t (*MediaSourceAppendFn)(uint64_t h, uint32_t buffer, const uint8_t *data, uint64_t len, double a,
                                       double b, double c);
typedef int32_t (*MediaSourceBufferedFn)(uint64_t h, uint32_t buffer, double *ranges, uint32_t capacity);
typedef void (*MediaSourceControlFn)(uint64_t h, uint32_t op, uint32_t arg, double a, double b);
/* *flags bit 0: pixels are B, G, R, A; bit 1: opaque. */
typedef const uint8_t *(*MediaFrameScaledFn)(uint64_t h, int32_t want_w, int32_t want_h, int32_t bgra,
                                             int32_t *w, int32_t *h_out, int32_t *flags);
typedef int32_t (*MediaNextDelayFn)(uint64_t h);

/* A kind-6 record laid over Ext. Records shorter than MEDIA_RECORD_BASE are
 * skipped; the media-source slots need MEDIA_RECORD_SOURCE and source_control,
 * frame_scaled MEDIA_RECORD_SCALED, next_delay MEDIA_RECORD_DELAY. */
typedef struct MediaEngine {
  uint32_t abi;
  uint32_t size;
  uint32_t kind;
  uint8_t reserved[12];
  void *user;
  MediaCanPlayFn can_play;
  MediaOpenFn open;
  MediaHandleFn close;
  MediaHandleFn play;
  MediaHandleFn pause;
  MediaSeekFn seek;
  MediaVolumeFn set_volume;
  MediaStateFn get_state;
  MediaFrameFn frame;
  MediaSourceSupportedFn source_supported;
  MediaSourceCreateFn source_create;
  MediaSourceAddFn source_add;
  MediaSourceAppendFn source_append;
  MediaSourceBufferedFn source_buffered;
  MediaSourceControlFn source_control;
  MediaFrameScaledFn frame_scaled;
  MediaNextDelayFn next_delay;
} MediaEngine;

enum { MEDIA_RECORD_BASE = 104, MEDIA_RECORD_SOURCE = 152, MEDIA_RECORD_SCALED = 160, MEDIA_RECORD_DELAY = 168 };

#ifdef __cplusplus
static_assert(sizeof(MediaEngine) == 168 && offsetof(MediaEngine, user) == 24 &&
                  offsetof(MediaEngine, can_play) == 0x20 && offsetof(MediaEngine, get_state) == 0x58 &&
                  offsetof(MediaEngine, frame) == 0x60 && offsetof(MediaEngine, source_supported) == 0x68 &&
                  offsetof(MediaEngine, source_control) == 0x90 && offsetof(MediaEngine, frame_scaled) == 0x98 &&
                  offsetof(MediaEngine, next_delay) == 0xa0,
              "MediaEngine layout");
static_assert(offsetof(MediaEngine, user) == offsetof(Ext, user), "MediaEngine over Ext");
#else
_Static_assert(sizeof(MediaEngine) == 168, "MediaEngine layout");
#endif

#ifdef __cplusplus
}
#endif
