// velt-dump --rects of every page in pages/ against Chromium's rectangles in
// ref/, within 1/64 px; known-differences.txt lists "PAGE ID REASON" lines
// (ID * for every element of the page) that do not count as failures.
#include <dirent.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"
#include "velt.h"

namespace {

using Tokens = std::vector<std::string>;
using Rects = std::map<std::string, Tokens>;

const std::string here = harness::source_dir() + "/lib/velt/tests/geometry/";

Tokens words(const std::string &line) {
  std::istringstream in(line);
  Tokens t;
  for (std::string w; in >> w;) t.push_back(w);
  return t;
}

// "ID ..." lines by id; lines starting with # are skipped.
Rects read_rects(const std::string &text) {
  Rects r;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    Tokens t = words(line);
    if (t.empty() || t[0][0] == '#') continue;
    std::string id = t[0];
    t.erase(t.begin());
    r[id] = t;
  }
  return r;
}

std::vector<std::string> page_names() {
  std::vector<std::string> names;
  DIR *dir = opendir((here + "pages").c_str());
  if (!dir) return names;
  while (dirent *e = readdir(dir)) {
    std::string n = e->d_name;
    if (n.size() > 5 && n.compare(n.size() - 5, 5, ".html") == 0) names.push_back(n.substr(0, n.size() - 5));
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// The known differences: page -> ids (or "*").
std::map<std::string, std::set<std::string>> read_known() {
  std::map<std::string, std::set<std::string>> known;
  std::istringstream in(harness::file_text(here + "known-differences.txt"));
  for (std::string line; std::getline(in, line);) {
    Tokens t = words(line);
    if (t.size() < 3 || t[0][0] == '#') continue;
    known[t[0]].insert(t[1]);
  }
  return known;
}

// --element-scroll and --scroll arguments from the page's data-scroll attributes.
std::vector<std::string> scroll_args(const std::string &page) {
  std::vector<std::string> args, doc_args;
  Node *doc = velt_html_parse(page.data(), page.size(), nullptr);
  std::vector<Node *> stack{doc};
  while (!stack.empty()) {
    Node *n = stack.back();
    stack.pop_back();
    const char *v = velt_node_get_type(n) == VELT_ELEMENT ? velt_element_get_attr(n, "data-scroll") : nullptr;
    Tokens xy = words(v ? v : "");
    if (xy.size() == 2) {
      const char *id = velt_element_get_attr(n, "id");
      if (strcmp(velt_element_name(n), "html") == 0)
        doc_args = {"--scroll", xy[0], xy[1]};
      else if (id)
        args.insert(args.end(), {"--element-scroll", id, xy[0], xy[1]});
    }
    std::vector<Node *> kids;
    for (Node *c = velt_node_first_child(n); c; c = velt_node_next_sibling(c)) kids.push_back(c);
    stack.insert(stack.end(), kids.rbegin(), kids.rend());
  }
  velt_node_free(doc);
  args.insert(args.end(), doc_args.begin(), doc_args.end());
  return args;
}

bool same_token(const std::string &a, const std::string &b) {
  char *ea, *eb;
  double x = strtod(a.c_str(), &ea), y = strtod(b.c_str(), &eb);
  if (*ea || *eb || ea == a.c_str() || eb == b.c_str()) return a == b;
  return fabs(x - y) <= 1.0 / 64;
}

bool same(const Tokens &want, const Tokens &got) {
  if (want.size() != got.size()) return false;
  for (size_t i = 0; i < want.size(); i++)
    if (!same_token(want[i], got[i])) return false;
  return true;
}

std::string joined(const Tokens &t) {
  std::string s;
  for (const std::string &w : t) s += (s.empty() ? "" : " ") + w;
  return s;
}

struct Tally {
  int passed = 0, failed = 0, known = 0;
};

void check_page(const std::string &name, const std::set<std::string> &known, Tally &tally) {
  std::string page_path = here + "pages/" + name + ".html";
  std::vector<std::string> argv{harness::bin_path("velt-dump"),       "--rects",    "--fonts",
                                harness::share_path("velt/geometry"), "--viewport", "1024x768"};
  for (const std::string &a : scroll_args(harness::file_text(page_path))) argv.push_back(a);
  argv.push_back(page_path);
  harness::RunResult r = harness::run_program(argv);
  Rects want = read_rects(harness::file_text(here + "ref/" + name + ".rects")), got = read_rects(r.out);
  bool ok = r.exited(0) && !want.empty();
  if (!ok) printf("%s: velt-dump failed or no reference\n", name.c_str());
  for (const auto &[id, tokens] : want) {
    auto g = got.find(id);
    Tokens mine = g == got.end() ? Tokens{"(missing)"} : g->second;
    bool listed = known.count("*") || known.count(id);
    if (same(tokens, mine)) {
      if (known.count(id))
        printf("%s %s: listed as a known difference but agrees\n", name.c_str(), id.c_str());
      continue;
    }
    if (listed) {
      tally.known++;
      continue;
    }
    ok = false;
    printf("%s %s: want %s, got %s\n", name.c_str(), id.c_str(), joined(tokens).c_str(),
           joined(mine).c_str());
  }
  (ok ? tally.passed : tally.failed)++;
}

}  // namespace

int main() {
  std::map<std::string, std::set<std::string>> known = read_known();
  Tally tally;
  std::vector<std::string> names = page_names();
  for (const std::string &name : names) check_page(name, known[name], tally);
  if (tally.known) printf("%d known differences\n", tally.known);
  printf("%d passed, %d failed\n", tally.passed, tally.failed);
  return names.empty() || tally.failed ? 1 : 0;
}
