// velt-dump: prints the engine's tree dump (or markup) of an input.
#include <errno.h>
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "diag.h"
#include "files.h"
#include "tools/dump_reader.h"
#include "tools/html_modes.h"
#include "tools/css_dump.h"
#include "tools/css_value_modes.h"
#include "tools/computed_mode.h"
#include "tools/layout_modes.h"
#include "tools/image_modes.h"
#include "tools/svg_modes.h"
#include "tools/paint_modes.h"
#include "tools/hint_var_modes.h"
#include "tools/style_db_mode.h"
#include "tools/style_modes.h"
#include "tools/text_modes.h"
#include "tools/style_options.h"
#include "css/selector.h"

namespace {

const char usage_text[] =
    "Usage: velt-dump [OPTIONS] [FILE|-]\n"
    "Reads FILE (standard input for - or no FILE) and prints its tree dump.\n"
    "  --html5lib-tree  parse FILE as HTML (the default)\n"
    "  --from-dump   read a tree in the dump format\n"
    "  --serialize   print the markup and a line feed instead of the dump\n"
    "  --info        print the parsed document's charset and quirks mode\n"
    "  --label LABEL  the transport's charset label for parsing\n"
    "  --scripting   parse with scripting enabled\n"
    "  --fragment CONTEXT  parse FILE as a fragment in that context element (td, svg path)\n"
    "  --css-json MODE FILE...  CSS as JSON, one line per FILE (--css-json -h)\n"
    "  --css-serialize FILE...  CSS written back, one line per FILE\n"
    "  --css-color [--dark] FILE..., --css-length FILE..., --css-anb FILE...\n"
    "                one CSS value per FILE, one line per FILE (--css-color -h)\n"
    "  --props       the property table with each longhand's initial value\n"
    "  --css-compute [--parent TEXT] [--zoom Z] FILE...\n"
    "                each FILE's declarations computed, one line per FILE (--props -h)\n"
    "  --media [--viewport WxH] [--zoom Z] [--dark] [--print] [--scripting] FILE...\n"
    "  --supports FILE...  1 or 0 per FILE: its media query list or supports condition\n"
    "  --style-db [--user-css FILE] [--viewport WxH] [--zoom Z] [--dark] [--print] [--scripting] FILE\n"
    "                the page's style database (--style-db -h)\n"
    "  --hints FILE  each element's presentational hints (--hints -h)\n"
    "  --css-var [--parent TEXT] FILE...  custom properties and var() substitution\n"
    "  --computed PROPS [STYLE OPTIONS] [--no-options] FILE  computed values (--computed -h)\n"
    "  --layout|--boxes|--layout-height|--box-model [--fixed-metrics] [--twice] [STYLE OPTIONS] FILE\n"
    "                the laid-out page: its dump, boxes, height or box model (--layout -h)\n"
    "  --path FILE   a path-operations file's fill edge count, stroke segments, bounds and current point\n"
    "  --field-offset ID X Y | --field-move ID CARET DIRECTION [--fixed-metrics] [--focus ID CARET ANCHOR] FILE\n"
    "                a text field's caret for a point or a line move (--field-offset -h)\n"
    "  [--fonts DIR] --faces|--shape|--prepare [--fixed-metrics] STYLE [FILE], --breaks FILE...\n"
    "                font faces, glyphs, prepared text and break opportunities (--faces -h)\n"
    "  --rects|--hit X Y|--wheel X Y DX DY [--element-scroll ID X Y]... [--scroll X Y] [LAYOUT OPTIONS] FILE\n"
    "                element rectangles, the element at a point, the element a wheel turn scrolls\n"
    "  --sniff [--label LABEL] FILE|-  the encoding name and the BOM length\n"
    "  --decode [--label LABEL] FILE|-  the text behind the BOM decoded to UTF-8\n"
    "  --html5lib-tokens [--state STATE] [--last-start-tag NAME] FILE...\n"
    "                the tokens of each FILE, one line of JSON per FILE\n"
    "  --selector-info FILE...  each selector list's specificities and flags, or \"invalid\"\n"
    "  --match SELECTORS [--label LABEL] FILE  the elements of the page that match\n"
    "  --query SELECTORS [--in ID] [--max N] FILE  velt_query's elements below the document\n"
    "                (or the element of that id), then the number found\n"
    "  --image-decode [--size-only] [--rgba OUT] FILE  the image's reader and size, or \"failed\"\n"
    "  --image-cache [--viewport WxH] FILE  the page's image cache after one paint of the viewport\n"
    "  --svg-numbers TEXT, --svg-length TEXT FONT_SIZE, --svg-transform TEXT, --svg-path DATA,\n"
    "  --svg-viewbox ID X Y W H FILE  the SVG syntax readers' results\n"
    "  -h, --help    show this help\n";

// MODE_NONE means that no mode flag was seen. parse_args turns it into a usage error, so
// run_from_dump is reached only through --from-dump.
enum Mode { MODE_NONE, MODE_FROM_DUMP };

// file points into argv; NULL means standard input, just as "-" does.
struct Options {
  Mode mode = MODE_NONE;
  bool serialize = false;
  const char *file = nullptr;
};

struct Flag {
  const char *name;
  void (*apply)(Options &);
};

// parse_args finds flags through this table, so a new flag without a value needs only a row and a
// field in Options. The lambdas capture nothing, which lets them convert to plain function
// pointers.
const Flag flags[] = {
    {"--from-dump", [](Options &o) { o.mode = MODE_FROM_DUMP; }},
    {"--serialize", [](Options &o) { o.serialize = true; }},
};

// Hands status back so a caller can print and return at once: help goes to standard output with 0,
// a wrong call to standard error with 2.
int usage(FILE *to, int status) {
  fputs(usage_text, to);
  return status;
}

// 0 parsed, else the exit status.
int parse_args(int argc, char **argv, Options &o, bool &help) {
  // Arguments are judged from left to right. A help flag ends the scan with 0 whatever follows it,
  // but an unknown flag before it has already returned 2.
  for (int i = 1; i < argc; i++) {
    const char *a = argv[i];
    if (strcmp(a, "-h") == 0 || strcmp(a, "--help") == 0) {
      help = true;
      return 0;
    }
    // A lone "-" has no second character, so it skips this branch and is kept as the file name.
    if (a[0] == '-' && a[1]) {
      const Flag *f = nullptr;
      for (const Flag &fl : flags)
        if (strcmp(a, fl.name) == 0) f = &fl;
      if (!f) return 2;
      f->apply(o);
      continue;
    }
    // A second file name is a usage error.
    if (o.file) return 2;
    o.file = a;
  }
  return o.mode == MODE_NONE ? 2 : 0;
}

// Standard input is appended to out while a file replaces its content, so callers pass an empty
// string. A false result comes after a printed diagnostic, and out may then hold part of the
// input.
bool read_input(const char *file, std::string &out) {
  if (!file || strcmp(file, "-") == 0) {
    char chunk[65536];
    ssize_t n;
    while ((n = read(0, chunk, sizeof chunk)) > 0) out.append(chunk, static_cast<size_t>(n));
    // read returns 0 at the end of the input and a negative value on failure, so n tells how the
    // loop ended.
    if (n == 0) return true;
    diag_errno("-");
    return false;
  }
  std::optional<std::string> data = read_file(file);
  if (!data) {
    diag_errno("%s", file);
    return false;
  }
  out = std::move(*data);
  return true;
}

// The text is written by its length, so a NUL inside it does not cut it short. The buffer is heap
// memory owned by this function. Only markup gets a line feed added.
int print_tree(const Node *root, bool serialize) {
  size_t len = 0;
  char *text = serialize ? velt_node_serialize(root, 0, &len) : velt_node_dump(root, &len);
  fwrite(text, 1, len, stdout);
  if (serialize) fputc('\n', stdout);
  free(text);
  return fflush(stdout) == 0 ? 0 : 1;
}

// doc is made first because dump_read builds into it. A NULL result means the text was malformed,
// and bad_line then names the line. The fragment is not freed separately; releasing doc, after
// printing, is the only cleanup.
int run_from_dump(const std::string &input, bool serialize) {
  Node *doc = velt_document_new();
  int bad_line = 0;
  Node *frag = dump_read(doc, input.data(), input.size(), &bad_line);
  int status = 1;
  if (frag)
    status = print_tree(frag, serialize);
  else
    diag("line %d: cannot read", bad_line);
  velt_node_free(doc);
  return status;
}

// The length test keeps an empty Buf, which may have no data, away from fwrite. The buffer is
// freed whether or not the output succeeds.
int print_buf(Buf *out) {
  if (out->len) fwrite(out->data, 1, out->len, stdout);
  buf_free(out);
  return fflush(stdout) == 0 ? 0 : 1;
}

// --selector-info FILE...: one line per FILE.
int run_selector_info(int argc, char **argv) {
  if (argc < 3) return usage(stderr, 2);
  Buf out = {};
  for (int i = 2; i < argc; i++) {
    // A new string for each file, since read_input appends when it reads standard input.
    std::string text;
    if (!read_input(argv[i], text)) {
      // The lines gathered so far are dropped, so a failure prints no partial result.
      buf_free(&out);
      return 1;
    }
    selector_info_line(&out, text.data(), text.size());
    buf_putc(&out, '\n');
  }
  return print_buf(&out);
}

// --match SELECTORS [--label LABEL] FILE
int run_match(int argc, char **argv) {
  ParseOptions options = {};
  const char *file = nullptr;
  // Starts behind argv[2], which is always taken as SELECTORS even when it looks like an option.
  for (int i = 3; i < argc; i++) {
    if (strcmp(argv[i], "--label") == 0 && i + 1 < argc) {
      options.transport_label = argv[++i];
    } else if (file) {
      return usage(stderr, 2);
    } else {
      file = argv[i];
    }
  }
  std::string page;
  // Tested before argv[2] is used, as it may not exist when fewer arguments were given.
  if (argc < 4 || !file) return usage(stderr, 2);
  if (!read_input(file, page)) return 1;
  Node *doc = velt_html_parse(page.data(), page.size(), &options);
  Buf out = {};
  int found = selector_match_lines(&out, argv[2], doc);
  // The matches are already text in out, so the page can go before the result is looked at.
  velt_node_free(doc);
  // A negative count stands for selectors that cannot be parsed, while no match at all prints an
  // empty result with status 0.
  if (found < 0) {
    buf_free(&out);
    puts("invalid");
    return 1;
  }
  return print_buf(&out);
}

// Prints "div#main" for a div with that id and "div" for one without.
void print_element(const Node *el) {
  const char *id = velt_element_get_attr(el, "id");
  printf("%s%s%s\n", velt_element_name(el), id ? "#" : "", id ? id : "");
}

// --query SELECTORS [--in ID] [--max N] FILE
int run_query(int argc, char **argv) {
  const char *file = nullptr, *in = nullptr;
  // Stays 0 without --max and is handed to velt_query as it is. atoi also gives 0 for text that is
  // not a number.
  int32_t max = 0;
  for (int i = 3; i < argc; i++) {
    if (strcmp(argv[i], "--in") == 0 && i + 1 < argc)
      in = argv[++i];
    else if (strcmp(argv[i], "--max") == 0 && i + 1 < argc)
      max = atoi(argv[++i]);
    else if (file)
      return usage(stderr, 2);
    else
      file = argv[i];
  }
  std::string page;
  if (argc < 4 || !file) return usage(stderr, 2);
  if (!read_input(file, page)) return 1;
  Node *doc = velt_html_parse(page.data(), page.size(), nullptr);
  // An id that is not in the page leaves root NULL; the query is then skipped and the count stays
  // 0.
  Node *root = in ? element_by_id(doc, in) : doc;
  int32_t count = 0;
  Node **found = root ? velt_query(root, argv[2], max, &count) : nullptr;
  // With a root given, a NULL array is read as invalid selectors. This relies on velt_query
  // returning an array, if an empty one, when nothing matches.
  if (root && !found) {
    velt_node_free(doc);
    puts("invalid");
    return 1;
  }
  // The found nodes belong to doc, so they are printed before it is freed; the array itself is
  // freed separately.
  for (int32_t i = 0; i < count; i++) print_element(found[i]);
  printf("%d found\n", count);
  free(found);
  velt_node_free(doc);
  return fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

// Offers the arguments to one group of modes after another, and the first that takes them decides
// the exit status. The order matters at the front: fonts_option removes --fonts DIR, then
// text_mode_run may move --fixed-metrics behind the mode, and the later tests rely on the mode
// being argv[1].
int main(int argc, char **argv) {
  setlocale(LC_ALL, "");  // as an embedding GTK program does; the output must not follow it
  diag_init("velt-dump", nullptr);
  // Only a failure gives a nonzero status here; after 0 the run goes on with the shortened argv.
  if (int status = fonts_option(&argc, argv)) return status;
  // status has no value until the handler returns 1, so it is read only inside the branch. The
  // same holds for the handlers below.
  if (int status; text_mode_run(argc, argv, &status)) return status;
  if (argc > 1 && strcmp(argv[1], "--selector-info") == 0) return run_selector_info(argc, argv);
  if (argc > 1 && strcmp(argv[1], "--match") == 0) return run_match(argc, argv);
  if (argc > 1 && strcmp(argv[1], "--query") == 0) return run_query(argc, argv);
  if (int status; html_mode_run(argc, argv, &status)) return status;
  if (int status; css_value_mode_run(argc, argv, &status)) return status;
  if (int status; style_mode_run(argc, argv, &status)) return status;
  if (int status; style_db_mode_run(argc, argv, &status)) return status;
  if (int status; hint_var_mode_run(argc, argv, &status)) return status;
  if (int status; computed_mode_run(argc, argv, &status)) return status;
  if (int status; layout_mode_run(argc, argv, &status)) return status;
  if (int status; image_mode_run(argc, argv, &status)) return status;
  if (int status; svg_mode_run(argc, argv, &status)) return status;
  if (int status; paint_mode_run(argc, argv, &status)) return status;
  // Matches any --css- prefix, so it has to stay behind css_value_mode_run, which gets the first
  // chance at such names. Shifting argv by one makes the mode itself argv[0] for css_dump_main.
  if (argc > 1 && strncmp(argv[1], "--css-", 6) == 0) return css_dump_main(argc - 1, argv + 1);
  // The last handler; what it declines is left to parse_args, which accepts only --from-dump runs
  // and help.
  if (int status; html_parse_run(argc, argv, &status)) return status;
  Options o;
  bool help = false;
  int status = parse_args(argc, argv, o, help);
  // Comes before the status test because parse_args returns 0 for help, and the run would
  // otherwise go on to read input.
  if (help) return usage(stdout, 0);
  if (status) return usage(stderr, status);
  std::string input;
  if (!read_input(o.file, input)) return 1;
  return run_from_dump(input, o.serialize);
}
