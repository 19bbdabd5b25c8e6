// style-document [--case NAME] [--elements N] [--rules N] [--depth D] [--changes N] [--no-chromium]:
// the time to style generated pages, velt beside headless Chromium (in-page,
// performance.now() around a forced style) when `chromium` is installed.
// Cases: rules (N elements under many rules, and class changes on it),
// rules-has (the same with :has() and `of S` in two rules of five),
// flat, nth (:nth-child and friends), of (:nth-child(2n of .i)), sibling (~)
// and has (:has() with eight descendant combinators at depths D, 2D, 4D, a p
// at the bottom).
// Without --case every case runs at its default size.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "document/node.h"
#include "style/engine.h"
#include "style/style.h"
#include "svg/svg.h"

namespace {

// What a case is made of: html_of and chromium_html wrap the same style sheet and body for the two
// engines.
struct Page {
  std::string css, body;
  std::string change_id;  // an element whose class the change case sets, or empty
};

// relational: the child and nth-child rules through :has() and `of S`.
std::string rules_sheet(int rules, bool relational) {
  std::string css;
  for (int i = 0; i < rules; i++) {
    std::string n = std::to_string(i);
    // Rules are dealt in turn to five selector shapes: class, child, id, nth-child with a
    // descendant, and attribute. Each number n thus belongs to one shape, and names that carry
    // another shape's number match no rule of this one.
    switch (i % 5) {
      case 0:
        css += ".c" + n + " { color: rgb(" + std::to_string(i % 256) + ", 0, 0) }\n";
        break;
      case 1:
        // Rule 6 reads "div.c6 > span", or "div:has(> .c6) > span" in the relational sheet. There
        // the class sits on the child, so the match depends on what is below the div.
        css += (relational ? "div:has(> .c" + n + ") > span" : "div.c" + n + " > span") + " { margin-top: " + n +
               "px }\n";
        break;
      case 2:
        css += "#e" + n + " { padding: 1px 2px }\n";
        break;
      case 3:
        // The position runs from 1 to 7: rule 8 gives 8 % 7 + 1 = 2, so "li:nth-child(2) .c8", or
        // "li:nth-child(2 of :has(.c8)) .c8".
        css += "li:nth-child(" + std::to_string(i % 7 + 1) + (relational ? " of :has(.c" + n + "))" : ")") + " .c" +
               n + " { font-weight: bold }\n";
        break;
      default:
        css += "[data-k=\"" + n + "\"] { border: 1px solid red }\n";
        break;
    }
  }
  return css;
}

// Each turn of the loop writes four elements (li, div, span, em), hence elements / 4. Below four
// elements the list would be empty and the element to change would not exist; main passes at least
// 4.
Page rules_page(int elements, int rules, bool relational) {
  Page p;
  p.css = rules_sheet(rules, relational);
  p.body = "<ul>";
  for (int i = 0; i < elements / 4; i++) {
    std::string c = std::to_string(i % rules);
    // Ids run to twice the number of rules, so those from e<rules> upward match nothing, and they
    // repeat once the groups outnumber that range. The em's class steps by 7, which separates it
    // from the div's: with 5000 rules, group 1000 has div class c1000 and em class c2000. Only the
    // first em carries the id "change".
    p.body += "<li><div class=c" + c + "><span id=e" + std::to_string(i % (rules * 2)) + " data-k=" + c +
              ">x</span><em" + std::string(i == 0 ? " id=change" : "") + " class=c" +
              std::to_string((i * 7) % rules) + ">y</em></div></li>";
  }
  p.body += "</ul>";
  p.change_id = "change";
  return p;
}

// Many siblings under one parent with 20 classes in rotation, so large sets of elements share the
// same matching rules.
Page flat_page(int elements) {
  Page p;
  for (int i = 0; i < 20; i++)
    p.css += ".c" + std::to_string(i) + " { color: rgb(" + std::to_string(i * 10) + ", 0, 0) }\n";
  p.css += "p { margin: 2px } div p { padding-left: 1px }\n";
  p.body = "<div>";
  for (int i = 0; i < elements; i++) p.body += "<p class=c" + std::to_string(i % 20) + ">text</p>";
  p.body += "</div>";
  return p;
}

// With marked set, every odd index gets class i. For "2n of .i" the counted items are then 1, 3,
// 5, 7 and so on, of which 3 and 7 match.
Page list_page(int elements, const std::string &css, bool marked) {
  Page p;
  p.css = css;
  p.body = "<ul>";
  for (int i = 0; i < elements; i++) p.body += marked && i % 2 ? "<li class=i>x</li>" : "<li>x</li>";
  p.body += "</ul>";
  return p;
}

// The one .first element stands before all the paragraphs and matches for each of them, while
// nothing has class none, so the second rule must fail for every paragraph.
Page sibling_page(int elements) {
  Page p;
  p.css = ".first ~ p { color: red }\n.none ~ p { color: blue }\n";
  p.body = "<div><h2 class=first>t</h2>";
  for (int i = 0; i < elements; i++) p.body += "<p>x</p>";
  p.body += "</div>";
  return p;
}

// A div matches when eight more nested divs lie between it and the p. At depth 100 that holds for
// the outer 92, and the inner 8 fail.
Page has_page(int depth) {
  Page p;
  p.css = "div:has(div div div div div div div div p) { color: red }\n";
  for (int i = 0; i < depth; i++) p.body += "<div>";
  p.body += "<p>x</p>";
  for (int i = 0; i < depth; i++) p.body += "</div>";
  return p;
}

std::string html_of(const Page &p) {
  return "<!doctype html><html><head><style>" + p.css + "</style></head><body>" + p.body + "</body></html>";
}

double since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Class changes timed together on each page (finer than the page's clock),
// alternating between two classes; the time of one.
int CHANGES = 20;

// Milliseconds. A change of -1 means the page has no class-change case, or that no figure for it
// was read.
struct Times {
  double style = 0, change = -1;
  int elements_styled = 0;
};

// Five rounds, each on a newly parsed document, so the full figure never profits from styles
// computed in an earlier round. Parsing happens before the clock starts.
Times velt_times(const Page &p) {
  std::string html = html_of(p);
  std::vector<double> full, change;
  Times t;
  for (int round = 0; round < 5; round++) {
    Node *doc = velt_html_parse(html.data(), html.size(), nullptr);
    auto start = std::chrono::steady_clock::now();
    velt_style_document(doc, nullptr);
    full.push_back(since(start));
    if (Node *target = p.change_id.empty() ? nullptr : svg_find_id(doc, p.change_id.c_str())) {
      // The counter is a running total, so the work of the changes is the difference from this
      // reading.
      uint64_t calls = element_style_calls;
      start = std::chrono::steady_clock::now();
      for (int k = 0; k < CHANGES; k++) {
        // The class has to differ from the current one each time for there to be something to
        // restyle. The em starts as c0, then goes c1, c2, c1 and so on.
        velt_element_set_attr(target, "class", k % 2 ? "c2" : "c1");
        velt_style_document(doc, nullptr);
      }
      change.push_back(since(start) / CHANGES);
      // Average per change, rounded down: 50 calls over 20 changes give 2.
      t.elements_styled = static_cast<int>((element_style_calls - calls) / CHANGES);
    }
    velt_node_free(doc);
  }
  std::sort(full.begin(), full.end());
  std::sort(change.begin(), change.end());
  // The third of five sorted times, so one disturbed round has no effect.
  t.style = full[full.size() / 2];
  if (!change.empty()) t.change = change[change.size() / 2];
  return t;
}

bool have_chromium() {
  return system("command -v chromium >/dev/null 2>&1") == 0;
}

// The page's elements kept in a template until the clock starts.
std::string chromium_html(const Page &p) {
  // The script appends a second number to the result, the average of one change. Reading the
  // computed color after each assignment forces the style to be brought up to date; otherwise the
  // changes would be merged into one later pass.
  std::string change;
  if (!p.change_id.empty())
    change = "var e=document.getElementById('" + p.change_id + "');var t2=performance.now();for(var k=0;k<" +
             std::to_string(CHANGES) +
             ";k++){e.className=k%2?'c2':'c1';getComputedStyle(e).color;}"
             "r+=' '+(performance.now()-t2)/" +
             std::to_string(CHANGES) + ";";
  // Template content is not rendered, so it costs no styling until appendChild moves it into the
  // body with the clock running. The result goes into the title, where the dumped DOM shows it as
  // "VELTBENCH 12.3" or "VELTBENCH 12.3 0.4".
  return "<!doctype html><html><head><style>" + p.css + "</style></head><body><template id=t>" + p.body +
         "</template><script>var t=document.getElementById('t');var t0=performance.now();"
         "document.body.appendChild(t.content);getComputedStyle(document.body.lastElementChild).color;"
         "var r='VELTBENCH '+(performance.now()-t0);" +
         change + "document.title=r;</script></body></html>";
}

// Medians of three headless runs; false when Chromium gave no figure.
bool chromium_times(const Page &p, Times *out) {
  char path[] = "/tmp/style-document-XXXXXX.html";
  // The 5 is the length of ".html", which must stay behind the part that mkstemps fills in.
  int fd = mkstemps(path, 5);
  if (fd < 0) return false;
  std::string html = chromium_html(p);
  // A short write would time a cut-off page, so in that case no round runs and the result is
  // false.
  bool written = write(fd, html.data(), html.size()) == static_cast<ssize_t>(html.size());
  close(fd);
  std::vector<double> full, change;
  for (int round = 0; written && round < 3; round++) {
    // The pattern wants figures directly followed by the closing title tag. The script's own text
    // in the dump has a quote after the word and so does not match.
    std::string cmd = std::string(
                          "timeout 600 chromium --headless --no-sandbox --disable-gpu --dump-dom "
                          "--virtual-time-budget=600000 file://") +
                      path + " 2>/dev/null | grep -o 'VELTBENCH [0-9. e-]*</title>' | head -1";
    FILE *f = popen(cmd.c_str(), "r");
    if (!f) break;
    char line[256] = {};
    bool got = fgets(line, sizeof line, f) != nullptr;
    pclose(f);
    double a = 0, b = -1;
    // One number is enough, since most pages have no change case; b then keeps its -1. A failed
    // round ends the loop, but the figures already gathered are still used.
    if (!got || sscanf(line, "VELTBENCH %lf %lf", &a, &b) < 1) break;
    full.push_back(a);
    if (b >= 0) change.push_back(b);
  }
  unlink(path);
  if (full.empty()) return false;
  std::sort(full.begin(), full.end());
  std::sort(change.begin(), change.end());
  // With three rounds this is the middle one, with two the slower.
  out->style = full[full.size() / 2];
  out->change = change.empty() ? -1 : change[change.size() / 2];
  return true;
}

// Chromium's part is left out of the line when it is switched off or gave no figure; velt's is
// printed in either case.
void report(const char *name, int size, const Page &p, bool chromium) {
  Times v = velt_times(p);
  Times c;
  bool peer = chromium && chromium_times(p, &c);
  printf("%-8s %7d: velt %9.1f ms", name, size, v.style);
  // The floor of 0.001 ms keeps the division defined when the page's clock reads 0.
  if (peer) printf(", chromium %9.1f ms (velt/chromium %.2f)", c.style, v.style / std::max(c.style, 0.001));
  printf("\n");
  if (v.change >= 0) {
    printf("%-8s %7d: class change: velt %.3f ms (%d elements styled)", name, size, v.change,
           v.elements_styled);
    if (peer && c.change >= 0)
      printf(", chromium %.3f ms (velt/chromium %.2f)", c.change, v.change / std::max(c.change, 0.001));
    printf("\n");
  }
  fflush(stdout);
}

}  // namespace

int main(int argc, char **argv) {
  std::string only;
  int elements = 0, rules = 5000, depth = 100;
  bool chromium = true;
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--case") == 0 && i + 1 < argc) {
      only = argv[++i];
    } else if (strcmp(argv[i], "--elements") == 0 && i + 1 < argc) {
      elements = atoi(argv[++i]);
    } else if (strcmp(argv[i], "--rules") == 0 && i + 1 < argc) {
      rules = atoi(argv[++i]);
    } else if (strcmp(argv[i], "--depth") == 0 && i + 1 < argc) {
      depth = atoi(argv[++i]);
    } else if (strcmp(argv[i], "--changes") == 0 && i + 1 < argc) {
      CHANGES = std::max(1, atoi(argv[++i]));
    } else if (strcmp(argv[i], "--no-chromium") == 0) {
      chromium = false;
    } else {
      fprintf(stderr,
              "usage: style-document [--case rules|rules-has|flat|nth|of|sibling|has] [--elements N] [--rules N] "
              "[--depth D] [--changes N] [--no-chromium]\n");
      return 2;
    }
  }
  // Five rules are the least that give each selector shape one rule. Rules are also a divisor in
  // rules_page, so 0 must not get through.
  if (rules < 5 || depth < 1 || elements < 0) return 2;
  if (chromium && !have_chromium()) {
    printf("chromium not installed: velt's figures only\n");
    chromium = false;
  }
  auto want = [&](const char *name) { return only.empty() || only == name; };
  // 0 stands for the default, whether --elements was left out or atoi found no number.
  int n = elements ? elements : 10000;
  if (want("rules")) report("rules", n, rules_page(std::max(n, 4), rules, false), chromium);
  if (want("rules-has")) report("rules-has", n, rules_page(std::max(n, 4), rules, true), chromium);
  if (want("flat")) report("flat", n, flat_page(n), chromium);
  if (want("nth"))
    report("nth", n,
           list_page(n,
                     "li:nth-child(3n+1) { color: red }\nli:nth-last-child(2n) { font-weight: bold }\n"
                     "li:nth-of-type(5n) { margin-left: 1px }\n",
                     false),
           chromium);
  if (want("of")) report("of", n, list_page(n, "li:nth-child(2n of .i) { color: red }\n", true), chromium);
  if (want("sibling")) report("sibling", n, sibling_page(n), chromium);
  // The depth doubles twice: the default of 100 runs 100, 200 and 400, which shows how the time
  // grows with nesting.
  if (want("has"))
    for (int d = depth; d <= depth * 4; d *= 2) report("has", d, has_page(d), chromium);
  return 0;
}
