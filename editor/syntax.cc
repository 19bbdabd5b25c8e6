#include "syntax.h"

#include <algorithm>
#include <cstring>

#include "diag.h"
#include "edit_paths.h"
#include "glib/keyfile.h"

namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

const char *skip_blanks(const char *p) {
  while (is_blank(*p)) p++;
  return p;
}

// The command word at p followed by a blank (or, with at_end, the line's end).
bool command_is(const char *p, const char *word, bool at_end = false) {
  size_t n = strlen(word);
  return strncmp(p, word, n) == 0 && (is_blank(p[n]) || (at_end && p[n] == '\0'));
}

std::vector<std::string> file_lines(const std::string &path, bool *ok) {
  char *text = nullptr;
  gsize length = 0;
  std::vector<std::string> lines;
  *ok = g_file_get_contents(path.c_str(), &text, &length, nullptr);
  if (!*ok) return lines;
  std::string_view all(text, length);
  size_t start = 0;
  for (size_t lf; (lf = all.find('\n', start)) != std::string_view::npos; start = lf + 1)
    lines.emplace_back(all.substr(start, lf - start));
  lines.emplace_back(all.substr(start));
  g_free(text);
  return lines;
}

// Inside [...]: a backslash is a member, classes are kept whole, the first
// other ']' closes. Returns the index after the expression.
size_t bracket_translate(const std::string &p, size_t i, std::string &out) {
  const size_t n = p.size();
  out += '[';
  i++;
  if (i < n && p[i] == '^') out += p[i++];
  if (i < n && p[i] == ']') {
    out += "\\]";
    i++;
  }
  while (i < n) {
    char c = p[i];
    if (c == '\\') {
      out += "\\\\";
      i++;
    } else if (c == '[' && i + 1 < n && strchr(":.=", p[i + 1])) {
      size_t close = p.find(std::string{p[i + 1], ']'}, i + 2);
      if (close == std::string::npos) {
        out += "\\[";
        i++;
      } else {
        out.append(p, i, close + 2 - i);
        i = close + 2;
      }
    } else if (c == '[') {
      out += "\\[";
      i++;
    } else {
      out += c;
      i++;
      if (c == ']') return i;
    }
  }
  return i;
}

const char *escape_translation(char c) {
  switch (c) {
    case '<':
      return "\\b(?=\\w)";
    case '>':
      return "\\b(?<=\\w)";
    case '`':
      return "\\A";
    case '\'':
      return "\\z";
    default:
      return nullptr;
  }
}

bool skipped_name(const std::string &name) {
  return name == "default" || name == "none" || name == "nanohelp";
}

// "syntax NAME [PATTERN...]": a new syntax, or none when the line is skipped.
Syntax *syntax_line_read(const char *p, const std::string &path, int index, SyntaxList &list) {
  std::optional<std::string> name = nanorc_token(p);
  if (!name || skipped_name(*name) || syntax_lookup(list, *name)) return nullptr;
  auto syntax = std::make_unique<Syntax>();
  syntax->name = *name;
  syntax->file = path;
  syntax->line = index;
  std::string pattern;
  while (std::optional<std::string> token = nanorc_token(p)) {
    GCharPtr part(g_strdup_printf("%s(%s)", pattern.empty() ? "" : "|", token->c_str()));
    pattern += part.get();
  }
  if (!pattern.empty()) syntax->name_regex = nano_regex_compile(pattern, false, *name);
  list.push_back(std::move(syntax));
  return list.back().get();
}

void header_line_read(const char *p, Syntax &syntax) {
  while (std::optional<std::string> token = nanorc_token(p))
    if (RegexPtr re = nano_regex_compile(*token, false, syntax.name))
      syntax.header_regexes.push_back(std::move(re));
}

void syntax_file_scan(const std::string &path, SyntaxList &list) {
  bool ok = false;
  std::vector<std::string> lines = file_lines(path, &ok);
  Syntax *current = nullptr;
  for (size_t i = 0; i < lines.size(); i++) {
    const char *p = skip_blanks(lines[i].c_str());
    if (command_is(p, "syntax"))
      current = syntax_line_read(p + 6, path, static_cast<int>(i), list);
    else if (command_is(p, "header") && current)
      header_line_read(p + 6, *current);
  }
}

int style_index(Syntax &s, const std::string &style) {
  auto it = std::find(s.styles.begin(), s.styles.end(), style);
  if (it != s.styles.end()) return static_cast<int>(it - s.styles.begin());
  s.styles.push_back(style);
  return static_cast<int>(s.styles.size()) - 1;
}

void region_read(Syntax &s, const char *&p, int style, bool caseless) {
  std::optional<std::string> start = nanorc_token(p), end;
  p = skip_blanks(p);
  if (strncmp(p, "end=", 4) == 0) {
    p += 4;
    end = nanorc_token(p);
  }
  if (!start || !end || s.region_count >= syntax_regions_max) return;
  RegexPtr from = nano_regex_compile(*start, caseless, s.name),
           to = nano_regex_compile(*end, caseless, s.name);
  if (!from || !to) return;
  SyntaxRule rule;
  rule.style = style;
  rule.start = std::move(from);
  rule.end = std::move(to);
  rule.region = s.region_count++;
  s.rules.push_back(std::move(rule));
}

void rule_line_read(Syntax &s, const char *p, bool caseless) {
  std::optional<std::string> style = nanorc_token(p);
  if (!style) return;
  int index = style_index(s, *style);
  for (p = skip_blanks(p); *p; p = skip_blanks(p)) {
    if (strncmp(p, "start=", 6) == 0) {
      p += 6;
      region_read(s, p, index, caseless);
      continue;
    }
    std::optional<std::string> token = nanorc_token(p);
    if (!token) break;
    SyntaxRule rule;
    rule.style = index;
    rule.regex = nano_regex_compile(*token, caseless, s.name);
    if (rule.regex) s.rules.push_back(std::move(rule));
  }
}

std::string trimmed(const char *p) {
  GCharPtr copy(g_strstrip(g_strdup(p)));
  return copy.get();
}

// One command line of the syntax's section; false at the next syntax.
bool rules_line_read(Syntax &s, const char *p) {
  const char *end = p;
  while (*end && !is_blank(*end)) end++;
  std::string word(p, end);
  if (word == "syntax") return false;
  if (word == "color" || word == "icolor") {
    rule_line_read(s, end, word == "icolor");
  } else if (word == "comment" || word == "tabgives") {
    std::optional<std::string> value = nanorc_token(end);
    if (value) (word == "comment" ? s.comment : s.tabgives) = *value;
  } else if (word == "linter" || word == "formatter") {
    (word == "linter" ? s.linter : s.formatter) = trimmed(end);
  }
  return true;
}

struct ColourRow {
  const char *name, *dark, *light;
};

const ColourRow nano_colors[] = {
    {"white", "#d7dae0", "#3c3c3c"},         {"black", "#7f848e", "#1e1e1e"},
    {"red", "#e06c75", "#b3261e"},           {"green", "#98c379", "#2e7d32"},
    {"yellow", "#e5c07b", "#8a6100"},        {"blue", "#61afef", "#1d5fbf"},
    {"magenta", "#c678dd", "#8e24aa"},       {"cyan", "#56b6c2", "#00797f"},
    {"brightwhite", "#ffffff", "#000000"},   {"brightblack", "#8b929e", "#6b6b6b"},
    {"brightred", "#ff7b86", "#d32f2f"},     {"brightgreen", "#b5e890", "#388e3c"},
    {"brightyellow", "#f0d58a", "#a86f00"},  {"brightblue", "#8cc8ff", "#1565c0"},
    {"brightmagenta", "#e19bf5", "#ad1fa8"}, {"brightcyan", "#7fdbe6", "#00838f"},
    {"grey", "#7f848e", "#7a7a7a"},          {"gray", "#7f848e", "#7a7a7a"},
    {"pink", "#ffafd7", "#c2185b"},          {"purple", "#af87ff", "#6a1b9a"},
    {"mauve", "#d7afff", "#7b1fa2"},         {"lagoon", "#5fafd7", "#0277bd"},
    {"mint", "#87d7af", "#00796b"},          {"lime", "#afd75f", "#558b2f"},
    {"peach", "#ffaf87", "#d84315"},         {"orange", "#ffaf00", "#e65100"},
    {"latte", "#d7af87", "#8d6e63"},         {"rosy", "#d787af", "#ad1457"},
    {"beet", "#af5f87", "#880e4f"},          {"plum", "#af5faf", "#6a1b9a"},
    {"sea", "#5f87d7", "#1565c0"},           {"sky", "#87afff", "#1976d2"},
    {"slate", "#87afd7", "#455a64"},         {"teal", "#5fafaf", "#00695c"},
    {"sage", "#afd7af", "#558b2f"},          {"brown", "#af875f", "#6d4c41"},
    {"ocher", "#d7af5f", "#9e7700"},         {"sand", "#d7d7af", "#827717"},
    {"tawny", "#d7875f", "#bf360c"},         {"brick", "#d75f5f", "#b71c1c"},
    {"crimson", "#ff4d4d", "#c62828"},
};
static_assert(std::size(nano_colors) == 41);

bool search(const GRegex *re, const char *text, int length, int from, GRegexMatchFlags flags, int *start,
            int *end) {
  GMatchInfo *info = nullptr;
  bool found = g_regex_match_full(re, text, length, from, flags, &info, nullptr);
  if (found) g_match_info_fetch_pos(info, 0, start, end);
  g_match_info_free(info);
  return found;
}

void paint(std::vector<int16_t> &styles, int from, int to, int style) {
  std::fill(styles.begin() + from, styles.begin() + to, static_cast<int16_t>(style));
}

// Matches are never empty, so each next match is searched from the last end.
void plain_rule_apply(const SyntaxRule &rule, const char *text, int length, std::vector<int16_t> &styles) {
  GMatchInfo *info = nullptr;
  g_regex_match_full(rule.regex.get(), text, length, 0, G_REGEX_MATCH_NOTEMPTY, &info, nullptr);
  for (; g_match_info_matches(info); g_match_info_next(info, nullptr)) {
    int start = 0, end = 0;
    g_match_info_fetch_pos(info, 0, &start, &end);
    paint(styles, start, end, rule.style);
  }
  g_match_info_free(info);
}

uint64_t region_rule_apply(const SyntaxRule &rule, const char *text, int length, uint64_t mask,
                           std::vector<int16_t> &styles) {
  const uint64_t bit = uint64_t{1} << rule.region;
  int pos = 0, s = 0, e = 0;
  if (mask & bit) {
    if (!search(rule.end.get(), text, length, 0, GRegexMatchFlags(0), &s, &e)) {
      paint(styles, 0, length, rule.style);
      return mask;
    }
    paint(styles, 0, e, rule.style);
    mask &= ~bit;
    pos = e;
  }
  while (pos <= length) {
    int ss = 0, se = 0;
    if (!search(rule.start.get(), text, length, pos, G_REGEX_MATCH_NOTEMPTY, &ss, &se)) break;
    if (!search(rule.end.get(), text, length, se, GRegexMatchFlags(0), &s, &e)) {
      paint(styles, ss, length, rule.style);
      return mask | bit;
    }
    paint(styles, ss, e, rule.style);
    pos = e > ss ? e : static_cast<int>(g_utf8_next_char(text + ss) - text);
  }
  return mask;
}

}  // namespace

std::optional<std::string> nanorc_token(const char *&p) {
  p = skip_blanks(p);
  if (!*p) return std::nullopt;
  if (*p == '"') {
    const char *q = p + 1;
    for (; *q; q++)
      if (*q == '"' && (is_blank(q[1]) || q[1] == '\0')) {
        std::string token(p + 1, q);
        p = q + 1;
        return token;
      }
    p = q;
    return std::nullopt;
  }
  const char *q = p;
  while (*q && !is_blank(*q)) q++;
  std::string token(p, q);
  p = q;
  return token;
}

std::string nano_regex_translate(const std::string &p) {
  std::string out;
  for (size_t i = 0; i < p.size();) {
    if (p[i] == '[') {
      i = bracket_translate(p, i, out);
    } else if (p[i] == '\\' && i + 1 < p.size()) {
      const char *with = escape_translation(p[i + 1]);
      out += with ? with : p.substr(i, 2);
      i += 2;
    } else {
      out += p[i++];
    }
  }
  return out;
}

RegexPtr nano_regex_compile(const std::string &pattern, bool caseless, const std::string &syntax) {
  GError *error = nullptr;
  auto flags = static_cast<GRegexCompileFlags>(G_REGEX_OPTIMIZE | (caseless ? G_REGEX_CASELESS : 0));
  RegexPtr re(g_regex_new(nano_regex_translate(pattern).c_str(), flags, GRegexMatchFlags(0), &error));
  if (!re) {
    if (debug_enabled()) diag("%s: \"%s\": %s", syntax.c_str(), pattern.c_str(), error->message);
    g_error_free(error);
  }
  return re;
}

void syntax_scan_folder(const std::string &folder, SyntaxList &list) {
  GDir *dir = g_dir_open(folder.c_str(), 0, nullptr);
  if (!dir) return;
  std::vector<std::string> paths;
  while (const char *name = g_dir_read_name(dir))
    if (g_str_has_suffix(name, ".nanorc")) paths.push_back(folder + "/" + name);
  g_dir_close(dir);
  std::sort(paths.begin(), paths.end());
  for (const std::string &path : paths) syntax_file_scan(path, list);
}

void syntax_load_rules(Syntax &s) {
  if (s.rules_loaded) return;
  s.rules_loaded = true;
  s.rules.clear();
  s.styles.clear();
  s.region_count = 0;
  bool ok = false;
  std::vector<std::string> lines = file_lines(s.file, &ok);
  for (size_t i = s.line + 1; ok && i < lines.size(); i++) {
    const char *p = skip_blanks(lines[i].c_str());
    if (*p == '\0' || *p == '#') continue;
    if (!rules_line_read(s, p)) break;
  }
  if (debug_enabled())
    diag("syntax %s: %u rules, %u styles, %d regions (%s)", s.name.c_str(), unsigned(s.rules.size()),
         unsigned(s.styles.size()), s.region_count, s.file.c_str());
}

Syntax *syntax_lookup(const SyntaxList &list, const std::string &name) {
  for (const auto &s : list)
    if (s->name == name) return s.get();
  return nullptr;
}

Syntax *syntax_for_file(const SyntaxList &list, const char *path, const char *first_line) {
  if (path)
    for (const auto &s : list)
      if (s->name_regex && g_regex_match(s->name_regex.get(), path, GRegexMatchFlags(0), nullptr))
        return s.get();
  if (first_line)
    for (const auto &s : list)
      for (const RegexPtr &re : s->header_regexes)
        if (g_regex_match(re.get(), first_line, GRegexMatchFlags(0), nullptr)) return s.get();
  return nullptr;
}

std::optional<std::string> nano_color_text(const std::string &colour, bool dark) {
  if (colour.empty() || colour == "normal") return std::nullopt;
  if (colour[0] == '#') {
    if (colour.size() != 4) return colour;
    return std::string{'#', colour[1], colour[1], colour[2], colour[2], colour[3], colour[3]};
  }
  std::string name = g_str_has_prefix(colour.c_str(), "light") ? "bright" + colour.substr(5) : colour;
  for (const ColourRow &row : nano_colors)
    if (name == row.name) return std::string(dark ? row.dark : row.light);
  return std::nullopt;
}

NanoStyle nano_style_parse(const std::string &style, bool dark) {
  NanoStyle out;
  GStrv parts = g_strsplit(style.c_str(), ",", -1);
  char **p = parts;
  for (; *p; p++) {
    if (strcmp(*p, "bold") == 0)
      out.bold = true;
    else if (strcmp(*p, "italic") == 0)
      out.italic = true;
    else
      break;
  }
  if (*p) {
    out.foreground = nano_color_text(*p, dark);
    if (p[1]) out.background = nano_color_text(p[1], dark);
  }
  g_strfreev(parts);
  return out;
}

uint64_t highlight_line(const std::vector<SyntaxRule> &rules, const char *text, int length, uint64_t in,
                        std::vector<int16_t> &styles) {
  styles.assign(static_cast<size_t>(length), -1);
  uint64_t mask = in;
  for (const SyntaxRule &rule : rules) {
    if (rule.regex)
      plain_rule_apply(rule, text, length, styles);
    else
      mask = region_rule_apply(rule, text, length, mask, styles);
  }
  return mask;
}

std::vector<StyleRun> style_runs(const char *text, int length, const std::vector<int16_t> &styles) {
  std::vector<StyleRun> runs;
  int run_start = 0, chars = 0, current = -1;
  for (const char *p = text; p < text + length; p = g_utf8_next_char(p), chars++) {
    int style = styles[p - text];
    if (style == current) continue;
    if (current != -1) runs.push_back({run_start, chars, current});
    current = style;
    run_start = chars;
  }
  if (current != -1) runs.push_back({run_start, chars, current});
  return runs;
}

void LineStates::reset(int line_count) {
  states.assign(static_cast<size_t>(line_count) + 1, 0);
  dirty_first = 0;
  dirty_last = line_count;
  tagged_end = line_count + 1;
}

void LineStates::lines_inserted(int a, int newlines) {
  if (newlines > 0 && a < static_cast<int>(states.size())) states.insert(states.begin() + a + 1, newlines, 0);
  if (a < dirty_last) dirty_last += newlines;
  // Pasted text may bring tags of its own.
  tagged_end = a < tagged_end ? tagged_end + newlines : a + newlines + 1;
  dirty_first = std::min(dirty_first, a);
  dirty_last = std::max(dirty_last, a + newlines);
}

void LineStates::lines_deleted(int a, int b) {
  if (a != b && b < static_cast<int>(states.size()))
    states.erase(states.begin() + a + 1, states.begin() + b + 1);
  if (b < tagged_end)
    tagged_end -= b - a;
  else if (a < tagged_end)
    tagged_end = a + 1;
  if (b < dirty_last)
    dirty_last -= b - a;
  else if (a < dirty_last)
    dirty_last = a;
  dirty_first = std::min(dirty_first, a);
  dirty_last = std::max(dirty_last, a);
}
