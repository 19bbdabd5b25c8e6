// Frame conversions shared by the engine's threads and the decode benchmark.
#pragma once

#include <cstdint>
#include <vector>

#include "engine.h"

struct AVFrame;
struct SwsContext;
struct SwrContext;

// Scales a decoded frame into slot at w x h (the frame's own size for a side
// below 1), growing the slot's buffer; the context is cached across frames.
// False when no context could be made.
bool scale_into_slot(SwsContext **ctx, const AVFrame *frame, FrameSlot *slot, int w, int h);

// Resampler to signed 16-bit stereo at 48000 Hz, remade when the input changes.
struct AudioConverter {
  SwrContext *swr = nullptr;
  int in_format = -1, in_rate = 0;
  uint64_t in_layout_key = 0;
  int in_channels = 0;
  std::vector<int16_t> out;  // interleaved output of the last convert
  ~AudioConverter();
  void reset();
};

// Converts frame and applies the gain of volume; returns sample frames out
// (0 drops the frame).
int convert_audio(AudioConverter *c, const AVFrame *frame, double volume);
