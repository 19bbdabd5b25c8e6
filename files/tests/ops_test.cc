// File operations in-process on real temporary folders: copy names, the
// conflict questions, merges and moves across file systems, a full disk,
// cancelling, the trash and the Properties dialog.
#include <signal.h>
#include <sys/mount.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "diag.h"
#include "files_window.h"
#include "glib/keyfile.h"
#include "gtk_world.h"
#include "ops_world.h"
#include "harness.h"

namespace {

using namespace files_test;
using namespace std::chrono_literals;

// ---- pure rules ----

TEST(CopyName, ExtensionsAndHiddenNames) {
  struct Case {
    const char *name;
    int n;
    const char *copy;
  };
  // The first copy has no number, later ones do. A .tar before the last extension stays with it,
  // but only at the end of the name, so "x.tar.gz.part" splits before ".part". A leading dot does
  // not start an extension: ".bashrc" is kept whole, and ".tar.gz" splits before ".gz" because
  // nothing would be left in front of ".tar".
  const Case cases[] = {
      {"photo.jpg", 1, "photo (copy).jpg"},
      {"photo.jpg", 2, "photo (copy 2).jpg"},
      {"report.pdf", 3, "report (copy 3).pdf"},
      {"archive.tar.xz", 1, "archive (copy).tar.xz"},
      {"x.tar.gz", 2, "x (copy 2).tar.gz"},
      {"x.tar.gz.part", 1, "x.tar.gz (copy).part"},
      {".bashrc", 1, ".bashrc (copy)"},
      {".tar.gz", 1, ".tar (copy).gz"},
      {"Makefile", 1, "Makefile (copy)"},
      {"a.b.c", 1, "a.b (copy).c"},
  };
  for (const Case &c : cases) EXPECT_EQ(copy_name(c.name, c.n), c.copy) << c.name;
}

TEST(PropertiesRules, PermissionTextAndTheExecutableSwitch) {
  EXPECT_EQ(permission_text(0640), "rw-r-----");
  EXPECT_EQ(permission_text(0755), "rwxr-xr-x");
  // The text covers the nine read, write and execute bits only; the set-user-ID bit here and the
  // sticky bit in the next line leave no trace.
  EXPECT_EQ(permission_text(04777), "rwxrwxrwx");
  EXPECT_EQ(permission_text(01000), "---------");
  struct Case {
    guint32 mode;
    bool on;
    guint32 result;
  };
  // Switching on gives execute to those who may read: 0640 becomes 0750, 0604 becomes 0705, and
  // 0200 stays as it is because nobody can read it. Switching off clears all three execute bits
  // but keeps the set-user-ID bit, so 04755 becomes 04644. The file type bits in 0100640 are
  // dropped from the result.
  const Case cases[] = {{0640, true, 0750}, {0750, false, 0640}, {0604, true, 0705},
                        {0200, true, 0200}, {04755, false, 04644}, {0100640, true, 0750}};
  for (const Case &c : cases) EXPECT_EQ(executable_mode(c.mode, c.on), c.result) << std::oct << c.mode;
}

TEST(ProgressFraction, BytesThenItemsClamped) {
  // Bytes of finished files and of the current one are added: (250 + 250) / 1000 is 0.5. The next
  // line would give 1.5 and is cut to 1. When the byte total is zero or negative the items count
  // instead, 3 of 4 giving 0.75, and no items at all give 0 and not a division by zero.
  EXPECT_DOUBLE_EQ(op_fraction(1000, 250, 250, 9, 10), 0.5);
  EXPECT_DOUBLE_EQ(op_fraction(1000, 1000, 500, 0, 1), 1.0);
  EXPECT_DOUBLE_EQ(op_fraction(0, 0, 0, 3, 4), 0.75);
  EXPECT_DOUBLE_EQ(op_fraction(0, 0, 0, 0, 0), 0.0);
  EXPECT_DOUBLE_EQ(op_fraction(-1, 5, 0, 5, 4), 1.0);
}

TEST_F(FileOps, ConflictDialogTextsButtonsAndKeepBothForAll) {
  write("src/a.txt", "new a");
  write("src/b.txt", "new b");
  write("src/c.txt", "new c");
  write("dst/a.txt", "old a");
  write("dst/b.txt", "old b");
  write("dst/c.txt", "old c");
  // The callback plays the user for each dialog that comes up, and what the dialog showed is kept
  // in seen. The box is ticked before the answer is returned, so this one answer has to cover
  // b.txt and c.txt as well.
  Answerer answers([&](Seen &s) {
    shot(s.dialog, "conflict");
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(s.apply_all), TRUE);
    return int(ANSWER_KEEP_BOTH);
  });
  run_op(w_, OP_COPY, {path("src/a.txt"), path("src/b.txt"), path("src/c.txt")}, path("dst"));
  // Three names are taken but only one question may come. This has to stop the test on failure,
  // because the next line refers to the first entry.
  ASSERT_EQ(answers.seen.size(), 1u);
  const Seen &s = answers.seen[0];
  EXPECT_EQ(s.primary, "A file named “a.txt” already exists");
  EXPECT_EQ(s.secondary, "in " + path("dst"));
  EXPECT_EQ(s.buttons, (std::vector<std::string>{"_Cancel", "_Skip", "_Keep Both", "_Replace"}));
  EXPECT_EQ(s.default_label, "_Keep Both");
  EXPECT_EQ(s.apply_all_label, "Apply to _all");
  EXPECT_EQ(names_in(path("dst")), (std::vector<std::string>{"a (copy).txt", "a.txt", "b (copy).txt", "b.txt",
                                                             "c (copy).txt", "c.txt"}));
  // Keep Both leaves the old file under its name and gives the new one the copy name.
  EXPECT_EQ(read_file(path("dst/a.txt")), "old a");
  EXPECT_EQ(read_file(path("dst/c (copy).txt")), "new c");
}

TEST_F(FileOps, CancelEndsTheOperationSilentlyAndIsNotKeptForAll) {
  write("src/a.txt", "new a");
  write("src/b.txt", "new b");
  write("dst/a.txt", "old a");
  {
    Answerer answers([&](Seen &s) {
      // The question has the box and a summary does not, so the box tells the two apart. A summary
      // would be closed and counted, and the check for one dialog below would then fail.
      if (s.apply_all) gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(s.apply_all), TRUE);
      return s.apply_all ? int(ANSWER_CANCEL) : GTK_RESPONSE_CLOSE;
    });
    run_op(w_, OP_COPY, {path("src/a.txt"), path("src/b.txt")}, path("dst"));
    ASSERT_EQ(answers.seen.size(), 1u) << "no summary after a cancel";
    // b.txt has no conflict, yet it is not copied either: the cancel ends the whole operation and
    // not just the item in question.
    EXPECT_EQ(names_in(path("dst")), std::vector<std::string>{"a.txt"});
    EXPECT_EQ(read_file(path("dst/a.txt")), "old a");
  }
  // Closing the question counts as cancel too.
  Answerer closing([&](Seen &) { return int(GTK_RESPONSE_DELETE_EVENT); });
  run_op(w_, OP_COPY, {path("src/a.txt"), path("src/b.txt")}, path("dst"));
  // The same copy asks again although the box was ticked in the first run, so no answer is carried
  // over to another operation.
  EXPECT_EQ(closing.seen.size(), 1u);
  EXPECT_EQ(names_in(path("dst")), std::vector<std::string>{"a.txt"});
}

TEST_F(FileOps, ReplaceAFileAndAFolderOntoAFile) {
  write("src/a.txt", "new a");
  write("src/pics/one.png", "1");
  write("dst/a.txt", "old a");
  write("dst/pics", "a file");
  Answerer answers([&](Seen &s) { return button_response(s, "_Replace"); });
  run_op(w_, OP_COPY, {path("src/a.txt"), path("src/pics")}, path("dst"));
  ASSERT_EQ(answers.seen.size(), 2u);
  EXPECT_EQ(answers.seen[1].primary, "A file named “pics” already exists");
  EXPECT_EQ(read_file(path("dst/a.txt")), "new a");
  // A folder does not replace a file: although the answer was Replace, the old file keeps its
  // content and the folder lands beside it under a copy name. Only a.txt, a file onto a file, is
  // overwritten.
  EXPECT_EQ(read_file(path("dst/pics")), "a file");
  EXPECT_EQ(read_file(path("dst/pics (copy)/one.png")), "1");
  EXPECT_EQ(names_in(path("dst")), (std::vector<std::string>{"a.txt", "pics", "pics (copy)"}));
}

TEST_F(FileOps, CopiesIntoTheirOwnFolderTakeCopyNamesWithoutAQuestion) {
  write("photo.jpg", "jpeg");
  // Any question would be cancelled here, which would leave the copies out, and it would also show
  // up in seen.
  Answerer answers([&](Seen &) { return int(GTK_RESPONSE_DELETE_EVENT); });
  run_op(w_, OP_COPY, {path("photo.jpg")}, dir_->path());
  run_op(w_, OP_COPY, {path("photo.jpg")}, dir_->path());
  EXPECT_TRUE(answers.seen.empty());
  // The second run finds "(copy)" taken and goes on to "(copy 2)". The number comes first in this
  // list because a blank sorts before a closing bracket.
  EXPECT_EQ(names_in(dir_->path()), (std::vector<std::string>{"photo (copy 2).jpg", "photo (copy).jpg", "photo.jpg"}));
  EXPECT_EQ(read_file(path("photo (copy 2).jpg")), "jpeg");
}

TEST_F(FileOps, FoldersIntoThemselvesAndThroughALinkBackInside) {
  write("tree/inner/f", "f");
  // The link sits inside the tree and leads back to its top, so a copy into it would go on into
  // its own result without end if the target were not recognised as part of the source.
  ASSERT_EQ(symlink(path("tree").c_str(), path("tree/inner/back").c_str()), 0);
  Answerer answers([&](Seen &) { return int(GTK_RESPONSE_CLOSE); });
  run_op(w_, OP_COPY, {path("tree")}, path("tree/inner/back"));
  run_op(w_, OP_MOVE, {path("tree")}, path("tree/inner"));
  ASSERT_EQ(answers.seen.size(), 2u);
  EXPECT_EQ(answers.seen[0].primary, "The operation failed");
  EXPECT_EQ(answers.seen[0].secondary, path("tree") + "\nCannot copy a folder into itself");
  EXPECT_EQ(answers.seen[1].secondary, path("tree") + "\nCannot move a folder into itself");
  // Both refusals came before anything was created: only the link and the original file are there.
  EXPECT_EQ(names_in(path("tree/inner")), (std::vector<std::string>{"back", "f"}));
  // A move into the folder the item is in does nothing.
  run_op(w_, OP_MOVE, {path("tree")}, dir_->path());
  // The count is still 2, so the move to the same place brought up neither a question nor an
  // error.
  EXPECT_EQ(answers.seen.size(), 2u);
  EXPECT_TRUE(exists(path("tree/inner/f")));
}

TEST_F(FileOps, MergeOnOneFileSystemAsksForEachExistingChild) {
  write("src/d/a", "a");
  write("src/d/b", "new b");
  write("dst/d/b", "old b");
  // The last button tells the two questions apart: it is Merge for a folder that meets a folder,
  // and something else for the file inside, which is then skipped.
  Answerer answers([&](Seen &s) { return button_response(s, s.buttons.back() == "_Merge" ? "_Merge" : "_Skip"); });
  run_op(w_, OP_MOVE, {path("src/d")}, path("dst"));
  ASSERT_EQ(answers.seen.size(), 2u);
  EXPECT_EQ(answers.seen[0].primary, "A folder named “d” already exists");
  EXPECT_EQ(answers.seen[1].primary, "A file named “b” already exists");
  // The skipped file keeps its source folder alive, while a, which had no conflict, has left it. A
  // merge by move must not remove a source folder that still holds something.
  EXPECT_EQ(names_in(path("src/d")), std::vector<std::string>{"b"});
  EXPECT_EQ(read_file(path("dst/d/a")), "a");
  EXPECT_EQ(read_file(path("dst/d/b")), "old b");
}

TEST_F(FileOps, LinksTakeCopyNamesWhenTaken) {
  write("f.txt", "x");
  write("dst/f.txt", "y");
  // There is no answering callback here because a link takes the next free copy name without
  // asking. Its target is the full path of the source.
  run_op(w_, OP_LINK, {path("f.txt")}, path("dst"));
  GCharPtr target(g_file_read_link(path("dst/f (copy).txt").c_str(), nullptr));
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(target.get(), path("f.txt"));
}

TEST_F(FileOps, ProgressRowAfterHalfASecondAndItsStopButton) {
  std::string big = path("big.bin");
  // Extending an empty file with truncate() gives 2 GiB that take almost no room, yet enough to
  // copy for the row to appear. The cast comes before the shift because 2 << 30 does not fit in an
  // int.
  ASSERT_EQ(truncate(write("big.bin", "").c_str(), off_t(2) << 30), 0);
  mkdir(path("dst").c_str(), 0755);
  // A short operation builds no row.
  write("small.txt", "s");
  write("dst/small.txt", "s");
  GList *small = file_list({path("dst/small.txt")});
  GFile *dst = g_file_new_for_path(path("dst").c_str());
  // The caller frees the list right after the start, while the operation is still running. The
  // source lies in the target folder, so this copy becomes "small (copy).txt", the name expected
  // at the end.
  file_op_start(w_, OP_COPY, small, dst);
  g_list_free_full(small, g_object_unref);
  gint64 start = g_get_monotonic_time();
  GList *rows = nullptr;
  EXPECT_TRUE(ops_finished());
  // Monotonic time is in microseconds, so this is the half second. On a slow machine the copy may
  // take longer and rightly show a row, so the check is made only when it was quicker.
  if (g_get_monotonic_time() - start < 500000) {
    EXPECT_FALSE(gtk_widget_get_visible(w_->ops_box));
  }

  Answerer answers([&](Seen &) { return int(GTK_RESPONSE_CLOSE); });
  GList *files = file_list({big});
  file_op_start(w_, OP_COPY, files, dst);
  start = g_get_monotonic_time();
  g_list_free_full(files, g_object_unref);
  // The main loop has to run while waiting, or neither the timer nor the progress of the operation
  // would reach the window.
  ASSERT_TRUE(harness::wait_until([&] {
    pump();
    return gtk_widget_get_visible(w_->ops_box);
  }));
  EXPECT_GE(g_get_monotonic_time() - start, 500000);
  // The list returned belongs to the caller but the widgets in it do not, so g_list_free() below
  // is enough. The children of the row are the label, the bar and the stop button, in this order.
  rows = gtk_container_get_children(GTK_CONTAINER(w_->ops_box));
  ASSERT_EQ(g_list_length(rows), 1u);
  GList *parts = gtk_container_get_children(GTK_CONTAINER(rows->data));
  ASSERT_EQ(g_list_length(parts), 3u);
  GtkWidget *label = GTK_WIDGET(parts->data), *bar = GTK_WIDGET(parts->next->data),
            *stop = GTK_WIDGET(parts->next->next->data);
  // The row can be visible before the name of the current file has arrived, so the text is waited
  // for.
  ASSERT_TRUE(harness::wait_until([&] {
    pump();
    return std::string(gtk_label_get_text(GTK_LABEL(label))) == "Copying “big.bin”";
  }));
  int width = 0;
  gtk_widget_get_size_request(bar, &width, nullptr);
  EXPECT_EQ(width, 160);
  GCharPtr tip(gtk_widget_get_tooltip_text(stop));
  EXPECT_STREQ(tip.get(), "Cancel");
  harness::Image img = shot(w_->window, "progress-row");
  EXPECT_FALSE(img.empty());
  // Shows that the copy is still under way, so the click on the stop button below interrupts a
  // running operation and not a finished one.
  EXPECT_LT(gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(bar)), 1.0);
  g_list_free(parts);
  g_list_free(rows);
  gtk_button_clicked(GTK_BUTTON(stop));
  EXPECT_TRUE(ops_finished());
  // A stop brings up no dialog. The message is built only if the check fails, and then seen has a
  // first entry.
  EXPECT_TRUE(answers.seen.empty()) << answers.seen[0].primary;
  EXPECT_FALSE(gtk_widget_get_visible(w_->ops_box));
  // Nothing is left of the interrupted big.bin, under its own name or any other.
  EXPECT_EQ(names_in(path("dst")), (std::vector<std::string>{"small (copy).txt", "small.txt"}));
  g_object_unref(dst);
}

// ---- Properties ----

struct Rows {
  // The values are found by their row's label. The map sorts its keys, so the order on screen is
  // kept separately, and exec stays null when there is no switch.
  std::map<std::string, std::string> values;
  std::vector<std::string> order;
  GtkWidget *exec = nullptr;
  std::string title;
};

GtkWidget *find_label_with_markup(GtkWidget *widget) {
  return find_widget(widget, [](GtkWidget *w) {
    // gtk_label_get_label() returns the text with its markup, which is how the title is
    // recognised; gtk_label_get_text() in rows_of() returns it without.
    return GTK_IS_LABEL(w) && g_str_has_prefix(gtk_label_get_label(GTK_LABEL(w)), "<big>");
  });
}

GtkWidget *find_grid(GtkWidget *widget) {
  return find_widget(widget, [](GtkWidget *w) { return GTK_IS_GRID(w); });
}

// Reads the dialog afresh on every call, so a call after a change or a finished count sees the new
// texts. The exec pointer belongs to the dialog and is valid only as long as that exists.
Rows rows_of(GtkWidget *dialog) {
  Rows r;
  GtkWidget *grid = find_grid(dialog);
  for (int row = 0; row < 10; row++) {
    GtkWidget *name = gtk_grid_get_child_at(GTK_GRID(grid), 0, row);
    GtkWidget *value = gtk_grid_get_child_at(GTK_GRID(grid), 1, row);
    // Rows that do not apply may leave a gap in the grid, so an empty place is passed over and
    // does not end the loop.
    if (!name) continue;
    std::string key = gtk_label_get_text(GTK_LABEL(name));
    r.order.push_back(key);
    if (GTK_IS_CHECK_BUTTON(value)) {
      r.exec = value;
      r.values[key] = gtk_button_get_label(GTK_BUTTON(value));
    } else {
      r.values[key] = gtk_label_get_text(GTK_LABEL(value));
    }
  }
  GtkWidget *title = find_label_with_markup(dialog);
  if (title) r.title = gtk_label_get_text(GTK_LABEL(title));
  return r;
}

// The list is released here, before the dialog is used. The dialog is left to the caller, who has
// to destroy it.
GtkWidget *properties_of(FilesWindow *w, const std::vector<std::string> &paths) {
  GList *files = file_list(paths);
  GtkWidget *dialog = properties_dialog(w, files);
  g_list_free_full(files, g_object_unref);
  return dialog;
}

guint32 mode_of(const std::string &path) {
  struct stat st;
  // lstat() looks at a link itself and not at its target. The mask drops the file type, and a path
  // that cannot be read gives 0.
  return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST_F(FileOps, PropertiesOfAFileAndItsExecutableSwitch) {
  std::string f = write("tool.sh", "#!/bin/sh\n");
  // Sets the mode after the file is created, because the umask would otherwise have a part in it.
  chmod(f.c_str(), 0640);
  GtkWidget *dialog = properties_of(w_, {f});
  Rows r = rows_of(dialog);
  EXPECT_EQ(r.title, "tool.sh");
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "Properties");
  ASSERT_NE(r.exec, nullptr);
  EXPECT_EQ(r.order, (std::vector<std::string>{"Type", "Size", "Location", "Modified", "Permissions", "Executable"}));
  EXPECT_EQ(r.values["Location"], dir_->path());
  EXPECT_EQ(r.values["Executable"], "Allow running it as a program");
  EXPECT_EQ(r.values["Permissions"], "rw-r-----  (root)");
  EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(r.exec)));
  shot(dialog, "properties");
  // Changing the button sends its toggled signal at once, so the file already has its new mode on
  // the next line: 0640 gains execute for owner and group and becomes 0750.
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(r.exec), TRUE);
  EXPECT_EQ(mode_of(f), 0750u);
  EXPECT_EQ(rows_of(dialog).values["Permissions"], "rwxr-x---  (root)");
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(r.exec), FALSE);
  EXPECT_EQ(mode_of(f), 0640u);

  // The path turned into a link in the meantime: refused, the switch goes back.
  std::string other = write("other", "o");
  chmod(other.c_str(), 0600);
  ASSERT_EQ(unlink(f.c_str()), 0);
  // The dialog still holds the old path, which now leads to another file. A plain chmod() would
  // follow the link and change that file, so its mode is checked below along with the message.
  ASSERT_EQ(symlink(other.c_str(), f.c_str()), 0);
  Answerer answers([&](Seen &) { return int(GTK_RESPONSE_CLOSE); });
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(r.exec), TRUE);
  ASSERT_EQ(answers.seen.size(), 1u);
  EXPECT_EQ(answers.seen[0].primary, "Could not change the permissions");
  EXPECT_EQ(mode_of(other), 0600u);
  EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(r.exec)));
  gtk_widget_destroy(dialog);
}

TEST_F(FileOps, PropertiesOfALinkSeveralItemsAndAFolder) {
  std::string f = write("a.txt", "12345");
  write("b.txt", "1");
  write("c.txt", "1");
  ASSERT_EQ(symlink(f.c_str(), path("link").c_str()), 0);
  GtkWidget *link = properties_of(w_, {path("link")});
  // A link has its target as the third row and no switch, since it has no permissions of its own
  // to change.
  Rows r = rows_of(link);
  EXPECT_EQ(r.values["Link to"], f);
  EXPECT_EQ(r.exec, nullptr);
  EXPECT_EQ(r.order[2], "Link to");
  gtk_widget_destroy(link);

  GtkWidget *three = properties_of(w_, {f, path("b.txt"), path("c.txt")});
  EXPECT_EQ(rows_of(three).title, "3 items");
  // The size is worked out in the background and a placeholder stands in its row meanwhile, so the
  // dialog is read again until the text changes. The three files have 5, 1 and 1 bytes.
  ASSERT_TRUE(harness::wait_until([&] {
    pump();
    return rows_of(three).values["Size"] != "Computing…";
  }));
  EXPECT_EQ(rows_of(three).values["Size"], "7 bytes");
  gtk_widget_destroy(three);

  write("tree/x/y/z", "zz");
  write("tree/x/w", "w");
  write("tree/.h", "h");
  GtkWidget *folder = properties_of(w_, {path("tree")});
  ASSERT_TRUE(harness::wait_until([&] {
    pump();
    return rows_of(folder).values["Size"] != "Computing…";
  }));
  // Counts the same tree by other means: x, x/y, x/y/z, x/w and the hidden .h make 5, with the top
  // folder left out by -mindepth 1. The path is passed as an argument of the shell, so it needs no
  // quoting.
  harness::RunResult count = harness::run_program({"sh", "-c", "find \"$1\" -mindepth 1 | wc -l", "sh", path("tree")});
  int n = std::stoi(count.out);
  EXPECT_EQ(n, 5);
  std::string size = rows_of(folder).values["Size"];
  EXPECT_NE(size.find(", " + std::to_string(n) + " items inside"), std::string::npos) << size;
  EXPECT_EQ(rows_of(folder).exec, nullptr);
  shot(folder, "properties-folder");
  gtk_widget_destroy(folder);

  // Closing the dialog while counting leaves the late result nowhere to go.
  GtkWidget *gone = properties_of(w_, {path("tree")});
  gtk_widget_destroy(gone);
  // Lets the main loop run after the dialog is gone, so that a pending result has a chance to
  // arrive. The test passes if that touches no destroyed widget.
  pump();
}

TEST_F(FileOps, AnotherUsersFileHasTheSwitchOnlyForRoot) {
  std::string f = write("theirs", "x");
  // Giving a file away needs root, so the process has those rights already. The missing switch in
  // the next check therefore follows from what files_set_root() sets and not from the real user.
  ASSERT_EQ(chown(f.c_str(), 65534, 65534), 0) << "needs root";
  GtkWidget *d = properties_of(w_, {f});
  EXPECT_EQ(rows_of(d).exec, nullptr);
  gtk_widget_destroy(d);
  files_set_root(true);
  d = properties_of(w_, {f});
  EXPECT_NE(rows_of(d).exec, nullptr);
  gtk_widget_destroy(d);
  // The setting is shared by the whole process and would carry over into later tests.
  files_set_root(false);
}

// ---- keys, the trash ----

TEST_F(FileOps, ShiftDeleteAsksAndDeletesDeleteTrashes) {
  write("x.txt", "x");
  write("y.txt", "y");
  // The window learns of the new files only while the main loop runs, so the selection is tried
  // again until the row is there.
  ASSERT_TRUE(harness::wait_until([&] {
    pump();
    return select_by_name(w_, "x.txt");
  }));
  // Two buttons mean the question about deleting, which is accepted; any other dialog is just
  // closed but still counted in seen.
  Answerer answers([&](Seen &s) { return s.buttons.size() == 2 ? GTK_RESPONSE_ACCEPT : GTK_RESPONSE_CLOSE; });
  press_key(w_, GDK_KEY_Delete, GDK_SHIFT_MASK);
  ASSERT_TRUE(ops_finished());
  ASSERT_EQ(answers.seen.size(), 1u);
  EXPECT_EQ(answers.seen[0].primary, "Permanently delete “x.txt”?");
  EXPECT_EQ(answers.seen[0].secondary, "Deleted items cannot be recovered.");
  EXPECT_FALSE(exists(path("x.txt")));

  ASSERT_TRUE(harness::wait_until([&] {
    pump();
    return select_by_name(w_, "y.txt");
  }));
  press_key(w_, GDK_KEY_KP_Delete);
  ASSERT_TRUE(ops_finished());
  // The count has not changed: moving to the trash asks nothing. The information file below shows
  // that y.txt went to the trash and was not deleted.
  EXPECT_EQ(answers.seen.size(), 1u);
  EXPECT_FALSE(exists(path("y.txt")));
  EXPECT_TRUE(exists(home->data() + "/Trash/info/y.txt.trashinfo"));
}


TEST_F(FileOps, ClosingTheWindowKeepsTheProgramUntilTheCopyIsDone) {
  std::string big = write("big.bin", "");
  ASSERT_EQ(truncate(big.c_str(), off_t(1) << 30), 0);
  mkdir(path("dst").c_str(), 0755);
  GApplication *app = G_APPLICATION(test_app());
  gpointer activate = reinterpret_cast<gpointer>(files_activate);
  // Running the application would activate it and call this handler, which the test does not want
  // beside its own window. The handler is found by function and data, so the same pair has to be
  // given to unblock it.
  g_signal_handlers_block_by_func(app, activate, nullptr);
  struct Run {
    FileOps *test;
    std::string big;
    bool closed = false;
  } run{this, big};
  // Keeps the application alive until the idle callback has run. The callback releases this hold
  // after it has started the copy and closed the window, and from then on only the copy can keep
  // the program going.
  g_application_hold(app);
  g_idle_add(
      [](gpointer data) {
        auto *r = static_cast<Run *>(data);
        // Starts the copy without waiting for it, so that the window is closed while it is still
        // running. The lambda captures nothing, as a C callback requires, and gets what it needs
        // through Run.
        run_op_start(r->test->w_, OP_COPY, {r->big}, r->test->path("dst"));
        press_key(r->test->w_, GDK_KEY_w, GDK_CONTROL_MASK);
        r->closed = files_windows().empty();
        g_application_release(g_application_get_default());
        return G_SOURCE_REMOVE;
      },
      &run);
  // The callback fetches the application with g_application_get_default(), so it has to be set
  // before the run.
  g_application_set_default(app);
  diag_init("ombel-files", nullptr);
  diag_set_debug(true);
  testing::internal::CaptureStderr();
  // Returns when nothing holds the application any more. If closing the window had ended the
  // program early, the copy would still be counted as running below and the files would differ.
  g_application_run(app, 0, nullptr);
  std::string err = testing::internal::GetCapturedStderr();
  diag_set_debug(false);
  g_signal_handlers_unblock_by_func(app, activate, nullptr);
  // The window was closed inside the run, so the fixture must not touch it again.
  w_ = nullptr;
  EXPECT_TRUE(run.closed);
  EXPECT_EQ(file_op_running(), 0);
  EXPECT_NE(err.find("ombel-files: op Copying, 1 item(s)\n"), std::string::npos) << err;
  EXPECT_NE(err.find("ombel-files: op done, 0 error(s), 0 untrashable\n"), std::string::npos) << err;
  harness::RunResult cmp = harness::run_program({"cmp", big, path("dst/big.bin")});
  EXPECT_TRUE(cmp.exited(0)) << cmp.out << cmp.err;
}

// ---- interrupted copies ----

// Whether pid has a file open in folder: a copy in progress.
bool copy_in_progress(pid_t pid, const std::string &folder) {
  std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  for (const std::string &fd : names_in(fds)) {
    char link[4096];
    // readlink() adds no terminating zero, so the length it returns is used for the string. A
    // descriptor can be closed between the listing and this call, and it is then skipped.
    ssize_t n = readlink((fds + "/" + fd).c_str(), link, sizeof link - 1);
    if (n <= 0) continue;
    std::string to(link, size_t(n));
    // True only for a prefix at position 0. The added slash keeps a folder such as /a/target2 from
    // counting as /a/target.
    if (to.rfind(folder + "/", 0) == 0) return true;
  }
  return false;
}

// kill -9 in the middle of a copy leaves nothing under the target's name.
TEST_F(FileOps, KillDuringACopyLeavesNoPartialFile) {
  // The test starts its own program again with a filter for this one test. The variable set for
  // the child leads it into this branch, where it does the copy and nothing else.
  if (const char *source = getenv("OMBEL_FILES_KILL_SOURCE")) {
    // The child that is killed in the middle of the copy.
    run_op(w_, OP_COPY, {source}, getenv("OMBEL_FILES_KILL_TARGET"));
    return;
  }
  std::string big = path("big.bin"), target = path("target");
  ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
  char exe[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
  bool caught = false;
  // A fast disk may finish before the kill, so the file grows from 256 MiB through 512 and 1024 up
  // to 2048 until one copy is caught.
  for (size_t mib = 256; mib <= 2048 && !caught; mib *= 2) {
    make_file(big, mib << 20, 'k');
    harness::RunOptions o;
    o.env = harness::Env::inherit().set("OMBEL_FILES_KILL_SOURCE", big).set("OMBEL_FILES_KILL_TARGET", target);
    harness::Process child({exe, "--gtest_filter=FileOps.KillDuringACopyLeavesNoPartialFile"}, o);
    // Looks every millisecond for an open file in the target folder. The end of the child stops
    // the wait as well, or a copy that was too quick would cost the full minute.
    harness::wait_until([&] { return copy_in_progress(child.pid(), target) || !child.running(); }, 60000ms, 1ms);
    kill(child.pid(), SIGKILL);
    child.wait(10000ms);
    // Caught means that the final name is absent or its file too short. A short file counts as
    // caught on purpose, so that the check after the loop can report it.
    caught = !exists(target + "/big.bin") || read_file(target + "/big.bin").size() != (mib << 20);
    if (!caught) {
      // The finished copy has to go, or the next round would meet a taken name and stop at a
      // question.
      ASSERT_EQ(unlink((target + "/big.bin").c_str()), 0);  // done first: a bigger file
    }
  }
  if (!caught) GTEST_SKIP() << "every copy ended before it could be killed";
  EXPECT_FALSE(exists(target + "/big.bin")) << "a partial copy under the final name";
  // The next copy into the folder leaves only its own file there.
  write("small.txt", "small");
  run_op(w_, OP_COPY, {path("small.txt")}, target);
  // Whatever the killed copy left under a hidden name has been cleared by this second copy.
  EXPECT_EQ(names_in(target), std::vector<std::string>{"small.txt"});
}

// Hidden copies that no process holds go with the next copy into their
// folder or at the next start (from the folders noted by earlier copies);
// one that a running copy holds stays.
TEST_F(FileOps, StaleHiddenCopiesAreRemoved) {
  std::string target = path("target");
  write("target/.ombel-copy-0000dead", "stale");
  write("target/.ombel-copy-0000beef", "held");
  write("target/.ombel-copy-notes", "not ours to judge");
  std::string held = target + "/.ombel-copy-0000beef";
  // flock keeps the lock for as long as its command sleeps, and so stands for a copy still running
  // in another process.
  harness::Process holder({"flock", held, "sleep", "60"});
  // With -n flock fails at once if the lock is taken, so a non-zero exit shows that the holder has
  // it. Without this wait the copy below could come first and remove the file.
  ASSERT_TRUE(harness::wait_until([&] {
    return harness::run_program({"flock", "-n", held, "true"}).exit_code != 0;
  }));
  write("a.txt", "a");
  run_op(w_, OP_COPY, {path("a.txt")}, target);
  EXPECT_EQ(names_in(target), (std::vector<std::string>{".ombel-copy-0000beef", "a.txt"}));

  // A Replace goes through a hidden copy and notes the folder.
  write("a.txt", "a2");
  {
    Answerer answers([&](Seen &s) { return button_response(s, "_Replace"); });
    run_op(w_, OP_COPY, {path("a.txt")}, target);
    EXPECT_EQ(answers.seen.size(), 1u);
  }
  EXPECT_EQ(read_file(target + "/a.txt"), "a2");
  // The journal has one folder per line, which is why the path is searched for together with its
  // line end.
  std::string journal = home->cache() + "/ombel/files-copies";
  EXPECT_NE(read_file(journal).find(target + "\n"), std::string::npos);
  holder.signal(SIGKILL);
  holder.wait(5000ms);
  // The lock goes with the last of flock's processes, which may end later.
  ASSERT_TRUE(harness::wait_until([&] { return harness::run_program({"flock", "-n", held, "true"}).exited(0); }));
  write("target/.ombel-copy-0000f00d", "left by a crash");
  // Works from the journal and without a new copy. It takes both the file just written and the one
  // whose lock is now free, and then removes the journal itself.
  stale_copies_remove_noted();
  EXPECT_EQ(names_in(target), std::vector<std::string>{"a.txt"});
  EXPECT_FALSE(exists(journal));
}

// ---- on small file systems of their own ----

TEST_F(TmpfsOps, MergeAcrossFileSystemsMovesChildByChild) {
  std::string fs;
  if (!on_tmpfs(16, &fs)) return;
  for (const char *answer : {"_Skip", "_Replace"}) {
    SCOPED_TRACE(answer);
    write("src/d/a", "a");
    write("src/d/b", "new b");
    write("src/d/sub/c", "c");
    // Each answer gets a target folder of its own, so the second round does not meet what the
    // first has left.
    std::string target_dir = fs + "/" + answer;
    put(target_dir + "/d/b", "old b");
    Answerer answers([&](Seen &s) { return button_response(s, s.buttons.back() == "_Merge" ? "_Merge" : answer); });
    run_op(w_, OP_MOVE, {path("src/d")}, target_dir);
    ASSERT_EQ(answers.seen.size(), 2u);
    EXPECT_EQ(answers.seen[0].primary, "A folder named “d” already exists");
    EXPECT_EQ(answers.seen[1].primary, "A file named “b” already exists");
    EXPECT_EQ(names_in(target_dir + "/d"), (std::vector<std::string>{"a", "b", "sub"}));
    EXPECT_EQ(read_file(target_dir + "/d/sub/c"), "c");
    // A rename cannot cross file systems, so each child is copied and then removed at its source.
    // After Skip the source still holds b and has to stay; after Replace it is empty and goes.
    if (std::string(answer) == "_Skip") {
      EXPECT_EQ(names_in(path("src/d")), std::vector<std::string>{"b"});
      EXPECT_EQ(read_file(target_dir + "/d/b"), "old b");
    } else {
      EXPECT_FALSE(exists(path("src/d")));
      EXPECT_EQ(read_file(target_dir + "/d/b"), "new b");
    }
  }
}

TEST_F(TmpfsOps, FullDiskKeepsTheOldFileAndEveryMovedFileWhole) {
  std::string fs;
  if (!on_tmpfs(16, &fs)) return;
  std::string target = fs + "/t";
  put(target + "/big.bin", "old bytes");
  make_file(path("big.bin"), 32u << 20, 'n');
  {
    // Four buttons are the question about the taken name, which is answered with Replace; the
    // failure message that follows has fewer and is closed.
    Answerer answers([&](Seen &s) { return s.buttons.size() == 4 ? int(ANSWER_REPLACE) : GTK_RESPONSE_CLOSE; });
    run_op(w_, OP_COPY, {path("big.bin")}, target);
    ASSERT_EQ(answers.seen.size(), 2u);
    EXPECT_EQ(answers.seen[1].primary, "The operation failed");
    // Only the first line is compared, because the rest is an error text that can vary with the
    // system.
    EXPECT_EQ(answers.seen[1].secondary.substr(0, answers.seen[1].secondary.find('\n')), path("big.bin"));
    // The new content goes to a hidden copy first, so running out of room leaves the old file
    // untouched. The next check shows that the hidden copy is gone too.
    EXPECT_EQ(read_file(target + "/big.bin"), "old bytes");
    EXPECT_EQ(names_in(target), std::vector<std::string>{"big.bin"});
  }
  // Ten files of 4 MiB moved in from another file system: each whole on one side.
  std::vector<std::string> items, sums;
  for (int i = 0; i < 10; i++) {
    std::string f = path("ten/f" + std::to_string(i));
    g_mkdir_with_parents(path("ten").c_str(), 0755);
    make_file(f, 4u << 20, char('a' + i));
    items.push_back(f);
    // The sums are taken before the move, and each file is filled with a letter of its own, so a
    // shortened or mixed-up file would be noticed on either side.
    sums.push_back(checksum(f));
  }
  Answerer answers([&](Seen &) { return int(GTK_RESPONSE_CLOSE); });
  run_op(w_, OP_MOVE, items, target);
  ASSERT_EQ(answers.seen.size(), 1u);
  EXPECT_NE(answers.seen[0].primary.find("errors during the operation"), std::string::npos)
      << answers.seen[0].primary;
  int moved = 0;
  for (int i = 0; i < 10; i++) {
    std::string name = "f" + std::to_string(i), there = target + "/" + name;
    bool in_source = exists(items[size_t(i)]), in_target = exists(there);
    // Exactly one side may have the file: on both it would be a move left half done, on neither a
    // loss.
    EXPECT_NE(in_source, in_target) << name;
    EXPECT_EQ(checksum(in_target ? there : items[size_t(i)]), sums[size_t(i)]) << name;
    moved += in_target;
  }
  // Some files must have fitted and some not, or the test would not have reached the full disk in
  // the middle of a move.
  EXPECT_GT(moved, 0);
  EXPECT_LT(moved, 10);
  // Hidden leftovers start with a dot and would fail here, as they would in the source folder on
  // the next line.
  for (const std::string &n : names_in(target)) EXPECT_TRUE(n == "big.bin" || n[0] == 'f') << n;
  for (const std::string &n : names_in(path("ten"))) EXPECT_EQ(n[0], 'f') << n;
}

TEST_F(TmpfsOps, ItemsWithoutTrashAreOfferedForDeletionOnce) {
  std::string fs;
  if (!on_tmpfs(16, &fs)) return;
  std::string a = fs + "/one.txt", b = fs + "/two.txt";
  put(a, "1");
  put(b, "2");
  Answerer answers([&](Seen &s) { return s.buttons.size() == 2 ? GTK_RESPONSE_ACCEPT : GTK_RESPONSE_CLOSE; });
  run_op(w_, OP_TRASH, {a, b}, "");
  // Waits for the deletion that starts only after the question has been accepted.
  ASSERT_TRUE(ops_finished());
  ASSERT_EQ(answers.seen.size(), 1u);
  EXPECT_EQ(answers.seen[0].primary, "2 items cannot be moved to the trash. Delete them permanently?");
  EXPECT_EQ(answers.seen[0].buttons, (std::vector<std::string>{"_Cancel", "_Delete"}));
  EXPECT_FALSE(exists(a));
  EXPECT_FALSE(exists(b));
}

// A home so full that the trash cannot write the item's information file:
// the failure is reported and the item stays where it was.
TEST_F(TmpfsOps, TrashOnAFullHomeKeepsTheItem) {
  std::string fs;
  if (!on_tmpfs(16, &fs)) return;
  const std::string h = home->home(), doc = h + "/doc.txt", trash = home->data() + "/Trash";
  // Puts a small file system over the home folder. The document is written before the filler,
  // which at 2 MiB is larger than the whole file system and uses up what is left.
  ASSERT_EQ(mount("tmpfs", h.c_str(), "tmpfs", 0, "size=1m"), 0) << strerror(errno);
  put(doc, "the text");
  make_file(h + "/fill", 2u << 20, 'f');
  {
    Answerer answers([&](Seen &) { return int(GTK_RESPONSE_CLOSE); });
    run_op(w_, OP_TRASH, {doc}, "");
    ASSERT_EQ(answers.seen.size(), 1u);
    EXPECT_EQ(answers.seen[0].primary, "The operation failed");
    EXPECT_EQ(answers.seen[0].secondary, doc + "\nThe trash could not record where the item came from");
  }
  EXPECT_EQ(read_file(doc), "the text");
  // The failed attempt must leave no half entry: neither the item without its information file nor
  // the reverse.
  EXPECT_TRUE(names_in(trash + "/files").empty());
  EXPECT_TRUE(names_in(trash + "/info").empty());
  // With room again the trash takes it and notes where it was.
  ASSERT_EQ(unlink((h + "/fill").c_str()), 0);
  {
    Answerer answers([&](Seen &) { return int(GTK_RESPONSE_CLOSE); });
    run_op(w_, OP_TRASH, {doc}, "");
    EXPECT_TRUE(answers.seen.empty());
  }
  EXPECT_FALSE(exists(doc));
  EXPECT_NE(read_file(trash + "/info/doc.txt.trashinfo").find("\nPath=" + doc + "\n"), std::string::npos);
  EXPECT_EQ(umount2(h.c_str(), MNT_DETACH), 0);
}

class TrashOps : public FileOps {
 protected:
  // Set in the constructor because gtest runs that before SetUp(), where the fixture prepares its
  // surroundings.
  TrashOps() { bus_ = true; }
};

TEST_F(TrashOps, EmptyTrashThroughTheTrashDaemon) {
  write("x.txt", "x");
  write("y.txt", "y");
  run_op(w_, OP_TRASH, {path("x.txt"), path("y.txt")}, "");
  harness::RunOptions ro;
  // The listing is made by another process, so it shows what the trash service reports and not
  // what the window believes.
  harness::RunResult listed = harness::run_program({"gio", "list", "trash:///"}, ro);
  ASSERT_TRUE(listed.exited(0)) << listed.err;
  EXPECT_NE(listed.out.find("x.txt"), std::string::npos) << listed.out;
  GFile *trash = g_file_new_for_uri("trash:///");
  files_navigate(w_, trash, true);
  g_object_unref(trash);
  settled(w_);
  // The bar and its button depend on the folder being loaded, which happens in the main loop.
  ASSERT_TRUE(harness::wait_until([&] {
    pump();
    return gtk_widget_get_visible(w_->trash_bar) && gtk_widget_get_sensitive(w_->empty_trash_button);
  }));
  // Restore puts an item back; one whose path is taken again stays, with a message.
  put(path("y.txt"), "new y");
  Answerer answers([&](Seen &s) { return s.buttons.size() == 2 ? GTK_RESPONSE_ACCEPT : GTK_RESPONSE_CLOSE; });
  ASSERT_TRUE(harness::wait_until([&] {
    pump();
    return settled(w_) && gtk_tree_model_iter_n_children(w_->filter, nullptr) == 2;
  }));
  select_all(w_);
  trash_restore(w_);
  // Two items are restored but only y.txt fails, since its old path is taken. It stays in the
  // trash for the next step, and the file now at that path is not overwritten.
  ASSERT_EQ(answers.seen.size(), 1u);
  EXPECT_EQ(answers.seen[0].primary, "Could not restore the item");
  EXPECT_EQ(read_file(path("x.txt")), "x");
  EXPECT_EQ(read_file(path("y.txt")), "new y");
  // Starts the count afresh, so that the question about emptying is the first entry again.
  answers.seen.clear();
  gtk_button_clicked(GTK_BUTTON(w_->empty_trash_button));
  ASSERT_TRUE(ops_finished());
  ASSERT_EQ(answers.seen.size(), 1u);
  EXPECT_EQ(answers.seen[0].primary, "Empty the trash?");
  EXPECT_EQ(answers.seen[0].buttons, (std::vector<std::string>{"_Cancel", "_Empty Trash"}));
  listed = harness::run_program({"gio", "list", "trash:///"}, ro);
  EXPECT_TRUE(listed.exited(0)) << listed.err;
  EXPECT_EQ(listed.out, "");
  // An empty trash asks nothing.
  trash_empty(w_);
  pump();
  // Still the one question from before: the call on the empty trash added none.
  EXPECT_EQ(answers.seen.size(), 1u);
}

}  // namespace
