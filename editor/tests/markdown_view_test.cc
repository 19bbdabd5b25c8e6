// The Markdown view of ombel-edit as its user meets it under Xvfb: the page
// at opening, task boxes, links to the web, to headings and to other files,
// the outline and the refresh after a change on disk, and Copy.
#include <gtest/gtest.h>

#include <optional>

#include "editor_fixture.h"
#include "files.h"

namespace {

using namespace harness;
using editor_tests::EditorProgram;

struct Point {
  int x = 0, y = 0;
};

// Each channel is compared on its own and the bound is inclusive; the top byte of the pixel is
// ignored. With tolerance 10, a red of 0xa8 (168) matches from 158 to 178.
bool near(uint32_t pixel, int r, int g, int b, int tolerance) {
  auto close = [&](int a, int want) { return std::abs(a - want) <= tolerance; };
  return close((pixel >> 16) & 0xff, r) && close((pixel >> 8) & 0xff, g) && close(pixel & 0xff, b);
}

// The pixel is the colour drawn at 60 % or more over white, as thin
// glyph strokes are.
bool blended(uint32_t pixel, int r, int g, int b) {
  int got[] = {int((pixel >> 16) & 0xff), int((pixel >> 8) & 0xff), int(pixel & 0xff)}, want[] = {r, g, b};
  double lo = 2, hi = -1;
  for (int c = 0; c < 3; c++) {
    // A wanted channel above 215 is too close to white to yield a usable share, so it is compared
    // directly instead. For the accent blue 0xe4 (228), a 60 % blend over white gives about 239,
    // which is 11 away and still within the 12.
    if (255 - want[c] < 40) {
      if (std::abs(got[c] - want[c]) > 12) return false;
      continue;
    }
    // Solves got = 255 - alpha * (255 - want) for alpha. The task colour at 80 % is drawn as (185,
    // 140, 51), which gives 70/87, 115/144 and 204/255, each close to 0.8.
    double alpha = double(255 - got[c]) / (255 - want[c]);
    lo = std::min(lo, alpha);
    hi = std::max(hi, alpha);
  }
  // The channels must agree on one share, or the pixel is another colour: grey 128 against the
  // task colour gives 1.46 for red and 0.88 for green. If every wanted channel was close to white,
  // lo and hi keep their starting values 2 and -1 and the test passes on the direct comparisons
  // alone.
  return lo >= 0.6 && hi <= 1.05 && hi - lo < 0.08;
}

// The middle of the pixels of that colour near the first one found.
std::optional<Point> colour_at(const Image &img, int r, int g, int b, int tolerance = 10, int from_y = 0) {
  // Rows are scanned from the top and each from the left, so the first match is the topmost one,
  // and the leftmost in its row. Callers rely on this to get the first link of a page.
  std::optional<Point> first;
  int n = 0, sx = 0, sy = 0;
  for (int y = from_y; y < img.height; y++)
    for (int x = 0; x < img.width; x++) {
      if (!near(img.pixel(x, y), r, g, b, tolerance) && !blended(img.pixel(x, y), r, g, b)) continue;
      if (!first) first = Point{x, y};
      // Later matches farther away belong to something else of the same colour and would pull the
      // average off the target. With the first match at (100, 40), columns 88 to 112 and rows 40
      // to 52 count; y needs no lower bound because the scan goes downwards.
      if (std::abs(x - first->x) > 12 || y - first->y > 12) continue;
      sx += x;
      sy += y;
      n++;
    }
  if (!first) return {};
  // n is at least 1 here, since the first match is at distance 0 from itself and was counted.
  return Point{sx / n, sy / n};
}

constexpr int task_rgb[] = {0xa8, 0x6f, 0x00};  // the task colour of a light theme
constexpr int link_rgb[] = {0x15, 0x65, 0xc0};

// Each paragraph takes two source lines, the text and a blank one. The tests use 60 of them to
// push a heading or a link out of the visible part of the page.
std::string long_text(int lines) {
  std::string out;
  for (int i = 0; i < lines; i++) out += "Filler paragraph " + std::to_string(i) + ".\n\n";
  return out;
}

class MarkdownView : public EditorProgram {
 protected:
  // The window's picture once it holds the colour; its position there.
  std::optional<Point> wait_colour(unsigned long w, const int rgb[3], const std::string &shot = "") {
    // Stays empty if no match turns up within 8 seconds, so callers must check it before clicking.
    std::optional<Point> at;
    Image img;
    settle();  // no layout change after the colour was found
    wait_until(
        [&] {
          img = screenshot(display_, w);
          return !img.empty() && (at = colour_at(img, rgb[0], rgb[1], rgb[2]));
        },
        8000ms, 100ms);
    // Saved whether or not the colour was found, so a failed search leaves its last picture behind
    // too.
    if (!shot.empty() && !img.empty()) img.save_png(build_dir() + "/tests/" + shot);
    return at;
  }

  // The point is relative to the window, as are positions found in a screenshot of that window, so
  // a result of colour_at can be passed on unchanged.
  void click(unsigned long w, Point p) {
    xdotool(display_, {"mousemove", "--window", std::to_string(w), std::to_string(p.x), std::to_string(p.y),
                       "click", "1"});
  }

  // The check is an EXPECT because gtest's ASSERT macros need a function returning void. On
  // failure the caller gets 0 and the test goes on.
  unsigned long open_window(Process &p, const std::string &name) {
    unsigned long w = wait_for_window(display_, name + " - Ombel Edit");
    EXPECT_NE(w, 0u) << p.err();
    return w;
  }

  // A program that writes its arguments, one a line, to log.
  std::string recorder(const std::string &name, const std::string &log) {
    // The script appends, so repeated calls pile up in log and a test can tell one launch from
    // two. The path stands between single quotes in the script and must not contain one itself.
    return home_.write("bin/" + name, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + log + "'\n", 0755);
  }

  // Makes a recording script the default program for a scheme: a desktop entry runs it with the
  // address in place of %u, and mimeapps.list points the scheme at that entry.
  void handler_for(const std::string &scheme, const std::string &log) {
    std::string script = recorder(scheme + "-handler", log);
    home_.write(".local/share/applications/" + scheme + "-handler.desktop",
                "[Desktop Entry]\nType=Application\nName=" + scheme + "\nExec=" + script +
                    " %u\nMimeType=x-scheme-handler/" + scheme + ";\n");
    // The list is read back so that a second scheme adds to the first: after https and ssh it has
    // one group header and two lines. Appending works because [Default Applications] is the sole
    // group and the new line lands in it.
    std::string list = read_file(home_.config() + "/mimeapps.list").value_or("[Default Applications]\n");
    home_.write(".config/mimeapps.list",
                list + "x-scheme-handler/" + scheme + "=" + scheme + "-handler.desktop\n");
  }

  // Returns at the first non-empty content, or an empty string after 8 seconds. A file filled by
  // several writes could be caught between them.
  std::string wait_file(const std::string &path) {
    std::string text;
    wait_until([&] { return !(text = read_file(path).value_or("")).empty(); }, 8000ms, 50ms);
    return text;
  }
};

TEST_F(MarkdownView, OpensOnThePageAndRefusesPlainText) {
  work_.write("doc.md",
              "# Tasks\n\n- [ ] a\n- [x] b\n\nSee [the page](https://example.org/page).\n\n"
              "| a | b |\n|--|--|\n| 1 | 2 |\n\n```sh\necho hi\n```\n\n> quote\n\n---\n\nEnd.\n");
  work_.write("notes.txt", "plain\n");
  auto p = start({"doc.md"});
  unsigned long w = open_window(*p, "doc.md");
  EXPECT_TRUE(logged(*p, "markdown render doc.md (1 headings)")) << p->err();
  EXPECT_TRUE(logged(*p, "outline doc.md: Tasks"));
  EXPECT_TRUE(wait_colour(w, task_rgb, "ombel-edit-markdown-page.png")) << "no task box in the light colour";
  EXPECT_TRUE(wait_colour(w, link_rgb));
  // This second launch hands its file to the window already open and ends, which is why its exit
  // code can be checked while p still runs.
  RunResult r = run({"notes.txt"}, 5000ms);
  EXPECT_TRUE(r.exited(0)) << r.err;
  EXPECT_TRUE(name_becomes(w, "notes.txt - Ombel Edit"));
  // On a plain text tab Ctrl+E must leave a status message and no render line for that file.
  keys(w, "ctrl+e");
  EXPECT_TRUE(logged(*p, "status The viewer is for Markdown files")) << p->err();
  EXPECT_EQ(count(p->err(), "markdown render notes.txt"), 0u);
  // Back on the Markdown tab, Ctrl+E shows the source.
  keys(w, "ctrl+Tab");
  EXPECT_TRUE(name_becomes(w, "doc.md - Ombel Edit"));
  // The whole display is kept as the reference, and the wait below compares whole displays as
  // well; comparing with a picture of the window alone would differ from the start.
  Image page = settle();
  keys(w, "ctrl+e");
  EXPECT_TRUE(wait_until([&] { return screenshot(display_).pixels != page.pixels; }, 5000ms, 100ms));
  save_screenshot(w, "ombel-edit-markdown-source.png");
  quit(*p, w);
}

TEST_F(MarkdownView, TaskBoxesToggleInOneUndoStep) {
  std::string path = work_.write("doc.md", "- [ ] a\n");
  auto p = start({"doc.md"});
  unsigned long w = open_window(*p, "doc.md");
  auto box = wait_colour(w, task_rgb);
  ASSERT_TRUE(box) << p->err();
  click(w, *box);
  // The opening logged the first render, so the click has to bring a second one.
  EXPECT_TRUE(logged(*p, "markdown render doc.md (0 headings)", 2)) << p->err();
  keys(w, "ctrl+e");
  save_nth(*p, w, 1);
  EXPECT_EQ(read_file(path).value_or(""), "- [x] a\n");
  // A single undo has to restore the file exactly; if the toggle were recorded as a deletion and
  // an insertion, one Ctrl+Z would leave the line half changed.
  keys(w, "ctrl+z");
  save_nth(*p, w, 2);
  EXPECT_EQ(read_file(path).value_or(""), "- [ ] a\n");
  quit(*p, w);

  // Started only after the first program has quit, as a launch beside a running one would hand its
  // file over instead of opening its own window.
  auto ro = start({"-r", "doc.md"});
  w = open_window(*ro, "doc.md");
  box = wait_colour(w, task_rgb);
  ASSERT_TRUE(box) << ro->err();
  click(w, *box);
  EXPECT_TRUE(logged(*ro, "status Read only")) << ro->err();
  // Still the one render from opening: the refused click changed nothing that needed drawing
  // again.
  EXPECT_EQ(count(ro->err(), "markdown render doc.md"), 1u);
  quit(*ro, w);
  EXPECT_EQ(read_file(path).value_or(""), "- [ ] a\n");
}

TEST_F(MarkdownView, WebLinksGoToTheirHandlerAndOtherSchemesAsk) {
  full_leak_stacks_ = true;  // GTK's own leak in showing an address
  std::string log = home_.home() + "/handler.log", ssh_log = home_.home() + "/ssh.log";
  handler_for("https", log);
  handler_for("ssh", ssh_log);
  work_.write("web.md", "[the page](https://example.org/page)\n");
  work_.write("ssh.md", "[a host](ssh://host/x)\n");
  work_.write("prog.md", "[run me](tool)\n");
  // A program, not a script: a script is text and opens in the editor.
  ASSERT_TRUE(save_file_atomic(in_work("tool"), read_file("/bin/true").value_or(""), 0755));
  // One window for each, as each is opened from the file manager.
  auto first_link = [&](const std::string &file, std::unique_ptr<Process> &p) {
    p = start({file});
    unsigned long w = open_window(*p, file);
    auto link = wait_colour(w, link_rgb);
    EXPECT_TRUE(link) << p->err();
    return std::make_pair(w, link.value_or(Point{}));
  };
  std::unique_ptr<Process> p;
  auto [w, link] = first_link("web.md", p);
  click(w, link);
  EXPECT_EQ(wait_file(log), "https://example.org/page\n") << p->err();
  quit(*p, w);

  std::tie(w, link) = first_link("ssh.md", p);
  click(w, link);
  EXPECT_TRUE(logged(*p, "ask Open \u201cssh://host/x\u201d?")) << p->err();
  save_root("ombel-edit-markdown-ask.png");
  xdotool(display_, {"key", "Return"});  // the default: Cancel
  // The dialog has to be gone before the link is clicked again, or the click could meet the dialog
  // instead of the page.
  EXPECT_TRUE(wait_until([&] { return visible_windows_of_class() == 1; }, 5000ms));
  click(w, link);
  EXPECT_TRUE(logged(*p, "ask Open \u201cssh://host/x\u201d?", 2));
  settle();
  xdotool(display_, {"key", "alt+o"});
  // Exactly one line also proves the cancelled question: had Return opened the address, the log
  // would hold it twice.
  EXPECT_EQ(wait_file(ssh_log), "ssh://host/x\n") << p->err();
  quit(*p, w);

  std::tie(w, link) = first_link("prog.md", p);
  click(w, link);
  // The link's target is relative, and the message shows it resolved against the folder of
  // prog.md.
  EXPECT_TRUE(logged(*p, "status Not opened: " + in_work("tool") + " is a program")) << p->err();
  quit(*p, w);
}

TEST_F(MarkdownView, HeadingLinksAndLinksToOtherFilesKeepTheReadingPlace) {
  std::string doc = work_.write("doc.md", "[go](#install)\n\n[other](other.md#usage)\n\n" + long_text(60) +
                                              "# Install\n\n" + long_text(60));
  std::string other = work_.write(
      "other.md", "# Other\n\n[back](doc.md)\n\n" + long_text(60) + "## Usage\n\n" + long_text(60));
  auto p = start({"doc.md"});
  unsigned long w = open_window(*p, "doc.md");
  auto link = wait_colour(w, link_rgb);
  ASSERT_TRUE(link) << p->err();
  click(w, *link);
  save_screenshot(w, "ombel-edit-markdown-anchor.png");
  // Scrolled: the link is no longer at the top.
  EXPECT_TRUE(wait_until(
      [&] {
        // Either outcome means the page moved: no link colour in sight, or the topmost one at
        // another height.
        auto now = colour_at(screenshot(display_, w), link_rgb[0], link_rgb[1], link_rgb[2]);
        return !now || now->y != link->y;
      },
      5000ms, 100ms));
  keys(w, "ctrl+e");
  // The typed letter marks where the cursor stands in the source, making the reading place visible
  // in the saved file.
  type(w, "Z");
  ASSERT_TRUE(name_becomes(w, "*doc.md - Ombel Edit"));
  save_nth(*p, w, 1);
  // The newline before Z shows that the cursor was at the very start of the heading's line.
  EXPECT_NE(read_file(doc).value_or("").find("\nZ# Install\n"), std::string::npos)
      << read_file(doc).value_or("").substr(0, 300);
  quit(*p, w);
}

TEST_F(MarkdownView, ALinkToAnotherFileOpensItAtItsHeading) {
  work_.write("doc.md", "[go](#install)\n\n[other](other.md#usage)\n\n# Install\n");
  std::string other = work_.write(
      "other.md", "# Other\n\n[back](doc.md)\n\n" + long_text(60) + "## Usage\n\n" + long_text(60));
  auto p = start({"doc.md"});
  unsigned long w = open_window(*p, "doc.md");
  auto link = wait_colour(w, link_rgb);
  ASSERT_TRUE(link) << p->err();
  // The second link, in the paragraph below.
  auto second = colour_at(screenshot(display_, w), link_rgb[0], link_rgb[1], link_rgb[2], 10, link->y + 12);
  ASSERT_TRUE(second);
  click(w, *second);
  EXPECT_TRUE(name_becomes(w, "other.md - Ombel Edit")) << p->err();
  EXPECT_TRUE(logged(*p, "markdown render other.md (2 headings)"));
  // Scrolled to Usage: the link at the top of other.md is out of sight.
  EXPECT_TRUE(
      wait_until([&] { return !colour_at(screenshot(display_, w), link_rgb[0], link_rgb[1], link_rgb[2]); },
                 8000ms, 100ms))
      << p->err();
  keys(w, "ctrl+e");
  type(w, "Z");
  ASSERT_TRUE(name_becomes(w, "*other.md - Ombel Edit"));
  save_nth(*p, w, 1);
  std::string saved = read_file(other).value_or("");
  EXPECT_NE(saved.find("\nZ## Usage\n"), std::string::npos) << saved;
  quit(*p, w);
}

TEST_F(MarkdownView, TheOutlineAndTheRefreshAfterAChangeOnDisk) {
  std::string path =
      work_.write("doc.md", "---\n# not\n---\n```\n# comment\n```\n# Atx\n\nSetext\n---\n\ntext\n");
  auto p = start({"doc.md"});
  unsigned long w = open_window(*p, "doc.md");
  EXPECT_TRUE(logged(*p, "outline doc.md: Atx|Setext")) << p->err();
  EXPECT_TRUE(logged(*p, "markdown render doc.md (2 headings)"));
  settle();
  save_screenshot(w, "ombel-edit-markdown-outline.png");
  save_file_atomic(path, "# Atx\n\nSetext\n---\n\n## New\n");
  EXPECT_TRUE(logged(*p, "outline doc.md: Atx|Setext|New")) << p->err();
  EXPECT_TRUE(logged(*p, "markdown render doc.md (3 headings)"));
  // One render for opening and one for the change on disk; a further one would mean the page was
  // drawn twice for the same text.
  EXPECT_EQ(count(p->err(), "ombel-edit: markdown render "), 2u);
  keys(w, "ctrl+e");
  // With the source showing, a change on disk updates the outline but must not render the hidden
  // page, so the count below stays at 2.
  save_file_atomic(path, "# Atx\n\n## Newer\n");
  EXPECT_TRUE(logged(*p, "outline doc.md: Atx|Newer")) << p->err();
  EXPECT_EQ(count(p->err(), "ombel-edit: markdown render "), 2u);
  // F9 hides the outline, and the setting is kept.
  keys(w, "F9");
  EXPECT_TRUE(
      wait_until([&] { return keyfile_bool(conf().get(), "edit", "outline", true) == false; }, 5000ms));
  quit(*p, w);
}

TEST_F(MarkdownView, CopyPutsTheCodeOnTheClipboard) {
  work_.write("code.md", "```sh\necho \"copied\"\nls\n```\n");
  auto p = start({"code.md"});
  unsigned long w = open_window(*p, "code.md");
  EXPECT_TRUE(logged(*p, "markdown render code.md (0 headings)"));
  // The Copy button's text has the theme's accent colour.
  constexpr int accent[] = {0x35, 0x84, 0xe4};
  auto copy = wait_colour(w, accent);
  ASSERT_TRUE(copy) << "no Copy button";
  click(w, *copy);
  EXPECT_TRUE(logged(*p, "status Code copied")) << p->err();
  RunOptions o = run_options();
  o.timeout = 5000ms;
  // Read while the editor is still running, because under X11 the owner of a selection supplies
  // its contents.
  RunResult r = run_program({"xclip", "-o", "-selection", "clipboard"}, o);
  // The block's last line break is not copied, though the one between its two lines is.
  EXPECT_EQ(r.out, "echo \"copied\"\nls");
  quit(*p, w);
}

}  // namespace
