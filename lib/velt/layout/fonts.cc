// Font faces: the process-wide face table, face lists of styles, picking a
// face per character, and vertical metrics.
#include <dirent.h>
#include <fcntl.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <hb.h>

#include <initializer_list>
#include <vector>

#include "layout/layout.h"
#include "style/style.h"
#include "svg/svg.h"

// Keeps one process-wide table of font faces, fills it from font directories or from memory, and
// turns a computed style into a short list of indices into it. A style lookup goes through
// raw_memo, then list_memo, and only then through build_list, which matches family names against
// the table. Character picks walk that list first and the whole table after it, opening files only
// when a glyph is asked for. The memos hold face indices, so a change to the table has to be
// followed by font_cache_clear. Appending may move the table, so a FontFace pointer lasts only
// until the next append, while an index survives it.
FontFace *faces;
int32_t nfaces;

namespace {

FT_Library ft_library;
bool ft_tried;
bool dirs_scanned;
int fixed_switch;

// Started once; a failure is final.
FT_Library freetype() {
  // The flag is set before the attempt, so a failed start is not repeated and later calls return
  // the null handle.
  if (!ft_tried) {
    ft_tried = true;
    if (FT_Init_FreeType(&ft_library) != 0) ft_library = nullptr;
  }
  return ft_library;
}

// The OS/2 weight class when it is 1 to 1000, else 700 for a bold face and 400.
int32_t face_weight(FT_Face face) {
  const TT_OS2 *os2 = static_cast<const TT_OS2 *>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  if (os2 && os2->usWeightClass >= 1 && os2->usWeightClass <= 1000) return os2->usWeightClass;
  return (face->style_flags & FT_STYLE_FLAG_BOLD) ? 700 : 400;
}

int32_t face_stretch(FT_Face face) {
  const TT_OS2 *os2 = static_cast<const TT_OS2 *>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  // Classes outside 1 to 9, or a missing OS/2 table, count as 5, the class that stretch_class
  // gives to "normal".
  return os2 && os2->usWidthClass >= 1 && os2->usWidthClass <= 9 ? os2->usWidthClass : 5;
}

int32_t face_upem(FT_Face face) {
  // FreeType leaves this at 0 for faces that are not scalable. The 1000 keeps the division in
  // face_metrics away from zero.
  return face->units_per_EM ? face->units_per_EM : 1000;
}

FontFace *face_append() {
  // The table may move here, which invalidates every FontFace pointer taken earlier.
  faces = static_cast<FontFace *>(xrealloc(faces, sizeof(FontFace) * (static_cast<uint64_t>(nfaces) + 1)));
  FontFace *f = &faces[nfaces++];
  // Zeroed fields carry meaning: no document makes the face visible to every document, and a null
  // ft_face with open_failed at 0 means it has not been opened yet.
  memset(f, 0, sizeof *f);
  return f;
}

// Every face of the file up to the first that does not open.
void add_file(FT_Library lib, const char *path) {
  for (FT_Long index = 0;; index++) {
    FT_Face face;
    if (FT_New_Face(lib, path, index, &face) != 0) return;
    // Read now because FT_Done_Face frees the record before the loop test needs the count.
    FT_Long count = face->num_faces;
    // Faces without a family name or without outlines are passed over, but the loop goes on to the
    // other faces of a collection.
    if (face->family_name && FT_IS_SCALABLE(face)) {
      FontFace *f = face_append();
      // Stored in lower case because match_family compares with strcmp against names that
      // next_family has lowered.
      f->family = lowdup(face->family_name);
      f->path = xstrndup(path, strlen(path));
      f->index = index;
      f->weight = face_weight(face);
      f->stretch = face_stretch(face);
      f->italic = (face->style_flags & FT_STYLE_FLAG_ITALIC) ? 1 : 0;
    }
    FT_Done_Face(face);
    if (index + 1 >= count) return;
  }
}

bool font_file(const char *name) {
  size_t n = strlen(name);
  // The shortest accepted name is one character plus a four-byte extension, such as "a.ttf". The
  // check also keeps the tail pointer inside the string.
  if (n < 5) return false;
  const char *tail = name + n - 4;
  for (const char *s : {".ttf", ".otf", ".ttc", ".TTF", ".OTF"})
    if (memcmp(tail, s, 4) == 0) return true;
  return false;
}

// The directory and its subdirectories down to 6 levels below it.
void scan_dir(FT_Library lib, const char *dir, int depth) {
  DIR *d = opendir(dir);
  if (!d) return;
  while (const dirent *e = readdir(d)) {
    // Skips "." and "..", which would make the recursion revisit the same directories, along with
    // hidden entries.
    if (e->d_name[0] == '.') continue;
    char path[1024];
    int n = snprintf(path, sizeof path, "%s/%s", dir, e->d_name);
    // snprintf returns the length it wanted to write, so a result at or above the buffer size
    // means the path was cut and would name something else.
    if (n < 0 || n >= static_cast<int>(sizeof path)) continue;
    struct stat st;
    // stat follows symbolic links, so linked directories are entered too. The depth limit is what
    // ends a cycle of links.
    if (stat(path, &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      // The starting directory has depth 0. A directory at depth 6 still has its files read, but
      // its subdirectories are not entered.
      if (depth < 6) scan_dir(lib, path, depth + 1);
    } else if (S_ISREG(st.st_mode) && font_file(e->d_name)) {
      add_file(lib, path);
    }
  }
  closedir(d);
}

void scan_defaults_once() {
  if (!dirs_scanned) fonts_scan(nullptr);
}

}  // namespace

void fonts_scan(const char *dir) {
  dirs_scanned = true;
  FT_Library lib = freetype();
  if (!lib) return;
  // The caller's directory goes first and so gets the lower indices. match_family keeps the
  // earlier face on equal scores, which lets these faces win over identical ones from the system
  // directories.
  if (dir) scan_dir(lib, dir, 0);
  scan_dir(lib, "/usr/share/fonts", 0);
  scan_dir(lib, "/usr/local/share/fonts", 0);
  const char *home = getenv("HOME");
  if (!home) return;
  char path[1024];
  for (const char *f : {"%s/.fonts", "%s/.local/share/fonts"}) {
    int n = snprintf(path, sizeof path, f, home);
    if (n > 0 && n < static_cast<int>(sizeof path)) scan_dir(lib, path, 0);
  }
  font_cache_clear();
}

// Returns the number of faces added, or -1 when FreeType did not start. A null dir adds nothing
// and gives 0.
int velt_fonts_add_dir(const char *dir) {
  // Counts as the scan, so the default directories are not read lazily afterwards. They join only
  // through an explicit fonts_scan.
  dirs_scanned = true;
  FT_Library lib = freetype();
  if (!lib) return -1;
  int32_t before = nfaces;
  if (dir) scan_dir(lib, dir, 0);
  font_cache_clear();
  return nfaces - before;
}

void velt_fonts_stub(int on) {
  fixed_switch = on ? 1 : 0;
}

// True when switched on by hand or when no face exists at all. With the switch on it returns
// before the default scan, so the disk is not touched.
int fonts_stub(void) {
  if (fixed_switch) return 1;
  scan_defaults_once();
  return nfaces == 0;
}

// Takes ownership of data, which must come from malloc: it is freed on failure and otherwise kept
// by the face until its document is dropped. FreeType reads the buffer in place, so it has to
// outlive ft_face. The returned pointer is valid until the table next grows or is compacted.
FontFace *font_add_memory(Node *document, const char *family, uint8_t *data, size_t len, int32_t weight,
                          int32_t italic) {
  FT_Library lib = freetype();
  FT_Face face = nullptr;
  if (!lib || !data || FT_New_Memory_Face(lib, data, static_cast<FT_Long>(len), 0, &face) != 0) {
    free(data);
    return nullptr;
  }
  // Runs before the append, because a scan appends faces itself and could move the table under f.
  scan_defaults_once();
  FontFace *f = face_append();
  f->family = lowdup(family);
  f->data = data;
  f->data_len = len;
  // A weight of 0 means none was given, and the font's own weight class is used instead.
  f->weight = weight ? weight : face_weight(face);
  f->italic = italic ? 1 : 0;
  f->stretch = 5;
  f->document = document;
  // The face is open from the start and has no path. face_open therefore returns at once, and
  // face_close can tell its heap buffer from a file mapping.
  f->ft_face = face;
  f->units_per_em = face_upem(face);
  font_cache_clear();
  return f;
}

// A system face reads its file through a mapping, so no descriptor stays
// open however many faces a fallback search opens.
int face_open(FontFace *face) {
  if (face->ft_face) return 1;
  // A failed open is remembered, so a fallback search over many faces does not try the same bad
  // file for each character.
  if (face->open_failed || !face->path) return 0;
  FT_Library lib = freetype();
  int fd = lib ? open(face->path, O_RDONLY | O_CLOEXEC) : -1;
  struct stat st;
  void *map = MAP_FAILED;
  // An empty file is refused here because mmap rejects a length of zero.
  if (fd >= 0 && fstat(fd, &st) == 0 && st.st_size > 0)
    map = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  // The mapping stays valid after its descriptor is closed.
  if (fd >= 0) close(fd);
  FT_Face ft = nullptr;
  if (map != MAP_FAILED &&
      FT_New_Memory_Face(lib, static_cast<const FT_Byte *>(map), static_cast<FT_Long>(st.st_size),
                         static_cast<FT_Long>(face->index), &ft) == 0) {
    face->ft_face = ft;
    // The FT_Face reads from this mapping, so it is kept until face_close unmaps it after
    // FT_Done_Face.
    face->data = static_cast<uint8_t *>(map);
    face->data_len = static_cast<size_t>(st.st_size);
    face->units_per_em = face_upem(ft);
    return 1;
  }
  if (map != MAP_FAILED) munmap(map, static_cast<size_t>(st.st_size));
  face->open_failed = 1;
  return 0;
}

// Releases in order of dependence: the HarfBuzz font, the FreeType face, then the bytes that face
// reads.
void face_close(FontFace *face) {
  if (face->hb_font) hb_font_destroy(face->hb_font);
  if (face->ft_face) FT_Done_Face(face->ft_face);
  // Having a path marks data as a mapping. A buffer given to font_add_memory has no path and is
  // left for fonts_drop_document to free.
  if (face->path && face->data) {
    munmap(face->data, face->data_len);
    face->data = nullptr;
    face->data_len = 0;
  }
  face->hb_font = nullptr;
  face->ft_face = nullptr;
  // Cleared so that face_extents computes again even if a reopened face lands at the same address.
  face->metrics_of = nullptr;
}

// Compacts the table in place and keeps the order of the remaining faces. System faces have a null
// document, so the argument must not be null.
void fonts_drop_document(Node *document) {
  int32_t kept = 0;
  for (int32_t i = 0; i < nfaces; i++) {
    FontFace *f = &faces[i];
    if (f->document == document) {
      face_close(f);
      free(f->family);
      free(f->path);
      // face_close has nulled data for mapped files, so this frees only heap buffers.
      free(f->data);
    } else {
      faces[kept++] = *f;
    }
  }
  // Cached glyphs are keyed by face index, which moved.
  if (kept != nfaces) glyph_cache_clear();
  nfaces = kept;
  font_cache_clear();
}

// Face lists of styles.

namespace {

struct FamilyAlias {
  const char *name;
  const char *alternatives[4];
};

// Names are lower case like the table's. The alternatives are matched as plain family names, so
// the "serif" under "math" finds only a family really called that and does not lead on to the
// alias of that name.
const FamilyAlias aliases[] = {
    {"serif", {"dejavu serif", "liberation serif", "times new roman", "noto serif"}},
    {"sans-serif", {"dejavu sans", "liberation sans", "arial", "noto sans"}},
    {"monospace", {"dejavu sans mono", "liberation mono", "courier new", "noto sans mono"}},
    {"system-ui", {"dejavu sans", "liberation sans", "noto sans", "arial"}},
    {"ui-sans-serif", {"dejavu sans", "liberation sans", "noto sans", "arial"}},
    {"ui-serif", {"dejavu serif", "liberation serif", "noto serif", "times new roman"}},
    {"ui-monospace", {"dejavu sans mono", "liberation mono", "noto sans mono", "courier new"}},
    {"cursive", {"dejavu serif", "liberation serif", "noto serif", "times new roman"}},
    {"fantasy", {"dejavu sans", "liberation sans", "noto sans", "arial"}},
    {"math", {"dejavu serif", "liberation serif", "noto serif", "serif"}},
    {"emoji", {"noto color emoji", "dejavu sans", "symbola", "arial"}},
};

const char *const stretch_words[] = {"ultra-condensed", "extra-condensed", "condensed",
                                     "semi-condensed",  "normal",          "semi-expanded",
                                     "expanded",        "extra-expanded",  "ultra-expanded"};
// Percentages of classes 1 to 9, stored at class minus one in step with stretch_words.
const float stretch_pcts[] = {50, 62.5f, 75, 87.5f, 100, 112.5f, 125, 150, 200};

struct Want {
  const char *family;
  int32_t stretch, weight, italic;
  Node *document;
};

struct ListMemo {
  Want key;
  int32_t list[8];
  int32_t count;
};

ListMemo list_memo[256];
int32_t list_memo_used, list_memo_next, list_memo_last = -1;

struct Fallback {
  // Wider than a character code, so that -1 can mean "nothing remembered" without equalling any
  // uint32_t.
  int64_t cp;
  int32_t face;
};

Fallback fallback = {-1, -1};

// Gives a class from 1 to 9. Keywords are tried first, then a number directly followed by "%";
// other text counts as normal, 5.
int32_t stretch_class(const char *text) {
  if (!text) return 5;
  for (int32_t i = 0; i < 9; i++)
    if (ascii_ieq(text, stretch_words[i])) return i + 1;
  char *end;
  double pct = strtod(text, &end);
  if (end == text || strcmp(end, "%") != 0) return 5;
  // Climbs while the value reaches the midpoint to the next class. For 80% it passes 56.25 and
  // 68.75 but not 81.25, so it stops at class 3, "condensed"; a value exactly on a midpoint takes
  // the wider class.
  int32_t cls = 1;
  while (cls < 9 && pct >= (stretch_pcts[cls - 1] + stretch_pcts[cls]) / 2) cls++;
  return cls;
}

Want want_of(const ComputedStyle *style) {
  if (!style) return Want{nullptr, 5, 400, 0, font_doc};
  return Want{style->slots[PROP_FONT_FAMILY].value.text,
              stretch_class(style->slots[PROP_FONT_STRETCH].value.text),
              static_cast<int32_t>(style->slots[PROP_FONT_WEIGHT].value.number),
              kw(style, PROP_FONT_STYLE, "normal") ? 0 : 1, font_doc};
}

bool same_want(const Want &a, const Want &b) {
  // The family is compared by address, not by text. Equal text at another address only costs a
  // second entry, but a string must stay unchanged while a memo refers to it.
  return a.family == b.family && a.stretch == b.stretch && a.weight == b.weight && a.italic == b.italic &&
         a.document == b.document;
}

// Normal and narrower wants prefer narrower faces, wider wants prefer wider ones. The 10 added on
// the other side exceeds any distance on the preferred side: for want 3, class 1 scores 2 and
// class 4 scores 11.
int32_t stretch_distance(int32_t want, int32_t face) {
  if (face == want) return 0;
  if (want > 5) return face > want ? face - want : want - face + 10;
  return face < want ? want - face : face - want + 10;
}

// Light wants look lighter first, and bold wants look bolder first. From 400 to 500 the order is
// up to 500, then lighter, then above 500: for want 400, a 500 face scores 100, a 300 face 1100
// and a 700 face 2300.
int32_t weight_distance(int32_t want, int32_t face) {
  if (face == want) return 0;
  if (want < 400) return face < want ? want - face : face - want + 1000;
  if (want > 500) return face > want ? face - want : want - face + 1000;
  if (face < want) return want - face + 1000;
  return face <= 500 ? face - want : face - want + 2000;
}

bool visible_face(const FontFace &f) {
  return !f.document || f.document == font_doc;
}

int32_t match_family(const char *name, const Want &w) {
  int64_t best_score = int64_t{1} << 30;
  int32_t best = -1;
  for (int32_t i = 0; i < nfaces; i++) {
    const FontFace &f = faces[i];
    if (!visible_face(f) || strcmp(f.family, name) != 0) continue;
    // The terms are scaled so that stretch outranks slant and slant outranks weight. For an
    // upright 400 want at equal stretch, an upright 700 face (2300) beats an italic 400 one
    // (100000). The final 1 lets a document's own face win over an equal system face.
    int64_t score = int64_t{stretch_distance(w.stretch, f.stretch)} * 1000000 +
                    weight_distance(w.weight, f.weight) +
                    (static_cast<int32_t>(f.italic) != w.italic ? 100000 : 0) + (f.document ? 0 : 1);
    if (score < best_score) best_score = score, best = i;
  }
  return best;
}

int32_t match_name(const char *name, const Want &w) {
  // The literal name comes first, so an installed family called "monospace" would win over the
  // alias.
  int32_t found = match_family(name, w);
  if (found >= 0) return found;
  for (const FamilyAlias &a : aliases) {
    if (strcmp(a.name, name) != 0) continue;
    for (const char *alt : a.alternatives)
      if ((found = match_family(alt, w)) >= 0) return found;
  }
  return -1;
}

// The next name of a family list into name (lower case, at most 127 bytes);
// the position after it.
const char *next_family(const char *p, char name[128]) {
  while (*p == ' ' || *p == ',') p++;
  size_t n = 0;
  if (*p == '"') {
    for (p++; *p && *p != '"'; p++)
      if (n < 127) name[n++] = *p;
    if (*p == '"') p++;
  } else {
    for (; *p && *p != ','; p++)
      if (n < 127) name[n++] = *p;
    while (n > 0 && name[n - 1] == ' ') n--;
  }
  name[n] = 0;
  for (size_t i = 0; i < n; i++)
    if (name[i] >= 'A' && name[i] <= 'Z') name[i] = static_cast<char>(name[i] + 32);
  return p;
}

void build_list(const Want &w, ListMemo &m) {
  m.count = 0;
  char name[128];
  // Stops at seven entries to leave the eighth slot of the list for the last resort below.
  for (const char *p = w.family ? w.family : ""; *p && m.count < 7;) {
    p = next_family(p, name);
    // Families that are not found leave no gap in the list. A face may appear twice, as when the
    // style itself names "serif".
    int32_t f = name[0] ? match_name(name, w) : -1;
    if (f >= 0) m.list[m.count++] = f;
  }
  int32_t f = match_name("serif", w);
  if (f < 0) f = match_name("sans-serif", w);
  // With this step the list is empty only when the table is empty.
  if (f < 0 && nfaces > 0) f = 0;
  if (f >= 0) m.list[m.count++] = f;
}

// The slots a want is made from, so that a style's list is found again
// without reading its stretch and style keywords.
struct RawWant {
  const char *family, *stretch;
  double weight;
  uint8_t font_style;
  Node *document;
  bool operator==(const RawWant &o) const {
    // Weights are compared by their bits, so even a NaN equals itself and its slot can be hit
    // again.
    return family == o.family && stretch == o.stretch && memcmp(&weight, &o.weight, sizeof weight) == 0 &&
           font_style == o.font_style && document == o.document;
  }
};

struct RawMemo {
  RawWant key;
  ListMemo list;
  bool used;
};

RawMemo raw_memo[256];

RawWant raw_want(const ComputedStyle *style) {
  return RawWant{style->slots[PROP_FONT_FAMILY].value.text, style->slots[PROP_FONT_STRETCH].value.text,
                 style->slots[PROP_FONT_WEIGHT].value.number, style->slots[PROP_FONT_STYLE].keyword, font_doc};
}

// Each key has exactly one possible slot, and a clash simply overwrites it. The index comes from
// the top byte because multiplication carries the mixing upward, while the shifts drop pointer
// bits that alignment tends to leave constant.
RawMemo &raw_slot(const RawWant &k) {
  uint64_t h = (reinterpret_cast<uintptr_t>(k.family) >> 3) * 0x9e3779b97f4a7c15ull;
  h ^= (reinterpret_cast<uintptr_t>(k.stretch) >> 3) + static_cast<uint64_t>(k.weight) * 31 + k.font_style;
  h ^= reinterpret_cast<uintptr_t>(k.document) >> 4;
  h *= 0xc2b2ae3d27d4eb4full;
  return raw_memo[(h >> 56) & 255];
}

// Tries the last hit, then every used entry, and then builds a new one. The reference holds until
// its slot is reused.
const ListMemo &want_list(const Want &w) {
  if (list_memo_last >= 0 && same_want(list_memo[list_memo_last].key, w)) return list_memo[list_memo_last];
  for (int32_t i = 0; i < list_memo_used; i++)
    if (same_want(list_memo[i].key, w)) return list_memo[list_memo_last = i];
  // Once all 256 slots are filled, the oldest entry is overwritten next, in ring order.
  if (list_memo_next == 256) list_memo_next = 0;
  int32_t at = list_memo_next++;
  if (list_memo_used < list_memo_next) list_memo_used = list_memo_next;
  ListMemo &m = list_memo[at];
  m.key = w;
  build_list(w, m);
  list_memo_last = at;
  return m;
}

const ListMemo &face_list(const ComputedStyle *style) {
  scan_defaults_once();
  if (!style) return want_list(want_of(style));
  RawWant k = raw_want(style);
  RawMemo &r = raw_slot(k);
  // Different styles can share a slot, so the full key decides a hit.
  if (!r.used || !(r.key == k)) {
    // Copies the list, so later reuse of the list_memo slot does not disturb this entry.
    r.list = want_list(want_of(style));
    r.key = k;
    r.used = true;
  }
  return r.list;
}

// Per face, whether each ASCII character has a glyph: bit set in known once
// asked, in has when the face maps it. Cleared with the face table's caches.
struct AsciiGlyphs {
  uint64_t known[2], has[2];
};
std::vector<AsciiGlyphs> ascii_glyphs;

bool has_glyph(int32_t i, uint32_t cp) {
  if (!face_open(&faces[i])) return false;
  if (cp >= 128) return FT_Get_Char_Index(faces[i].ft_face, cp) != 0;
  // Sized for the whole table at once, with zeroed entries. Faces appended since the last sizing
  // lie beyond the end and trigger another resize.
  if (static_cast<size_t>(i) >= ascii_glyphs.size()) ascii_glyphs.resize(static_cast<size_t>(nfaces), {});
  AsciiGlyphs &a = ascii_glyphs[static_cast<size_t>(i)];
  // The low six bits choose the bit and the rest the word: "A" is 65, so word 1, bit 1.
  uint64_t bit = uint64_t{1} << (cp & 63);
  if (!(a.known[cp >> 6] & bit)) {
    a.known[cp >> 6] |= bit;
    if (FT_Get_Char_Index(faces[i].ft_face, cp) != 0) a.has[cp >> 6] |= bit;
  }
  return (a.has[cp >> 6] & bit) != 0;
}

}  // namespace

// The list points into a memo, so callers must finish with it before another style is looked up or
// the caches are cleared.
int32_t font_list(const ComputedStyle *style, const int32_t **list) {
  const ListMemo &m = face_list(style);
  *list = m.list;
  return m.count;
}

// Tries the style's own list, then the remembered fallback, then every visible face in table
// order. The single remembered pair serves runs of one character without another search.
int32_t font_pick(const ComputedStyle *style, uint32_t cp) {
  const ListMemo &m = face_list(style);
  for (int32_t i = 0; i < m.count; i++)
    if (has_glyph(m.list[i], cp)) return m.list[i];
  // The memo may hold a face found while another document was current.
  if (fallback.cp == cp && fallback.face < nfaces && visible_face(faces[fallback.face])) return fallback.face;
  for (int32_t i = 0; i < nfaces; i++) {
    if (!visible_face(faces[i]) || !has_glyph(i, cp)) continue;
    fallback = Fallback{cp, i};
    return i;
  }
  // No face has the character, so the primary face is used; -1 means there are no faces at all.
  return m.count ? m.list[0] : -1;
}

int32_t font_primary(const ComputedStyle *style) {
  const ListMemo &m = face_list(style);
  return m.count ? m.list[0] : -1;
}

namespace {

// Ascender, descender and line gap in font units, once per opened face.
void face_extents(FontFace *f) {
  if (f->metrics_of == f->ft_face) return;
  FT_Face ft = f->ft_face;
  const TT_OS2 *os2 = static_cast<const TT_OS2 *>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2));
  // FreeType reports version 0xFFFF when there is no usable OS/2 table. Bit 7 of fsSelection is
  // the font's request to use its typographic metrics.
  if (os2 && os2->version != 0xFFFF && (os2->fsSelection & (1u << 7))) {
    f->ascender = os2->sTypoAscender;
    // Descenders are negative in the font, being below the baseline, and are stored here as
    // positive depths.
    f->descender = -os2->sTypoDescender;
    f->line_gap = os2->sTypoLineGap;
  } else {
    f->ascender = ft->ascender;
    f->descender = -ft->descender;
    // The height already includes the gap: ascender 900, descender -200 and height 1150 leave 50.
    f->line_gap = static_cast<float>(ft->height - (ft->ascender - ft->descender));
  }
  if (f->line_gap < 0) f->line_gap = 0;
  f->metrics_of = ft;
}

}  // namespace

void face_metrics(int32_t face, float out[3], float size) {
  if (face < 0 || face >= nfaces || !face_open(&faces[face])) {
    // Without a usable face the metrics are fixed shares of the size: 16 gives ascent 12, descent
    // 4 and line height 20.
    out[0] = 0.75f * size, out[1] = 0.25f * size, out[2] = 1.25f * size;
    return;
  }
  FontFace *f = &faces[face];
  face_extents(f);
  float k = size / static_cast<float>(f->units_per_em);
  // Rounds up to whole units, with 0.01 taken off so that float noise does not add one: 12.004
  // gives 12, while 12.02 gives 13.
  out[0] = ceilf(k * f->ascender - 0.01f);
  out[1] = ceilf(k * f->descender - 0.01f);
  out[2] = out[0] + out[1];
  if (f->line_gap > 0) {
    // The gap may raise the line height but not lower it. With 900, 200 and gap 200 at 1000 units
    // per em and size 16, ascent 15 and descent 4 make 19, and the rounded 20.8 raises it to 21.
    float gapped = floorf((f->ascender + f->descender + f->line_gap) * k + 0.5f);
    if (gapped > out[2]) out[2] = gapped;
  }
}

void font_cache_clear(void) {
  // Marking the slots unused is enough, since face_list tests the flag before it looks at a key.
  for (RawMemo &r : raw_memo) r.used = false;
  ascii_glyphs.clear();
  list_memo_used = list_memo_next = 0;
  list_memo_last = -1;
  fallback = Fallback{-1, -1};
  width_cache_clear();
  // SVG text styles copy computed styles that may be freed now.
  svg_text_fonts_forget();
}
