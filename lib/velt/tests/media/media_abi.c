/* A kind-6 engine (168-byte record) and a logging kind-5 engine in C against
 * libvelt.so: source selection, the first events, and freeing a playing
 * video before the next tick. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "media/engine.h"
#include "velt.h"

/* Both engines write to this one string, so it also shows the order of media calls relative to
   script events. */
static char log_text[2048];
static VeltMediaState state;

static void add(const char *word, const char *text) {
  /* Text that no longer fits is cut, and the string stays terminated, so the next strlen stays
     within the array. */
  size_t n = strlen(log_text);
  snprintf(log_text + n, sizeof log_text - n, "%s%s;", word, text);
}

static int32_t can_play(void *user, const char *type) {
  (void)user;
  return strcmp(type, "video/mp4") == 0;
}
static uint64_t open_url(void *user, const char *url, MediaHostFn fn, void *context) {
  (void)user, (void)fn, (void)context;
  add("open ", url);
  /* The handle the other slots look for: they log " 9" when they get it back and " ?" for another
     value. */
  return 9;
}
static void close_h(uint64_t h) { add("close", h == 9 ? " 9" : " ?"); }
static void play(uint64_t h) { add("play", h == 9 ? " 9" : " ?"); }
static void pause_h(uint64_t h) { add("pause", h == 9 ? " 9" : " ?"); }
static void seek(uint64_t h, double t) { (void)h, (void)t; }
static void set_volume(uint64_t h, int32_t muted, double v) {
  (void)h;
  add(muted ? "set_volume 1" : "set_volume 0", v == 1.0 ? " 1" : " ?");
}
static void get_state(uint64_t h, VeltMediaState *out) {
  (void)h;
  *out = state;
}
static const uint8_t *frame(uint64_t h, int32_t *w, int32_t *hh) {
  (void)h, (void)w, (void)hh;
  return NULL;
}
static int32_t next_delay(uint64_t h) {
  (void)h;
  return -1;
}

/* Only the address is used, as a script handle that is not null. */
static int handle;
static void *create(void *user, Node *doc, const char *base, const ScriptHost *host) {
  (void)user, (void)doc, (void)base, (void)host;
  return &handle;
}
static int32_t event(void *h, Node *target, const ScriptEvent *ev) {
  (void)h;
  /* Events for other targets are left out, so that the expected strings hold nothing but the
     video's own. */
  if (target && strcmp(velt_element_name(target), "video") == 0) add(ev->type, "");
  return 0;
}
static int media_request(void *user, const Request *req, Response *resp) {
  (void)user, (void)req, (void)resp;
  /* open_url ignores the host function it is given, so the engine asks for no data through this
     one. */
  return -1;
}

static int check(const char *want) {
  /* The log is emptied only on a match. After a mismatch the old text stays, and later checks fail
     as well until one matches the whole of it. */
  if (strcmp(log_text, want) == 0) {
    log_text[0] = 0;
    return 0;
  }
  fprintf(stderr, "got  %s\nwant %s\n", log_text, want);
  return 1;
}

int main(void) {
  /* Being static, the record starts as zeros, so its source slots and frame_scaled are null
     although a size of 168 covers them. */
  static MediaEngine media;
  media.abi = 1, media.size = 168, media.kind = VELT_EXT_MEDIA;
  media.can_play = can_play, media.open = open_url, media.close = close_h, media.play = play;
  media.pause = pause_h, media.seek = seek, media.set_volume = set_volume, media.get_state = get_state;
  media.frame = frame, media.next_delay = next_delay;
  static Ext script;
  script.abi = 1, script.size = 64, script.kind = VELT_EXT_SCRIPT;
  /* Slots 0 and 3 of the script record are create and event. The casts only fit the shared slot
     type, so the signatures must match what the host calls. */
  script.slot[0] = (VeltExtFn)create;
  script.slot[3] = (VeltExtFn)event;
  if (velt_ext_register((Ext *)&media) != 0 || velt_ext_register(&script) != 0) return 1;

  /* The empty src must be passed over, and the ogg source refused by can_play, before b.mp4 is
     opened relative to the document's URL. */
  const char page[] =
      "<div><video src=''><source src=a.ogv type=video/ogg><source src=b.mp4 type=video/mp4></video></div>";
  Node *doc = velt_html_parse(page, sizeof page - 1, NULL);
  StyleOptions options;
  memset(&options, 0, sizeof options);
  options.document_url = "http://m.test/p/index.html";
  options.media_request = media_request;
  velt_style_document(doc, &options);
  velt_layout_document(doc, 800, 600);
  ScriptHost host;
  memset(&host, 0, sizeof host);
  if (velt_script_start(doc, options.document_url, &host) != 0) return 1;
  int32_t count = 0;
  Node **found = velt_query(doc, "video", 1, &count);
  if (count != 1) return 1;
  Node *video = found[0];
  /* Frees the result array alone; the nodes still belong to the document, and video is used below. */
  free(found);

  int failed = 0;
  /* Command 1 is pause. With nothing opened yet it must fail without reaching the engine, while
     command 0, play, opens. */
  if (velt_media_control(video, 1, 0) != -1) failed = 1;
  failed |= check("");
  if (velt_media_control(video, 0, 0) != 0) failed = 1;
  failed |= check("open http://m.test/p/b.mp4;set_volume 0 1;play 9;");
  /* A known duration for the first time brings the whole run of loading events in one tick. As
     playback is paused, the tick asks for no further one and returns -1. */
  state.paused = 1, state.duration = 10;
  int32_t flags = -1;
  if (velt_media_tick(doc, &flags) != -1 || flags != 0) failed = 1;
  failed |= check("durationchange;loadedmetadata;loadeddata;canplay;canplaythrough;");
  state.paused = 0;
  /* Freeing the parent takes the playing video with it, and the engine's handle must be closed at
     once. The tick after it must not touch the freed node or its entry. */
  velt_node_free(velt_node_parent(video));
  failed |= check("close 9;");
  if (velt_media_tick(doc, &flags) != -1 || flags != 0) failed = 1;
  failed |= check("");
  velt_node_free(doc);
  return failed;
}
