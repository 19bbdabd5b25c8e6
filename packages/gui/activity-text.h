// What the activity bar shows, worked out without widgets: cleaned tool
// lines, step labels, the progress fraction, elapsed times, result texts,
// the log pane's heights and the tails of the tools' log files.
#pragma once

#include <glib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tool-run.h"

// The final state of a terminal line (escapes, controls and all but the last
// carriage-return segment removed), valid UTF-8; null when nothing is left.
char *clean_terminal_line(const char *line);

// Parts joined with " · ", empty ones left out.
std::string join_dot(std::initializer_list<std::string> parts);

// Row icon for a progress line's kind.
const char *activity_row_icon(const char *kind);
// The label of a "step" line's step (translated), or null.
const char *activity_step_label(const char *step);
// The result summary of a "done" text.
std::string activity_result_summary(const char *done_text);
// "(12s)", "(3m07s)", "(2h05m)".
std::string activity_elapsed_text(int64_t seconds);

struct ProgressView {
  bool pulse;
  bool show_count;
  double fraction;  // only when not pulsing
};
// Never below shown, never above 0.99.
ProgressView activity_progress(int32_t done, int32_t total, double shown);
std::string activity_count_text(int32_t done, int32_t total);  // "· 3 of 10"

// The counts of a system check's "summary" line; false for any other line.
struct CheckSummary {
  int32_t ok = 0, warn = 0, fail = 0;
  std::string log;  // the full log, or empty
};
bool check_summary_parse(const RawLine *line, CheckSummary *out);
std::string check_summary_text(const CheckSummary &s);  // "5 ok, 1 warning, 0 failures"

enum ActivityStyle : int32_t { STYLE_SUCCESS = 0, STYLE_WARNING = 1, STYLE_ERROR = 2 };

struct ActivityOutcome {
  std::string message;
  bool ok;
  ActivityStyle style;
};

// The end of a single run.
struct SingleRunEnd {
  const ToolResult *result;
  const char *title;
  const char *status_text;    // or null
  const char *check_summary;  // or null
  bool check_warned;
};
ActivityOutcome activity_single_outcome(const SingleRunEnd &end);

// The end of a batch.
struct BatchEnd {
  const char *title;
  const char *stop_reason;  // or null
  int32_t not_processed;
  int32_t done[3];  // per step kind: remove, upgrade, install
  bool ran[3];
  int32_t skipped;
  int32_t failed;
  const char *first_error;  // or null
  int32_t first_exit;       // -1: none
  bool all_ok;
};
ActivityOutcome activity_batch_outcome(const BatchEnd &end);

// Log pane heights (pixels).
inline constexpr int32_t log_min_height = 170;
inline constexpr int32_t log_handle_height = 6;
int32_t log_spare_height(bool has_content, int32_t content_height, int32_t reserved, int32_t content_min);
int32_t log_fit_height(int32_t spare, int32_t log_height, int32_t preferred, bool log_and_bar_visible,
                       bool bar_visible, int32_t row_min);
int32_t log_double_click_height(int32_t log_height, int32_t spare);
int32_t log_drag_height(int32_t start_height, double start_y, double y, int32_t limit);
bool log_needs_fit(int32_t spare, int32_t log_height, int32_t preferred);

// What a watched log file gained since start_size; false when it cannot be
// read or nothing was appended.
inline constexpr int64_t log_tail_max = 16384;
struct LogTail {
  bool cut = false;
  std::vector<std::string> lines;  // cleaned, none empty
};
bool read_log_tail(const char *path, int64_t start_size, LogTail *out);
// The size of a file now, 0 when it cannot be read.
int64_t file_size_or_zero(const char *path);
