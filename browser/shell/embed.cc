// Whether a document may be shown inside frames: a content security
// policy's frame-ancestors directive, else X-Frame-Options.
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "net.h"

namespace {

using std::string_view;

bool eq_ci(string_view a, string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool ends_ci(string_view s, string_view suffix) {
  return s.size() >= suffix.size() && eq_ci(s.substr(s.size() - suffix.size()), suffix);
}

bool blank(char c) {
  return c == ' ' || c == '\t';
}

// The next word of text (blanks skipped), removed from its front.
string_view next_word(string_view &text) {
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  size_t end = 0;
  while (end < text.size() && !blank(text[end])) ++end;
  string_view word = text.substr(0, end);
  text.remove_prefix(end);
  return word;
}

// A split ancestor URL with its scheme class.
struct Ancestor {
  NetUrl url{};
  bool ok = false;
  explicit Ancestor(const char *text) { ok = url_split(text, &url) == 0; }
  ~Ancestor() { free(url.path); }
  bool https() const { return eq_ci(url.scheme, "https"); }
  bool web() const { return https() || eq_ci(url.scheme, "http"); }
};

bool scheme_source(string_view expr, const Ancestor &a) {
  string_view scheme = expr.substr(0, expr.size() - 1);
  return eq_ci(scheme, a.url.scheme) || (eq_ci(expr, "http:") && a.https());
}

bool host_matches(string_view host, const Ancestor &a) {
  if (host.size() >= 2 && host.substr(0, 2) == "*.") {
    string_view suffix = host.substr(1);
    return strlen(a.url.host) > suffix.size() && ends_ci(a.url.host, suffix);
  }
  return eq_ci(host, a.url.host);
}

bool port_matches(string_view port, bool has_port, string_view scheme, bool has_scheme, const Ancestor &a) {
  if (has_port && port == "*") return true;
  if (!has_port) {
    if (!has_scheme)
      port = a.https() ? "443" : "80";
    else
      port = eq_ci(scheme, "https") ? "443" : "80";
  }
  if (port == a.url.port) return true;
  return port == "80" && a.https() && string_view(a.url.port) == "443";
}

// Host sources: [scheme://]host[:port][/path].
bool host_source(string_view expr, const Ancestor &a) {
  string_view scheme;
  size_t sep = expr.find("://");
  bool has_scheme = sep != string_view::npos;
  if (has_scheme) {
    scheme = expr.substr(0, sep);
    if (!eq_ci(scheme, a.url.scheme) && !(eq_ci(scheme, "http") && a.https())) return false;
    expr.remove_prefix(sep + 3);
  } else if (!a.web()) {
    return false;
  }
  size_t host_end = expr.find_first_of(":/");
  string_view host = expr.substr(0, host_end);
  if (host.empty() || host.size() > 255) return false;
  string_view port;
  bool has_port = host_end != string_view::npos && expr[host_end] == ':';
  if (has_port) {
    port = expr.substr(host_end + 1);
    port = port.substr(0, port.find('/'));
    if (port.size() > 7) return false;
  }
  return host_matches(host, a) && port_matches(port, has_port, scheme, has_scheme, a);
}

// One frame-ancestors directive's sources against every ancestor.
bool ancestors_pass(string_view sources, const char *const *ancestors, int count, const char *doc_url) {
  for (int i = 0; i < count; ++i) {
    string_view rest = sources;
    bool matched = false;
    for (string_view expr = next_word(rest); !expr.empty() && !matched; expr = next_word(rest))
      matched = csp_source_matches(expr.data(), expr.size(), ancestors[i], doc_url);
    if (!matched) return false;
  }
  return true;
}

// 0 refused, 1 passed, -1 no frame-ancestors directive in the value.
int policy_check(string_view value, const char *const *ancestors, int count, const char *doc_url) {
  int met = -1;
  while (!value.empty()) {
    size_t end = value.find_first_of(";,");
    string_view directive = value.substr(0, end);
    value.remove_prefix(end == string_view::npos ? value.size() : end + 1);
    if (!eq_ci(next_word(directive), "frame-ancestors")) continue;
    if (!ancestors_pass(directive, ancestors, count, doc_url)) return 0;
    met = 1;
  }
  return met;
}

// The policy lines' verdict: 0, 1, or -1 when none holds frame-ancestors.
int csp_verdict(const char *headers, const char *const *ancestors, int count, const char *doc_url) {
  static const char name[] = "content-security-policy:";
  int verdict = -1;
  for (const char *line = headers; line && *line;) {
    if (strncasecmp(line, name, sizeof name - 1) == 0) {
      const char *v = line + sizeof name - 1;
      int r = policy_check(string_view(v, strcspn(v, "\r\n")), ancestors, count, doc_url);
      if (r == 0) return 0;
      if (r == 1) verdict = 1;
    }
    line = strchr(line, '\n');
    if (line) ++line;
  }
  return verdict;
}

bool frame_options_pass(const char *headers, const char *const *ancestors, int count, const char *doc_url) {
  for (char *v = header_find(headers, "X-Frame-Options"); v; v = header_find(v, "X-Frame-Options")) {
    size_t n = header_value_length(v);
    if (header_has_token(v, n, "deny")) return false;
    if (header_has_token(v, n, "sameorigin"))
      for (int i = 0; i < count; ++i)
        if (!url_same_origin(ancestors[i], doc_url)) return false;
  }
  return true;
}

}  // namespace

extern "C" {

int csp_source_matches(const char *source, size_t length, const char *ancestor, const char *doc_url) {
  string_view expr(source, length);
  if (eq_ci(expr, "'self'")) return url_same_origin(ancestor, doc_url);
  if (!expr.empty() && expr.front() == '\'') return 0;
  Ancestor a(ancestor);
  if (!a.ok) return 0;
  if (expr == "*") return a.web();
  if (!expr.empty() && expr.back() == ':' && expr.find('/') == string_view::npos)
    return scheme_source(expr, a);
  return host_source(expr, a);
}

int net_framable(const char *headers, const char *doc_url, const char *const *ancestors, int count) {
  int verdict = csp_verdict(headers, ancestors, count, doc_url);
  if (verdict >= 0) return verdict;
  return frame_options_pass(headers, ancestors, count, doc_url);
}

}  // extern "C"
