/*
 * Plays one media item at a time: opens it with FFmpeg and ALSA, runs its threads and shows its
 * frames from a main-loop tick. open_media closes the previous item, picks the streams, starts the
 * threads and updates the window; engine_tick then moves the frame ring along with the media clock
 * and goes on through the playlist at the end. Threads and tick share the global engine under
 * engine.lock, and engine.wake announces changes. close_media joins the threads before it frees
 * what they use. The window is reached through the PlayerView, so engine_init has to come first.
 */
#include "engine.h"

#include <alsa/asoundlib.h>

#include <X11/Xlib.h>
#include <cstring>

#include "diag.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "convert.h"

PlayerEngine engine;

static const PlayerView *view;

static const PlayerView &V() { return *view; }

void engine_init(const PlayerView *v) {
  view = v;
  av_log_set_level(diag_debug_on() ? AV_LOG_WARNING : AV_LOG_QUIET);
}

const PlayerView *engine_view() { return view; }

bool media_open() { return engine.format != nullptr; }

// A sound stream without a device counts as no output; video then plays on silently, timed by its
// own frames.
bool audio_output_active() { return engine.audio_stream >= 0 && engine.pcm; }

bool engine_paused() {
  std::lock_guard<std::mutex> l(engine.lock);
  return engine.paused;
}

bool engine_ended() {
  std::lock_guard<std::mutex> l(engine.lock);
  return engine.ended;
}

// ---- pure rules

int frame_stride(int width) { return (width * 4 + 63) / 64 * 64; }

// A duration of 0 means unknown and sets no upper limit: 130 becomes 120 in a 120 s item but stays
// 130 when the length is unknown.
double clamp_seek(double t, double duration) {
  if (duration > 0 && t > duration) return duration;
  return t < 0 ? 0 : t;
}

// The cube makes volume 0.5 a gain of 0.125, so a sample of 8000 becomes 1000. Near full volume
// and above, the samples stay as they are, so nothing is amplified past the 16-bit range.
void apply_gain(int16_t *samples, int count, double volume) {
  double gain = volume * volume * volume;
  if (gain >= 0.999) return;
  for (int i = 0; i < count; i++) samples[i] = (int16_t)(samples[i] * gain);
}

// The frame on screen still occupies the read slot, so the next one is a slot further: read 3 with
// a current frame gives slot 0.
int ring_next_index(const FrameRing &r) { return (r.read + r.has_current) % RING_SLOTS; }
int ring_fill_index(const FrameRing &r) { return (r.read + r.count) % RING_SLOTS; }

// The new buffer is allocated before the old one is freed, so on failure the slot keeps its pixels
// and capacity. Old pixels are not copied over.
bool grow_slot(FrameSlot *slot, int height, int stride) {
  long need = (long)height * stride;
  if (slot->capacity >= need && slot->pixels) return true;
  auto *p = static_cast<uint8_t *>(g_try_malloc(need));
  if (!p) return false;
  g_free(slot->pixels);
  slot->pixels = p;
  slot->capacity = (int)need;
  return true;
}

// ---- queues and ring

void queue_push(PacketQueue *q, AVPacket *packet) {
  // The node records the serial at push time, so data queued before the serial changes can be told
  // from newer data. A null packet is queued like the others but adds no bytes.
  auto *n = new PacketNode{packet, engine.serial, nullptr};
  if (q->tail) q->tail->next = n; else q->head = n;
  q->tail = n;
  q->count++;
  if (packet) q->bytes += packet->size;
  engine.wake.notify_all();
}

// Null comes back both for an empty queue and for a popped end marker, so a caller that has to
// tell them apart checks head first. The packet then belongs to the caller.
AVPacket *queue_pop(PacketQueue *q, int *serial) {
  PacketNode *n = q->head;
  if (!n) return nullptr;
  q->head = n->next;
  if (!q->head) q->tail = nullptr;
  q->count--;
  if (n->packet) q->bytes -= n->packet->size;
  AVPacket *p = n->packet;
  if (serial) *serial = n->serial;
  delete n;
  return p;
}

void queue_flush(PacketQueue *q) {
  // Tests head and not the packet, since an end marker in the middle would otherwise stop the
  // flush early.
  while (q->head) {
    AVPacket *p = queue_pop(q, nullptr);
    av_packet_free(&p);
  }
}

bool queue_wait(PacketQueue *q, bool pausable, AVPacket **packet, int *serial) {
  std::unique_lock<std::mutex> l(engine.lock);
  // A pausable caller sleeps through a pause even with packets queued; stop ends the wait in
  // either case and wins over packets still in the queue.
  engine.wake.wait(l, [&] { return engine.stop || (q->head && !(pausable && engine.paused)); });
  if (engine.stop) return false;
  *packet = queue_pop(q, serial);
  engine.wake.notify_all();
  return true;
}

// The first advance just marks the frame at read as current and frees no slot. Later ones give up
// the shown slot and step on: with read 0 and count 3, the first call leaves both alone and the
// second makes them 1 and 2. A waiting frame has to exist.
void ring_advance() {
  FrameRing &r = engine.ring;
  if (r.has_current) {
    r.read = (r.read + 1) % RING_SLOTS;
    r.count--;
  } else {
    r.has_current = 1;
  }
  engine.wake.notify_all();
}

// ---- clock

double media_clock() {
  // Until it is anchored, and during a pause, the clock stands still at clock_value. Otherwise the
  // time since the anchor is added: 12.0 anchored 250000 µs ago reads 12.25.
  if (!engine.clock_anchored || engine.paused) return engine.clock_value;
  return engine.clock_value + (g_get_monotonic_time() - engine.anchor_time) / 1000000.0;
}

void clock_anchor(double value) {
  engine.clock_value = value;
  engine.anchor_time = g_get_monotonic_time();
  engine.clock_anchored = true;
}

double current_position() {
  if (!media_open()) return 0;
  std::lock_guard<std::mutex> l(engine.lock);
  // While a seek is pending its target is reported, so the position doesn't jump back to the old
  // place. Both values are in media time, hence the subtraction of start_time.
  double t = engine.seek_pending ? engine.seek_target : media_clock();
  return t - engine.start_time;
}

void on_volume_changed(double value) {
  std::lock_guard<std::mutex> l(engine.lock);
  engine.volume = value;
}

// ---- opening

AVCodecContext *open_decoder(AVStream *stream) {
  const AVCodec *codec = avcodec_find_decoder(stream->codecpar->codec_id);
  if (!codec) return nullptr;
  AVCodecContext *c = avcodec_alloc_context3(codec);
  if (!c) return nullptr;
  // 0 lets FFmpeg choose the number of decoding threads.
  c->thread_count = 0;
  if (avcodec_parameters_to_context(c, stream->codecpar) < 0 || avcodec_open2(c, codec, nullptr) < 0) {
    avcodec_free_context(&c);
    return nullptr;
  }
  return c;
}

char *media_tag(const char *key) {
  // Tags of the container win; those of the sound stream fill in where the container has none or
  // an empty one. The result is a copy the caller frees.
  AVDictionaryEntry *e = av_dict_get(engine.format->metadata, key, nullptr, 0);
  if ((!e || !*e->value) && engine.audio_stream >= 0)
    e = av_dict_get(engine.format->streams[engine.audio_stream]->metadata, key, nullptr, 0);
  return e && *e->value ? g_strdup(e->value) : nullptr;
}

// Decodes the attached picture into an RGB24 image, or null.
static cairo_surface_t *decode_cover(AVStream *stream) {
  AVCodecContext *c = open_decoder(stream);
  if (!c) return nullptr;
  cairo_surface_t *surface = nullptr;
  AVFrame *frame = av_frame_alloc();
  AVPacket *pkt = av_packet_clone(&stream->attached_pic);
  if (frame && pkt && avcodec_send_packet(c, pkt) >= 0) {
    // The null packet starts draining, so a decoder that holds frames back gives up the picture.
    avcodec_send_packet(c, nullptr);
    if (avcodec_receive_frame(c, frame) >= 0) {
      SwsContext *sws = nullptr;
      FrameSlot slot;
      if (scale_into_slot(&sws, frame, &slot, 0, 0)) {
        surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, slot.width, slot.height);
        cairo_surface_flush(surface);
        uint8_t *dst = cairo_image_surface_get_data(surface);
        int ds = cairo_image_surface_get_stride(surface);
        // Copied row by row because the slot's stride is rounded up to 64 bytes while cairo uses
        // its own.
        for (int y = 0; y < slot.height; y++)
          memcpy(dst + (size_t)y * ds, slot.pixels + (size_t)y * slot.stride, (size_t)slot.width * 4);
        cairo_surface_mark_dirty(surface);
      }
      sws_freeContext(sws);
      g_free(slot.pixels);
    }
  }
  av_packet_free(&pkt);
  av_frame_free(&frame);
  avcodec_free_context(&c);
  return surface;
}

static snd_pcm_t *open_pcm() {
  const char *dev = g_getenv("OMBEL_PLAYER_DEVICE");
  if (!dev || !*dev) dev = "default";
  snd_pcm_t *pcm = nullptr;
  // Opening without blocking makes a busy device fail at once instead of hanging the caller; the
  // next call returns it to blocking mode for playback.
  if (snd_pcm_open(&pcm, dev, SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) return nullptr;
  // Format, 2 channels and 48000 Hz have to match what convert_audio produces. The 1 permits ALSA
  // to resample, and 150000 is the latency in microseconds.
  if (snd_pcm_nonblock(pcm, 0) < 0 ||
      snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 2, 48000, 1, 150000) < 0) {
    snd_pcm_close(pcm);
    return nullptr;
  }
  return pcm;
}

// Closing comes first and does nothing if no format was stored yet. The error text is set before
// the view is told to update.
static void fail_open(const char *path, const char *message) {
  close_media();
  g_autofree char *base = g_path_get_basename(path);
  engine.error_text = std::string(base) + "\n" + message;
  diag("%s: %s", path, message);
  V().update_empty_state(V().data);
  V().update_title(V().data, path);
  V().update_play_button(V().data);
  V().redraw_video(V().data);
}

// Steps 4 and 5: the streams that count, and the cover.
static void find_streams() {
  int v = av_find_best_stream(engine.format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  // An attached picture is cover art, not video: it is decoded once and the item goes on without a
  // video stream.
  if (v >= 0 && (engine.format->streams[v]->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
    engine.cover = decode_cover(engine.format->streams[v]);
    v = -1;
  } else if (v >= 0) {
    engine.video_decoder = open_decoder(engine.format->streams[v]);
    if (!engine.video_decoder) v = -1;
  }
  if (v < 0) v = -1;  // FFmpeg answers an error code for "none"
  engine.video_stream = v;
  // Passing the video stream makes FFmpeg prefer sound that belongs with it; -1 states no
  // preference.
  int a = av_find_best_stream(engine.format, AVMEDIA_TYPE_AUDIO, -1, v, nullptr, 0);
  if (a >= 0) {
    engine.audio_decoder = open_decoder(engine.format->streams[a]);
    if (!engine.audio_decoder) a = -1;
  }
  engine.audio_stream = a < 0 ? -1 : a;
}

static void read_timing() {
  AVFormatContext *f = engine.format;
  // FFmpeg gives these times in microseconds. A missing start counts as 0, and a missing duration
  // becomes 0, which the engine treats as unknown.
  engine.start_time = f->start_time != AV_NOPTS_VALUE ? f->start_time / 1000000.0 : 0;
  engine.duration = f->duration != AV_NOPTS_VALUE && f->duration >= 1 ? f->duration / 1000000.0 : 0;
  engine.aspect = 16.0 / 9.0;
  engine.frame_duration = 0.04;
  if (engine.video_stream < 0) return;
  AVStream *st = f->streams[engine.video_stream];
  AVRational sar = av_guess_sample_aspect_ratio(f, st, nullptr);
  // Pixels may not be square: 720x576 with a sample ratio of 16:15 gives 720 / 576 * 16 / 15, or
  // 1.333. Without a valid ratio they count as square.
  double s = sar.num > 0 && sar.den > 0 ? av_q2d(sar) : 1;
  if (engine.video_decoder->height > 0)
    engine.aspect = s * engine.video_decoder->width / engine.video_decoder->height;
  AVRational rate = av_guess_frame_rate(f, st, nullptr);
  // The inverse of the rate, so 25/1 gives 0.04 s; without a usable rate the default above stays.
  if (rate.num > 0 && rate.den > 0) engine.frame_duration = (double)rate.den / rate.num;
}

void demux_main();
void video_main();
void audio_main();

// Needs the streams and the sound device settled, since they decide whether the video and audio
// threads run at all.
static void start_threads() {
  engine.demux_thread = std::thread(demux_main);
  pthread_setname_np(engine.demux_thread.native_handle(), "demux");
  if (engine.video_stream >= 0) {
    engine.video_thread = std::thread(video_main);
    pthread_setname_np(engine.video_thread.native_handle(), "video");
  }
  if (audio_output_active()) {
    engine.audio_thread = std::thread(audio_main);
    pthread_setname_np(engine.audio_thread.native_handle(), "audio");
  }
}

static void open_window_side(const char *path, bool music_before, bool pane_before) {
  // With an unknown duration the bar gets a dummy range of 1 and is made insensitive.
  V().set_seek_range(V().data, engine.duration > 0 ? engine.duration : 1, engine.duration > 0, engine.duration);
  V().update_title(V().data, path);
  V().update_play_button(V().data);
  V().set_video_mode(V().data, engine.video_stream < 0);
  V().apply_pane_rule(V().data);
  V().update_empty_state(V().data);
  V().update_video_target_size(V().data);
  bool music_after = V().music_view_shown(V().data);
  // The window keeps its size when the music view stays on from one item to the next and the
  // playlist pane hasn't changed; otherwise it is fitted again.
  if (!(music_before && music_after && pane_before == V().playlist_visible(V().data)))
    V().fit_window_to_video(V().data);
  start_tick();
  V().redraw_video(V().data);
}

void open_media(int index) {
  close_media();
  engine.error_text.clear();
  int n = V().entry_count(V().data);
  // An empty list or an index out of range leaves nothing open and just clears the window.
  if (n == 0 || index < 0 || index >= n) {
    V().reset_position_bar(V().data);
    V().update_empty_state(V().data);
    V().update_title(V().data, nullptr);
    V().update_play_button(V().data);
    V().redraw_video(V().data);
    return;
  }
  V().set_current_index(V().data, index);
  V().mark_current_row(V().data);
  std::string path = V().entry_path(V().data, index);
  // Read before the new item changes the view, for the comparison in open_window_side.
  bool music_before = V().music_view_shown(V().data);
  bool pane_before = V().playlist_visible(V().data);
  AVFormatContext *f = nullptr;
  if (avformat_open_input(&f, path.c_str(), nullptr, nullptr) < 0) {
    fail_open(path.c_str(), "This file cannot be opened.");
    return;
  }
  // From here on media_open() is true, so the close_media in fail_open also releases the format.
  engine.format = f;
  avformat_find_stream_info(f, nullptr);
  find_streams();
  if (engine.video_stream < 0 && engine.audio_stream < 0) {
    fail_open(path.c_str(), "No video or sound this player can decode.");
    return;
  }
  if (engine.audio_stream >= 0) {
    engine.pcm = open_pcm();
    if (!engine.pcm) {
      diag("no sound device, playing without sound");
      // Video can go on without sound, but an item with sound alone has nothing left to play.
      if (engine.video_stream < 0) {
        fail_open(path.c_str(), "No sound device available.");
        return;
      }
    }
  }
  read_timing();
  engine.title = media_tag("title");
  engine.artist = media_tag("artist");
  engine.album = media_tag("album");
  // Set before the threads start, so they find a complete state. need_first_frame makes the tick
  // show the first frame without waiting for the clock.
  engine.serial = 0;
  engine.frame_floor = engine.start_time;
  engine.need_first_frame = true;
  engine.clock_value = engine.start_time;
  start_threads();
  diag_debug("%s video=%d audio=%d pcm=%s dur=%.1f dar=%.3f", path.c_str(), engine.video_stream,
             engine.audio_stream, engine.pcm ? "yes" : "no", engine.duration, engine.aspect);
  open_window_side(path.c_str(), music_before, pane_before);
}

// ---- closing

static void join(std::thread &t) {
  if (t.joinable()) t.join();
}

// Runs after the threads have been joined, as they use the queues, decoders and sound device freed
// here.
static void free_open_state() {
  queue_flush(&engine.video_queue);
  queue_flush(&engine.audio_queue);
  for (FrameSlot &s : engine.ring.slots) {
    g_free(s.pixels);
    s = FrameSlot{};
  }
  avcodec_free_context(&engine.video_decoder);
  avcodec_free_context(&engine.audio_decoder);
  avformat_close_input(&engine.format);
  if (engine.pcm) {
    // Drops the sound still buffered in the device, so closing takes effect at once instead of
    // playing the rest.
    snd_pcm_drop(engine.pcm);
    snd_pcm_close(engine.pcm);
    engine.pcm = nullptr;
  }
  if (engine.cover) cairo_surface_destroy(engine.cover);
  engine.cover = nullptr;
  g_clear_pointer(&engine.title, g_free);
  g_clear_pointer(&engine.artist, g_free);
  g_clear_pointer(&engine.album, g_free);
}

void close_media() {
  if (!media_open()) return;
  {
    // Setting stop under the lock keeps a thread from missing the wake-up between testing its
    // condition and going to sleep.
    std::lock_guard<std::mutex> l(engine.lock);
    engine.stop = true;
    engine.wake.notify_all();
  }
  // The lock has been released by now, because a thread waking from its wait has to take it to see
  // stop. A thread that was not started isn't joinable and is skipped.
  join(engine.demux_thread);
  join(engine.video_thread);
  join(engine.audio_thread);
  std::lock_guard<std::mutex> l(engine.lock);
  free_open_state();
  engine.video_stream = engine.audio_stream = -1;
  // Cleared after the joins, so the next item's threads don't quit at once.
  engine.stop = false;
  engine.ring.read = engine.ring.count = engine.ring.has_current = 0;
  engine.seek_pending = false;
  engine.start_time = engine.duration = 0;
  engine.ended = engine.audio_done = engine.video_done = engine.input_ended = false;
  engine.need_first_frame = engine.clock_anchored = engine.paused = false;
}

// Makes an entry current without opening it; toggle_pause can open it later.
void select_media(int index) {
  close_media();
  engine.error_text.clear();
  V().set_current_index(V().data, index);
  V().mark_current_row(V().data);
  V().reset_position_bar(V().data);
  V().update_empty_state(V().data);
  const char *path = index >= 0 && V().music_view_shown(V().data) ? V().entry_path(V().data, index) : nullptr;
  V().update_title(V().data, path);
  V().update_play_button(V().data);
  V().redraw_video(V().data);
}

// ---- control

void seek_to(double t) {
  if (!media_open()) return;
  t = clamp_seek(t, engine.duration);
  {
    std::lock_guard<std::mutex> l(engine.lock);
    engine.seek_pending = true;
    engine.ended = false;
    engine.input_ended = false;
    engine.seek_target = t + engine.start_time;
    engine.wake.notify_all();
  }
  // The tick may have ended during a pause, and it is needed to show the frame at the new
  // position.
  start_tick();
}

void toggle_pause() {
  // With nothing open, the button opens the current entry instead.
  if (!media_open() && V().playlist_index_valid(V().data, V().current_index(V().data))) {
    open_media(V().current_index(V().data));
    return;
  }
  bool p = engine_paused();
  if (!media_open()) return;
  bool ended;
  {
    std::lock_guard<std::mutex> l(engine.lock);
    // The lock was released since p was read, so the state is flipped just if it still matches.
    if (engine.paused == p) {
      if (p) {
        engine.paused = false;
        // Moving the anchor to now leaves the time spent paused out of the clock.
        engine.anchor_time = g_get_monotonic_time();
      } else {
        // Has to be read before paused is set, since a paused clock returns the old clock_value.
        engine.clock_value = media_clock();
        engine.paused = true;
      }
      engine.wake.notify_all();
    }
    ended = engine.ended;
  }
  // Resuming after the end starts the item again from the beginning.
  if (p && ended) seek_to(0);
  V().update_play_button(V().data);
  start_tick();
}

// ---- the tick

void start_tick() {
  if (!engine.tick_id) engine.tick_id = g_timeout_add(5, engine_tick, nullptr);
}

// Step 2: shows the latest due frame; returns whether one was shown.
static bool show_due_frames(int *dropped) {
  bool shown = false;
  FrameRing &r = engine.ring;
  // Frames beyond the one on screen. Those with an outdated serial are passed over without being
  // shown or counted as dropped.
  while (r.count - r.has_current >= 1) {
    FrameSlot &s = r.slots[ring_next_index(r)];
    if (s.serial != engine.serial) {
      ring_advance();
      continue;
    }
    if (engine.need_first_frame) {
      engine.need_first_frame = false;
      // With sound playing, the clock isn't set from the first frame. Without sound, or when
      // paused, the frame's own time starts it.
      if (!audio_output_active() || engine.paused) clock_anchor(s.pts);
      ring_advance();
      return true;
    }
    if (!engine.clock_anchored) {
      // Waits for the sound to anchor the clock; if the sound is already done, the frame does it.
      if (audio_output_active() && !engine.audio_done) break;
      clock_anchor(s.pts);
    }
    if (engine.paused || s.pts > media_clock()) break;
    ring_advance();
    // Counts due frames overtaken by a later one: with frames at 1.00, 1.04 and 1.08 and the clock
    // at 1.05, the first is dropped, the second is shown and the third waits.
    if (shown) (*dropped)++;
    shown = true;
  }
  return shown;
}

static bool item_finished() {
  if (!engine.input_ended || engine.paused || engine.ended) return false;
  bool video_fin = engine.video_stream < 0 ||
                   (engine.video_done && engine.ring.count == engine.ring.has_current);
  // Decoded sound may still be on its way out, so the clock also has to reach the end of the last
  // piece.
  bool audio_fin = !audio_output_active() || (engine.audio_done && media_clock() >= engine.last_audio_end);
  return video_fin && audio_fin;
}

static void debug_clock_line(bool shown, int dropped) {
  if (!diag_debug_on()) return;
  engine.shown_count += shown;
  engine.dropped_count += dropped;
  int64_t now = g_get_monotonic_time();
  // Prints about once a second, with the counts since the previous line; the first call just
  // starts the interval.
  if (now - engine.last_clock_line <= 1000000) return;
  if (engine.last_clock_line)
    diag_debug("clock %.2f shown %d dropped %d", media_clock() - engine.start_time, engine.shown_count,
               engine.dropped_count);
  engine.last_clock_line = now;
  engine.shown_count = engine.dropped_count = 0;
}

// Called without the lock, since seek_to and open_media take it themselves. Of 3 entries, the last
// leads back to entry 0 under LOOP_LIST and to a pause at the end under LOOP_OFF. A list of one
// entry rewinds instead of opening the item again.
static void end_of_item() {
  LoopMode mode = V().loop_mode(V().data);
  int n = V().entry_count(V().data);
  int cur = V().current_index(V().data);
  if (mode == LOOP_FILE || (mode == LOOP_LIST && n == 1)) {
    seek_to(0);
  } else if (cur + 1 < n) {
    open_media(cur + 1);
  } else if (mode == LOOP_LIST && n > 1) {
    open_media(0);
  } else {
    {
      std::lock_guard<std::mutex> l(engine.lock);
      engine.clock_value = media_clock();
      engine.paused = true;
      engine.ended = true;
      engine.wake.notify_all();
    }
    V().update_play_button(V().data);
  }
}

static void reset_screensaver(bool playing_video) {
  if (!playing_video || V().holds_inhibit(V().data)) return;
  int64_t now = g_get_monotonic_time();
  // At most one reset in 30 s, and none while the view holds an inhibit.
  if (now - engine.last_screensaver_reset <= 30000000) return;
  if (auto *d = static_cast<Display *>(V().x11_display(V().data))) XResetScreenSaver(d);
  engine.last_screensaver_reset = now;
}

gboolean engine_tick(gpointer) {
  // A closed item ends the timer here, which is why close_media leaves tick_id alone.
  if (!media_open()) {
    engine.tick_id = 0;
    return G_SOURCE_REMOVE;
  }
  bool shown = false, finished, keep, playing_video;
  int dropped = 0;
  {
    std::lock_guard<std::mutex> l(engine.lock);
    if (engine.video_stream >= 0) {
      shown = show_due_frames(&dropped);
    } else if (engine.need_first_frame) {
      // Without video there is no frame to wait for, so one redraw is requested and the flag is
      // cleared.
      engine.need_first_frame = false;
      shown = true;
    }
    finished = item_finished();
    // A paused item keeps ticking until its first frame or a pending seek is dealt with; after
    // that the timer ends and start_tick brings it back.
    keep = !engine.paused || engine.need_first_frame || engine.seek_pending;
    playing_video = engine.video_stream >= 0 && !engine.paused;
    debug_clock_line(shown, dropped);
  }
  // Everything from here runs after the lock is released, because end_of_item may lock the same
  // non-recursive mutex or join threads that need it.
  if (shown) V().redraw_video(V().data);
  if (finished) end_of_item();
  reset_screensaver(playing_video);
  // end_of_item may have opened the next item; tick_id is still set then, so start_tick added no
  // second timer and this one carries on.
  if (keep && media_open()) return G_SOURCE_CONTINUE;
  engine.tick_id = 0;
  return G_SOURCE_REMOVE;
}
