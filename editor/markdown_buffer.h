// The Markdown page in a text buffer: its named, indent and data tags, the
// colours, and the sink that renders into it.
#pragma once

#include <gtk/gtk.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "markdown.h"
#include "markdown_dump.h"

// A heading of the rendered Markdown: its source line, the mark at its start
// in the Markdown buffer and its anchor id.
struct MarkdownHeading {
  int source_line = 0;
  GtkTextMark *mark = nullptr;
  std::string id;
};

// A tag range waiting for its text to reach the buffer.
struct MarkdownPendingTag {
  GtkTextTag *tag;
  int start, end;
};

// What a render fills; view may be none (the widgets then live on their
// anchors only).
struct MarkdownPage {
  GtkTextBuffer *buffer = nullptr;
  GtkTextView *view = nullptr;
  std::vector<MarkdownHeading> *headings = nullptr;
  std::vector<GtkTextTag *> *render_tags = nullptr;
  std::vector<GtkWidget *> *render_widgets = nullptr;
  GCallback copy_clicked = nullptr;  // a Copy button's "clicked"
  gpointer copy_data = nullptr;
  // Text and tag ranges gathered between anchors, pictures and marks and
  // put into the buffer in one insert.
  std::string pending = {};
  int pending_chars = 0;
  std::vector<MarkdownPendingTag> pending_tags = {};
  // Ranges of data tags, put on the page last: the text buffer looks tags
  // up in a list that each toggled tag lengthens.
  std::vector<MarkdownPendingTag> data_ranges = {};
  // Each tag's last range in the lists above, which a range that meets it
  // extends: one application for a stretch of runs.
  std::unordered_map<GtkTextTag *, size_t> pending_last = {}, data_last = {};
  // One data tag per link target: the text buffer's cost grows with the
  // number of tags that have ranges.
  std::unordered_map<std::string, GtkTextTag *> url_tags = {};
};

// The 27 named tags, in table order.
void markdown_tags_create(GtkTextBuffer *buffer);
// The colours of the named tags from the view's foreground, then the "syn:" tags.
void markdown_colors(GtkTextBuffer *buffer, const GdkRGBA &foreground, bool dark);
// "ind:Q:L", made once per buffer.
GtkTextTag *markdown_indent_tag(GtkTextBuffer *buffer, int quote_depth, int list_depth);
// Render step 1: marks, text, the render's tags and widgets gone.
void markdown_page_clear(MarkdownPage &page);
MarkdownSink markdown_buffer_sink(MarkdownPage &page);
// Renders source with r's settings into a new buffer (no view) and reads
// the page back as dump records (unless records is false); build_ms, when
// given, gets the time the render took.
std::string markdown_buffer_render_dump(MarkdownRender &r, std::string_view source,
                                        double *build_ms = nullptr, bool records = true);
// The page read back as dump records.
std::string markdown_buffer_dump(GtkTextBuffer *buffer, const std::vector<MarkdownHeading> &headings);
