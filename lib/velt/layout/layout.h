// Layout services the document tree and the style engine call.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "document/node.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct FT_FaceRec_ *FT_Face;
typedef struct hb_font_t hb_font_t;

// One face of the process-wide face table: a system face or a document's web font.
typedef struct FontFace {
  char *family;   // owned, ASCII lower case
  char *path;     // owned; null for a web font
  uint8_t *data;  // owned bytes of a web font
  size_t data_len;
  int64_t index;
  int32_t weight;   // 1 to 1000
  uint32_t italic;  // italic or oblique
  int32_t stretch;  // width class 1 to 9
  Node *document;   // owner of a web font, null for system faces
  FT_Face ft_face;
  int32_t units_per_em;
  uint32_t open_failed;
  FT_Face metrics_of;
  float ascender, descender, line_gap;
  hb_font_t *hb_font;
} FontFace;

// The face table; a pointer into it lasts until the table next changes.
extern FontFace *faces;
extern int32_t nfaces;

// What the stand-in layout keeps of the last layout of a document.
struct Layout {
  int32_t width, height;  // the viewport laid out for
  uint64_t style_serial;  // the style database it was laid out from
};

// Raises the touch counter and stamps the node and its flat-tree ancestors.
void layout_touch(Node *node);
// Frees the layout and its boxes; the caller clears its pointer.
void layout_free(Layout *layout);
// Frees the document's damage record and clears the pointer.
void damage_free(Node *document);
// Takes ownership of data (freed on failure): the new face of the document
// when FreeType opens the bytes, else null. Weight 0: the font's own.
FontFace *font_add_memory(Node *document, const char *family, uint8_t *data, size_t len, int32_t weight,
                          int32_t italic);
void font_cache_clear(void);
// Drops the faces the document's web fonts added.
void fonts_drop_document(Node *document);

// The document being laid out or painted.
extern Node *font_doc;

#ifdef __cplusplus
}
#endif
