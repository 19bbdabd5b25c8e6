/* A media-engine plug-in for the tests: it plays "video/mp4" and "audio/ogg",
 * refuses URLs that contain "missing", supports "video/webm" sources and
 * reports the state its control block holds. VELT_FAKE_MEDIA_SIZE sets the
 * record size (168 by default). */
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "fake_media.h"

/* Handles start at 1 because open answers 0 for failure. The remaining fields start as zero, so no
   frame is offered. */
static FakeMedia fake = {.next_handle = 1, .delay = -1};
/* Static storage keeps the record at a fixed address after velt_ext_init has returned. */
static MediaEngine record;

static void note(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
static void note(const char *fmt, ...) {
  /* Each call appends at the terminator, so a test empties the log by setting its first byte to 0.
     When the log is full the text is cut at its end, and the separator is added only if a byte is
     left for it. */
  size_t used = strlen(fake.log);
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(fake.log + used, sizeof fake.log - used, fmt, ap);
  va_end(ap);
  used = strlen(fake.log);
  if (used + 1 < sizeof fake.log) strcat(fake.log, ";");
}

static int32_t can_play(void *user, const char *type) {
  (void)user;
  note("can_play %s", type);
  return strcmp(type, "video/mp4") == 0 || strcmp(type, "audio/ogg") == 0;
}
static uint64_t open_url(void *user, const char *url, MediaHostFn fn, void *context) {
  (void)user;
  /* Logged before the refusal, so a test can also see a URL that was turned down. A refused open
     uses up no handle and keeps the host function of the open before it. */
  note("open %s", url);
  if (strstr(url, "missing")) return 0;
  fake.host = fn;
  fake.context = context;
  return fake.next_handle++;
}
static void close_h(uint64_t h) { note("close %llu", (unsigned long long)h); }
static void play(uint64_t h) { note("play %llu", (unsigned long long)h); }
static void pause_h(uint64_t h) { note("pause %llu", (unsigned long long)h); }
static void seek(uint64_t h, double t) { note("seek %llu %g", (unsigned long long)h, t); }
static void set_volume(uint64_t h, int32_t muted, double v) {
  note("set_volume %llu %d %g", (unsigned long long)h, muted, v);
}
static void get_state(uint64_t h, VeltMediaState *out) {
  (void)h;
  /* Counted instead of logged, since ticks and paints call it often and would bury the commands
     the tests compare. */
  fake.state_calls++;
  *out = fake.state;
}
static const uint8_t *frame(uint64_t h, int32_t *w, int32_t *hh) {
  note("frame %llu", (unsigned long long)h);
  *w = fake.frame_w, *hh = fake.frame_h;
  /* The pixels may be NULL, which tells the caller that there is no frame yet. */
  return fake.pixels;
}
static int32_t source_supported(void *user, const char *type) {
  (void)user;
  note("source_supported %s", type);
  return strcmp(type, "video/webm") == 0;
}
static uint64_t source_create(void *user) {
  (void)user;
  note("source_create");
  /* Shares the counter with open_url, so a source and a URL entry never get the same handle until
     a test resets it. */
  return fake.next_handle++;
}
static int32_t source_add(uint64_t h, const char *type) {
  note("source_add %llu %s", (unsigned long long)h, type);
  /* The 7 here and the 8 from source_append are unlike the usual 0, 1 and -1, so a test can tell
     that the engine's own result came back to the caller. */
  return 7;
}
static int32_t source_append(uint64_t h, uint32_t buffer, const uint8_t *data, uint64_t len, double a, double b,
                             double c) {
  /* The data has a length and need not end in a null byte, so the precision limits what is
     printed. */
  note("source_append %llu %u %.*s %g %g %g", (unsigned long long)h, buffer, (int)len, (const char *)data, a, b, c);
  return 8;
}
static int32_t source_buffered(uint64_t h, uint32_t buffer, double *ranges, uint32_t capacity) {
  note("source_buffered %llu %u %u", (unsigned long long)h, buffer, capacity);
  /* Two numbers, start and end, make up the one range. They are written only if both fit, but the
     range is counted either way, so a capacity of 0 with a null pointer works. */
  if (capacity >= 2) ranges[0] = 0, ranges[1] = 4.5;
  return 1;
}
static void source_control(uint64_t h, uint32_t op, uint32_t arg, double a, double b) {
  note("source_control %llu %u %u %g %g", (unsigned long long)h, op, arg, a, b);
}
static const uint8_t *frame_scaled(uint64_t h, int32_t want_w, int32_t want_h, int32_t bgra, int32_t *w, int32_t *hh,
                                   int32_t *flags) {
  /* The wanted size is only logged. The frame goes back in its own size, as an engine may do when
     it does not scale. */
  note("frame_scaled %llu %d %d %d", (unsigned long long)h, want_w, want_h, bgra);
  *w = fake.frame_w, *hh = fake.frame_h, *flags = fake.frame_flags;
  return fake.pixels;
}
static int32_t next_delay(uint64_t h) {
  (void)h;
  return fake.delay;
}

VELT_EXPORT int velt_ext_init(void) {
  const char *size = getenv("VELT_FAKE_MEDIA_SIZE");
  record.abi = 1;
  /* The slots below are filled in whatever the size is. The size alone tells the host how far it
     may read, which lets one plug-in act as engines of several record lengths. */
  record.size = size ? (uint32_t)atoi(size) : 168;
  record.kind = VELT_EXT_MEDIA;
  /* Through this pointer the tests reach the control block of the loaded plug-in. */
  record.user = &fake;
  record.can_play = can_play;
  record.open = open_url;
  record.close = close_h;
  record.play = play;
  record.pause = pause_h;
  record.seek = seek;
  record.set_volume = set_volume;
  record.get_state = get_state;
  record.frame = frame;
  record.source_supported = source_supported;
  record.source_create = source_create;
  record.source_add = source_add;
  record.source_append = source_append;
  record.source_buffered = source_buffered;
  record.source_control = source_control;
  record.frame_scaled = frame_scaled;
  record.next_delay = next_delay;
  return velt_ext_register((Ext *)&record);
}
