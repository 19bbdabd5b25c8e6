/*
 * Reads tool files into Tool records and turns the result of a tool's run into texts and links for
 * the editor. tools_load_folder picks the usable files and passes their text to tool_header_parse,
 * which sends the "#" lines to header_line and fills in defaults. The functions for output, status
 * and links work on plain strings and records and do not call one another. Nothing is kept between
 * calls except constant tables, the header keys and the compiled link patterns.
 */
#include "tools_core.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <algorithm>

#include "trim.h"

namespace {

constexpr int header_lines = 40;

std::vector<std::string> syntax_words(const std::string &value) {
  std::vector<std::string> out;
  std::string word;
  // The added space ends the last word inside the loop, so "c, h" gives "c" and "h". A run of
  // separators adds no empty words.
  for (char c : value + " ") {
    if (c == ' ' || c == '\t' || c == ',') {
      if (!word.empty()) out.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  return out;
}

// One "# key: value" line into the tool; the first of each key wins.
void header_line(std::string_view line, Tool &t, bool seen[4]) {
  size_t i = 1;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) i++;
  size_t colon = line.find(':', i);
  // A line such as "#!/bin/sh" has no colon and ends here; an unknown key passes but matches
  // nothing below.
  if (colon == std::string_view::npos) return;
  std::string key(line.substr(i, colon - i));
  for (char &c : key) c = g_ascii_tolower(c);
  std::string value = trim_space(line.substr(colon + 1));
  // Two spaces end the value, so "panel  shown below" gives "panel". The value is trimmed before,
  // or spaces after the colon would cut it to nothing.
  size_t two = value.find("  ");
  if (two != std::string::npos) value = trim_space(value.substr(0, two));
  static const char *const keys[] = {"name", "input", "output", "key"};
  std::string *fields[] = {&t.name, &t.input, &t.output, &t.key};
  for (int k = 0; k < 4; k++)
    if (key == keys[k] && !seen[k]) {
      *fields[k] = value;
      // Set for an empty value too: a bare "# input:" blocks later input lines, and
      // tool_header_parse then puts the default back.
      seen[k] = true;
    }
  // Unlike the other keys, an empty syntax line does not count as the first. A value of commas
  // alone gives an empty list, which is not the same as none: such a tool fits no syntax.
  if (key == "syntax" && !t.syntaxes && !value.empty()) t.syntaxes = syntax_words(value);
}

// GRegex reports byte positions while links count characters: in "é:1" the digit is at byte 3 but
// at character 2.
int char_offset(const std::string &text, int byte) {
  return static_cast<int>(g_utf8_pointer_to_offset(text.c_str(), text.c_str() + byte));
}

// Ranges exclude their end, so 0 to 5 and 5 to 9 only touch and do not overlap.
bool overlaps(const std::vector<OutputLink> &links, int start, int end) {
  for (const OutputLink &l : links)
    if (start < l.end && l.start < end) return true;
  return false;
}

// A group that took no part in the match gives "", which atoi then reads as 0.
std::string group(GMatchInfo *m, int n) {
  char *s = g_match_info_fetch(m, n);
  std::string out = s ? s : "";
  g_free(s);
  return out;
}

// The file of a first-pattern match: empty for the panel's document, none
// when it is no regular file.
std::optional<std::string> link_file(const std::string &file, const std::string &doc_name,
                                     const std::string &workdir) {
  char *base = g_path_get_basename(doc_name.c_str());
  // The bare base name counts as well: "b.c" means the document "/a/b.c". The base name of an
  // empty doc_name is ".", so the check for empty keeps a file "." from matching an unnamed
  // document.
  bool ours = file == "-" || file == "<stdin>" || (!doc_name.empty() && (file == doc_name || file == base));
  g_free(base);
  if (ours) return std::string();
  std::string path = g_path_is_absolute(file.c_str()) ? file : (workdir.empty() ? "." : workdir) + "/" + file;
  if (!g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR)) return {};
  return path;
}

}  // namespace

Tool tool_header_parse(const std::string &file_name, const std::string &path, const std::string &text) {
  Tool t;
  t.file_name = file_name;
  t.path = path;
  bool seen[4] = {};
  size_t start = 0;
  // Lines without "#" use up the limit too, but do not end the header.
  for (int n = 0; n < header_lines && start < text.size(); n++) {
    size_t nl = text.find('\n', start);
    std::string_view line =
        std::string_view(text).substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    if (!line.empty() && line[0] == '#') header_line(line, t, seen);
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  if (t.name.empty()) t.name = file_name;
  if (t.input.empty()) t.input = "selection";
  if (t.output.empty()) t.output = "panel";
  return t;
}

void tools_load_folder(const std::string &folder, std::vector<Tool> &tools) {
  GDir *dir = g_dir_open(folder.c_str(), 0, nullptr);
  if (!dir) return;
  while (const char *name = g_dir_read_name(dir)) {
    std::string n = name;
    if (n[0] == '.' || n.back() == '~') continue;
    // When several folders are loaded into one list, the tool loaded first hides later ones of the
    // same file name.
    if (std::any_of(tools.begin(), tools.end(), [&](const Tool &t) { return t.file_name == n; })) continue;
    std::string path = folder + "/" + n;
    // The regular-file test keeps out folders, which usually pass the access check for execution.
    if (!g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR) || access(path.c_str(), X_OK | R_OK) != 0)
      continue;
    char *text = nullptr;
    if (!g_file_get_contents(path.c_str(), &text, nullptr, nullptr)) continue;
    // The char pointer converts up to its first NUL byte, so of a binary program only the bytes
    // before that are parsed.
    tools.push_back(tool_header_parse(n, path, text));
    g_free(text);
  }
  g_dir_close(dir);
}

bool tool_for_syntax(const Tool &tool, const std::string &syntax) {
  if (!tool.syntaxes) return true;
  for (const std::string &s : *tool.syntaxes)
    if (g_ascii_strcasecmp(s.c_str(), syntax.c_str()) == 0) return true;
  return false;
}

void tools_sort(std::vector<Tool> &tools) {
  // Stable, so tools whose names collate as equal keep the order they were loaded in.
  std::stable_sort(tools.begin(), tools.end(), [](const Tool &a, const Tool &b) {
    return g_utf8_collate(a.name.c_str(), b.name.c_str()) < 0;
  });
}

std::string tool_output_text(const std::string &out, bool replace, bool input_ended_with_newline) {
  if (out.empty() || out.back() != '\n' || (replace && input_ended_with_newline)) return out;
  return out.substr(0, out.size() - 1);
}

std::string tool_combined_text(const std::string &out, const std::string &err) {
  std::string text = out;
  if (!out.empty() && !err.empty() && out.back() != '\n') text += '\n';
  return text + err;
}

std::string tool_status_text(const std::string &label, const ToolEnd &end, int timeout_s) {
  char *text = nullptr;
  // The order matters: a run ended by the timeout or by the user has no useful exit status, so
  // those cases come first. An exit with status 0 leaves text null and gives "".
  if (end.timed_out)
    text = g_strdup_printf("%s: stopped after %d s", label.c_str(), timeout_s);
  else if (end.stopped)
    text = g_strdup_printf("%s: stopped", label.c_str());
  else if (!end.error.empty())
    text = g_strdup_printf("%s: %s", label.c_str(), end.error.c_str());
  else if (!end.exited || end.status != 0)
    text = g_strdup_printf("%s: exit status %d", label.c_str(), end.exited ? end.status : -1);
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

std::vector<OutputLink> output_links_find(const std::string &text, const std::string &doc_name,
                                          const std::string &workdir) {
  static GRegex *patterns[3] = {
      g_regex_new("^(?:In )?([^\\s:'\"]+):(\\d+)(?::(\\d+))?", G_REGEX_MULTILINE, G_REGEX_MATCH_DEFAULT,
                  nullptr),
      g_regex_new("^(\\d+):(\\d+)", G_REGEX_MULTILINE, G_REGEX_MATCH_DEFAULT, nullptr),
      g_regex_new("\\bline (\\d+)", G_REGEX_OPTIMIZE, G_REGEX_MATCH_DEFAULT, nullptr),
  };
  std::vector<OutputLink> links;
  for (int p = 0; p < 3; p++) {
    GMatchInfo *m = nullptr;
    for (g_regex_match(patterns[p], text.c_str(), G_REGEX_MATCH_DEFAULT, &m); g_match_info_matches(m);
         g_match_info_next(m, nullptr)) {
      int s = 0, e = 0;
      g_match_info_fetch_pos(m, 0, &s, &e);
      OutputLink link{char_offset(text, s), char_offset(text, e), "", 0, 0};
      // The first pattern has the file in group 1, which moves its line and column up by one.
      int first = p == 0 ? 2 : 1;
      link.line = atoi(group(m, first).c_str());
      if (p < 2) link.column = atoi(group(m, first + 1).c_str());
      if (p == 0) {
        std::optional<std::string> file = link_file(group(m, 1), doc_name, workdir);
        // The rejected match takes no range, so "12:5" without a file "12" is still free for the
        // second pattern.
        if (!file) continue;
        link.file = *file;
      }
      if (link.line >= 1 && !overlaps(links, link.start, link.end)) links.push_back(link);
    }
    g_match_info_free(m);
  }
  // Ordered by pattern first and by position only within one pattern.
  return links;
}
