// relayout-check [--changes N] FILE.html...: makes N changes (style
// attributes, text) one after the other on two copies of each page; one copy
// is updated incrementally, reusing what its last layout allows, the other is
// styled and laid out from scratch after every change. Any difference of the
// two layout dumps is reported; the exit status is 1 when one was found.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "velt.h"

namespace {

// Reads a file: URL or a path.
int fetch_file(void *, const char *url, uint8_t **data, size_t *len) {
  std::string path = url;
  if (path.compare(0, 7, "file://") == 0) path = path.substr(7);
  path = path.substr(0, path.find_first_of("?#"));
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return -1;
  std::string bytes;
  char buf[65536];
  for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) bytes.append(buf, n);
  fclose(f);
  *data = static_cast<uint8_t *>(malloc(bytes.size() + 1));
  memcpy(*data, bytes.data(), bytes.size());
  *len = bytes.size();
  return 0;
}

void collect(Node *n, std::vector<Node *> *elements, std::vector<Node *> *texts) {
  for (Node *c = velt_node_first_child(n); c; c = velt_node_next_sibling(c)) {
    if (velt_node_get_type(c) == VELT_ELEMENT) elements->push_back(c);
    if (velt_node_get_type(c) == VELT_TEXT) texts->push_back(c);
    collect(c, elements, texts);
  }
}

struct Copy {
  Node *doc;
  std::vector<Node *> elements, texts;
};

Copy parse(const std::string &bytes) {
  Copy c;
  c.doc = velt_html_parse(bytes.data(), bytes.size(), nullptr);
  collect(c.doc, &c.elements, &c.texts);
  return c;
}

std::string dump(Node *doc) {
  size_t len = 0;
  char *text = velt_layout_dump(doc, &len);
  std::string out(text, len);
  free(text);
  char height[64];
  snprintf(height, sizeof height, "height %.9g\n", static_cast<double>(velt_layout_height(doc)));
  return height + out;
}

const char *const kStyles[] = {"padding-left: 7px", "font-size: 20px", "margin-top: 13px", "display: none",
                               "width: 50%", "float: left", "border: 3px solid", ""};

// The first line where the dumps differ.
std::string first_difference(const std::string &a, const std::string &b) {
  size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) at++;
  size_t start = a.rfind('\n', at);
  start = start == std::string::npos ? 0 : start + 1;
  return a.substr(start, a.find('\n', at) - start) + "\n  from scratch: " +
         b.substr(start, b.find('\n', at) - start);
}

int check(const char *path, int changes) {
  uint8_t *data;
  size_t len;
  if (fetch_file(nullptr, path, &data, &len) != 0) {
    perror(path);
    return 1;
  }
  std::string bytes(reinterpret_cast<char *>(data), len);
  free(data);
  std::string url = std::string("file://") + path;
  Copy inc = parse(bytes), ref = parse(bytes);
  int users[2];
  StyleOptions options{};
  options.viewport_width = 1024;
  options.viewport_height = 768;
  options.document_url = url.c_str();
  options.fetch = fetch_file;
  options.fetch_user = &users[0];
  velt_style_document(inc.doc, &options);
  velt_layout_document(inc.doc, 1024, 768);
  int failures = 0;
  size_t ne = inc.elements.size(), nt = inc.texts.size();
  for (int i = 0; i < changes && ne > 0; i++) {
    size_t pick = (static_cast<size_t>(i) * 7919 + 13) % (i % 3 == 2 && nt ? nt : ne);
    if (i % 3 == 2 && nt) {
      std::string words = std::string(velt_node_data(inc.texts[pick], nullptr)) + " and a few words more";
      velt_node_set_data(inc.texts[pick], words.data(), words.size());
      velt_node_set_data(ref.texts[pick], words.data(), words.size());
    } else {
      const char *style = kStyles[i % (sizeof kStyles / sizeof *kStyles)];
      velt_element_set_attr(inc.elements[pick], "style", style);
      velt_element_set_attr(ref.elements[pick], "style", style);
    }
    velt_document_update(inc.doc);
    // Another fetch user changes the options' hash: a rebuild, no reuse.
    options.fetch_user = &users[(i + 1) % 2];
    velt_style_document(ref.doc, &options);
    velt_layout_document(ref.doc, 1024, 768);
    std::string a = dump(inc.doc), b = dump(ref.doc);
    if (a != b) {
      failures++;
      printf("%s: change %d differs:\n  incremental: %s\n", path, i, first_difference(a, b).c_str());
    }
  }
  velt_node_free(inc.doc);
  velt_node_free(ref.doc);
  return failures;
}

}  // namespace

int main(int argc, char **argv) {
  int changes = 30, failures = 0, pages = 0;
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--changes") == 0 && i + 1 < argc) {
      changes = atoi(argv[++i]);
      continue;
    }
    failures += check(argv[i], changes) != 0;
    pages++;
  }
  printf("%d of %d pages laid out alike incrementally and from scratch\n", pages - failures, pages);
  return failures ? 1 : 0;
}
