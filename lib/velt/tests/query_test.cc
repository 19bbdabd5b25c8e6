// velt_query and velt_element_matches, and velt-dump --query.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <string>

#include "harness.h"
#include "velt.h"
#include "velt_dump_run.h"

namespace {

const char kPage[] =
    "<div id=s><p id=a>x</p><section id=sec><p id=b>y</p></section></div><p id=c>z</p>"
    "<template><p id=t>in template</p></template><div id=host></div>";

struct Doc {
  Node *doc;
  Doc() : doc(velt_html_parse(kPage, strlen(kPage), nullptr)) {
    Node *host = by_id("host");
    Node *shadow = velt_attach_shadow(host, 1);
    Node *p = velt_element_new(doc, VELT_NS_HTML, "p");
    velt_node_append(shadow, p);
  }
  ~Doc() { velt_node_free(doc); }
  Node *by_id(const char *id) {
    int32_t n = 0;
    std::string sel = std::string("[id=") + id + "]";
    Node **f = velt_query(doc, sel.c_str(), 1, &n);
    Node *el = n ? f[0] : nullptr;
    free(f);
    return el;
  }
  // The ids found, space-separated, or "null".
  std::string ids(Node *root, const char *selectors, int32_t max, int32_t *count) {
    Node **f = velt_query(root, selectors, max, count);
    if (!f) return "null";
    std::string out;
    for (int32_t i = 0; f[i]; i++) out += std::string(out.empty() ? "" : " ") + velt_element_get_attr(f[i], "id");
    EXPECT_EQ(f[*count], nullptr);
    free(f);
    return out;
  }
};

TEST(Query, TreeOrderMaximumAndScope) {
  Doc d;
  struct Row {
    const char *root, *selectors;
    int32_t max;
    const char *ids;
    int32_t count;
  } rows[] = {
      {nullptr, "p", 0, "a b c", 3},
      {nullptr, "p", 1, "a", 1},
      {nullptr, "p", 2, "a b", 2},
      {"s", ":scope > p", 0, "a", 1},
      {"s", "p", 0, "a b", 2},
      {"s", "div p", 0, "a b", 2},
      {"sec", ":scope", 0, "", 0},
      {nullptr, "em", 0, "", 0},
      {nullptr, "p[", 0, "null", 0},
      {nullptr, "", 0, "null", 0},
  };
  for (const Row &r : rows) {
    int32_t count = -1;
    Node *root = r.root ? d.by_id(r.root) : d.doc;
    EXPECT_EQ(d.ids(root, r.selectors, r.max, &count), r.ids) << r.selectors;
    EXPECT_EQ(count, r.count) << r.selectors;
  }
}

TEST(Query, ElementMatches) {
  Doc d;
  Node *a = d.by_id("a");
  EXPECT_EQ(velt_element_matches(a, "div > p"), 1);
  EXPECT_EQ(velt_element_matches(a, "section p"), 0);
  EXPECT_EQ(velt_element_matches(a, ":scope"), 1);
  EXPECT_EQ(velt_element_matches(a, ""), -1);
  EXPECT_EQ(velt_element_matches(a, "p >"), -1);
  EXPECT_EQ(velt_element_matches(velt_node_first_child(a), "p"), 0) << "a text node";
  EXPECT_EQ(velt_element_matches(d.doc, "*"), 0);
}

TEST(VeltDumpQuery, LinesThenTheCount) {
  harness::TempDir dir;
  std::string path = dir.path() + "/query.html";
  std::ofstream(path) << kPage;
  struct Row {
    std::vector<std::string> args;
    int status;
    const char *out;
  } rows[] = {
      {{"--query", "p", path}, 0, "p#a\np#b\np#c\n3 found\n"},
      {{"--query", ":scope > p", "--in", "s", path}, 0, "p#a\n1 found\n"},
      {{"--query", "p", "--max", "1", path}, 0, "p#a\n1 found\n"},
      {{"--query", "section, div", path}, 0, "div#s\nsection#sec\ndiv#host\n3 found\n"},
      {{"--query", "em", path}, 0, "0 found\n"},
      {{"--query", "p >", path}, 1, "invalid\n"},
  };
  for (const Row &r : rows) {
    harness::RunResult res = velt_dump(r.args);
    EXPECT_TRUE(res.exited(r.status)) << r.args[1] << ": " << res.err;
    EXPECT_EQ(res.out, r.out) << r.args[1];
  }
  EXPECT_TRUE(velt_dump({"--query", "p"}).exited(2));
}

}  // namespace
