/*
 * Works out indenting and comment toggling as byte edits on separate lines, leaving the lines
 * themselves unchanged. comment_edits reads the lines once to choose between commenting and
 * uncommenting and to find the common column, then hands each non-blank line to a helper. The
 * helpers push the edit at the line's end before the one at its start, so line_edits_apply can run
 * them in order without adjusting offsets.
 */
#include "line_rules.h"

#include <glib.h>

#include <algorithm>

namespace {

// A line of blanks alone gives its full length, which is what is_blank tests for; an empty line
// gives 0 and counts as blank.
int blank_prefix(const std::string &line) {
  return static_cast<int>(line.find_first_not_of(" \t") == std::string::npos ? line.size()
                                                                             : line.find_first_not_of(" \t"));
}

bool is_blank(const std::string &line) {
  return blank_prefix(line) == static_cast<int>(line.size());
}

bool starts_at(const std::string &line, size_t at, const std::string &marker) {
  return line.compare(at, marker.size(), marker) == 0;
}

bool ends_with(const std::string &line, const std::string &marker) {
  return line.size() >= marker.size() &&
         line.compare(line.size() - marker.size(), marker.size(), marker) == 0;
}

void uncomment_line(const std::string &line, int index, const std::string &start, const std::string &end,
                    std::vector<LineEdit> &out) {
  const int indent = blank_prefix(line), size = static_cast<int>(line.size());
  const int es = static_cast<int>(end.size()), ss = static_cast<int>(start.size());
  int kept = size;  // the line's length once the end marker is gone
  if (!end.empty() && ends_with(line, end) && size >= indent + ss + es) {
    kept = size - es;
    if (size > es && line[kept - 1] == ' ') kept--;
    out.push_back({index, kept, size - kept, ""});
  }
  int remove = ss + (indent + ss < kept && line[indent + ss] == ' ' ? 1 : 0);
  out.push_back({index, indent, remove, ""});
}

void comment_line(const std::string &line, int index, int column, const std::string &start,
                  const std::string &end, std::vector<LineEdit> &out) {
  if (!end.empty()) out.push_back({index, static_cast<int>(line.size()), 0, " " + end});
  out.push_back({index, column, 0, start + " "});
}

}  // namespace

std::string indent_unit(const std::string &tabgives, bool spaces, int tab_width) {
  if (!tabgives.empty()) return tabgives;
  return spaces ? std::string(tab_width, ' ') : "\t";
}

std::vector<LineEdit> indent_edits(const std::vector<std::string> &lines, bool unindent,
                                   const std::string &unit, int tab_width) {
  std::vector<LineEdit> out;
  for (int i = 0; i < static_cast<int>(lines.size()); i++) {
    const std::string &line = lines[i];
    if (!unindent) {
      // Empty lines get no unit, so indenting leaves no trailing blanks on them.
      if (!line.empty()) out.push_back({i, 0, 0, unit});
      continue;
    }
    int remove = 0;
    if (!line.empty() && line[0] == '\t') {
      remove = 1;
    } else {
      while (remove < tab_width && remove < static_cast<int>(line.size()) && line[remove] == ' ') remove++;
    }
    if (remove) out.push_back({i, 0, remove, ""});
  }
  return out;
}

std::vector<LineEdit> comment_edits(const std::vector<std::string> &lines, const std::string &comment) {
  size_t bar = comment.find('|');
  std::string start = comment.substr(0, bar), end = bar == std::string::npos ? "" : comment.substr(bar + 1);
  int smallest = -1;
  bool all_commented = true;
  for (const std::string &line : lines) {
    if (is_blank(line)) continue;
    int indent = blank_prefix(line);
    // The smallest indent puts the start markers in one column: "  a" and "    b" become "  // a"
    // and "  //   b".
    smallest = smallest < 0 ? indent : std::min(smallest, indent);
    all_commented = all_commented && starts_at(line, indent, start);
  }
  std::vector<LineEdit> out;
  // smallest is still -1 when there was no non-blank line, and then nothing is toggled.
  if (smallest < 0) return out;
  for (int i = 0; i < static_cast<int>(lines.size()); i++) {
    if (is_blank(lines[i])) continue;
    if (all_commented)
      uncomment_line(lines[i], i, start, end, out);
    else
      comment_line(lines[i], i, smallest, start, end, out);
  }
  return out;
}

std::vector<std::string> line_edits_apply(std::vector<std::string> lines,
                                          const std::vector<LineEdit> &edits) {
  for (const LineEdit &e : edits) lines[e.line].replace(e.at, e.remove, e.insert);
  return lines;
}

std::string leading_blanks(const std::string &text) {
  return text.substr(0, blank_prefix(text));
}

// The result runs from 1 to tab_width: with width 4, "ab" gives 2, and text ending on a stop gives
// a full 4. tab_width must be above 0, as it is a divisor.
int spaces_to_tab_stop(const std::string &text, int tab_width) {
  int column = 0;
  for (const char *p = text.c_str(); *p; p = g_utf8_next_char(p))
    column = *p == '\t' ? (column / tab_width + 1) * tab_width : column + 1;
  return tab_width - column % tab_width;
}
