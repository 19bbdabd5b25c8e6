// The media list, opening, commands, media sources and clicks.
#include "media/media.h"

#include <stdlib.h>
#include <string.h>

#include "ext/ext.h"
#include "layout/layout.h"
#include "paint/paint.h"
#include "style/style.h"

namespace {

// Ties each opened video or audio element to an engine and a handle in a per-document list, and
// turns calls on the element into calls on engine slots. Play or toggle on an element without an
// entry resolves its URL and offers it to the registered engines in turn; the first non-zero
// handle wins. Such entries own the request the engine fetches through, while media-source entries
// have none, which is how source_entry tells them apart. Adding can move the array and forgetting
// shifts it, so an entry pointer holds only until the next of either.
enum { PLAY = 0, PAUSE = 1, TOGGLE = 2, SEEK = 3, VOLUME = 4, MUTE = 5, FORGET = 6 };

MediaList *list_of(Node *document) { return static_cast<MediaList *>(document->d1.doc->media); }

// The n-th kind-6 record long enough for the base slots, or NULL.
const MediaEngine *engine_at(int *n) {
  // *n moves past the record returned, so a caller starts at 0 and calls again for the next
  // engine.
  while (Ext *e = velt_ext_get(VELT_EXT_MEDIA, (*n)++))
    if (e->size >= MEDIA_RECORD_BASE) return reinterpret_cast<const MediaEngine *>(e);
  return nullptr;
}

// Size is tested first: source_control ends at 0x90 + 8 = 152 bytes, which is MEDIA_RECORD_SOURCE,
// and a shorter record has no such slot to read.
bool has_source_slots(const MediaEngine *e) {
  return e->size >= MEDIA_RECORD_SOURCE && e->source_control;
}

// Takes over request. Both callers make sure the element has no entry yet, since media_entry stops
// at the first match.
MediaEntry *entry_add(Node *element, const MediaEngine *engine, uint64_t handle, MediaRequest *request) {
  DocumentData *d = node_docdata(element);
  MediaList *list = static_cast<MediaList *>(d->media);
  if (!list) {
    list = static_cast<MediaList *>(xmalloc(sizeof *list));
    memset(list, 0, sizeof *list);
    d->media = list;
  }
  if (list->count == list->capacity) {
    // Capacity goes 4, 8, 16 and so on; xrealloc may move the array, which ends the life of
    // earlier entry pointers.
    list->capacity = list->capacity ? list->capacity * 2 : 4;
    list->entries = static_cast<MediaEntry *>(xrealloc(list->entries, sizeof(MediaEntry) * list->capacity));
  }
  MediaEntry *m = &list->entries[list->count++];
  memset(m, 0, sizeof *m);
  m->request = request;
  m->element = element;
  m->engine = engine;
  m->handle = handle;
  // The first tick compares against this state, so an engine that is already playing by then
  // yields a "playing" event.
  m->last.paused = 1;
  // Marks the frame as not fetched in any pass; media_frame returns early when this equals
  // paint_pass.
  m->frame_pass = -1;
  engine->set_volume(handle, velt_element_get_attr(element, "muted") != nullptr, 1.0);
  return m;
}

void request_free(MediaRequest *r) {
  if (!r) return;
  free(r->page_url);
  free(r);
}

// The engine holds the request as its fetch context, so the handle is closed before the request is
// freed.
void entry_close(MediaEntry *m) {
  m->engine->close(m->handle);
  request_free(m->request);
}

int32_t host_request(void *context, const Request *request, Response *response) {
  const MediaRequest *r = static_cast<const MediaRequest *>(context);
  // The engine's request is const, so the page URL is put into a shallow copy.
  Request copy = *request;
  copy.page_url = r->page_url;
  return r->fn(r->user, &copy, response);
}

bool nonempty(const char *s) { return s && *s; }

// The element's src, else the first playable source child's (HTML standard, "resource selection").
const char *pick_source(const Node *element) {
  const char *src = velt_element_get_attr(element, "src");
  if (nonempty(src)) return src;
  for (const Node *c = element->first_child; c; c = c->next_sibling) {
    if (!html_tag_is(c, "source")) continue;
    src = velt_element_get_attr(c, "src");
    const char *type = velt_element_get_attr(c, "type");
    // A child without a type is accepted untested; one with a type needs an engine that claims it.
    if (nonempty(src) && (!type || velt_media_can_play(type))) return src;
  }
  return nullptr;
}

// The caller frees the result; NULL means that no source was picked.
char *resolve_source(Node *element, const StyleOptions *options) {
  const char *src = pick_source(element);
  if (!src) return nullptr;
  char *base = document_base(element->document, options->document_url);
  char *url = velt_url_resolve(base, src);
  free(base);
  return url;
}

MediaEntry *entry_open(Node *element) {
  const StyleOptions *options = style_saved_options(element);
  if (!options || !options->media_request) return nullptr;
  char *url = resolve_source(element, options);
  if (!url) return nullptr;
  // Made before the first open, because an engine may fetch while still inside open. An engine
  // that returns 0 leaves it to be offered to the next, and it is freed below if none takes it.
  auto *r = static_cast<MediaRequest *>(xmalloc(sizeof(MediaRequest)));
  r->fn = options->media_request;
  r->user = options->media_request_user;
  const char *page = options->document_url ? options->document_url : "about:blank";
  // Copied because the request lives as long as the entry.
  r->page_url = xstrndup(page, strlen(page));
  MediaEntry *m = nullptr;
  int n = 0;
  while (const MediaEngine *e = engine_at(&n)) {
    if (!e->open) continue;
    if (uint64_t h = e->open(e->user, url, host_request, r)) {
      m = entry_add(element, e, h, r);
      break;
    }
  }
  free(url);
  if (!m) request_free(r);
  return m;
}

void run_command(MediaEntry *m, int32_t command, double value) {
  const MediaEngine *e = m->engine;
  int muted = velt_element_get_attr(m->element, "muted") != nullptr;
  VeltMediaState s;
  switch (command) {
    case PLAY:
      e->play(m->handle);
      break;
    case PAUSE:
      e->pause(m->handle);
      break;
    case TOGGLE:
      // Asks the engine rather than using m->last, which is only as fresh as the last tick. An
      // ended medium counts as stopped, so toggling plays it.
      media_state(m, &s);
      (s.paused || s.ended ? e->play : e->pause)(m->handle);
      break;
    case SEEK:
      e->seek(m->handle, value);
      break;
    case VOLUME:
      e->set_volume(m->handle, muted, value);
      break;
    case MUTE:
      e->set_volume(m->handle, value != 0, 1.0);
      break;
  }
}

// The entry of a media source made by velt_media_source_open, or NULL.
MediaEntry *source_entry(Node *element) {
  MediaEntry *m = media_element(element) ? media_entry(element) : nullptr;
  return m && !m->request ? m : nullptr;
}

float clampf(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

int media_element(const Node *node) {
  return html_tag_is(node, "video") || html_tag_is(node, "audio");
}

// Matches by element pointer. The result points into the array: look it up again after an add or
// forget.
MediaEntry *media_entry(Node *element) {
  MediaList *list = element && element->document ? list_of(element->document) : nullptr;
  if (!list) return nullptr;
  for (int32_t i = 0; i < list->count; i++)
    if (list->entries[i].element == element) return &list->entries[i];
  return nullptr;
}

void media_state(const MediaEntry *m, VeltMediaState *out) {
  // Fields the engine leaves unset read as zero.
  memset(out, 0, sizeof *out);
  m->engine->get_state(m->handle, out);
}

void media_free(Node *document) {
  DocumentData *d = document->d1.doc;
  MediaList *list = static_cast<MediaList *>(d->media);
  // Cleared before the entries are closed, so a lookup made meanwhile finds no list instead of
  // half-closed entries.
  d->media = nullptr;
  if (!list) return;
  for (int32_t i = 0; i < list->count; i++) entry_close(&list->entries[i]);
  free(list->entries);
  free(list);
}

int media_forget(Node *element) {
  MediaEntry *m = media_entry(element);
  if (!m) return 0;
  MediaList *list = list_of(element->document);
  entry_close(m);
  int32_t i = static_cast<int32_t>(m - list->entries);
  // Closes the gap and keeps the order: with 4 entries and i = 1, the 4 - 1 - 1 = 2 later ones
  // move down.
  memmove(m, m + 1, sizeof(MediaEntry) * (list->count - i - 1));
  list->count--;
  return 0;
}

int media_size(Node *element, float *w, float *h) {
  MediaEntry *m = media_entry(element);
  // Uses the size from the last tick, not a fresh one, so the size changes together with the
  // relayout that tick asks for. Until a tick has seen a width, the poster's size stands in.
  if (m && m->last.video_width > 0) {
    *w = static_cast<float>(m->last.video_width);
    *h = static_cast<float>(m->last.video_height);
    return 1;
  }
  const char *poster = velt_element_get_attr(element, "poster");
  ImageEntry *image = poster ? image_get(element->document, poster) : nullptr;
  if (!image) return 0;
  *w = static_cast<float>(image->width);
  *h = static_cast<float>(image->height);
  return 1;
}

int velt_media_can_play(const char *type) {
  if (!type) return 0;
  int n = 0;
  while (const MediaEngine *e = engine_at(&n))
    if (e->can_play && e->can_play(e->user, type)) return 1;
  return 0;
}

int velt_media_control(Node *element, int32_t command, double value) {
  if (!media_element(element)) return -1;
  MediaEntry *m = media_entry(element);
  // Only play and toggle open an element; other commands without an entry fail with -1, so a seek
  // or volume set before that is not remembered.
  if (!m && (command == PLAY || command == TOGGLE)) m = entry_open(element);
  if (!m) return -1;
  if (command == FORGET) return media_forget(element);
  run_command(m, command, value);
  return 0;
}

int velt_media_get_state(Node *element, VeltMediaState *out) {
  MediaEntry *m = media_element(element) ? media_entry(element) : nullptr;
  if (!m || !out) return -1;
  media_state(m, out);
  return 0;
}

int velt_media_source_supported(const char *type) {
  if (!type) return 0;
  int n = 0;
  while (const MediaEngine *e = engine_at(&n))
    if (has_source_slots(e) && e->source_supported && e->source_supported(e->user, type)) return 1;
  return 0;
}

int velt_media_source_open(Node *element) {
  if (!media_element(element)) return -1;
  // Drops the old entry first, so the element ends up with no entry when every engine declines.
  media_forget(element);
  int n = 0;
  while (const MediaEngine *e = engine_at(&n)) {
    if (!has_source_slots(e) || !e->source_create) continue;
    if (uint64_t h = e->source_create(e->user)) {
      entry_add(element, e, h, nullptr);
      return 0;
    }
  }
  return -1;
}

int32_t velt_media_source_add(Node *element, const char *type) {
  MediaEntry *m = source_entry(element);
  if (!m || !m->engine->source_add) return -1;
  return m->engine->source_add(m->handle, type);
}

int32_t velt_media_source_append(Node *element, uint32_t buffer, const uint8_t *data, uint64_t len, double a,
                                 double b, double c) {
  MediaEntry *m = source_entry(element);
  if (!m || !m->engine->source_append) return -1;
  return m->engine->source_append(m->handle, buffer, data, len, a, b, c);
}

int32_t velt_media_source_buffered(Node *element, uint32_t buffer, double *ranges, uint32_t capacity) {
  MediaEntry *m = source_entry(element);
  // Without an entry or slot this reports 0, where add and append report -1.
  if (!m || !m->engine->source_buffered) return 0;
  return m->engine->source_buffered(m->handle, buffer, ranges, capacity);
}

int velt_media_source_control(Node *element, uint32_t op, uint32_t arg, double a, double b) {
  // The slot needs no test here: entries without a request come from velt_media_source_open, which
  // takes only engines that pass has_source_slots.
  MediaEntry *m = source_entry(element);
  if (!m) return -1;
  m->engine->source_control(m->handle, op, arg, a, b);
  return 0;
}

// A click in the control bar's track seeks; any other click toggles.
int velt_media_click(Node *element, float x, float y) {
  if (!media_element(element)) return 0;
  float left, top, w, h;
  if (velt_element_rect(element, &left, &top, &w, &h) != 0) return 0;
  MediaEntry *m = media_entry(element);
  // The bar is the bottom 32 px; its left 32 px hold the play glyph and are left out, so a click
  // there toggles.
  bool in_bar = y >= top + h - 32 && y < top + h && x >= left + 32 && x < left + w;
  if (m && in_bar && velt_element_get_attr(element, "controls")) {
    VeltMediaState s;
    media_state(m, &s);
    // The track starts 32 px in and stops 8 px before the right edge, as control_bar draws it.
    // With w = 200 it is 160 wide, so a click 112 px from the left gives 80 / 160 = 0.5, or 30 s
    // of 60. Without a known duration the click is still consumed but seeks nowhere.
    if (s.duration > 0 && w > 48)
      m->engine->seek(m->handle, s.duration * clampf((x - left - 32) / (w - 32 - 8), 0, 1));
    return 1;
  }
  return velt_media_control(element, TOGGLE, 0) == 0;
}
