/*
 * Splits two texts into lines, finds the line ranges that differ and turns them into character
 * edits that make the old text the new one. line_diff trims equal lines at both ends and leaves
 * the middle to an LCS table, or to one covering hunk. diff_edits maps the hunks to offsets in the
 * old text, last hunk first, and diff_apply replays the edits in that order. The line lists are
 * views, so the split texts must outlive them.
 */
#include "line_diff.h"

#include <glib.h>

#include <algorithm>
#include <cstdint>
#include <functional>

namespace {

struct HashedLines {
  const std::vector<std::string_view> &lines;
  std::vector<size_t> hashes;
  explicit HashedLines(const std::vector<std::string_view> &l) : lines(l) {
    hashes.reserve(l.size());
    for (std::string_view s : l) hashes.push_back(std::hash<std::string_view>{}(s));
  }
};

// Different hashes settle a mismatch without reading the text; the text comparison covers two
// lines that share a hash.
bool same(const HashedLines &a, size_t i, const HashedLines &b, size_t j) {
  return a.hashes[i] == b.hashes[j] && a.lines[i] == b.lines[j];
}

// The LCS walk over the middle parts: a lines p..p+m, b lines p..p+n.
void lcs_hunks(const HashedLines &a, const HashedLines &b, int p, int m, int n, std::vector<DiffHunk> &out) {
  const size_t w = static_cast<size_t>(n) + 1;
  // at(i, j) is the LCS length of the lines from i and j onwards; the extra row and column stay 0
  // as the base case. uint16_t is enough: with at most 4000000 cells the shorter side has at most
  // 2000 lines.
  std::vector<uint16_t> L((static_cast<size_t>(m) + 1) * w, 0);
  auto at = [&](int i, int j) -> uint16_t & {
    return L[static_cast<size_t>(i) * w + static_cast<size_t>(j)];
  };
  for (int i = m - 1; i >= 0; i--)
    for (int j = n - 1; j >= 0; j--)
      at(i, j) = same(a, p + i, b, p + j) ? static_cast<uint16_t>(at(i + 1, j + 1) + 1)
                                          : std::max(at(i + 1, j), at(i, j + 1));
  bool open = false;
  int i = 0, j = 0;
  while (i < m || j < n) {
    if (i < m && j < n && same(a, p + i, b, p + j)) {
      open = false;
      i++, j++;
      continue;
    }
    if (!open) {
      out.push_back({p + i, p + i, p + j, p + j});
      open = true;
    }
    // A tie goes to the deletion, so replacing x by y first extends old_end, then new_end, of the
    // same open hunk. Once one side is used up, the rest of the other is taken without reading the
    // table.
    if (j < n && (i == m || at(i + 1, j) < at(i, j + 1))) {
      out.back().new_end = p + ++j;
    } else {
      out.back().old_end = p + ++i;
    }
  }
}

// Character count of a line plus its LF.
long line_chars(std::string_view line) {
  return g_utf8_strlen(line.data(), static_cast<gssize>(line.size())) + 1;
}

std::string joined(const std::vector<std::string_view> &b, int from, int to, bool lf_after_each) {
  std::string out;
  for (int k = from; k < to; k++) {
    out.append(b[k]);
    if (lf_after_each || k + 1 < to) out += '\n';
  }
  return out;
}

}  // namespace

std::vector<std::string_view> lines_split(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t lf; (lf = text.find('\n', start)) != std::string_view::npos; start = lf + 1)
    lines.push_back(text.substr(start, lf - start));
  lines.push_back(text.substr(start));
  return lines;
}

std::vector<DiffHunk> line_diff(const std::vector<std::string_view> &a,
                                const std::vector<std::string_view> &b) {
  const int na = static_cast<int>(a.size()), nb = static_cast<int>(b.size());
  int p = 0;
  while (p < na && p < nb && a[p] == b[p]) p++;
  // The suffix may not reuse prefix lines. For a = [x], b = [x, x] the prefix takes p = 1, s stays
  // 0, and the hunk is the insertion {1, 1, 1, 2}.
  int s = 0;
  while (s < na - p && s < nb - p && a[na - 1 - s] == b[nb - 1 - s]) s++;
  const int m = na - p - s, n = nb - p - s;
  std::vector<DiffHunk> hunks;
  if (m == 0 && n == 0) return hunks;
  if (m > 0 && n > 0 && static_cast<long>(m) * n <= diff_cells_max) {
    lcs_hunks(HashedLines(a), HashedLines(b), p, m, n, hunks);
  } else {
    hunks.push_back({p, na - s, p, nb - s});
  }
  return hunks;
}

std::vector<DiffEdit> diff_edits(const std::vector<std::string_view> &a,
                                 const std::vector<std::string_view> &b, const std::vector<DiffHunk> &hunks) {
  const int na = static_cast<int>(a.size());
  std::vector<int> starts(a.size() + 1, 0);  // character offset of each old line
  for (int k = 0; k < na; k++) starts[k + 1] = starts[k] + static_cast<int>(line_chars(a[k]));
  const int text_end = starts[na] - 1;  // the last line has no LF
  std::vector<DiffEdit> edits;
  for (auto h = hunks.rbegin(); h != hunks.rend(); ++h) {
    bool to_end = h->old_end == na;
    DiffEdit e;
    e.insert = joined(b, h->new_start, h->new_end, !to_end);
    if (!to_end) {
      e = {starts[h->old_start], starts[h->old_end], e.insert};
    } else if (h->new_start == h->new_end) {
      // Deleting the last lines must also take the LF before them. Old "a\nb", new "a": starts is
      // 0, 2, 4 and text_end 3, so the edit deletes 1 to 3.
      e = {h->old_start > 0 ? starts[h->old_start] - 1 : 0, text_end, ""};
    } else if (h->old_start == h->old_end) {
      // Lines added after the last one bring their own LF in front, as the old text has none
      // there.
      e = {text_end, text_end, "\n" + e.insert};
    } else {
      e = {starts[h->old_start], text_end, e.insert};
    }
    edits.push_back(std::move(e));
  }
  return edits;
}

std::pair<int, int> diff_marked_lines(const DiffHunk &hunk, int new_count) {
  // A deletion at the end has new_start == new_count; the clamp moves its mark to the last line,
  // and one line is marked even though the hunk adds none.
  int first = std::min(hunk.new_start, new_count - 1);
  return {first, std::max(first + 1, hunk.new_end)};
}

std::string diff_apply(std::string text, const std::vector<DiffEdit> &edits) {
  for (const DiffEdit &e : edits) {
    const char *base = text.c_str();
    // Offsets are converted again for each edit, since the replacement before it changed the text
    // and may have moved its buffer.
    size_t from = g_utf8_offset_to_pointer(base, e.start) - base;
    size_t to = g_utf8_offset_to_pointer(base, e.end) - base;
    text.replace(from, to - from, e.insert);
  }
  return text;
}
