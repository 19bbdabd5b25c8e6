/* libvelt: the web engine's public interface (C ABI).
 *
 * Nodes are opaque handles owned by their document. Failures are reported by
 * -1 or NULL; strings returned as "new" are released by the caller with free().
 * Strings returned as "borrowed" belong to the node and live as long as it. */
#ifndef VELT_H
#define VELT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VELT_EXPORT __attribute__((visibility("default")))

typedef struct Node Node;

/* Node types. */
enum {
  VELT_DOCUMENT = 1,
  VELT_FRAGMENT = 2, /* also shadow roots */
  VELT_DOCTYPE = 3,
  VELT_ELEMENT = 4,
  VELT_TEXT = 5,
  VELT_COMMENT = 6
};

/* Namespace codes: elements 1-3, attributes 0 or 4-6. */
enum {
  VELT_NS_NONE = 0,
  VELT_NS_HTML = 1,
  VELT_NS_SVG = 2,
  VELT_NS_MATHML = 3,
  VELT_NS_XLINK = 4,
  VELT_NS_XML = 5,
  VELT_NS_XMLNS = 6
};

/* Static text, not to be freed. */
VELT_EXPORT const char *velt_version(void);

/* Creation: new nodes belong to the document and have no parent. */
VELT_EXPORT Node *velt_document_new(void);
VELT_EXPORT Node *velt_document_fragment_new(Node *document);
VELT_EXPORT Node *velt_element_new(Node *document, int ns, const char *name);
VELT_EXPORT Node *velt_text_new(Node *document, const char *bytes, size_t len);
VELT_EXPORT Node *velt_comment_new(Node *document, const char *bytes, size_t len);

/* Read accessors; a node of the wrong type gives the neutral value. */
VELT_EXPORT int velt_node_get_type(const Node *node);
VELT_EXPORT Node *velt_node_document(const Node *node);
VELT_EXPORT Node *velt_node_parent(const Node *node);
VELT_EXPORT Node *velt_node_first_child(const Node *node);
VELT_EXPORT Node *velt_node_last_child(const Node *node);
VELT_EXPORT Node *velt_node_next_sibling(const Node *node);
VELT_EXPORT Node *velt_node_prev_sibling(const Node *node);
VELT_EXPORT int velt_document_quirks(const Node *node);
VELT_EXPORT const char *velt_document_charset(const Node *node); /* borrowed */
VELT_EXPORT Node *velt_document_element(const Node *node);
VELT_EXPORT uint64_t velt_document_generation(const Node *node);
VELT_EXPORT const char *velt_doctype_name(const Node *node);      /* borrowed */
VELT_EXPORT const char *velt_doctype_public_id(const Node *node); /* borrowed */
VELT_EXPORT const char *velt_doctype_system_id(const Node *node); /* borrowed */
VELT_EXPORT const char *velt_element_name(const Node *node);      /* borrowed */
VELT_EXPORT int velt_element_ns(const Node *node);
VELT_EXPORT int velt_element_attr_count(const Node *node);
VELT_EXPORT const char *velt_element_attr_name(const Node *node, int i);  /* borrowed */
VELT_EXPORT const char *velt_element_attr_value(const Node *node, int i); /* borrowed */
VELT_EXPORT int velt_element_attr_ns(const Node *node, int i);
VELT_EXPORT const char *velt_element_get_attr(const Node *node, const char *name); /* borrowed */
VELT_EXPORT Node *velt_template_content(const Node *node);
VELT_EXPORT const char *velt_node_data(const Node *node, size_t *len); /* borrowed */
VELT_EXPORT void *velt_node_user(const Node *node);
/* A subtree holding a node with a user pointer is only detached by velt_node_free. */
VELT_EXPORT void velt_node_set_user(Node *node, void *user);

/* Changes. */
VELT_EXPORT int velt_element_set_attr(Node *element, const char *name, const char *value);
VELT_EXPORT int velt_element_remove_attr(Node *element, const char *name);
VELT_EXPORT int velt_node_set_data(Node *node, const char *bytes, size_t len);
VELT_EXPORT int velt_node_insert_before(Node *parent, Node *child, Node *reference);
VELT_EXPORT int velt_node_append(Node *parent, Node *child);
VELT_EXPORT void velt_node_remove(Node *node);
VELT_EXPORT int velt_node_adopt(Node *document, Node *node);
/* The copy belongs to the node's document; NULL for a document. */
VELT_EXPORT Node *velt_node_clone(const Node *node, int deep);
/* Releases the node and its subtree (a document: everything it owns). */
VELT_EXPORT void velt_node_free(Node *node);

/* Shadow roots, slots and custom element state. */
VELT_EXPORT Node *velt_attach_shadow(Node *element, int open);
VELT_EXPORT Node *velt_shadow_root(const Node *node);
VELT_EXPORT Node *velt_shadow_host(const Node *node);
VELT_EXPORT int velt_shadow_open(const Node *node);
VELT_EXPORT int velt_shadow_claim(Node *node);
/* Copies the text; NULL or "" clears it. */
VELT_EXPORT void velt_shadow_css(Node *shadow, const char *text);
VELT_EXPORT Node *velt_assigned_slot(const Node *node);
VELT_EXPORT void velt_element_set_defined(Node *element);
/* Copies the text; NULL or "" removes the states. */
VELT_EXPORT void velt_element_set_states(Node *element, const char *states);

/* HTML parsing. Options may be NULL (all defaults). */
typedef struct ParseOptions {
  const char *transport_label; /* charset label from the transport, or NULL */
  int32_t scripting;           /* non-zero: noscript is raw text */
} ParseOptions;
/* A new document (never NULL) with at least html, head and body; the caller
 * frees it with velt_node_free. */
VELT_EXPORT Node *velt_html_parse(const char *bytes, size_t len, const ParseOptions *options);
/* A new fragment of the document holding the markup parsed in the context of
 * an element of namespace ns and name; the caller owns it. The document's
 * charset is left as it is. */
VELT_EXPORT Node *velt_html_parse_fragment(Node *document, int ns, const char *name, const char *bytes,
                                           size_t len, const ParseOptions *options);

/* Serialisation and dumps: new text; *len (when given) gets its length. */
VELT_EXPORT char *velt_node_serialize(const Node *node, int outer, size_t *len);
VELT_EXPORT char *velt_node_dump(const Node *node, size_t *len);
/* The dump with the listed computed properties (comma-separated) after each
 * element's attributes. */
VELT_EXPORT char *velt_node_dump_style(const Node *node, const char *properties, size_t *len);
/* The elements below the node (its scope when an element) that match the
 * selector list, in document order, at most max (0: all), NULL-terminated and
 * new; NULL with count 0 when the list does not parse. */
VELT_EXPORT Node **velt_query(Node *node, const char *selectors, int32_t max, int32_t *count);
/* 1 when the element matches the selector list (it is the scope), 0 when it
 * does not or is no element, -1 when the list is empty or does not parse. */
VELT_EXPORT int velt_element_matches(const Node *node, const char *selectors);

/* Styles again after changes (and lays out again when a layout was made):
 * 1 when it did, 0 when nothing changed. */
VELT_EXPORT int velt_document_update(Node *document);
/* The media query against the document's media state: 1 or 0. */
VELT_EXPORT int velt_media_matches(const Node *node, const char *query);
/* A link element's sheet: 0 pending or not yet styled, 1 loaded or not a
 * style sheet, -1 failed; 0 for other nodes. */
VELT_EXPORT int velt_link_sheet(const Node *node);

/* Elements that gained an animation since the last call, in tree order, each
 * stored once (at most capacity); their number. */
VELT_EXPORT int velt_animations(Node *document, Node **elements, int32_t capacity);

/* Layout: 0, or -1 when the node is not a document or has no style database. */
VELT_EXPORT int velt_layout_document(Node *document, int32_t width, int32_t height);
/* Sets the document's scroll position and shifts sticky and fixed boxes again. */
VELT_EXPORT void velt_layout_scroll(Node *document, float x, float y);
/* The laid-out document's height, 0 without a layout. */
VELT_EXPORT float velt_layout_height(Node *document);
/* The box tree as new text, one line per box ("" without a layout). */
VELT_EXPORT char *velt_layout_dump(Node *document, size_t *len);
/* 1: text is measured in fixed proportions of the font size. */
VELT_EXPORT void velt_fonts_stub(int on);
/* Adds the faces found below dir: their number, or -1 when FreeType cannot
 * start. The default font folders are then no longer scanned. */
VELT_EXPORT int velt_fonts_add_dir(const char *dir);
/* The element at the point (document coordinates) in stacking order, or NULL. */
VELT_EXPORT Node *velt_hit_test(Node *document, float x, float y);
/* The node's border box (an inline box: the union of its pieces) in the
 * current layout: 0, or -1 when it has none. */
VELT_EXPORT int velt_element_rect(Node *node, float *x, float *y, float *width, float *height);
/* Scrolls a scroll container: 0, else -1; an element not laid out yet keeps
 * the offset for its first layout. */
VELT_EXPORT int velt_element_scroll(Node *element, float x, float y);
/* Scroll x, y, width, height, client width and height of a scroll
 * container: 0, else -1. */
VELT_EXPORT int velt_element_scroll_info(Node *element, float out[6]);
/* The document's element-scroll counter; it grows with every change. */
VELT_EXPORT uint64_t velt_layout_scrolls(Node *document);
/* Scrolls the nearest container under the point that can move by the wheel
 * deltas: that element, or NULL. */
VELT_EXPORT Node *velt_scroll_wheel(Node *document, float x, float y, float dx, float dy);

/* Damage: the rectangles (x, y, width, height, at most max) changed since the
 * last call, their number, or -1 for repaint everything (also the first call,
 * which starts tracking); the record is reset every time. */
VELT_EXPORT int velt_layout_damage(Node *document, float *rects, int32_t max);
/* Retries pending images: 0 none arrived, 1 repaint, 2 lay out again. */
VELT_EXPORT int velt_layout_images(Node *document);

/* Find in page: the number of matches of the needle (ASCII letters without
 * case); the rectangle of match number index when there is one. */
VELT_EXPORT int velt_find(Node *document, const char *needle, int32_t index, float *x, float *y, float *w,
                          float *h);
/* Selection between points (pts[0], pts[1]) and (pts[2], pts[3]) by type: 0
 * characters, 1 words, 2 blocks, 3 everything. velt_select writes at most
 * max rectangles (x, y, w, h) and returns their full number; velt_select_text
 * returns the text as new, or NULL when nothing is selected. */
VELT_EXPORT int velt_select(Node *document, const float pts[4], int32_t type, float *rects, int32_t max);
VELT_EXPORT char *velt_select_text(Node *document, const float pts[4], int32_t type);
/* The focus record: focused element, caret and anchor (byte offsets). */
VELT_EXPORT void velt_set_focus_range(Node *document, Node *element, int32_t anchor, int32_t caret);
VELT_EXPORT void velt_set_focus(Node *document, Node *element, int32_t position);
VELT_EXPORT Node *velt_get_focus(Node *document, int32_t *caret);
VELT_EXPORT int32_t velt_get_focus_anchor(Node *document);

/* URLs: the reference resolved against the base (NULL: none) as new text;
 * 1 when a page may change its address to the target without a load. */
VELT_EXPORT char *velt_url_resolve(const char *base, const char *reference);
VELT_EXPORT int velt_url_rewritable(const char *document_url, const char *target_url);

/* A request as network plug-ins and the host's HTTP client see it. */
typedef struct Request {
  const char *url;
  const char *method;  /* NULL: GET, or POST with a body */
  const char *headers; /* extra header lines separated by LF, or NULL */
  const char *body;
  uint64_t body_len;
  const char *page_url; /* NULL: the URL itself */
  uint32_t flags;       /* 1 no cookies, 2 private */
} Request;

/* An answer; every field is owned and released by velt_response_free. */
typedef struct Response {
  int32_t status;
  char *url; /* final URL, or NULL */
  char *headers;
  char *body;
  uint64_t len;
} Response;

/* The host's resource fetch: 0 with *data (then owned by the engine, freed
 * with free) and *len, 1 pending (asked again later), any other value failed. */
typedef int (*VeltFetchFn)(void *user, const char *url, uint8_t **data, size_t *len);
/* The host's network entry for media plug-ins; the style engine only keeps it. */
typedef int (*VeltMediaRequestFn)(void *user, const Request *request, Response *response);

/* What the host passes to style a document. */
typedef struct StyleOptions {
  int32_t viewport_width;  /* device px; not positive means 1024 */
  int32_t viewport_height; /* device px; not positive means 768 */
  int32_t dark;            /* prefers a dark colour scheme */
  int32_t print;           /* print media */
  int32_t scripting;       /* the media feature scripting */
  const char *document_url;
  VeltFetchFn fetch;
  void *fetch_user;
  const char *user_css; /* CSS text of the user origin, or NULL */
  VeltMediaRequestFn media_request;
  void *media_request_user;
  float zoom; /* not positive means 1 */
} StyleOptions;

#ifdef __cplusplus
static_assert(sizeof(StyleOptions) == 80 && offsetof(StyleOptions, document_url) == 24 &&
                  offsetof(StyleOptions, fetch) == 32 && offsetof(StyleOptions, user_css) == 48 &&
                  offsetof(StyleOptions, media_request) == 56 && offsetof(StyleOptions, zoom) == 72,
              "StyleOptions layout");
#else
_Static_assert(sizeof(StyleOptions) == 80, "StyleOptions layout");
#endif

/* Styling: 0, or -1 when the node is not a document. Options may be NULL
 * (1024 x 768 at zoom 1, no flags, no fetch, no user sheet). */
VELT_EXPORT int velt_style_document(Node *document, const StyleOptions *options);
/* The computed value of a property (or custom property) of the element's
 * style, or of its "before" or "after" pseudo-element, as new text; NULL when
 * there is no such style, property or value. */
VELT_EXPORT char *velt_computed_value(const Node *node, const char *pseudo, const char *name);

/* Plug-in kinds. */
enum {
  VELT_EXT_IMAGE = 1,
  VELT_EXT_PAGE = 2,
  VELT_EXT_NETWORK = 3,
  VELT_EXT_COOKIES = 4,
  VELT_EXT_SCRIPT = 5,
  VELT_EXT_MEDIA = 6
};

/* The record a plug-in registers. A callback at byte offset o (slot[(o-32)/8])
 * is used only when size > o + 7 and it is non-null. */
typedef void (*VeltExtFn)(void);
typedef struct Ext {
  uint32_t abi; /* below 0x10000 */
  uint32_t size;
  uint32_t kind;
  uint8_t reserved[12];
  void *user;
  VeltExtFn slot[24]; /* offsets 32 to 216 */
} Ext;

/* Plug-in entry point: int velt_ext_init(void), registering its records. */
VELT_EXPORT int velt_ext_register(Ext *ext);
VELT_EXPORT int velt_ext_load(const char *path);
VELT_EXPORT int velt_ext_load_dir(const char *dir);
VELT_EXPORT Ext *velt_ext_get(int kind, int n);
VELT_EXPORT int velt_ext_present(int kind);
VELT_EXPORT char *velt_ext_user_css(const char *host_css, const char *url);
VELT_EXPORT void velt_ext_document(Node *document, const char *url);
VELT_EXPORT int velt_ext_blocked(const Request *request);
VELT_EXPORT int velt_ext_fetch(const Request *request, Response *response);
VELT_EXPORT void velt_response_free(Response *response);
VELT_EXPORT char *velt_response_header(const Response *response, const char *name);
VELT_EXPORT char *velt_cookies_get(const char *url, const char *page_url, uint32_t flags);
VELT_EXPORT void velt_cookies_set(const char *url, const char *page_url, const char *value, uint32_t flags);
VELT_EXPORT void velt_cookies_policy(uint32_t mode);
VELT_EXPORT void velt_cookies_clear(uint32_t value);

/* Painting. A target is a pixel buffer with a clip, an opacity and an
 * optional coverage mask; pixels hold straight colour in the main target and
 * colour times alpha in an offscreen layer that started zeroed. */
typedef struct Box Box;
typedef struct ComputedStyle ComputedStyle;

typedef struct PaintTarget {
  uint8_t *pixels; /* pixel (0, 0); not owned */
  int32_t width, height;
  int32_t stride;
  float origin_x, origin_y; /* document point of pixel (0, 0)'s top-left corner */
  int32_t clip_x0, clip_y0, clip_x1, clip_y1; /* target pixels, ends exclusive */
  float opacity;
  int32_t bgra; /* non-zero: B, G, R, A */
  uint8_t *mask; /* one byte a pixel of the mask rectangle, or NULL */
  int32_t mask_x0, mask_y0, mask_x1, mask_y1;
  Box *probe; /* set: nothing is drawn */
} PaintTarget;

/* Horizontal radii top-left, top-right, bottom-right, bottom-left, then the vertical ones. */
typedef struct CornerRadii {
  float rx[4];
  float ry[4];
} CornerRadii;

#ifdef __cplusplus
static_assert(sizeof(PaintTarget) == 88 && offsetof(PaintTarget, width) == 8 &&
                  offsetof(PaintTarget, stride) == 16 && offsetof(PaintTarget, origin_x) == 20 &&
                  offsetof(PaintTarget, clip_x0) == 28 && offsetof(PaintTarget, opacity) == 44 &&
                  offsetof(PaintTarget, bgra) == 48 && offsetof(PaintTarget, mask) == 56 &&
                  offsetof(PaintTarget, mask_x0) == 64 && offsetof(PaintTarget, probe) == 80,
              "PaintTarget layout");
static_assert(sizeof(CornerRadii) == 32 && offsetof(CornerRadii, ry) == 16, "CornerRadii layout");
#else
_Static_assert(sizeof(PaintTarget) == 88, "PaintTarget layout");
_Static_assert(sizeof(CornerRadii) == 32, "CornerRadii layout");
#endif

/* Anti-aliased rectangles in document coordinates, colours R, G, B, A. */
VELT_EXPORT void fill_rect(PaintTarget *target, const uint8_t rgba[4], float x, float y, float w, float h);
VELT_EXPORT void fill_round(PaintTarget *target, const uint8_t rgba[4], float x, float y, float w, float h,
                            float radius);
/* A run of UTF-8 text in the style with its baseline at y. */
VELT_EXPORT void paint_text(PaintTarget *target, const ComputedStyle *style, const char *text, size_t len,
                            float x, float y);
/* Frees every cached glyph bitmap. */
VELT_EXPORT void glyph_cache_clear(void);

/* Text fields: the byte offset in the value of an input or textarea nearest
 * to the document point; the caret of a textarea moved a line up (0), down
 * (1), to its line's start (2) or end (3). -1 for other nodes or without a box. */
VELT_EXPORT int32_t velt_field_offset(Node *document, Node *element, float x, float y);
VELT_EXPORT int32_t velt_field_move(Node *document, Node *element, int32_t caret, int32_t direction);

/* The host's table handed to the script engine; it copies it. */
typedef struct ScriptHost {
  void *user;
  int32_t (*fetch)(void *user, const Request *request, Response *response, uint32_t flags);
  void (*window_request)(void *user, const char *url, int32_t type);
  void (*console)(void *user, int32_t level, const char *text);
  void (*viewport)(void *user, int32_t *width, int32_t *height, float *scroll_x, float *scroll_y);
  void (*set_scroll)(void *user, float x, float y);
  void (*history_url)(void *user, const char *url, int32_t push);
  uint64_t flags; /* request flag bits in the low 32 bits */
  void (*save_data)(void *user, const char *url, const char *name, const char *type, const char *data,
                    size_t len);
} ScriptHost;
#ifdef __cplusplus
static_assert(sizeof(ScriptHost) == 72 && offsetof(ScriptHost, flags) == 56, "ScriptHost layout");
#else
_Static_assert(sizeof(ScriptHost) == 72, "ScriptHost layout");
#endif

/* An event for the script engine: the type name, then details the host and
 * the engine agree on (zero for the events the engine fires itself). */
typedef struct ScriptEvent {
  const char *type;
  float x, y; /* page px */
  int32_t buttons;
  int32_t modifiers; /* 1 Shift, 2 Ctrl, 4 Alt, 8 Meta */
  const char *detail; /* key name, visibility state, or NULL */
} ScriptEvent;
#ifdef __cplusplus
static_assert(sizeof(ScriptEvent) == 32 && offsetof(ScriptEvent, x) == 8 && offsetof(ScriptEvent, detail) == 24,
              "ScriptEvent layout");
#else
_Static_assert(sizeof(ScriptEvent) == 32, "ScriptEvent layout");
#endif

/* Scripts, through the first script-engine plug-in (kind 5). Its slots: 32
 * void *create(void *ext_user, Node *document, const char *base_url, const
 * ScriptHost *copy); 40 void destroy(void *handle); 48 void run(void *handle,
 * Node *script, const char *text, size_t len, const char *url, int32_t
 * module); 56 int32_t event(void *handle, Node *target, const ScriptEvent *);
 * 64 int32_t tick(void *handle).
 * velt_script_start creates the document's instance and runs its scripts and
 * load events: 0, or -1 (not a document, already started, no engine, create
 * failed). The host table is copied. */
VELT_EXPORT int velt_script_start(Node *document, const char *base_url, const ScriptHost *host);
/* Runs a script element inserted after the start at once: 1 when it ran. */
VELT_EXPORT int velt_script_element(Node *element);
/* Marks the node as started, so that it never runs. */
VELT_EXPORT void velt_script_skip(Node *node);
/* The classic script element being run, or NULL. */
VELT_EXPORT Node *velt_script_current(const Node *document);
/* Hands an event to the engine (target NULL: the window): 1 when it answered
 * non-zero, else 0. */
VELT_EXPORT int velt_script_event(Node *document, Node *target, const ScriptEvent *event);
/* Runs due timers: the milliseconds to the next one, -1 for none. */
VELT_EXPORT int32_t velt_script_tick(Node *document);
/* Scripts: stops and frees the document's script instance, if any. */
VELT_EXPORT void velt_script_stop(Node *document);

/* Embedded frames: the callback returns width x height pixels (rows without
 * padding, in the bgra order asked) for an iframe's content box rect (x, y,
 * w, h in document px), owned by the host and read during the paint call only,
 * or NULL. velt_document_frames sets it on a document; other nodes are ignored. */
typedef const uint8_t *(*VeltFrameFn)(void *user, Node *element, const float rect[4], int32_t bgra,
                                      int32_t *width, int32_t *height);
VELT_EXPORT void velt_document_frames(Node *document, VeltFrameFn callback, void *user);

/* Page painting. The buffer holds height rows of stride bytes and its pixel
 * (0, 0) shows document point (x, y); every pixel of it is written, opaque,
 * as R, G, B, A (velt_paint) or B, G, R, A (velt_paint_bgra). -1 when the node
 * is not a laid-out document or the size or stride cannot hold the pixels. */
VELT_EXPORT int32_t velt_paint(Node *document, uint8_t *pixels, int32_t width, int32_t height, int32_t stride,
                               int32_t x, int32_t y);
VELT_EXPORT int32_t velt_paint_bgra(Node *document, uint8_t *pixels, int32_t width, int32_t height,
                                    int32_t stride, int32_t x, int32_t y);
/* The largest distance an outer box-shadow of the style reaches beyond the border box. */
VELT_EXPORT float shadow_reach(const ComputedStyle *style);
/* A parsed CSS value in px (percentages of basis, em of em); 0 for NULL and non-lengths. */
typedef struct CssValue CssValue;
VELT_EXPORT float css_len_px(const CssValue *value, float basis, float em);
/* Computes ink_top and ink_bottom of the box and its descendants; returns ink_bottom. */
VELT_EXPORT float ink_bounds(Box *box);
/* The document being painted, the one whose web fonts are in use, the pass
 * count, the culling switch and the count of regions a video frame covered. */
VELT_EXPORT extern Node *paint_doc;
VELT_EXPORT extern Node *font_doc;
VELT_EXPORT extern int32_t paint_pass;
VELT_EXPORT extern int32_t paint_no_cull;
VELT_EXPORT extern int32_t paint_covered;


/* Media elements ("video" and "audio"), played by the media-engine plug-in
 * (kind 6; its slot table is in media/engine.h). The state a media engine
 * reports, little-endian, 56 bytes. */
typedef struct VeltMediaState {
  double duration; /* seconds; 0 or less: unknown */
  double time;     /* current time in seconds */
  int32_t paused;
  int32_t ended;
  int32_t video_width, video_height;
  int32_t error;
  int32_t frame_counter; /* changes when a new frame is ready */
  int32_t waiting;       /* buffering */
  int32_t seek_counter;  /* changes when a seek completes */
  int32_t reserved[2];
} VeltMediaState;
#ifdef __cplusplus
static_assert(sizeof(VeltMediaState) == 56 && offsetof(VeltMediaState, time) == 8 &&
                  offsetof(VeltMediaState, paused) == 16 && offsetof(VeltMediaState, video_width) == 24 &&
                  offsetof(VeltMediaState, error) == 32 && offsetof(VeltMediaState, frame_counter) == 36 &&
                  offsetof(VeltMediaState, seek_counter) == 44 && offsetof(VeltMediaState, reserved) == 48,
              "VeltMediaState layout");
#else
_Static_assert(sizeof(VeltMediaState) == 56, "VeltMediaState layout");
#endif

/* 1 when some media engine can play the MIME type, else 0. */
VELT_EXPORT int velt_media_can_play(const char *type);
/* Commands: 0 play, 1 pause, 2 toggle, 3 seek to value s, 4 volume value,
 * 5 mute (value non-zero), 6 forget. Play and toggle open the element's
 * source first. 0, or -1 (not a media element, no entry, cannot open). */
VELT_EXPORT int velt_media_control(Node *element, int32_t command, double value);
/* 0 with out filled by the engine, -1 without an entry. */
VELT_EXPORT int velt_media_get_state(Node *element, VeltMediaState *out);
/* Media sources fed by scripts: the engine's own results pass through. */
VELT_EXPORT int velt_media_source_supported(const char *type);
VELT_EXPORT int velt_media_source_open(Node *element);
VELT_EXPORT int32_t velt_media_source_add(Node *element, const char *type);
VELT_EXPORT int32_t velt_media_source_append(Node *element, uint32_t buffer, const uint8_t *data, uint64_t len,
                                             double a, double b, double c);
VELT_EXPORT int32_t velt_media_source_buffered(Node *element, uint32_t buffer, double *ranges, uint32_t capacity);
VELT_EXPORT int velt_media_source_control(Node *element, uint32_t op, uint32_t arg, double a, double b);
/* A click at document point x, y on the element: 1 when it was used. */
VELT_EXPORT int velt_media_click(Node *element, float x, float y);
/* Media tick: the milliseconds until the next one (-1 none); *flags 0
 * nothing, 1 lay out again, 2 repaint rect (x, y, w, h in document px).
 * velt_media_tick gives flags 0 or 1 (1 for either). */
VELT_EXPORT int32_t velt_media_tick_rect(Node *document, int32_t *flags, float rect[4]);
VELT_EXPORT int32_t velt_media_tick(Node *document, int32_t *flags);

#ifdef __cplusplus
}
#endif

#endif
