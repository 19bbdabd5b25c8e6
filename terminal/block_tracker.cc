#include "block_tracker.h"

#include <algorithm>
#include <charconv>

#include "term_util.h"

namespace {

constexpr std::string_view mark_prefix = "file://localhost/jovterm/";

// kind, token, N, EC and the rest.
std::vector<std::string_view> split_pieces(std::string_view s) {
  std::vector<std::string_view> out;
  while (out.size() < 4) {
    size_t slash = s.find('/');
    if (slash == std::string_view::npos) break;
    out.push_back(s.substr(0, slash));
    s.remove_prefix(slash + 1);
  }
  out.push_back(s);
  return out;
}

std::optional<int> exit_code(std::string_view text) {
  int value = -1;
  if (text.empty() || text.size() > 3) return std::nullopt;
  auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (err != std::errc() || end != text.data() + text.size() || value < 0 || value > 255) return std::nullopt;
  return value;
}

int32_t finished_seconds(const BlockTracker &t, int64_t now) {
  if (t.marks.empty() || t.marks.back().time >= t.start) return -1;
  return static_cast<int32_t>((now - t.start + 500000) / 1000000);
}

void add_mark(BlockTracker &t, int64_t row, int64_t column, int exit, int64_t now) {
  PromptMark m{row, column, exit, finished_seconds(t, now), now};
  t.start = 0;
  // After a screen clear the old prompts' rows are gone.
  while (!t.marks.empty() && t.marks.back().row >= row) {
    t.marks.pop_back();
    t.dropped++;
  }
  t.marks.push_back(m);
  if (t.marks.size() > block_marks_max) {
    t.marks.erase(t.marks.begin());
    t.dropped++;
  }
}

std::string trim(std::string_view s) {
  const char *blank = " \t\r\n";
  size_t first = s.find_first_not_of(blank);
  if (first == std::string_view::npos) return "";
  return std::string(s.substr(first, s.find_last_not_of(blank) - first + 1));
}

std::string typed_command(const PromptMark &typed, const ScreenText &screen) {
  if (typed.row < screen.first_row) return "(scrolled out)";
  return trim(screen.row_from(typed.row, typed.column));
}

std::string block_output(const PromptMark &typed, const PromptMark &ended, const ScreenText &screen) {
  int64_t first = typed.row < screen.first_row ? screen.first_row : typed.row + 1;
  int64_t last = ended.row - 1;
  if (first > last) return "";
  std::string text = screen.rows(first, last), out;
  for (size_t at = 0; at <= text.size();) {
    size_t nl = std::min(text.find('\n', at), text.size());
    out += rstrip(std::string_view(text).substr(at, nl - at)) + "\n";
    at = nl + 1;
  }
  return rstrip(out);
}

}  // namespace

MarkEvent tracker_take_uri(BlockTracker &t, std::string_view uri, int64_t row, int64_t column, int64_t now) {
  if (uri.substr(0, mark_prefix.size()) != mark_prefix) return MarkEvent::ignored;
  std::vector<std::string_view> p = split_pieces(uri.substr(mark_prefix.size()));
  if (p.size() < 2 || p[1] != t.token) return MarkEvent::ignored;
  if (p[0] == "start") {
    t.start = now;
    return MarkEvent::start;
  }
  if (p[0] != "mark" || p.size() < 4 || p[2].empty()) return MarkEvent::ignored;
  std::optional<int> exit = exit_code(p[3]);
  if (!exit) return MarkEvent::ignored;
  add_mark(t, row, column, *exit, now);
  return MarkEvent::mark;
}

std::vector<CommandBlock> tracker_recent(const BlockTracker &t, int n, const ScreenText &screen) {
  std::vector<CommandBlock> out;
  for (size_t i = t.marks.size(); i >= 2 && static_cast<int>(out.size()) < n; i--) {
    const PromptMark &typed = t.marks[i - 2], &ended = t.marks[i - 1];
    CommandBlock b;
    b.command = typed_command(typed, screen);
    if (b.command.empty()) continue;
    b.number = static_cast<int32_t>(i - 1) + t.dropped;
    b.output = block_output(typed, ended, screen);
    b.exit = ended.exit;
    b.seconds = ended.seconds;
    out.insert(out.begin(), std::move(b));
  }
  return out;
}

std::string tracker_newest_command(const BlockTracker &t, const ScreenText &screen) {
  if (t.marks.size() < 2) return "";
  return typed_command(t.marks[t.marks.size() - 2], screen);
}

int tracker_last_exit(const BlockTracker &t) {
  return t.marks.size() < 2 ? -1 : t.marks.back().exit;
}

int tracker_last_seconds(const BlockTracker &t) {
  return t.marks.size() < 2 ? -1 : t.marks.back().seconds;
}

int tracker_running_seconds(const BlockTracker &t, int64_t now) {
  if (t.start == 0 || t.marks.empty() || t.marks.back().time >= t.start) return -1;
  return static_cast<int>((now - t.start) / 1000000);
}

std::optional<int64_t> tracker_prompt_row(const BlockTracker &t, int64_t row, int direction) {
  if (direction < 0) {
    for (auto it = t.marks.rbegin(); it != t.marks.rend(); ++it)
      if (it->row < row) return it->row;
  } else {
    for (const PromptMark &m : t.marks)
      if (m.row > row) return m.row;
  }
  return std::nullopt;
}

std::string block_text(const CommandBlock &block) {
  std::string text = "$ " + block.command + "\n";
  if (!block.output.empty()) text += block.output + "\n";
  text += "[exit " + std::to_string(block.exit);
  if (block.seconds >= 0) text += ", " + std::to_string(block.seconds) + "s";
  return text + "]\n";
}
