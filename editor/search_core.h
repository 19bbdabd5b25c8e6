// Finding a text or a regular expression in a document's text, and the
// replacement of a match. No toolkit here.
#pragma once

#include <glib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "syntax.h"

struct Match {
  int32_t start = 0, end = 0;            // character offsets in the searched buffer
  int32_t byte_start = 0, byte_end = 0;  // byte offsets in the subject
};

// The find text as a pattern (escaped unless regex), multi-line, caseless
// unless match_case; none with the error when it does not compile.
RegexPtr search_compile(const std::string &find, bool regex, bool match_case, GError **error);
// Every non-empty match in order, without overlap.
std::vector<Match> search_matches(const GRegex *pattern, const std::string &subject);
// A scan of a subject that may still be growing, in bounded steps. Steps
// end after a newline; a match that could run past a step's end (one that
// spans lines) is taken again with a longer step.
struct SearchScan {
  const GRegex *pattern = nullptr;
  const std::string *subject = nullptr;
  bool complete = false;  // the subject holds the whole text
  size_t pos = 0;         // where the next step starts matching
  size_t counted = 0;     // the byte up to which chars counts
  int32_t chars = 0;
  size_t stretch = 1;  // step length factor after a cut match
  bool done = false;
  std::vector<Match> matches;
};
// Matches about bytes more of the subject; true once the scan has ended
// (only possible when the subject is complete).
bool search_scan_step(SearchScan &scan, size_t bytes);

// The replace text, with the match's references expanded in a regex search.
std::string replacement_text(const GRegex *pattern, const std::string &subject, const Match &match,
                             const std::string &replace, bool regex);
