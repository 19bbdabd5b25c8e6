// Item and background menus, activation, Open With and the name popover.
#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>

#include "ops_world.h"

namespace files_test {
namespace {

// ---- pure tables ----

std::string labels(MenuTable table, const MenuFacts &f) {
  // Rows are joined with a bar and a separator becomes "-", so open, separator and properties give
  // "_Open|-|_Properties". Mnemonic underscores and ellipses stay in, so a change of either in the
  // menu tables must be repeated in the expected strings.
  std::string out;
  for (const MenuRow *row : menu_rows(table, f)) {
    if (!out.empty()) out += '|';
    out += row->kind == ROW_SEPARATOR ? "-" : row->label;
  }
  return out;
}

// The field one_folder is derived from the others: facts(1, true, …) sets it, while two folders or
// a single file leave it false. Fields not assigned here keep what MenuFacts gives them, so a case
// that needs another fact, such as su, sets it on the result.
MenuFacts facts(int selected, bool all_folders, bool extractable, bool native) {
  MenuFacts f;
  f.selected = selected;
  f.all_folders = all_folders;
  f.all_extractable = extractable;
  f.one_folder = selected == 1 && all_folders;
  f.native = native;
  return f;
}

// The tables are checked without a window: each case turns plain facts into rows, and the whole
// string is compared, so a missing, extra or reordered row fails as well as a wrong label.
TEST(MenuRows, ForTheSelectionKinds) {
  struct Case {
    const char *what;
    MenuTable table;
    MenuFacts facts;
    const char *rows;
  };
  // These are the facts of the plain background case with su added, so the one extra row, "Open as
  // _Root", can only come from that flag.
  MenuFacts su = facts(0, false, false, true);
  su.su = true;
  const Case cases[] = {
      {"two folders", MENU_ITEM, facts(2, true, false, true),
       "_Open|Open in New _Window|Compr_ess…|-|Cu_t|_Copy|-|Move to T_rash|-|_Properties"},
      {"a folder and a file", MENU_ITEM, facts(2, false, false, true),
       "_Open|Open _With|Compr_ess…|-|Cu_t|_Copy|-|Move to T_rash|-|_Properties"},
      {"one archive", MENU_ITEM, facts(1, false, true, true),
       "_Open|Open _With|E_xtract Here|Compr_ess…|-|Cu_t|_Copy|-|Rena_me…|Move to T_rash|-|_Properties"},
      {"one remote folder", MENU_ITEM, facts(1, true, false, false),
       "_Open|Open in New _Window|-|Cu_t|_Copy|_Paste Into Folder|-|Rena_me…|Move to T_rash|-|_Properties"},
      {"in the trash", MENU_ITEM_TRASH, facts(3, false, false, false),
       "_Restore|-|_Delete Permanently|-|_Properties"},
      {"a folder's background", MENU_BACKGROUND, facts(0, false, false, true),
       "New _Folder…|New _Empty File…|_Paste|-|Select _All|Show _Hidden Files|-|Open _Terminal Here|_Properties"},
      {"with ombel-su", MENU_BACKGROUND, su,
       "New _Folder…|New _Empty File…|_Paste|-|Select _All|Show _Hidden Files|-|Open _Terminal Here|Open as "
       "_Root|_Properties"},
      {"the trash's background", MENU_BACKGROUND_TRASH, facts(0, false, false, false), "_Empty Trash"},
  };
  for (const Case &c : cases) EXPECT_EQ(labels(c.table, c.facts), c.rows) << c.what;
}

// Each row gives one file's type and four conditions and the step that must follow. A launcher
// needs both a local path and an entry that loads before trust matters: trusted runs the entry,
// untrusted asks. An executable text/plain file asks while an executable text/csv file goes
// straight to its application. A null type ends in ACT_NO_TYPE even when the file is executable
// and has a path.
TEST(Activation, PlanPerFile) {
  struct Case {
    const char *type;
    bool executable, has_path, entry_loads, trusted;
    ActivationStep step;
  };
  const Case cases[] = {
      {"application/x-desktop", true, true, true, true, ACT_DESKTOP_ENTRY},
      {"application/x-desktop", false, true, true, false, ACT_ASK_LAUNCHER},
      {"application/x-desktop", false, true, false, false, ACT_DEFAULT_APP},  // not a valid entry
      {"application/x-desktop", true, false, true, true, ACT_DEFAULT_APP},  // no local path
      {"application/x-executable", true, true, false, false, ACT_RUN},
      {"application/x-pie-executable", true, true, false, false, ACT_RUN},
      {"application/x-shellscript", true, true, false, false, ACT_RUN},
      {"application/x-shellscript", false, true, false, false, ACT_DEFAULT_APP},
      {"text/plain", true, true, false, false, ACT_ASK_TEXT},
      {"text/plain", false, true, false, false, ACT_DEFAULT_APP},
      {"text/csv", true, true, false, false, ACT_DEFAULT_APP},
      {"application/x-compressed-tar", false, true, false, false, ACT_DEFAULT_APP},
      {nullptr, true, true, false, false, ACT_NO_TYPE},
  };
  for (const Case &c : cases)
    EXPECT_EQ(activation_step(c.type, c.executable, c.has_path, c.entry_loads, c.trusted), c.step)
        << (c.type ? c.type : "none") << " executable " << c.executable << " path " << c.has_path << " entry "
        << c.entry_loads;
}

// The 1000 passed in the loop is the user's own id. There are two ways to be trusted: the file is
// executable and owned by that user or by root (0), or it lies below "applications" in one of the
// data folders, where neither the mode nor the owner counts.
TEST(Activation, LauncherTrust) {
  const std::vector<std::string> dirs = {"/home/al/.local/share", "/usr/share"};
  struct Case {
    const char *path;
    bool executable;
    guint32 owner;
    bool trusted;
  };
  // The last two rows guard the path comparison: "applicationsX" shares the prefix but is another
  // folder, and a launcher directly in /usr/share is in a data folder but outside its
  // "applications".
  const Case cases[] = {
      {"/home/al/Downloads/x.desktop", true, 1000, true},
      {"/home/al/Downloads/x.desktop", true, 0, true},
      {"/home/al/Downloads/x.desktop", true, 1001, false},  // someone else's
      {"/home/al/Downloads/x.desktop", false, 1000, false},
      {"/media/al/STICK/x.desktop", false, 1000, false},
      {"/home/al/.local/share/applications/x.desktop", false, 1001, true},
      {"/usr/share/applications/kde/x.desktop", false, 0, true},
      {"/usr/share/applicationsX/x.desktop", false, 0, false},
      {"/usr/share/x.desktop", false, 0, false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(desktop_entry_trusted(c.path, c.executable, c.owner, 1000, dirs), c.trusted) << c.path;
}

// This is the "is this name taken" callback for new_item_name. The data pointer must be a std::set
// of strings that outlives the call.
bool in_set(const std::string &name, void *data) {
  return static_cast<std::set<std::string> *>(data)->count(name) > 0;
}

TEST(NamePopoverRules, NamesNewNamesAndSelections) {
  for (const char *bad : {"", ".", ".."})
    EXPECT_STREQ(name_invalid_message(bad), "Please enter a valid name.") << bad;
  EXPECT_STREQ(name_invalid_message("a/b"), "Names cannot contain “/”.");
  for (const char *good : {"...", ".a", "a b", "x.txt"}) EXPECT_EQ(name_invalid_message(good), nullptr) << good;

  // The plain name is preferred whenever it is free, even if a numbered one exists; otherwise
  // numbering starts at 2. With "New Folder" and "New Folder 2" taken the result is "New Folder
  // 3", and with only "New Folder 2" taken it is "New Folder".
  std::set<std::string> taken;
  EXPECT_EQ(new_item_name("New Folder", in_set, &taken), "New Folder");
  taken = {"New Folder", "New Folder 2"};
  EXPECT_EQ(new_item_name("New Folder", in_set, &taken), "New Folder 3");
  taken = {"New Folder 2"};
  EXPECT_EQ(new_item_name("New Folder", in_set, &taken), "New Folder");

  struct Range {
    const char *text;
    bool all;
    int start, end;
  };
  // The range ends before the last dot, so "a.tar.gz" gives 5, the length of "a.tar". A leading
  // dot starts no extension, so ".bashrc" is selected whole. Offsets count characters, not bytes:
  // "été" ends at 3 although it takes five bytes in UTF-8. With all set, as for a folder, the dot
  // is ignored and "photos.2024" gives 11.
  const Range ranges[] = {
      {"report.pdf", false, 0, 6}, {"photos.2024", true, 0, 11}, {"photos.2024", false, 0, 6},
      {".bashrc", false, 0, 7},    {"README", false, 0, 6},      {"a.tar.gz", false, 0, 5},
      {"été.txt", false, 0, 3},    {"", false, 0, 0},
  };
  for (const Range &r : ranges) {
    // Starting from -1 shows up a call that leaves the values unset; with 0 the empty text would
    // pass without any work done.
    int start = -1, end = -1;
    name_select_range(r.text, r.all, &start, &end);
    EXPECT_EQ(start, r.start) << r.text;
    EXPECT_EQ(end, r.end) << r.text;
  }
}

// ---- in a window ----

void save_shot_of_screen(const std::string &name) {
  // Twenty rounds of 10 ms give GTK and the display about 200 ms to finish drawing before the
  // picture is taken.
  for (int i = 0; i < 20; i++) {
    pump();
    g_usleep(10000);
  }
  std::string dir = harness::build_dir() + "/test-output";
  g_mkdir_with_parents(dir.c_str(), 0755);
  // No window id is passed here, unlike in shot, because a menu is a window of its own and would
  // be absent from a picture of the file window.
  harness::screenshot(*display).save_png(dir + "/files-" + name + ".png");
}

// The menu attached to the window, or none.
GtkWidget *attached_menu(FilesWindow *w) {
  // GTK owns this list, so it must not be freed. It is null when no menu is attached, and the
  // callers check for that.
  GList *menus = gtk_menu_get_for_attach_widget(w->window);
  GtkWidget *menu = menus ? GTK_WIDGET(g_list_last(menus)->data) : nullptr;
  return menu;
}

void menu_close(GtkWidget *menu) {
  // Closed menus are destroyed, possibly while the events are pumped, so the menu pointer must not
  // be used after this helper returns.
  gtk_menu_shell_deactivate(GTK_MENU_SHELL(menu));
  pump();
}

// The entry of a menu with that label.
GtkWidget *menu_entry(GtkWidget *menu, const std::string &label) {
  // Only the menu's own entries are searched, not those of submenus, and the label must match with
  // its underscore, as in "_Restore". The list is freed but the entry still belongs to the menu.
  // The result is null when nothing matches.
  GtkWidget *found = nullptr;
  GList *children = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList *c = children; c && !found; c = c->next) {
    const char *text = GTK_IS_MENU_ITEM(c->data) ? gtk_menu_item_get_label(GTK_MENU_ITEM(c->data)) : nullptr;
    if (text && label == text) found = GTK_WIDGET(c->data);
  }
  g_list_free(children);
  return found;
}

void collect_popovers(GtkWidget *widget, gpointer data) {
  auto *found = static_cast<std::vector<GtkWidget *> *>(data);
  // The "ombel-ren" data ties a popover widget to its NamePopover, which shown_popover reads back.
  // Requiring a mapped widget leaves out popovers that exist but are not on screen.
  if (g_object_get_data(G_OBJECT(widget), "ombel-ren") && gtk_widget_get_mapped(widget)) found->push_back(widget);
  // gtk_container_forall also visits internal children, which gtk_container_foreach skips; a
  // window holds its popovers that way, so they would not be found otherwise.
  if (GTK_IS_CONTAINER(widget)) gtk_container_forall(GTK_CONTAINER(widget), collect_popovers, data);
}

// The shown name popover of the window, after it was mapped.
NamePopover *shown_popover(FilesWindow *w) {
  std::vector<GtkWidget *> found;
  harness::wait_until([&] {
    pump();
    // Every round starts from an empty list, so no widget seen in an earlier round, and perhaps
    // destroyed since, is kept. If the wait times out the list is empty and the caller gets null.
    found.clear();
    collect_popovers(w->window, &found);
    return !found.empty();
  });
  return found.empty() ? nullptr : static_cast<NamePopover *>(g_object_get_data(G_OBJECT(found[0]), "ombel-ren"));
}

bool has_row(FilesWindow *w, const std::string &name) {
  GtkTreeIter row;
  return name_rows_lookup(w, name.c_str(), &row);
}

std::pair<int, int> selected_range(NamePopover *p) {
  int start = 0, end = 0;
  // GTK reports these positions in characters, the same unit as the ranges checked for
  // name_select_range.
  gtk_editable_get_selection_bounds(GTK_EDITABLE(p->entry), &start, &end);
  return {start, end};
}

std::vector<std::string> selected_names(FilesWindow *w) {
  std::vector<std::string> names;
  GList *files = selection_files(w);
  for (GList *f = files; f; f = f->next) {
    GCharPtr base(g_file_get_basename(G_FILE(f->data)));
    names.push_back(base.get());
  }
  // The list and a reference to each file belong to the caller, so both are released here; the
  // names were already copied into strings.
  g_list_free_full(files, g_object_unref);
  return names;
}

// This fixture adds a session bus and a recorder application to the file operation tests. Its
// tests select rows by name, act through menus, keys or direct calls, then look at the disk or at
// what the recorder wrote.
class ItemMenus : public FileOps {
 protected:
  void SetUp() override {
    // The bus must be asked for before the base set-up: gtk_ready builds the shared world once per
    // process and returns early on later calls, so a bus cannot be added afterwards.
    bus_ = true;
    FileOps::SetUp();
    // A fatal failure in a called function only leaves that function, so it has to be checked here
    // before recorder_app uses the home.
    if (HasFatalFailure()) return;
    recorder_app();
  }
  // A recorder application, the default for CSV and plain text.
  void recorder_app() {
    record_ = home->home() + "/recorded";
    // The script appends its arguments as one line per start. As the launcher uses %F, files
    // opened together arrive in a single start and share one line.
    std::string script = home->write("rec.sh", "#!/bin/sh\necho \"$@\" >> " + record_ + "\n", 0755);
    home->write(".local/share/applications/ombel-rec.desktop",
                "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + script +
                    " %F\nMimeType=text/csv;text/plain;\n");
    // GIO finds the applications for a type through this cache, which is written by hand so that
    // no tool has to build it. The mimeapps.list below then makes the recorder the default.
    home->write(".local/share/applications/mimeinfo.cache",
                "[MIME Cache]\ntext/csv=ombel-rec.desktop;\ntext/plain=ombel-rec.desktop;\n");
    home->write(".config/mimeapps.list",
                "[Default Applications]\ntext/csv=ombel-rec.desktop\ntext/plain=ombel-rec.desktop\n");
    // GIO may notice the new files only after a while, so the events are pumped until the recorder
    // comes first among the applications recommended for CSV.
    ASSERT_TRUE(harness::wait_until([] {
      pump();
      GList *apps = g_app_info_get_recommended_for_type("text/csv");
      bool ours = apps && strcmp(g_app_info_get_id(G_APP_INFO(apps->data)), "ombel-rec.desktop") == 0;
      g_list_free_full(apps, g_object_unref);
      return ours;
    })) << "the recorder is known";
    // The home is shared by the whole test process, so an earlier test may have left lines here;
    // each test must start with no record.
    unlink(record_.c_str());
  }
  void select(const std::vector<std::string> &names) {
    // Files just written reach the view only once the folder's changes are handled, so every named
    // row must exist before any is selected.
    ASSERT_TRUE(harness::wait_until([&] {
      pump();
      for (const std::string &n : names)
        if (!has_row(w_, n)) return false;
      return true;
    })) << "rows of " << names.size() << " items";
    unselect_all(w_);
    bool first = true;
    for (const std::string &n : names) {
      GtkTreeIter row;
      ASSERT_TRUE(name_rows_lookup(w_, n.c_str(), &row));
      GtkTreePath *path = folder_model_row_path(w_->store, &row);
      ASSERT_NE(path, nullptr);
      // The first name replaces the selection and the later ones are added to it, so the order of
      // the names decides which item has the cursor.
      if (first) {
        select_only(w_, path);  // the cursor too, for Return
      } else {
        select_path(w_, path, true);
      }
      first = false;
      gtk_tree_path_free(path);
    }
    pump();
  }
  std::string recorded() const { return read_file(record_); }
  std::string record_;
};

TEST_F(ItemMenus, MenusFollowTheSelectionAndTheFolder) {
  mkdir(path("a").c_str(), 0755);
  mkdir(path("b").c_str(), 0755);
  write("t.csv", "1,2\n");
  select({"a", "b"});
  item_menu_popup(w_, nullptr);
  GtkWidget *menu = attached_menu(w_);
  ASSERT_NE(menu, nullptr);
  std::string text = menu_entries_text(menu);
  // The bars on both sides make this match a whole row in the middle of the menu and not part of a
  // longer label.
  EXPECT_NE(text.find("|Open in New _Window|"), std::string::npos) << text;
  EXPECT_EQ(text.find("Open _With"), std::string::npos) << text;
  menu_close(menu);

  select({"a", "t.csv"});
  item_menu_popup(w_, nullptr);
  menu = attached_menu(w_);
  ASSERT_NE(menu, nullptr);
  text = menu_entries_text(menu);
  // In this text a submenu follows its entry as ">{…}". The brace directly before "Recorder" also
  // checks that the default application comes first, and the next check that the chooser entry
  // comes last, after a separator.
  EXPECT_NE(text.find("|Open _With>{Recorder|"), std::string::npos) << text;
  EXPECT_NE(text.find("|-|Other _Application…}|"), std::string::npos) << text;
  EXPECT_EQ(text.find("Open in New _Window"), std::string::npos) << text;
  shot(w_->window, "item-menu");
  save_shot_of_screen("item-menu-screen");
  menu_close(menu);

  // Background: the check item shows the setting; Open as Root needs ombel-su on the path.
  unselect_all(w_);
  harness::FakeCommands fakes;
  fakes.add("ombel-su");
  // The path is copied because the pointer from getenv may no longer be valid after setenv. The
  // changed path is needed only while the menu is built and is put back at once, so programs
  // started later see the usual one.
  std::string old_path = getenv("PATH");
  setenv("PATH", (fakes.dir() + ":" + old_path).c_str(), 1);
  background_menu_popup(w_, nullptr);
  setenv("PATH", old_path.c_str(), 1);
  menu = attached_menu(w_);
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu_entries_text(menu),
            "New _Folder…|New _Empty File…|_Paste|-|Select _All|[ ] Show _Hidden Files|-|Open _Terminal Here|Open "
            "as _Root|_Properties");
  save_shot_of_screen("background-menu");
  gtk_menu_item_activate(GTK_MENU_ITEM(menu_entry(menu, "Show _Hidden Files")));
  EXPECT_TRUE(files_settings.show_hidden);
  // The settings are shared by the whole process, so the option is switched back off, or later
  // tests would start with hidden files shown.
  view_hidden_set(false);
  menu_close(menu);
  ASSERT_TRUE(harness::wait_until([&] {
    pump();
    return gtk_menu_get_for_attach_widget(w_->window) == nullptr;
  })) << "closed menus are destroyed";
}

TEST_F(ItemMenus, TrashMenusAndRestore) {
  std::string gone = write("gone.txt", "g");
  run_op(w_, OP_TRASH, {gone}, "");
  ASSERT_FALSE(exists(gone));
  // The trash: location is served by GVfs over the session bus, which is one reason the fixture
  // asks for a bus.
  GFile *trash = g_file_new_for_uri("trash:///");
  files_navigate(w_, trash, true);
  g_object_unref(trash);
  ASSERT_TRUE(settled(w_));
  background_menu_popup(w_, nullptr);
  GtkWidget *menu = attached_menu(w_);
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu_entries_text(menu), "_Empty Trash");
  menu_close(menu);
  // A loaded trash folder may not show the new item yet, so selecting it by name is tried until it
  // works.
  ASSERT_TRUE(harness::wait_until([&] {
    pump();
    return select_by_name(w_, "gone.txt");
  }));
  item_menu_popup(w_, nullptr);
  menu = attached_menu(w_);
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu_entries_text(menu), "_Restore|-|_Delete Permanently|-|_Properties");
  gtk_menu_item_activate(GTK_MENU_ITEM(menu_entry(menu, "_Restore")));
  menu_close(menu);
  EXPECT_EQ(read_file(gone), "g");
  // No new items in the trash.
  new_item_start(w_, NAME_NEW_FOLDER);
  pump();
  std::vector<GtkWidget *> found;
  // The widgets are collected directly because shown_popover would wait its full time for
  // something that must not appear.
  collect_popovers(w_->window, &found);
  EXPECT_TRUE(found.empty());
}

TEST_F(ItemMenus, FoldersEnterTheFirstAndOpenTheOthers) {
  for (const char *name : {"f1", "f2", "f3"}) mkdir(path(name).c_str(), 0755);
  select({"f1", "f2", "f3"});
  // The count already includes the test's own window. Three folders therefore add two: f1 is
  // entered in place, f2 and f3 each get a window.
  size_t before = files_windows().size();
  item_activate(w_, false);
  ASSERT_TRUE(settled(w_));
  GCharPtr entered(g_file_get_path(w_->current_folder));
  EXPECT_EQ(std::string(entered.get()), path("f1"));
  // The loop below destroys windows, so it goes over this copy and not over a list that may change
  // meanwhile.
  std::vector<FilesWindow *> windows = files_windows();
  ASSERT_EQ(windows.size(), before + 2);
  std::set<std::string> opened;
  for (FilesWindow *other : windows) {
    if (other == w_) continue;
    settled(other);
    GCharPtr p(g_file_get_path(other->current_folder));
    opened.insert(p.get());
    gtk_widget_destroy(other->window);
  }
  // Comparing sets keeps the test independent of the order in which the windows are listed.
  EXPECT_EQ(opened, (std::set<std::string>{path("f2"), path("f3")}));
}

TEST_F(ItemMenus, DocumentsProgramsQuestionsAndArchives) {
  write("a.csv", "a\n");
  write("b.csv", "b\n");
  select({"a.csv", "b.csv"});
  press_key(w_, GDK_KEY_Return);
  ASSERT_TRUE(harness::wait_until([&] { return !recorded().empty(); })) << "the default application starts";
  // Both paths on one line show that the application was started once with two files, not twice.
  EXPECT_EQ(recorded(), path("a.csv") + " " + path("b.csv") + "\n");

  // Executable plain text asks; Escape runs nothing, Run runs it.
  std::string marker = path("ran");
  write("notes.txt", "#!/bin/sh\ntouch " + marker + "\n");
  chmod(path("notes.txt").c_str(), 0755);
  select({"notes.txt"});
  {
    // The Answerer stands in for the user: it records each question and returns the response to
    // give. Its block limits it to this one activation, so the next one starts with nothing seen.
    Answerer answers([](Seen &) { return GTK_RESPONSE_DELETE_EVENT; });
    item_activate(w_, false);
    ASSERT_EQ(answers.seen.size(), 1u);
    EXPECT_EQ(answers.seen[0].primary, "Run “notes.txt” or display its content?");
    EXPECT_EQ(answers.seen[0].secondary, "This text file is executable.");
    EXPECT_EQ(answers.seen[0].buttons, (std::vector<std::string>{"_Cancel", "_Display", "_Run"}));
    EXPECT_EQ(answers.seen[0].default_label, "_Display");
  }
  // Something that must not happen cannot be waited for, so a condition that stays false serves as
  // a 200 ms pause, time for a wrongly started program to leave its marker.
  harness::wait_until([] { return false; }, 200ms);
  EXPECT_FALSE(exists(marker));
  {
    // Response 2 is the one that runs the file, as the marker checked below proves; it has to stay
    // in step with the dialog's response numbers.
    Answerer answers([](Seen &) { return 2; });
    item_activate(w_, false);
    EXPECT_EQ(answers.seen.size(), 1u);
  }
  EXPECT_TRUE(harness::wait_until([&] { return exists(marker); }));

  // A shell script runs at once, in its own folder.
  write("run.sh", "#!/bin/sh\npwd > where\n");
  // The script writes to a relative name, so "where" turns up in this folder only if the script
  // was started there, and its content confirms the same.
  chmod(path("run.sh").c_str(), 0755);
  select({"run.sh"});
  {
    Answerer answers([](Seen &) { return GTK_RESPONSE_DELETE_EVENT; });
    item_activate(w_, false);
    EXPECT_TRUE(answers.seen.empty());
  }
  // The content is polled, not just the file's existence, because the shell creates the file
  // before pwd has written to it.
  EXPECT_TRUE(harness::wait_until([&] { return read_file(path("where")) == dir_->path() + "\n"; }));

  // An archive nobody claims is extracted beside itself.
  write("pack/inner.txt", "in");
  harness::RunResult tar = harness::run_program({"tar", "czf", path("pack.tar.gz"), "-C", dir_->path(), "pack"});
  ASSERT_TRUE(tar.exited(0)) << tar.err;
  // With the packed folder removed, inner.txt can only come back through the extraction.
  harness::run_program({"rm", "-r", path("pack")});
  select({"pack.tar.gz"});
  item_activate(w_, false);
  ASSERT_TRUE(ops_finished());
  EXPECT_EQ(read_file(path("pack/inner.txt")), "in");
}

TEST_F(ItemMenus, LaunchersAskUntilTrusted) {
  std::string marker = path("launched");
  write("go.desktop", "[Desktop Entry]\nType=Application\nName=Go\nExec=touch " + marker + "\n");
  // Without the execute bit, and outside any "applications" folder, the launcher is not trusted,
  // so activation has to ask first.
  chmod(path("go.desktop").c_str(), 0644);
  select({"go.desktop"});
  {
    Answerer answers([](Seen &) { return GTK_RESPONSE_DELETE_EVENT; });
    item_activate(w_, false);
    ASSERT_EQ(answers.seen.size(), 1u);
    EXPECT_NE(answers.seen[0].primary.find(" or display its content?"), std::string::npos) << answers.seen[0].primary;
    EXPECT_EQ(answers.seen[0].secondary, "This launcher is not marked as trusted.");
  }
  harness::wait_until([] { return false; }, 200ms);
  EXPECT_FALSE(exists(marker));
  chmod(path("go.desktop").c_str(), 0755);  // the test runs as root, the owner
  {
    Answerer answers([](Seen &) { return GTK_RESPONSE_DELETE_EVENT; });
    // This time Return is used instead of a direct call, so the key's path to activation is
    // covered too.
    press_key(w_, GDK_KEY_Return);
    EXPECT_TRUE(answers.seen.empty());
  }
  EXPECT_TRUE(harness::wait_until([&] { return exists(marker); }));
}

TEST_F(ItemMenus, NewFolderAndNewFile) {
  mkdir(path("New Folder").c_str(), 0755);
  mkdir(path("New Folder 2").c_str(), 0755);
  ASSERT_TRUE(harness::wait_until([&] {
    pump();
    return has_row(w_, "New Folder 2");
  }));
  gtk_widget_grab_focus(view_widget(w_));
  press_key(w_, GDK_KEY_N, GDK_CONTROL_MASK | GDK_SHIFT_MASK);
  NamePopover *p = shown_popover(w_);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->kind, NAME_NEW_FOLDER);
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(p->entry)), "New Folder 3");
  // "New Folder 3" has 12 characters and no extension, so the whole proposal is selected and
  // typing replaces it.
  EXPECT_EQ(selected_range(p), (std::pair<int, int>{0, 12}));
  shot(w_->window, "new-folder-popover");
  name_popover_activate(p);
  pump();
  struct stat st;
  ASSERT_EQ(stat(path("New Folder 3").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(selected_names(w_), std::vector<std::string>{"New Folder 3"});

  unselect_all(w_);
  background_menu_popup(w_, nullptr);
  GtkWidget *menu = attached_menu(w_);
  ASSERT_NE(menu, nullptr);
  gtk_menu_item_activate(GTK_MENU_ITEM(menu_entry(menu, "New _Empty File…")));
  menu_close(menu);
  p = shown_popover(w_);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->kind, NAME_NEW_FILE);
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(p->entry)), "New File");
  // The spaces around the name must be dropped: the file is expected as "x.txt". Emitting the
  // entry's "activate" signal below takes the route of Return in the entry, where the folder case
  // called name_popover_activate directly.
  gtk_entry_set_text(GTK_ENTRY(p->entry), "  x.txt ");
  g_signal_emit_by_name(p->entry, "activate");
  pump();
  ASSERT_EQ(stat(path("x.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);
  EXPECT_EQ(selected_names(w_), std::vector<std::string>{"x.txt"});
}

TEST_F(ItemMenus, RenameChecksTheNameAndKeepsTheExtension) {
  write("report.pdf", "%PDF");
  write("other.txt", "o");
  mkdir(path("photos.2024").c_str(), 0755);
  select({"report.pdf"});
  gtk_widget_grab_focus(view_widget(w_));
  press_key(w_, GDK_KEY_F2);
  NamePopover *p = shown_popover(w_);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->kind, NAME_RENAME);
  EXPECT_EQ(selected_range(p), (std::pair<int, int>{0, 6}));
  struct Bad {
    const char *name, *message;
  };
  // The same popover is used for all three names, so a refused name must leave it open with its
  // message shown. The last name is valid in itself and is refused only because the folder already
  // has it.
  for (const Bad &b : {Bad{".", "Please enter a valid name."}, Bad{"a/b", "Names cannot contain “/”."},
                       Bad{"other.txt", "“other.txt” already exists."}}) {
    gtk_entry_set_text(GTK_ENTRY(p->entry), b.name);
    name_popover_activate(p);
    pump();
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(p->error_label)), b.message) << b.name;
    EXPECT_TRUE(gtk_widget_get_visible(p->error_label));
    EXPECT_TRUE(gtk_widget_get_mapped(p->popover));
  }
  shot(w_->window, "rename-error");
  // None of the refused names may have touched the disk.
  EXPECT_EQ(names_in(dir_->path()), (std::vector<std::string>{"other.txt", "photos.2024", "report.pdf"}));
  gtk_entry_set_text(GTK_ENTRY(p->entry), "final.pdf");
  name_popover_activate(p);
  pump();
  EXPECT_EQ(names_in(dir_->path()), (std::vector<std::string>{"final.pdf", "other.txt", "photos.2024"}));
  EXPECT_EQ(selected_names(w_), std::vector<std::string>{"final.pdf"});
  // The old row must be gone as soon as the pending events are handled, with no longer wait for
  // the folder to be read again.
  EXPECT_FALSE(has_row(w_, "report.pdf"));

  select({"photos.2024"});
  rename_start(w_);
  p = shown_popover(w_);
  ASSERT_NE(p, nullptr);
  // A folder has no extension, so all 11 characters are selected, unlike "report" in "report.pdf".
  EXPECT_EQ(selected_range(p), (std::pair<int, int>{0, 11}));
  // Two items: no rename.
  gtk_popover_popdown(GTK_POPOVER(p->popover));
  pump();
  select({"photos.2024", "other.txt"});
  rename_start(w_);
  pump();
  std::vector<GtkWidget *> found;
  collect_popovers(w_->window, &found);
  EXPECT_TRUE(found.empty());
}

}  // namespace
}  // namespace files_test
