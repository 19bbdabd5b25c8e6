#include "tools/image_modes.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <optional>
#include <string>

#include "diag.h"
#include "files.h"
#include "image/image.h"

namespace {

const char decode_usage[] = "Usage: velt-dump --image-decode [--size-only] [--rgba OUT] FILE\n";

const char *kind_name(const uint8_t *bytes, size_t len, const ImageEntry *e) {
  static const char *const names[] = {"ext", "png", "jpeg", "gif"};
  if (e->svg_doc) return "svg";
  return names[image_sniff(bytes, len)];
}

bool write_rgba(const char *path, const ImageEntry *e) {
  size_t n = static_cast<size_t>(e->width) * static_cast<size_t>(e->height) * 4;
  std::string_view data(reinterpret_cast<const char *>(e->pixels), e->pixels ? n : 0);
  if (save_file_atomic(path, data)) return true;
  diag_errno("%s", path);
  return false;
}

int run_decode(int argc, char **argv) {
  bool size_only = false;
  const char *rgba = nullptr, *file = nullptr;
  for (int i = 2; i < argc; i++) {
    if (strcmp(argv[i], "--size-only") == 0) size_only = true;
    else if (strcmp(argv[i], "--rgba") == 0 && i + 1 < argc) rgba = argv[++i];
    else if (!file) file = argv[i];
    else file = nullptr, i = argc;
  }
  if (!file) {
    fputs(decode_usage, stderr);
    return 2;
  }
  std::optional<std::string> data = read_file(file);
  if (!data) {
    diag_errno("%s", file);
    return 1;
  }
  const uint8_t *bytes = reinterpret_cast<const uint8_t *>(data->data());
  ImageEntry e = {};
  int ok = size_only && image_sniff(bytes, data->size()) && image_sniff(bytes, data->size()) != IMAGE_GIF
               ? image_size_only(bytes, data->size(), &e)
               : decode_image(bytes, data->size(), &e);
  int status = 0;
  if (!ok) {
    puts("failed");
    status = 1;
  } else {
    printf("%s %dx%d\n", kind_name(bytes, data->size(), &e), e.width, e.height);
    if (rgba && !write_rgba(rgba, &e)) status = 1;
  }
  free(e.pixels);
  velt_node_free(e.svg_doc);
  return fflush(stdout) == 0 ? status : 1;
}

}  // namespace

int image_mode_run(int argc, char **argv, int *status) {
  if (argc < 2) return 0;
  if (strcmp(argv[1], "--image-decode") == 0) *status = run_decode(argc, argv);
  else return 0;
  return 1;
}
