#include "tools/image_modes.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <optional>
#include <string>

#include "diag.h"
#include "files.h"
#include "image/image.h"
#include "layout/layout.h"
#include "paint/paint.h"
#include "tools/style_options.h"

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
    if (strcmp(argv[i], "--size-only") == 0)
      size_only = true;
    else if (strcmp(argv[i], "--rgba") == 0 && i + 1 < argc)
      rgba = argv[++i];
    else if (!file)
      file = argv[i];
    else
      file = nullptr, i = argc;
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

const char cache_usage[] = "Usage: velt-dump --image-cache [--viewport WxH] FILE\n";

const char *held_name(const ImageEntry *e) {
  if (e->svg_doc) return "svg";
  if (e->pixels && e->encoded) return "pixels+encoded";
  if (e->pixels) return "pixels";
  return e->encoded ? "encoded" : "none";
}

void print_cache(const ImageCache *c) {
  static const char *const states[] = {"ready", "failed", "pending"};
  for (int32_t i = 0; c && i < c->count; i++) {
    const ImageEntry *e = &c->entries[i];
    printf("%s %s %d %d %s\n", e->url, states[e->state < 3 ? e->state : 1], e->width, e->height,
           held_name(e));
  }
  printf("decoded_bytes %llu\n", static_cast<unsigned long long>(c ? c->decoded_bytes : 0));
}

int run_cache(int argc, char **argv) {
  StyleRun run;
  int status = parse_style_run(argc, argv, 2, 0, run);
  if (status < 0) return fputs(cache_usage, stdout), 0;
  if (status || run.first != argc - 1) return fputs(cache_usage, stderr), status ? status : 2;
  Node *doc = style_run_parse(run, argv[run.first]);
  if (!doc) return 1;
  velt_style_document(doc, &run.options);
  int32_t w = run.options.viewport_width > 0 ? run.options.viewport_width : 1024;
  int32_t h = run.options.viewport_height > 0 ? run.options.viewport_height : 768;
  velt_layout_document(doc, w, h);
  // One paint of the viewport draws (and so decodes) the images it meets.
  std::string scratch(static_cast<size_t>(w) * h * 4, '\0');
  velt_paint(doc, reinterpret_cast<uint8_t *>(scratch.data()), w, h, w * 4, 0, 0);
  print_cache(doc->d1.doc->images);
  velt_node_free(doc);
  return fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int image_mode_run(int argc, char **argv, int *status) {
  if (argc < 2) return 0;
  if (strcmp(argv[1], "--image-decode") == 0)
    *status = run_decode(argc, argv);
  else if (strcmp(argv[1], "--image-cache") == 0)
    *status = run_cache(argc, argv);
  else
    return 0;
  return 1;
}
