// Documents as the user meets them: saving in the file's own line ends and
// encoding, changes on disk, tab names, the save question, read-only files
// and Edit as Root.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "editor_fixture.h"

namespace {

using namespace harness;
using editor_tests::EditorProgram;
using editor_tests::lines;

class Documents : public EditorProgram {
 protected:
  RunResult shell(const std::string &cmd) {
    RunOptions o;
    o.cwd = work_.path();
    return run_program({"sh", "-c", cmd}, o);
  }

  bool same_bytes(const std::string &a, const std::string &b) {
    RunOptions o;
    o.cwd = work_.path();
    return run_program({"cmp", a, b}, o).exited(0);
  }

  // Ctrl+S, then the status line of the n-th save.
  void save(Process &p, unsigned long w, const std::string &status, size_t n) {
    keys(w, "ctrl+s");
    ASSERT_TRUE(logged(p, "status " + status, n)) << p.err();
  }

  // Quits, answering "Close without Saving" to each of the questions.
  void quit_discarding(Process &p, unsigned long w, size_t questions) {
    keys(w, "ctrl+q");
    for (size_t i = 1; i <= questions; i++) {
      ASSERT_TRUE(wait_until([&] { return count(p.err(), "ombel-edit: question ") >= i; }, 8000ms, 50ms));
      settle();
      xdotool(display_, {"key", "alt+w"});
    }
    RunResult r = p.wait(10000ms);
    EXPECT_TRUE(r.exited(0)) << r.err;
  }

  static constexpr const char *reloaded = "status Reloaded: the file changed on disk";
  static constexpr const char *changed_bar =
      "bar This file changed on disk, and your changes are not saved. | _Keep Mine | _Reload";
  static constexpr const char *deleted_bar = "bar This file was deleted or moved. Save to keep it.";
};

TEST_F(Documents, SaveWritesTheFilesOwnLineEndsAndEncoding) {
  ASSERT_TRUE(shell("printf 'a\\r\\nb\\nc\\r\\n' > mix.txt && unix2dos -q -n mix.txt mix.want").exited(0));
  ASSERT_TRUE(shell("printf 'a\\nb\\r\\nc\\n' > lf.txt && cp lf.txt lf.want").exited(0));
  ASSERT_TRUE(shell("printf 'caf\\303\\251\\n' | iconv -f UTF-8 -t ISO-8859-1 > latin1.txt && cp latin1.txt "
                    "latin1.want")
                  .exited(0));
  auto p = start({"mix.txt", "lf.txt", "latin1.txt"});
  unsigned long w = wait_for_window(display_, "latin1.txt - Ombel Edit");
  ASSERT_NE(w, 0u) << p->err();
  struct Case {
    const char *tab, *file, *want;
  } cases[] = {{"alt+1", "mix.txt", "mix.want"},
               {"alt+2", "lf.txt", "lf.want"},
               {"alt+3", "latin1.txt", "latin1.want"}};
  size_t saves = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    keys(w, c.tab);
    ASSERT_TRUE(name_becomes(w, std::string(c.file) + " - Ombel Edit"));
    save(*p, w, "Saved", ++saves);
    EXPECT_TRUE(same_bytes(c.file, c.want)) << text_of(c.file);
  }
  EXPECT_FALSE(same_bytes("mix.txt", "lf.want"));  // the witness tells the two apart

  // A euro sign does not fit: UTF-8 from then on, with the note kept in view.
  // The sign is outside the keymap: bound for good first, as xdotool's own
  // short-lived binding may be undone before the editor reads the key.
  RunOptions xo;
  xo.env.merge(display_.env());
  ASSERT_TRUE(run_program({"xmodmap", "-e", "keycode any = EuroSign"}, xo).exited(0));
  keys(w, "EuroSign");
  ASSERT_TRUE(name_becomes(w, "*latin1.txt - Ombel Edit"));
  const char *fell_back = "status Saved as UTF-8: the text does not fit in ISO-8859-1";
  keys(w, "ctrl+s");
  ASSERT_TRUE(logged(*p, fell_back));
  EXPECT_TRUE(name_becomes(w, "latin1.txt - Ombel Edit"));
  EXPECT_EQ(text_of("latin1.txt"),
            "\u20ac"
            "caf\xc3\xa9\n");
  save_screenshot(w, "ombel-edit-utf8-fallback.png");
  keys(w, "x");
  save(*p, w, "Saved", saves + 1);
  EXPECT_EQ(text_of("latin1.txt"), "\u20acxcaf\xc3\xa9\n");
  EXPECT_EQ(count(p->err(), fell_back), 1u);
  quit(*p, w);
}

TEST_F(Documents, ByteOrderMarkStaysFirstWhenTheStartIsEdited) {
  ASSERT_TRUE(shell("printf '\\357\\273\\277abc\\n' > bom.txt").exited(0));
  auto p = start({"bom.txt"});
  unsigned long w = wait_for_window(display_, "bom.txt - Ombel Edit");
  ASSERT_NE(w, 0u) << p->err();
  keys(w, "ctrl+Home");
  keys(w, "X");
  ASSERT_TRUE(name_becomes(w, "*bom.txt - Ombel Edit"));
  save(*p, w, "Saved", 1);
  EXPECT_EQ(text_of("bom.txt"), "\xef\xbb\xbfXabc\n");
  quit(*p, w);
}

TEST_F(Documents, ChangesOnDiskReloadOrRaiseABar) {
  work_.write("a.txt", "one\n");
  work_.write("b.txt", "b1\n");
  work_.write("c.txt", "c1\n");
  auto p = start({"a.txt"});
  unsigned long w = wait_for_window(display_, "a.txt - Ombel Edit");
  ASSERT_NE(w, 0u) << p->err();

  // An unmodified tab takes the new text.
  ASSERT_TRUE(save_file_atomic(in_work("a.txt"), "two\n"));
  ASSERT_TRUE(logged(*p, reloaded)) << p->err();
  keys(w, "ctrl+Home");
  keys(w, "x");
  save(*p, w, "Saved", 1);
  EXPECT_EQ(text_of("a.txt"), "xtwo\n");

  // A modified tab gets the bar; Keep Mine keeps the buffer.
  ASSERT_TRUE(run({"b.txt"}, 5000ms).exited(0));
  ASSERT_TRUE(name_becomes(w, "b.txt - Ombel Edit"));
  keys(w, "m");
  ASSERT_TRUE(name_becomes(w, "*b.txt - Ombel Edit"));
  ASSERT_TRUE(save_file_atomic(in_work("b.txt"), "b2\n"));
  ASSERT_TRUE(logged(*p, changed_bar)) << p->err();
  save_screenshot(w, "ombel-edit-changed-bar.png");
  settle();
  xdotool(display_, {"key", "alt+k"});
  ASSERT_TRUE(logged(*p, "bar closed"));
  EXPECT_EQ(window_name(w), "*b.txt - Ombel Edit");
  size_t checks = count(p->err(), "ombel-edit: check b.txt\n");
  save(*p, w, "Saved", 2);
  EXPECT_EQ(text_of("b.txt"), "mb1\n");
  // The check after the save finds its own bytes, even with new changes.
  keys(w, "n");
  ASSERT_TRUE(logged(*p, "check b.txt", checks + 1));
  EXPECT_EQ(count(p->err(), changed_bar), 1u);

  // Reload takes the disk text.
  ASSERT_TRUE(save_file_atomic(in_work("b.txt"), "b3\n"));
  ASSERT_TRUE(logged(*p, changed_bar, 2)) << p->err();
  settle();
  xdotool(display_, {"key", "alt+r"});
  ASSERT_TRUE(logged(*p, reloaded, 2));
  EXPECT_TRUE(name_becomes(w, "b.txt - Ombel Edit"));
  keys(w, "ctrl+Home");
  keys(w, "z");
  save(*p, w, "Saved", 3);
  EXPECT_EQ(text_of("b.txt"), "zb3\n");

  // Deleted: the bar and a modified tab; the same bytes back remove the bar only.
  ASSERT_TRUE(run({"c.txt"}, 5000ms).exited(0));
  ASSERT_TRUE(name_becomes(w, "c.txt - Ombel Edit"));
  ASSERT_EQ(unlink(in_work("c.txt").c_str()), 0);
  ASSERT_TRUE(logged(*p, deleted_bar)) << p->err();
  EXPECT_TRUE(name_becomes(w, "*c.txt - Ombel Edit"));
  save_screenshot(w, "ombel-edit-deleted-bar.png");
  size_t closed = count(p->err(), "ombel-edit: bar closed\n");
  work_.write("c.txt", "c1\n");
  ASSERT_TRUE(logged(*p, "bar closed", closed + 1));
  EXPECT_EQ(window_name(w), "*c.txt - Ombel Edit");
  EXPECT_EQ(count(p->err(), reloaded), 2u);

  // A tab on a file that does not exist yet takes it once it is made.
  ASSERT_TRUE(run({"new.txt"}, 5000ms).exited(0));
  ASSERT_TRUE(name_becomes(w, "new.txt - Ombel Edit"));
  work_.write("new.txt", "fresh\n");
  ASSERT_TRUE(logged(*p, reloaded, 3)) << p->err();
  keys(w, "ctrl+Home");
  keys(w, "q");
  save(*p, w, "Saved", 4);
  EXPECT_EQ(text_of("new.txt"), "qfresh\n");
  quit_discarding(*p, w, 1);  // c.txt
}

TEST_F(Documents, UntitledTabsTakeTheSmallestFreeNumber) {
  auto p = start({});
  unsigned long w = wait_for_window(display_, "Untitled - Ombel Edit");
  ASSERT_NE(w, 0u) << p->err();
  struct Step {
    const char *keys, *title;
  } steps[] = {
      {"ctrl+n", "Untitled 2"}, {"ctrl+n", "Untitled 3"}, {"alt+2", "Untitled 2"},
      {"ctrl+w", "Untitled 3"}, {"ctrl+n", "Untitled 2"},
  };
  for (const Step &s : steps) {
    keys(w, s.keys);
    EXPECT_TRUE(name_becomes(w, std::string(s.title) + " - Ombel Edit")) << s.keys << ": " << window_name(w);
  }
  quit(*p, w);

  // Closing the last tab leaves an empty one.
  work_.write("a.txt", lines(5));
  p = start({"a.txt"});
  w = wait_for_window(display_, "a.txt - Ombel Edit");
  ASSERT_NE(w, 0u) << p->err();
  keys(w, "ctrl+w");
  EXPECT_TRUE(name_becomes(w, "Untitled - Ombel Edit"));
  keys(w, "ctrl+n");
  EXPECT_TRUE(name_becomes(w, "Untitled 2 - Ombel Edit"));
  quit(*p, w);
  KeyFilePtr kf = conf();
  ASSERT_TRUE(kf);
  EXPECT_EQ(string_list(kf.get(), "session", "files"), std::vector<std::string>{});
}

TEST_F(Documents, MiddleButtonAndCloseButtonCloseTheirTab) {
  work_.write("a.txt", "alpha\n");
  work_.write("b.txt", "beta\n");
  work_.write("c.txt", "gamma\n");
  auto p = start({"a.txt", "b.txt", "c.txt"});
  unsigned long w = wait_for_window(display_, "c.txt - Ombel Edit");
  ASSERT_NE(w, 0u) << p->err();
  auto click = [&](int x, int button) {
    xdotool(display_, {"mousemove", "--window", std::to_string(w), std::to_string(x), "68", "click",
                       std::to_string(button)});
  };
  click(41, 2);  // the label of the first tab, a.txt
  keys(w, "alt+1");
  EXPECT_TRUE(name_becomes(w, "b.txt - Ombel Edit")) << window_name(w);
  save_screenshot(w, "ombel-edit-two-tabs.png");
  click(74, 1);  // the close button of b.txt, now first
  EXPECT_TRUE(name_becomes(w, "c.txt - Ombel Edit")) << window_name(w);
  quit(*p, w);
  KeyFilePtr kf = conf();
  ASSERT_TRUE(kf);
  EXPECT_EQ(string_list(kf.get(), "session", "files"), std::vector<std::string>{in_work("c.txt") + ":1:1"});
}

// Opening a file again only switches to its tab and goes to the line.
TEST_F(Documents, ReopeningSwitchesToTheTabAtTheLine) {
  work_.write("a.txt", lines(5));
  work_.write("b.txt", lines(5));
  auto p = start({"a.txt", "b.txt"});
  unsigned long w = wait_for_window(display_, "b.txt - Ombel Edit");
  ASSERT_NE(w, 0u) << p->err();
  ASSERT_TRUE(run({"a.txt:3:2"}, 5000ms).exited(0));
  EXPECT_TRUE(name_becomes(w, "a.txt - Ombel Edit"));
  EXPECT_EQ(count(p->err(), "ombel-edit: open " + in_work("a.txt") + "\n"), 1u);
  quit(*p, w);
  KeyFilePtr kf = conf();
  ASSERT_TRUE(kf);
  EXPECT_EQ(string_list(kf.get(), "session", "files"),
            (std::vector<std::string>{in_work("a.txt") + ":3:2", in_work("b.txt") + ":1:1"}));
}

TEST_F(Documents, ClosingAModifiedTabAsksFirst) {
  work_.write("a.txt", "alpha\n");
  work_.write("b.txt", "beta\n");
  auto p = start({"a.txt", "b.txt"});
  unsigned long w = wait_for_window(display_, "b.txt - Ombel Edit");
  ASSERT_NE(w, 0u) << p->err();
  keys(w, "alt+1");
  keys(w, "x");
  ASSERT_TRUE(name_becomes(w, "*a.txt - Ombel Edit"));
  keys(w, "ctrl+w");
  ASSERT_TRUE(logged(*p, "question a.txt"));
  ASSERT_TRUE(wait_until([&] { return visible_windows_of_class() >= 2; }, 5000ms));
  save_root("ombel-edit-save-question.png");
  xdotool(display_, {"key", "Escape"});  // Cancel
  ASSERT_TRUE(wait_until([&] { return visible_windows_of_class() == 1; }, 5000ms));
  EXPECT_EQ(window_name(w), "*a.txt - Ombel Edit");
  keys(w, "ctrl+w");
  ASSERT_TRUE(logged(*p, "question a.txt", 2));
  settle();
  xdotool(display_, {"key", "alt+w"});  // Close without Saving
  EXPECT_TRUE(name_becomes(w, "b.txt - Ombel Edit"));
  EXPECT_EQ(text_of("a.txt"), "alpha\n");

  // Quitting: the first question discards, the second is cancelled.
  ASSERT_TRUE(run({"a.txt"}, 5000ms).exited(0));  // after b.txt
  ASSERT_TRUE(name_becomes(w, "a.txt - Ombel Edit"));
  keys(w, "y");
  keys(w, "alt+1");
  keys(w, "z");
  ASSERT_TRUE(name_becomes(w, "*b.txt - Ombel Edit"));
  keys(w, "ctrl+q");
  ASSERT_TRUE(logged(*p, "question b.txt"));
  settle();
  xdotool(display_, {"key", "alt+w"});
  ASSERT_TRUE(logged(*p, "question a.txt", 3));
  settle();
  xdotool(display_, {"key", "Escape"});
  EXPECT_TRUE(name_becomes(w, "*a.txt - Ombel Edit"));
  EXPECT_TRUE(p->running());
  KeyFilePtr kf = conf();
  ASSERT_TRUE(kf);
  EXPECT_EQ(string_list(kf.get(), "session", "files"),
            (std::vector<std::string>{in_work("b.txt") + ":1:2", in_work("a.txt") + ":1:2"}));

  // Save, the default, writes and lets the quit go on.
  keys(w, "ctrl+q");
  ASSERT_TRUE(logged(*p, "question a.txt", 4));
  xdotool(display_, {"key", "Return"});
  RunResult r = p->wait(10000ms);
  EXPECT_TRUE(r.exited(0)) << r.err;
  EXPECT_EQ(text_of("a.txt"), "yalpha\n");
  EXPECT_EQ(text_of("b.txt"), "beta\n");
}

TEST_F(Documents, AsRootTheRootActionIsOff) {
  if (!is_root()) GTEST_SKIP() << "needs root";
  work_.write("ro.txt", "locked\n", 0444);
  auto p = start({"ro.txt"});
  unsigned long w = wait_for_window(display_, "ro.txt - Ombel Edit");
  ASSERT_NE(w, 0u) << p->err();
  RunResult r = run_program(actions_call("Describe", {"root"}), run_options());
  EXPECT_NE(r.out.find("(false,"), std::string::npos) << r.out << r.err;
  EXPECT_EQ(count(p->err(), "ombel-edit: bar "), 0u);  // root may write it
  quit(*p, w);
}

// On a full file system a save fails and the file stays as it was, byte for
// byte, also through a symbolic link; the tab stays modified and no bar
// about the disk follows. Once there is room again the save goes through.
TEST_F(Documents, SaveOnAFullDiskKeepsTheFile) {
  if (!is_root()) GTEST_SKIP() << "needs root for the mount namespace";
  std::string original;
  for (int i = 0; original.size() < 86893; i++) original += "line " + std::to_string(i) + " of the old text\n";
  original.resize(86893);
  work_.write("orig.txt", original);
  ASSERT_EQ(mkdir(in_work("full").c_str(), 0755), 0);
  // A 1 MiB tmpfs that only the editor's namespace sees, filled up.
  std::string setup =
      "set -e\nmount -t tmpfs -o size=1m tmpfs full\ncp orig.txt full/doc.txt\nln -s doc.txt full/link.txt\n"
      "dd if=/dev/zero of=full/fill bs=4096 2>/dev/null || true\nexec \"$@\"\n";
  std::vector<std::string> argv = {"unshare", "--mount", "--propagation", "private", "sh", "-c", setup, "full"};
  for (const std::string &a : editor({"full/doc.txt", "full/link.txt"})) argv.push_back(a);
  auto p = std::make_unique<Process>(argv, run_options());
  unsigned long w = wait_for_window(display_, "link.txt - Ombel Edit");
  ASSERT_NE(w, 0u) << p->err();
  // The editor's own view of the mount.
  std::string inside = "/proc/" + std::to_string(p->pid()) + "/root" + in_work("full");
  ASSERT_EQ(read_file(inside + "/doc.txt").value_or(""), original);

  struct Case {
    const char *tab, *name;
  };
  for (const Case &c : {Case{"link.txt", "link.txt"}, Case{"doc.txt", "doc.txt"}}) {
    ASSERT_TRUE(name_becomes(w, std::string(c.tab) + " - Ombel Edit")) << c.tab;
    keys(w, "ctrl+End");
    type(w, "new text");
    ASSERT_TRUE(name_becomes(w, std::string("*") + c.tab + " - Ombel Edit"));
    keys(w, "ctrl+s");
    ASSERT_TRUE(logged(*p, "Could not save " + in_work("full/") + c.name + ": No space left on device"))
        << p->err();
    if (std::string(c.tab) == "link.txt") save_root("ombel-edit-disk-full.png");
    xdotool(display_, {"key", "Escape"});
    EXPECT_EQ(read_file(inside + "/doc.txt").value_or(""), original) << c.tab;
    struct stat st;
    ASSERT_EQ(lstat((inside + "/link.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_TRUE(name_becomes(w, std::string("*") + c.tab + " - Ombel Edit")) << c.tab;
    if (std::string(c.tab) == "link.txt") {
      ASSERT_TRUE(run({"full/doc.txt"}, 5000ms).exited(0));
    }
  }
  // Nothing but the three files: no temporary file is left behind.
  GDir *dir = g_dir_open(inside.c_str(), 0, nullptr);
  ASSERT_NE(dir, nullptr);
  size_t entries = 0;
  while (g_dir_read_name(dir)) entries++;
  g_dir_close(dir);
  EXPECT_EQ(entries, 3u);

  // With room again the save writes through the link's target.
  ASSERT_EQ(unlink((inside + "/fill").c_str()), 0);
  save(*p, w, "Saved", 1);
  EXPECT_EQ(read_file(inside + "/doc.txt").value_or(""), original + "new text");
  EXPECT_TRUE(name_becomes(w, "doc.txt - Ombel Edit"));
  EXPECT_EQ(count(p->err(), "ombel-edit: bar "), 0u) << p->err();
  quit_discarding(*p, w, 1);
}

// The editor as nobody, with its own home and a cookie it can read. The
// session bus is root's, so the program runs as a lone instance.
class AsNobody : public Documents {
 protected:
  void SetUp() override {
    if (!is_root()) GTEST_SKIP() << "needs root";
    for (const std::string &dir : {work_.path(), cookie_dir_.path(), fakes_.dir()})
      ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
    ASSERT_TRUE(run_program({"chown", "-R", "65534:65534", home_.home()}).exited(0));
    auto cookie = read_file(display_.authority());
    ASSERT_TRUE(cookie);
    cookie_ = cookie_dir_.write("Xauthority", *cookie, 0644);
  }

  std::unique_ptr<Process> start_as_nobody(const std::vector<std::string> &args, bool with_su) {
    RunOptions o = run_options();
    if (!with_su) o.env.set("PATH", "/usr/bin:/bin");
    o.env.set("XAUTHORITY", cookie_).set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
    o.env.set("GSETTINGS_BACKEND", "memory");
    std::vector<std::string> argv{"setpriv", "--reuid=65534",       "--regid=65534", "--clear-groups",
                                  "--",      bin_path("ombel-edit")};
    argv.insert(argv.end(), args.begin(), args.end());
    return std::make_unique<Process>(argv, o);
  }

  TempDir cookie_dir_;
  std::string cookie_;
  static constexpr const char *read_only_bar = "bar You cannot change this file, it is opened read only.";
};

TEST_F(AsNobody, ReadOnlyBarOffersEditAsRoot) {
  std::string path = work_.write("ro.txt", "locked\n", 0444);
  auto p = start_as_nobody({"ro.txt"}, true);
  unsigned long w = wait_for_window(display_, "ro.txt - Ombel Edit");
  ASSERT_NE(w, 0u) << p->err();
  ASSERT_TRUE(logged(*p, std::string(read_only_bar) + " | Edit as _Root")) << p->err();
  save_screenshot(w, "ombel-edit-read-only.png");
  keys(w, "x");  // read only: the text stays
  settle();
  xdotool(display_, {"key", "alt+r"});
  ASSERT_TRUE(logged(*p, "bar closed"));
  std::vector<FakeCall> calls;
  ASSERT_TRUE(wait_until([&] { return !(calls = fakes_.calls("ombel-su")).empty(); }, 5000ms));
  EXPECT_EQ(calls[0].argv, (std::vector<std::string>{"ombel-su", "ombel-edit", path}));
  EXPECT_EQ(window_name(w), "ro.txt - Ombel Edit");
  quit(*p, w);
  EXPECT_EQ(text_of("ro.txt"), "locked\n");
}

TEST_F(AsNobody, AFailedStartOfOmbelSuIsReported) {
  work_.write("ro.txt", "locked\n", 0444);
  auto p = start_as_nobody({"ro.txt"}, true);
  unsigned long w = wait_for_window(display_, "ro.txt - Ombel Edit");
  ASSERT_NE(w, 0u) << p->err();
  ASSERT_TRUE(logged(*p, std::string(read_only_bar) + " | Edit as _Root")) << p->err();
  ASSERT_EQ(unlink((fakes_.dir() + "/ombel-su").c_str()), 0);  // gone before the click
  keys(w, "alt+r");
  ASSERT_TRUE(logged(*p, "bar closed"));
  EXPECT_TRUE(
      wait_until([&] { return p->err().find("ombel-edit: Could not start ombel-su: ") != std::string::npos; },
                 5000ms, 50ms))
      << p->err();
  xdotool(display_, {"key", "Escape"});
  quit(*p, w);
}

// The subtitle names the folder from the home folder on.
TEST_F(AsNobody, ReadOnlyFileUnderTheHomeFolder) {
  std::string path = home_.write("dir/f.txt", "locked\n", 0444);
  ASSERT_TRUE(run_program({"chown", "-R", "65534:65534", home_.home() + "/dir"}).exited(0));
  auto p = start_as_nobody({path}, false);
  unsigned long w = wait_for_window(display_, "f.txt - Ombel Edit");
  ASSERT_NE(w, 0u) << p->err();
  ASSERT_TRUE(logged(*p, "open " + path + " ro")) << p->err();
  settle();
  save_screenshot(w, "ombel-edit-read-only-home.png");
  quit(*p, w);
}

// A new file is writable when its folder is.
TEST_F(AsNobody, WithoutOmbelSuTheBarHasNoButton) {
  work_.write("ro.txt", "locked\n", 0444);
  ASSERT_EQ(mkdir(in_work("locked").c_str(), 0755), 0);
  auto p = start_as_nobody({"ro.txt", "new.txt", "locked/new.txt"}, false);
  unsigned long w = wait_for_window(display_, "new.txt - Ombel Edit");
  ASSERT_NE(w, 0u) << p->err();
  ASSERT_TRUE(logged(*p, "open " + in_work("locked/new.txt") + " ro")) << p->err();
  EXPECT_TRUE(logged(*p, "open " + in_work("new.txt")));
  EXPECT_EQ(count(p->err(), std::string("ombel-edit: ") + read_only_bar + "\n"), 2u) << p->err();
  EXPECT_EQ(count(p->err(), "ombel-edit: bar "), 2u);
  quit(*p, w);
}

TEST_F(AsNobody, SaveAsIntoAFolderItCannotWriteFails) {
  ASSERT_EQ(mkdir(in_work("locked").c_str(), 0755), 0);
  auto p = start_as_nobody({}, true);
  unsigned long w = wait_for_window(display_, "Untitled - Ombel Edit");
  ASSERT_NE(w, 0u) << p->err();
  keys(w, "x");
  ASSERT_TRUE(name_becomes(w, "*Untitled - Ombel Edit"));
  keys(w, "ctrl+s");  // no file yet: Save As
  unsigned long chooser = 0;
  ASSERT_TRUE(wait_until([&] { return (chooser = find_window(display_, "Save As")) != 0; }, 5000ms));
  // Typing waits until the dialog has the focus, or the keys go to the document.
  ASSERT_TRUE(focus_window(display_, chooser));
  save_root("ombel-edit-save-as.png");
  // The path is pasted: typed key by key, the name entry's completion over a
  // crowded /tmp can swallow keys.
  RunOptions xo;
  xo.env = Env::inherit().merge(display_.env());
  std::string clip = work_.write("clip", in_work("locked/out.txt"));
  ASSERT_TRUE(
      run_program({"sh", "-c", "setsid xclip -selection clipboard -i '" + clip + "' >/dev/null 2>&1"}, xo)
          .exited(0));
  xdotool(display_, {"key", "ctrl+a", "ctrl+v"});
  xdotool(display_, {"key", "Return"});
  bool refused = wait_until(
      [&] {
        return p->err().find("ombel-edit: Could not save " + in_work("locked/out.txt") + ": ") !=
               std::string::npos;
      },
      8000ms, 50ms);
  if (!refused) save_root("ombel-edit-save-as-failed.png");
  ASSERT_TRUE(refused) << p->err();
  xdotool(display_, {"key", "Escape"});
  EXPECT_TRUE(name_becomes(w, "*Untitled - Ombel Edit"));
  EXPECT_FALSE(g_file_test(in_work("locked/out.txt").c_str(), G_FILE_TEST_EXISTS));
  // No quit here: the file chooser leaves GLib blocks that a sanitized build
  // reports at exit.
}

}  // namespace
