// Small encoded images made in memory: PNGs and JPEGs through libpng and
// libjpeg, GIFs byte by byte with a literal-only LZW stream.
#pragma once

#include <png.h>
#include <stdio.h>

#include <jpeglib.h>

#include <functional>

#include <cstdint>
#include <string>
#include <vector>

#include "harness.h"

namespace imgfix {

using Bytes = std::vector<uint8_t>;

struct PngRecipe {
  uint32_t width = 1, height = 1;
  int bit_depth = 8;
  int color_type = PNG_COLOR_TYPE_RGBA;
  std::vector<png_color> palette;
  std::vector<uint8_t> trns;  // palette alphas
  Bytes rows;                 // packed sample bytes, height rows
};

inline void png_append(png_structp png, png_bytep data, size_t n) {
  auto *out = static_cast<Bytes *>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}

inline Bytes png_encode(const PngRecipe &s) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, png_append, nullptr);
  png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
  png_set_IHDR(png, info, s.width, s.height, s.bit_depth, s.color_type, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!s.palette.empty()) png_set_PLTE(png, info, s.palette.data(), static_cast<int>(s.palette.size()));
  if (!s.trns.empty()) png_set_tRNS(png, info, s.trns.data(), static_cast<int>(s.trns.size()), nullptr);
  png_write_info(png, info);
  size_t row_bytes = png_get_rowbytes(png, info);
  for (uint32_t y = 0; y < s.height; y++) png_write_row(png, s.rows.data() + y * row_bytes);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// Opaque RGBA rows of one colour.
inline Bytes png_solid(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
  PngRecipe s;
  s.width = w, s.height = h;
  for (uint64_t i = 0; i < uint64_t{w} * h; i++) s.rows.insert(s.rows.end(), {r, g, b, a});
  return png_encode(s);
}

// components 1 grey, 3 RGB, 4 CMYK; samples width x height x components.
// tune, when given, changes the settings before compression starts.
inline Bytes jpeg_encode(int w, int h, int components, const Bytes &samples, int quality = 90,
                         const std::function<void(jpeg_compress_struct *)> &tune = {}) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char *mem = nullptr;
  unsigned long len = 0;
  jpeg_mem_dest(&c, &mem, &len);
  c.image_width = static_cast<JDIMENSION>(w);
  c.image_height = static_cast<JDIMENSION>(h);
  c.input_components = components;
  c.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  if (tune) tune(&c);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(samples.data() + size_t{c.next_scanline} * w * components);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  Bytes out(mem, mem + len);
  jpeg_destroy_compress(&c);
  free(mem);
  return out;
}

// A smooth photo-like pattern of width x height x components samples.
inline Bytes pattern(int w, int h, int components) {
  Bytes s;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      for (int k = 0; k < components; k++)
        s.push_back(static_cast<uint8_t>((x * 7 + y * 3 + k * 50 + x * y / 9) & 255));
  return s;
}

// LZW codes least significant bit first.
struct CodeWriter {
  Bytes bytes;
  uint32_t bits = 0;
  int nbits = 0;
  void put(int code, int width) {
    bits |= static_cast<uint32_t>(code) << nbits;
    nbits += width;
    while (nbits >= 8) {
      bytes.push_back(static_cast<uint8_t>(bits));
      bits >>= 8;
      nbits -= 8;
    }
  }
  Bytes finish() {
    if (nbits) bytes.push_back(static_cast<uint8_t>(bits));
    return bytes;
  }
};

// Every index as a literal code, following the decoder's table growth.
inline Bytes lzw_literals(const Bytes &indices, int min_code, bool with_end = true) {
  CodeWriter w;
  const int clear = 1 << min_code;
  int width = min_code + 1, next = clear + 2;
  bool prev = false;
  w.put(clear, width);
  for (uint8_t i : indices) {
    w.put(i, width);
    if (prev && next < 4096 && next++ == (1 << width) - 1 && width < 12) width++;
    prev = true;
    if (next >= 4000) {
      w.put(clear, width);
      width = min_code + 1, next = clear + 2, prev = false;
    }
  }
  if (with_end) w.put(clear + 1, width);
  return w.finish();
}

// Data split into sub-blocks, then the terminating 0.
inline Bytes sub_blocks(const Bytes &data) {
  Bytes out;
  for (size_t i = 0; i < data.size(); i += 255) {
    size_t n = std::min<size_t>(255, data.size() - i);
    out.push_back(static_cast<uint8_t>(n));
    out.insert(out.end(), data.begin() + static_cast<long>(i), data.begin() + static_cast<long>(i + n));
  }
  out.push_back(0);
  return out;
}

struct GifRecipe {
  uint16_t screen_w = 4, screen_h = 4;
  Bytes global_table;  // 3 bytes an entry, a power of two entries
  Bytes local_table;
  int transparent = -1;
  uint16_t left = 0, top = 0, frame_w = 4, frame_h = 4;
  bool interlaced = false;
  int min_code = 2;
  Bytes lzw;  // raw code bytes, split into sub-blocks
};

inline uint8_t table_bits(const Bytes &table) {
  uint8_t n = 0;
  while ((2u << n) * 3 < table.size()) n++;
  return n;
}

inline void le16(Bytes &b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

inline Bytes gif_encode(const GifRecipe &s) {
  Bytes b = {'G', 'I', 'F', '8', '9', 'a'};
  le16(b, s.screen_w);
  le16(b, s.screen_h);
  b.push_back(s.global_table.empty() ? 0 : static_cast<uint8_t>(0x80 | table_bits(s.global_table)));
  b.insert(b.end(), {0, 0});
  b.insert(b.end(), s.global_table.begin(), s.global_table.end());
  if (s.transparent >= 0) b.insert(b.end(), {0x21, 0xF9, 4, 1, 0, 0, static_cast<uint8_t>(s.transparent), 0});
  b.insert(b.end(), {0x21, 0xFE, 2, 'h', 'i', 0});  // a comment block is skipped
  b.push_back(0x2C);
  le16(b, s.left);
  le16(b, s.top);
  le16(b, s.frame_w);
  le16(b, s.frame_h);
  uint8_t packed = s.interlaced ? 0x40 : 0;
  if (!s.local_table.empty()) packed |= 0x80 | table_bits(s.local_table);
  b.push_back(packed);
  b.insert(b.end(), s.local_table.begin(), s.local_table.end());
  b.push_back(static_cast<uint8_t>(s.min_code));
  Bytes blocks = sub_blocks(s.lzw);
  b.insert(b.end(), blocks.begin(), blocks.end());
  b.push_back(0x3B);
  return b;
}

// Four colours: red, green, blue, white.
inline Bytes four_colours() {
  return {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
}

// ImageMagick's RGBA bytes of the first frame of a file, or "" without it.
inline std::string magick_rgba(const harness::TempDir &dir, const Bytes &encoded, const std::string &name) {
  std::string path = dir.write(name, std::string(encoded.begin(), encoded.end()));
  harness::RunResult r = harness::run_program({"convert", path + "[0]", "rgba:-"});
  return r.exited(0) ? r.out : std::string();
}

}  // namespace imgfix
