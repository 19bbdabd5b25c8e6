// The window's pixel image: MIT-SHM while it works, else a plain image;
// conversion for visuals that are not 32-bit R, G, B; putting rectangles.
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "xvelt.h"

namespace {

// Owns the XImage that the window is drawn from and sends changed rectangles to the server.
// xvelt_image_new makes the image, and layout_choose then either hands its memory to
// xvelt_buffer_set or sets up xs.convert_buf with lookup tables. In the second case
// xvelt_image_put converts each rectangle before sending it, so a non-null xs.convert_buf is the
// sign that conversion is needed. xs.use_shm must describe the current image, because putting and
// destroying both depend on it.
int shm_error;

// Xlib's default handler would end the process; this one only notes the error so that shm_image
// can fall back.
int shm_error_handler(Display *, XErrorEvent *) {
  shm_error = 1;
  return 0;
}

uint8_t *zeroed(size_t n) {
  auto *p = static_cast<uint8_t *>(calloc(n, 1));
  if (!p) abort();
  return p;
}

// Also drops the conversion buffer, so xs.pixels must be set again before the next paint;
// layout_choose does that.
void image_destroy() {
  free(xs.convert_buf);
  xs.convert_buf = nullptr;
  if (!xs.image) return;
  if (xs.use_shm) {
    XShmDetach(xs.display, &xs.shm_info);
    XDestroyImage(xs.image);  // data is the segment: Xlib leaves it alone
    shmdt(xs.shm_addr);
  } else {
    XDestroyImage(xs.image);  // frees the data too
  }
  xs.image = nullptr;
}

Visual *visual() { return DefaultVisual(xs.display, DefaultScreen(xs.display)); }
int depth() { return DefaultDepth(xs.display, DefaultScreen(xs.display)); }

// On failure all that was made here is undone and false is returned, with xs.image untouched.
bool shm_image(int32_t w, int32_t h) {
  if (xs.shm_broken || !XShmQueryExtension(xs.display)) return false;
  XImage *img = XShmCreateImage(xs.display, visual(), static_cast<unsigned>(depth()), ZPixmap, nullptr,
                                &xs.shm_info, static_cast<unsigned>(w), static_cast<unsigned>(h));
  if (!img) return false;
  int id = shmget(IPC_PRIVATE, static_cast<size_t>(img->bytes_per_line) * img->height, IPC_CREAT | 0600);
  if (id < 0) {
    XDestroyImage(img);
    return false;
  }
  void *addr = shmat(id, nullptr, 0);
  if (addr == reinterpret_cast<void *>(-1)) {
    shmctl(id, IPC_RMID, nullptr);
    XDestroyImage(img);
    return false;
  }
  xs.shm_info.shmid = id;
  xs.shm_info.shmaddr = img->data = static_cast<char *>(addr);
  xs.shm_info.readOnly = False;
  shm_error = 0;
  XErrorHandler old = XSetErrorHandler(shm_error_handler);
  Status ok = XShmAttach(xs.display, &xs.shm_info);
  // XShmAttach only queues a request. The round trip brings a refusal in while our handler is
  // installed, and lets the server attach before the segment is marked for removal.
  XSync(xs.display, False);
  XSetErrorHandler(old);
  shmctl(id, IPC_RMID, nullptr);  // gone once both sides detach
  if (!ok || shm_error) {
    shmdt(addr);
    // The segment is no longer mapped, so the image must not keep its address.
    img->data = nullptr;
    XDestroyImage(img);
    return false;
  }
  xs.image = img;
  xs.shm_id = id;
  xs.shm_addr = addr;
  return true;
}

void plain_image(int32_t w, int32_t h) {
  // Four bytes a pixel is enough for narrower formats too: at 16 bits, w * 2 rounded up to a
  // multiple of 4 never exceeds w * 4.
  char *data = reinterpret_cast<char *>(zeroed(static_cast<size_t>(w) * h * 4));
  xs.image = XCreateImage(xs.display, visual(), static_cast<unsigned>(depth()), ZPixmap, 0, data,
                          static_cast<unsigned>(w), static_cast<unsigned>(h), 32, 0);
  if (!xs.image) abort();
}

void cube_alloc() {
  // The colours are allocated once and outlive the image, so a resize does not ask for them again.
  if (xs.cube_ready) return;
  int screen = DefaultScreen(xs.display);
  Colormap map = DefaultColormap(xs.display, screen);
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b) {
        XColor c{};
        // Six even levels: 5 * 13107 = 65535, the full X intensity.
        c.red = static_cast<unsigned short>(r * 13107);
        c.green = static_cast<unsigned short>(g * 13107);
        c.blue = static_cast<unsigned short>(b * 13107);
        c.flags = DoRed | DoGreen | DoBlue;
        // When the colormap has no room the entry becomes black or white, split near the middle of
        // the 0 to 15 range of r + g + b.
        unsigned long pixel = r + g + b < 8 ? BlackPixel(xs.display, screen) : WhitePixel(xs.display, screen);
        if (XAllocColor(xs.display, map, &c)) pixel = c.pixel;
        xs.cube[36 * r + 6 * g + b] = pixel;
      }
  xs.cube_ready = 1;
}

void tables_build() {
  Visual *v = visual();
  xs.cube_mode = v->c_class != TrueColor && v->c_class != DirectColor;
  if (xs.cube_mode) cube_alloc();
  // Blue, green, red is the byte order of xs.convert_buf, which layout_choose fixes by setting
  // xs.bgra to 1.
  const unsigned long masks[3] = {xs.image->blue_mask, xs.image->green_mask, xs.image->red_mask};
  const int cube_step[3] = {1, 6, 36};
  for (int c = 0; c < 3; ++c)
    for (unsigned v8 = 0; v8 < 256; ++v8)
      xs.lut[c][v8] = xs.cube_mode ? static_cast<unsigned long>(cube_step[c] * ((v8 * 6) >> 8))
                                   : channel_bits(masks[c], v8);
}

// The shell paints straight into 32-bit LSB-first R, G, B or B, G, R images.
void layout_choose() {
  XImage *img = xs.image;
  bool direct = img->bits_per_pixel == 32 && img->byte_order == LSBFirst && img->green_mask == 0xff00 &&
                (img->red_mask == 0xff0000 || img->red_mask == 0xff);
  if (direct) {
    // In an LSB-first pixel a red mask of 0xff0000 puts blue in the first byte.
    xs.bgra = img->red_mask == 0xff0000;
    xvelt_buffer_set(reinterpret_cast<uint8_t *>(img->data), img->bytes_per_line, img->width, img->height);
    return;
  }
  xs.convert_buf = zeroed(static_cast<size_t>(img->width) * img->height * 4);
  tables_build();
  xs.bgra = 1;
  xvelt_buffer_set(xs.convert_buf, img->width * 4, img->width, img->height);
}

unsigned long convert_pixel(const uint8_t *p) {
  unsigned long v = xs.lut[0][p[0]] + xs.lut[1][p[1]] + xs.lut[2][p[2]];
  return xs.cube_mode ? xs.cube[v] : v;
}

// The rectangle must lie inside the image; put_list_add has clipped it. Only 16-bit LSB-first
// images are written directly, and XPutPixel handles the other formats.
void convert_rect(const XRect &r) {
  XImage *img = xs.image;
  bool direct16 = img->bits_per_pixel == 16 && img->byte_order == LSBFirst;
  for (int32_t y = r.y; y < r.y + r.h; ++y) {
    const uint8_t *src = xs.convert_buf + static_cast<size_t>(y) * xs.stride + static_cast<size_t>(r.x) * 4;
    if (direct16) {
      auto *dst = reinterpret_cast<uint8_t *>(img->data) + static_cast<size_t>(y) * img->bytes_per_line + r.x * 2;
      for (int32_t x = 0; x < r.w; ++x, src += 4) {
        unsigned long v = convert_pixel(src);
        dst[2 * x] = static_cast<uint8_t>(v);
        dst[2 * x + 1] = static_cast<uint8_t>(v >> 8);
      }
    } else {
      for (int32_t x = r.x; x < r.x + r.w; ++x, src += 4) XPutPixel(img, x, y, convert_pixel(src));
    }
  }
}

}  // namespace

unsigned long channel_bits(unsigned long mask, unsigned v) {
  if (!mask) return 0;
  int s = 0, n = 0;
  while (!((mask >> s) & 1)) ++s;
  while ((mask >> (s + n)) & 1) ++n;
  // Keeps the channel's top bits: for mask 0xf800, s is 11 and n is 5, so 200 becomes 200 >> 3 =
  // 25 and then 25 << 11 = 0xc800.
  if (n <= 8) return static_cast<unsigned long>(v >> (8 - n)) << s;
  // Wider channels get the 8 bits at their top and zeros below: for mask 0x3ff, 255 becomes 1020.
  return (static_cast<unsigned long>(v) << (s + n - 8)) & mask;
}

int cube_index(unsigned b, unsigned g, unsigned r) {
  // Each channel falls to a level from 0 to 5: r 255, g 128, b 0 gives 36 * 5 + 6 * 3 + 0 = 198.
  return static_cast<int>(36 * ((r * 6) >> 8) + 6 * ((g * 6) >> 8) + ((b * 6) >> 8));
}

void xvelt_image_free() { image_destroy(); }

void xvelt_image_new(int32_t w, int32_t h) {
  // The same size keeps the image and its contents, and no repaint is asked for.
  if (xs.image && xs.img_w == w && xs.img_h == h) return;
  image_destroy();
  xs.use_shm = shm_image(w, h);
  if (!xs.use_shm) {
    // One failure turns shared memory off for later images too, so resizing does not try it again.
    xs.shm_broken = 1;
    plain_image(w, h);
  }
  xs.img_w = w;
  xs.img_h = h;
  layout_choose();
}

void put_list_add(RectList *list, XRect r, int32_t win_w, int32_t win_h) {
  // The width shrinks before x is reset: x -10 with w 30 becomes x 0 with w 20. Rectangles wholly
  // outside end with no size and are dropped.
  if (r.x < 0) r.w += r.x, r.x = 0;
  if (r.y < 0) r.h += r.y, r.y = 0;
  r.w = std::min(r.w, win_w - r.x);
  r.h = std::min(r.h, win_h - r.y);
  if (r.w <= 0 || r.h <= 0) return;
  // A full list collapses into its bounding box, leaving room for the new rectangle. The list may
  // then cover more than was added, never less.
  if (list->n == 8) {
    int32_t x0 = list->r[0].x, y0 = list->r[0].y, x1 = x0 + list->r[0].w, y1 = y0 + list->r[0].h;
    for (int i = 1; i < 8; ++i) {
      const XRect &e = list->r[i];
      x0 = std::min(x0, e.x), y0 = std::min(y0, e.y);
      x1 = std::max(x1, e.x + e.w), y1 = std::max(y1, e.y + e.h);
    }
    list->r[0] = {x0, y0, x1 - x0, y1 - y0};
    list->n = 1;
  }
  list->r[list->n++] = r;
}

void xvelt_image_put() {
  for (int i = 0; i < xs.put_rects.n; ++i) {
    const XRect &r = xs.put_rects.r[i];
    if (xs.convert_buf) convert_rect(r);
    auto w = static_cast<unsigned>(r.w), h = static_cast<unsigned>(r.h);
    if (xs.use_shm)
      XShmPutImage(xs.display, xs.window, xs.gc, xs.image, r.x, r.y, r.x, r.y, w, h, False);
    else
      XPutImage(xs.display, xs.window, xs.gc, xs.image, r.x, r.y, r.x, r.y, w, h);
  }
  if (xs.use_shm)
    XSync(xs.display, False);  // the server has read the segment before it is painted again
  else
    XFlush(xs.display);
  // Emptied before paint_check, whose own repaint fills and clears the same list.
  xs.put_rects.n = 0;
  paint_check();
}
