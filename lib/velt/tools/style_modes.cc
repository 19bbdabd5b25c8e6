// velt-dump --props, --css-compute, --media and --supports: the property
// table, computed values, media queries and supports conditions.
#include "tools/style_modes.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "css/conditions.h"
#include "css/props.h"
#include "style/style.h"
#include "tools/file_lines.h"
#include "tools/style_options.h"

namespace {

const char style_usage_text[] =
    "Usage: velt-dump --props\n"
    "       velt-dump --css-compute [--parent TEXT] [--zoom Z] FILE...\n"
    "       velt-dump --media [--viewport WxH] [--zoom Z] [--dark] [--print] [--scripting] FILE...\n"
    "       velt-dump --supports FILE...\n"
    "  --props        one line per longhand: index, name, inherited or -, initial value\n"
    "  --css-compute  each FILE a declaration list; one line per FILE of its longhands'\n"
    "                 computed values (--parent: the parent's declarations, --zoom: page zoom)\n"
    "  --media        1 or 0 per FILE: whether its media query list matches\n"
    "  --supports     1 or 0 per FILE: whether its supports condition holds\n";

int style_usage(FILE *to, int status) {
  fputs(style_usage_text, to);
  return status;
}

// "1" or "0" for the component values of the text.
template <typename Test>
void match_line(Buf *out, const std::string &text, Test test) {
  // The values live only for the duration of the test, so a test must not keep the pointer it
  // gets.
  Cvlist values;
  css_component_values(text.data(), text.size(), &values);
  buf_putc(out, test(&values) ? '1' : '0');
  cvlist_free(&values);
}

bool is_help(const char *arg) {
  return strcmp(arg, "-h") == 0 || strcmp(arg, "--help") == 0;
}

int run_media(int argc, char **argv) {
  StyleRun run;
  // With no extra options allowed, --user-css is an error here, and so are a zero zoom and a zero
  // viewport side.
  int status = parse_style_run(argc, argv, 2, 0, run);
  if (status) return status < 0 ? style_usage(stdout, 0) : style_usage(stderr, status);
  MediaState m;
  // Built once and captured by reference, so every FILE is tested against the same media state.
  media_state_make(&run.options, &m);
  return print_file_lines(argc, argv, run.first, [&](Buf *out, const std::string &text) {
    match_line(out, text, [&](const Cvlist *v) { return media_match(v, 0, v->len, &m); });
  });
}

int run_supports(int argc, char **argv) {
  if (argc < 3) return style_usage(stderr, 2);
  if (is_help(argv[2])) return style_usage(stdout, 0);
  return print_file_lines(argc, argv, 2, [](Buf *out, const std::string &text) {
    match_line(out, text, [](const Cvlist *v) { return supports_match(v, 0, v->len); });
  });
}

// The declarations of a style attribute's text; owned.
struct DeclList {
  // The text is split into component values, and these are parsed into an empty rule. The values
  // can be freed straight after the parse; the rule lives until the destructor.
  Crule *rule;
  explicit DeclList(const std::string &text) : rule(static_cast<Crule *>(xmalloc(sizeof(Crule)))) {
    *rule = Crule{};
    Cvlist values;
    css_component_values(text.data(), text.size(), &values);
    css_parse_block(&values, rule);
    cvlist_free(&values);
  }
  ~DeclList() { crule_free(rule); }
  DeclList(const DeclList &) = delete;
  DeclList &operator=(const DeclList &) = delete;
};

// A database, the parsed initial values and the unit context of one run.
struct Session {
  StyleDb *db;
  Sval initial[PROP_COUNT];
  // Remembers which initial values parsed, so that run_props can print "invalid" for the others.
  bool initial_ok[PROP_COUNT];
  float zoom;
  explicit Session(float z) : zoom(z) {
    StyleOptions options = {};
    options.zoom = z;
    db = styledb_new(&options);
    for (int32_t p = 0; p < PROP_COUNT; p++) initial_ok[p] = parse_initial(p, &initial[p]);
  }
  ~Session() {
    for (Sval &v : initial) sval_free(&v);
    styledb_free(db);
  }
  Session(const Session &) = delete;
  Session &operator=(const Session &) = delete;
};

ComputeContext context(const Session &s, const ComputedStyle *parent, ComputedStyle *style) {
  ComputeContext ctx = {};
  ctx.db = s.db;
  ctx.parent = parent;
  ctx.style = style;
  ctx.units = s.db->units;
  // Rem comes from the zoom alone, 32 at zoom 2, and does not follow a font size declared in the
  // text. Em, ex and ch keep the database's units until the caller replaces them.
  ctx.units.rem = 16 * s.zoom;
  ctx.root = parent == nullptr;
  return ctx;
}

// The value that wins for the longhand: the last one, important ones first.
const Sval *winner(const Svec &decls, int32_t p) {
  const Sval *best = nullptr;
  for (int32_t i = 0; i < decls.count; i++) {
    const Sval &v = decls.items[i];
    // With >= a later declaration replaces an earlier one of equal importance, but a normal one
    // can't replace an important one: "color: red !important; color: blue" yields red.
    if (v.prop == p && (!best || v.important >= best->important)) best = &v;
  }
  return best;
}

// Without a declaration the property's own inherited flag decides. The keyword inherit takes the
// parent's value for any property, while initial never does. From WIDE_UNSET up, which by the
// order of wide_names takes in revert, the flag decides again.
bool takes_parent(const Sval *v, int32_t p) {
  if (!v) return props[p].inherited;
  if (v->wide == WIDE_INHERIT) return true;
  return v->wide >= WIDE_UNSET && props[p].inherited;
}

// Every longhand in table order over the initial values and the parent's.
void build_style(const Session &s, const Svec &decls, const ComputedStyle *parent, ComputedStyle *out) {
  memset(out, 0, sizeof *out);
  // The context points at out itself, so each compute_value call can see the slots filled so far.
  // The memset above ensures that slots not yet reached read as zero.
  ComputeContext ctx = context(s, parent, out);
  for (int32_t p = 0; p < PROP_COUNT; p++) {
    const Sval *v = winner(decls, p);
    // Without a parent an inheriting property falls through to compute_value, which then uses the
    // initial value unless an ordinary value was declared.
    if (takes_parent(v, p) && parent)
      out->slots[p] = parent->slots[p];
    else
      compute_value(p, v && v->wide == WIDE_NONE ? v : &s.initial[p], &ctx, &out->slots[p]);
    // Em lengths depend on the element's own font size, so the units change as soon as it is
    // known: a size of 20 gives an em of 20 and an ex and ch of 10. Longhands earlier in the table
    // are computed with the previous units, so the table order matters.
    if (p == PROP_FONT_SIZE) {
      ctx.units.em = out->slots[p].value.len.px;
      ctx.units.ex = ctx.units.ch = ctx.units.em / 2;
    }
  }
}

void put(Buf *out, const char *text) {
  buf_add(out, text, strlen(text));
}

// Parses every declaration into decls; writes the items of each (or
// "invalid NAME") when out is given.
void parse_all(const DeclList &list, Svec *decls, Buf *out, const ComputeContext *ctx) {
  for (int32_t i = 0; i < list.rule->decl_count; i++) {
    const CssDecl &d = list.rule->decls[i];
    // One declaration can add several items to decls, so the loop below prints from this mark on
    // and covers just the new ones.
    int32_t first = decls->count;
    int ok = parse_declaration(d.name, &d.value, d.important, decls);
    // ctx is dereferenced only when out is set, so a caller that just collects declarations may
    // pass null for both.
    for (int32_t k = first; out && k < decls->count; k++) {
      // The length of out doubles as the test for whether something was written, so out must be
      // empty when the line starts.
      if (out->len) put(out, "; ");
      sval_item_text(out, decls->items[k], *ctx);
    }
    if (!ok && out) {
      if (out->len) put(out, "; ");
      put(out, "invalid ");
      put(out, d.name);
    }
  }
}

// The items of the text's declarations, computed over the parent.
void compute_line(Buf *out, const Session &s, const std::string &text, const ComputedStyle *parent) {
  DeclList list(text);
  Svec decls = {};
  parse_all(list, &decls, nullptr, nullptr);
  ComputedStyle *style = static_cast<ComputedStyle *>(xmalloc(sizeof(ComputedStyle)));
  build_style(s, decls, parent, style);
  ComputeContext ctx = context(s, parent, style);
  ctx.units.em = style->slots[PROP_FONT_SIZE].value.len.px;
  ctx.units.ex = ctx.units.ch = ctx.units.em / 2;
  svec_free(&decls);
  parse_all(list, &decls, out, &ctx);
  svec_free(&decls);
  free(style);
}

int run_props(int argc, char **argv) {
  if (argc > 2) {
    return is_help(argv[2]) ? style_usage(stdout, 0) : style_usage(stderr, 2);
  }
  Session s(1);
  ComputedStyle *root = static_cast<ComputedStyle *>(xmalloc(sizeof(ComputedStyle)));
  // No declarations and no parent, so each slot is computed from the property's initial value.
  build_style(s, Svec{}, nullptr, root);
  Buf out = {};
  for (int32_t p = 0; p < PROP_COUNT; p++) {
    char head[96];
    int n =
        snprintf(head, sizeof head, "%d %s %s ", p, props[p].name, props[p].inherited ? "inherited" : "-");
    buf_add(&out, head, static_cast<uint64_t>(n));
    if (s.initial_ok[p])
      serialize_value(p, &root->slots[p], &out);
    else
      put(&out, "invalid");
    buf_putc(&out, '\n');
  }
  fwrite(out.data, 1, out.len, stdout);
  buf_free(&out);
  free(root);
  return fflush(stdout) == 0 ? 0 : 1;
}

struct ComputeArgs {
  const char *parent = nullptr;
  float zoom = 1;
  int first = 0;
};

// 0 parsed, else the exit status (-1: help).
int parse_compute_args(int argc, char **argv, ComputeArgs &a) {
  int i = 2;
  for (; i < argc; i++) {
    const char *arg = argv[i];
    if (is_help(arg)) return -1;
    // When the option is the last argument this test fails, and the name reaches the check for a
    // leading dash below, which returns 2.
    if (strcmp(arg, "--parent") == 0 && i + 1 < argc) {
      a.parent = argv[++i];
    } else if (strcmp(arg, "--zoom") == 0 && i + 1 < argc) {
      if (!read_zoom(argv[++i], &a.zoom)) return 2;
    } else if (arg[0] == '-' && arg[1]) {
      return 2;
    } else {
      break;
    }
  }
  a.first = i;
  return i < argc ? 0 : 2;
}

int run_compute(int argc, char **argv) {
  ComputeArgs a;
  int status = parse_compute_args(argc, argv, a);
  if (status) return status < 0 ? style_usage(stdout, 0) : style_usage(stderr, status);
  Session s(a.zoom);
  ComputedStyle *parent = nullptr;
  // The parent's style is built once, itself without a parent, and shared by all FILEs. Without
  // --parent it stays null, and each FILE is computed as a root.
  if (a.parent) {
    parent = static_cast<ComputedStyle *>(xmalloc(sizeof(ComputedStyle)));
    DeclList list(a.parent);
    Svec decls = {};
    parse_all(list, &decls, nullptr, nullptr);
    build_style(s, decls, nullptr, parent);
    svec_free(&decls);
  }
  status = print_file_lines(argc, argv, a.first,
                            [&](Buf *out, const std::string &text) { compute_line(out, s, text, parent); });
  free(parent);
  return status;
}

struct StyleMode {
  const char *option;
  int (*run)(int, char **);
};

const StyleMode style_modes[] = {
    {"--props", run_props},
    {"--css-compute", run_compute},
    {"--media", run_media},
    {"--supports", run_supports},
};

}  // namespace

void sval_item_text(Buf *out, const Sval &v, const ComputeContext &ctx) {
  static const char *const wide_names[] = {"", "inherit", "initial", "unset", "revert"};
  put(out, props[v.prop].name);
  put(out, ": ");
  // Has to be tested before the general keyword branch, since this value also counts as wide but
  // prints its stored text instead of a name from the table.
  if (v.wide == WIDE_UNPARSED) {
    put(out, "unresolved ");
    put(out, v.text);
  } else if (v.wide) {
    put(out, wide_names[v.wide]);
  } else {
    // A plain value is computed into a temporary slot before it is serialized, so the text shows
    // the computed form under ctx and not the source spelling. The caller's style is not written
    // to.
    StyleSlot slot;
    compute_value(v.prop, &v, &ctx, &slot);
    serialize_value(v.prop, &slot, out);
  }
  if (v.important) put(out, " !important");
}

int style_mode_run(int argc, char **argv, int *status) {
  if (argc < 2) return 0;
  for (const StyleMode &m : style_modes)
    if (strcmp(argv[1], m.option) == 0) {
      *status = m.run(argc, argv);
      return 1;
    }
  return 0;
}
