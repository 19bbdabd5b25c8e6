/* The control block of the fake media engine (the record's user pointer):
 * tests script what get_state reports and read the log of slot calls. */
#pragma once

#include <stdint.h>

#include "media/engine.h"

typedef struct FakeMedia {
  char log[16384];       /* "slot args;" per call, get_state left out */
  int32_t state_calls;   /* get_state calls */
  VeltMediaState state;  /* what get_state reports for every handle */
  uint64_t next_handle;  /* the handle open and source_create give next */
  int32_t delay;         /* next_delay's answer */
  const uint8_t *pixels; /* the frame, frame_w x frame_h, or NULL */
  int32_t frame_w, frame_h;
  int32_t frame_flags;   /* frame_scaled's flags */
  MediaHostFn host;      /* the last open's host function and context */
  void *context;
} FakeMedia;
