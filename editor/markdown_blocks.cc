// The Markdown block renderer: references, front matter, and the walk over
// the lines as headings, paragraphs, lists, quotes, tables and code.
#include <glib.h>

#include <algorithm>

#include "markdown.h"

// The order must match MarkdownTagName, whose values are the indexes here; a name inserted in only
// one of the two shifts the names after it.
const char *const markdown_tag_names[md_named_count] = {
    "p",     "pl",    "h1",   "h2",    "h3",      "h4",      "h5",     "h6",    "b",
    "i",     "s",     "code", "pre",   "prehead", "prelast", "pregap", "quote", "link",
    "table", "thead", "fm",   "fmkey", "hr",      "dim",     "raw",    "task",  "search"};

namespace {

// Quotes and lists together nest at most this deep; deeper lines are text.
constexpr int nesting_max = 32;
// In bytes of one line. A longer code line is still shown, but without colours.
constexpr size_t highlight_bytes_max = 20000;

const char *const bullets[] = {"\u2022\t", "\u25e6\t", "\u25aa\t"};

struct Alias {
  const char *word, *syntax;
};
const Alias fence_aliases[] = {
    {"bash", "sh"},       {"shell", "sh"},   {"console", "sh"},    {"zsh", "sh"},      {"ash", "sh"},
    {"ksh", "sh"},        {"receipt", "sh"}, {"h", "c"},           {"cpp", "c"},       {"c++", "c"},
    {"cc", "c"},          {"py", "python"},  {"js", "javascript"}, {"md", "markdown"}, {"diff", "patch"},
    {"make", "makefile"}, {"yml", "yaml"},
};

using Lines = std::vector<MarkdownLine>;

// The set is a copy, so the caller's own set stays as it was and can serve for the next piece of
// text.
TagSet with(TagSet set, MarkdownRender &r, MarkdownTagName name) {
  return tagset_push(set, markdown_named(r, name));
}

// Null at the top level, which tagset_push ignores, so unnested text carries no indent tag.
MarkdownTag *indent_tag(MarkdownRender &r, int q, int l) {
  return q == 0 && l == 0 ? nullptr : r.sink.ops->indent(r.sink.self, q, l);
}

void newline(MarkdownRender &r, TagSet set) {
  markdown_insert(r, "\n", set);
}

// The spacer line starts from an empty set, so it takes no quote or indent tags from the block
// before it.
void gap(MarkdownRender &r) {
  newline(r, with(TagSet{}, r, md_pregap));
}

void apply_from(MarkdownRender &r, MarkdownTagName name, int start) {
  int end = r.sink.ops->offset(r.sink.self);
  if (end > start) r.sink.ops->apply(r.sink.self, markdown_named(r, name), start, end);
}

// Lines are split at LF alone, so those of a CRLF source still end in CR.
std::string_view without_cr(std::string_view s) {
  if (!s.empty() && s.back() == '\r') s.remove_suffix(1);
  return s;
}

bool table_starts(const Lines &lines, size_t i) {
  return lines[i].text.find('|') != std::string::npos && i + 1 < lines.size() &&
         markdown_is_delimiter_row(lines[i + 1].text);
}

// Step 3: the definitions outside fenced code; a later one wins.
void references_collect(MarkdownRender &r, const std::vector<std::string_view> &lines) {
  std::optional<MarkdownFence> fence;
  for (std::string_view line : lines) {
    if (fence) {
      if (markdown_fence_close(line, *fence)) fence.reset();
      continue;
    }
    // The opening line starts skipping, so text in fenced code that looks like a definition is not
    // collected.
    if ((fence = markdown_fence_open(line))) continue;
    if (auto def = markdown_linkref_def(line)) r.references[def->first] = def->second;
  }
}

// "..." can close front matter but not open it.
bool is_fm_rule(std::string_view line, bool closer) {
  line = without_cr(line);
  return line == "---" || (closer && line == "...");
}

// Step 4: the index of the body's first line.
size_t front_matter(MarkdownRender &r, const std::vector<std::string_view> &lines) {
  if (lines.size() < 2 || !is_fm_rule(lines[0], false)) return 0;
  size_t close = 1;
  while (close < lines.size() && !is_fm_rule(lines[close], true)) close++;
  // Without a closing line nothing has been inserted yet, and 0 makes the whole source the body.
  if (close == lines.size()) return 0;
  TagSet fm = with(TagSet{}, r, md_fm), key = with(fm, r, md_fmkey);
  for (size_t i = 1; i < close; i++) {
    std::string_view line = without_cr(lines[i]);
    size_t colon = line.find(':');
    bool keyed =
        !line.empty() && line[0] != ' ' && line[0] != '\t' && colon != std::string_view::npos && colon > 0;
    // "title: x" has its colon at 5, so split is 6: "title:" gets the key tag and " x" the plain
    // one. An indented line or one without a key gets split 0, and the empty key part is dropped
    // by markdown_insert.
    size_t split = keyed ? colon + 1 : 0;
    markdown_insert(r, line.substr(0, split), key);
    markdown_insert(r, line.substr(split), fm);
    newline(r, fm);
  }
  int end = r.sink.ops->offset(r.sink.self);
  // Only the newline of the last front matter line gets the closing tag; close > 1 means that at
  // least one line was written.
  if (end > 0 && close > 1) r.sink.ops->apply(r.sink.self, markdown_named(r, md_prelast), end - 1, end);
  gap(r);
  return close + 1;
}

// Deeper than nesting_max: each line as it is written.
void lines_as_text(MarkdownRender &r, const Lines &lines, TagSet set) {
  markdown_marker_flush(r, set);
  for (const MarkdownLine &l : lines) {
    if (markdown_is_blank(l.text)) continue;
    std::string_view text = without_cr(l.text);
    // find_first_not_of can give npos, which substr would reject by throwing; the minimum turns it
    // into an empty text.
    markdown_insert(r, text.substr(std::min(text.find_first_not_of(" \t"), text.size())), set);
    newline(r, set);
  }
}

void rule_insert(MarkdownRender &r, TagSet base) {
  TagSet h = with(base, r, md_hr);
  markdown_marker_flush(r, h);
  r.sink.ops->rule(r.sink.self, markdown_rule_width(r.width), h);
  newline(r, h);
}

// A fence that is not closed runs to the end of the given lines. The index returned skips the
// closing line only when there is one.
size_t fenced_code(MarkdownRender &r, const Lines &lines, size_t i, const MarkdownFence &fence, TagSet base) {
  size_t end = i + 1;
  while (end < lines.size() && !markdown_fence_close(lines[end].text, fence)) end++;
  Lines code(lines.begin() + static_cast<long>(i) + 1, lines.begin() + static_cast<long>(end));
  markdown_code_block(r, code, fence.info, fence.indent, base);
  return end < lines.size() ? end + 1 : end;
}

// Step 7: the quote's lines with their markers taken off.
size_t quote_block(MarkdownRender &r, const Lines &lines, size_t i, int q, int l, TagSet given) {
  Lines inner;
  for (; i < lines.size() && !markdown_is_blank(lines[i].text); i++) {
    const std::string &t = lines[i].text;
    if (markdown_is_quote(t)) {
      size_t at = 0;
      // The column after the marker is passed on so that a tab there is measured from its real
      // place. For "  > a", at and col are both 2, the rest " a" starts at column 3, and one
      // column is taken off to leave "a".
      int col = markdown_indent(t, &at);
      inner.push_back(
          {markdown_strip_columns(std::string_view(t).substr(at + 1), 1, col + 1), lines[i].source});
    } else if (inner.empty() || markdown_interrupts(t)) {
      break;
    } else {
      // A line without a marker continues the quote's text unless it would start a block of its
      // own.
      inner.push_back(lines[i]);
    }
  }
  markdown_blocks(r, inner, q + 1, l, with(given, r, md_quote));
  return i;
}

size_t indented_code(MarkdownRender &r, const Lines &lines, size_t i, TagSet base) {
  // last holds the last non-blank code line. Blank lines between code lines are kept; trailing
  // ones are consumed but left out of the block, so they do not reach the Copy button.
  size_t end = i, last = i;
  for (; end < lines.size(); end++) {
    bool blank = markdown_is_blank(lines[end].text);
    if (!blank && markdown_indent(lines[end].text) < 4) break;
    if (!blank) last = end;
  }
  Lines code(lines.begin() + static_cast<long>(i), lines.begin() + static_cast<long>(last) + 1);
  markdown_code_block(r, code, "", 4, base);
  return end;
}

size_t html_block(MarkdownRender &r, const Lines &lines, size_t i, TagSet base) {
  TagSet raw = with(base, r, md_raw);
  markdown_marker_flush(r, raw);
  for (; i < lines.size() && !markdown_is_blank(lines[i].text); i++) {
    markdown_insert(r, without_cr(lines[i].text), raw);
    newline(r, raw);
  }
  return i;
}

// One paragraph line without its blanks; a hard break noted.
std::string_view paragraph_line(std::string_view s, bool *hard) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && s.back() == '\r') s.remove_suffix(1);
  *hard = false;
  // Tested after CR is removed and before the blanks are trimmed: two final spaces mark a hard
  // break also in a CRLF source, and trimming first would lose them.
  if (s.size() >= 2 && s.substr(s.size() - 2) == "  ") {
    *hard = true;
  } else if (!s.empty() && s.back() == '\\') {
    *hard = true;
    s.remove_suffix(1);
  }
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

size_t paragraph(MarkdownRender &r, const Lines &lines, size_t i, TagSet base, MarkdownTagName para) {
  size_t first = i;
  std::string joined;
  bool hard = false;
  int setext = 0;
  for (; i < lines.size(); i++) {
    const std::string &t = lines[i].text;
    // The first line is taken without these tests, so a paragraph consumes at least one line and
    // the walk moves on.
    if (i > first) {
      if (markdown_is_blank(t)) break;
      // Tested before markdown_interrupts, so "---" under text makes a heading of the lines
      // gathered so far instead of only ending them. The underline itself is consumed by the i++.
      if ((setext = markdown_setext_underline(t))) {
        i++;
        break;
      }
      if (markdown_interrupts(t) || table_starts(lines, i)) break;
      // hard still describes the previous line here. U+2028 breaks the line without starting a new
      // paragraph, so the joined text keeps one set of paragraph tags; a hard break on the last
      // line has no effect.
      joined += hard ? "\u2028" : " ";
    }
    joined += paragraph_line(t, &hard);
  }
  if (setext) {
    markdown_heading(r, joined, setext, lines[first].source, base);
    return i;
  }
  TagSet p = with(base, r, para);
  markdown_marker_flush(r, p);
  markdown_inlines(r, joined, p);
  newline(r, p);
  return i;
}

// Table steps 2 to 5.
struct Column {
  size_t width = 0;
  int align = 0;  // 0 left, 1 right, 2 centre
};

size_t chars_of(const std::string &s) {
  return static_cast<size_t>(g_utf8_strlen(s.data(), static_cast<gssize>(s.size())));
}

// The delimiter row fixes the number of columns and their alignment; surplus cells in other rows
// add no column. ":-:" gives 2, "-:" gives 1, anything without a final colon 0.
std::vector<Column> table_columns(const Lines &lines, size_t head, size_t end) {
  std::vector<Column> cols;
  for (const std::string &cell : markdown_table_cells(lines[head + 1].text)) {
    Column c;
    bool left = !cell.empty() && cell.front() == ':', right = !cell.empty() && cell.back() == ':';
    c.align = left && right && cell.size() > 1 ? 2 : right ? 1 : 0;
    cols.push_back(c);
  }
  for (size_t i = head; i < end; i++) {
    if (i == head + 1) continue;
    std::vector<std::string> cells = markdown_table_cells(lines[i].text);
    // Widths count the characters left once the markup is gone, since the markup does not appear
    // on the page.
    for (size_t c = 0; c < cols.size() && c < cells.size(); c++)
      cols[c].width = std::max(cols[c].width, chars_of(markdown_plain_text(cells[c])));
  }
  return cols;
}

void table_row(MarkdownRender &r, const std::vector<Column> &cols, const std::string &line, bool head,
               TagSet t, TagSet d) {
  markdown_marker_flush(r, t);
  std::vector<std::string> cells = markdown_table_cells(line);
  TagSet cell_set = head ? with(t, r, md_thead) : t;
  for (size_t c = 0; c < cols.size(); c++) {
    if (c > 0) markdown_insert(r, "\u2502", d);
    // A short row is filled up with empty cells so that its separators still line up.
    std::string cell = c < cells.size() ? cells[c] : "";
    size_t len = chars_of(markdown_plain_text(cell));
    size_t pad = cols[c].width > len ? cols[c].width - len : 0;
    // Cell and padding together take width + 2 characters, the length of the rule's dashes. Width
    // 5, a centred cell of 2: pad is 3 and left 1, so 2 spaces go before and 3 after, 7 in all.
    size_t left = cols[c].align == 2 ? pad / 2 : cols[c].align == 1 ? pad : 0;
    markdown_insert(r, std::string(left + 1, ' '), t);
    markdown_inlines(r, cell, cell_set);
    markdown_insert(r, std::string(pad - left + 1, ' '), t);
  }
  newline(r, t);
}

size_t table_block(MarkdownRender &r, const Lines &lines, size_t head, TagSet base) {
  // table_starts has already checked the header and the delimiter row, so the body begins two
  // lines on.
  size_t end = head + 2;
  while (end < lines.size() && !markdown_is_blank(lines[end].text) &&
         lines[end].text.find('|') != std::string::npos)
    end++;
  std::vector<Column> cols = table_columns(lines, head, end);
  TagSet t = with(base, r, md_table), d = with(t, r, md_dim);
  int last_start = 0;
  for (size_t i = head; i < end; i++) {
    // Kept for each row so that, after the loop, md_prelast goes on the final line only; in a
    // table without body rows that is the drawn rule.
    last_start = r.sink.ops->offset(r.sink.self);
    if (i != head + 1) {
      table_row(r, cols, lines[i].text, i == head, t, d);
      continue;
    }
    std::string rule;
    for (size_t c = 0; c < cols.size(); c++) {
      if (c > 0) rule += "\u253c";
      for (size_t k = 0; k < cols[c].width + 2; k++) rule += "\u2500";
    }
    markdown_insert(r, rule, d);
    newline(r, t);
  }
  apply_from(r, md_prelast, last_start);
  return end;
}

// List item step 3: the pending marker, and the box taken off a task.
void marker_set(MarkdownRender &r, const MarkdownListMarker &m, std::string &content, int source, int l,
                TagSet base) {
  // In "- - a" the outer marker is still waiting when the inner item begins; it is written now, or
  // the inner one would replace it.
  if (r.pending_marker) markdown_marker_flush(r, base);
  // A numbered marker is kept as written, while bullets change with the list depth and repeat
  // after three levels.
  r.pending_marker = g_ascii_isdigit(m.text[0]) ? m.text + "\t" : bullets[l % 3];
  if (content.size() >= 3 && content[0] == '[' && content[2] == ']' &&
      (content[1] == ' ' || content[1] == 'x' || content[1] == 'X') &&
      (content.size() == 3 || content[3] == ' ' || content[3] == '\t' || content[3] == '\r')) {
    r.pending_marker = content[1] == ' ' ? "\u2610\t" : "\u2611\t";
    // The tag carries the source line counted from 1, the index plus one.
    r.pending_task = markdown_data_tag(r, "", source + 1);
    // "[x] a" loses 4 characters and becomes "a"; a bare "[x]" loses 3.
    content.erase(0, content.size() > 3 && content[3] == ' ' ? 4 : 3);
  }
}

size_t list_item(MarkdownRender &r, const Lines &lines, size_t i, const MarkdownListMarker &m, int q, int l,
                 TagSet given, TagSet base) {
  // The marker's columns become spaces, so the content keeps its columns.
  const std::string &t = lines[i].text;
  size_t at = 0;
  markdown_indent(t, &at);
  // For "  - a" the indent 2 and the marker's 1 give three spaces before " a"; stripping the
  // content indent of 4 leaves "a".
  std::string spaced =
      std::string(static_cast<size_t>(m.indent) + m.text.size(), ' ') + t.substr(at + m.text.size());
  Lines item{{markdown_strip_columns(spaced, m.content_indent), lines[i].source}};
  std::string &content = item[0].text;
  marker_set(r, m, content, lines[i].source, l, base);
  size_t j = i + 1;
  while (j < lines.size()) {
    const std::string &u = lines[j].text;
    if (markdown_is_blank(u)) {
      size_t next = j;
      while (next < lines.size() && markdown_is_blank(lines[next].text)) next++;
      // Blank lines belong to the item only when the next text reaches its content column.
      // Otherwise the item ends at the first of them and the caller skips them.
      if (next == lines.size() || markdown_indent(lines[next].text) < m.content_indent) break;
      for (; j < next; j++) item.push_back({"", lines[j].source});
      continue;
    }
    if (markdown_indent(u) >= m.content_indent) {
      item.push_back({markdown_strip_columns(u, m.content_indent), lines[j].source});
    } else if (markdown_interrupts(u) || markdown_setext_underline(u)) {
      break;
    } else {
      item.push_back(lines[j]);
    }
    j++;
  }
  markdown_blocks(r, item, q, l + 1, given);
  // The marker is still pending when the content wrote nothing, as in an empty item. It then gets
  // a line of its own, indented as the content would have been.
  if (r.pending_marker) {
    TagSet empty = tagset_push(given, indent_tag(r, q, l + 1));
    markdown_marker_flush(r, empty);
    newline(r, empty);
  }
  return j;
}

// One block from line i; the index after it.
size_t block(MarkdownRender &r, const Lines &lines, size_t i, int q, int l, TagSet given, TagSet base) {
  const std::string &t = lines[i].text;
  if (markdown_is_blank(t)) return i + 1;
  // A definition leaves nothing on the page. At 4 columns or more the line is not treated as one
  // and goes on to the other tests.
  if (markdown_indent(t) <= 3 && markdown_linkref_def(t)) return i + 1;
  if (auto fence = markdown_fence_open(t)) return fenced_code(r, lines, i, *fence, base);
  if (auto atx = markdown_atx_heading(t)) {
    markdown_heading(r, atx->second, atx->first, lines[i].source, base);
    return i + 1;
  }
  if (markdown_is_break(t)) {
    rule_insert(r, base);
    return i + 1;
  }
  if (table_starts(lines, i)) return table_block(r, lines, i, base);
  if (markdown_is_quote(t)) return quote_block(r, lines, i, q, l, given);
  if (auto marker = markdown_list_marker(t)) return list_item(r, lines, i, *marker, q, l, given, base);
  if (markdown_indent(t) >= 4) return indented_code(r, lines, i, base);
  if (markdown_is_html(t)) return html_block(r, lines, i, base);
  return paragraph(r, lines, i, base, l > 0 ? md_pl : md_p);
}

// The code lines in line_set, coloured with the syntax; the offset at the
// start of the last line.
int highlighted_lines(MarkdownRender &r, const std::vector<std::string> &code, const Syntax *syntax,
                      TagSet line_set) {
  std::vector<MarkdownTag *> tags;
  if (syntax) tags = r.sink.ops->syntax_tags(r.sink.self, syntax->styles, r.dark);
  // The mask carries the highlighter's state from line to line, so a construct spanning lines
  // keeps its colour. The lines must be run in order; empty and overlong ones leave it unchanged.
  uint64_t mask = 0;
  std::vector<int16_t> styles;
  // With no code lines this is also the end of the page, so the caller's apply_from finds an empty
  // range and tags nothing.
  int start = r.sink.ops->offset(r.sink.self);
  for (const std::string &line : code) {
    start = r.sink.ops->offset(r.sink.self);
    markdown_insert(r, line, line_set);
    newline(r, line_set);
    if (!syntax || line.empty() || line.size() > highlight_bytes_max) continue;
    mask = highlight_line(syntax->rules, line.data(), static_cast<int>(line.size()), mask, styles);
    // Runs count from the start of their line; adding start turns them into page offsets.
    for (const StyleRun &run : style_runs(line.data(), static_cast<int>(line.size()), styles))
      r.sink.ops->apply(r.sink.self, tags[run.style], start + run.start, start + run.end);
  }
  return start;
}

Syntax *code_syntax(MarkdownRender &r, const std::string &info) {
  if (info.empty() || !r.syntaxes) return nullptr;
  Syntax *s = syntax_lookup(*r.syntaxes, fence_alias(info));
  // A word that names no syntax is tried as a file extension: "rs" is looked up as "/x.rs". If
  // that fails too, the code is shown uncoloured.
  if (!s) s = syntax_for_file(*r.syntaxes, ("/x." + info).c_str(), "");
  if (s) syntax_load_rules(*s);
  return s;
}

}  // namespace

TagSet tagset_push(TagSet set, MarkdownTag *tag) {
  if (tag && set.count < tagset_max) set.tags[set.count++] = tag;
  return set;
}

MarkdownTag *markdown_named(MarkdownRender &r, MarkdownTagName name) {
  return r.sink.ops->named(r.sink.self, name);
}

MarkdownTag *markdown_data_tag(MarkdownRender &r, const std::string &url, int task) {
  return r.sink.ops->data(r.sink.self, url, task);
}

void markdown_insert(MarkdownRender &r, std::string_view text, TagSet set) {
  if (!text.empty()) r.sink.ops->insert(r.sink.self, text, set);
}

// Block writers call this first with the tags of the line they are about to write, so the marker
// shares that line's paragraph format. The state is cleared here, which makes later calls for the
// same item do nothing.
void markdown_marker_flush(MarkdownRender &r, TagSet set) {
  if (!r.pending_marker) return;
  if (r.pending_task) set = with(tagset_push(set, r.pending_task), r, md_task);
  std::string marker = *r.pending_marker;
  r.pending_marker.reset();
  r.pending_task = nullptr;
  markdown_insert(r, marker, set);
}

int markdown_rule_width(int view_width) {
  // The result does not fall below 100: a width of 173 gives 101, anything narrower 100.
  return view_width < 173 ? 100 : view_width - 72;
}

std::string fence_alias(const std::string &word) {
  for (const Alias &a : fence_aliases)
    if (word == a.word) return a.syntax;
  return word;
}

// "Foo Bar!" becomes "foo-bar": lower-cased, spaces to hyphens, and characters other than letters,
// digits, "-" and "_" dropped. Letters outside ASCII are kept whole.
std::string markdown_anchor_id(std::string_view text) {
  std::string plain = markdown_plain_text(text);
  char *lower = g_utf8_strdown(plain.data(), static_cast<gssize>(plain.size()));
  std::string id;
  for (const char *p = lower; *p; p = g_utf8_next_char(p)) {
    gunichar c = g_utf8_get_char(p);
    if (c == ' ')
      id += '-';
    else if (c == '-' || c == '_' || g_unichar_isalpha(c) || g_unichar_isdigit(c))
      id.append(p, g_utf8_next_char(p) - p);
  }
  g_free(lower);
  return id;
}

void markdown_heading(MarkdownRender &r, std::string_view text, int level, int source_line, TagSet base) {
  // level must be 1 to 6, since it counts on from md_h1 in the enum.
  TagSet set = with(base, r, static_cast<MarkdownTagName>(md_h1 + level - 1));
  markdown_marker_flush(r, set);
  // Recorded after the marker and before the text, so the heading's position is where its own text
  // begins.
  r.sink.ops->heading(r.sink.self, source_line, markdown_anchor_id(text));
  markdown_inlines(r, text, set);
  newline(r, set);
}

void markdown_code_block(MarkdownRender &r, const Lines &lines, const std::string &info, int strip,
                         TagSet base) {
  std::vector<std::string> code;
  std::string joined;
  for (const MarkdownLine &l : lines) {
    code.push_back(markdown_strip_columns(l.text, strip));
    // The Copy button gets the stripped lines joined by LF, without one after the last.
    joined += (code.size() > 1 ? "\n" : "") + code.back();
  }
  TagSet head = with(base, r, md_prehead);
  markdown_marker_flush(r, head);
  markdown_insert(r, info.empty() ? "code" : info, with(head, r, md_dim));
  markdown_insert(r, "   ", head);
  r.sink.ops->copy(r.sink.self, joined, head);
  newline(r, head);
  int last_start = highlighted_lines(r, code, code_syntax(r, info), with(base, r, md_pre));
  apply_from(r, md_prelast, last_start);
  gap(r);
}

void markdown_blocks(MarkdownRender &r, const Lines &lines, int q, int l, TagSet given) {
  // Nested blocks are handed given, not base: each level adds the indent tag for its own depth,
  // and passing base down would pile up one per level.
  TagSet base = tagset_push(given, indent_tag(r, q, l));
  // This bounds the recursion through quotes and list items; the first depth shown as plain text
  // is 33.
  if (q + l > nesting_max) {
    lines_as_text(r, lines, with(base, r, l > 0 ? md_pl : md_p));
    return;
  }
  for (size_t i = 0; i < lines.size();) i = block(r, lines, i, q, l, given, base);
}

void markdown_render_source(MarkdownRender &r, std::string_view source) {
  if (r.width < 100) r.width = 760;
  std::vector<std::string_view> split = markdown_split(source);
  // Runs over the whole source before anything is rendered, so a link can use a definition that
  // comes further down.
  references_collect(r, split);
  size_t body = front_matter(r, split);
  Lines lines;
  lines.reserve(split.size() - body);
  // source keeps the index in the full source, front matter included, so headings and task boxes
  // refer to the right line of the document.
  for (size_t i = body; i < split.size(); i++) lines.push_back({std::string(split[i]), static_cast<int>(i)});
  markdown_blocks(r, lines, 0, 0, TagSet{});
  r.sink.ops->finish(r.sink.self);
}
