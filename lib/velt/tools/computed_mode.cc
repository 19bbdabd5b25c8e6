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
#include "tools/style_options.h"

namespace {

const char usage_text[] =
    "Usage: velt-dump --computed PROPS [--user-css FILE] [--viewport WxH] [--zoom Z] [--dark] [--print]\n"
    "                 [--scripting] [--no-options] FILE\n"
    "  styles the page FILE and prints \"ID PROP: VALUE\" for each element with an id and\n"
    "  each comma-separated property, then its ::before and ::after styles\n";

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

int run_computed(int argc, char **argv) {
  if (argc > 2 && (strcmp(argv[2], "-h") == 0 || strcmp(argv[2], "--help") == 0))
    return fputs(usage_text, stdout), 0;
  if (argc < 4) return fputs(usage_text, stderr), 2;
  StyleRun run;
  int status = parse_style_run(argc, argv, 3, RUN_USER_CSS | RUN_NO_OPTIONS | RUN_ZERO_SIZES, run);
  if (status < 0) return fputs(usage_text, stdout), 0;
  if (status || run.first != argc - 1) return fputs(usage_text, stderr), status ? status : 2;
  const char *file = argv[run.first];
  std::optional<std::string> page = read_file(file);
  if (!page) {
    diag_errno("%s", file);
    return 1;
  }
  style_run_page(run, file);
  Node *doc = velt_html_parse(page->data(), page->size(), nullptr);
  velt_style_document(doc, run.no_options ? nullptr : &run.options);
  std::string out = computed_lines(doc, split_props(argv[2]));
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
