// The html5lib tree-construction suite: every document and fragment case in
// the scripting settings it names (both when it names none). The cases of
// scripted/ need scripts run while parsing: they are counted apart.
#include <gtest/gtest.h>

#include <dirent.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "doc_fixture.h"
#include "harness.h"
#include "html5lib_dat.h"
#include "document/node.h"
#include "velt.h"

namespace {

// A #document-fragment context: "svg NAME" and "math NAME" name foreign elements.
void split_context(const std::string &context, int *ns, std::string *name) {
  *ns = VELT_NS_HTML;
  *name = context;
  if (context.compare(0, 4, "svg ") == 0) {
    *ns = VELT_NS_SVG;
    *name = context.substr(4);
  } else if (context.compare(0, 5, "math ") == 0) {
    *ns = VELT_NS_MATHML;
    *name = context.substr(5);
  }
}

std::string dump_of(const dat::Case &c, int scripting) {
  ParseOptions o{nullptr, scripting};
  if (!c.has_fragment) {
    Node *doc = velt_html_parse(c.data.data(), c.data.size(), &o);
    std::string out = take_dump(doc);
    velt_node_free(doc);
    return out;
  }
  int ns = 0;
  std::string name;
  split_context(c.fragment, &ns, &name);
  Node *doc = velt_document_new();
  Node *frag = velt_html_parse_fragment(doc, ns, name.c_str(), c.data.data(), c.data.size(), &o);
  std::string out = take_dump(frag);
  velt_node_free(frag);
  velt_node_free(doc);
  return out;
}

// "file:index:on|off" to the reason, from the reviewed list.
std::map<std::string, std::string> known_failures() {
  std::ifstream f(harness::source_dir() + "/lib/velt/tests/tree_known_failures.txt");
  std::map<std::string, std::string> known;
  std::string line;
  while (std::getline(f, line)) {
    if (line.empty() || line[0] == '#') continue;
    size_t a = line.find('\t'), b = line.find('\t', a + 1), c = line.find('\t', b + 1);
    if (c == std::string::npos) continue;
    known[line.substr(0, a) + ":" + line.substr(a + 1, b - a - 1) + ":" + line.substr(b + 1, c - b - 1)] =
        line.substr(c + 1);
  }
  return known;
}

std::vector<std::string> dat_files(const std::string &dir) {
  std::vector<std::string> names;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d)) {
      std::string n = e->d_name;
      if (n.size() > 4 && n.compare(n.size() - 4, 4, ".dat") == 0) names.push_back(n);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

struct Tally {
  int passed = 0, known = 0;
  int scripted = 0, scripted_passed = 0;
  std::set<std::string> seen_known;
};

void run_case(const std::string &file, const dat::Case &c, int scripting,
              const std::map<std::string, std::string> &known, Tally &tally) {
  std::string key = file + ":" + std::to_string(c.index) + ":" + (scripting ? "on" : "off");
  std::string got = dump_of(c, scripting);
  bool listed = known.count(key);
  if (listed) tally.seen_known.insert(key);
  if (got == c.document) {
    tally.passed++;
    EXPECT_FALSE(listed) << key << " is listed as failing but passes";
    return;
  }
  if (listed) {
    tally.known++;
    return;
  }
  ADD_FAILURE() << key << " (line " << c.line << ")\n#data\n"
                << c.data << "\n#expected\n"
                << c.document << "#got\n"
                << got;
}

// Cases that need scripts run during parsing: counted, never failed.
void run_scripted(const dat::Case &c, int scripting, Tally &tally) {
  tally.scripted++;
  if (dump_of(c, scripting) == c.document) tally.scripted_passed++;
}

void run_file(const std::string &dir, const std::string &file,
              const std::map<std::string, std::string> &known, Tally &tally, bool scripted) {
  for (const dat::Case &c : dat::read(dir + "/" + file)) {
    for (int scripting = 0; scripting <= 1; scripting++) {
      if (c.scripting >= 0 && c.scripting != scripting) continue;
      if (scripted)
        run_scripted(c, scripting, tally);
      else
        run_case(file, c, scripting, known, tally);
    }
  }
}

}  // namespace

// The nodes a walk visits: walk_step throughout, or its fast form after the
// first step.
static std::vector<Node *> walk_all(Node *root, bool fast) {
  std::vector<Node *> seen;
  TreeWalk w;
  walk_start(&w, root, nullptr);
  for (Node *n = walk_step(&w); n; n = fast ? walk_next(&w) : walk_step(&w)) seen.push_back(n);
  walk_end(&w);
  return seen;
}

TEST(TreeSuite, FastWalkVisitsWhatTheWalkVisits) {
  std::string dir = harness::testdata_path("html5lib-tests/tree-construction");
  std::vector<std::string> files = dat_files(dir);
  if (files.empty()) GTEST_SKIP() << "html5lib tree-construction tests not found in " << dir;
  int trees = 0;
  for (const std::string &file : files)
    for (const dat::Case &c : dat::read(dir + "/" + file)) {
      Node *doc = velt_document_new();
      int ns = 0;
      std::string name;
      split_context(c.fragment, &ns, &name);
      Node *root = c.has_fragment ? velt_html_parse_fragment(doc, ns, name.c_str(), c.data.data(), c.data.size(), nullptr)
                                  : velt_html_parse(c.data.data(), c.data.size(), nullptr);
      EXPECT_EQ(walk_all(root, true), walk_all(root, false)) << file << ":" << c.index;
      trees++;
      if (root != doc) velt_node_free(root);
      velt_node_free(doc);
    }
  EXPECT_GT(trees, 0);
}

TEST(TreeSuite, Html5libTreeConstruction) {
  std::string dir = harness::testdata_path("html5lib-tests/tree-construction");
  std::vector<std::string> files = dat_files(dir);
  if (files.empty()) GTEST_SKIP() << "html5lib tree-construction tests not found in " << dir;
  std::map<std::string, std::string> known = known_failures();
  Tally tally;
  for (const std::string &file : files) run_file(dir, file, known, tally, false);
  for (const std::string &file : dat_files(dir + "/scripted"))
    run_file(dir + "/scripted", file, known, tally, true);
  for (const auto &[key, reason] : known)
    EXPECT_TRUE(tally.seen_known.count(key)) << key << " is listed but no such case runs";
  printf(
      "tree construction: %d passed, %d known failures; scripted/ (scripts run while parsing, not built): "
      "%d of %d pass\n",
      tally.passed, tally.known, tally.scripted_passed, tally.scripted);
  EXPECT_GT(tally.passed, 0);
}
