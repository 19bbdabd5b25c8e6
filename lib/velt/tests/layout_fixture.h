// A parsed, styled page laid out in fixed metrics, with its elements by id.
#pragma once

#include <string.h>

#include <string>

#include "document/node.h"
#include "layout/layout.h"
#include "svg/svg.h"

struct LaidOut {
  Node *doc;
  explicit LaidOut(const std::string &markup, int32_t width = 800, int32_t height = 600)
      : doc(velt_html_parse(markup.data(), markup.size(), nullptr)) {
    velt_fonts_stub(1);
    velt_style_document(doc, nullptr);
    velt_layout_document(doc, width, height);
  }
  ~LaidOut() { velt_node_free(doc); }
  LaidOut(const LaidOut &) = delete;
  LaidOut &operator=(const LaidOut &) = delete;
  DocumentData *d() const { return doc->d1.doc; }
  Layout *layout() const { return d()->layout; }
  void again() { velt_layout_document(doc, 800, 600); }
  Node *by_id(const char *id) const { return svg_find_id(doc, id); }
  // The element's box of the current layout, or null.
  Box *box(const char *id) const {
    Node *e = by_id(id);
    return e && box_current(e, layout()) ? e->box : nullptr;
  }
};
