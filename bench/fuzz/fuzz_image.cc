// The input as an image: sniffed and decoded in full, and through the
// size-only readers; every result is freed.
#include <cstdint>
#include <cstdlib>

#include "image/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  ImageEntry full = {};
  decode_image(data, size, &full);
  free(full.pixels);
  velt_node_free(full.svg_doc);
  ImageEntry sized = {};
  image_size_only(data, size, &sized);
  free(sized.pixels);
  return 0;
}
