// The rules of the line commands: indenting, Toggle Comment and the Tab and
// Enter keys, as edits of line texts. No toolkit here.
#pragma once

#include <string>
#include <vector>

// One change inside a line, in bytes: remove bytes at at, then insert.
struct LineEdit {
  int line = 0;  // index into the lines given
  int at = 0;
  int remove = 0;
  std::string insert;
  bool operator==(const LineEdit &) const = default;
};

// tabgives when not empty; else tab_width spaces with spaces on; else a tab.
std::string indent_unit(const std::string &tabgives, bool spaces, int tab_width);
// Indent (the unit at the start of every non-empty line) or unindent (a
// leading tab, else up to tab_width leading spaces).
std::vector<LineEdit> indent_edits(const std::vector<std::string> &lines, bool unindent,
                                   const std::string &unit, int tab_width);
// Comments the lines, or uncomments them when every non-blank line already
// is; comment is "start" or "start|end". Within a line the edits come last
// offset first.
std::vector<LineEdit> comment_edits(const std::vector<std::string> &lines, const std::string &comment);
// The edits applied (for checking them).
std::vector<std::string> line_edits_apply(std::vector<std::string> lines, const std::vector<LineEdit> &edits);
// The spaces and tabs that begin text.
std::string leading_blanks(const std::string &text);
// Spaces that reach the next tab stop from the end of text (a line's start
// up to the cursor): a tab advances to the next multiple of tab_width.
int spaces_to_tab_stop(const std::string &text, int tab_width);
