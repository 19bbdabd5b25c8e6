// velt-dump --computed PROPS: each element with an id styled, one line per
// property, then its ::before and ::after.
#include "tools/computed_mode.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <optional>
#include <string>
#include <vector>

#include "diag.h"
#include "document/node.h"
#include "files.h"
#include "style/engine.h"
#include "tools/style_options.h"

namespace {

const char usage_text[] =
    "Usage: velt-dump --computed PROPS [--user-css FILE] [--viewport WxH] [--zoom Z] [--dark] [--print]\n"
    "                 [--scripting] [--no-options] [--then-set ID NAME VALUE] [--then-viewport WxH]\n"
    "                 [--stats] FILE\n"
    "  styles the page FILE and prints \"ID PROP: VALUE\" for each element with an id and\n"
    "  each comma-separated property, then its ::before and ::after styles; each --then-*\n"
    "  step, in order, changes the page, styles it again and prints \"--\" and the values\n"
    "  again; --stats adds \"# rebuilt R styled N\" after each pass\n";

// A change applied after the first pass.
struct Step {
  bool viewport;
  std::string id, name, value;
  int32_t width = 0, height = 0;
};

std::vector<std::string> split_props(const char *list) {
  std::vector<std::string> out;
  std::string all = list;
  for (size_t at = 0; at <= all.size();) {
    size_t comma = all.find(',', at);
    if (comma == std::string::npos) comma = all.size();
    if (comma > at) out.push_back(all.substr(at, comma - at));
    at = comma + 1;
  }
  return out;
}

void value_lines(std::string &out, const Node *e, const char *pseudo, const std::string &label,
                 const std::vector<std::string> &names) {
  for (const std::string &name : names) {
    char *value = velt_computed_value(e, pseudo, name.c_str());
    out += label + " " + name + ": " + (value ? value : "(none)") + "\n";
    free(value);
  }
}

std::string computed_lines(Node *doc, const std::vector<std::string> &names) {
  std::string out;
  TreeWalk walk;
  walk_start(&walk, doc, nullptr);
  for (Node *n = walk_step(&walk); n; n = walk_step(&walk)) {
    const char *id = n->type == VELT_ELEMENT ? velt_element_get_attr(n, "id") : nullptr;
    if (!id) continue;
    value_lines(out, n, nullptr, id, names);
    if (n->before_style) value_lines(out, n, "before", std::string(id) + "::before", names);
    if (n->after_style) value_lines(out, n, "after", std::string(id) + "::after", names);
  }
  walk_end(&walk);
  return out;
}

// The --then-* and --stats arguments taken out of argv; false on a bad one.
bool take_steps(int argc, char **argv, std::vector<char *> &rest, std::vector<Step> &steps, bool &stats) {
  for (int i = 0; i < argc; i++) {
    if (strcmp(argv[i], "--stats") == 0) {
      stats = true;
    } else if (strcmp(argv[i], "--then-set") == 0) {
      if (i + 3 >= argc) return false;
      steps.push_back(Step{false, argv[i + 1], argv[i + 2], argv[i + 3]});
      i += 3;
    } else if (strcmp(argv[i], "--then-viewport") == 0) {
      StyleOptions o = {};
      if (i + 1 >= argc || !read_viewport(argv[++i], &o, true)) return false;
      Step s{true, "", "", ""};
      s.width = o.viewport_width;
      s.height = o.viewport_height;
      steps.push_back(s);
    } else {
      rest.push_back(argv[i]);
    }
  }
  return true;
}

struct Pass {
  Node *doc;
  uint64_t serial = 0, calls = 0;
  explicit Pass(Node *d) : doc(d), serial(style_serial(d)), calls(element_style_calls) {}
  std::string stats() const {
    return "# rebuilt " + std::to_string(style_serial(doc) != serial ? 1 : 0) + " styled " +
           std::to_string(element_style_calls - calls) + "\n";
  }
};

int run_computed(int argc, char **argv) {
  if (argc > 2 && (strcmp(argv[2], "-h") == 0 || strcmp(argv[2], "--help") == 0))
    return fputs(usage_text, stdout), 0;
  std::vector<char *> args;
  std::vector<Step> steps;
  bool stats = false;
  if (argc < 4 || !take_steps(argc, argv, args, steps, stats)) return fputs(usage_text, stderr), 2;
  StyleRun run;
  int n = static_cast<int>(args.size());
  int status = parse_style_run(n, args.data(), 3, RUN_USER_CSS | RUN_NO_OPTIONS | RUN_ZERO_SIZES, run);
  if (status < 0) return fputs(usage_text, stdout), 0;
  if (status || run.first != n - 1) return fputs(usage_text, stderr), status ? status : 2;
  const char *file = args[run.first];
  std::optional<std::string> page = read_file(file);
  if (!page) {
    diag_errno("%s", file);
    return 1;
  }
  style_run_page(run, file);
  StyleOptions *options = run.no_options ? nullptr : &run.options;
  Node *doc = velt_html_parse(page->data(), page->size(), nullptr);
  std::vector<std::string> names = split_props(argv[2]);
  Pass first(doc);
  velt_style_document(doc, options);
  std::string out = computed_lines(doc, names) + (stats ? first.stats() : "");
  for (const Step &s : steps) {
    Pass pass(doc);
    if (s.viewport) {
      StyleOptions bare = {};
      StyleOptions *o = options ? options : &bare;
      o->viewport_width = s.width;
      o->viewport_height = s.height;
      velt_style_document(doc, o);
    } else if (Node *e = element_by_id(doc, s.id.c_str())) {
      velt_element_set_attr(e, s.name.c_str(), s.value.c_str());
      velt_document_update(doc);
    }
    out += "--\n" + computed_lines(doc, names) + (stats ? pass.stats() : "");
  }
  velt_node_free(doc);
  fwrite(out.data(), 1, out.size(), stdout);
  return fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int computed_mode_run(int argc, char **argv, int *status) {
  if (argc < 2 || strcmp(argv[1], "--computed") != 0) return 0;
  *status = run_computed(argc, argv);
  return 1;
}
