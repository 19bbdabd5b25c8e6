// ombel-edit's highlighting over a generated C file: the time from
// syntax_set to the end of the idle job, its slices and the longest slice.
// Usage: edit-highlight [--bytes N] [--write FILE]
//   --write only writes the generated file (for the start-up comparison).
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app.h"
#include "document.h"

namespace {

// Keywords, strings, multi-line comments and short lines, in a fixed cycle.
std::string c_text(size_t bytes) {
  static const char *const block[] = {
      "/* A comment over",
      "   two lines. */",
      "static int count_items(const char *name, unsigned long size) {",
      "  if (name == NULL) return -1;",
      "  char buffer[64] = \"a string with \\\"quotes\\\"\";",
      "  for (int i = 0; i < 10; i++) size += i; // a line comment",
      "  return (int)size;",
      "}",
      "",
      "#define LIMIT 4096",
  };
  std::string text;
  text.reserve(bytes + 128);
  for (size_t i = 0; text.size() < bytes; i++) {
    text += block[i % std::size(block)];
    text += '\n';
  }
  return text;
}

double ms_since(gint64 start) {
  return (g_get_monotonic_time() - start) / 1000.0;
}

int run(size_t bytes) {
  if (!gtk_init_check(nullptr, nullptr)) {
    fprintf(stderr, "edit-highlight: no display\n");
    return 1;
  }
  syntax_scan_folder("/usr/share/nano", edit.syntaxes);
  Syntax *c = syntax_lookup(edit.syntaxes, "c");
  if (!c) {
    fprintf(stderr, "edit-highlight: no syntax c in /usr/share/nano\n");
    return 1;
  }
  edit.win.window = GTK_WIDGET(g_object_new(GTK_TYPE_APPLICATION_WINDOW, nullptr));
  edit.win.notebook = gtk_notebook_new();
  gtk_container_add(GTK_CONTAINER(edit.win.window), edit.win.notebook);
  Document *doc = document_new();
  buffer_take_file_text(doc, c_text(bytes));
  gint64 start = g_get_monotonic_time();
  syntax_set(doc, c);
  double longest = 0;
  while (doc->highlight_source) {
    gint64 at = g_get_monotonic_time();
    gtk_main_iteration_do(FALSE);
    longest = std::max(longest, ms_since(at));
  }
  printf("highlight_bytes %zu\n", bytes);
  printf("highlight_lines %d\n", gtk_text_buffer_get_line_count(doc->buffer));
  printf("highlight_total_ms %.1f\n", ms_since(start));
  printf("highlight_slices %d\n", doc->highlight_slices);
  printf("highlight_longest_slice_ms %.2f\n", longest);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  size_t bytes = 10 * 1000 * 1000;
  const char *write = nullptr;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (strcmp(argv[i], "--bytes") == 0) bytes = strtoul(argv[i + 1], nullptr, 10);
    if (strcmp(argv[i], "--write") == 0) write = argv[i + 1];
  }
  if (write) {
    std::string text = c_text(bytes);
    return g_file_set_contents(write, text.data(), static_cast<gssize>(text.size()), nullptr) ? 0 : 1;
  }
  return run(bytes);
}
