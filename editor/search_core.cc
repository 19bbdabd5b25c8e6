#include "search_core.h"

RegexPtr search_compile(const std::string &find, bool regex, bool match_case, GError **error) {
  char *escaped = regex ? nullptr : g_regex_escape_string(find.c_str(), -1);
  auto flags = static_cast<GRegexCompileFlags>(G_REGEX_MULTILINE | (match_case ? 0 : G_REGEX_CASELESS));
  RegexPtr re(g_regex_new(regex ? find.c_str() : escaped, flags, GRegexMatchFlags(0), error));
  g_free(escaped);
  return re;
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
