/* Uses the engine through velt.h and libvelt.so only, compiled as C. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "velt.h"

static int failures;

static void check(int ok, const char *what) {
  if (!ok) {
    fprintf(stderr, "c_abi: %s\n", what);
    failures++;
  }
}

/* Opaque black at (0.5, 0.5) size 1 x 1 on white: four pixels of coverage 64. */
static void paint_quarter_pixels(void) {
  uint8_t pixels[4 * 4 * 4];
  memset(pixels, 255, sizeof pixels);
  PaintTarget t;
  memset(&t, 0, sizeof t);
  t.pixels = pixels;
  t.width = t.height = 4;
  t.stride = 16;
  t.clip_x1 = t.clip_y1 = 4;
  t.opacity = 1;
  const uint8_t black[4] = {0, 0, 0, 255};
  fill_rect(&t, black, 0.5f, 0.5f, 1, 1);
  int changed = 0;
  for (int i = 0; i < 16; i++) {
    const uint8_t *p = pixels + i * 4;
    int quarter = p[0] == 191 && p[1] == 191 && p[2] == 191 && p[3] == 255;
    int corner = i == 0 || i == 1 || i == 4 || i == 5;
    check(corner ? quarter : p[0] == 255 && p[3] == 255, "fill_rect pixels");
    changed += p[0] != 255;
  }
  check(changed == 4, "fill_rect changed pixels");
  glyph_cache_clear();
}

int main(void) {
  check(strcmp(velt_version(), "0.1.11") == 0, "version");
  Node *doc = velt_document_new();
  Node *html = velt_element_new(doc, VELT_NS_HTML, "html");
  Node *p = velt_element_new(doc, VELT_NS_HTML, "p");
  check(velt_node_append(doc, html) == 0 && velt_node_append(html, p) == 0, "append");
  check(velt_element_set_attr(p, "class", "x") == 0, "set attribute");
  check(velt_node_append(p, velt_text_new(doc, "hi", 2)) == 0, "append text");
  check(velt_element_remove_attr(p, "class") == 0, "remove attribute");
  velt_element_set_attr(p, "id", "a&b");
  size_t len = 0;
  char *dump = velt_node_dump(doc, &len);
  check(strcmp(dump, "| <html>\n|   <p>\n|     id=\"a&b\"\n|     \"hi\"\n") == 0, "dump");
  check(len == strlen(dump), "dump length");
  free(dump);
  char *markup = velt_node_serialize(doc, 0, NULL);
  check(strcmp(markup, "<html><p id=\"a&amp;b\">hi</p></html>") == 0, "serialize");
  free(markup);
  velt_node_free(doc);
  paint_quarter_pixels();

  static const char page[] =
      "<body style='margin:0'><div id=s style='overflow:auto;height:50px'><div style='height:80px'></div></div>";
  doc = velt_html_parse(page, sizeof page - 1, NULL);
  velt_fonts_stub(1);
  check(velt_style_document(doc, NULL) == 0 && velt_layout_document(doc, 200, 100) == 0, "layout");
  /* html, head, body, then the div */
  Node *s = velt_document_element(doc);
  while (s && !velt_element_get_attr(s, "id"))
    s = velt_node_first_child(s) ? velt_node_first_child(s) : velt_node_next_sibling(s);
  float r[4], info[6];
  check(s && velt_element_rect(s, &r[0], &r[1], &r[2], &r[3]) == 0 && r[2] == 200 && r[3] == 50, "element rect");
  check(velt_scroll_wheel(doc, 5, 5, 0, 20) == s && velt_layout_scrolls(doc) == 1, "wheel");
  check(velt_element_scroll(s, 0, 99) == 0 && velt_element_scroll_info(s, info) == 0 && info[1] == 30, "scroll");
  check(velt_hit_test(doc, 5, 500) == NULL, "hit test");
  velt_node_free(doc);
  return failures ? 1 : 0;
}
