// The demux, video and audio threads of the engine.
#include <alsa/asoundlib.h>

#include "convert.h"
#include "diag.h"
#include "engine.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

using Lock = std::unique_lock<std::mutex>;

// Enters and leaves with the lock held but seeks without it, since file access can block. Seeking
// and reading both happen on the demux thread, so the two calls never overlap.
static void demux_seek(Lock &l) {
  double target = engine.seek_target;
  // Cleared before the lock is released: a request that arrives during the seek sets it again, and
  // demux_main then serves that one next.
  engine.seek_pending = false;
  l.unlock();
  // Times are in microseconds, so 1.50 s is 1500000. Using the target as the upper limit too makes
  // the seek land at or before it; the decoders then discard what comes too early.
  int r = avformat_seek_file(engine.format, -1, INT64_MIN, (int64_t)(target * 1000000), (int64_t)(target * 1000000),
                             AVSEEK_FLAG_BACKWARD);
  diag_debug("seek %.2f -> %d", target, r);
  l.lock();
  // Marks everything decoded so far as old. The flushes empty the queues, and the new serial lets
  // the other threads drop the packet or frame they are still working on.
  engine.serial++;
  queue_flush(&engine.video_queue);
  queue_flush(&engine.audio_queue);
  engine.clock_anchored = engine.ended = engine.audio_done = engine.video_done = engine.input_ended = false;
  // frame_floor is the time before which decoded frames are thrown away, and clock_value makes the
  // position show the target at once, even while paused.
  engine.frame_floor = engine.clock_value = target;
  engine.last_audio_end = 0;
  // Leaves 1 if a frame is on show and 0 otherwise, so the current picture stays while the frames
  // queued behind it are forgotten.
  engine.ring.count = engine.ring.has_current;
  engine.need_first_frame = true;
  engine.wake.notify_all();
}

// Needs the lock. Either queue running short is enough to read on: 40 video and 10 audio packets
// still want input, 33 and 65 do not. The byte limit for both together comes first, as does the
// end of the input.
static bool wants_input() {
  if (engine.video_queue.bytes + engine.audio_queue.bytes > 16777216 || engine.input_ended) return false;
  return (engine.video_stream >= 0 && engine.video_queue.count <= 32) ||
         (audio_output_active() && engine.audio_queue.count <= 64);
}

static void demux_read(Lock &l) {
  AVPacket *pkt = av_packet_alloc();
  l.unlock();
  int r = pkt ? av_read_frame(engine.format, pkt) : AVERROR(ENOMEM);
  l.lock();
  if (r < 0) {
    av_packet_free(&pkt);
    // The coming seek restarts the input, so an end or error met now must not count as the end.
    if (engine.seek_pending) return;
    engine.input_ended = true;
    // A null packet marks the end of the stream; it makes the decoder give up its delayed frames
    // and then lets the thread report that it is done.
    if (engine.video_stream >= 0) queue_push(&engine.video_queue, nullptr);
    if (audio_output_active()) queue_push(&engine.audio_queue, nullptr);
  } else if (pkt->stream_index == engine.video_stream) {
    queue_push(&engine.video_queue, pkt);
  } else if (pkt->stream_index == engine.audio_stream && audio_output_active()) {
    queue_push(&engine.audio_queue, pkt);
  } else {
    av_packet_free(&pkt);
  }
}

// A pending seek goes before any reading. The timed wait looks at the queues again after 10 ms
// even if nobody signals that they have drained.
void demux_main() {
  Lock l(engine.lock);
  while (!engine.stop) {
    if (engine.seek_pending)
      demux_seek(l);
    else if (wants_input())
      demux_read(l);
    else
      engine.wake.wait_for(l, std::chrono::milliseconds(10));
  }
}

// ---- video

// Stores one decoded frame in the ring when it is still wanted.
static void store_video_frame(SwsContext **sws, AVFrame *frame, double pts, int serial) {
  Lock l(engine.lock);
  for (;;) {
    if (engine.stop || serial != engine.serial) return;
    // A full ring is waited on in the loop, so stop and serial are tested again after each
    // wake-up, before anything is stored.
    if (engine.ring.count == RING_SLOTS) {
      engine.wake.wait(l);
      continue;
    }
    // Drops a frame only if it is over before the floor. With a floor of 1.5 and 0.04 s a frame,
    // one at 1.44 goes, while one at 1.48 lasts until 1.52 and is kept.
    if (engine.frame_floor > pts + engine.frame_duration) return;
    int index = ring_fill_index(engine.ring);
    FrameSlot *slot = &engine.ring.slots[index];
    FrameSlot work = *slot;  // the buffer is only touched by this thread while outside the ring
    int w = engine.target_width, h = engine.target_height;
    l.unlock();
    bool ok = scale_into_slot(sws, frame, &work, w, h);
    l.lock();
    // Scaling may have replaced the buffer, so its pointer and size go back to the slot before any
    // return, even when the frame itself is dropped.
    slot->pixels = work.pixels;
    slot->capacity = work.capacity;
    // A seek or stop may have come while the lock was released, and the ring may have moved, so
    // the slot must still be the next one to fill.
    if (engine.stop || !ok || !slot->pixels || serial != engine.serial || ring_fill_index(engine.ring) != index)
      return;
    slot->width = work.width;
    slot->height = work.height;
    slot->stride = work.stride;
    slot->pts = pts;
    slot->serial = serial;
    // Only now does the frame become part of the ring, after all its fields are set.
    engine.ring.count++;
    engine.wake.notify_all();
    return;
  }
}

void video_main() {
  AVRational tb = engine.format->streams[engine.video_stream]->time_base;
  AVCodecContext *dec = engine.video_decoder;
  int prev_serial = -1;
  double running = 0;
  SwsContext *sws = nullptr;
  AVFrame *frame = av_frame_alloc();
  AVPacket *pkt;
  int serial;
  while (frame && queue_wait(&engine.video_queue, false, &pkt, &serial)) {
    // Clears frames left from before a seek. It is also needed after an end marker, since a
    // drained decoder takes no more packets until it is flushed.
    if (serial != prev_serial) avcodec_flush_buffers(dec);
    // Noted now because av_packet_free sets pkt to null for every packet.
    bool marker = !pkt;
    avcodec_send_packet(dec, pkt);
    av_packet_free(&pkt);
    while (avcodec_receive_frame(dec, frame) >= 0) {
      double fd;
      {
        Lock l(engine.lock);
        fd = engine.frame_duration;
      }
      // A frame without a timestamp is placed one frame duration after the one before.
      running = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp * av_q2d(tb)
                                                                 : running + fd;
      store_video_frame(&sws, frame, running, serial);
      av_frame_unref(frame);
    }
    if (marker) {
      Lock l(engine.lock);
      // An end marker from before a seek must not end the new playback.
      if (serial == engine.serial) {
        engine.video_done = true;
        engine.wake.notify_all();
      }
    }
    prev_serial = serial;
  }
  sws_freeContext(sws);
  av_frame_free(&frame);
}

// ---- audio

// Writes n frames to ALSA, honouring pause and seeks; anchors the clock after.
static void write_audio(const int16_t *data, int n, double pts, int serial) {
  // data is interleaved stereo and pts is the time at the end of these n frames, not at their
  // start.
  int offset = 0;
  while (offset < n) {
    {
      Lock l(engine.lock);
      if (engine.paused && !engine.stop && serial == engine.serial) {
        l.unlock();
        // Dropping silences the device at once, where a mere stop in writing would let its buffer
        // play out. A dropped device has to be prepared before it takes samples again. The lock is
        // released around both calls.
        snd_pcm_drop(engine.pcm);
        l.lock();
        // Stop and a new serial end the wait as well, so a seek or a quit during pause does not
        // hang here.
        engine.wake.wait(l, [&] { return !engine.paused || engine.stop || serial != engine.serial; });
        l.unlock();
        snd_pcm_prepare(engine.pcm);
        l.lock();
      }
      if (engine.stop || serial != engine.serial) return;
    }
    // May take fewer frames than offered, so the loop goes on from offset, times 2 for the two
    // channels. After an underrun snd_pcm_recover readies the device and the same part is written
    // again.
    snd_pcm_sframes_t w = snd_pcm_writei(engine.pcm, data + offset * 2, n - offset);
    if (w > 0)
      offset += (int)w;
    else if (w < 0 && snd_pcm_recover(engine.pcm, (int)w, 1) < 0)
      return;
  }
  snd_pcm_sframes_t delay = 0;
  if (snd_pcm_delay(engine.pcm, &delay) < 0) delay = 0;
  Lock l(engine.lock);
  if (serial != engine.serial) return;
  // What the device still holds has not been heard yet: with pts 2.0 and a delay of 7200 frames
  // the clock is set to 2.0 - 0.15 = 1.85.
  if (!engine.paused) clock_anchor(pts - delay / 48000.0);
  engine.last_audio_end = pts;
}

void audio_main() {
  AVRational tb = engine.format->streams[engine.audio_stream]->time_base;
  AVCodecContext *dec = engine.audio_decoder;
  double running = engine.start_time;
  int prev_serial = -1;
  AudioConverter conv;
  AVFrame *frame = av_frame_alloc();
  AVPacket *pkt;
  int serial;
  while (frame && queue_wait(&engine.audio_queue, true, &pkt, &serial)) {
    if (serial != prev_serial) {
      avcodec_flush_buffers(dec);
      // The first packet has no earlier sound to discard and keeps the start time. After a seek,
      // the device, the converter and the running time all start afresh.
      if (prev_serial != -1) {
        snd_pcm_drop(engine.pcm);
        snd_pcm_prepare(engine.pcm);
        conv.reset();
        Lock l(engine.lock);
        running = engine.frame_floor;
      }
    }
    bool marker = !pkt;
    avcodec_send_packet(dec, pkt);
    av_packet_free(&pkt);
    while (avcodec_receive_frame(dec, frame) >= 0) {
      if (frame->best_effort_timestamp != AV_NOPTS_VALUE) running = frame->best_effort_timestamp * av_q2d(tb);
      // Moves the time to the end of the frame, as write_audio expects; 1024 samples at 48000 Hz
      // add about 0.021 s.
      if (frame->sample_rate > 0) running += (double)frame->nb_samples / frame->sample_rate;
      double volume;
      bool drop;
      {
        Lock l(engine.lock);
        volume = engine.volume;
        // Compares the end of the frame with the floor, so the frame that contains the target is
        // played whole.
        drop = serial != engine.serial || engine.frame_floor > running;
      }
      int n = drop ? 0 : convert_audio(&conv, frame, volume);
      if (n > 0) write_audio(conv.out.data(), n, running, serial);
      av_frame_unref(frame);
    }
    if (marker) {
      Lock l(engine.lock);
      // Reached once the last samples have been handed to ALSA, which may still be playing them;
      // last_audio_end holds the time at which they end.
      if (serial == engine.serial) {
        engine.audio_done = true;
        engine.wake.notify_all();
      }
    }
    prev_serial = serial;
  }
  av_frame_free(&frame);
}
