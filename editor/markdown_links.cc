// The outline's headings, the task box of a source line and the target of
// a link on the page.
#include <glib.h>

#include "markdown.h"
#include "trim.h"

namespace {

// The first line after front matter (none: 0). Only an exact "---" opens it.
size_t outline_start(const std::vector<std::string_view> &lines) {
  if (lines.size() < 2 || lines[0] != "---") return 0;
  for (size_t i = 1; i < lines.size(); i++)
    if (lines[i] == "---" || lines[i] == "...") return i + 1;
  // An opener that is never closed counts as no front matter, so the whole text is read for
  // headings.
  return 0;
}

bool setext_text_line(std::string_view prev) {
  return !markdown_is_blank(prev) && !markdown_interrupts(prev) && !markdown_is_break(prev) &&
         markdown_indent(prev) <= 3;
}

}  // namespace

std::vector<OutlineEntry> markdown_outline_entries(std::string_view source) {
  std::vector<std::string_view> lines = markdown_split(source);
  std::vector<OutlineEntry> out;
  std::optional<MarkdownFence> fence;
  size_t first = outline_start(lines);
  for (size_t i = first; i < lines.size(); i++) {
    std::string_view line = lines[i];
    if (fence) {
      if (markdown_fence_close(line, *fence)) fence.reset();
      continue;
    }
    // The assignment is meant: an opening fence is kept until its close, so a "# comment" in a
    // code block does not become a heading.
    if ((fence = markdown_fence_open(line))) continue;
    if (auto atx = markdown_atx_heading(line)) {
      out.push_back({atx->first, static_cast<int>(i), markdown_plain_text(atx->second)});
    } else if (int level = markdown_setext_underline(line);
               level && i > first && setext_text_line(lines[i - 1])) {
      out.push_back({level, static_cast<int>(i - 1), trim_space(markdown_plain_text(lines[i - 1]))});
    }
  }
  return out;
}

// ^(\s*>?\s*([-*+]|\d+[.)])\s+\[)([ xX])\]
std::optional<size_t> markdown_task_box(std::string_view line) {
  static GRegex *pattern = g_regex_new("^(\\s*>?\\s*([-*+]|\\d+[.)])\\s+\\[)([ xX])\\]", G_REGEX_OPTIMIZE,
                                       G_REGEX_MATCH_DEFAULT, nullptr);
  std::string text(line);
  GMatchInfo *match = nullptr;
  std::optional<size_t> box;
  if (g_regex_match(pattern, text.c_str(), G_REGEX_MATCH_DEFAULT, &match)) {
    int start = 0, end = 0;
    // Group 3 is the character between the brackets, and its position is a byte offset: "- [x] a"
    // gives 3.
    g_match_info_fetch_pos(match, 3, &start, &end);
    box = static_cast<size_t>(start);
  }
  g_match_info_free(match);
  return box;
}

MarkdownLinkTarget markdown_link_target(const std::string &url, const std::string &folder) {
  MarkdownLinkTarget t;
  if (!url.empty() && url[0] == '#') {
    t.kind = MarkdownLinkTarget::heading;
    t.where = url.substr(1);
    return t;
  }
  if (url.find("://") != std::string::npos || url.rfind("mailto:", 0) == 0) {
    char *scheme = g_uri_parse_scheme(url.c_str());
    std::string s = scheme ? scheme : "";
    g_free(scheme);
    for (char &c : s) c = g_ascii_tolower(c);
    t.kind = s == "http" || s == "https" || s == "mailto" ? MarkdownLinkTarget::web
                                                          : MarkdownLinkTarget::other_scheme;
    t.where = url;
    return t;
  }
  std::string path = url;
  // The anchor is cut off before unescaping, so a "%23" in a file name stays part of the path:
  // "a%23b.md#top" gives the path "a#b.md" and the anchor "top".
  size_t hash = path.find('#');
  if (hash != std::string::npos) {
    t.anchor = path.substr(hash + 1);
    path.erase(hash);
  }
  char *decoded = g_uri_unescape_string(path.c_str(), nullptr);
  // A malformed escape makes the result null, and the path is then kept as written.
  if (decoded) path = decoded;
  g_free(decoded);
  t.where = g_path_is_absolute(path.c_str()) ? path : folder + "/" + path;
  return t;
}
