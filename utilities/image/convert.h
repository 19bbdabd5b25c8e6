// ombel-image --convert OP IN OUT: one built-in operation on a file, no window.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

struct ConvertOp {
  enum Kind { gray, invert, pixelate, resize, unknown } kind = unknown;
  int size = 0;          // pixelate: clamped to 2..1000
  double value = 0;      // resize: a width, or a percentage of it
  bool percent = false;  // resize
};
ConvertOp parse_convert_op(const char *op);
// The new width and height of a resize; false when out of range.
bool resize_size(const ConvertOp &op, int width, int height, int *new_width, int *new_height);
// The operation's result, or null when no memory.
GdkPixbuf *apply_convert_op(const ConvertOp &op, const GdkPixbuf *src);
void print_convert_usage();
// The exit status: 0 written, 1 failed, 2 a usage error.
int convert_image_file(const char *op, const char *in, const char *out);
