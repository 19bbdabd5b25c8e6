// The player engine: demux, video and audio threads under one lock, a
// four-slot frame ring and a 5 ms tick on the main loop that shows frames
// against a clock driven by the sound output.
#pragma once

#include <cairo.h>
#include <glib.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

struct AVFormatContext;
struct AVCodecContext;
struct AVPacket;
struct AVStream;
typedef struct _snd_pcm snd_pcm_t;

struct PacketNode {
  AVPacket *packet;  // null is the end-of-stream marker
  int serial;
  PacketNode *next;
};

struct PacketQueue {
  PacketNode *head = nullptr;
  PacketNode *tail = nullptr;
  int count = 0;
  int bytes = 0;
};

struct FrameSlot {
  uint8_t *pixels = nullptr;  // BGRA
  int width = 0, height = 0, stride = 0, capacity = 0;
  double pts = 0;
  int serial = 0;
};

enum { RING_SLOTS = 4 };

struct FrameRing {
  FrameSlot slots[RING_SLOTS];
  int read = 0;
  int count = 0;
  int has_current = 0;
};

enum LoopMode { LOOP_OFF, LOOP_LIST, LOOP_FILE };

// What the engine calls of the window and of the playlist.
struct PlayerView {
  void *data;
  // window
  void (*mark_current_row)(void *data);
  void (*reset_position_bar)(void *data);
  void (*update_empty_state)(void *data);
  void (*update_title)(void *data, const char *path);  // path may be null
  void (*update_play_button)(void *data);
  void (*set_video_mode)(void *data, bool music);
  void (*set_playlist_visible)(void *data, bool visible);
  void (*apply_pane_rule)(void *data);
  void (*fit_window_to_video)(void *data);
  void (*update_video_target_size)(void *data);
  void (*set_seek_range)(void *data, double upper, bool sensitive, double duration);
  void (*redraw_video)(void *data);
  bool (*music_view_shown)(void *data);
  bool (*playlist_visible)(void *data);
  void *(*x11_display)(void *data);  // Display * or null
  bool (*holds_inhibit)(void *data);
  // playlist
  int (*entry_count)(void *data);
  const char *(*entry_path)(void *data, int index);
  int (*current_index)(void *data);
  void (*set_current_index)(void *data, int index);
  bool (*playlist_index_valid)(void *data, int index);
  LoopMode (*loop_mode)(void *data);
};

struct PlayerEngine {
  std::mutex lock;
  std::condition_variable_any wake;
  AVFormatContext *format = nullptr;
  AVCodecContext *video_decoder = nullptr, *audio_decoder = nullptr;
  int video_stream = -1, audio_stream = -1;
  double start_time = 0, duration = 0, aspect = 16.0 / 9.0, frame_duration = 0.04;
  PacketQueue video_queue, audio_queue;
  int serial = 0;
  bool seek_pending = false;
  double seek_target = 0;
  double frame_floor = 0;
  bool input_ended = false, video_done = false, audio_done = false;
  double last_audio_end = 0;
  FrameRing ring;
  int target_width = 0, target_height = 0;
  bool need_first_frame = false;
  bool paused = false, clock_anchored = false, ended = false;
  double clock_value = 0;
  int64_t anchor_time = 0;
  double volume = 1.0;
  snd_pcm_t *pcm = nullptr;
  std::thread demux_thread, video_thread, audio_thread;
  cairo_surface_t *cover = nullptr;
  char *title = nullptr, *artist = nullptr, *album = nullptr;
  bool stop = false;
  // main thread only
  std::string error_text;
  guint tick_id = 0;
  int64_t last_screensaver_reset = 0;
  int64_t last_clock_line = 0;
  int shown_count = 0, dropped_count = 0;
};

extern PlayerEngine engine;

// Sets FFmpeg's log level from the debug switch and installs the view.
void engine_init(const PlayerView *view);
const PlayerView *engine_view();
bool media_open();
bool audio_output_active();  // lock held
// paused and ended, read under the lock (main thread).
bool engine_paused();
bool engine_ended();

void open_media(int index);
void close_media();
void select_media(int index);
void toggle_pause();
void seek_to(double seconds);
double current_position();
double media_clock();             // lock held
void clock_anchor(double value);  // lock held
void start_tick();
gboolean engine_tick(gpointer unused);
void on_volume_changed(double value);
char *media_tag(const char *key);  // g_free
AVCodecContext *open_decoder(AVStream *stream);

// Queue operations (lock held).
void queue_push(PacketQueue *q, AVPacket *packet);
AVPacket *queue_pop(PacketQueue *q, int *serial);
void queue_flush(PacketQueue *q);
bool queue_wait(PacketQueue *q, bool pausable, AVPacket **packet, int *serial);
void ring_advance();  // lock held

// Pure rules.
int frame_stride(int width);                // smallest multiple of 64 holding width * 4
double clamp_seek(double t, double duration);
void apply_gain(int16_t *samples, int count, double volume);  // volume cubed
int ring_next_index(const FrameRing &r);    // next frame to show
int ring_fill_index(const FrameRing &r);    // slot to fill
bool grow_slot(FrameSlot *slot, int height, int stride);
