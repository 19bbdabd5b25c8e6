// The Markdown renderer: source lines to a formatted page of tagged text,
// rules, Copy buttons and pictures. It writes through a sink (a table of
// functions), so it runs without the toolkit; markdown_buffer.h gives the
// text-buffer sink of the Markdown view, markdown_dump.h a printing one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "syntax.h"

// A tag of the sink: a text tag of the buffer, or the printing sink's record.
struct MarkdownTag;

// The named tags of the page, in creation order (later ones win).
enum MarkdownTagName {
  md_p,
  md_pl,
  md_h1,
  md_h2,
  md_h3,
  md_h4,
  md_h5,
  md_h6,
  md_b,
  md_i,
  md_s,
  md_code,
  md_pre,
  md_prehead,
  md_prelast,
  md_pregap,
  md_quote,
  md_link,
  md_table,
  md_thead,
  md_fm,
  md_fmkey,
  md_hr,
  md_dim,
  md_raw,
  md_task,
  md_search,
  md_named_count
};
extern const char *const markdown_tag_names[md_named_count];

inline constexpr int tagset_max = 12;

// An ordered set of at most 12 tags, copied by value into every call.
struct TagSet {
  MarkdownTag *tags[tagset_max] = {};
  int count = 0;
};
// Appends tag; a missing tag and a 13th are ignored.
TagSet tagset_push(TagSet set, MarkdownTag *tag);

struct MarkdownSinkOps {
  MarkdownTag *(*named)(void *self, MarkdownTagName name);
  // "ind:Q:L", made once.
  MarkdownTag *(*indent)(void *self, int quote_depth, int list_depth);
  // A new anonymous tag carrying a url text or a task number (url empty).
  MarkdownTag *(*data)(void *self, const std::string &url, int task);
  // The "syn:" tags of a syntax's styles, by style index.
  std::vector<MarkdownTag *> (*syntax_tags)(void *self, const std::vector<std::string> &styles, bool dark);
  void (*insert)(void *self, std::string_view text, const TagSet &set);
  void (*rule)(void *self, int width, const TagSet &set);
  void (*copy)(void *self, const std::string &code, const TagSet &set);
  // Loads the picture at that size and inserts it; false when it does not load.
  bool (*picture)(void *self, const std::string &path, int width, int height);
  int (*offset)(void *self);  // characters on the page so far
  void (*apply)(void *self, MarkdownTag *tag, int start, int end);
  // A heading starts at the current end of the page.
  void (*heading)(void *self, int source_line, const std::string &id);
  void (*finish)(void *self);  // the search tag raised to the top
};

struct MarkdownSink {
  const MarkdownSinkOps *ops = nullptr;
  void *self = nullptr;
};

// One render. The sink stands for the document and its Markdown buffer.
struct MarkdownRender {
  MarkdownSink sink;
  std::unordered_map<std::string, std::string> references;  // lower-cased label to destination
  std::string base_folder;                                  // empty: unsaved or not local
  std::optional<std::string> pending_marker;
  MarkdownTag *pending_task = nullptr;
  bool dark = false;
  int width = 760;
  const SyntaxList *syntaxes = nullptr;
};

struct MarkdownLine {
  std::string text;
  int source = 0;  // index of the line in the source
};

// Renders the whole source (steps after the page was emptied). width below
// 100 counts as 760.
void markdown_render_source(MarkdownRender &r, std::string_view source);
void markdown_blocks(MarkdownRender &r, const std::vector<MarkdownLine> &lines, int quote_depth,
                     int list_depth, TagSet set);
void markdown_code_block(MarkdownRender &r, const std::vector<MarkdownLine> &lines, const std::string &info,
                         int strip, TagSet set);
void markdown_heading(MarkdownRender &r, std::string_view text, int level, int source_line, TagSet set);
void markdown_insert(MarkdownRender &r, std::string_view text, TagSet set);
void markdown_marker_flush(MarkdownRender &r, TagSet set);
MarkdownTag *markdown_data_tag(MarkdownRender &r, const std::string &url, int task);
MarkdownTag *markdown_named(MarkdownRender &r, MarkdownTagName name);
// The width of a rule's separator in a view that wide.
int markdown_rule_width(int view_width);
// The heading's anchor id from its text.
std::string markdown_anchor_id(std::string_view text);
// The syntax name a fence word stands for, or the word itself.
std::string fence_alias(const std::string &word);

// Inline Markdown.
void markdown_inlines(MarkdownRender &r, std::string_view text, TagSet set, int depth = 0);
struct MarkdownLink {
  size_t text_start = 0, text_end = 0;  // the link text, without brackets
  std::string destination;
  size_t end = 0;  // after the link
};
// The link at the opening bracket at, or none. Without a render only the
// inline form links.
std::optional<MarkdownLink> markdown_link_parse(const MarkdownRender *r, std::string_view text, size_t at);
void markdown_link_insert(MarkdownRender &r, const std::string &destination, std::string_view text,
                          bool parse, TagSet set, int depth);
std::string markdown_plain_text(std::string_view text);

// Line tests. Indentation counts a tab up to the next multiple of 4.
int markdown_indent(std::string_view line, size_t *first = nullptr);
bool markdown_is_blank(std::string_view line);
struct MarkdownFence {
  char ch = 0;
  int count = 0;
  int indent = 0;
  std::string info;  // lower-cased; empty: none
};
std::optional<MarkdownFence> markdown_fence_open(std::string_view line);
bool markdown_fence_close(std::string_view line, const MarkdownFence &open);
// The heading's level and text, or none.
std::optional<std::pair<int, std::string>> markdown_atx_heading(std::string_view line);
bool markdown_is_break(std::string_view line);
// 1 for =, 2 for -, 0 for none.
int markdown_setext_underline(std::string_view line);
bool markdown_is_quote(std::string_view line);
bool markdown_is_html(std::string_view line);
bool markdown_is_delimiter_row(std::string_view line);
struct MarkdownListMarker {
  int indent = 0;          // columns before the marker
  int content_indent = 0;  // columns before the content
  std::string text;        // the marker as written
  bool content_blank = true;
};
std::optional<MarkdownListMarker> markdown_list_marker(std::string_view line);
// Label (lower-cased) and destination, or none.
std::optional<std::pair<std::string, std::string>> markdown_linkref_def(std::string_view line);
bool markdown_interrupts(std::string_view line);
// line without up to n columns of leading blanks; col is the column at its start.
std::string markdown_strip_columns(std::string_view line, int n, int col = 0);
// The source split at newlines; a final newline ends the last line.
std::vector<std::string_view> markdown_split(std::string_view source);
// The line's cells, outside code spans, \| as |.
std::vector<std::string> markdown_table_cells(std::string_view line);

// The outline of a source: its headings outside front matter and fences.
struct OutlineEntry {
  int level = 0;
  int line = 0;  // index of the heading's line
  std::string text;
  bool operator==(const OutlineEntry &) const = default;
};
std::vector<OutlineEntry> markdown_outline_entries(std::string_view source);

// The byte of a task line's box character (" ", "x" or "X"), or none.
std::optional<size_t> markdown_task_box(std::string_view line);

// What a click on a link's destination does.
struct MarkdownLinkTarget {
  enum Kind { heading, web, other_scheme, file } kind = file;
  std::string where;   // heading: the id; web and other_scheme: the address; file: the path
  std::string anchor;  // file: the part after "#", empty for none
};
// folder: the document's folder, or the working folder for an unsaved one.
MarkdownLinkTarget markdown_link_target(const std::string &url, const std::string &folder);
