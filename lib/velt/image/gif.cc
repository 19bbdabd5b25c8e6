// GIF decoder: the first image of a file, LZW with fixed tables.
#include <stdlib.h>
#include <string.h>

#include "image/image.h"

namespace {

uint32_t le16(const uint8_t *b) {
  return b[0] | static_cast<uint32_t>(b[1]) << 8;
}
bool side_ok(uint32_t v) {
  return v >= 1 && v <= IMAGE_MAX_SIDE;
}

struct Frame {
  uint32_t left, top, width, height;
  bool interlaced;
  const uint8_t *table;
  int entries;
  int transparent;  // -1 none
  int min_code;
};

// Skips data sub-blocks from p; false when the bytes run out first.
bool skip_blocks(const uint8_t *b, size_t len, size_t *p) {
  while (*p < len) {
    size_t n = b[(*p)++];
    if (n == 0) return true;
    *p += n;
  }
  return false;
}

// Extension blocks before the image; the last graphic control wins.
bool read_extensions(const uint8_t *b, size_t len, size_t *p, int *transparent) {
  while (*p < len && b[*p] == 0x21) {
    size_t q = *p;
    if (q + 1 < len && b[q + 1] == 0xF9 && q + 7 <= len && (b[q + 3] & 1)) *transparent = b[q + 6];
    *p = q + 2;
    if (!skip_blocks(b, len, p)) return false;
  }
  return true;
}

// Descriptor, colour table and LZW code size; p ends at the first data block.
bool read_descriptor(const uint8_t *b, size_t len, size_t *p, Frame *f) {
  size_t q = *p;
  if (q >= len || b[q] != 0x2C || len - q < 10) return false;
  f->left = le16(b + q + 1);
  f->top = le16(b + q + 3);
  f->width = le16(b + q + 5);
  f->height = le16(b + q + 7);
  uint8_t packed = b[q + 9];
  if (!side_ok(f->width) || !side_ok(f->height)) return false;
  f->interlaced = packed & 0x40;
  q += 10;
  if (packed & 0x80) {
    f->entries = 2 << (packed & 7);
    f->table = b + q;
    q += static_cast<size_t>(f->entries) * 3;
  }
  if (!f->table || q >= len) return false;
  f->min_code = b[q++];
  *p = q;
  return f->min_code >= 2 && f->min_code <= 11;
}

// Codes least significant bit first from the data sub-blocks.
struct CodeReader {
  const uint8_t *b;
  size_t len, p;
  size_t block_left = 0;
  bool ended = false;
  uint32_t bits = 0;
  int nbits = 0;

  int next_byte() {
    if (block_left == 0) {
      if (p >= len || b[p] == 0) return -1;
      block_left = b[p++];
    }
    if (p >= len) return -1;
    block_left--;
    return b[p++];
  }
  int read(int width) {
    while (nbits < width) {
      int byte = next_byte();
      if (byte < 0) return -1;
      bits |= static_cast<uint32_t>(byte) << nbits;
      nbits += 8;
    }
    int code = static_cast<int>(bits & ((1u << width) - 1));
    bits >>= width;
    nbits -= width;
    return code;
  }
};

// Places decoded indices as pixels of the screen. Indices whose place lies
// outside the screen are counted but not kept.
struct PixelSink {
  uint8_t *pixels;
  uint32_t screen_w, screen_h;
  const Frame *f;
  uint8_t colours[256][4];
  uint32_t visible_w;
  uint64_t left_to_fill;
  uint32_t column = 0, rows_done = 0;
  int pass = 0;
  uint32_t row = 0;
  uint8_t *out = nullptr;  // current row at the frame's left edge, NULL when off screen

  void start_row() {
    uint32_t y = f->top + row;
    out = y < screen_h && visible_w ? pixels + (static_cast<size_t>(y) * screen_w + f->left) * 4 : nullptr;
  }
  void advance_row() {
    static const uint32_t starts[4] = {0, 4, 2, 1}, steps[4] = {8, 8, 4, 2};
    column = 0;
    if (++rows_done >= f->height) return;
    if (!f->interlaced) {
      row++;
    } else {
      row += steps[pass];
      while (row >= f->height && pass < 3) row = starts[++pass];
    }
    start_row();
  }
  // False once every index of the frame has been given.
  bool put(uint8_t index) {
    if (out && column < visible_w) memcpy(out + column * 4, colours[index], 4);
    if (++column == f->width) advance_row();
    return --left_to_fill > 0;
  }
};

void sink_init(PixelSink *s, const Frame *f, uint8_t *pixels, uint32_t sw, uint32_t sh) {
  s->pixels = pixels;
  s->screen_w = sw;
  s->screen_h = sh;
  s->f = f;
  memset(s->colours, 0, sizeof s->colours);
  for (int i = 0; i < f->entries && i < 256; i++) {
    if (i == f->transparent) continue;
    memcpy(s->colours[i], f->table + i * 3, 3);
    s->colours[i][3] = 255;
  }
  s->visible_w = f->left < sw ? (f->width < sw - f->left ? f->width : sw - f->left) : 0;
  s->left_to_fill = static_cast<uint64_t>(f->width) * f->height;
  s->start_row();
}

// Indices the data never reaches are 0: the visible frame starts as entry 0.
void fill_index0(PixelSink *s) {
  if (!s->colours[0][3] || !s->visible_w) return;
  const Frame *f = s->f;
  for (uint32_t r = 0; r < f->height && f->top + r < s->screen_h; r++) {
    uint8_t *o = s->pixels + (static_cast<size_t>(f->top + r) * s->screen_w + f->left) * 4;
    for (uint32_t x = 0; x < s->visible_w; x++) memcpy(o + x * 4, s->colours[0], 4);
  }
}

struct LzwTables {
  uint16_t prefix[4096];
  uint8_t suffix[4096];
  uint8_t stack[4096];
};

// Emits one code's string; false when the frame is full. *first gets its first byte.
bool emit_code(LzwTables *t, PixelSink *s, int code, int prev, int next, int end, uint8_t *first) {
  int c = code == next ? prev : code;
  int sp = 0;
  while (c >= end && sp < 4095) {
    t->stack[sp++] = t->suffix[c];
    c = t->prefix[c];
  }
  *first = static_cast<uint8_t>(c);
  t->stack[sp++] = *first;
  while (sp > 0)
    if (!s->put(t->stack[--sp])) return false;
  return code != next || s->put(*first);
}

void lzw_decode(CodeReader *r, PixelSink *s, int min_code) {
  LzwTables t;
  const int clear = 1 << min_code, end = clear + 1;
  int next = clear + 2, width = min_code + 1, prev = -1;
  for (;;) {
    int code = r->read(width);
    if (code < 0 || code == end || code > next || (code == next && prev < 0)) return;
    if (code == clear) {
      next = clear + 2, width = min_code + 1, prev = -1;
      continue;
    }
    uint8_t first;
    bool more = emit_code(&t, s, code, prev, next, end, &first);
    if (prev >= 0 && next < 4096) {
      t.prefix[next] = static_cast<uint16_t>(prev);
      t.suffix[next] = first;
      if (next++ == (1 << width) - 1 && width < 12) width++;
    }
    prev = code;
    if (!more) return;
  }
}

}  // namespace

int gif_decode(const uint8_t *b, size_t len, ImageEntry *e, int size_only) {
  if (len < 13) return 0;
  uint32_t sw = le16(b + 6), sh = le16(b + 8);
  if (!side_ok(sw) || !side_ok(sh)) return 0;
  e->width = static_cast<int32_t>(sw);
  e->height = static_cast<int32_t>(sh);
  Frame f = {};
  f.transparent = -1;
  size_t p = 13;
  if (b[10] & 0x80) {
    f.entries = 2 << (b[10] & 7);
    f.table = b + 13;
    p += static_cast<size_t>(f.entries) * 3;
  }
  if (!read_extensions(b, len, &p, &f.transparent) || !read_descriptor(b, len, &p, &f)) return 0;
  if (size_only) return 1;
  uint8_t *pixels = static_cast<uint8_t *>(calloc(static_cast<size_t>(sw) * sh, 4));
  if (!pixels) return 0;
  PixelSink sink;
  sink_init(&sink, &f, pixels, sw, sh);
  fill_index0(&sink);
  CodeReader reader{b, len, p};
  lzw_decode(&reader, &sink, f.min_code);
  e->pixels = pixels;
  return 1;
}
