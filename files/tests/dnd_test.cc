// The clipboard with xclip as the other program, the drag action table and
// the drag icon.
#include <gtest/gtest.h>

#include <cstring>

#include "files_window.h"
#include "glib/keyfile.h"
#include "gtk_world.h"
#include "harness.h"
#include "ops_world.h"

namespace {

using namespace files_test;

// The text form is a verb line, "cut" or "copy", then one URI per line, with no newline after the
// last one. The parser takes that form back and must put up with looser input from other programs:
// CR LF line ends, blank lines and spaces around a line.
TEST(CopiedFiles, TextAndParse) {
  GList *files = nullptr;
  files = g_list_append(files, g_file_new_for_path("/tmp/a b.txt"));
  files = g_list_append(files, g_file_new_for_path("/tmp/c"));
  // The space in "a b.txt" comes out as %20 because the lines are URIs, not paths.
  EXPECT_EQ(copied_files_text(true, files), "cut\nfile:///tmp/a%20b.txt\nfile:///tmp/c");
  EXPECT_EQ(copied_files_text(false, nullptr), "copy");
  g_list_free_full(files, g_object_unref);
  // Starting from true makes the "copy" case prove that the parser writes the flag; the second
  // parse then has to turn it from false back to true.
  bool cut = true;
  // The verb ends in CR LF, an empty line sits between the URIs and the second URI is padded on
  // both sides, yet exactly two bare URIs must come out.
  const char copy[] = "copy\r\nfile:///x\n\n  file:///y  \n";
  EXPECT_EQ(copied_files_parse(copy, strlen(copy), &cut), (std::vector<std::string>{"file:///x", "file:///y"}));
  EXPECT_FALSE(cut);
  const char cut_text[] = " cut \nfile:///z";
  EXPECT_EQ(copied_files_parse(cut_text, strlen(cut_text), &cut), std::vector<std::string>{"file:///z"});
  EXPECT_TRUE(cut);
}

// One row per situation of a drag, with the single action the rule must pick from those offered.
// With everything offered the file system decides between move and copy; the trash, the items' own
// folder and a refusal override that.
TEST(DragAction, TheChoiceTable) {
  // N, the zero action, means that the drop is not taken. The casts here and below are needed
  // because combining C enum values gives an int in C++.
  constexpr auto C = GDK_ACTION_COPY, M = GDK_ACTION_MOVE, L = GDK_ACTION_LINK, N = GdkDragAction(0);
  auto all = GdkDragAction(C | M | L);
  struct Case {
    const char *what;
    DragFacts f;
    GdkDragAction expected;
  };
  // Sets only the offered actions and the file system flag; the other facts keep the defaults of
  // DragFacts, so a row changes just what it is about.
  auto facts = [](GdkDragAction offered, bool same_fs = false) {
    DragFacts f;
    f.offered = offered;
    f.same_filesystem = same_fs;
    return f;
  };
  // Takes the facts by value and returns the changed copy, so a row can be written as one
  // expression.
  auto with = [](DragFacts f, auto change) {
    change(f);
    return f;
  };
  // What is offered matters as much as the target. Onto the items' own folder, everything offered
  // gives N but copy alone gives C. Into the trash, everything gives M and copy alone N; out of
  // the trash, everything gives C and copy alone N.
  const Case cases[] = {
      {"one file system", facts(all, true), M},
      {"another file system", facts(all, false), C},
      {"Control: copy only", facts(C), C},
      {"Shift+Control: link only", facts(L), L},
      {"Shift: move only", facts(M), M},
      {"into itself", with(facts(all, true), [](DragFacts &f) { f.refused = true; }), N},
      {"onto its own folder", with(facts(all, true), [](DragFacts &f) { f.all_in_target = true; }), N},
      {"move onto its own folder", with(facts(M), [](DragFacts &f) { f.all_in_target = true; }), N},
      {"copy onto its own folder", with(facts(C), [](DragFacts &f) { f.all_in_target = true; }), C},
      {"to the trash", with(facts(all), [](DragFacts &f) { f.target_trash = true; }), M},
      {"copy to the trash", with(facts(C), [](DragFacts &f) { f.target_trash = true; }), N},
      {"out of the trash", with(facts(all), [](DragFacts &f) { f.window_trash = true; }), C},
      {"out of the trash, copy only", with(facts(C), [](DragFacts &f) { f.window_trash = true; }), N},
      {"copy and link", facts(GdkDragAction(C | L)), C},
      {"nothing offered", facts(N), N},
  };
  // The loop reports one and the same source line for any failing row, so the row's text is
  // streamed to tell them apart.
  for (const Case &c : cases) EXPECT_EQ(drag_action_rule(c.f), c.expected) << c.what;
}

// The surface is 14 pixels larger than the 64 x 48 icon on both axes: 78 x 62. The offset puts the
// origin at (32, 38), the middle of an icon lying at the left edge and 14 pixels down: 64 / 2 and
// 14 + 48 / 2.
TEST(DragIcon, BadgeCountsTheItems) {
  GdkPixbuf *icon = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 64, 48);
  gdk_pixbuf_fill(icon, 0x2050d0ff);
  cairo_surface_t *s = drag_icon_surface(icon, 3);
  ASSERT_EQ(cairo_image_surface_get_width(s), 78);
  ASSERT_EQ(cairo_image_surface_get_height(s), 62);
  double dx = 0, dy = 0;
  cairo_surface_get_device_offset(s, &dx, &dy);
  EXPECT_EQ(dx, -32);
  EXPECT_EQ(dy, -38);
  // Cairo requires a flush before the pixels are read directly.
  cairo_surface_flush(s);
  auto pixel = [&](int x, int y) {
    // The stride is in bytes and may include padding, so the row is found by byte arithmetic
    // before it is read as 32-bit pixels. The mask drops the alpha byte and leaves RGB.
    const unsigned char *row = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s);
    return reinterpret_cast<const uint32_t *>(row)[x] & 0xffffff;
  };
  // Column 57 is just left of the 16 x 16 square scanned below for the digit, so the badge's own
  // colour is seen here and not the text.
  EXPECT_EQ(pixel(66 - 9, 12), 0xf09609u) << std::hex << pixel(57, 12);
  // Only pure white pixels count. The exact glyph depends on the font and its smoothing, hence a
  // low threshold instead of an exact number.
  int white = 0;
  for (int y = 4; y < 20; y++)
    for (int x = 58; x < 74; x++) white += pixel(x, y) == 0xffffff;
  EXPECT_GT(white, 5) << "the digit";
  const unsigned char *row30 = cairo_image_surface_get_data(s) + 30 * cairo_image_surface_get_stride(s);
  // Alpha is the top byte of the pixel. The fill is opaque, so 255 * 0.85 = 216.75 is expected and
  // the tolerance accepts 216 or 217.
  uint32_t alpha = reinterpret_cast<const uint32_t *>(row30)[10] >> 24;
  EXPECT_NEAR(double(alpha), 255 * 0.85, 1.0) << "the icon at 0.85";
  cairo_surface_destroy(s);
  cairo_surface_t *one = drag_icon_surface(icon, 1);
  cairo_surface_flush(one);
  const unsigned char *top = cairo_image_surface_get_data(one) + 12 * cairo_image_surface_get_stride(one);
  // The whole word is compared, without the RGB mask, so the pixel must be fully transparent and
  // not merely black.
  EXPECT_EQ(reinterpret_cast<const uint32_t *>(top)[66 - 9], 0u) << "no badge for one item";
  cairo_surface_destroy(one);
  g_object_unref(icon);
}

// ---- the clipboard ----

// Runs xclip on the test display, serving the main loop meanwhile.
harness::RunResult xclip(const std::vector<std::string> &args, const std::string &input = "") {
  std::vector<std::string> argv = {"xclip"};
  argv.insert(argv.end(), args.begin(), args.end());
  harness::RunOptions ro;
  // The display's variables are merged over the inherited environment, so xclip connects to the
  // test display and still finds its other settings.
  ro.env = harness::Env::inherit().merge(display->env());
  ro.stdin_data = input;
  harness::Process p(argv, ro);
  // When this process owns the clipboard, xclip's request is answered from this main loop.
  // Blocking in wait() without pumping would leave both sides waiting for each other.
  harness::wait_until(
      [&] {
        pump();
        return !p.running();
      },
      10000ms, 5ms);
  return p.wait();
}

// Adds windows on chosen folders and selection by name to the file operation fixture, so a test
// can press copy, cut and paste keys in one window and look at the result in another.
class Clipboard : public FileOps {
 protected:
  // The caller's folder reference is dropped right after the window is made. The caller ends the
  // window with gtk_widget_destroy on its window widget.
  FilesWindow *window_on(const std::string &dir) {
    GFile *folder = g_file_new_for_path(dir.c_str());
    FilesWindow *w = files_window_new(folder);
    g_object_unref(folder);
    settled(w);
    return w;
  }
  // Tries again until the row exists, because a file written a moment ago may not have reached the
  // window yet. The assertion returns from this helper only, so the calling test goes on after a
  // failure.
  void select(FilesWindow *w, const char *name) {
    ASSERT_TRUE(harness::wait_until([&] {
      pump();
      return settled(w) && select_by_name(w, name);
    }));
  }
};

// Two directions: first this program owns the clipboard and xclip reads it, then a second xclip
// owns it and this program pastes from it.
TEST_F(Clipboard, CopyIsReadByOtherProgramsAndACutFromThemMoves) {
  std::string a = write("a.txt", "a");
  select(w_, "a.txt");
  press_key(w_, GDK_KEY_c, GDK_CONTROL_MASK);
  harness::RunResult r = xclip({"-selection", "clipboard", "-t", "x-special/gnome-copied-files", "-o"});
  EXPECT_TRUE(r.exited(0)) << r.err;
  GCharPtr uri(g_filename_to_uri(a.c_str(), nullptr, nullptr));
  EXPECT_EQ(r.out, std::string("copy\n") + uri.get());
  // The same copy must also be offered as a plain URI list. Only the presence of the URI is
  // checked, since that format has its own line ends.
  r = xclip({"-selection", "clipboard", "-t", "text/uri-list", "-o"});
  EXPECT_NE(r.out.find(uri.get()), std::string::npos) << r.out;

  // A cut put by another program, pasted in another window, moves the file.
  mkdir(path("b").c_str(), 0755);
  FilesWindow *other = window_on(path("b"));
  harness::RunOptions ro;
  ro.env = harness::Env::inherit().merge(display->env());
  ro.stdin_data = std::string("cut\n") + uri.get();
  // Not run through the xclip helper: this one has to go on serving the selection until the paste
  // has read it, so its Process object lives to the end of the test.
  harness::Process owner({"xclip", "-selection", "clipboard", "-t", "x-special/gnome-copied-files", "-i"}, ro);
  // Ownership changes some time after the process starts, and until then a read still returns this
  // program's own "copy" text. Waiting for data alone would end too early, so the first three
  // bytes must be "cut"; the length check keeps memcmp inside the data.
  ASSERT_TRUE(harness::wait_until([&] {
    pump();
    GtkSelectionData *sd =
        gtk_clipboard_wait_for_contents(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), files_clipboard_atom());
    bool theirs = sd && gtk_selection_data_get_length(sd) > 3 &&
                  !memcmp(gtk_selection_data_get_data(sd), "cut", 3);
    if (sd) gtk_selection_data_free(sd);
    return theirs;
  }));
  press_key(other, GDK_KEY_v, GDK_CONTROL_MASK);
  ASSERT_TRUE(harness::wait_until([&] {
    pump();
    return exists(path("b/a.txt"));
  }));
  // The target can exist before the source is removed, so the operation must have finished before
  // the source is looked for.
  EXPECT_TRUE(ops_finished());
  EXPECT_FALSE(exists(a));
  gtk_widget_destroy(other->window);
}

TEST_F(Clipboard, TextPathsPasteCopiesAndACutHereMovesOnce) {
  std::string a = write("a.txt", "a");
  mkdir(path("b").c_str(), 0755);
  mkdir(path("c").c_str(), 0755);
  FilesWindow *b = window_on(path("b"));
  // The text holds two paths, one per line, and the second names nothing. The listing of b
  // afterwards must show a.txt alone.
  gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), (a + "\n" + path("missing")).c_str(), -1);
  press_key(b, GDK_KEY_v, GDK_CONTROL_MASK);
  ASSERT_TRUE(harness::wait_until([&] {
    pump();
    return exists(path("b/a.txt"));
  }));
  EXPECT_TRUE(ops_finished());
  // Plain text carries no verb, so the paste must be a copy and leave the source where it is.
  EXPECT_TRUE(exists(a));
  EXPECT_EQ(names_in(path("b")), std::vector<std::string>{"a.txt"});

  select(w_, "a.txt");
  press_key(w_, GDK_KEY_x, GDK_CONTROL_MASK);
  FilesWindow *c = window_on(path("c"));
  press_key(c, GDK_KEY_v, GDK_CONTROL_MASK);
  ASSERT_TRUE(harness::wait_until([&] {
    pump();
    return exists(path("c/a.txt"));
  }));
  EXPECT_TRUE(ops_finished());
  EXPECT_FALSE(exists(a));
  // The cut is spent: a second paste finds nothing.
  press_key(b, GDK_KEY_v, GDK_CONTROL_MASK);
  // The paste's requests were answered before this round trip's.
  g_free(gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD)));
  EXPECT_TRUE(ops_finished());
  // A second paste that still acted would have to change b or take the file out of c, so both are
  // checked.
  EXPECT_EQ(names_in(path("b")), std::vector<std::string>{"a.txt"});
  EXPECT_EQ(read_file(path("c/a.txt")), "a");
  // After the cut has been pasted, the clipboard no longer offers the file format at all, so other
  // programs cannot paste it again either.
  EXPECT_FALSE(gtk_clipboard_wait_is_target_available(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD),
                                                      files_clipboard_atom()));
  gtk_widget_destroy(b->window);
  gtk_widget_destroy(c->window);
}

}  // namespace
