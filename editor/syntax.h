// Syntax definitions read from nano's syntax files (*.nanorc): their
// patterns translated for GRegex, their colours and styles, and the choice
// of a syntax for a file. No toolkit here.
#pragma once

#include <glib.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct RegexUnref {
  void operator()(GRegex *r) const { g_regex_unref(r); }
};
using RegexPtr = std::unique_ptr<GRegex, RegexUnref>;

inline constexpr int syntax_regions_max = 64;

struct SyntaxRule {
  int style = 0;        // index into the syntax's styles
  RegexPtr regex;       // a plain rule's pattern
  RegexPtr start, end;  // a region rule's patterns
  int region = -1;      // bit 0..63 of a region rule; -1 for a plain rule
};

struct Syntax {
  std::string name;  // as written, case kept
  std::string file;  // the nanorc that defines it
  int line = 0;      // index of its syntax line in that file
  RegexPtr name_regex;
  std::vector<RegexPtr> header_regexes;
  std::string comment;   // empty: none
  std::string tabgives;  // empty: none
  std::string linter, formatter;
  bool rules_loaded = false;
  std::vector<SyntaxRule> rules;
  std::vector<std::string> styles;
  int region_count = 0;
};

using SyntaxList = std::vector<std::unique_ptr<Syntax>>;

// The next token at cursor (blanks skipped; a quoted token closes at a quote
// followed by a blank or the line's end), or none; cursor moves past it.
std::optional<std::string> nanorc_token(const char *&cursor);
// A nano (POSIX extended) pattern in GRegex's syntax.
std::string nano_regex_translate(const std::string &pattern);
// The translated pattern compiled (optimized; caseless for icolor), or none;
// the failure is a debug line naming the syntax.
RegexPtr nano_regex_compile(const std::string &pattern, bool caseless, const std::string &syntax);
// Adds the syntaxes of the folder's *.nanorc files (byte order) to list;
// the first of a name wins; default, none and nanohelp are skipped.
void syntax_scan_folder(const std::string &folder, SyntaxList &list);
// Reads the syntax's rules, comment, tabgives, linter and formatter once.
void syntax_load_rules(Syntax &syntax);
Syntax *syntax_lookup(const SyntaxList &list, const std::string &name);
// By the path (first), else by the first line's header patterns; none: plain text.
Syntax *syntax_for_file(const SyntaxList &list, const char *path, const char *first_line);

// A colour's text for the toolkit's parser: #rgb widened, light... read as
// bright..., table names in the dark or light column; none for none, "",
// normal and names outside the table.
std::optional<std::string> nano_color_text(const std::string &colour, bool dark);
struct NanoStyle {
  bool bold = false, italic = false;
  std::optional<std::string> foreground, background;  // colour texts
};
NanoStyle nano_style_parse(const std::string &style, bool dark);

// Colours one line: styles gets one style index per byte (-1: none); the
// result is the mask of regions open at the line's end.
uint64_t highlight_line(const std::vector<SyntaxRule> &rules, const char *text, int length, uint64_t in,
                        std::vector<int16_t> &styles);
struct StyleRun {
  int start = 0, end = 0;  // character offsets in the line, end exclusive
  int style = 0;
  bool operator==(const StyleRun &) const = default;
};
// The runs of equal style (-1 left out), read at each character's first byte.
std::vector<StyleRun> style_runs(const char *text, int length, const std::vector<int16_t> &styles);

// The open-region masks at each line's start and the lines still to colour.
struct LineStates {
  std::vector<uint64_t> states;  // line count + 1 entries; entry 0 empty
  int dirty_first = INT32_MAX, dirty_last = -1;
  // Lines from here on carry no style tag (none was applied or pasted there).
  int tagged_end = 0;
  // All states empty, every line dirty and possibly tagged.
  void reset(int line_count);
  // Text with newlines newlines inserted at line a; lines a..b deleted.
  void lines_inserted(int a, int newlines);
  void lines_deleted(int a, int b);
  bool idle() const { return dirty_first == INT32_MAX; }
};
