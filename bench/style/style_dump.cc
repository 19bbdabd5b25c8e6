// style-dump FILE...: every element's computed value of every property, the
// page's file: style sheets fetched, to compare the engine's results before
// and after a change (diff two runs' output).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "css/props.h"
#include "style/style.h"
#include "velt.h"

namespace {

bool read_file(const char *path, std::string &out) {
  FILE *f = fopen(path, "rb");
  if (!f) return false;
  char chunk[65536];
  for (size_t n; (n = fread(chunk, 1, sizeof chunk, f)) > 0;) out.append(chunk, n);
  fclose(f);
  return true;
}

// file: URLs only, without their query and fragment.
int fetch_file(void *, const char *url, uint8_t **data, size_t *len) {
  if (strncmp(url, "file://", 7) != 0) return 2;
  std::string path = url + 7;
  path = path.substr(0, path.find_first_of("?#"));
  std::string bytes;
  if (!read_file(path.c_str(), bytes)) return 2;
  *data = static_cast<uint8_t *>(malloc(bytes.size() + 1));
  memcpy(*data, bytes.data(), bytes.size());
  *len = bytes.size();
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: style-dump FILE...\n");
    return 2;
  }
  std::string names;
  for (int32_t p = 0; p < PROP_COUNT; p++) names += std::string(p ? "," : "") + props[p].name;
  int status = 0;
  for (int i = 1; i < argc; i++) {
    std::string page;
    char *real = realpath(argv[i], nullptr);
    if (!real || !read_file(real, page)) {
      fprintf(stderr, "style-dump: cannot read %s\n", argv[i]);
      free(real);
      status = 1;
      continue;
    }
    std::string url = std::string("file://") + real;
    free(real);
    Node *doc = velt_html_parse(page.data(), page.size(), nullptr);
    StyleOptions o = {};
    o.document_url = url.c_str();
    o.fetch = fetch_file;
    velt_style_document(doc, &o);
    size_t len = 0;
    char *dump = velt_node_dump_style(doc, names.c_str(), &len);
    printf("== %s\n", argv[i]);
    fwrite(dump, 1, len, stdout);
    free(dump);
    velt_node_free(doc);
  }
  return status;
}
