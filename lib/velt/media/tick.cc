// The media tick: engine states turned into repaints, relayouts, timer
// delays and media events.
#include <math.h>
#include <string.h>

#include <vector>

#include "layout/layout.h"
#include "media/media.h"

namespace {

// Polls the engine of each entry, compares the state with that of the previous tick and gathers
// the differences into one result: events, a repaint area, a relayout request and the shortest
// delay until the next tick. Events are queued during the walk and sent after it, because handlers
// may change the list being walked. Flags and rectangle are written before the handlers run.
struct Queued {
  Node *element;
  const char *type;
};

// Gathered over all entries. A delay of -1 means no further tick is asked for; the corners count
// only once repaint is set.
struct TickResult {
  bool relayout = false;
  bool repaint = false;
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int32_t delay = -1;
  std::vector<Queued> events;
};

// In its document's tree, across shadow roots.
bool connected(const Node *n) {
  while (n && n->type != VELT_DOCUMENT) n = node_is_shadow_root(n) ? n->d1.host : n->parent;
  // Running out of parents before reaching a document means the node was removed.
  return n != nullptr;
}

void add_repaint(TickResult *r, Node *element) {
  float x, y, w, h;
  Box *b = element_box(element);
  if (b && b->kind == BOX_REPLACED) {
    x = b->x, y = b->y, w = b->w, h = b->h;
  } else if (velt_element_rect(element, &x, &y, &w, &h) != 0) {
    return;
  }
  if (!(w > 0) || !(h > 0)) return;
  // The first area sets the corners; a union with the initial zeros would stretch it to the
  // document's origin.
  if (!r->repaint) {
    r->x0 = x, r->y0 = y, r->x1 = x + w, r->y1 = y + h;
  } else {
    r->x0 = fminf(r->x0, x), r->y0 = fminf(r->y0, y);
    r->x1 = fmaxf(r->x1, x + w), r->y1 = fmaxf(r->y1, y + h);
  }
  r->repaint = true;
}

void queue_duration(TickResult *r, Node *e, const VeltMediaState &was, const VeltMediaState &now) {
  if (now.duration == was.duration && !isnan(now.duration)) return;
  if (!(now.duration > 0)) return;
  r->events.push_back({e, "durationchange"});
  // Going from 0 to 12.5 sends durationchange and the four loading events, while 12.5 to 13 sends
  // durationchange alone.
  if (was.duration <= 0)
    for (const char *type : {"loadedmetadata", "loadeddata", "canplay", "canplaythrough"})
      r->events.push_back({e, type});
}

void queue_events(TickResult *r, MediaEntry *m, const VeltMediaState &now) {
  const VeltMediaState &was = m->last;
  Node *e = m->element;
  queue_duration(r, e, was, now);
  // A pause change hides a waiting change in the same tick, so "playing" isn't queued twice.
  if (now.paused != was.paused)
    r->events.push_back({e, now.paused ? "pause" : "playing"});
  else if (now.waiting != was.waiting && !now.paused)
    r->events.push_back({e, now.waiting ? "waiting" : "playing"});
  if (now.seek_counter != was.seek_counter) r->events.push_back({e, "seeked"});
  // With 1.0 reported last, 1.2 is silent, 1.25 reports, and so does 0.5 after a jump back.
  if (now.time < m->time_reported || now.time >= m->time_reported + 0.25) {
    r->events.push_back({e, "timeupdate"});
    m->time_reported = now.time;
  }
  if (now.ended && !was.ended) {
    // Brings the reported time up to the end before "ended": last reported 9.9, ending at 10.0.
    if (now.time != m->time_reported) r->events.push_back({e, "timeupdate"});
    m->time_reported = now.time;
    r->events.push_back({e, "ended"});
  }
  if (now.error && !was.error) r->events.push_back({e, "error"});
}

int32_t entry_delay(const MediaEntry *m, const VeltMediaState &s) {
  if (!s.paused && !s.ended && !s.error) {
    const MediaEngine *e = m->engine;
    int32_t d = e->size >= MEDIA_RECORD_DELAY && e->next_delay ? e->next_delay(m->handle) : -1;
    // While playing, the wait stays within 1 to 20: 0 becomes 1, and 35 or a negative answer
    // becomes 20.
    if (d >= 0 && d <= 20) return d < 1 ? 1 : d;
    return 20;
  }
  // An idle media source is still polled, at 250; an idle URL entry asks for no tick.
  return !m->request && !s.error && !s.ended ? 250 : -1;
}

void tick_entry(TickResult *r, MediaEntry *m) {
  VeltMediaState now;
  media_state(m, &now);
  // A removed element stops playing (HTML standard, "removing steps" of media elements).
  if (!now.paused && !connected(m->element)) {
    m->engine->pause(m->handle);
    // Read again so the comparison below sees the pause and queues its event.
    media_state(m, &now);
  }
  if (now.frame_counter != m->last.frame_counter) add_repaint(r, m->element);
  bool video = strcmp(m->element->name, "video") == 0;
  if (video && (now.video_width != m->last.video_width || now.video_height != m->last.video_height)) {
    node_docdata(m->element)->generation++;
    layout_touch(m->element);
    r->relayout = true;
  }
  queue_events(r, m, now);
  // Must follow the comparisons above, which need the old state. media_size reads the new size
  // from here in the relayout.
  m->last = now;
  int32_t d = entry_delay(m, now);
  if (d >= 0 && (r->delay < 0 || d < r->delay)) r->delay = d;
}

// Handlers may change the list or free elements: only elements that still
// have an entry get their events.
void dispatch(Node *document, const std::vector<Queued> &events) {
  for (const Queued &q : events) {
    if (!media_entry(q.element)) continue;
    ScriptEvent ev;
    memset(&ev, 0, sizeof ev);
    ev.type = q.type;
    velt_script_event(document, q.element, &ev);
  }
}

}  // namespace

int32_t velt_media_tick_rect(Node *document, int32_t *flags, float rect[4]) {
  if (flags) *flags = 0;
  if (!document || document->type != VELT_DOCUMENT) return -1;
  MediaList *list = static_cast<MediaList *>(document->d1.doc->media);
  TickResult r;
  for (int32_t i = 0; list && i < list->count; i++) tick_entry(&r, &list->entries[i]);
  // A relayout outranks a repaint, and the rectangle is filled in only for a repaint alone.
  int32_t f = r.relayout ? 1 : r.repaint ? 2 : 0;
  if (f == 2 && rect) {
    rect[0] = r.x0, rect[1] = r.y0, rect[2] = r.x1 - r.x0, rect[3] = r.y1 - r.y0;
  }
  if (flags) *flags = f;
  dispatch(document, r.events);
  return r.delay;
}

int32_t velt_media_tick(Node *document, int32_t *flags) {
  float rect[4];
  int32_t f = 0;
  int32_t delay = velt_media_tick_rect(document, &f, rect);
  // Folds relayout (1) and repaint (2) into a plain 1.
  if (flags) *flags = f != 0;
  return delay;
}
