/*
 * Turns raw tool output and plain numbers into the text, fractions and pixel heights that an
 * activity display needs, without touching a widget. Lines pass through the terminal cleaner,
 * "done" texts through the count parser, and run or batch results through message builders that
 * join their parts with join_dot. Empty strings serve as "nothing to say" between these helpers,
 * so a missing exit code or count drops out of a message along with its separator. The height
 * functions are pure arithmetic on pixel values, and the log tail reader feeds its lines through
 * the same terminal cleaner. No state is kept between calls.
 */
#include "activity-text.h"

#include <fcntl.h>
#include <glib/gi18n-lib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

// --- terminal lines ----------------------------------------------------------

static size_t skip_csi(const std::string &s, size_t i, std::string &out) {
  // s[i] is the byte after "ESC ["; the sequence ends with a byte 64..126.
  while (i < s.size()) {
    // The index moves on before the test, so the returned position lies past the final byte; an
    // unfinished sequence runs to the end of the string.
    unsigned char c = static_cast<unsigned char>(s[i++]);
    if (c >= 64 && c <= 126) {
      // "ESC [ 12 G" moves the cursor to a column. A space stands in for the jump, so the words on
      // both sides do not run together.
      if (c == 'G') out += ' ';
      break;
    }
  }
  return i;
}

// An OSC sequence ends at BEL, which is consumed, or at ESC, which is left in place. The caller
// then skips that ESC and the byte after it, which covers the "ESC \" terminator.
static size_t skip_osc(const std::string &s, size_t i) {
  while (i < s.size() && s[i] != '\a' && s[i] != '\033') i++;
  return i < s.size() && s[i] == '\a' ? i + 1 : i;
}

// Strips one segment of escapes and control bytes. Tabs become spaces, trailing spaces go and
// leading ones stay.
static std::string clean_segment(const std::string &s) {
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    // Without the unsigned cast, UTF-8 bytes from 0x80 up could be negative and would fail the
    // 0x20 test below.
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '\033') {
      if (i + 1 >= s.size()) break;
      char next = s[i + 1];
      if (next == '[')
        i = skip_csi(s, i + 2, out);
      else if (next == ']')
        i = skip_osc(s, i + 2);
      else
        i += 2;
      continue;
    }
    if (c == '\t')
      out += ' ';
    else if (c >= 0x20 && c != 0x7f)
      out += static_cast<char>(c);
    i++;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// The result belongs to the caller, who releases it with g_free.
char *clean_terminal_line(const char *line) {
  if (!line) return nullptr;
  std::string kept;
  const char *start = line;
  for (;;) {
    const char *cr = strchr(start, '\r');
    std::string seg = clean_segment(cr ? std::string(start, cr) : std::string(start));
    // A blank segment does not replace an earlier one: "10%\r50%\r" ends in an empty segment and
    // still yields "50%".
    if (seg.find_first_not_of(' ') != std::string::npos) kept = std::move(seg);
    if (!cr) break;
    start = cr + 1;
  }
  if (kept.empty()) return nullptr;
  // GTK labels and list cells need valid UTF-8, while tools may print arbitrary bytes.
  return g_utf8_make_valid(kept.c_str(), static_cast<gssize>(kept.size()));
}

// The separator goes in only once something has been written, so {"", "a", "", "b"} gives "a · b".
// Callers also use it to accumulate, passing the text so far as the first part.
std::string join_dot(std::initializer_list<std::string> parts) {
  std::string out;
  for (const std::string &p : parts) {
    if (p.empty()) continue;
    if (!out.empty()) out += " · ";
    out += p;
  }
  return out;
}

// The separate declaration carries the format attribute, which lets the compiler check the
// arguments; GCC does not take it on a definition.
static std::string printf_string(const char *format, ...) G_GNUC_PRINTF(1, 2);
static std::string printf_string(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  char *s = g_strdup_vprintf(format, ap);
  va_end(ap);
  std::string out = s;
  g_free(s);
  return out;
}

// --- rows and labels ---------------------------------------------------------

const char *activity_row_icon(const char *kind) {
  static const struct {
    const char *kind, *icon;
  } icons[] = {{"ok", "emblem-ok-symbolic"},     {"error", "dialog-error-symbolic"},
               {"fail", "dialog-error-symbolic"}, {"warn", "dialog-warning-symbolic"},
               {"step", "emblem-synchronizing-symbolic"}};
  // Kinds match regardless of ASCII case, and an unknown kind falls through to the information
  // icon. The kind must not be null.
  for (const auto &row : icons)
    if (g_ascii_strcasecmp(kind, row.kind) == 0) return row.icon;
  return "dialog-information-symbolic";
}

const char *activity_step_label(const char *step) {
  // N_() only marks the labels for extraction; _() translates at lookup, when the locale is known.
  // Labels may come back with their %s still in place, for the caller to fill.
  static const struct {
    const char *step, *label;
  } labels[] = {{"plan", N_("Resolving dependencies of %s")},
                {"install", N_("Installing %s")},
                {"remove", N_("Removing %s")},
                {"upgrade", N_("Upgrading %s")},
                {"recharge", N_("Refreshing the package lists")},
                {"prepare", N_("Taking a system snapshot before the upgrade")},
                {"reserve", N_("Keeping the current versions for a rollback")},
                {"check", N_("Checking the system after the upgrade")}};
  for (const auto &row : labels)
    if (strcmp(step, row.step) == 0) return _(row.label);
  return nullptr;
}

// "N word" with nothing else; false otherwise.
static bool parse_count_word(const char *part, int32_t *n, std::string *word) {
  const char *p = part;
  if (!g_ascii_isdigit(*p)) return false;
  int64_t v = 0;
  while (g_ascii_isdigit(*p)) {
    v = v * 10 + (*p++ - '0');
    // Tested after each digit, so v stays far below the int64 limit however long the number is.
    if (v > G_MAXINT32) return false;
  }
  if (*p++ != ' ') return false;
  const char *w = p;
  while (*p && *p != ' ') p++;
  // Anything left at p is a second space, so "3 not installed" is refused, as are an empty word
  // and one over 31 bytes. The outputs are written only after this test.
  if (*p || p == w || p - w > 31) return false;
  *n = static_cast<int32_t>(v);
  *word = w;
  return true;
}

// Each word has its own literal strings because ngettext extraction needs them, and languages may
// inflect them differently. An empty result marks an unknown word.
static std::string counted(const std::string &word, int32_t n) {
  if (word == "installed") return printf_string(ngettext("%d installed", "%d installed", n), n);
  if (word == "removed") return printf_string(ngettext("%d removed", "%d removed", n), n);
  if (word == "upgraded") return printf_string(ngettext("%d upgraded", "%d upgraded", n), n);
  if (word == "skipped") return printf_string(ngettext("%d skipped", "%d skipped", n), n);
  if (word == "failed") return printf_string(ngettext("%d failed", "%d failed", n), n);
  return "";
}

// Translation is all or nothing: "3 installed, 1 skipped" becomes "3 installed · 1 skipped", but
// one piece that does not fit returns the whole text as the tool wrote it.
std::string activity_result_summary(const char *done_text) {
  if (!done_text || !*done_text) return "";
  if (strcmp(done_text, "package lists refreshed") == 0) return _("package lists refreshed");
  if (strcmp(done_text, "lists not refreshed") == 0) return _("lists not refreshed");
  char **parts = g_strsplit(done_text, ",", -1);
  std::string out;
  bool fits = true;
  for (char **p = parts; *p && fits; p++) {
    int32_t n = 0;
    std::string word;
    std::string piece;
    // Stripping works in place and removes the space after a comma, since parse_count_word wants a
    // digit first. The order of the conditions matters: n and word hold values only after a
    // successful parse.
    fits = parse_count_word(g_strstrip(*p), &n, &word) && !(piece = counted(word, n)).empty();
    if (fits) out = join_dot({out, piece});
  }
  g_strfreev(parts);
  return fits ? out : done_text;
}

// Seconds are dropped from one hour on: 3599 gives "(59m59s)" and 7500 gives "(2h05m)".
std::string activity_elapsed_text(int64_t s) {
  if (s < 60) return printf_string("(%ds)", static_cast<int>(s));
  if (s < 3600) return printf_string("(%dm%02ds)", static_cast<int>(s / 60), static_cast<int>(s % 60));
  return printf_string("(%dh%02dm)", static_cast<int>(s / 3600), static_cast<int>(s % 3600 / 60));
}

// --- progress ------------------------------------------------------------------

ProgressView activity_progress(int32_t done, int32_t total, double shown) {
  // With fewer than two items a fraction would say nothing, so the bar pulses and the count stays
  // hidden.
  ProgressView v{total < 2, total > 1, shown};
  if (v.pulse) return v;
  done = std::min(done, total);
  // Ten of ten gives 0.99, so the bar does not look finished while the tool still runs.
  double f = std::min(0.99, static_cast<double>(done) / total);
  // The total can grow during a run: 5 of 10 shows 0.5, and 5 of 20 would fall to 0.25 but stays
  // at 0.5.
  v.fraction = std::max(f, shown);
  return v;
}

std::string activity_count_text(int32_t done, int32_t total) {
  return std::string("· ") + printf_string(_("%d of %d"), done, total);
}

// --- system check --------------------------------------------------------------

static int32_t number_after(const char *field, const char *prefix) {
  return static_cast<int32_t>(g_ascii_strtoll(field + strlen(prefix), nullptr, 10));
}

bool check_summary_parse(const RawLine *line, CheckSummary *out) {
  // More than four fields are required, and out is left untouched for a line that does not
  // qualify. Field 0 is not read below; the others may come in any order, and unknown ones are
  // ignored.
  if (g_ascii_strcasecmp(line->kind, "summary") != 0 || line->field_count <= 4) return false;
  *out = CheckSummary{};
  for (int32_t i = 1; i < line->field_count; i++) {
    const char *f = line->fields[i];
    if (g_str_has_prefix(f, "ok="))
      out->ok = number_after(f, "ok=");
    else if (g_str_has_prefix(f, "warn="))
      out->warn = number_after(f, "warn=");
    else if (g_str_has_prefix(f, "fail="))
      out->fail = number_after(f, "fail=");
    else if (g_str_has_prefix(f, "log=") && f[4])
      out->log = f + 4;
  }
  return true;
}

// The two nouns are chosen separately, because one ngettext call can follow only one number.
std::string check_summary_text(const CheckSummary &s) {
  std::string warn = printf_string(ngettext("%d warning", "%d warnings", s.warn), s.warn);
  std::string fail = printf_string(ngettext("%d failure", "%d failures", s.fail), s.fail);
  return printf_string(_("%d ok, %s, %s"), s.ok, warn.c_str(), fail.c_str());
}

// --- result messages -------------------------------------------------------------

static std::string exit_part(int32_t status) {
  // A negative status means there is no exit code to report.
  return status < 0 ? "" : printf_string("exit %d", status);
}

static std::string failed_message(const char *title, const std::string &detail) {
  return printf_string(_("%s failed: %s"), title, detail.c_str());
}

// The ok branch prints check_summary without a null test, relying on activity_single_outcome to
// set ok for a check only when a summary exists.
static std::string check_message(const SingleRunEnd &e, bool ok) {
  const ToolResult *r = e.result;
  if (ok) return printf_string(_("%s: %s"), e.title, e.check_summary);
  if (e.check_summary) return failed_message(e.title, join_dot({e.check_summary, exit_part(r->exit_status)}));
  if (r->exit_status < 0) return printf_string(_("%s: the check stopped before its summary"), e.title);
  return printf_string(_("%s: the check stopped before its summary (exit %d)"), e.title, r->exit_status);
}

static std::string package_message(const SingleRunEnd &e, bool ok) {
  const ToolResult *r = e.result;
  if (!r->done_seen) {
    if (r->exit_status < 0) return printf_string(_("%s: the tool stopped before reporting a result"), e.title);
    return printf_string(_("%s: the tool stopped before reporting a result (exit %d)"), e.title, r->exit_status);
  }
  std::string summary = activity_result_summary(r->done_text);
  if (ok) return printf_string(_("%s: %s"), e.title, summary.c_str());
  std::string error = r->error_text ? r->error_text : "";
  // The exit code is added only when no error text explains the failure: "2 upgraded, 1 failed"
  // with exit 1 reads "2 upgraded · 1 failed · exit 1".
  return failed_message(e.title, join_dot({error, summary, error.empty() ? exit_part(r->exit_status) : ""}));
}

ActivityOutcome activity_single_outcome(const SingleRunEnd &e) {
  const ToolResult *r = e.result;
  // A system check must also have delivered its summary; a good exit without one counts as failed.
  bool ok = tool_result_ok(r) && (r->kind != TOOL_SYSTEM_CHECK || e.check_summary);
  ActivityOutcome out{"", ok, ok ? STYLE_SUCCESS : STYLE_ERROR};
  if (!r->spawned)
    out.message = printf_string(_("%s: the tool could not be started: %s"), e.title,
                                r->error_text ? r->error_text : "?");
  else if (r->kind == TOOL_COMMAND)
    out.message = ok ? printf_string(_("%s: done"), e.title)
                     : failed_message(e.title, join_dot({e.status_text ? e.status_text : "",
                                                         exit_part(r->exit_status)}));
  else if (r->kind == TOOL_SYSTEM_CHECK)
    out.message = check_message(e, ok);
  else
    out.message = package_message(e, ok);
  // Warnings change only the style; the outcome stays ok.
  if (ok && r->kind == TOOL_SYSTEM_CHECK && e.check_warned) out.style = STYLE_WARNING;
  return out;
}

static std::string batch_counts(const BatchEnd &e) {
  // The order follows the step kinds 0, 1 and 2 that index done and ran. A kind that ran is listed
  // even when its count is zero.
  static const char *const words[] = {"removed", "upgraded", "installed"};
  std::string text;
  for (int k = 0; k < 3; k++)
    if (e.ran[k]) text = join_dot({text, counted(words[k], e.done[k])});
  if (e.skipped > 0) text = join_dot({text, counted("skipped", e.skipped)});
  // Four upgraded, one skipped and two failed give "4 upgraded · 1 skipped · 2 failed: disk full".
  // If the batch went wrong without a failed package, the first error or exit code stands alone.
  if (e.failed > 0) {
    std::string failed = counted("failed", e.failed);
    if (e.first_error) failed += std::string(": ") + e.first_error;
    text = join_dot({text, failed});
  } else if (!e.all_ok) {
    text = join_dot({text, e.first_error ? e.first_error : exit_part(e.first_exit)});
  }
  return text;
}

ActivityOutcome activity_batch_outcome(const BatchEnd &e) {
  bool ok = e.all_ok && !e.stop_reason;
  ActivityOutcome out{"", ok, ok ? STYLE_SUCCESS : STYLE_ERROR};
  // A stop reason replaces the counts altogether and makes the outcome an error, even if all steps
  // so far went well.
  if (e.stop_reason) {
    std::string text = e.stop_reason;
    if (e.not_processed > 0)
      text = join_dot({text, printf_string(ngettext("%d package not processed", "%d packages not processed",
                                                    e.not_processed),
                                           e.not_processed)});
    out.message = printf_string(_("%s stopped: %s"), e.title, text.c_str());
  } else {
    out.message = printf_string(_("%s: %s"), e.title, batch_counts(e).c_str());
  }
  return out;
}

// --- log pane ------------------------------------------------------------------

int32_t log_spare_height(bool has_content, int32_t content_height, int32_t reserved, int32_t content_min) {
  // A content height of 600 with 400 reserved and a minimum of 350 leaves 200. A negative result
  // means the content is squeezed.
  return has_content ? content_height - std::max(reserved, content_min) : 0;
}

// A visible log has already been taken out of spare, so its height is added back. A hidden one
// must still find room for the handle, and for the row if the bar is hidden too. With spare 300, a
// visible bar and preferred 400, a hidden log gets 294. The minimum height wins over lack of room.
int32_t log_fit_height(int32_t spare, int32_t log_height, int32_t preferred, bool log_and_bar_visible,
                       bool bar_visible, int32_t row_min) {
  int32_t available = spare + log_height;
  if (!log_and_bar_visible) {
    available = spare - log_handle_height;
    if (!bar_visible) available -= row_min + 2;
  }
  return std::max(log_min_height, std::min(available, preferred));
}

// Toggles between the minimum and all the spare room: 170 with 200 spare becomes 370, and the next
// double click returns to 170.
int32_t log_double_click_height(int32_t log_height, int32_t spare) {
  return log_height <= log_min_height ? log_height + spare : log_min_height;
}

// Moving the pointer up lowers y and enlarges the log: from 170, a drag from y 500 to 450 gives
// 220. The minimum is applied last, so a small limit cannot go below it.
int32_t log_drag_height(int32_t start_height, double start_y, double y, int32_t limit) {
  int32_t h = start_height + static_cast<int32_t>(start_y - y);
  h = std::min(h, std::max(log_min_height, limit));
  return std::max(h, log_min_height);
}

// A fit ends either at the preferred height or with no spare room left, and neither asks for
// another fit. This keeps resizing and reallocation from chasing each other.
bool log_needs_fit(int32_t spare, int32_t log_height, int32_t preferred) {
  return (spare > 0 && log_height < preferred) || (spare < 0 && log_height > log_min_height);
}

// --- log tails -------------------------------------------------------------------

int64_t file_size_or_zero(const char *path) {
  struct stat st;
  // A missing file counts as empty, so a log created during the run is later read from its first
  // byte.
  return stat(path, &st) == 0 ? st.st_size : 0;
}

static bool read_span(int fd, int64_t from, int64_t length, std::string *out) {
  out->resize(static_cast<size_t>(length));
  ssize_t n = pread(fd, out->data(), out->size(), from);
  if (n < 0) return false;
  // A read may return fewer bytes than asked for, so the buffer shrinks to what arrived.
  out->resize(static_cast<size_t>(n));
  return true;
}

static void add_cleaned_lines(const std::string &text, bool cut, LogTail *out) {
  size_t start = 0;
  // A cut text probably starts in mid-line, so everything up to the first newline is dropped;
  // without a newline nothing remains.
  if (cut) {
    size_t nl = text.find('\n');
    start = nl == std::string::npos ? text.size() : nl + 1;
  }
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    if (char *clean = clean_terminal_line(line.c_str())) {
      out->lines.push_back(clean);
      g_free(clean);
    }
    start = nl == std::string::npos ? text.size() : nl + 1;
  }
}

bool read_log_tail(const char *path, int64_t start_size, LogTail *out) {
  *out = LogTail{};
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0;
  // A file now smaller than at the start was truncated or replaced, so all of it counts as new.
  int64_t from = ok && st.st_size >= start_size ? start_size : 0;
  int64_t appended = ok ? st.st_size - from : 0;
  std::string text;
  // A file grown from 5000 to 35000 bytes is read from 18616, its last 16384 bytes. If fstat
  // failed, appended is 0 and this branch, which reads st, is not entered.
  if (appended > log_tail_max) {
    out->cut = true;
    from = st.st_size - log_tail_max;
    appended = log_tail_max;
  }
  ok = ok && appended > 0 && read_span(fd, from, appended, &text);
  close(fd);
  if (ok) add_cleaned_lines(text, out->cut, out);
  return ok;
}
