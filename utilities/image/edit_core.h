// The pixel rules of editing: pixbufs from surface regions, the undo stack,
// rotation, flipping, colour picking and the names and formats of saving.
#pragma once

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <deque>
#include <string>

// An 8-bit RGB pixbuf of the region, with alpha only when keep_alpha and the
// surface is ARGB32 (else flattened onto white). Null when it cannot be made.
GdkPixbuf *region_to_pixbuf(cairo_surface_t *surface, bool keep_alpha, int x, int y, int width, int height);

struct UndoSnapshot {
  cairo_surface_t *surface;  // owned
  bool modified;
};

inline constexpr size_t undo_max_count = 10;
inline constexpr size_t undo_max_bytes = 134217728;

// Newest first. Sizes are stride x height.
struct UndoStack {
  std::deque<UndoSnapshot> snapshots;
  ~UndoStack() { clear(); }
  // Takes the surface over; then drops the oldest while more than one is
  // kept and the count or the bytes are over the limits.
  void push(cairo_surface_t *surface, bool modified);
  // The newest snapshot, removed; its surface is the caller's. False when empty.
  bool pop(UndoSnapshot &out);
  void clear();
  void mark_all_modified();
  size_t bytes() const;
  size_t size() const { return snapshots.size(); }
};
size_t surface_bytes(cairo_surface_t *surface);

// A copy of the same format and size; check its status.
cairo_surface_t *copy_surface(cairo_surface_t *surface);
// Turned a quarter to the right or to the left; check its status.
cairo_surface_t *rotate_surface(cairo_surface_t *surface, bool right);
// Mirrors the rows (horizontal) or swaps them top for bottom, in place.
void flip_surface(cairo_surface_t *surface, bool horizontal);
// The pixel's colour un-premultiplied, as 0xRRGGBB; false outside the image.
bool pick_pixel(cairo_surface_t *surface, int x, int y, unsigned *rgb);
// A new surface of the region's size holding its pixels; check its status.
cairo_surface_t *crop_surface(cairo_surface_t *surface, int x, int y, int width, int height);

// The writable GDK-Pixbuf format for the path's extension, or "".
std::string writable_format_for_path(const std::string &path);
// The base name without its extension, the suffix, then the file's own
// extension when its format is writable, else ".png".
std::string derived_file_name(const std::string &path, const std::string &suffix);
