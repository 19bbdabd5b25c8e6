/* An image-decoder plug-in for the tests: bytes that begin with "FAKE" and
 * two digits W and H decode to W x H pixels of (200, 100, 50, 255). */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "velt.h"

static uint8_t *decode(void *user, const uint8_t *bytes, uint64_t len, int32_t *width, int32_t *height) {
  (void)user;
  if (len < 6 || memcmp(bytes, "FAKE", 4) != 0) return NULL;
  int32_t w = bytes[4] - '0', h = bytes[5] - '0';
  uint8_t *px = malloc((size_t)(w > 0 ? w : 1) * (size_t)(h > 0 ? h : 1) * 4);
  if (!px) return NULL;
  for (int32_t i = 0; i < w * h; i++) {
    px[i * 4] = 200, px[i * 4 + 1] = 100, px[i * 4 + 2] = 50, px[i * 4 + 3] = 255;
  }
  *width = w;
  *height = h;
  return px;
}

static Ext record;

VELT_EXPORT int velt_ext_init(void) {
  record.abi = 1;
  record.size = 40;
  record.kind = VELT_EXT_IMAGE;
  record.slot[0] = (VeltExtFn)decode;
  return velt_ext_register(&record);
}
