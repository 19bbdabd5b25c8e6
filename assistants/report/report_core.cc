/*
 * Runs the report tool as a child process and turns its inbox text into styled lines and reply
 * identifiers. A run yields one BackendResult, whose text is standard output on success and
 * otherwise the reason for the failure. inbox_parse splits the text once and goes over the lines
 * twice, first for display and then for identifiers. Nothing is kept between calls; the tool's
 * name is read from the environment each time.
 */
#include "report_core.h"

#include <gio/gio.h>

#include <cstdlib>
#include <cstring>

#include "shellword.h"

std::string report_failure_text(const std::string &out, const std::string &err, const std::string &start_error) {
  if (!err.empty()) return err;
  if (!start_error.empty()) return start_error;
  return out;
}

static std::string take_error(GError *err) {
  std::string text = err ? err->message : "";
  if (err) g_error_free(err);
  return text;
}

BackendResult report_backend_run(const std::vector<std::string> &argv, const std::string &input) {
  // The pointers lead into the strings of argv, which must stay unchanged until the child has
  // started; the null ends the list for GLib.
  std::vector<const char *> words;
  for (const std::string &w : argv) words.push_back(w.c_str());
  words.push_back(nullptr);
  if (argv.empty() || find_program(argv[0]).empty()) return {false, report_absent_text};
  GError *err = nullptr;
  auto flags = static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                                             G_SUBPROCESS_FLAGS_STDERR_PIPE);
  GSubprocess *p = g_subprocess_newv(words.data(), flags, &err);
  if (!p) return {false, report_failure_text("", "", take_error(err))};
  GBytes *in = g_bytes_new(input.data(), input.size());
  GBytes *out = nullptr, *errout = nullptr;
  // Feeds the input and drains both outputs together, so neither side blocks on a full pipe, and
  // waits for the child to end.
  bool talked = g_subprocess_communicate(p, in, nullptr, &out, &errout, &err);
  g_bytes_unref(in);
  auto text = [](GBytes *b) {
    gsize n = 0;
    const char *d = b ? static_cast<const char *>(g_bytes_get_data(b, &n)) : nullptr;
    return d ? std::string(d, n) : std::string();
  };
  std::string o = text(out), e = text(errout);
  if (out) g_bytes_unref(out);
  if (errout) g_bytes_unref(errout);
  std::string comm = talked ? "" : take_error(err);
  // The exit status may be asked for only after a normal exit; a child killed by a signal fails at
  // the middle test.
  bool ok = talked && g_subprocess_get_if_exited(p) && g_subprocess_get_exit_status(p) == 0;
  g_object_unref(p);
  return ok ? BackendResult{true, o} : BackendResult{false, report_failure_text(o, e, comm)};
}

const char report_absent_text[] = "The bug-report tool brodix-report is not installed.";

bool report_backend_absent() { return find_program(report_backend()).empty(); }

std::string report_backend() {
  const char *b = getenv("BRODIX_REPORT");
  return b && *b ? b : "brodix-report";
}

bool report_id_valid(const std::string &id) {
  if (id.empty() || id[0] == '-') return false;
  for (char c : id)
    if (!g_ascii_isalnum(c) && c != '.' && c != '_' && c != '-') return false;
  return true;
}

static bool starts(const std::string &s, const char *prefix) {
  return s.rfind(prefix, 0) == 0;
}

static bool is_report_heading(const std::string &line) {
  // 7 is the length of "Report ", so at least one digit must follow: "Report 12" passes, "Report "
  // and "Report 12a" do not.
  if (!starts(line, "Report ") || line.size() == 7) return false;
  for (size_t i = 7; i < line.size(); i++)
    if (!g_ascii_isdigit(line[i])) return false;
  return true;
}

static std::vector<std::string> split_lines(const std::string &text) {
  std::vector<std::string> lines;
  size_t p = 0;
  while (p < text.size()) {
    size_t nl = text.find('\n', p);
    // A last line without a newline ends at the text's end; p then goes one past it and the loop
    // stops. A final newline adds no empty line.
    if (nl == std::string::npos) nl = text.size();
    lines.push_back(text.substr(p, nl - p));
    p = nl + 1;
  }
  return lines;
}

// One shown line; body is the style that body lines take after it.
static void inbox_line(Inbox &box, const std::string &line, const char *&body) {
  InboxLine l;
  // Indentation is tested first, so an indented "Report 3" stays body text and cannot start a new
  // heading. An empty line keeps the current style.
  if (starts(line, "    ") || line.empty()) {
    l.text = line.empty() ? "" : line.substr(4);
    l.style = body;
  } else if (is_report_heading(line)) {
    l = {line, "report", line};
    body = nullptr;
  } else if (starts(line, "Question from ")) {
    l = {line, "qhead", ""};
    body = "question";
  } else if (starts(line, "Your answer")) {
    l = {line, "ahead", ""};
    body = "answer";
  } else {
    l.text = line;
    body = nullptr;
  }
  box.lines.push_back(l);
}

// The chooser's entries; the first one after an unanswered question is active.
static void inbox_ids(Inbox &box, const std::vector<std::string> &lines) {
  static const char reply[] = "Answer with: brodix-report reply ";
  bool waiting = false;
  for (const std::string &line : lines) {
    if (starts(line, "Question from ")) waiting = true;
    if (starts(line, "Your answer")) waiting = false;
    if (!starts(line, "Answer with: ")) continue;
    if (starts(line, reply)) {
      // sizeof counts the closing null byte, hence the minus one.
      std::string id = line.substr(sizeof reply - 1);
      if (report_id_valid(id)) {
        if (waiting && box.active < 0) box.active = static_cast<int>(box.ids.size());
        box.ids.push_back(id);
      }
    }
    // Cleared even when the id was refused, so a later report's id does not pass for the answer to
    // this question.
    waiting = false;
  }
  if (box.active < 0 && !box.ids.empty()) box.active = 0;
}

Inbox inbox_parse(const std::string &output) {
  Inbox box;
  std::vector<std::string> lines = split_lines(output);
  const char *body = nullptr;
  for (const std::string &line : lines)
    if (!starts(line, "Answer with: ")) inbox_line(box, line, body);
  inbox_ids(box, lines);
  return box;
}
