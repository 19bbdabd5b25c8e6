// brodix-report-gtk without a display: back-end runs and the inbox text.
#pragma once

#include <string>
#include <vector>

struct BackendResult {
  bool ok = false;
  std::string text;  // output on success, else the failure text
};

// The failure text: standard error when not empty, else the start or
// communication error when there is one, else standard output.
std::string report_failure_text(const std::string &out, const std::string &err, const std::string &start_error);
// Runs argv with input on standard input; ok when it started, ended normally
// and exited with status 0.
BackendResult report_backend_run(const std::vector<std::string> &argv, const std::string &input);
// $BRODIX_REPORT, or "brodix-report" when unset or empty.
std::string report_backend();
// The sentence for a back end that is not on PATH, and the test for it.
extern const char report_absent_text[];
bool report_backend_absent();

// An identifier that can go on the back end's command line after -n or -y:
// ASCII letters, digits, ".", "_" and "-", not beginning with "-".
bool report_id_valid(const std::string &id);

struct InboxLine {
  std::string text;
  const char *style = nullptr;  // "report", "qhead", "question", "ahead", "answer" or none
  std::string mark;             // "Report N" on a report heading
};
struct Inbox {
  std::vector<InboxLine> lines;  // shown lines
  std::vector<std::string> ids;  // the chooser's identifiers
  int active = -1;               // the chooser's active entry, -1 with none
};
Inbox inbox_parse(const std::string &output);
