// table-layout [--rows N] [--cells N]: the time to lay out a generated table
// of N rows (3000) of N cells (5) at 1024 x 768, and its height.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "velt.h"

namespace {

std::string generated_table(int rows, int cells) {
  std::string row = "<tr>";
  for (int c = 0; c < cells; c++) row += "<td><div style=\"width:20px;height:8px\"></div></td>";
  std::string page = "<!doctype html><style>body { margin: 0 }</style><table>";
  for (int r = 0; r < rows; r++) page += row;
  return page + "</table>";
}

}  // namespace

int main(int argc, char **argv) {
  int rows = 3000, cells = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (strcmp(argv[i], "--rows") == 0) rows = atoi(argv[i + 1]);
    if (strcmp(argv[i], "--cells") == 0) cells = atoi(argv[i + 1]);
  }
  std::string page = generated_table(rows, cells);
  Node *doc = velt_html_parse(page.data(), page.size(), nullptr);
  velt_style_document(doc, nullptr);
  auto start = std::chrono::steady_clock::now();
  velt_layout_document(doc, 1024, 768);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  printf("table_layout rows %d cells %d seconds %.3f height %.1f\n", rows, cells, seconds,
         velt_layout_height(doc));
  velt_node_free(doc);
  return 0;
}
