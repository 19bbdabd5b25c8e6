// Highlighting in process, on the harness's Xvfb: the idle job's slices and
// convergence, long lines, Plain Text and the theme's recolouring; the
// match counts of the find bar's search against GNU grep.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app.h"
#include "document.h"
#include "gtk_world.h"
#include "harness.h"
#include "search_core.h"

namespace {

using namespace std::chrono_literals;

// Turns the GTK main loop by hand, as the tests run no gtk_main(). The highlighter is an idle
// source, so gtk_events_pending() counts it too; highlight_source is 0 once no run is queued.
void pump_until_idle(Document *doc) {
  harness::wait_until(
      [&] {
        while (gtk_events_pending()) gtk_main_iteration();
        return doc->highlight_source == 0;
      },
      30000ms, 1ms);
}

std::string c_file(int lines) {
  std::string text;
  for (int i = 0; i < lines; i++)
    text += i % 3 == 0   ? "int count = 0; /* start */\n"
            : i % 3 == 1 ? "char *s = \"a string\";\n"
                         : "return x;\n";
  return text;
}

// The names of the syn: tags at a character offset.
std::vector<std::string> tags_at(GtkTextBuffer *buffer, int line, int offset) {
  GtkTextIter it;
  gtk_text_buffer_get_iter_at_line_offset(buffer, &it, line, offset);
  std::vector<std::string> out;
  GSList *tags = gtk_text_iter_get_tags(&it);
  for (GSList *t = tags; t; t = t->next) {
    char *name = nullptr;
    // g_object_get() hands out a copy of the name, null for an anonymous tag, so it is freed
    // either way. The list is freed as well, but the tags in it belong to the buffer's table.
    g_object_get(t->data, "name", &name, nullptr);
    if (name && g_str_has_prefix(name, "syn:")) out.push_back(name);
    g_free(name);
  }
  g_slist_free(tags);
  return out;
}

// Inserts at the start of the line within a user action, as a keystroke in a text view does.
void type_at(GtkTextBuffer *buffer, int line, const char *text) {
  GtkTextIter it;
  gtk_text_buffer_get_iter_at_line(buffer, &it, line);
  gtk_text_buffer_begin_user_action(buffer);
  gtk_text_buffer_insert(buffer, &it, text, -1);
  gtk_text_buffer_end_user_action(buffer);
}

class Highlighting : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!g_file_test("/usr/share/nano/c.nanorc", G_FILE_TEST_EXISTS)) GTEST_SKIP() << "nano is not installed";
    gtk_world_ready();
    // A failed ASSERT in gtk_world_ready() returns from that function alone; without this check
    // the window would be built on a GTK that did not start.
    if (HasFatalFailure()) return;
    // The global edit outlives each test, so later tests reuse the list scanned by the first.
    if (edit.syntaxes.empty()) syntax_scan_folder("/usr/share/nano", edit.syntaxes);
    edit.win.window = GTK_WIDGET(g_object_new(GTK_TYPE_APPLICATION_WINDOW, nullptr));
    edit.win.notebook = gtk_notebook_new();
    gtk_container_add(GTK_CONTAINER(edit.win.window), edit.win.notebook);
    gtk_widget_show_all(edit.win.window);
  }
  // Also runs after a skipped or failed SetUp, when there may be no window. Destroying the window
  // takes the notebook with it, and the fresh EditWindow drops the pointers left behind.
  void TearDown() override {
    if (edit.win.window) gtk_widget_destroy(edit.win.window);
    edit.win = EditWindow{};
  }
  Document *c_document(const std::string &text) {
    Document *doc = document_new();
    buffer_take_file_text(doc, text);
    syntax_set(doc, syntax_lookup(edit.syntaxes, "c"));
    return doc;
  }
};

TEST_F(Highlighting, TheJobColoursInSlicesAndStopsWhereStatesAgree) {
  Document *doc = c_document(c_file(5000));
  pump_until_idle(doc);
  // The text ends in a newline, so the buffer has an empty line after the 5000 and the count may
  // exceed them.
  EXPECT_GE(doc->highlight_lines, 5000);
  // 4998 is a multiple of 3, so this is an "int count" line: column 0 is in the keyword, and
  // column 16 is in the comment that opens at column 15.
  EXPECT_EQ(tags_at(doc->buffer, 4998, 0), std::vector<std::string>{"syn:green"});
  EXPECT_EQ(tags_at(doc->buffer, 4998, 16), std::vector<std::string>{"syn:brightblue"});

  type_at(doc->buffer, 2, "/*");  // opens a comment that the next line's */ closes
  EXPECT_NE(doc->highlight_source, 0u);
  pump_until_idle(doc);
  EXPECT_EQ(doc->highlight_lines, 2);  // line 3's "*/ start */" ends it: state unchanged
  type_at(doc->buffer, 1, "/* ");
  pump_until_idle(doc);
  EXPECT_LE(doc->highlight_lines, 3);

  // An unclosed comment at the top colours the whole rest, in several slices.
  std::string plain = "x\n";
  for (int i = 0; i < 5000; i++) plain += "int value = 1;\n";
  Document *open = c_document(plain);
  pump_until_idle(open);
  GtkTextIter end;
  gtk_text_buffer_get_iter_at_line(open->buffer, &end, 1);
  gtk_text_buffer_begin_user_action(open->buffer);
  gtk_text_buffer_insert(open->buffer, &end, "/*", -1);
  gtk_text_buffer_end_user_action(open->buffer);
  pump_until_idle(open);
  EXPECT_GT(open->highlight_slices, 1);
  EXPECT_GE(open->highlight_lines, 5000);
  EXPECT_EQ(tags_at(open->buffer, 4999, 1), std::vector<std::string>{"syn:brightblue"});

  // Typing "*/" right after it ends the region again at once.
  gtk_text_buffer_get_iter_at_line_offset(open->buffer, &end, 1, 2);
  gtk_text_buffer_begin_user_action(open->buffer);
  gtk_text_buffer_insert(open->buffer, &end, "*/", -1);
  gtk_text_buffer_end_user_action(open->buffer);
  pump_until_idle(open);
  EXPECT_GE(open->highlight_lines, 5000);  // every line's state changes back
  EXPECT_EQ(tags_at(open->buffer, 4999, 0), std::vector<std::string>{"syn:green"});
}

TEST_F(Highlighting, LongLinesPassTheRegionOn) {
  std::string text = "/* open\n" + std::string(30000, 'x') + " int\nint */ int\n";
  Document *doc = c_document(text);
  pump_until_idle(doc);
  EXPECT_TRUE(tags_at(doc->buffer, 1, 5).empty());
  EXPECT_EQ(tags_at(doc->buffer, 2, 0), std::vector<std::string>{"syn:brightblue"});
  EXPECT_EQ(tags_at(doc->buffer, 2, 8), std::vector<std::string>{"syn:green"});
}

TEST_F(Highlighting, PlainTextRemovesEveryColour) {
  Document *doc = c_document(c_file(300));
  pump_until_idle(doc);
  ASSERT_FALSE(tags_at(doc->buffer, 0, 0).empty());
  // Queues a new run on purpose, so that syntax_set() meets a pending job. The loop is not pumped
  // afterwards: the job must be cancelled and the tags gone by the time the call returns.
  type_at(doc->buffer, 0, "/*");
  ASSERT_NE(doc->highlight_source, 0u);
  syntax_set(doc, nullptr);
  EXPECT_EQ(doc->highlight_source, 0u);
  for (int line : {0, 1, 150, 299}) EXPECT_TRUE(tags_at(doc->buffer, line, 0).empty()) << line;
}

TEST_F(Highlighting, ADarkThemeRecoloursWithoutASlice) {
  Document *doc = c_document("int x;\n");
  pump_until_idle(doc);
  // The test keeps hold of the tag itself: a theme change alters its foreground in place, so the
  // text needs no new scan and the slice count stays as it was.
  GtkTextTag *green = gtk_text_tag_table_lookup(gtk_text_buffer_get_tag_table(doc->buffer), "syn:green");
  ASSERT_TRUE(green);
  auto colour = [&] {
    GdkRGBA *rgba = nullptr;
    g_object_get(green, "foreground-rgba", &rgba, nullptr);
    char *text = gdk_rgba_to_string(rgba);
    std::string out = text;
    g_free(text);
    gdk_rgba_free(rgba);
    return out;
  };
  EXPECT_EQ(colour(), "rgb(46,125,50)");  // #2e7d32
  int slices = doc->highlight_slices;
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
  EXPECT_TRUE(harness::wait_until([&] {
    while (gtk_events_pending()) gtk_main_iteration();
    return colour() == "rgb(152,195,121)";  // #98c379
  }));
  EXPECT_EQ(doc->highlight_source, 0u);
  EXPECT_EQ(doc->highlight_slices, slices);
  // The settings object is shared by the whole process, so the light theme is put back, and waited
  // for, before other tests check colours.
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", FALSE, nullptr);
  EXPECT_TRUE(harness::wait_until([&] {
    while (gtk_events_pending()) gtk_main_iteration();
    return colour() == "rgb(46,125,50)";
  }));
}

// GNU grep -oP counts the matches of line-bound patterns the same way.
TEST(FindMatches, CountsAgreeWithGrep) {
  std::string corpus;
  for (const char *f :
       {"/usr/share/nano/c.nanorc", "/usr/share/nano/python.nanorc", "/usr/share/nano/sh.nanorc"}) {
    char *text = nullptr;
    if (g_file_get_contents(f, &text, nullptr, nullptr)) corpus += text;
    g_free(text);
  }
  if (corpus.empty()) GTEST_SKIP() << "nano is not installed";
  harness::TempDir dir;
  dir.write("corpus", corpus);
  // The corpus is searched as one string while grep goes line by line, so ^ and $ have to match at
  // every line. "x*" also matches nothing at all; grep -o leaves out empty matches, and so must
  // the search.
  for (const char *pattern :
       {"\\w+", "[0-9]+", "^#.*", "\\bcolor\\b", "x*", "\\)$", "\\\\[<>]", "(?i)BRIGHT"}) {
    harness::RunResult r = harness::run_program({"grep", "-oP", pattern, dir.path() + "/corpus"});
    // With -o grep prints each match on a line of its own, so newlines count matches.
    size_t want = 0;
    for (char c : r.out) want += c == '\n';
    RegexPtr re = search_compile(pattern, true, true, nullptr);
    ASSERT_TRUE(re) << pattern;
    EXPECT_EQ(search_matches(re.get(), corpus).size(), want) << pattern;
  }
  RegexPtr literal = search_compile("a.b", false, true, nullptr);
  EXPECT_EQ(search_matches(literal.get(), "axb a.b").size(), 1u);
  RegexPtr regex = search_compile("a.b", true, true, nullptr);
  EXPECT_EQ(search_matches(regex.get(), "axb a.b").size(), 2u);
  RegexPtr caseless = search_compile("\u00c9t\u00e9", false, false, nullptr);
  std::vector<Match> m = search_matches(caseless.get(), "\u00e9t\u00e9 x \u00c9T\u00c9");
  ASSERT_EQ(m.size(), 2u);
  // The second word follows three letters, a space, an x and a space, so it starts at 6; in bytes
  // that would be 8, as each accented letter takes two.
  EXPECT_EQ(m[1].start, 6);  // characters, not bytes
  EXPECT_EQ(m[1].end, 9);
  RegexPtr groups = search_compile("(\\w+)-(\\w+)", true, true, nullptr);
  std::vector<Match> xy = search_matches(groups.get(), "x-y");
  ASSERT_EQ(xy.size(), 1u);
  EXPECT_EQ(replacement_text(groups.get(), "x-y", xy[0], "\\2+\\1", true), "y+x");
  // Without the regex flag the replacement is taken literally, backslashes included.
  EXPECT_EQ(replacement_text(groups.get(), "x-y", xy[0], "\\2+\\1", false), "\\2+\\1");
}

// Small steps over a subject that arrives in pieces find what one pass
// finds, also matches across lines and at the ends of steps.
TEST(FindMatches, StepsOverAGrowingTextAgreeWithOnePass) {
  std::string text;
  // Every seventh line ends in " wor" and every fifth is followed by a "d" line. Both happen when
  // i is a multiple of 35, which gives "wor\nd" nine matches across a line break.
  for (int i = 0; i < 300; i++)
    text +=
        "line " + std::to_string(i) + " caf\u00e9 word" + (i % 7 ? "" : " wor") + "\n" + (i % 5 ? "" : "d\n");
  struct Case {
    const char *pattern;
    bool regex;
  } cases[] = {{"word", false}, {"wor\nd", true}, {"\u00e9 w", false}, {"[a-z]+", true},
               {"\\d+$", true}, {"^d$", true},    {"o\\s+d", true},    {"x*", true}};
  for (const Case &c : cases) {
    RegexPtr re = search_compile(c.pattern, c.regex, true, nullptr);
    ASSERT_TRUE(re) << c.pattern;
    std::vector<Match> want = search_matches(re.get(), text);
    // A step of 1 byte is fed pieces of 4, which can end inside a match or between the two bytes
    // of an accented letter.
    for (size_t bytes : {1, 7, 64, 1000}) {
      std::string subject;
      SearchScan scan;
      scan.pattern = re.get();
      scan.subject = &subject;
      size_t fed = 0;
      int steps = 0;
      // The first step sees an empty subject that is not yet complete, and must ask for more
      // instead of finishing. complete is set only with the last piece, since until then a match
      // at the end could still grow. The step limit keeps a stuck scan from looping forever.
      while (!search_scan_step(scan, bytes) && steps++ < 100000) {
        size_t piece = std::min<size_t>(bytes * 3 + 1, text.size() - fed);
        subject.append(text, fed, piece);
        fed += piece;
        scan.complete = fed == text.size();
      }
      // The loop also ends at the step limit, so done tells a finished scan from an abandoned one.
      ASSERT_TRUE(scan.done) << c.pattern << " " << bytes;
      ASSERT_EQ(scan.matches.size(), want.size()) << c.pattern << " " << bytes;
      for (size_t i = 0; i < want.size(); i++) {
        EXPECT_EQ(scan.matches[i].start, want[i].start) << c.pattern << " " << bytes << " " << i;
        EXPECT_EQ(scan.matches[i].end, want[i].end) << c.pattern << " " << bytes << " " << i;
        // Byte and character offsets drift apart after each accented letter, so both are compared.
        EXPECT_EQ(scan.matches[i].byte_start, want[i].byte_start) << c.pattern << " " << bytes << " " << i;
      }
    }
  }
}

}  // namespace
