/*
 * Renders Markdown source into a text of records through a printing sink, looks for whole lines in
 * that text, and writes plain red PNGs for pages to show.
 */
#include "md_test_util.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <sstream>

#include "markdown.h"
#include "markdown_dump.h"

namespace md_test {

std::string dump(const std::string &source, int width, const std::string &base_folder) {
  static SyntaxList syntaxes;
  // The list is static, so later calls reuse it; while it is still empty, the folder is scanned
  // again.
  if (syntaxes.empty()) syntax_scan_folder("/usr/share/nano", syntaxes);
  auto sink = markdown_print_sink_new();
  MarkdownRender r;
  r.sink = markdown_print_sink(sink.get());
  r.width = width;
  r.base_folder = base_folder;
  r.syntaxes = &syntaxes;
  markdown_render_source(r, source);
  return markdown_print_sink_text(sink.get());
}

bool has_line(const std::string &dump, const std::string &line) {
  std::istringstream in(dump);
  for (std::string l; std::getline(in, l);)
    if (l == line) return true;
  return false;
}

std::string png_file(const std::string &path, int width, int height) {
  GdkPixbuf *p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
  // The fill is RGBA: opaque red.
  gdk_pixbuf_fill(p, 0xff0000ff);
  gdk_pixbuf_save(p, path.c_str(), "png", nullptr, nullptr);
  g_object_unref(p);
  return path;
}

}  // namespace md_test
