// The toolbar, find bar and status box: small documents of the program's
// own, laid out and painted by the engine like a page.
#include <cstdlib>
#include <cstring>
#include <string>

#include "core.h"
#include "settings.h"
#include "xvelt.h"

// clang-format off
const char toolbar_html[] =
    "<!DOCTYPE html><style>body{margin:0;font:14px sans-serif;background:#dfe1e5;border-bottom:1px solid #aaa;height:33px}table{width:100%;border-spacing:4px;border-collapse:separate}td{padding:0;vertical-align:middle}button{font:16px sans-serif;width:28px;height:26px;padding:0;border:1px solid #999;border-radius:4px;background:#f6f6f6}input{width:100%;box-sizing:border-box;height:26px;padding:3px 6px;border:1px solid #999;border-radius:13px;background:white;font:14px sans-serif}@media(prefers-color-scheme:dark){body{background:#2b2b2b;border-color:#111}button{background:#3a3a3a;border-color:#555;color:#ddd}input{background:#1e1e1e;border-color:#555;color:#eee}}</style><table><tr><td style=width:28px><button id=back>◀</button><td style=width:28px><button id=fwd>▶</button><td style=width:28px><button id=reload>↻</button><td><input id=url><td style=width:28px><button id=settings>⚙</button></table>";
const char findbar_html[] =
    "<!DOCTYPE html><style>body{margin:0;font:13px sans-serif;background:#dfe1e5;border-top:1px solid #aaa;border-right:1px solid #aaa;height:27px}table{width:100%;border-spacing:4px;border-collapse:separate}td{padding:0;vertical-align:middle;white-space:nowrap}input{width:100%;box-sizing:border-box;height:20px;padding:1px 5px;border:1px solid #999;border-radius:3px;background:white;font:13px sans-serif}#n{padding:0 4px;color:#444}@media(prefers-color-scheme:dark){body{background:#2b2b2b;color:#ddd;border-color:#111}input{background:#1e1e1e;border-color:#555;color:#eee}#n{color:#aaa}}</style><table><tr><td style=width:3em>Find<td><input id=find value=\"\"><td id=n style=width:7em></table>";
const char status_template[] =
    "<style>body{margin:0;font:12px sans-serif;background:#f0f0f0;border:1px solid #aaa;padding:3px;white-space:nowrap;overflow:hidden}@media(prefers-color-scheme:dark){body{background:#2b2b2b;border-color:#555;color:#ddd}}</style>%s";
// clang-format on

namespace {

Node *parse(const char *html, size_t len) { return velt_html_parse(html, len, nullptr); }

void layout(Node *doc, int32_t w, int32_t h) {
  velt_style_document(doc, &xs.bar_options);
  velt_layout_document(doc, w, h);
}

int32_t findbar_w() { return xs.win_w < 460 ? xs.win_w : 460; }

}  // namespace

void bars_parse() {
  xs.toolbar_doc = parse(toolbar_html, strlen(toolbar_html));
  xs.findbar_doc = parse(findbar_html, strlen(findbar_html));
}

void bars_free() {
  velt_node_free(xs.toolbar_doc);
  velt_node_free(xs.findbar_doc);
  velt_node_free(xs.status_doc);
  xs.toolbar_doc = xs.findbar_doc = xs.status_doc = nullptr;
}

void bars_relayout() {
  if (xs.win_w <= 0) return;
  layout(xs.toolbar_doc, xs.win_w, TOOLBAR_H);
  layout(xs.findbar_doc, findbar_w(), 28);
}

void bar_paint(Node *doc, int32_t x, int32_t y, int32_t w, int32_t h) {
  uint8_t *at = xs.pixels + static_cast<size_t>(y) * xs.stride + static_cast<size_t>(x) * 4;
  if (xs.bgra)
    velt_paint_bgra(doc, at, w, h, xs.stride, 0, 0);
  else
    velt_paint(doc, at, w, h, xs.stride, 0, 0);
}

// The text is escaped: it carries page alerts and server-chosen file names.
Node *status_doc_build(const char *text, int32_t w) {
  std::string html(status_template);
  char *escaped = html_escape(text);
  html.replace(html.find("%s"), 2, escaped);
  free(escaped);
  Node *doc = parse(html.data(), html.size());
  layout(doc, w, 22);
  return doc;
}

void dark_check() {
  int d = shell_settings_dark();
  if (d == xs.bar_options.dark) return;
  xs.bar_options.dark = d;
  shell_dark(xs.shell, d);
  velt_node_free(xs.status_doc);
  xs.status_doc = nullptr;
  bars_relayout();
  xs.redraw |= 7;
}
