// ombel-md-dump: the Markdown page of a file as text records, rendered by
// the printing sink or into a text buffer and read back from it.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "edit_paths.h"
#include "markdown.h"
#include "markdown_buffer.h"
#include "markdown_dump.h"

namespace {

struct Options {
  int width = 760;
  bool dark = false, unsaved = false, buffer = false, time = false, records = true;
  const char *file = nullptr;
};

// Options may stand before or after the file. A second file, an unknown option or "--width" as the
// last argument returns false, and so does a missing file.
bool options_parse(int argc, char **argv, Options &o) {
  for (int i = 1; i < argc; i++) {
    if (!strcmp(argv[i], "--width") && i + 1 < argc)
      o.width = atoi(argv[++i]);
    else if (!strcmp(argv[i], "--dark"))
      o.dark = true;
    else if (!strcmp(argv[i], "--unsaved"))
      o.unsaved = true;
    else if (!strcmp(argv[i], "--buffer"))
      o.buffer = true;
    else if (!strcmp(argv[i], "--time"))
      o.time = true;
    else if (!strcmp(argv[i], "--time-only"))
      o.buffer = o.time = true, o.records = false;
    else if (argv[i][0] != '-' && !o.file)
      o.file = argv[i];
    else
      return false;
  }
  return o.file != nullptr;
}

std::string print_render(MarkdownRender &r, const std::string &text) {
  // The sink works on the printer owned by this function, so the text is taken out before the
  // printer is destroyed on return.
  auto sink = markdown_print_sink_new();
  r.sink = markdown_print_sink(sink.get());
  markdown_render_source(r, text);
  return markdown_print_sink_text(sink.get());
}

}  // namespace

int main(int argc, char **argv) {
  Options o;
  if (!options_parse(argc, argv, o)) {
    fputs("Usage: ombel-md-dump [--width N] [--dark] [--unsaved] [--buffer [--time] | --time-only] FILE\n", stderr);
    return 2;
  }
  char *bytes = nullptr;
  gsize length = 0;
  GError *error = nullptr;
  if (!g_file_get_contents(o.file, &bytes, &length, &error)) {
    fprintf(stderr, "ombel-md-dump: %s\n", error->message);
    return 1;
  }
  // The length is passed, so a NUL byte in the file does not cut the text short.
  std::string text(bytes, length);
  g_free(bytes);
  // Only the buffer mode needs GTK; the printing sink runs without a display.
  if (o.buffer && !gtk_init_check(nullptr, nullptr)) {
    fputs("ombel-md-dump: cannot open the display\n", stderr);
    return 1;
  }
  // The render only points to this list, so it is declared before r and outlives it.
  SyntaxList syntaxes;
  for (const std::string &folder : syntax_folders()) syntax_scan_folder(folder, syntaxes);
  MarkdownRender r;
  r.width = o.width;
  r.dark = o.dark;
  r.syntaxes = &syntaxes;
  if (!o.unsaved) {
    // The path is made absolute first, because the folder of a bare "a.md" would otherwise be ".";
    // with --unsaved the base folder is left unset.
    char *absolute = g_canonicalize_filename(o.file, nullptr);
    char *folder = g_path_get_dirname(absolute);
    r.base_folder = folder;
    g_free(folder);
    g_free(absolute);
  }
  double build_ms = 0;
  std::string out = o.buffer ? markdown_buffer_render_dump(r, text, &build_ms, o.records) : print_render(r, text);
  if (o.time) fprintf(stderr, "ombel-md-dump: page built in %.1f ms\n", build_ms);
  fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
