// The Markdown inline renderer: escapes, code spans, links, pictures,
// automatic links, emphasis, and the plain text of inline Markdown.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>

#include <algorithm>
#include <array>

#include "markdown.h"

namespace {

// Emphasis and link texts nest at most this deep; deeper text is plain.
constexpr int inline_depth_max = 32;

// ASCII only: the bytes of an accented letter do not count as alphanumeric in the underscore
// rules.
bool is_alnum(char c) {
  return g_ascii_isalnum(c);
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}

// The next byte after the backtick at i that closes nothing here: the next
// backtick's position, or npos.
size_t next_backtick(std::string_view t, size_t i) {
  return t.find('`', i + 1);
}

// Where earlier searches of one scan found nothing, so that a line of many
// openers is not rescanned from each (a failed search from p fails from any
// later start as well).
struct FailedSearches {
  std::array<size_t, 4 * 3> emphasis;  // by delimiter and strength
  std::vector<size_t> ticks;           // by backtick run length
  FailedSearches() { emphasis.fill(std::string_view::npos); }
  // Three strengths for each delimiter: an underscore of strength 2 uses slot 1 * 3 + 1 = 4.
  size_t &emph(char c, int m) { return emphasis[(c == '*' ? 0 : c == '_' ? 1 : 2) * 3 + (m - 1)]; }
  // The reference holds until a later call makes the vector grow, so a caller must not ask for a
  // second length while using it.
  size_t &tick(size_t k) {
    if (ticks.size() <= k) ticks.resize(k + 1, std::string_view::npos);
    return ticks[k];
  }
};

size_t run_of(std::string_view t, size_t i, char c) {
  size_t n = 0;
  while (i + n < t.size() && t[i + n] == c) n++;
  return n;
}

// The start of a later run of exactly k backticks, or npos.
size_t code_span_close(std::string_view t, size_t from, size_t k, FailedSearches &failed) {
  size_t &fail = failed.tick(k);
  if (fail != std::string_view::npos && from >= fail) return std::string_view::npos;
  for (size_t i = from; i < t.size();) {
    if (t[i] != '`') {
      i++;
      continue;
    }
    size_t n = run_of(t, i, '`');
    // Only a run of the same length closes; others are skipped whole. With k = 1, "a``b`c" passes
    // over the pair and gives 4.
    if (n == k) return i;
    i += n;
  }
  // The smallest failed start is kept, as it rules out the most later searches.
  if (fail == std::string_view::npos || from < fail) fail = from;
  return std::string_view::npos;
}

// The start of the closing run for an opener of strength m, or npos.
size_t emphasis_close(std::string_view t, size_t from, char c, int m, FailedSearches &failed) {
  size_t &fail = failed.emph(c, m);
  if (fail != std::string_view::npos && from >= fail) return std::string_view::npos;
  size_t i = from;
  while (i + m <= t.size()) {
    char x = t[i];
    if (x == '\\') {
      // The escaped character is skipped too, so an escaped delimiter cannot close.
      i += 2;
    } else if (x == '`') {
      size_t next = next_backtick(t, i);
      // Delimiters between two backticks do not close; a backtick without a partner is passed as
      // plain text.
      i = next == std::string_view::npos ? i + 1 : next + 1;
    } else if (x == c) {
      size_t n = run_of(t, i, c);
      // An underscore run followed by a letter or digit does not close, which keeps names such as
      // snake_case whole.
      bool after_ok = c != '_' || i + n >= t.size() || !is_alnum(t[i + n]);
      // The run may be longer than m, and the caller takes only m characters of it: in "**a***"
      // the close is at 3 and the last star stays text. The test of i comes first because the byte
      // before is read.
      if (static_cast<int>(n) >= m && i > 0 && t[i - 1] != ' ' && t[i - 1] != '\t' && after_ok) return i;
      i += n;
    } else {
      i++;
    }
  }
  if (fail == std::string_view::npos || from < fail) fail = from;
  return std::string_view::npos;
}

// Expects '[' at the start position, which brings the depth to 1. In "[a [b] c]" the inner pair
// cancels out and the result is 8. Brackets that are escaped or between backticks do not count.
size_t matching_bracket(std::string_view t, size_t at) {
  int depth = 0;
  for (size_t i = at; i < t.size(); i++) {
    char c = t[i];
    if (c == '\\') {
      i++;
    } else if (c == '`') {
      size_t next = next_backtick(t, i);
      if (next != std::string_view::npos) i = next;
    } else if (c == '[') {
      depth++;
    } else if (c == ']' && --depth == 0) {
      return i;
    }
  }
  return std::string_view::npos;
}

size_t matching_paren(std::string_view t, size_t at) {
  int depth = 0;
  for (size_t i = at; i < t.size(); i++) {
    char c = t[i];
    if (c == '\\')
      i++;
    else if (c == '(')
      depth++;
    else if (c == ')' && --depth == 0)
      return i;
  }
  return std::string_view::npos;
}

// A destination in angle brackets may hold blanks; any other ends at the first blank, which cuts
// off a title: x.md "Title" gives x.md. Without a closing '>' the text is returned whole, '<'
// included.
std::string inline_destination(std::string_view inside) {
  size_t i = 0;
  while (i < inside.size() && (inside[i] == ' ' || inside[i] == '\t')) i++;
  inside.remove_prefix(i);
  if (!inside.empty() && inside[0] == '<') {
    size_t gt = inside.find('>');
    return std::string(gt == std::string_view::npos ? inside : inside.substr(1, gt - 1));
  }
  size_t end = inside.find_first_of(" \t");
  return std::string(inside.substr(0, end));
}

bool scheme_link(std::string_view s) {
  size_t colon = s.find(':');
  // A scheme has 2 to 32 characters, so "a:b" is no link. The length test also guarantees that
  // s[0] exists.
  if (colon == std::string_view::npos || colon < 2 || colon > 32 || !g_ascii_isalpha(s[0])) return false;
  for (size_t i = 1; i < colon; i++)
    if (!g_ascii_isalnum(s[i]) && s[i] != '+' && s[i] != '.' && s[i] != '-') return false;
  return s.find_first_of(" <>", colon) == std::string_view::npos;
}

bool mail_link(std::string_view s) {
  size_t at = s.find('@');
  if (at == 0 || at == std::string_view::npos || s.find_first_of(" <>", 0) != std::string_view::npos ||
      s.find('@', at + 1) != std::string_view::npos)
    return false;
  size_t dot = s.rfind('.');
  if (dot == std::string_view::npos || dot < at + 2 || dot + 1 >= s.size()) return false;
  for (size_t i = dot + 1; i < s.size(); i++)
    if (!g_ascii_isalpha(s[i])) return false;
  return true;
}

// The bare address starting at i: its length after the trailing rules.
size_t bare_url_length(std::string_view t, size_t i) {
  size_t end = i;
  while (end < t.size() && t[end] != ' ' && t[end] != '\t' && t[end] != '\n' && t[end] != '<' &&
         t.compare(end, 3, "\u2028") != 0)
    end++;
  std::string_view url = t.substr(i, end - i);
  static const std::string_view trailing = ".,;:!?)'\"*_";
  while (!url.empty() && trailing.find(url.back()) != std::string_view::npos) {
    if (url.back() == ')') {
      size_t open = std::count(url.begin(), url.end(), '('), close = std::count(url.begin(), url.end(), ')');
      if (open >= close) break;
    }
    url.remove_suffix(1);
  }
  return url.size();
}

// Asks for at least 9 bytes from i and no letter, digit or slash before it, so an address is not
// started in the middle of a word or path.
bool bare_url_at(std::string_view t, size_t i) {
  if (t[i] != 'h' || (i > 0 && (is_alnum(t[i - 1]) || t[i - 1] == '/')) || t.size() - i < 9) return false;
  return t.compare(i, 7, "http://") == 0 || t.compare(i, 8, "https://") == 0;
}

// Image step 1: the local picture's path and its size on the page.
struct Picture {
  std::string path;
  int width = 0, height = 0;
};

// Gives nothing for remote addresses, without a base folder, or for a file whose picture size
// can't be read; image() then falls back to a link.
std::optional<Picture> local_picture(const MarkdownRender &r, const std::string &dest) {
  if (dest.find("://") != std::string::npos || r.base_folder.empty()) return {};
  // Turns "%20" into a space. A malformed escape gives null, and the destination is then used as
  // written.
  char *decoded = g_uri_unescape_string(dest.c_str(), nullptr);
  std::string path = decoded ? decoded : dest;
  g_free(decoded);
  if (!g_path_is_absolute(path.c_str())) path = r.base_folder + "/" + path;
  int w = 0, h = 0;
  if (!gdk_pixbuf_get_file_info(path.c_str(), &w, &h) || w <= 0 || h <= 0) return {};
  // The limit never falls below 200: a page width of 280 gives 200, and 281 gives 201.
  int most = r.width < 281 ? 200 : r.width - 80;
  if (w > most) {
    // Scales the height with rounding, in 64 bits so that the product doesn't overflow: 1600 by
    // 900 with a limit of 800 becomes 800 by 450. A very flat picture keeps a height of 1.
    h = std::max(1, static_cast<int>((static_cast<long long>(h) * most + w / 2) / w));
    w = most;
  }
  return Picture{path, w, h};
}

// Walks the text once. The bytes from start_ to i_ are plain text not yet inserted; each construct
// flushes them before inserting its own output, so the page keeps the source order. A handler
// returns true when it has moved i_ itself, and false leaves step() to pass one byte as text.
class Scanner {
 public:
  Scanner(MarkdownRender &r, std::string_view t, TagSet set, int depth)
      : r_(r), t_(t), set_(set), depth_(depth) {}

  void run() {
    while (i_ < t_.size()) step();
    flush(t_.size());
  }

 private:
  // Leaves start_ alone: the caller must move it, or the same text would be inserted twice.
  void flush(size_t to) {
    if (to > start_) markdown_insert(r_, t_.substr(start_, to - start_), set_);
  }
  // The construct [i_, next) was rendered: text resumes at next.
  void consumed(size_t next) { start_ = i_ = next; }

  void step() {
    char c = t_[i_];
    bool done = false;
    if (c == '\\')
      done = escape();
    else if (c == '`')
      done = code_span();
    else if (c == '[')
      done = link();
    else if (c == '!' && i_ + 1 < t_.size() && t_[i_ + 1] == '[')
      done = image();
    else if (c == '<')
      done = autolink();
    else if (c == 'h' && bare_url_at(t_, i_))
      done = bare_url();
    else if (c == '*' || c == '_' || c == '~')
      done = emphasis(c);
    if (!done) i_++;
  }

  bool escape() {
    if (i_ + 1 >= t_.size() || !g_ascii_ispunct(t_[i_ + 1])) return false;
    flush(i_);
    // The next stretch starts at the escaped character while i_ goes past it, so the character is
    // shown but never read as markup.
    start_ = i_ + 1;
    i_ += 2;
    return true;
  }

  bool code_span() {
    size_t k = run_of(t_, i_, '`');
    size_t close = code_span_close(t_, i_ + k, k, failed_);
    if (close == std::string_view::npos) {
      // An opener without a close stays plain text. The whole run is passed, so that its tail
      // isn't tried as a shorter opener.
      i_ += k;
      return true;
    }
    std::string_view content = t_.substr(i_ + k, close - i_ - k);
    // One space on each side is dropped, which lets a code span begin or end with a backtick.
    if (content.size() >= 2 && content.front() == ' ' && content.back() == ' ')
      content = content.substr(1, content.size() - 2);
    flush(i_);
    markdown_insert(r_, content, tagset_push(set_, markdown_named(r_, md_code)));
    consumed(close + k);
    return true;
  }

  bool link() {
    auto link = markdown_link_parse(&r_, t_, i_);
    if (!link) return false;
    flush(i_);
    markdown_link_insert(r_, link->destination,
                         t_.substr(link->text_start, link->text_end - link->text_start), true, set_, depth_);
    consumed(link->end);
    return true;
  }

  bool image() {
    auto link = markdown_link_parse(&r_, t_, i_ + 1);
    if (!link) return false;
    flush(i_);
    std::string_view alt = t_.substr(link->text_start, link->text_end - link->text_start);
    auto picture = local_picture(r_, link->destination);
    // The sink inserts the picture itself when it succeeds. If it can't load the file, or there is
    // no local picture, a picture sign and the alt text are inserted as a link, with the
    // destination standing in for an empty alt text.
    if (!picture || !r_.sink.ops->picture(r_.sink.self, picture->path, picture->width, picture->height)) {
      TagSet s = tagset_push(tagset_push(set_, markdown_named(r_, md_link)),
                             markdown_data_tag(r_, link->destination, 0));
      markdown_insert(r_, "\U0001f5bc ", s);
      markdown_insert(r_, alt.empty() ? std::string_view(link->destination) : alt, s);
    }
    consumed(link->end);
    return true;
  }

  bool autolink() {
    size_t gt = t_.find('>', i_ + 1);
    if (gt == std::string_view::npos) return false;
    std::string_view inside = t_.substr(i_ + 1, gt - i_ - 1);
    std::string dest;
    if (scheme_link(inside))
      dest = std::string(inside);
    else if (mail_link(inside))
      dest = "mailto:" + std::string(inside);
    else
      return false;
    flush(i_);
    markdown_link_insert(r_, dest, inside, false, set_, depth_);
    consumed(gt + 1);
    return true;
  }

  bool bare_url() {
    size_t n = bare_url_length(t_, i_);
    flush(i_);
    std::string_view url = t_.substr(i_, n);
    markdown_link_insert(r_, std::string(url), url, false, set_, depth_);
    consumed(i_ + n);
    return true;
  }

  bool emphasis(char c) {
    size_t k = run_of(t_, i_, c);
    // The strength is the run length up to 3. A strikethrough takes two tildes; a single one gives
    // 0 and never opens.
    int m = c == '~' ? (k >= 2 ? 2 : 0) : static_cast<int>(std::min<size_t>(k, 3));
    bool opens = m > 0 && i_ + k < t_.size() && !is_space(t_[i_ + k]) &&
                 (c != '_' || i_ == 0 || !is_alnum(t_[i_ - 1]));
    size_t close = opens ? emphasis_close(t_, i_ + k, c, m, failed_) : std::string_view::npos;
    if (close == std::string_view::npos) {
      i_ += k;
      return true;
    }
    flush(i_);
    // Opening characters beyond the strength are plain text: "****a***" has k = 4 and m = 3, so
    // one star is inserted before the emphasis.
    markdown_insert(r_, t_.substr(i_, k - m), set_);
    TagSet inner = set_;
    if (c == '~') inner = tagset_push(inner, markdown_named(r_, md_s));
    if (c != '~' && m >= 2) inner = tagset_push(inner, markdown_named(r_, md_b));
    // Strength 1 gets md_i, 2 gets md_b, and 3 gets both.
    if (c != '~' && m != 2) inner = tagset_push(inner, markdown_named(r_, md_i));
    markdown_inlines(r_, t_.substr(i_ + k, close - i_ - k), inner, depth_ + 1);
    // Takes only m characters of the closing run; what remains is scanned again.
    consumed(close + m);
    return true;
  }

  MarkdownRender &r_;
  std::string_view t_;
  TagSet set_;
  int depth_;
  size_t i_ = 0, start_ = 0;
  // The positions in here belong to t_, so each nested scan starts with its own.
  FailedSearches failed_;
};

// Drops the markers without checking that they pair up, unlike Scanner, and keeps the text of
// links and pictures but not their destinations.
std::string plain_text(std::string_view t, int depth) {
  std::string out;
  for (size_t i = 0; i < t.size(); i++) {
    char c = t[i];
    if (c == '\\' && i + 1 < t.size() && g_ascii_ispunct(t[i + 1])) {
      out += t[++i];
    } else if (c == '`' || c == '*' || c == '~') {
    } else if (c == '_') {
      // An underscore stays only between two letters or digits: "snake_case" is kept, "_a_"
      // becomes "a".
      if (i > 0 && i + 1 < t.size() && is_alnum(t[i - 1]) && is_alnum(t[i + 1])) out += c;
    } else if ((c == '[' || (c == '!' && i + 1 < t.size() && t[i + 1] == '[')) && depth < inline_depth_max) {
      // Without a renderer only links with a destination in parentheses are recognised; a
      // reference link stays as written.
      auto link = markdown_link_parse(nullptr, t, c == '!' ? i + 1 : i);
      if (!link) {
        out += c;
        continue;
      }
      out += plain_text(t.substr(link->text_start, link->text_end - link->text_start), depth + 1);
      // The loop's own step then lands on link->end.
      i = link->end - 1;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

// Reads "[text](destination)", "[text][label]", "[text][]" and "[text]", with '[' expected at the
// given position. The last three look the label up in the renderer's references and give nothing
// if it is unknown.
std::optional<MarkdownLink> markdown_link_parse(const MarkdownRender *r, std::string_view t, size_t at) {
  size_t close = matching_bracket(t, at);
  if (close == std::string_view::npos) return {};
  MarkdownLink link;
  link.text_start = at + 1;
  link.text_end = close;
  size_t after = close + 1;
  if (after < t.size() && t[after] == '(') {
    size_t paren = matching_paren(t, after);
    // An unclosed parenthesis means no link at all; the text is not tried as a reference.
    if (paren == std::string_view::npos) return {};
    link.destination = inline_destination(t.substr(after + 1, paren - after - 1));
    link.end = paren + 1;
    return link;
  }
  if (!r) return {};
  std::string_view label = t.substr(link.text_start, link.text_end - link.text_start);
  link.end = after;
  if (after < t.size() && t[after] == '[') {
    size_t second = t.find(']', after + 1);
    if (second == std::string_view::npos) return {};
    if (second > after + 1) label = t.substr(after + 1, second - after - 1);
    link.end = second + 1;
  }
  // Lower case matches the labels markdown_linkref_def returns, so the case of a label doesn't
  // matter. The length is passed because a view has no terminating zero.
  char *lower = g_utf8_strdown(label.data(), static_cast<gssize>(label.size()));
  auto found = r->references.find(lower);
  g_free(lower);
  if (found == r->references.end()) return {};
  link.destination = found->second;
  return link;
}

// With parse off the text goes in as it is, so that an address holding underscores or stars is not
// read as emphasis.
void markdown_link_insert(MarkdownRender &r, const std::string &destination, std::string_view text,
                          bool parse, TagSet set, int depth) {
  TagSet s = tagset_push(tagset_push(set, markdown_named(r, md_link)), markdown_data_tag(r, destination, 0));
  if (parse)
    markdown_inlines(r, text, s, depth + 1);
  else
    markdown_insert(r, text, s);
}

void markdown_inlines(MarkdownRender &r, std::string_view text, TagSet set, int depth) {
  // This ends the recursion through emphasis and link texts: past the limit the rest is inserted
  // with the tags gathered so far and its markup left visible.
  if (depth > inline_depth_max) {
    markdown_insert(r, text, set);
    return;
  }
  Scanner(r, text, set, depth).run();
}

std::string markdown_plain_text(std::string_view text) {
  return plain_text(text, 0);
}
