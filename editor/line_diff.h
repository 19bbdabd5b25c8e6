// The line diff behind reloads and tool output: which lines of the old text
// to replace by which new ones, and the edits that do it. No toolkit here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct DiffHunk {
  int32_t old_start = 0, old_end = 0;  // line indices, ends exclusive
  int32_t new_start = 0, new_end = 0;
  bool operator==(const DiffHunk &) const = default;
};

// One replacement in the old text, in character offsets.
struct DiffEdit {
  int start = 0, end = 0;  // the range deleted
  std::string insert;      // inserted at start
};

inline constexpr long diff_cells_max = 4000000;

// Lines at LF, without their ends; an empty text is one empty line, a text
// ending in LF ends with an empty line. The views point into text.
std::vector<std::string_view> lines_split(std::string_view text);
// The hunks that turn lines a into lines b, in order: the common prefix and
// suffix are kept, the middle is a longest-common-subsequence diff (one hunk
// when the table would exceed diff_cells_max cells).
std::vector<DiffHunk> line_diff(const std::vector<std::string_view> &a,
                                const std::vector<std::string_view> &b);
// The edits that apply the hunks to the old text, from the last hunk to the
// first, so that each edit's offsets hold when it is applied.
std::vector<DiffEdit> diff_edits(const std::vector<std::string_view> &a,
                                 const std::vector<std::string_view> &b, const std::vector<DiffHunk> &hunks);
// The new lines [first, last) that a hunk marks as changed.
std::pair<int, int> diff_marked_lines(const DiffHunk &hunk, int new_count);
// The edits applied to text in order (for checking them).
std::string diff_apply(std::string text, const std::vector<DiffEdit> &edits);
