#include "tools/layout_modes.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <optional>
#include <string>
#include <vector>

#include "diag.h"
#include "files.h"
#include "css/props.h"
#include "layout/layout.h"
#include "tools/style_options.h"

namespace {

const char usage_text[] =
    "Usage: velt-dump --layout|--boxes|--layout-height|--box-model|--rects|--hit X Y|--wheel X Y DX DY\n"
    "                 [--fixed-metrics] [--fonts DIR] [--twice] [--element-scroll ID X Y]... [--scroll X Y]\n"
    "                 [--user-css FILE] [--viewport WxH] [--zoom Z] [--dark] [--print] [--scripting] FILE\n"
    "  styles and lays out the page FILE (at 1024x768 unless --viewport) and prints the\n"
    "  layout dump, every box with its flags, the document height, or the edges, sizes,\n"
    "  ratio, transform and offset of each element with an id; --rects prints each\n"
    "  element with an id and its rectangle (and a scroll container's scroll values),\n"
    "  --hit the element at a point, --wheel the element a wheel turn scrolls;\n"
    "  --twice lays the page out once more, --element-scroll scrolls an element and\n"
    "  --scroll the document before printing; --fixed-metrics measures text in fixed\n"
    "  proportions of the font size, --fonts takes faces from DIR\n";

struct FlagWord {
  uint8_t bit;
  const char *word;
};

const FlagWord flag_words[] = {
    {BOX_ANON, "anon"},
    {BOX_INLINE_CTX, "inline-ctx"},
    {BOX_ROOT, "root"},
    {BOX_FLOAT, "float"},
    {BOX_OUT_OF_FLOW, "abs"},
    {BOX_BLOCK_REPLACED, "block-replaced"},
    {BOX_MARKER_OUTSIDE, "marker-outside"},
    {BOX_GENERATED, "generated"},
};

const char *const kind_words[] = {"block", "inline", "inline-block", "text", "br", "replaced"};

}  // namespace

void dump_quoted(Buf *out, const char *text, size_t len) {
  buf_putc(out, '"');
  for (size_t i = 0; i < len; i++) {
    char c = text[i];
    if (c == '\\' || c == '"') buf_putc(out, '\\');
    if (c == '\n') {
      buf_add(out, "\\n", 2);
      continue;
    }
    buf_putc(out, c);
  }
  buf_putc(out, '"');
}

namespace {

void box_line(Buf *out, const Box *b, int32_t depth) {
  buf_add(out, "| ", 2);
  for (int32_t i = 0; i < depth; i++) buf_add(out, "  ", 2);
  const char *kind = kind_words[b->kind < 6 ? b->kind : 0];
  buf_add(out, kind, strlen(kind));
  for (const FlagWord &f : flag_words) {
    if (!(b->flags & f.bit)) continue;
    buf_putc(out, ' ');
    buf_add(out, f.word, strlen(f.word));
  }
  if (b->reused) buf_add(out, " reused", 7);
  buf_putc(out, ' ');
  if (b->kind == BOX_TEXT)
    dump_quoted(out, b->text, b->text_len);
  else
    layout_label(out, b);
  if (b->kind == BOX_REPLACED) {
    buf_add(out, " natural ", 9);
    serialize_float(out, b->intrinsic_w);
    buf_putc(out, 'x');
    serialize_float(out, b->intrinsic_h);
  }
  buf_putc(out, '\n');
}

// Depth first without recursion: boxes nest as deep as elements do.
void boxes_text(Buf *out, const Box *root) {
  std::vector<std::pair<const Box *, int32_t>> stack;
  if (root) stack.push_back({root, 0});
  while (!stack.empty()) {
    auto [b, depth] = stack.back();
    stack.pop_back();
    box_line(out, b, depth);
    std::vector<const Box *> kids;
    for (const Box *c = b->first; c; c = c->next) kids.push_back(c);
    for (size_t i = kids.size(); i > 0; i--) stack.push_back({kids[i - 1], depth + 1});
  }
}

void numbers(Buf *out, const char *label, const float *v, int n) {
  buf_add(out, label, strlen(label));
  for (int i = 0; i < n; i++) {
    if (i) buf_putc(out, ',');
    serialize_float(out, v[i]);
  }
}

// "#ID m=... b=... p=... w= h= ratio= min= max= size= transform= offset=".
void box_model_line(Buf *out, Box *b, const char *id, float vw, float vh) {
  buf_putc(out, '#');
  buf_add(out, id, strlen(id));
  box_edges(b, vw);
  numbers(out, " m=", b->margin, 4);
  numbers(out, " b=", b->border, 4);
  numbers(out, " p=", b->padding, 4);
  float w = box_given_w(b, PROP_WIDTH, vw), h = box_given_h(b, PROP_HEIGHT, vh);
  if (w >= 0) w = box_clamp_w(b, w, vw);
  if (h >= 0) h = box_clamp_h(b, h, vh);
  numbers(out, " w=", &w, 1);
  numbers(out, " h=", &h, 1);
  int explicit_ratio = 0;
  float ratio = box_ratio(b, &explicit_ratio);
  numbers(out, " ratio=", &ratio, 1);
  if (explicit_ratio) buf_putc(out, '!');
  float sizes[2];
  content_sizes(b, &sizes[0], &sizes[1]);
  numbers(out, " min=", &sizes[0], 1);
  numbers(out, " max=", &sizes[1], 1);
  if (b->kind == BOX_REPLACED) {
    replaced_size(b, vw, vh);
    float size[2] = {b->w, b->h};
    numbers(out, " size=", size, 2);
  } else {
    buf_add(out, " size=-", 7);
  }
  float m[6], off[2];
  int kind = box_transform(b, m);
  buf_add(out, " transform=", 11);
  buf_putc(out, static_cast<char>('0' + kind));
  numbers(out, ":", m, 6);
  rel_offset(b, &off[0], &off[1], vw);
  numbers(out, " offset=", off, 2);
  buf_putc(out, '\n');
}

void box_model_text(Buf *out, Box *root, float vw, float vh) {
  std::vector<Box *> stack;
  if (root) stack.push_back(root);
  while (!stack.empty()) {
    Box *b = stack.back();
    stack.pop_back();
    const char *id = b->node && b->node->type == VELT_ELEMENT ? velt_element_get_attr(b->node, "id") : nullptr;
    if (id) box_model_line(out, b, id, vw, vh);
    std::vector<Box *> kids;
    for (Box *c = b->first; c; c = c->next) kids.push_back(c);
    for (size_t i = kids.size(); i > 0; i--) stack.push_back(kids[i - 1]);
  }
}

enum Kind { DUMP_LAYOUT, DUMP_BOXES, DUMP_HEIGHT, DUMP_BOX_MODEL, DUMP_RECTS, DUMP_HIT, DUMP_WHEEL };

// Numbers the mode takes right after its flag.
const int mode_numbers[] = {0, 0, 0, 0, 0, 2, 4};

struct ElementScroll {
  const char *id;
  float x, y;
};

struct LayoutArgs {
  bool fixed = false, twice = false, bad = false;
  const char *fonts = nullptr;
  float point[4] = {0, 0, 0, 0};
  std::vector<ElementScroll> element_scrolls;
  bool scroll = false;
  float scroll_x = 0, scroll_y = 0;
  std::vector<char *> rest;
};

bool number_arg(const char *text, float *out) {
  char *end;
  *out = strtof(text, &end);
  return end != text && !*end;
}

// Reads n numbers from argv[i + 1] on; false when they are missing or not numbers.
bool take_numbers(int argc, char **argv, int i, int n, float *out) {
  if (i + n >= argc) return false;
  for (int k = 0; k < n; k++)
    if (!number_arg(argv[i + 1 + k], &out[k])) return false;
  return true;
}

LayoutArgs take_layout_args(int argc, char **argv, Kind kind) {
  LayoutArgs a;
  int skip = mode_numbers[kind];
  for (int i = 0; i < argc; i++) {
    if (i == 1 && skip) {
      a.rest.push_back(argv[i]);
      a.bad = a.bad || !take_numbers(argc, argv, i, skip, a.point);
      i += skip;
    } else if (strcmp(argv[i], "--fixed-metrics") == 0) {
      a.fixed = true;
    } else if (strcmp(argv[i], "--twice") == 0) {
      a.twice = true;
    } else if (strcmp(argv[i], "--fonts") == 0 && i + 1 < argc) {
      a.fonts = argv[++i];
    } else if (strcmp(argv[i], "--element-scroll") == 0) {
      ElementScroll e = {i + 1 < argc ? argv[i + 1] : "", 0, 0};
      float xy[2];
      a.bad = a.bad || !take_numbers(argc, argv, i + 1, 2, xy);
      e.x = xy[0], e.y = xy[1];
      a.element_scrolls.push_back(e);
      i += 3;
    } else if (strcmp(argv[i], "--scroll") == 0) {
      float xy[2];
      a.bad = a.bad || !take_numbers(argc, argv, i, 2, xy);
      a.scroll = true, a.scroll_x = xy[0], a.scroll_y = xy[1];
      i += 2;
    } else {
      a.rest.push_back(argv[i]);
    }
  }
  return a;
}

// The elements of the document with an id, in tree order.
std::vector<Node *> elements_with_id(Node *doc) {
  std::vector<Node *> out, stack{doc};
  while (!stack.empty()) {
    Node *n = stack.back();
    stack.pop_back();
    if (n->type == VELT_ELEMENT && velt_element_get_attr(n, "id")) out.push_back(n);
    for (Node *c = n->last_child; c; c = c->prev_sibling) stack.push_back(c);
  }
  return out;
}

void rect_line(Buf *out, Node *el) {
  const char *id = velt_element_get_attr(el, "id");
  buf_add(out, id, strlen(id));
  float r[4];
  if (velt_element_rect(el, &r[0], &r[1], &r[2], &r[3]) != 0) {
    buf_add(out, " -\n", 3);
    return;
  }
  for (float v : r) buf_putc(out, ' '), serialize_float(out, v);
  float info[6];
  if (velt_element_scroll_info(el, info) == 0) {
    buf_add(out, " scroll", 7);
    for (float v : info) buf_putc(out, ' '), serialize_float(out, v);
  }
  buf_putc(out, '\n');
}

// "tag#id", "tag" or "none".
void element_line(Buf *out, const Node *el) {
  if (!el) {
    buf_add(out, "none\n", 5);
    return;
  }
  buf_add(out, el->name, strlen(el->name));
  if (const char *id = velt_element_get_attr(el, "id")) {
    buf_putc(out, '#');
    buf_add(out, id, strlen(id));
  }
  buf_putc(out, '\n');
}

void geometry_text(Buf *out, Node *doc, Kind kind, const float *p) {
  if (kind == DUMP_RECTS) {
    for (Node *el : elements_with_id(doc)) rect_line(out, el);
  } else if (kind == DUMP_HIT) {
    element_line(out, velt_hit_test(doc, p[0], p[1]));
  } else {
    element_line(out, velt_scroll_wheel(doc, p[0], p[1], p[2], p[3]));
  }
}

// --element-scroll and --scroll, after the layout.
void apply_scrolls(Node *doc, const LayoutArgs &a) {
  for (const ElementScroll &e : a.element_scrolls)
    if (Node *el = element_by_id(doc, e.id)) velt_element_scroll(el, e.x, e.y);
  if (a.scroll) velt_layout_scroll(doc, a.scroll_x, a.scroll_y);
}

std::string result_text(Node *doc, Kind kind, const float *point) {
  Buf out = {};
  if (kind >= DUMP_RECTS) {
    geometry_text(&out, doc, kind, point);
  } else if (kind == DUMP_HEIGHT) {
    serialize_float(&out, velt_layout_height(doc));
    buf_putc(&out, '\n');
  } else if (kind == DUMP_BOX_MODEL) {
    const Layout *l = doc->d1.doc->layout;
    if (l) box_model_text(&out, l->root_box, l->viewport_w, l->viewport_h);
  } else if (kind == DUMP_BOXES) {
    boxes_text(&out, doc->d1.doc->layout ? doc->d1.doc->layout->root_box : nullptr);
  } else {
    size_t len = 0;
    char *text = velt_layout_dump(doc, &len);
    buf_add(&out, text, len);
    free(text);
  }
  std::string s(out.data ? out.data : "", out.len);
  buf_free(&out);
  return s;
}

int run_layout(int argc, char **argv, Kind kind) {
  LayoutArgs a = take_layout_args(argc, argv, kind);
  if (a.bad) return fputs(usage_text, stderr), 2;
  StyleRun run;
  int n = static_cast<int>(a.rest.size());
  int status = parse_style_run(n, a.rest.data(), 2, RUN_USER_CSS, run);
  if (status < 0) return fputs(usage_text, stdout), 0;
  if (status || run.first != n - 1) return fputs(usage_text, stderr), status ? status : 2;
  const char *file = a.rest[run.first];
  std::optional<std::string> page = read_file(file);
  if (!page) {
    diag_errno("%s", file);
    return 1;
  }
  style_run_page(run, file);
  velt_fonts_stub(a.fixed ? 1 : 0);
  if (a.fonts) velt_fonts_add_dir(a.fonts);
  Node *doc = velt_html_parse(page->data(), page->size(), nullptr);
  velt_style_document(doc, &run.options);
  velt_layout_document(doc, run.options.viewport_width, run.options.viewport_height);
  if (a.twice) velt_layout_document(doc, run.options.viewport_width, run.options.viewport_height);
  apply_scrolls(doc, a);
  std::string out = result_text(doc, kind, a.point);
  velt_node_free(doc);
  fwrite(out.data(), 1, out.size(), stdout);
  return fflush(stdout) == 0 ? 0 : 1;
}

struct ModeName {
  const char *flag;
  Kind kind;
};

const ModeName modes[] = {{"--layout", DUMP_LAYOUT}, {"--boxes", DUMP_BOXES}, {"--layout-height", DUMP_HEIGHT},
                          {"--box-model", DUMP_BOX_MODEL}, {"--rects", DUMP_RECTS},
                          {"--hit", DUMP_HIT}, {"--wheel", DUMP_WHEEL}};

}  // namespace

int layout_mode_run(int argc, char **argv, int *status) {
  if (argc < 2) return 0;
  for (const ModeName &m : modes) {
    if (strcmp(argv[1], m.flag) != 0) continue;
    *status = run_layout(argc, argv, m.kind);
    return 1;
  }
  return 0;
}
