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
// The replace text, with the match's references expanded in a regex search.
std::string replacement_text(const GRegex *pattern, const std::string &subject, const Match &match,
                             const std::string &replace, bool regex);
