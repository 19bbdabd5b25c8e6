/*
 * Turns decoded FFmpeg frames into BGRA pixels for a FrameSlot and into interleaved stereo
 * samples. Both paths keep their FFmpeg context between calls and replace it when the input's
 * parameters change. Audio passes through layout defaulting, a comparison with the remembered
 * input, resampling and gain, in that order.
 */
#include "convert.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

bool scale_into_slot(SwsContext **ctx, const AVFrame *frame, FrameSlot *slot, int w, int h) {
  if (w < 1) w = frame->width;
  if (h < 1) h = frame->height;
  *ctx = sws_getCachedContext(*ctx, frame->width, frame->height, (AVPixelFormat)frame->format, w, h,
                              AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!*ctx) return false;
  // A width of 100 needs 400 bytes a row and gets a stride of 448.
  int stride = frame_stride(w);
  if (!grow_slot(slot, h, stride)) return false;
  uint8_t *dst[4] = {slot->pixels, nullptr, nullptr, nullptr};
  int dst_stride[4] = {stride, 0, 0, 0};
  sws_scale(*ctx, frame->data, frame->linesize, 0, frame->height, dst, dst_stride);
  slot->width = w;
  slot->height = h;
  slot->stride = stride;
  return true;
}

AudioConverter::~AudioConverter() { reset(); }

void AudioConverter::reset() {
  swr_free(&swr);
  in_format = -1;
  in_rate = 0;
  in_layout_key = 0;
  in_channels = 0;
}

// Layouts without a native mask are keyed by channel count in the top byte, so 6 channels give 6
// << 56.
static uint64_t layout_key(const AVChannelLayout &l) {
  return l.order == AV_CHANNEL_ORDER_NATIVE ? l.u.mask : (uint64_t)l.nb_channels << 56;
}

// Resets first, so after a failure no resampler is left and the next frame tries again.
static bool make_resampler(AudioConverter *c, const AVFrame *frame, AVChannelLayout &in) {
  c->reset();
  AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
  if (swr_alloc_set_opts2(&c->swr, &stereo, AV_SAMPLE_FMT_S16, 48000, &in, (AVSampleFormat)frame->format,
                          frame->sample_rate, 0, nullptr) < 0 ||
      swr_init(c->swr) < 0) {
    swr_free(&c->swr);
    return false;
  }
  c->in_format = frame->format;
  c->in_rate = frame->sample_rate;
  c->in_layout_key = layout_key(in);
  c->in_channels = in.nb_channels;
  return true;
}

int convert_audio(AudioConverter *c, const AVFrame *frame, double volume) {
  AVChannelLayout in{};
  in.order = AV_CHANNEL_ORDER_UNSPEC;
  // A layout without a known order is replaced by the default for its channel count, or for 2
  // channels if there is none.
  if (frame->ch_layout.nb_channels > 0 && frame->ch_layout.order != AV_CHANNEL_ORDER_UNSPEC)
    av_channel_layout_copy(&in, &frame->ch_layout);
  else
    av_channel_layout_default(&in, frame->ch_layout.nb_channels > 0 ? frame->ch_layout.nb_channels : 2);
  bool same = c->swr && c->in_format == frame->format && c->in_rate == frame->sample_rate &&
              c->in_layout_key == layout_key(in) && c->in_channels == in.nb_channels;
  bool ok = same || make_resampler(c, frame, in);
  av_channel_layout_uninit(&in);
  if (!ok) return 0;
  // An upper bound that includes samples still held inside the resampler.
  int room = swr_get_out_samples(c->swr, frame->nb_samples);
  if (room < 1) return 0;
  if (c->out.size() < (size_t)room * 2) c->out.resize((size_t)room * 2);
  uint8_t *dst = reinterpret_cast<uint8_t *>(c->out.data());
  int n = swr_convert(c->swr, &dst, room, (const uint8_t **)frame->extended_data, frame->nb_samples);
  if (n < 1) return 0;
  // n counts samples per channel, so the buffer holds n * 2 values.
  apply_gain(c->out.data(), n * 2, volume);
  return n;
}
