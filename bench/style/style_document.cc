// style-document [--elements N] [--rules N]: the time to style a generated
// page of N elements under a few hundred rules, its distinct styles, and
// the time of the incremental restyle after one class change.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "document/node.h"
#include "style/engine.h"
#include "style/style.h"

namespace {

std::string generated_sheet(int rules) {
  std::string css;
  for (int i = 0; i < rules; i++) {
    std::string n = std::to_string(i);
    switch (i % 5) {
      case 0:
        css += ".c" + n + " { color: rgb(" + std::to_string(i % 256) + ", 0, 0) }\n";
        break;
      case 1:
        css += "div.c" + n + " > span { margin-top: " + n + "px }\n";
        break;
      case 2:
        css += "#e" + n + " { padding: 1px 2px }\n";
        break;
      case 3:
        css += "li:nth-child(" + std::to_string(i % 7 + 1) + ") .c" + n + " { font-weight: bold }\n";
        break;
      default:
        css += "[data-k=\"" + n + "\"] { border: 1px solid red }\n";
        break;
    }
  }
  return css;
}

std::string generated_page(int elements, int rules) {
  std::string page = "<!doctype html><style>" + generated_sheet(rules) + "</style><ul>";
  for (int i = 0; i < elements / 4; i++) {
    std::string c = std::to_string(i % rules);
    page += "<li><div class=c" + c + "><span id=e" + std::to_string(i % (rules * 2)) + " data-k=" + c +
            ">x</span><em class=c" + std::to_string((i * 7) % rules) + ">y</em></div></li>";
  }
  return page + "</ul>";
}

int distinct_styles(const StyleDb *db) {
  int n = 0;
  for (const ComputedStyle *head : db->styles)
    for (const ComputedStyle *s = head; s; s = s->next) n++;
  return n;
}

}  // namespace

int main(int argc, char **argv) {
  int elements = 10000, rules = 300;
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--elements") == 0 && i + 1 < argc) {
      elements = atoi(argv[++i]);
    } else if (strcmp(argv[i], "--rules") == 0 && i + 1 < argc) {
      rules = atoi(argv[++i]);
    } else {
      fprintf(stderr, "usage: style-document [--elements N] [--rules N]\n");
      return 2;
    }
  }
  if (elements < 4 || rules < 5) return 2;
  std::string page = generated_page(elements, rules);
  Node *doc = velt_html_parse(page.data(), page.size(), nullptr);
  auto start = std::chrono::steady_clock::now();
  velt_style_document(doc, nullptr);
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  printf("elements: %d, rules: %d\n", elements, rules);
  printf("full style: %.1f ms\n", ms);
  printf("distinct styles: %d\n", distinct_styles(node_docdata(doc)->styledb));
  Node *li = velt_document_element(doc)->last_child->first_child->first_child;
  Node *target = li->first_child->last_child;  // the em of the first item
  uint64_t calls = element_style_calls;
  start = std::chrono::steady_clock::now();
  velt_element_set_attr(target, "class", "c1");
  velt_style_document(doc, nullptr);
  ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  printf("restyle after one class change: %.2f ms, %llu elements styled\n", ms,
         static_cast<unsigned long long>(element_style_calls - calls));
  velt_node_free(doc);
  return 0;
}
