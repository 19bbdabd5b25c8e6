// layout-pages [--kinds flat,table,flex,grid,nested] [--sizes 10000,100000]
//              [--rounds N] [--write DIR] [--grid-growth N,N,...]
// Generated pages of N elements, styled and laid out at 1024 x 768: the time
// of a full style and layout, of one class change, of one text change and of
// a relayout of the unchanged page (medians over the rounds). --write saves
// each page as DIR/KIND-N.html with a script that times the same steps in a
// browser with performance.now() and puts the figures in the page's title.
// --grid-growth times grids of N auto-placed items and prints the growth
// exponent between the first and the last size.
#include <math.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "velt.h"

namespace {

const char *kStyle =
    "body { margin: 8px; font: 14px sans-serif }\n"
    ".row { display: flex; gap: 4px }\n"
    ".row > span { flex: 1 }\n"
    ".grid { display: grid; grid-template-columns: repeat(10, 1fr); gap: 2px }\n"
    ".box { padding: 1px; border-left: 1px solid }\n"
    "td { padding: 1px 3px }\n"
    ".changed { padding-left: 30px; font-weight: bold }\n";

// The body's content: about n elements of the given kind; the element that
// the changes touch carries id="t" and holds one text node.
std::string content(const std::string &kind, int n) {
  std::string out;
  int target = n / 2;
  auto id = [&](int i) { return i == target ? std::string(" id=\"t\"") : std::string(); };
  if (kind == "flat") {
    for (int i = 0; i < n; i++) out += "<p" + id(i) + ">Paragraph " + std::to_string(i) + " of the page</p>\n";
  } else if (kind == "table") {
    out += "<table>";
    for (int i = 0; i < n; i += 5) {
      out += "<tr>";
      for (int c = 0; c < 4; c++) out += "<td" + id(i + c) + ">cell " + std::to_string(i + c) + "</td>";
      out += "</tr>\n";
    }
    out += "</table>";
  } else if (kind == "flex") {
    for (int i = 0; i < n; i += 5) {
      out += "<div class=\"row\">";
      for (int c = 0; c < 4; c++) out += "<span" + id(i + c) + ">item " + std::to_string(i + c) + "</span>";
      out += "</div>\n";
    }
  } else if (kind == "grid") {
    out += "<div class=\"grid\">";
    for (int i = 0; i < n; i++) out += "<div" + id(i) + ">" + std::to_string(i) + "</div>";
    out += "</div>";
  } else if (kind == "nested") {
    // Sections ten levels deep, text at the bottom.
    for (int i = 0; i < n; i += 10) {
      for (int d = 0; d < 9; d++) out += "<div class=\"box\">";
      out += "<span" + id(i) + ">leaf " + std::to_string(i) + "</span>";
      for (int d = 0; d < 9; d++) out += "</div>";
      out += "\n";
    }
  }
  return out;
}

// The browser's side: the content starts hidden so that the first timed
// step is the full style and layout.
std::string browser_page(const std::string &kind, int n) {
  return "<!doctype html><html><head><style>" + std::string(kStyle) +
         "</style></head><body><div id=\"root\" style=\"display:none\">" + content(kind, n) +
         "</div><script>\n"
         "const root = document.getElementById('root'), t = document.getElementById('t');\n"
         "function timed(f) { const a = performance.now(); f(); document.body.offsetHeight;"
         " return (performance.now() - a) / 1000; }\n"
         "const full = timed(() => { root.style.display = ''; });\n"
         "const cls = timed(() => { t.className = 'changed'; });\n"
         "const text = timed(() => { t.firstChild.data = 'A longer text put in its place to wrap it'; });\n"
         "const same = timed(() => {});\n"
         "document.title = 'times ' + [full, cls, text, same].map(v => v.toFixed(6)).join(' ');\n"
         "</script></body></html>\n";
}

std::string velt_page(const std::string &kind, int n) {
  return "<!doctype html><html><head><style>" + std::string(kStyle) + "</style></head><body>" +
         content(kind, n) + "</body></html>";
}

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Times {
  double full, cls, text, same;
};

Times run_velt(const std::string &page) {
  Times t{};
  Node *doc = velt_html_parse(page.data(), page.size(), nullptr);
  StyleOptions options{};
  options.viewport_width = 1024;
  options.viewport_height = 768;
  double a = now();
  velt_style_document(doc, &options);
  velt_layout_document(doc, 1024, 768);
  t.full = now() - a;
  int32_t count = 0;
  Node **found = velt_query(doc, "#t", 1, &count);
  Node *target = count ? found[0] : nullptr;
  free(found);
  if (target) {
    a = now();
    velt_element_set_attr(target, "class", "changed");
    velt_document_update(doc);
    t.cls = now() - a;
    Node *text = velt_node_first_child(target);
    const char *words = "A longer text put in its place to wrap it";
    a = now();
    velt_node_set_data(text, words, strlen(words));
    velt_document_update(doc);
    t.text = now() - a;
  }
  a = now();
  velt_layout_document(doc, 1024, 768);
  t.same = now() - a;
  velt_node_free(doc);
  return t;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::vector<std::string> split(const char *list) {
  std::vector<std::string> out;
  std::string s = list;
  for (size_t at = 0; at <= s.size();) {
    size_t comma = s.find(',', at);
    if (comma == std::string::npos) comma = s.size();
    if (comma > at) out.push_back(s.substr(at, comma - at));
    at = comma + 1;
  }
  return out;
}

int grid_growth(const char *sizes) {
  std::vector<double> secs;
  std::vector<int> ns;
  for (const std::string &s : split(sizes)) {
    int n = atoi(s.c_str());
    std::string page = velt_page("grid", n);
    Node *doc = velt_html_parse(page.data(), page.size(), nullptr);
    StyleOptions options{};
    velt_style_document(doc, &options);
    double a = now();
    velt_layout_document(doc, 1024, 768);
    double took = now() - a;
    printf("grid %7d items: layout %.3f s, height %.0f\n", n, took, static_cast<double>(velt_layout_height(doc)));
    fflush(stdout);
    velt_node_free(doc);
    ns.push_back(n);
    secs.push_back(took);
  }
  if (ns.size() >= 2)
    printf("grid growth exponent %d to %d items: %.2f\n", ns.front(), ns.back(),
           log(secs.back() / secs.front()) / log(static_cast<double>(ns.back()) / ns.front()));
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  const char *kinds = "flat,table,flex,grid,nested", *sizes = "10000,100000,300000", *dir = nullptr;
  int rounds = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (strcmp(argv[i], "--kinds") == 0) kinds = argv[i + 1];
    if (strcmp(argv[i], "--sizes") == 0) sizes = argv[i + 1];
    if (strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, atoi(argv[i + 1]));
    if (strcmp(argv[i], "--write") == 0) dir = argv[i + 1];
    if (strcmp(argv[i], "--grid-growth") == 0) return grid_growth(argv[i + 1]);
  }
  for (const std::string &kind : split(kinds)) {
    for (const std::string &size : split(sizes)) {
      int n = atoi(size.c_str());
      if (dir) {
        std::string path = std::string(dir) + "/" + kind + "-" + size + ".html";
        FILE *f = fopen(path.c_str(), "wb");
        if (!f) {
          perror(path.c_str());
          return 1;
        }
        std::string page = browser_page(kind, n);
        fwrite(page.data(), 1, page.size(), f);
        fclose(f);
        continue;
      }
      std::string page = velt_page(kind, n);
      std::vector<double> full, cls, text, same;
      for (int r = 0; r < rounds; r++) {
        Times t = run_velt(page);
        full.push_back(t.full), cls.push_back(t.cls), text.push_back(t.text), same.push_back(t.same);
      }
      printf("%s %s velt full %.6f class %.6f text %.6f same %.6f\n", kind.c_str(), size.c_str(), median(full),
             median(cls), median(text), median(same));
      fflush(stdout);
    }
  }
  return 0;
}
