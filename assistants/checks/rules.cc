/*
 * Turns the back end's plain text answers into structures and into the sentences shown to the
 * user, without touching a widget or the global state. The parsers take the raw output and skip
 * lines that do not fit; the text functions take counts or output and return finished wording.
 * Results are fresh strings, apart from results_lookup, whose buffer the caller frees.
 */
#include "text_printf.h"
#include "rules.h"

#include <string.h>

namespace {

std::string trimmed(const char *text) {
  // g_strstrip works in place, so it gets a copy; null counts as empty text.
  char *copy = g_strstrip(g_strdup(text ? text : ""));
  std::string out = copy;
  g_free(copy);
  return out;
}

}  // namespace

std::vector<TestLine> tests_parse(const char *output) {
  std::vector<TestLine> tests;
  char **lines = g_strsplit(output ? output : "", "\n", -1);
  for (char **line = lines; *line; line++) {
    // The limit of 4 leaves further tabs in the last field. "m2, manual, Browser, Open a page, and
    // scroll" split by tabs gives a description with one tab inside; a line with three fields is
    // dropped.
    char **f = g_strsplit(*line, "\t", 4);
    if (g_strv_length(f) == 4) tests.push_back({f[0], f[1], f[2], f[3]});
    g_strfreev(f);
  }
  g_strfreev(lines);
  return tests;
}

char *results_lookup(const char *results, const char *key) {
  size_t klen = strlen(key);
  for (const char *line = results; line && *line;) {
    const char *end = strchr(line, '\n');
    size_t len = end ? static_cast<size_t>(end - line) : strlen(line);
    // The length test keeps line[klen] inside the line. Looking for "test.m1" passes over
    // "test.m1.comment=works great", because the character after the key is "." and not "=". The
    // first match wins, and "comment=" gives an empty string, not null.
    if (len > klen && strncmp(line, key, klen) == 0 && line[klen] == '=')
      return g_strndup(line + klen + 1, len - klen - 1);
    line = end ? end + 1 : nullptr;
  }
  return nullptr;
}

std::string results_verdict(const char *results, const std::string &id) {
  char *value = results_lookup(results, ("test." + id).c_str());
  std::string verdict = value ? value : "";
  g_free(value);
  // Words outside the three known ones, such as "maybe", count as no verdict.
  return verdict == "ok" || verdict == "partial" || verdict == "fail" ? verdict : "";
}

bool auto_line_split(const char *line, AutoLine *out) {
  std::string text = trimmed(line);
  if (text.empty()) return false;
  // For "partial a2   slow disk" the cuts are a=7, b=8, c=10 and d=13. Once a cut is npos the
  // later ones stay npos, so "ok" alone gives an empty id and text.
  size_t a = text.find_first_of(" \t");
  out->verdict = text.substr(0, a);
  size_t b = a == std::string::npos ? a : text.find_first_not_of(" \t", a);
  size_t c = b == std::string::npos ? b : text.find_first_of(" \t", b);
  // With c at npos the length c - b is still larger than the rest, so substr stops at the end of
  // the text.
  out->id = b == std::string::npos ? "" : text.substr(b, c - b);
  size_t d = c == std::string::npos ? c : text.find_first_not_of(" \t", c);
  out->text = d == std::string::npos ? "" : text.substr(d);
  return true;
}

const char *auto_verdict(const std::string &word) {
  if (word == "ok") return "ok";
  if (word == "partial") return "partial";
  return "fail";
}

std::string checks_status(int passed, int partial, int failed) {
  if (partial == 0 && failed == 0) return "All checks passed. Now let's try a few applications.";
  return text_printf("%d passed, %d with a warning, %d with a problem. They will be in your report: no need to describe them.",
                passed, partial, failed);
}

std::string tried_status(int tried, int total) {
  return text_printf("%d of %d tried. Skip what you cannot test.", tried, total);
}

std::string send_success_text(const char *output) {
  std::string text = trimmed(output);
  // Only the first line becomes the reference: "OK ABC123" gives "ABC123", and a line without the
  // prefix is used whole. The inbox hint is searched in the whole answer.
  std::string first = text.substr(0, text.find('\n'));
  if (first.rfind("OK ", 0) == 0) first = first.substr(3);
  const char *questions =
      text.find("brodix-report inbox") != std::string::npos ? "\nQuestions of the developers, if any: brodix-report inbox" : "";
  return text_printf("Thank you! The Norvane team received your report.\nReference: %s%s", first.c_str(), questions);
}

std::string send_failure_text(const char *output) {
  std::string text = trimmed(output);
  if (text.empty()) text = "No answer from the server.";
  return text_printf("The report could not be sent.\n%s\nA network problem is worth reporting too.", text.c_str());
}

std::string save_text(bool saved, const char *file, const char *output, bool url_ok, const char *url) {
  // A failed save is reported before the address is looked at, so url_ok has no effect then.
  if (!saved) return text_printf("Could not save the report: %s", output ? output : "");
  if (url_ok && url && *url)
    return text_printf("Report saved to %s\n\nSend it later from any Norvane with: jovhelper send FILE\n"
                  "Or from any computer: open %s and paste the file there.",
                  file, url);
  return text_printf("Report saved to %s\nSend it later from any Norvane with: jovhelper send FILE", file);
}

std::string report_default_name(GDateTime *when) {
  char *name = g_date_time_format(when, "jovhelper-report-%Y%m%d-%H%M.txt");
  std::string out = name ? name : "";
  g_free(name);
  return out;
}
