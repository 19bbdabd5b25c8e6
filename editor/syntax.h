// A syntax definition read from a nanorc file: how a document's text is
// coloured, commented and indented. No toolkit here.
#pragma once

#include <glib.h>

#include <memory>
#include <string>
#include <vector>

struct RegexUnref {
  void operator()(GRegex *r) const { g_regex_unref(r); }
};
using RegexPtr = std::unique_ptr<GRegex, RegexUnref>;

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
