// velt-dump --hints (each element's presentational hints) and --css-var
// (custom properties over a parent and var() substitution).
#include "tools/hint_var_modes.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <optional>
#include <string>
#include <vector>

#include "diag.h"
#include "files.h"
#include "style/engine.h"
#include "tools/file_lines.h"
#include "tools/style_modes.h"
#include "tools/style_options.h"

namespace {

const char usage_text[] =
    "Usage: velt-dump --hints FILE\n"
    "       velt-dump --css-var [--parent TEXT] FILE...\n"
    "  --hints    per element with an id: \"ID:\" and its presentational hints\n"
    "  --css-var  each FILE a declaration list over the parent's custom properties: its\n"
    "             custom properties' values, then each other declaration substituted\n";

int usage(FILE *to, int status) {
  fputs(usage_text, to);
  return status;
}

void put(Buf *out, const std::string &text) {
  buf_add(out, text.data(), text.size());
}

void hint_line(Buf *out, Node *element, const ComputeContext &ctx) {
  put(out, std::string(velt_element_get_attr(element, "id")) + ":");
  Svec hints = {};
  hints_gather(element, &hints);
  for (int32_t i = 0; i < hints.count; i++) {
    put(out, i ? "; " : " ");
    sval_item_text(out, hints.items[i], ctx);
  }
  svec_free(&hints);
  buf_putc(out, '\n');
}

int run_hints(int argc, char **argv) {
  if (argc == 3 && (strcmp(argv[2], "-h") == 0 || strcmp(argv[2], "--help") == 0)) return usage(stdout, 0);
  if (argc != 3) return usage(stderr, 2);
  std::optional<std::string> page = read_file(argv[2]);
  if (!page) {
    diag_errno("%s", argv[2]);
    return 1;
  }
  Node *doc = velt_html_parse(page->data(), page->size(), nullptr);
  StyleDb *db = styledb_build(doc, nullptr, 0);
  node_docdata(doc)->styledb = db;
  Buf out = {};
  {
    InitialStyle initial(db);
    TreeWalk walk;
    walk_start(&walk, doc, nullptr);
    for (Node *n = walk_step(&walk); n; n = walk_step(&walk))
      if (n->type == VELT_ELEMENT && velt_element_get_attr(n, "id")) hint_line(&out, n, initial.ctx);
    walk_end(&walk);
  }
  style_pass_end(db);
  velt_node_free(doc);
  fwrite(out.data, 1, out.len, stdout);
  buf_free(&out);
  return fflush(stdout) == 0 ? 0 : 1;
}

// A declaration list's custom declarations (the last of each name) and the others.
struct Decls {
  Crule *rule = static_cast<Crule *>(xmalloc(sizeof(Crule)));
  std::vector<CustomWinner> customs;
  std::vector<const CssDecl *> others;
  std::vector<std::string> texts;
  explicit Decls(const std::string &text) {
    Cvlist values;
    css_component_values(text.data(), text.size(), &values);
    *rule = Crule{};
    css_parse_block(&values, rule);
    cvlist_free(&values);
    for (int32_t i = 0; i < rule->decl_count; i++) {
      const CssDecl &d = rule->decls[i];
      if (strncmp(d.name, "--", 2) != 0) {
        others.push_back(&d);
        continue;
      }
      Buf b = {};
      css_serialize(&b, d.value.items, d.value.len);
      texts.emplace_back(b.data ? b.data : "", b.len);
      buf_free(&b);
    }
    size_t k = 0;
    for (int32_t i = 0; i < rule->decl_count; i++)
      if (strncmp(rule->decls[i].name, "--", 2) == 0) add_custom(rule->decls[i].name, texts[k++].c_str());
  }
  void add_custom(const char *name, const char *value) {
    for (CustomWinner &w : customs)
      if (strcmp(w.name, name) == 0) {
        w.value = value;
        return;
      }
    customs.push_back(CustomWinner{name, value});
  }
  CustomProps *set(StyleDb *db, CustomProps *parent) const {
    return custom_props_compute(db, parent, customs.data(), static_cast<int32_t>(customs.size()));
  }
  ~Decls() { crule_free(rule); }
  Decls(const Decls &) = delete;
  Decls &operator=(const Decls &) = delete;
};

void var_line(Buf *out, StyleDb *db, CustomProps *parent, const std::string &text) {
  Decls decls(text);
  CustomProps *set = decls.set(db, parent);
  const char *sep = "";
  for (const CustomWinner &w : decls.customs) {
    const char *value = nullptr;
    custom_lookup(set, db_string(db, w.name, strlen(w.name)), &value);
    put(out, std::string(sep) + w.name + ": " + (value ? value : "(none)"));
    sep = "; ";
  }
  for (const CssDecl *d : decls.others) {
    Buf raw = {}, sub = {};
    css_serialize(&raw, d->value.items, d->value.len);
    bool ok = custom_substitute_text(db, set, raw.data ? raw.data : "", &sub);
    put(out, std::string(sep) + d->name + ": " +
                 (ok ? std::string(sub.data ? sub.data : "", sub.len) : "invalid"));
    buf_free(&raw);
    buf_free(&sub);
    sep = "; ";
  }
}

int run_css_var(int argc, char **argv) {
  int first = 2;
  const char *parent_text = nullptr;
  if (argc > 2 && (strcmp(argv[2], "-h") == 0 || strcmp(argv[2], "--help") == 0)) return usage(stdout, 0);
  if (argc > 3 && strcmp(argv[2], "--parent") == 0) {
    parent_text = argv[3];
    first = 4;
  }
  if (first >= argc) return usage(stderr, 2);
  StyleDb *db = styledb_new(nullptr);
  CustomProps *parent = nullptr;
  if (parent_text) {
    Decls p(parent_text);
    parent = p.set(db, nullptr);
  }
  int status = print_file_lines(argc, argv, first,
                                [&](Buf *out, const std::string &text) { var_line(out, db, parent, text); });
  styledb_free(db);
  return status;
}

}  // namespace

int hint_var_mode_run(int argc, char **argv, int *status) {
  if (argc < 2) return 0;
  if (strcmp(argv[1], "--hints") == 0) {
    *status = run_hints(argc, argv);
    return 1;
  }
  if (strcmp(argv[1], "--css-var") == 0) {
    *status = run_css_var(argc, argv);
    return 1;
  }
  return 0;
}
