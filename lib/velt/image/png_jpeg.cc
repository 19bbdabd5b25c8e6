// PNG and JPEG readers over libpng and libjpeg. The setjmp frames below hold
// only plain C objects, so a longjmp skips no destructor.
#include <png.h>
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <jpeglib.h>

#include "image/image.h"

namespace {

// Reads PNG or JPEG bytes from memory into an entry, either the size alone or rows of four bytes
// per pixel. Library errors jump back to the reader's setjmp, and one cleanup path then destroys
// the library object and, on failure, frees the pixels. The entry's pixels must therefore be NULL
// or owned by malloc on entry. Both readers refuse sides outside 1 to IMAGE_MAX_SIDE before they
// allocate pixels.
bool side_ok(uint64_t v) {
  return v >= 1 && v <= IMAGE_MAX_SIDE;
}

// Pixel buffers may be large: a failed allocation fails the decode.
uint8_t *pixels_alloc(int32_t w, int32_t h) {
  // Callers check both sides first, so the product is at most 16384 x 16384 x 4 = 1073741824
  // bytes.
  return static_cast<uint8_t *>(malloc(static_cast<size_t>(w) * static_cast<size_t>(h) * 4));
}

struct MemCursor {
  const uint8_t *bytes;
  size_t len, pos;
};

void png_silent_error(png_structp png, png_const_charp) {
  png_longjmp(png, 1);
}
void png_silent_warning(png_structp, png_const_charp) {}

void png_read_mem(png_structp png, png_bytep out, size_t n) {
  MemCursor *c = static_cast<MemCursor *>(png_get_io_ptr(png));
  // pos never passes len, so the subtraction cannot wrap: with len 100 and pos 96, a request for 8
  // bytes fails. png_error does not return.
  if (n > c->len - c->pos) png_error(png, "truncated");
  memcpy(out, c->bytes + c->pos, n);
  c->pos += n;
}

void png_transforms(png_structp png, png_infop info) {
  // Palette, grey, low-depth and 16-bit images all come out as 8-bit RGBA, with alpha 255 where
  // the file has none. The row pointers rely on these four bytes per pixel.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_filler(png, 255, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
}

void png_rows_point(png_bytep *rows, const ImageEntry *e) {
  for (int32_t y = 0; y < e->height; y++) rows[y] = e->pixels + static_cast<size_t>(y) * e->width * 4;
}

}  // namespace

int png_decode(const uint8_t *bytes, size_t len, ImageEntry *e, int size_only) {
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_silent_error, png_silent_warning);
  if (!png) return 0;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return 0;
  }
  MemCursor cursor = {bytes, len, 0};
  // rows and ok change after setjmp; without volatile their values would be indeterminate after a
  // longjmp, and the cleanup reads both.
  png_bytep *volatile rows = nullptr;
  volatile int ok = 0;
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_set_read_fn(png, &cursor, png_read_mem);
    png_read_info(png, info);
    png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    // Takes the same jump as libpng's own errors, so it must stay inside the setjmp block.
    if (!side_ok(w) || !side_ok(h)) png_error(png, "size");
    e->width = static_cast<int32_t>(w);
    e->height = static_cast<int32_t>(h);
    if (size_only) {
      ok = 1;
    } else {
      png_transforms(png, info);
      e->pixels = pixels_alloc(e->width, e->height);
      rows = static_cast<png_bytep *>(malloc(sizeof(png_bytep) * h));
      if (!e->pixels || !rows) png_error(png, "memory");
      png_rows_point(rows, e);
      png_read_image(png, rows);
      ok = 1;
    }
  }
  png_destroy_read_struct(&png, &info, nullptr);
  free(rows);
  if (!ok) {
    free(e->pixels);
    e->pixels = nullptr;
  }
  return ok;
}

namespace {

struct JpegError {
  // Must stay the first member: the handlers cast cinfo->err back to JpegError to reach jump.
  jpeg_error_mgr mgr;
  jmp_buf jump;
};

void jpeg_jump(j_common_ptr cinfo) {
  longjmp(reinterpret_cast<JpegError *>(cinfo->err)->jump, 1);
}
void jpeg_quiet(j_common_ptr) {}

// A progressive file with more scans than any encoder writes fails.
void jpeg_scan_limit(j_common_ptr cinfo) {
  if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > IMAGE_MAX_SCANS)
    longjmp(reinterpret_cast<JpegError *>(cinfo->err)->jump, 1);
}

bool jpeg_size_ok(jpeg_decompress_struct *d) {
  // JCS_RGB output gives three components even for a grey file; CMYK and YCCK files are refused.
  return side_ok(d->output_width) && side_ok(d->output_height) && d->output_components == 3 &&
         d->jpeg_color_space != JCS_CMYK && d->jpeg_color_space != JCS_YCCK;
}

// One scanline at a time straight into the pixel rows: libjpeg-turbo's RGBA
// output writes R, G, B, 255.
bool jpeg_rows(jpeg_decompress_struct *d, ImageEntry *e) {
  while (d->output_scanline < d->output_height) {
    JSAMPROW row = e->pixels + static_cast<size_t>(d->output_scanline) * e->width * 4;
    // jpeg_read_scanlines advances output_scanline, which moves both the loop and the row address.
    // A call that yields no row fails the decode instead of looping forever.
    if (jpeg_read_scanlines(d, &row, 1) != 1) return false;
  }
  jpeg_finish_decompress(d);
  return true;
}

}  // namespace

int jpeg_decode(const uint8_t *bytes, size_t len, ImageEntry *e, int size_only) {
  jpeg_decompress_struct d;
  // Zeroed so that jpeg_destroy_decompress can run even when creation itself fails.
  memset(&d, 0, sizeof d);
  JpegError err;
  d.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpeg_jump;
  err.mgr.output_message = jpeg_quiet;
  jpeg_progress_mgr progress = {};
  progress.progress_monitor = jpeg_scan_limit;
  volatile int ok = 0;
  if (setjmp(err.jump) == 0) {
    jpeg_create_decompress(&d);
    // Whole-image coefficient buffers (progressive files) stay within the
    // pixel budget; past it libjpeg fails instead of using backing store.
    d.mem->max_memory_to_use = static_cast<long>(image_pixel_budget);
    // Set after jpeg_create_decompress, which clears the struct apart from a few fields such as
    // err.
    d.progress = &progress;
    jpeg_mem_src(&d, bytes, static_cast<unsigned long>(len));
    jpeg_read_header(&d, TRUE);
    // Has to follow jpeg_read_header, which sets a default output colour space.
    d.out_color_space = size_only ? JCS_RGB : JCS_EXT_RGBA;
    if (size_only) {
      jpeg_calc_output_dimensions(&d);
      e->width = static_cast<int32_t>(d.output_width);
      e->height = static_cast<int32_t>(d.output_height);
      ok = jpeg_size_ok(&d);
    } else {
      jpeg_start_decompress(&d);
      if (side_ok(d.output_width) && side_ok(d.output_height) && d.output_components == 4) {
        e->width = static_cast<int32_t>(d.output_width);
        e->height = static_cast<int32_t>(d.output_height);
        e->pixels = pixels_alloc(e->width, e->height);
        ok = e->pixels && jpeg_rows(&d, e);
      }
    }
  }
  jpeg_destroy_decompress(&d);
  if (!ok) {
    free(e->pixels);
    e->pixels = nullptr;
  }
  return ok;
}
