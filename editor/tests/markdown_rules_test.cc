// The Markdown view's rules without a display: the outline's headings, the
// task box of a source line and what a click on a link opens.
#include <gtest/gtest.h>

#include "markdown.h"

namespace {

TEST(MarkdownOutline, HeadingsOutsideFrontMatterAndFences) {
  using E = OutlineEntry;
  struct Case {
    const char *source;
    std::vector<OutlineEntry> entries;
  } cases[] = {
      {"---\n# not\n---\n```\n# comment\n```\n# Real *one*\n\nSetext\n---\n",
       {E{1, 6, "Real one"}, E{2, 8, "Setext"}}},
      // With a carriage return the first line opens no front matter here.
      {"---\r\n# in\n---\n# after\n", {E{1, 1, "in"}, E{1, 3, "after"}}},
      {"---\ntitle: x\n...\n## Two ##\n", {E{2, 3, "Two"}}},
      {"---\n# no closer\n", {E{1, 1, "no closer"}}},
      // Setext needs a text line before: not blank, no rule, no block start,
      // at most 3 columns in.
      {"\n===\n***\n---\n- item\n---\n    code\n===\n  Two  \n===\n", {E{1, 8, "Two"}}},
      {"~~~\n# a\n```\n# b\n~~~\n# c\n", {E{1, 5, "c"}}},
      {"=\n", {}},
  };
  for (const Case &c : cases) EXPECT_EQ(markdown_outline_entries(c.source), c.entries) << c.source;
}

TEST(MarkdownTasks, TheBoxOfEachListForm) {
  struct Case {
    const char *line;
    int box;  // byte, -1: none
  } cases[] = {
      {"- [ ] a", 3},     {"* [x] a", 3},  {"+ [X] a", 3},      {"  - [ ] a", 5}, {"> - [ ] a", 5},
      {">- [x] a", 4},    {"1) [ ] a", 4}, {"12. [x] a", 5},    {"- [y] a", -1},  {"-[ ] a", -1},
      {"text [ ] a", -1}, {"- [ ]", 3},    {"> > - [ ] a", -1},
  };
  for (const Case &c : cases) {
    auto box = markdown_task_box(c.line);
    EXPECT_EQ(box ? int(*box) : -1, c.box) << c.line;
  }
}

TEST(MarkdownLinks, WhatAClickOpens) {
  using K = MarkdownLinkTarget::Kind;
  struct Case {
    const char *url;
    K kind;
    const char *where, *anchor;
  } cases[] = {
      {"#install", K::heading, "install", ""},
      {"https://example.org/page", K::web, "https://example.org/page", ""},
      {"HTTP://x.org", K::web, "HTTP://x.org", ""},
      {"mailto:me@x.org", K::web, "mailto:me@x.org", ""},
      {"ssh://host/x", K::other_scheme, "ssh://host/x", ""},
      {"smb://server/share", K::other_scheme, "smb://server/share", ""},
      {"other.md#usage", K::file, "/docs/other.md", "usage"},
      {"sub/a%20b.md", K::file, "/docs/sub/a b.md", ""},
      {"/etc/hosts", K::file, "/etc/hosts", ""},
      {"/tmp/%E2%82%AC.txt#x#y", K::file, "/tmp/\u20ac.txt", "x#y"},
      {"bad%zz.md", K::file, "/docs/bad%zz.md", ""},
  };
  for (const Case &c : cases) {
    MarkdownLinkTarget t = markdown_link_target(c.url, "/docs");
    EXPECT_EQ(t.kind, c.kind) << c.url;
    EXPECT_EQ(t.where, c.where) << c.url;
    EXPECT_EQ(t.anchor, c.anchor) << c.url;
  }
}

}  // namespace
