// Font faces: the process-wide face table and documents' web fonts.
#include <stdlib.h>
#include <string.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include "layout/layout.h"
#include "style/style.h"

namespace {

FT_Library ft_library;
bool ft_tried;

FT_Library freetype() {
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

void face_release(FontFace *f) {
  if (f->ft_face) FT_Done_Face(f->ft_face);
  free(f->family);
  free(f->path);
  free(f->data);
}

}  // namespace

FontFace *faces;
int32_t nfaces;

FontFace *font_add_memory(Node *document, const char *family, uint8_t *data, size_t len, int32_t weight,
                          int32_t italic) {
  FT_Library lib = freetype();
  FT_Face face = nullptr;
  if (!lib || !data || FT_New_Memory_Face(lib, data, static_cast<FT_Long>(len), 0, &face) != 0) {
    free(data);
    return nullptr;
  }
  faces = static_cast<FontFace *>(xrealloc(faces, sizeof(FontFace) * (static_cast<uint64_t>(nfaces) + 1)));
  FontFace *f = &faces[nfaces++];
  memset(f, 0, sizeof *f);
  f->family = lowdup(family);
  f->data = data;
  f->data_len = len;
  f->weight = weight ? weight : face_weight(face);
  f->italic = italic ? 1 : 0;
  f->stretch = 5;
  f->document = document;
  f->ft_face = face;
  f->units_per_em = face->units_per_EM ? face->units_per_EM : 1000;
  return f;
}

// Stand-in until the face table's scan and matching land: opens a system face's file.
int face_open(FontFace *face) {
  if (face->ft_face) return 1;
  FT_Library lib = freetype();
  if (face->open_failed || !face->path || !lib) return 0;
  if (FT_New_Face(lib, face->path, static_cast<FT_Long>(face->index), &face->ft_face) != 0) {
    face->ft_face = nullptr;
    face->open_failed = 1;
    return 0;
  }
  face->units_per_em = face->ft_face->units_per_EM ? face->ft_face->units_per_EM : 1000;
  return 1;
}

void font_cache_clear(void) {}

void fonts_drop_document(Node *document) {
  int32_t kept = 0;
  for (int32_t i = 0; i < nfaces; i++) {
    if (faces[i].document == document)
      face_release(&faces[i]);
    else
      faces[kept++] = faces[i];
  }
  // Cached glyphs are keyed by face index, which moved.
  if (kept != nfaces) glyph_cache_clear();
  nfaces = kept;
  font_cache_clear();
}
