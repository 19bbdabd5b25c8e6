// Grid layout records: track lists with line names, areas, placed items, and
// the placement and track sizing steps.
#pragma once

#include "layout/layout.h"

#ifdef __cplusplus
extern "C" {
#endif

// Sizing function types.
enum {
  GRID_FIXED = 0,
  GRID_PERCENT = 1,
  GRID_FLEX = 2,
  GRID_AUTO = 3,
  GRID_MIN_CONTENT = 4,
  GRID_MAX_CONTENT = 5
};

typedef struct GridTrack {
  uint32_t min_type;
  float min_value, min_px;
  uint32_t max_type;
  float max_value, max_px;
  float size;
  float min_contrib, max_contrib;
  uint8_t auto_fit;
  uint8_t collapsed;
} GridTrack;

// A track list. names[i] holds the names of the line before track i (names[len]
// the line after the last) as " a b ", or null; the list owns both arrays.
typedef struct GridTracks {
  GridTrack *tracks;
  int32_t len, cap;
  char **names;
} GridTracks;

enum { GRID_MAX_AREAS = 64 };

// Lines are 0-based; ends exclusive.
typedef struct GridArea {
  char name[64];
  uint32_t row_start, col_start, row_end, col_end;
} GridArea;

typedef struct GridItem {
  Box *box;
  int32_t row_start, row_end, col_start, col_end;
  int32_t rows_definite, cols_definite;
  float outer_h;
  int32_t baseline_mode;  // 0 none, 1 first, 2 last
  float baseline;         // from the margin box's top
} GridItem;

// Lines of an out-of-flow child; -1 is the padding edge.
typedef struct GridAbsItem {
  Box *box;
  int32_t row_start, row_end, col_start, col_end;
} GridAbsItem;

// Places the container's children; *items and *abs (when abs is not null)
// are new arrays the caller frees, as it frees both track lists.
int32_t grid_place(Box *box, GridTracks *cols, GridTracks *rows, GridItem **items, GridAbsItem **abs,
                   int32_t *abs_count, float avail_w, float avail_h, float col_gap, float row_gap);
// Appends the tracks of a grid-template-columns or -rows value; axis is the
// size for percentages and auto repeats (-1 unknown).
void grid_tracks_parse(const char *text, const ComputedStyle *style, GridTracks *out, float axis, float gap);
void grid_tracks_free(GridTracks *tracks);
// A breadth of the given type resolved against axis size s.
float grid_breadth(uint32_t type, float value, float px, float s);
// Areas of a grid-template-areas value; returns their count, and the area
// grid's rows and columns.
int32_t grid_areas_parse(const char *text, GridArea *areas, int32_t *rows, int32_t *cols);
// A line number of one placement value, or -1 with *span (0 for none) and
// name (a named span) set. axis 0 columns, 1 rows.
int32_t grid_line(const char *text, const GridTracks *tracks, const GridArea *areas, int32_t area_count,
                  int is_end, int axis, int32_t *span, char name[64]);
// Raises the tracks' contributions from the items: axis 0 columns (intrinsic
// widths), 1 rows (outer heights).
void grid_contribute(GridTrack *tracks, int32_t n, const GridItem *items, int32_t count, float axis_size,
                     float gap, int axis);
// Sizes the tracks into size for available size a (below 0: indefinite);
// auto tracks take the space left over when stretch_auto is set.
void grid_size_tracks(GridTrack *tracks, int32_t n, float a, float gap, int stretch_auto);
float grid_line_pos(const GridTracks *tracks, int32_t line, int is_end, float gap, float def, float origin);

#ifdef __cplusplus
}
#endif
