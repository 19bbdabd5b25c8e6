/*
 * Turns command-line options into a StyleRun, loads pages from disk and answers the styling code's
 * requests for file: URLs. A caller runs parse_style_run first, then style_run_page or
 * style_run_parse, which add the document URL and the fetch callback. The options hold raw
 * pointers into the strings of the same StyleRun, so it must stay alive and in place while they
 * are used. InitialStyle is separate: it computes a database's initial values so that single
 * declarations can be printed without an element.
 */
#include "tools/style_options.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "css/props.h"
#include "diag.h"
#include "document/buf.h"
#include "document/node.h"
#include "svg/svg.h"
#include "files.h"
#include "style/style.h"

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The percent-decoded path of a file: URL without query and fragment, or "".
std::string file_url_path(const char *url) {
  if (strncmp(url, "file://", 7) != 0) return "";
  const char *p = url + 7;
  if (*p != '/') return "";
  std::string path;
  for (; *p && *p != '?' && *p != '#'; p++) {
    // The second digit is read only if the first was valid, so a "%" at the end of the string
    // never reads past the terminator. "%20" gives 2 * 16 + 0 = 32, a space; a malformed escape is
    // copied as it stands.
    int hi = *p == '%' ? hex_value(p[1]) : -1, lo = hi >= 0 ? hex_value(p[2]) : -1;
    if (lo >= 0) {
      path += static_cast<char>(hi * 16 + lo);
      p += 2;
    } else {
      path += *p;
    }
  }
  return path;
}

// data and len are set only when 0 is returned, and the bytes are then a fresh allocation. It is
// one byte larger than the content, so an empty file still gets a block.
int fetch_path(const std::string &path, uint8_t **data, size_t *len) {
  if (path.empty()) return 2;
  struct stat st;
  std::optional<std::string> bytes;
  // Only regular files are read; a directory falls through to the test for a ".pending" file, like
  // a missing path.
  if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) bytes = read_file(path);
  if (!bytes) return stat((path + ".pending").c_str(), &st) == 0 ? 1 : 2;
  *len = bytes->size();
  *data = static_cast<uint8_t *>(xmalloc(bytes->size() + 1));
  memcpy(*data, bytes->data(), bytes->size());
  return 0;
}

}  // namespace

bool read_zoom(const char *text, float *zoom, bool zero) {
  char *end;
  *zoom = strtof(text, &end);
  // NaN fails both comparisons and is refused. The parsed number is stored in *zoom even when the
  // result is false.
  return end != text && !*end && (*zoom > 0 || (zero && *zoom == 0));
}

// The first strtol must stop exactly at the "x" and the second at the end of the text, so
// "800x600" passes and "800x600px" does not. The options change only when both numbers are valid.
bool read_viewport(const char *text, StyleOptions *o, bool zero) {
  char *x, *end;
  long w = strtol(text, &x, 10);
  if (x == text || *x != 'x') return false;
  long h = strtol(x + 1, &end, 10);
  long least = zero ? 0 : 1;
  if (end == x + 1 || *end || w < least || h < least || w > INT32_MAX || h > INT32_MAX) return false;
  o->viewport_width = static_cast<int32_t>(w);
  o->viewport_height = static_cast<int32_t>(h);
  return true;
}

int parse_style_run(int argc, char **argv, int from, unsigned allow, StyleRun &run) {
  StyleOptions *o = &run.options;
  int i = from;
  // Stops at the first argument that doesn't start with a dash, or at a lone "-", so options
  // placed after a FILE are not recognized.
  for (; i < argc && argv[i][0] == '-' && argv[i][1]; i++) {
    const char *a = argv[i];
    bool has_arg = i + 1 < argc;
    if (strcmp(a, "-h") == 0 || strcmp(a, "--help") == 0) return -1;
    if (strcmp(a, "--dark") == 0) {
      o->dark = 1;
    } else if (strcmp(a, "--print") == 0) {
      o->print = 1;
    } else if (strcmp(a, "--scripting") == 0) {
      o->scripting = 1;
    } else if (strcmp(a, "--viewport") == 0 && has_arg) {
      if (!read_viewport(argv[++i], o, allow & RUN_ZERO_SIZES)) return 2;
    } else if (strcmp(a, "--zoom") == 0 && has_arg) {
      if (!read_zoom(argv[++i], &o->zoom, allow & RUN_ZERO_SIZES)) return 2;
    } else if ((allow & RUN_NO_OPTIONS) && strcmp(a, "--no-options") == 0) {
      run.no_options = true;
    } else if ((allow & RUN_USER_CSS) && strcmp(a, "--user-css") == 0 && has_arg) {
      std::optional<std::string> text = read_file(argv[++i]);
      if (!text) {
        diag_errno("%s", argv[i]);
        return 1;
      }
      run.user_css = std::move(*text);
      // Points into run.user_css, so that string must not change while the options are in use.
      o->user_css = run.user_css.c_str();
    } else {
      return 2;
    }
  }
  run.first = i;
  return i < argc ? 0 : 2;
}

void style_run_page(StyleRun &run, const char *path) {
  std::string abs = path;
  if (abs.empty() || abs[0] != '/') {
    char *cwd = getcwd(nullptr, 0);
    abs = std::string(cwd ? cwd : "") + "/" + abs;
    free(cwd);
  }
  run.document_url = "file://" + abs;
  run.options.document_url = run.document_url.c_str();
  run.options.fetch = file_fetch;
  run.options.fetch_user = nullptr;
}

Node *style_run_parse(StyleRun &run, const char *path) {
  std::optional<std::string> page = read_file(path);
  if (!page) {
    diag_errno("%s", path);
    return nullptr;
  }
  style_run_page(run, path);
  return velt_html_parse(page->data(), page->size(), nullptr);
}

int file_fetch(void *user, const char *url, uint8_t **data, size_t *len) {
  (void)user;
  int r = fetch_path(file_url_path(url), data, len);
  // The log goes to standard error so that it can't mix with a dump on standard output.
  fprintf(stderr, "fetch: %s: %d\n", url, r);
  return r;
}

int file_fetch_quiet(void *user, const char *url, uint8_t **data, size_t *len) {
  (void)user;
  return fetch_path(file_url_path(url), data, len);
}

InitialStyle::InitialStyle(StyleDb *db)
    : style(static_cast<ComputedStyle *>(calloc(1, sizeof(ComputedStyle)))) {
  if (!style) out_of_memory();
  ctx = ComputeContext{};
  ctx.db = db;
  ctx.style = style;
  ctx.units = db->units;
  // No element supplies a font size here, so em and rem both start from 16 times the zoom: at zoom
  // 1.5 they are 24, and ex and ch are 12. This must precede the loop below, which computes with
  // these units.
  ctx.units.em = ctx.units.rem = 16 * db->units.zoom;
  ctx.units.ex = ctx.units.ch = ctx.units.em / 2;
  ctx.root = 1;
  for (int32_t p = 0; p < PROP_COUNT; p++) compute_value(p, &db->initial[p], &ctx, &style->slots[p]);
}

InitialStyle::~InitialStyle() {
  free(style);
}

bool read_int32(const char *text, int32_t *out) {
  char *end;
  long v = strtol(text, &end, 10);
  // Where long has 64 bits, strtol clamps a huge number to a value outside these limits, so
  // overflow is refused without looking at errno. *out is untouched on failure.
  if (end == text || *end || v < INT32_MIN || v > INT32_MAX) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

Node *element_by_id(Node *doc, const char *id) {
  return svg_find_id(doc, id);
}
