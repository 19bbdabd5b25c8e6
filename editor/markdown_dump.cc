// The dump records of a Markdown page and the printing sink.
#include "markdown_dump.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>

#include <algorithm>
#include <deque>

namespace {

// Named tags rank by their table index and the prefixed families at 100, 200, 300 and 400, so the
// named tags come first as long as the table stays under 100 entries. "syn:x" ranks 200; a name
// that fits nothing gets 500 and goes last.
int rank_of(const std::string &tag) {
  for (int i = 0; i < md_named_count; i++)
    if (tag == markdown_tag_names[i]) return i;
  static const char *const prefixes[] = {"ind:", "syn:", "url=", "task="};
  for (int k = 0; k < 4; k++)
    if (tag.rfind(prefixes[k], 0) == 0) return 100 * (k + 1);
  return 500;
}

// Keeps a record on one line and its tab-separated fields apart. The backslash is doubled so that
// an escaped line break can be told from a backslash and an n in the text.
void escape_into(std::string &out, const std::string &text) {
  for (size_t i = 0; i < text.size(); i++) {
    char c = text[i];
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\t')
      out += "\\t";
    else if (text.compare(i, 3, "\u2028") != 0)
      out += c;
    else {
      out += "\\u2028";
      // U+2028 takes three bytes in UTF-8: two are skipped here and the third by the loop.
      i += 2;
    }
  }
}

// An empty list becomes "-", so the field is never empty.
std::string tags_text(const std::vector<std::string> &tags) {
  std::string out;
  for (const std::string &t : tags) out += (out.empty() ? "" : ",") + t;
  return out.empty() ? "-" : out;
}

}  // namespace

void markdown_dump_sort(std::vector<std::string> &tags) {
  std::stable_sort(tags.begin(), tags.end(), [](const std::string &a, const std::string &b) {
    int ra = rank_of(a), rb = rank_of(b);
    if (ra != rb) return ra < rb;
    // Only "ind:" and "syn:" names are ordered among themselves; "url=" and "task=" tags keep the
    // order they came in, which the stable sort preserves.
    return (ra == 100 || ra == 200) && a < b;
  });
  // This drops neighbours only, which is enough for named, "ind:" and "syn:" tags, as the sort has
  // put equal names side by side.
  tags.erase(std::unique(tags.begin(), tags.end()), tags.end());
}

int markdown_dump_level(const std::vector<std::string> &tags) {
  for (const std::string &t : tags)
    if (t.size() == 2 && t[0] == 'h' && t[1] >= '1' && t[1] <= '6') return t[1] - '0';
  return 0;
}

// Tag lists are compared element by element, so they must already be in dump order for
// neighbouring characters to join in one record. Headings follow after all items.
std::string markdown_dump_text(const std::vector<MarkdownDumpItem> &items,
                               const std::vector<MarkdownDumpHeading> &headings) {
  std::string out;
  for (size_t i = 0; i < items.size();) {
    const MarkdownDumpItem &it = items[i];
    if (it.kind == MarkdownDumpItem::text) {
      std::string run;
      size_t j = i;
      // The first pass compares the item with itself, so j ends past i and the outer loop moves
      // on.
      for (; j < items.size() && items[j].kind == MarkdownDumpItem::text && items[j].tags == it.tags; j++)
        run += items[j].chars;
      out += "text\t" + tags_text(it.tags) + "\t";
      escape_into(out, run);
      out += "\n";
      i = j;
      continue;
    }
    if (it.kind == MarkdownDumpItem::rule) {
      out += "widget\thr\t" + std::to_string(it.width) + "\n";
    } else if (it.kind == MarkdownDumpItem::copy) {
      out += "widget\tcopy\t";
      escape_into(out, it.data);
      out += "\n";
    } else {
      out += "picture\t" + std::to_string(it.width) + "x" + std::to_string(it.height) + "\t" + it.data + "\n";
    }
    i++;
  }
  for (const MarkdownDumpHeading &h : headings)
    out += "heading\t" + std::to_string(h.level) + "\t" + std::to_string(h.source_line) + "\t" + h.id + "\n";
  return out;
}

// A tag is known by its address: print_data makes a new one on each call, so two tags may bear the
// same name.
struct MarkdownTag {
  std::string name;
};

struct PrintItem {
  MarkdownDumpItem item;
  std::vector<MarkdownTag *> tags;
};

// The index in items is the page offset: each character, rule, Copy button and picture takes one
// place. Heading offsets and the ranges of print_apply count in these places.
struct MarkdownPrintSink {
  std::deque<MarkdownTag> tags;  // addresses stay
  MarkdownTag *named[md_named_count] = {};
  std::vector<PrintItem> items;
  std::vector<std::pair<int, MarkdownDumpHeading>> headings;  // at offset
};

namespace {

MarkdownPrintSink *self_of(void *self) {
  return static_cast<MarkdownPrintSink *>(self);
}

MarkdownTag *tag_new(MarkdownPrintSink *s, std::string name) {
  s->tags.push_back(MarkdownTag{std::move(name)});
  return &s->tags.back();
}

MarkdownTag *print_named(void *self, MarkdownTagName name) {
  MarkdownPrintSink *s = self_of(self);
  if (!s->named[name]) s->named[name] = tag_new(s, markdown_tag_names[name]);
  return s->named[name];
}

MarkdownTag *print_by_name(MarkdownPrintSink *s, const std::string &name) {
  for (MarkdownTag &t : s->tags)
    if (t.name == name) return &t;
  return tag_new(s, name);
}

MarkdownTag *print_indent(void *self, int q, int l) {
  return print_by_name(self_of(self), "ind:" + std::to_string(q) + ":" + std::to_string(l));
}

// A nonzero task wins over the url.
MarkdownTag *print_data(void *self, const std::string &url, int task) {
  return tag_new(self_of(self), task ? "task=" + std::to_string(task) : "url=" + url);
}

std::vector<MarkdownTag *> print_syntax_tags(void *self, const std::vector<std::string> &styles, bool) {
  std::vector<MarkdownTag *> out;
  for (const std::string &style : styles) out.push_back(print_by_name(self_of(self), "syn:" + style));
  return out;
}

void item_add(MarkdownPrintSink *s, MarkdownDumpItem item, const TagSet &set) {
  s->items.push_back({std::move(item), std::vector<MarkdownTag *>(set.tags, set.tags + set.count)});
}

// Splits the text into one item per UTF-8 character, so offsets count characters, not bytes. The
// text must be valid UTF-8, since each step is taken from the lead byte.
void print_insert(void *self, std::string_view text, const TagSet &set) {
  for (const char *p = text.data(), *end = p + text.size(); p < end; p = g_utf8_next_char(p)) {
    MarkdownDumpItem item;
    item.chars.assign(p, g_utf8_next_char(p) - p);
    item_add(self_of(self), std::move(item), set);
  }
}

void print_rule(void *self, int width, const TagSet &set) {
  MarkdownDumpItem item;
  item.kind = MarkdownDumpItem::rule;
  item.width = width;
  item_add(self_of(self), item, set);
}

void print_copy(void *self, const std::string &code, const TagSet &set) {
  MarkdownDumpItem item;
  item.kind = MarkdownDumpItem::copy;
  item.data = code;
  item_add(self_of(self), item, set);
}

// Loaded as the buffer sink loads it, so that both fail alike.
bool print_picture(void *self, const std::string &path, int width, int height) {
  // The aspect ratio is not kept, as the caller passes the final width and height. On failure
  // nothing is added, and the inline renderer puts a link in the picture's place.
  GdkPixbuf *pixbuf = gdk_pixbuf_new_from_file_at_scale(path.c_str(), width, height, FALSE, nullptr);
  if (!pixbuf) return false;
  MarkdownDumpItem item;
  item.kind = MarkdownDumpItem::picture;
  item.width = gdk_pixbuf_get_width(pixbuf);
  item.height = gdk_pixbuf_get_height(pixbuf);
  item.data = path;
  g_object_unref(pixbuf);
  item_add(self_of(self), item, TagSet{});
  return true;
}

int print_offset(void *self) {
  return static_cast<int>(self_of(self)->items.size());
}

// Adds the tag to the items in [start, end), cut off at the end of the page.
void print_apply(void *self, MarkdownTag *tag, int start, int end) {
  MarkdownPrintSink *s = self_of(self);
  for (int i = start; i < end && i < static_cast<int>(s->items.size()); i++) s->items[i].tags.push_back(tag);
}

void print_heading(void *self, int source_line, const std::string &id) {
  MarkdownPrintSink *s = self_of(self);
  // The level is left at 0 and read later from the tags of the item at this offset, which may not
  // exist yet.
  s->headings.push_back({static_cast<int>(s->items.size()), MarkdownDumpHeading{0, source_line, id}});
}

// Nothing is held back by this sink, so there is nothing to put on the page at the end.
void print_finish(void *) {}

// Filled by position: the order must match the members of MarkdownSinkOps.
const MarkdownSinkOps print_ops = {print_named,  print_indent, print_data,    print_syntax_tags,
                                   print_insert, print_rule,   print_copy,    print_picture,
                                   print_offset, print_apply,  print_heading, print_finish};

void sink_free(MarkdownPrintSink *s) {
  delete s;
}

}  // namespace

std::unique_ptr<MarkdownPrintSink, void (*)(MarkdownPrintSink *)> markdown_print_sink_new() {
  return {new MarkdownPrintSink, sink_free};
}

// The result only borrows the sink, which must outlive the render.
MarkdownSink markdown_print_sink(MarkdownPrintSink *sink) {
  return MarkdownSink{&print_ops, sink};
}

// Turns tag pointers into sorted names first, since both the merging of runs and the heading
// levels read them. A heading with no item after it, or with a widget or picture at its offset,
// keeps level 0.
std::string markdown_print_sink_text(MarkdownPrintSink *s) {
  std::vector<MarkdownDumpItem> items;
  for (PrintItem &p : s->items) {
    MarkdownDumpItem item = p.item;
    if (item.kind == MarkdownDumpItem::text) {
      for (MarkdownTag *t : p.tags) item.tags.push_back(t->name);
      markdown_dump_sort(item.tags);
    }
    items.push_back(std::move(item));
  }
  std::vector<MarkdownDumpHeading> headings;
  for (auto &[offset, h] : s->headings) {
    MarkdownDumpHeading out = h;
    if (offset < static_cast<int>(items.size())) out.level = markdown_dump_level(items[offset].tags);
    headings.push_back(out);
  }
  return markdown_dump_text(items, headings);
}
