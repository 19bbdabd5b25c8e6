// The Markdown page in a text buffer: tags, colours, widgets and pictures.
#include "markdown_buffer.h"

#include <glib/gi18n.h>

#include <algorithm>

#include "syntax_tags.h"

namespace {

// Builds a rendered Markdown page inside a GTK text buffer. A render reaches this code through the
// buffer_ops callbacks, each of which gets the MarkdownPage back as its self pointer. Text and tag
// ranges gather in the page and go into the buffer in batches; widgets, pictures and heading marks
// need a real position, so they flush the batch first. Link and task ranges wait longer, until
// sink_finish. The named tags must exist in the buffer before colours are set or a page is
// rendered. The dump functions read a finished buffer back as text, one item per character.
GtkTextTag *tag_of(MarkdownTag *tag) {
  return reinterpret_cast<GtkTextTag *>(tag);
}
MarkdownTag *md_of(GtkTextTag *tag) {
  return reinterpret_cast<MarkdownTag *>(tag);
}
MarkdownPage &page_of(void *self) {
  return *static_cast<MarkdownPage *>(self);
}

// Looks the tag up in the buffer's own table, so it finds nothing until markdown_tags_create has
// run on that buffer.
GtkTextTag *named_tag(GtkTextBuffer *buffer, MarkdownTagName name) {
  return gtk_text_tag_table_lookup(gtk_text_buffer_get_tag_table(buffer), markdown_tag_names[name]);
}

// The level must be 1 to 6, as it indexes the scales directly. Level 2, for example, takes scale
// 1.45 with 16 pixels above and 8 below, while level 3 takes 1.25 with 10 and 5.
void heading_tag(GtkTextTag *tag, int level) {
  static const double scales[] = {1.75, 1.45, 1.25, 1.1, 1.0, 0.95};
  bool big = level <= 2;
  g_object_set(tag, "weight", 700, "scale", scales[level - 1], "pixels-above-lines", big ? 16 : 10,
               "pixels-below-lines", big ? 8 : 5, nullptr);
}

// Sets the properties that don't depend on the theme. Colours come from markdown_colors, except
// for the search highlight, which is the same in light and dark.
void tag_properties(GtkTextTag *t, int name) {
  switch (name) {
    case md_p:
      g_object_set(t, "pixels-below-lines", 9, nullptr);
      break;
    case md_pl:
      g_object_set(t, "pixels-below-lines", 3, nullptr);
      break;
    case md_b:
    case md_thead:
    case md_fmkey:
      g_object_set(t, "weight", 700, nullptr);
      break;
    case md_i:
      g_object_set(t, "style", PANGO_STYLE_ITALIC, nullptr);
      break;
    case md_s:
      g_object_set(t, "strikethrough", TRUE, nullptr);
      break;
    case md_code:
    case md_raw:
      g_object_set(t, "family", "monospace", nullptr);
      break;
    // Code lines may break inside a word, so a long line without spaces still fits the view.
    case md_pre:
      g_object_set(t, "family", "monospace", "wrap-mode", GTK_WRAP_WORD_CHAR, "left-margin", 40, nullptr);
      break;
    case md_prehead:
      g_object_set(t, "family", "monospace", "scale", 0.85, "left-margin", 40, "pixels-above-lines", 4,
                   nullptr);
      break;
    case md_prelast:
      g_object_set(t, "pixels-below-lines", 8, nullptr);
      break;
    case md_pregap:
      g_object_set(t, "scale", 0.5, nullptr);
      break;
    case md_link:
      g_object_set(t, "underline", PANGO_UNDERLINE_SINGLE, nullptr);
      break;
    // Table rows must not wrap, or the monospace columns would stop lining up.
    case md_table:
      g_object_set(t, "family", "monospace", "wrap-mode", GTK_WRAP_NONE, "left-margin", 40, nullptr);
      break;
    case md_fm:
      g_object_set(t, "family", "monospace", "scale", 0.9, "left-margin", 40, nullptr);
      break;
    case md_hr:
      g_object_set(t, "pixels-above-lines", 6, "pixels-below-lines", 10, nullptr);
      break;
    case md_task:
      g_object_set(t, "scale", 1.1, nullptr);
      break;
    case md_search: {
      GdkRGBA search = {1.0, 0.75, 0.0, 0.45};
      // Setting a boxed property copies the value, so a local colour is enough.
      g_object_set(t, "background-rgba", &search, nullptr);
      break;
    }
    default:
      // Relies on the six heading names being consecutive in the enum: md_h1 gives level 1 and
      // md_h6 gives level 6. Other names that reach this point keep plain properties.
      if (name >= md_h1 && name <= md_h6) heading_tag(t, name - md_h1 + 1);
  }
}

// The colour is passed by value, so replacing its alpha leaves the caller's colour as it was.
void rgba_set(GtkTextBuffer *buffer, MarkdownTagName name, const char *property, GdkRGBA colour,
              double alpha) {
  colour.alpha = alpha;
  g_object_set(named_tag(buffer, name), property, &colour, nullptr);
}

GdkRGBA rgba_of(const char *text) {
  GdkRGBA c;
  gdk_rgba_parse(&c, text);
  return c;
}

MarkdownTag *sink_named(void *self, MarkdownTagName name) {
  return md_of(named_tag(page_of(self).buffer, name));
}

MarkdownTag *sink_indent(void *self, int q, int l) {
  return md_of(markdown_indent_tag(page_of(self).buffer, q, l));
}

// The key that marks link and task tags. The quark is made once and keeps a pointer to the string,
// which therefore has to be a literal.
GQuark data_quark() {
  static GQuark quark = g_quark_from_static_string("ombel-md-data");
  return quark;
}

// Makes the unnamed tag that carries a link's address or a task's number. Links to the same
// address share one tag through url_tags, while a nonzero task gets a new tag each time.
MarkdownTag *sink_data(void *self, const std::string &url, int task) {
  MarkdownPage &page = page_of(self);
  if (!task)
    if (auto known = page.url_tags.find(url); known != page.url_tags.end()) return md_of(known->second);
  GtkTextTag *tag = gtk_text_tag_new(nullptr);
  gtk_text_tag_table_add(gtk_text_buffer_get_tag_table(page.buffer), tag);
  // The table now holds its own reference, so the tag lives until it is removed from the table,
  // and the plain pointers kept in the page rely on that.
  g_object_unref(tag);
  g_object_set_qdata(G_OBJECT(tag), data_quark(), GINT_TO_POINTER(1));
  if (task)
    g_object_set_data(G_OBJECT(tag), "task", GINT_TO_POINTER(task));
  else
    g_object_set_data_full(G_OBJECT(tag), "url", g_strdup(url.c_str()), g_free);
  if (!task) page.url_tags.emplace(url, tag);
  // Recorded so that markdown_page_clear can take these per-render tags out of the table again.
  if (page.render_tags) page.render_tags->push_back(tag);
  return md_of(tag);
}

bool is_data_tag(GtkTextTag *tag) {
  return g_object_get_qdata(G_OBJECT(tag), data_quark()) != nullptr;
}

// Ranges of one tag that meet are applied as one: the same characters get
// the tag, for a fraction of the text buffer's work.
void range_pend(MarkdownPage &page, GtkTextTag *tag, int start, int end) {
  bool data = is_data_tag(tag);
  std::vector<MarkdownPendingTag> &ranges = data ? page.data_ranges : page.pending_tags;
  // The map stores an index and not a pointer, because the vector may move its elements as it
  // grows. For a new tag the index is the slot that the push_back below is about to fill.
  auto [last, added] = (data ? page.data_last : page.pending_last).try_emplace(tag, ranges.size());
  if (!added) {
    MarkdownPendingTag &r = ranges[last->second];
    // Touching ends count as meeting, since a range's end is exclusive.
    if (start <= r.end && end >= r.start) {
      r.start = std::min(r.start, start);
      r.end = std::max(r.end, end);
      return;
    }
    last->second = ranges.size();
  }
  ranges.push_back({tag, start, end});
}

std::vector<MarkdownTag *> sink_syntax_tags(void *self, const std::vector<std::string> &styles, bool dark) {
  std::vector<GtkTextTag *> tags;
  syntax_style_tags(styles, page_of(self).buffer, dark, tags);
  std::vector<MarkdownTag *> out;
  for (GtkTextTag *t : tags) out.push_back(md_of(t));
  return out;
}

void range_apply(GtkTextBuffer *buffer, GtkTextTag *tag, int start, int end) {
  GtkTextIter a, b;
  gtk_text_buffer_get_iter_at_offset(buffer, &a, start);
  gtk_text_buffer_get_iter_at_offset(buffer, &b, end);
  gtk_text_buffer_apply_tag(buffer, tag, &a, &b);
}

// The gathered text in one insert, then its tag ranges.
void page_flush(MarkdownPage &page) {
  if (!page.pending.empty()) {
    GtkTextIter end;
    gtk_text_buffer_get_end_iter(page.buffer, &end);
    // The insert takes a length in bytes, whereas offsets and pending_chars count characters.
    gtk_text_buffer_insert(page.buffer, &end, page.pending.data(), static_cast<int>(page.pending.size()));
  }
  for (const MarkdownPendingTag &t : page.pending_tags) range_apply(page.buffer, t.tag, t.start, t.end);
  page.pending.clear();
  // The inserted characters are now part of the buffer's own count, so this must drop to zero or
  // page_offset would count them twice.
  page.pending_chars = 0;
  page.pending_tags.clear();
  page.pending_last.clear();
}

// The character offset where the next text will land, counting text that is still waiting. Callers
// can thus note positions without forcing a flush.
int page_offset(MarkdownPage &page) {
  return gtk_text_buffer_get_char_count(page.buffer) + page.pending_chars;
}

void tags_pend(MarkdownPage &page, const TagSet &set, int start, int end) {
  for (int i = 0; i < set.count; i++) range_pend(page, tag_of(set.tags[i]), start, end);
}

void sink_insert(void *self, std::string_view text, const TagSet &set) {
  MarkdownPage &page = page_of(self);
  int start = page_offset(page);
  page.pending.append(text);
  // Counted in characters to match buffer offsets: "é" adds two bytes to pending but one here.
  page.pending_chars += static_cast<int>(g_utf8_strlen(text.data(), static_cast<gssize>(text.size())));
  tags_pend(page, set, start, page_offset(page));
}

// A child anchor at the end holding widget, which the anchor keeps.
void anchor_insert(MarkdownPage &page, GtkWidget *widget, const TagSet &set) {
  // Waiting text belongs before the widget, so it has to be in the buffer before the end is taken.
  page_flush(page);
  int start = gtk_text_buffer_get_char_count(page.buffer);
  GtkTextIter end;
  gtk_text_buffer_get_end_iter(page.buffer, &end);
  GtkTextChildAnchor *anchor = gtk_text_buffer_create_child_anchor(page.buffer, &end);
  // Sinking the floating reference makes the anchor an owner of the widget, whether or not a view
  // shows it. The same "widget" entry is how the dump finds it later.
  g_object_set_data_full(G_OBJECT(anchor), "widget", g_object_ref_sink(widget), g_object_unref);
  gtk_widget_show(widget);
  if (page.view) gtk_text_view_add_child_at_anchor(page.view, widget, anchor);
  // An anchor takes up exactly one character in the buffer.
  tags_pend(page, set, start, start + 1);
}

void sink_rule(void *self, int width, const TagSet &set) {
  MarkdownPage &page = page_of(self);
  GtkWidget *rule = gtk_separator_new(GTK_ORIENTATION_HORIZONTAL);
  gtk_widget_set_size_request(rule, width, 1);
  anchor_insert(page, rule, set);
  if (page.render_widgets) page.render_widgets->push_back(rule);
}

void sink_copy(void *self, const std::string &code, const TagSet &set) {
  MarkdownPage &page = page_of(self);
  GtkWidget *button = gtk_button_new_with_label(_("Copy"));
  gtk_style_context_add_class(gtk_widget_get_style_context(button), "ombel-copy");
  gtk_widget_set_focus_on_click(button, FALSE);
  // The button carries its own copy of the code, freed with the button, so the click handler and
  // the dump don't depend on the renderer's string.
  g_object_set_data_full(G_OBJECT(button), "code", g_strdup(code.c_str()), g_free);
  if (page.copy_clicked) g_signal_connect(button, "clicked", page.copy_clicked, page.copy_data);
  anchor_insert(page, button, set);
}

// Returns false before touching the page when the file can't be loaded, leaving the caller free to
// put something else there. The aspect ratio is not kept: the picture is scaled to exactly the
// width and height given.
bool sink_picture(void *self, const std::string &path, int width, int height) {
  GdkPixbuf *pixbuf = gdk_pixbuf_new_from_file_at_scale(path.c_str(), width, height, FALSE, nullptr);
  if (!pixbuf) return false;
  g_object_set_data_full(G_OBJECT(pixbuf), "path", g_strdup(path.c_str()), g_free);
  page_flush(page_of(self));
  GtkTextBuffer *buffer = page_of(self).buffer;
  GtkTextIter end;
  gtk_text_buffer_get_end_iter(buffer, &end);
  gtk_text_buffer_insert_pixbuf(buffer, &end, pixbuf);
  // The buffer holds its own reference to the picture, so the one from loading is dropped here.
  g_object_unref(pixbuf);
  return true;
}

int sink_offset(void *self) {
  return page_offset(page_of(self));
}

void sink_apply(void *self, MarkdownTag *tag, int start, int end) {
  range_pend(page_of(self), tag_of(tag), start, end);
}

// Leaves a mark at the current end of the page, so the heading's text has to be inserted after
// this call. The dump depends on that when it reads the level from the character at the mark.
void sink_heading(void *self, int source_line, const std::string &id) {
  MarkdownPage &page = page_of(self);
  page_flush(page);
  GtkTextIter end;
  gtk_text_buffer_get_end_iter(page.buffer, &end);
  // Left gravity keeps the mark in front of the text inserted at this spot next; with right
  // gravity it would be pushed along to the end.
  GtkTextMark *mark = gtk_text_buffer_create_mark(page.buffer, nullptr, &end, TRUE);
  if (page.headings) page.headings->push_back({source_line, mark, id});
}

// Must come last in a render: it flushes the remaining text and then applies the link and task
// ranges held back by range_pend.
void sink_finish(void *self) {
  MarkdownPage &page = page_of(self);
  page_flush(page);
  // From the end of the page: the text buffer's search for a tag's next
  // toggle then stops at the tag's next link instead of crossing the rest.
  for (auto t = page.data_ranges.rbegin(); t != page.data_ranges.rend(); ++t)
    range_apply(page.buffer, t->tag, t->start, t->end);
  page.data_ranges.clear();
  page.data_last.clear();
  GtkTextBuffer *buffer = page.buffer;
  GtkTextTagTable *table = gtk_text_buffer_get_tag_table(buffer);
  // A tag added to the table gets the highest priority, so tags made during the render rank above
  // the search tag. Moving it back to the top lets its background win over theirs.
  gtk_text_tag_set_priority(named_tag(buffer, md_search), gtk_text_tag_table_get_size(table) - 1);
}

// The order has to match the members of MarkdownSinkOps, since the entries are set by position.
const MarkdownSinkOps buffer_ops = {sink_named,  sink_indent, sink_data,    sink_syntax_tags,
                                    sink_insert, sink_rule,   sink_copy,    sink_picture,
                                    sink_offset, sink_apply,  sink_heading, sink_finish};

// Named tags give their name. Unnamed ones come from sink_data and are told apart by their data,
// such as "task=3" for the third kind of result.
std::string tag_dump_name(GtkTextTag *tag) {
  char *name = nullptr;
  g_object_get(tag, "name", &name, nullptr);
  std::string out = name ? name : "";
  g_free(name);
  if (!out.empty()) return out;
  if (const char *url = static_cast<const char *>(g_object_get_data(G_OBJECT(tag), "url")))
    return std::string("url=") + url;
  return "task=" + std::to_string(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(tag), "task")));
}

// A separator becomes a rule with its requested width; any other widget is reported as a copy
// button, with empty text if it has no code attached.
MarkdownDumpItem anchor_item(GtkTextChildAnchor *anchor) {
  MarkdownDumpItem item;
  auto *widget = static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(anchor), "widget"));
  if (GTK_IS_SEPARATOR(widget)) {
    item.kind = MarkdownDumpItem::rule;
    gtk_widget_get_size_request(widget, &item.width, nullptr);
  } else {
    item.kind = MarkdownDumpItem::copy;
    const char *code =
        widget ? static_cast<const char *>(g_object_get_data(G_OBJECT(widget), "code")) : nullptr;
    item.data = code ? code : "";
  }
  return item;
}

// Anchors and pictures are tested first, because the buffer shows both as the same placeholder
// character when read as text.
MarkdownDumpItem char_item(GtkTextIter *it) {
  if (GtkTextChildAnchor *anchor = gtk_text_iter_get_child_anchor(it)) return anchor_item(anchor);
  MarkdownDumpItem item;
  if (GdkPixbuf *pixbuf = gtk_text_iter_get_pixbuf(it)) {
    item.kind = MarkdownDumpItem::picture;
    item.width = gdk_pixbuf_get_width(pixbuf);
    item.height = gdk_pixbuf_get_height(pixbuf);
    const char *path = static_cast<const char *>(g_object_get_data(G_OBJECT(pixbuf), "path"));
    item.data = path ? path : "";
    return item;
  }
  // g_unichar_to_utf8 writes at most six bytes and no terminator; the zeroed array supplies it.
  char utf8[8] = {};
  g_unichar_to_utf8(gtk_text_iter_get_char(it), utf8);
  item.chars = utf8;
  GSList *tags = gtk_text_iter_get_tags(it);
  for (GSList *t = tags; t; t = t->next) item.tags.push_back(tag_dump_name(GTK_TEXT_TAG(t->data)));
  // The list itself belongs to the caller, but the tags in it don't, so only the list is freed.
  g_slist_free(tags);
  // GTK returns tags by priority, which depends on when they were created; sorting keeps that
  // order out of the dump.
  markdown_dump_sort(item.tags);
  return item;
}

// Deleting from the end a piece at a time: one delete of a long page from
// its start costs the text buffer far more.
void page_text_clear(GtkTextBuffer *buffer) {
  const int piece = 16384;
  for (int n = gtk_text_buffer_get_char_count(buffer); n > 0; n = gtk_text_buffer_get_char_count(buffer)) {
    GtkTextIter a, b;
    gtk_text_buffer_get_iter_at_offset(buffer, &a, n > piece ? n - piece : 0);
    gtk_text_buffer_get_end_iter(buffer, &b);
    gtk_text_buffer_delete(buffer, &a, &b);
  }
}

}  // namespace

// Run once per buffer, as a tag table can't hold the same name twice. Creation order also sets
// priority, so where two of these tags set the same property, the later name wins.
void markdown_tags_create(GtkTextBuffer *buffer) {
  for (int i = 0; i < md_named_count; i++)
    tag_properties(gtk_text_buffer_create_tag(buffer, markdown_tag_names[i], nullptr), i);
}

// Can be called again when the theme changes, since it only sets properties on existing tags. The
// block and dim shades are the text colour with a low alpha, so they follow the theme.
void markdown_colors(GtkTextBuffer *buffer, const GdkRGBA &fg, bool dark) {
  // A paragraph background fills the whole line, which makes a block look solid; inline code below
  // colours just its own characters.
  for (MarkdownTagName n : {md_pre, md_prehead, md_fm})
    rgba_set(buffer, n, "paragraph-background-rgba", fg, 0.07);
  rgba_set(buffer, md_code, "background-rgba", fg, 0.1);
  for (MarkdownTagName n : {md_dim, md_raw}) rgba_set(buffer, n, "foreground-rgba", fg, 0.55);
  rgba_set(buffer, md_link, "foreground-rgba", rgba_of(dark ? "#8cc8ff" : "#1565c0"), 1.0);
  rgba_set(buffer, md_task, "foreground-rgba", rgba_of(dark ? "#e5c07b" : "#a86f00"), 1.0);
  rgba_set(buffer, md_quote, "paragraph-background-rgba", rgba_of(dark ? "#61afef" : "#1d5fbf"), 0.1);
  syntax_tags_recolor_buffer(buffer, dark);
}

// Finds or creates the tag for one pair of depths. For q 1 and l 2 the name is "ind:1:2" and the
// left margin is 18 + 52 + 24 = 94 pixels.
GtkTextTag *markdown_indent_tag(GtkTextBuffer *buffer, int q, int l) {
  char name[32];
  snprintf(name, sizeof name, "ind:%d:%d", q, l);
  GtkTextTagTable *table = gtk_text_buffer_get_tag_table(buffer);
  if (GtkTextTag *tag = gtk_text_tag_table_lookup(table, name)) return tag;
  // With l above zero the first line starts 22 pixels left of the rest, and the tab stop at 22
  // brings text after a tab back in line with the wrapped lines.
  GtkTextTag *tag = gtk_text_buffer_create_tag(buffer, name, "left-margin", 18 * q + 26 * l + 24, "indent",
                                               l > 0 ? -22 : 0, nullptr);
  if (l > 0) {
    PangoTabArray *tabs = pango_tab_array_new_with_positions(1, TRUE, PANGO_TAB_LEFT, 22);
    g_object_set(tag, "tabs", tabs, nullptr);
    pango_tab_array_free(tabs);
  }
  return tag;
}

// Deleting text doesn't delete marks, so the heading marks are removed one by one. The tags go
// after the text, when no characters carry them any longer.
void markdown_page_clear(MarkdownPage &page) {
  if (page.headings) {
    for (MarkdownHeading &h : *page.headings) gtk_text_buffer_delete_mark(page.buffer, h.mark);
    page.headings->clear();
  }
  page_text_clear(page.buffer);
  if (page.render_tags) {
    GtkTextTagTable *table = gtk_text_buffer_get_tag_table(page.buffer);
    for (GtkTextTag *tag : *page.render_tags) gtk_text_tag_table_remove(table, tag);
    page.render_tags->clear();
  }
  // These are plain pointers; the anchors deleted with the text held the references, so the list
  // must not outlive them.
  if (page.render_widgets) page.render_widgets->clear();
}

// The sink keeps the address of the page, so the page must stay in place for as long as the sink
// is used.
MarkdownSink markdown_buffer_sink(MarkdownPage &page) {
  return MarkdownSink{&buffer_ops, &page};
}

std::string markdown_buffer_dump(GtkTextBuffer *buffer, const std::vector<MarkdownHeading> &headings) {
  std::vector<MarkdownDumpItem> items;
  GtkTextIter it;
  gtk_text_buffer_get_start_iter(buffer, &it);
  // One item per character, pictures and anchors included, so an index into items equals a buffer
  // offset.
  for (; !gtk_text_iter_is_end(&it); gtk_text_iter_forward_char(&it)) items.push_back(char_item(&it));
  std::vector<MarkdownDumpHeading> out;
  for (const MarkdownHeading &h : headings) {
    gtk_text_buffer_get_iter_at_mark(buffer, &it, h.mark);
    int offset = gtk_text_iter_get_offset(&it);
    // A mark at the very end of the buffer has no character after it and gets level 0.
    int level = offset < static_cast<int>(items.size()) ? markdown_dump_level(items[offset].tags) : 0;
    out.push_back({level, h.source_line, h.id});
  }
  return markdown_dump_text(items, out);
}

// Renders into a temporary buffer with no view. The time covers the render alone, not the dump;
// with records false the dump is skipped and the result is empty, which suits timing runs.
std::string markdown_buffer_render_dump(MarkdownRender &r, std::string_view source, double *build_ms,
                                        bool records) {
  GtkTextBuffer *buffer = gtk_text_buffer_new(nullptr);
  markdown_tags_create(buffer);
  std::vector<MarkdownHeading> headings;
  std::vector<GtkTextTag *> tags;
  std::vector<GtkWidget *> widgets;
  MarkdownPage page{.buffer = buffer, .headings = &headings, .render_tags = &tags, .render_widgets = &widgets};
  r.sink = markdown_buffer_sink(page);
  gint64 start = g_get_monotonic_time();
  markdown_render_source(r, source);
  // The clock counts microseconds, so a difference of 2500 is reported as 2.5 milliseconds.
  if (build_ms) *build_ms = (g_get_monotonic_time() - start) / 1000.0;
  std::string out = records ? markdown_buffer_dump(buffer, headings) : std::string();
  // The marks and tags in the local lists belong to the buffer, so they are cleared before it is
  // released.
  markdown_page_clear(page);
  g_object_unref(buffer);
  return out;
}
