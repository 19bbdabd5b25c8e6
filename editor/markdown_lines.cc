// The line tests of the Markdown renderer and the outline.
#include <glib.h>

#include "markdown.h"

namespace {

// The carriage return counts as blank because markdown_split leaves it at the end of lines that
// end in CR LF.
bool is_blank_char(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

bool only_blanks(std::string_view s, size_t from) {
  for (size_t i = from; i < s.size(); i++)
    if (!is_blank_char(s[i])) return false;
  return true;
}

// The byte after at most 3 columns of indentation, or npos.
size_t after_small_indent(std::string_view line) {
  size_t first = 0;
  return markdown_indent(line, &first) <= 3 ? first : std::string_view::npos;
}

size_t run_length(std::string_view s, size_t at, char c) {
  size_t n = 0;
  while (at + n < s.size() && s[at + n] == c) n++;
  return n;
}

}  // namespace

// Counts columns, not bytes: a tab goes on to the next multiple of 4. A space and a tab before the
// text give 4 columns, with first set to 2.
int markdown_indent(std::string_view line, size_t *first) {
  int col = 0;
  size_t i = 0;
  for (; i < line.size() && (line[i] == ' ' || line[i] == '\t'); i++)
    col = line[i] == '\t' ? col + 4 - col % 4 : col + 1;
  if (first) *first = i;
  return col;
}

// Takes away at most n columns of leading blanks, fewer if the line has fewer. The column where
// the line starts is passed as col, since the width of a tab depends on it.
std::string markdown_strip_columns(std::string_view line, int n, int col) {
  size_t i = 0;
  int removed = 0;
  while (i < line.size() && removed < n && (line[i] == ' ' || line[i] == '\t')) {
    int width = line[i] == '\t' ? 4 - (col + removed) % 4 : 1;
    // With n = 2 and col = 0 a leading tab is 4 columns wide, so two spaces are left in its place.
    if (removed + width > n) {
      // A tab reaching past n: its remaining columns stay as spaces.
      std::string out(removed + width - n, ' ');
      out.append(line.substr(i + 1));
      return out;
    }
    removed += width;
    i++;
  }
  return std::string(line.substr(i));
}

bool markdown_is_blank(std::string_view line) {
  return only_blanks(line, 0);
}

std::optional<MarkdownFence> markdown_fence_open(std::string_view line) {
  size_t at = after_small_indent(line);
  if (at == std::string_view::npos || at >= line.size() || (line[at] != '`' && line[at] != '~')) return {};
  MarkdownFence f;
  f.ch = line[at];
  f.count = static_cast<int>(run_length(line, at, f.ch));
  f.indent = markdown_indent(line);
  if (f.count < 3) return {};
  size_t rest = at + f.count;
  // A backtick later in the line makes it an inline code span, not a fence; tilde fences have no
  // such limit.
  if (f.ch == '`' && line.find('`', rest) != std::string_view::npos) return {};
  while (rest < line.size() && (line[rest] == ' ' || line[rest] == '\t')) rest++;
  // The info is only the first word, in lower case, and also ends at a brace: "Cpp {x}" gives
  // "cpp".
  size_t end = rest;
  while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r' && line[end] != '{')
    end++;
  for (size_t i = rest; i < end; i++) f.info += g_ascii_tolower(line[i]);
  return f;
}

// The closing run must use the opening character and be at least as long, with only blanks after
// it, so a fence of four can show one of three inside.
bool markdown_fence_close(std::string_view line, const MarkdownFence &open) {
  size_t at = after_small_indent(line);
  if (at == std::string_view::npos) return false;
  size_t n = run_length(line, at, open.ch);
  return static_cast<int>(n) >= open.count && only_blanks(line, at + n);
}

std::optional<std::pair<int, std::string>> markdown_atx_heading(std::string_view line) {
  size_t at = after_small_indent(line);
  if (at == std::string_view::npos) return {};
  size_t level = run_length(line, at, '#');
  if (level < 1 || level > 6) return {};
  size_t rest = at + level;
  // The hashes need a blank or the line end after them, so "#tag" is plain text and a lone "#" an
  // empty heading.
  if (rest < line.size() && line[rest] != ' ' && line[rest] != '\t' && line[rest] != '\r') return {};
  while (rest < line.size() && is_blank_char(line[rest])) rest++;
  std::string_view text = line.substr(rest);
  while (!text.empty() && is_blank_char(text.back())) text.remove_suffix(1);
  size_t hashes = 0;
  while (hashes < text.size() && text[text.size() - 1 - hashes] == '#') hashes++;
  // When only hashes follow the opening run, as in "## ##", the heading is empty.
  if (hashes == text.size()) {
    text = {};
  } else if (hashes > 0 &&
             (text[text.size() - 1 - hashes] == ' ' || text[text.size() - 1 - hashes] == '\t')) {
    text.remove_suffix(hashes);
    while (!text.empty() && is_blank_char(text.back())) text.remove_suffix(1);
  }
  return std::make_pair(static_cast<int>(level), std::string(text));
}

// Blanks may stand between the characters, so "* * *" is a break, but the characters can't be
// mixed.
bool markdown_is_break(std::string_view line) {
  size_t at = after_small_indent(line);
  if (at == std::string_view::npos || at >= line.size()) return false;
  char c = line[at];
  if (c != '*' && c != '-' && c != '_') return false;
  int n = 0;
  for (size_t i = at; i < line.size(); i++) {
    if (line[i] == c)
      n++;
    else if (!is_blank_char(line[i]))
      return false;
  }
  return n >= 3;
}

// Gives the heading level, 1 or 2, or 0 for no underline. One character is enough, and "---"
// passes markdown_is_break as well, so the caller must decide by the line before.
int markdown_setext_underline(std::string_view line) {
  size_t at = after_small_indent(line);
  if (at == std::string_view::npos || at >= line.size() || (line[at] != '=' && line[at] != '-')) return 0;
  size_t n = run_length(line, at, line[at]);
  if (!only_blanks(line, at + n)) return 0;
  return line[at] == '=' ? 1 : 2;
}

bool markdown_is_quote(std::string_view line) {
  size_t at = after_small_indent(line);
  return at != std::string_view::npos && at < line.size() && line[at] == '>';
}

bool markdown_is_html(std::string_view line) {
  size_t at = after_small_indent(line);
  if (at == std::string_view::npos || at + 1 >= line.size() || line[at] != '<') return false;
  char c = line[at + 1];
  return c == '/' || c == '?' || c == '!' || g_ascii_isalpha(c);
}

// Both a dash and a bar are required, so "---" is not taken for a table; "|:--|" is.
bool markdown_is_delimiter_row(std::string_view line) {
  bool dash = false, bar = false;
  for (char c : line) {
    if (c == '-')
      dash = true;
    else if (c == '|')
      bar = true;
    else if (c != ':' && !is_blank_char(c))
      return false;
  }
  return dash && bar;
}

std::optional<MarkdownListMarker> markdown_list_marker(std::string_view line) {
  size_t at = 0;
  MarkdownListMarker m;
  m.indent = markdown_indent(line, &at);
  size_t end = at;
  if (at < line.size() && (line[at] == '-' || line[at] == '*' || line[at] == '+')) {
    end = at + 1;
  } else {
    while (end < line.size() && end - at < 9 && g_ascii_isdigit(line[end])) end++;
    if (end == at || end >= line.size() || (line[end] != '.' && line[end] != ')')) return {};
    end++;
  }
  // A blank or the line end must follow, which rules out "-a" and "1.5".
  if (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r') return {};
  m.text = std::string(line.substr(at, end - at));
  int col = m.indent + static_cast<int>(end - at), spaces = 0;
  size_t i = end;
  for (; i < line.size() && (line[i] == ' ' || line[i] == '\t'); i++) {
    int width = line[i] == '\t' ? 4 - (col + spaces) % 4 : 1;
    spaces += width;
  }
  m.content_blank = only_blanks(line, i);
  // More than four columns of blanks count as one, leaving the rest to the content, and so does an
  // item without content. "-   a" gives a content indent of 1 + 3 = 4; with six spaces it is 2.
  if (spaces > 4 || m.content_blank) spaces = 1;
  m.content_indent = col + spaces;
  return m;
}

// Returns the label in lower case, as markdown_link_parse looks it up, and the destination without
// angle brackets. Text after the destination is ignored. A label starting with '^' is not a link
// reference, and an empty label or destination gives nothing.
std::optional<std::pair<std::string, std::string>> markdown_linkref_def(std::string_view line) {
  size_t at = after_small_indent(line);
  if (at == std::string_view::npos || at + 1 >= line.size() || line[at] != '[' || line[at + 1] == '^')
    return {};
  size_t close = line.find("]:", at + 1);
  if (close == std::string_view::npos || close == at + 1) return {};
  size_t d = close + 2;
  while (d < line.size() && (line[d] == ' ' || line[d] == '\t')) d++;
  size_t e = d;
  while (e < line.size() && !is_blank_char(line[e])) e++;
  std::string dest(line.substr(d, e - d));
  if (dest.size() >= 2 && dest.front() == '<' && dest.back() == '>') dest = dest.substr(1, dest.size() - 2);
  if (dest.empty()) return {};
  std::string label(line.substr(at + 1, close - at - 1));
  char *lower = g_utf8_strdown(label.data(), static_cast<gssize>(label.size()));
  std::pair<std::string, std::string> out{lower, dest};
  g_free(lower);
  return out;
}

bool markdown_interrupts(std::string_view line) {
  if (markdown_fence_open(line) || markdown_atx_heading(line) || markdown_is_break(line) ||
      markdown_is_quote(line) || markdown_is_html(line))
    return true;
  auto marker = markdown_list_marker(line);
  // A list marker without content doesn't interrupt, so a lone "-" below a paragraph isn't taken
  // for a new list.
  return marker && !marker->content_blank;
}

// The lines are views into source, which must outlive them. A final line break adds no empty line:
// "a\n" gives one line, "a\n\n" two, and an empty source none.
std::vector<std::string_view> markdown_split(std::string_view source) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (start <= source.size()) {
    size_t nl = source.find('\n', start);
    if (nl == std::string_view::npos) {
      if (start < source.size()) out.push_back(source.substr(start));
      break;
    }
    out.push_back(source.substr(start, nl - start));
    start = nl + 1;
  }
  return out;
}

std::vector<std::string> markdown_table_cells(std::string_view line) {
  size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) i++;
  // The opening bar is optional and makes no empty first cell.
  if (i < line.size() && line[i] == '|') i++;
  std::vector<std::string> cells(1);
  bool code = false;
  for (; i < line.size() && line[i] != '\r'; i++) {
    char c = line[i];
    // An escaped bar is text, even inside code, and loses its backslash here. Other escapes keep
    // theirs.
    if (c == '\\' && i + 1 < line.size() && line[i + 1] == '|') {
      cells.back() += '|';
      i++;
    } else if (c == '|' && !code) {
      cells.emplace_back();
    } else {
      // Each backtick switches the state, whatever the length of its run; bars between them don't
      // split the row.
      if (c == '`') code = !code;
      cells.back() += c;
    }
  }
  for (std::string &cell : cells) {
    size_t a = cell.find_first_not_of(" \t"), b = cell.find_last_not_of(" \t");
    cell = a == std::string::npos ? std::string() : cell.substr(a, b - a + 1);
  }
  // The closing bar has started one more cell, which is dropped when empty: "| a | b |" gives two
  // cells. A blank line gives none.
  if (cells.back().empty()) cells.pop_back();
  return cells;
}
