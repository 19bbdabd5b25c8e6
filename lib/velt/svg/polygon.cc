// Polygons in document coordinates, for the marks and arrows of form controls.
#include <stdlib.h>

#include "svg/svg.h"

void fill_polygon(PaintTarget *t, const float *points, int32_t count, const uint8_t rgba[4]) {
  EdgeList list = {};
  for (int32_t i = 0; i < count; i++) {
    int32_t j = (i + 1) % count;
    edge_add(&list, points[2 * i] - t->origin_x, points[2 * i + 1] - t->origin_y, points[2 * j] - t->origin_x,
             points[2 * j + 1] - t->origin_y);
  }
  fill_edges(t, list.items, list.count, 0, rgba, nullptr);
  free(list.items);
}
