// The options of velt-dump's styling modes and the file: fetch callback
// they style with.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "style/records.h"
#include "velt.h"

// What the options parsed into; options points into the strings.
struct StyleRun {
  StyleOptions options = {};
  std::string user_css;
  std::string document_url;
  int first = 0;  // the first argument after the options
  bool no_options = false;
};

// What parse_style_run accepts beside the media options.
// RUN_ZERO_SIZES: a viewport of 0 and a zoom of 0 (the defaults) are taken too.
enum { RUN_USER_CSS = 1, RUN_NO_OPTIONS = 2, RUN_ZERO_SIZES = 4 };

// Positive values only, or also 0 when zero is set.
bool read_zoom(const char *text, float *zoom, bool zero = false);
bool read_viewport(const char *text, StyleOptions *o, bool zero = false);
// Reads [--user-css FILE] [--no-options] (when allowed) [--viewport WxH]
// [--zoom Z] [--dark] [--print] [--scripting] from argv[from] on: 0, -1 for
// help, else the exit status.
int parse_style_run(int argc, char **argv, int from, unsigned allow, StyleRun &run);
// Fills in the fetch callback and the file: URL of the page's path.
void style_run_page(StyleRun &run, const char *path);
// Reads and parses the page FILE after style_run_page; NULL with a diagnostic.
Node *style_run_parse(StyleRun &run, const char *path);
// file: URLs: 0 and the bytes, 1 when only PATH.pending exists, else 2;
// each call is written to standard error.
int file_fetch(void *user, const char *url, uint8_t **data, size_t *len);
// file_fetch without the line on standard error.
int file_fetch_quiet(void *user, const char *url, uint8_t **data, size_t *len);

// A whole decimal in the int32_t range.
bool read_int32(const char *text, int32_t *out);
// The first element of doc whose id attribute is id, or NULL.
Node *element_by_id(Node *doc, const char *id);

// A style of the database's initial values and a context over it, as the
// items of a rule or a hint vector are computed.
struct InitialStyle {
  ComputedStyle *style;
  ComputeContext ctx;
  explicit InitialStyle(StyleDb *db);
  ~InitialStyle();
  InitialStyle(const InitialStyle &) = delete;
  InitialStyle &operator=(const InitialStyle &) = delete;
};
