#include "redact.h"

#include <glib.h>

#include <vector>

#include "diag.h"

namespace {

struct RedactRule {
  const char *pattern;
  bool caseless;
};

// Group 1 is what a rule keeps in front of "[REDACTED]".
const RedactRule redact_rules[] = {
    // PEM private-key blocks (RFC 7468 armour), across lines.
    {"()-----BEGIN [A-Z0-9 ]*PRIVATE KEY-----[\\s\\S]*?-----END [A-Z0-9 ]*PRIVATE KEY-----", false},
    // AI-service secret keys.
    {"()\\bsk-[A-Za-z0-9_-]{20,}", false},
    // Code-hosting access tokens, classic and fine-grained.
    {"()\\b(?:gh[pousr]_[A-Za-z0-9]{30,}|github_pat_[A-Za-z0-9_]{30,})", false},
    // A second code-hosting service's personal access tokens.
    {"()\\bglpat-[A-Za-z0-9_-]{20,}", false},
    // Cloud access key ids.
    {"()\\bAKIA[A-Z0-9]{16}\\b", false},
    // Chat-service tokens.
    {"()\\bxox[baprs]-[A-Za-z0-9-]{10,}", false},
    {"(\\bauthorization:\\s*(?:bearer|basic|token)\\s+)\\S+", true},
    // The keyword may end a longer name (DB_PASSWORD), its key may be quoted
    // ("password": ...), and a quoted value is masked through its closing quote.
    {"((?:\\b|(?<=[_-]))(?:password|passwd|pwd|secret|token|api[_-]?key|access[_-]?key)[\"']?\\s*[=:]\\s*)"
     "(?:\"[^\"\\n]{4,}\"|'[^'\\n]{4,}'|[\"']?[^\\s\"']{4,}[\"']?)",
     true},
};
constexpr size_t rule_count = sizeof redact_rules / sizeof redact_rules[0];

// The rules compiled, null for one that does not compile; freed at exit.
struct CompiledRules {
  std::vector<GRegex *> regexes;
  CompiledRules() {
    for (size_t i = 0; i < rule_count; i++) {
      int flags = G_REGEX_OPTIMIZE | (redact_rules[i].caseless ? G_REGEX_CASELESS : 0);
      GRegex *re = g_regex_new(redact_rules[i].pattern, static_cast<GRegexCompileFlags>(flags),
                               static_cast<GRegexMatchFlags>(0), nullptr);
      if (!re) diag("bad redact rule %lu", static_cast<unsigned long>(i));
      regexes.push_back(re);
    }
  }
  ~CompiledRules() {
    for (GRegex *re : regexes)
      if (re) g_regex_unref(re);
  }
};

// Compiled once for the process.
const std::vector<GRegex *> &compiled_rules() {
  static const CompiledRules rules;
  return rules.regexes;
}

gboolean mask_match(const GMatchInfo *info, GString *out, gpointer data) {
  gchar *kept = g_match_info_fetch(info, 1);
  g_string_append(out, kept ? kept : "");
  g_string_append(out, "[REDACTED]");
  g_free(kept);
  ++*static_cast<int *>(data);
  return FALSE;
}

}  // namespace

Redacted redact_secrets(std::string_view text) {
  Redacted r{std::string(text), 0};
  for (GRegex *re : compiled_rules()) {
    if (!re) continue;
    gchar *out = g_regex_replace_eval(re, r.text.c_str(), static_cast<gssize>(r.text.size()), 0,
                                      static_cast<GRegexMatchFlags>(0), mask_match, &r.count, nullptr);
    if (!out) continue;
    r.text = out;
    g_free(out);
  }
  return r;
}

namespace {

bool invisible(GUnicodeType t) {
  return t == G_UNICODE_FORMAT || t == G_UNICODE_UNASSIGNED || t == G_UNICODE_PRIVATE_USE ||
         t == G_UNICODE_SURROGATE || t == G_UNICODE_LINE_SEPARATOR || t == G_UNICODE_PARAGRAPH_SEPARATOR;
}

}  // namespace

std::optional<std::string> send_text_check(std::optional<std::string_view> text) {
  if (!text || text->empty()) return "empty text";
  if (text->size() > 1024) return "text too long";
  if (!g_utf8_validate(text->data(), static_cast<gssize>(text->size()), nullptr)) return "invalid UTF-8";
  const char *end = text->data() + text->size();
  for (const char *p = text->data(); p < end; p = g_utf8_next_char(p)) {
    GUnicodeType t = g_unichar_type(g_utf8_get_char(p));
    if (invisible(t)) return "invisible or bidi character";
    if (t == G_UNICODE_CONTROL) return "control character (one line, no Enter)";
  }
  return std::nullopt;
}
