// Command blocks from the shell's OSC 6 marks, without a terminal: rows,
// cursor and the monotonic clock are handed in.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct PromptMark {
  int64_t row = 0;     // absolute row of the prompt
  int64_t column = 0;  // where the command line begins
  int32_t exit = 0;    // 0 to 255
  int32_t seconds = -1;
  int64_t time = 0;  // monotonic microseconds
};

struct BlockTracker {
  std::string token;
  std::vector<PromptMark> marks;  // at most block_marks_max
  int dropped = 0;
  int64_t start = 0;  // monotonic microseconds of the running command, 0 when none
};

struct CommandBlock {
  int32_t number = 0;
  std::string command, output;
  int32_t exit = 0;
  int32_t seconds = -1;
};

constexpr size_t block_marks_max = 2000;

// The text a terminal holds, by absolute rows.
struct ScreenText {
  int64_t first_row = 0;  // the top of the scrollback
  // The row from column to its end.
  std::function<std::string(int64_t row, int64_t column)> row_from;
  // Full rows first..last (inclusive), joined by newlines.
  std::function<std::string(int64_t first, int64_t last)> rows;
};

enum class MarkEvent { ignored, start, mark };

// Takes the terminal's new current-file URI with the cursor then and now.
MarkEvent tracker_take_uri(BlockTracker &t, std::string_view uri, int64_t row, int64_t column, int64_t now);

// Up to n most recent blocks with a command, oldest first.
std::vector<CommandBlock> tracker_recent(const BlockTracker &t, int n, const ScreenText &screen);
// The command typed at the prompt before the newest one (trimmed; "" when
// fewer than two marks).
std::string tracker_newest_command(const BlockTracker &t, const ScreenText &screen);

int tracker_last_exit(const BlockTracker &t);
int tracker_last_seconds(const BlockTracker &t);
int tracker_running_seconds(const BlockTracker &t, int64_t now);
// The nearest prompt row before (direction -1) or after (+1) row.
std::optional<int64_t> tracker_prompt_row(const BlockTracker &t, int64_t row, int direction);

// "$ command", the output, "[exit N, Ss]".
std::string block_text(const CommandBlock &block);
