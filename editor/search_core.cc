#include "search_core.h"

#include <algorithm>

RegexPtr search_compile(const std::string &find, bool regex, bool match_case, GError **error) {
  char *escaped = regex ? nullptr : g_regex_escape_string(find.c_str(), -1);
  auto flags = static_cast<GRegexCompileFlags>(G_REGEX_MULTILINE | (match_case ? 0 : G_REGEX_CASELESS));
  RegexPtr re(g_regex_new(regex ? find.c_str() : escaped, flags, GRegexMatchFlags(0), error));
  g_free(escaped);
  return re;
}

namespace {

// The end of a step from pos: just after the first newline at or past
// pos + bytes, else the end of what is there.
size_t step_end(const std::string &subject, size_t pos, size_t bytes) {
  if (bytes >= subject.size() - pos) return subject.size();
  size_t newline = subject.find('\n', pos + bytes);
  return newline == std::string::npos ? subject.size() : newline + 1;
}

int32_t chars_at(SearchScan &scan, size_t byte) {
  scan.chars += static_cast<int32_t>(
      g_utf8_strlen(scan.subject->data() + scan.counted, static_cast<gssize>(byte - scan.counted)));
  scan.counted = byte;
  return scan.chars;
}

// PCRE checks the UTF-8 of the subject from the start of each match to the
// subject's end: short pieces keep that check short.
constexpr size_t piece_bytes = 1024;

// Matches in the piece from scan.pos; false when the text is not there yet.
bool piece_match(SearchScan &scan) {
  const std::string &subject = *scan.subject;
  size_t limit = step_end(subject, scan.pos, piece_bytes * scan.stretch);
  bool last = scan.complete && limit == subject.size();
  if (!last && limit == subject.size() && subject[limit - 1] != '\n') return false;  // a line still coming
  auto flags = GRegexMatchFlags(last ? 0 : G_REGEX_MATCH_PARTIAL_HARD);
  GMatchInfo *info = nullptr;
  g_regex_match_full(scan.pattern, subject.c_str(), static_cast<gssize>(limit), static_cast<int>(scan.pos),
                     flags, &info, nullptr);
  size_t resume = scan.pos;  // no match can start before the last one found
  while (g_match_info_matches(info)) {
    int s = 0, e = 0;
    g_match_info_fetch_pos(info, 0, &s, &e);
    if (e > s) {
      Match m;
      m.start = chars_at(scan, size_t(s));
      m.end = chars_at(scan, size_t(e));
      m.byte_start = s;
      m.byte_end = e;
      scan.matches.push_back(m);
    }
    resume = size_t(e);
    g_match_info_next(info, nullptr);
  }
  bool cut = g_match_info_is_partial_match(info);
  g_match_info_free(info);
  if (cut) {
    // Again from the last match's end, with a longer piece.
    scan.stretch = resume == scan.pos ? std::min(scan.stretch * 2, size_t(1) << 32) : 1;
    scan.pos = resume;
    return true;
  }
  scan.stretch = 1;
  scan.pos = limit;
  scan.done = last;
  chars_at(scan, limit);  // counted step by step, however far apart the matches
  return true;
}

}  // namespace

bool search_scan_step(SearchScan &scan, size_t bytes) {
  size_t looked = 0;
  while (!scan.done && looked < bytes) {
    if (scan.pos >= scan.subject->size()) {
      scan.done = scan.complete;
      break;
    }
    size_t from = scan.pos;
    if (!piece_match(scan)) break;
    looked += std::max<size_t>(scan.pos - from, piece_bytes);
  }
  return scan.done;
}

std::vector<Match> search_matches(const GRegex *pattern, const std::string &subject) {
  std::vector<Match> matches;
  GMatchInfo *info = nullptr;
  const char *text = subject.c_str();
  const auto length = static_cast<gssize>(subject.size());
  int chars = 0, last_end = 0;  // characters up to the last recorded match's end
  g_regex_match_full(pattern, text, length, 0, GRegexMatchFlags(0), &info, nullptr);
  while (g_match_info_matches(info)) {
    int s = 0, e = 0;
    g_match_info_fetch_pos(info, 0, &s, &e);
    if (e > s) {
      Match m;
      m.start = chars + static_cast<int>(g_utf8_strlen(text + last_end, s - last_end));
      m.end = m.start + static_cast<int>(g_utf8_strlen(text + s, e - s));
      m.byte_start = s;
      m.byte_end = e;
      matches.push_back(m);
      chars = m.end;
      last_end = e;
    }
    g_match_info_next(info, nullptr);
  }
  g_match_info_free(info);
  return matches;
}

std::string replacement_text(const GRegex *pattern, const std::string &subject, const Match &match,
                             const std::string &replace, bool regex) {
  if (!regex) return replace;
  GMatchInfo *info = nullptr;
  std::string out = replace;
  if (g_regex_match_full(pattern, subject.c_str(), static_cast<gssize>(subject.size()), match.byte_start,
                         GRegexMatchFlags(0), &info, nullptr)) {
    if (char *expanded = g_match_info_expand_references(info, replace.c_str(), nullptr)) {
      out = expanded;
      g_free(expanded);
    }
  }
  g_match_info_free(info);
  return out;
}
