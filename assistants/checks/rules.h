// The guided checks' rules without a display: the back end's lines, the
// verdict counts and the texts made from the back end's answers.
#pragma once

#include <glib.h>

#include <string>
#include <vector>

struct TestLine {
  std::string id, kind, title, description;
};

// The "tests" output: lines of exactly four tab-separated fields (the
// description keeps any further tabs).
std::vector<TestLine> tests_parse(const char *output);
// The rest of the line that starts with key and "=", or nullopt-like null (g_free).
char *results_lookup(const char *results, const char *key);
// A manual test's saved verdict ("ok", "partial", "fail") or "".
std::string results_verdict(const char *results, const std::string &id);

struct AutoLine {
  std::string verdict, id, text;
};
// A trimmed "auto" line cut at blanks; false for an empty line.
bool auto_line_split(const char *line, AutoLine *out);
// "ok" and "partial" stay; any other word is "fail".
const char *auto_verdict(const std::string &word);

std::string checks_status(int passed, int partial, int failed);
std::string tried_status(int tried, int total);

// The information bar after a send that ended with status 0, and after any other end.
std::string send_success_text(const char *output);
std::string send_failure_text(const char *output);
// The information bar after a save.
std::string save_text(bool saved, const char *file, const char *output, bool url_ok, const char *url);
// "jovhelper-report-%Y%m%d-%H%M.txt" at the given local time.
std::string report_default_name(GDateTime *when);
