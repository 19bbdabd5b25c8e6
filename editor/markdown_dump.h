// The Markdown page as text records, for tests: one line per run of equal
// tags, widget, picture and heading. The printing sink renders straight
// into these records; markdown_buffer.h reads a text buffer back into them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "markdown.h"

struct MarkdownDumpItem {
  enum Kind { text, rule, copy, picture } kind = text;
  std::string chars;              // text: one character
  std::vector<std::string> tags;  // text: the tag names in dump order
  int width = 0, height = 0;      // rule: width; picture: its size
  std::string data;               // copy: the code; picture: the path
};

struct MarkdownDumpHeading {
  int level = 0;
  int source_line = 0;
  std::string id;
};

// Puts tag names in dump order: the named tags in table order, "ind:",
// "syn:", "url=", "task=".
void markdown_dump_sort(std::vector<std::string> &tags);
// The heading level from the tags of the character at its start (0: none).
int markdown_dump_level(const std::vector<std::string> &tags);
std::string markdown_dump_text(const std::vector<MarkdownDumpItem> &items,
                               const std::vector<MarkdownDumpHeading> &headings);

// The printing sink; its records once the render is done.
struct MarkdownPrintSink;
std::unique_ptr<MarkdownPrintSink, void (*)(MarkdownPrintSink *)> markdown_print_sink_new();
MarkdownSink markdown_print_sink(MarkdownPrintSink *sink);
std::string markdown_print_sink_text(MarkdownPrintSink *sink);
