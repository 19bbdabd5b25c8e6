// Encoding detection (WHATWG HTML "determining the character encoding") and
// decoding of the six known encodings to UTF-8.
#include <string.h>

#include "document/utf8.h"
#include "html/html.h"

namespace {

struct LabelGroup {
  const char *name;
  const char *const *labels;
};

// clang-format off
const char *const utf8_labels[] = {
    "unicode-1-1-utf-8", "unicode11utf8", "unicode20utf8", "utf-8", "utf8", "x-unicode20utf8", nullptr};
const char *const cp1252_labels[] = {
    "ansi_x3.4-1968", "ascii", "cp1252", "cp819", "csisolatin1", "ibm819", "iso-8859-1", "iso-ir-100",
    "iso8859-1", "iso88591", "iso_8859-1", "iso_8859-1:1987", "l1", "latin1", "us-ascii", "windows-1252",
    "x-cp1252", "x-user-defined", nullptr};
const char *const iso15_labels[] = {
    "csisolatin9", "iso-8859-15", "iso8859-15", "iso885915", "iso_8859-15", "l9", "latin-9", nullptr};
const char *const iso2_labels[] = {
    "csisolatin2", "iso-8859-2", "iso-ir-101", "iso8859-2", "iso88592", "iso_8859-2", "iso_8859-2:1987",
    "l2", "latin2", nullptr};
const char *const utf16le_labels[] = {
    "csunicode", "iso-10646-ucs-2", "ucs-2", "unicode", "unicodefeff", "utf-16", "utf-16le", nullptr};
const char *const utf16be_labels[] = {"unicodefffe", "utf-16be", nullptr};
// clang-format on

const char name_utf8[] = "UTF-8";
const char name_cp1252[] = "windows-1252";
const char name_iso15[] = "ISO-8859-15";
const char name_iso2[] = "ISO-8859-2";
const char name_utf16le[] = "UTF-16LE";
const char name_utf16be[] = "UTF-16BE";

const LabelGroup label_groups[] = {
    {name_utf8, utf8_labels}, {name_cp1252, cp1252_labels},   {name_iso15, iso15_labels},
    {name_iso2, iso2_labels}, {name_utf16le, utf16le_labels}, {name_utf16be, utf16be_labels},
};

bool is_space(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}
unsigned char lower(unsigned char c) {
  return c >= 'A' && c <= 'Z' ? c + 32 : c;
}

}  // namespace

extern "C" {

const uint16_t cp1252_c1[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98
};

const uint16_t iso8859_2_high[96] = {
    0x00A0, 0x0104, 0x02D8, 0x0141, 0x00A4, 0x013D, 0x015A, 0x00A7,  // A0
    0x00A8, 0x0160, 0x015E, 0x0164, 0x0179, 0x00AD, 0x017D, 0x017B,  // A8
    0x00B0, 0x0105, 0x02DB, 0x0142, 0x00B4, 0x013E, 0x015B, 0x02C7,  // B0
    0x00B8, 0x0161, 0x015F, 0x0165, 0x017A, 0x02DD, 0x017E, 0x017C,  // B8
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,  // C0
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,  // C8
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7,  // D0
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,  // D8
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,  // E0
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F,  // E8
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,  // F0
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,  // F8
};

const char *charset_lookup(const char *label, size_t len) {
  while (len && is_space(static_cast<unsigned char>(label[0]))) label++, len--;
  while (len && is_space(static_cast<unsigned char>(label[len - 1]))) len--;
  if (len == 0 || len > 31) return nullptr;
  char low[32];
  for (size_t i = 0; i < len; i++) low[i] = static_cast<char>(lower(static_cast<unsigned char>(label[i])));
  low[len] = 0;
  for (const LabelGroup &g : label_groups)
    for (const char *const *l = g.labels; *l; l++)
      if (strcmp(*l, low) == 0) return g.name;
  return nullptr;
}

}  // extern "C"

// ---- UTF-8 sequences ----------------------------------------------------------

namespace {

// Length of the valid sequence at p (of n > 0 bytes), or 0 when it is invalid
// or incomplete; *good gets the bytes that were in range before it broke off
// (at least 1: an invalid lead byte stands alone), *cut whether it ran past n.
size_t utf8_sequence(const unsigned char *p, size_t n, size_t *good, bool *cut) {
  uint32_t cp;
  return utf8_decode(p, n, &cp, good, cut);
}

const char *utf8_check(const unsigned char *p, size_t n) {
  const size_t window = 65536;
  size_t m = n < window ? n : window;
  size_t i = 0;
  while (i < m) {
    if (p[i] < 0x80) {  // ASCII runs eight bytes at a time
      uint64_t word;
      while (i + 8 <= m && (memcpy(&word, p + i, 8), !(word & 0x8080808080808080ull))) i += 8;
      while (i < m && p[i] < 0x80) i++;
      continue;
    }
    size_t good;
    bool cut;
    size_t len = utf8_sequence(p + i, m - i, &good, &cut);
    if (len) {
      i += len;
      continue;
    }
    // A sequence cut by the window's end, in a document that goes on.
    return cut && m - i < 4 && n >= window ? name_utf8 : name_cp1252;
  }
  return name_utf8;
}

// ---- Prescan (HTML "prescan a byte stream to determine its encoding") -------

struct Scan {
  const unsigned char *p;
  size_t n;
  size_t pos;
  bool at_end() const { return pos >= n; }
  unsigned char cur() const { return p[pos]; }
};

bool is_alpha(unsigned char c) {
  return (c | 32) >= 'a' && (c | 32) <= 'z';
}

bool starts_with(const Scan &s, const char *text) {
  size_t len = strlen(text);
  if (s.n - s.pos < len) return false;
  for (size_t i = 0; i < len; i++)
    if (lower(s.p[s.pos + i]) != static_cast<unsigned char>(text[i])) return false;
  return true;
}

enum AttrResult { ATTR_NONE, ATTR_FOUND, ATTR_END };

struct MetaAttr {
  Buf name{};
  Buf value{};
};

// Reads an attribute's value after "=". False when the bytes run out.
bool read_attr_value(Scan &s, Buf &value) {
  while (!s.at_end() && is_space(s.cur())) s.pos++;
  if (s.at_end()) return false;
  unsigned char c = s.cur();
  if (c == '"' || c == '\'') {
    for (s.pos++; !s.at_end(); s.pos++) {
      if (s.cur() == c) {
        s.pos++;
        return true;
      }
      buf_putc(&value, lower(s.cur()));
    }
    return false;
  }
  if (c == '>') return true;
  for (; !s.at_end(); s.pos++) {
    if (is_space(s.cur()) || s.cur() == '>') return true;
    buf_putc(&value, lower(s.cur()));
  }
  return false;
}

// The standard's "get an attribute".
AttrResult read_attr(Scan &s, MetaAttr &a) {
  buf_reset(&a.name);
  buf_reset(&a.value);
  while (!s.at_end() && (is_space(s.cur()) || s.cur() == '/')) s.pos++;
  if (s.at_end()) return ATTR_END;
  if (s.cur() == '>') return ATTR_NONE;
  buf_add(&a.name, "", 0);
  for (;; s.pos++) {
    if (s.at_end()) return ATTR_END;
    unsigned char c = s.cur();
    if (c == '=' && a.name.len) break;
    if (is_space(c)) {
      while (!s.at_end() && is_space(s.cur())) s.pos++;
      if (s.at_end()) return ATTR_END;
      if (s.cur() != '=') return ATTR_FOUND;
      break;
    }
    if (c == '/' || c == '>') return ATTR_FOUND;
    buf_putc(&a.name, lower(c));
  }
  s.pos++;  // the "="
  return read_attr_value(s, a.value) ? ATTR_FOUND : ATTR_END;
}

// HTML "extracting a character encoding from a meta element".
const char *charset_from_content(const char *v, size_t n) {
  if (n == 0) return nullptr;
  size_t i = 0;
  for (;;) {
    const char *hit = static_cast<const char *>(memmem(v + i, n - i, "charset", 7));
    if (!hit) return nullptr;
    i = static_cast<size_t>(hit - v) + 7;
    while (i < n && is_space(static_cast<unsigned char>(v[i]))) i++;
    if (i < n && v[i] == '=') break;
  }
  i++;
  while (i < n && is_space(static_cast<unsigned char>(v[i]))) i++;
  if (i >= n) return nullptr;
  if (v[i] == '"' || v[i] == '\'') {
    const char *end = static_cast<const char *>(memchr(v + i + 1, v[i], n - i - 1));
    return end ? charset_lookup(v + i + 1, static_cast<size_t>(end - (v + i + 1))) : nullptr;
  }
  size_t j = i;
  while (j < n && !is_space(static_cast<unsigned char>(v[j])) && v[j] != ';') j++;
  return charset_lookup(v + i, j - i);
}

struct MetaState {
  bool seen_http_equiv = false, seen_content = false, seen_charset = false;
  bool got_pragma = false;
  int need_pragma = -1;  // -1 never set, 0 false, 1 true
  const char *candidate = nullptr;
};

void meta_attr(MetaState &m, const MetaAttr &a) {
  const char *name = a.name.data;
  if (strcmp(name, "http-equiv") == 0 && !m.seen_http_equiv) {
    m.seen_http_equiv = true;
    if (a.value.len && strcmp(a.value.data, "content-type") == 0) m.got_pragma = true;
  } else if (strcmp(name, "content") == 0 && !m.seen_content) {
    m.seen_content = true;
    const char *c = m.candidate ? nullptr : charset_from_content(a.value.data, a.value.len);
    if (c) {
      m.candidate = c;
      m.need_pragma = 1;
    }
  } else if (strcmp(name, "charset") == 0 && !m.seen_charset) {
    m.seen_charset = true;
    m.candidate = a.value.len ? charset_lookup(a.value.data, a.value.len) : nullptr;
    m.need_pragma = 0;
  }
}

// A <meta> at s.pos (on the byte after "<meta"). Returns the encoding it
// declares, null when none; *end set when the bytes ran out.
const char *prescan_meta(Scan &s, bool *end) {
  MetaState m;
  MetaAttr a;
  AttrResult r;
  while ((r = read_attr(s, a)) == ATTR_FOUND) meta_attr(m, a);
  buf_free(&a.name);
  buf_free(&a.value);
  if (r == ATTR_END) {
    *end = true;
    return nullptr;
  }
  if (m.need_pragma < 0 || (m.need_pragma == 1 && !m.got_pragma) || !m.candidate) return nullptr;
  if (m.candidate == name_utf16le || m.candidate == name_utf16be) return name_utf8;
  return m.candidate;
}

// Skips a tag's name and attributes; false when the bytes ran out.
bool skip_tag(Scan &s) {
  while (!s.at_end() && !is_space(s.cur()) && s.cur() != '>') s.pos++;
  MetaAttr a;
  AttrResult r;
  while ((r = read_attr(s, a)) == ATTR_FOUND) {
  }
  buf_free(&a.name);
  buf_free(&a.value);
  return r != ATTR_END;
}

// Moves s.pos onto the first ">" found from `from`; false when there is none.
bool skip_to(Scan &s, size_t from, const char *marker) {
  if (from > s.n) return false;
  size_t len = strlen(marker);
  const void *hit = memmem(s.p + from, s.n - from, marker, len);
  if (!hit) return false;
  s.pos = static_cast<size_t>(static_cast<const unsigned char *>(hit) - s.p) + len - 1;
  return true;
}

const char *prescan(const unsigned char *p, size_t n) {
  Scan s{p, n < 1024 ? n : 1024, 0};
  for (; !s.at_end(); s.pos++) {
    if (s.cur() != '<') continue;
    bool ok = true;
    if (starts_with(s, "<!--")) {
      ok = skip_to(s, s.pos + 2, "-->");
    } else if (starts_with(s, "<meta") && s.pos + 5 < s.n &&
               (is_space(s.p[s.pos + 5]) || s.p[s.pos + 5] == '/')) {
      s.pos += 5;
      bool end = false;
      if (const char *found = prescan_meta(s, &end)) return found;
      ok = !end;
    } else if ((s.pos + 1 < s.n && is_alpha(s.p[s.pos + 1])) ||
               (s.pos + 2 < s.n && s.p[s.pos + 1] == '/' && is_alpha(s.p[s.pos + 2]))) {
      ok = skip_tag(s);
    } else if (starts_with(s, "<!") || starts_with(s, "</") || starts_with(s, "<?")) {
      ok = skip_to(s, s.pos + 1, ">");
    }
    if (!ok) return nullptr;
  }
  return nullptr;
}

}  // namespace

extern "C" const char *charset_sniff(const char *bytes, size_t n, const char *label, int *bom_len) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(bytes);
  *bom_len = 0;
  if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) {
    *bom_len = 3;
    return name_utf8;
  }
  if (n >= 2 && ((p[0] == 0xFE && p[1] == 0xFF) || (p[0] == 0xFF && p[1] == 0xFE))) {
    *bom_len = 2;
    return p[0] == 0xFE ? name_utf16be : name_utf16le;
  }
  if (label)
    if (const char *name = charset_lookup(label, strlen(label))) return name;
  if (const char *name = prescan(p, n)) return name;
  return utf8_check(p, n);
}

// ---- Decoders ---------------------------------------------------------------

namespace {

const char replacement[] = "\xEF\xBF\xBD";

void decode_utf8(const unsigned char *p, size_t n, Buf *out) {
  size_t i = 0;
  while (i < n) {
    size_t run = i;
    size_t good = 0;
    bool cut;
    while (run < n) {
      // Plain ASCII needs no decoding: skip it eight bytes at a time.
      while (run + 8 <= n) {
        uint64_t word;
        memcpy(&word, p + run, 8);
        if (word & 0x8080808080808080ull) break;
        run += 8;
      }
      while (run < n && p[run] < 0x80) ++run;
      if (run == n) break;
      size_t len = utf8_sequence(p + run, n - run, &good, &cut);
      if (!len) break;
      run += len;
    }
    buf_add(out, p + i, run - i);
    if (run == n) break;
    buf_add(out, replacement, 3);  // one per maximal subpart
    i = run + good;
  }
}

void decode_utf16(const unsigned char *p, size_t n, bool big_endian, Buf *out) {
  auto unit = [&](size_t i) -> uint32_t {
    return big_endian ? (p[i] << 8 | p[i + 1]) : (p[i + 1] << 8 | p[i]);
  };
  size_t i = 0;
  for (; i + 1 < n; i += 2) {
    uint32_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 3 < n) {
      uint32_t next = unit(i + 2);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        buf_put_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (next - 0xDC00));
        i += 2;
        continue;
      }
    }
    if (u >= 0xD800 && u <= 0xDFFF) u = 0xFFFD;
    buf_put_utf8(out, u);
  }
  if (i < n) buf_add(out, replacement, 3);  // an odd trailing byte
}

// The eight bytes in which ISO-8859-15 differs from Latin-1.
const struct {
  unsigned char byte;
  uint16_t code;
} iso8859_15_changes[] = {
    {0xA4, 0x20AC}, {0xA6, 0x0160}, {0xA8, 0x0161}, {0xB4, 0x017D},
    {0xB8, 0x017E}, {0xBC, 0x0152}, {0xBD, 0x0153}, {0xBE, 0x0178},
};

uint32_t iso8859_15_char(unsigned char c) {
  for (const auto &change : iso8859_15_changes)
    if (change.byte == c) return change.code;
  return c;
}

uint32_t iso8859_2_char(unsigned char c) {
  return c >= 0xA0 ? iso8859_2_high[c - 0xA0] : c;
}
uint32_t cp1252_char(unsigned char c) {
  return c >= 0x80 && c <= 0x9F ? cp1252_c1[c - 0x80] : c;
}

void decode_single_byte(const unsigned char *p, size_t n, uint32_t (*map)(unsigned char), Buf *out) {
  for (size_t i = 0; i < n; i++) buf_put_utf8(out, map(p[i]));
}

// CR LF becomes LF, a lone CR becomes LF, in place.
void normalize_newlines(Buf *out) {
  char *d = out->data;
  char *cr = static_cast<char *>(memchr(d, '\r', out->len));
  if (!cr) return;
  size_t w = static_cast<size_t>(cr - d);
  for (size_t r = w; r < out->len; r++) {
    if (d[r] != '\r') {
      d[w++] = d[r];
      continue;
    }
    d[w++] = '\n';
    if (r + 1 < out->len && d[r + 1] == '\n') r++;
  }
  out->len = w;
  d[w] = 0;
}

}  // namespace

// Valid UTF-8 without a CR decodes to itself.
extern "C" int charset_utf8_as_is(const char *bytes, size_t n) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(bytes);
  if (memchr(p, '\r', n)) return 0;
  size_t i = 0;
  while (i < n) {
    uint64_t word;
    while (i + 8 <= n && (memcpy(&word, p + i, 8), !(word & 0x8080808080808080ull))) i += 8;
    while (i < n && p[i] < 0x80) i++;
    if (i == n) break;
    size_t good;
    bool cut;
    size_t len = utf8_sequence(p + i, n - i, &good, &cut);
    if (!len) return 0;
    i += len;
  }
  return 1;
}

// Output capacity is only pre-grown as a hint; every byte goes through the
// Buf appends, which grow as needed (an invalid UTF-8 byte and a windows-1252
// 0x80 both take three output bytes).
extern "C" void charset_decode(const char *name, const char *bytes, size_t n, Buf *out) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(bytes);
  buf_reset(out);
  if (strcmp(name, name_utf8) == 0) {
    buf_grow(out, n);
    decode_utf8(p, n, out);
  } else if (strcmp(name, name_utf16le) == 0 || strcmp(name, name_utf16be) == 0) {
    decode_utf16(p, n, name[6] == 'B', out);
  } else {
    buf_grow(out, n + n / 2);
    uint32_t (*map)(unsigned char) = cp1252_char;
    if (strcmp(name, name_iso2) == 0) map = iso8859_2_char;
    if (strcmp(name, name_iso15) == 0) map = iso8859_15_char;
    decode_single_byte(p, n, map, out);
  }
  buf_add(out, "", 0);
  normalize_newlines(out);
}
