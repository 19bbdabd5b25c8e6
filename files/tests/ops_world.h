// Helpers of the file operation tests: answering dialogs, running
// operations from a window, files and folders, small file systems.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "files_window.h"
#include "glib/keyfile.h"
#include "gtk_world.h"
#include "harness.h"

namespace files_test {

using namespace std::chrono_literals;


// Gives an empty string both for an empty file and for one that can't be opened, so pair it with
// exists() where the difference matters.
inline std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// lstat doesn't follow links, so a dangling symlink still counts as existing.
inline bool exists(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// Names are sorted because directory order is unspecified; hidden files are included, and a folder
// that can't be opened gives an empty list.
inline std::vector<std::string> names_in(const std::string &dir) {
  std::vector<std::string> names;
  GDir *d = g_dir_open(dir.c_str(), 0, nullptr);
  for (const char *n; d && (n = g_dir_read_name(d));) names.push_back(n);
  if (d) g_dir_close(d);
  std::sort(names.begin(), names.end());
  return names;
}

// Writes a file, making its folders.
inline void put(const std::string &path, const std::string &content) {
  GCharPtr dir(g_path_get_dirname(path.c_str()));
  g_mkdir_with_parents(dir.get(), 0755);
  // A failed assertion leaves only this function; the calling test goes on unless it checks
  // HasFatalFailure().
  ASSERT_TRUE(g_file_set_contents(path.c_str(), content.data(), gssize(content.size()), nullptr));
}

// Writes in blocks of 64 KiB, so large files need little memory: 100000 bytes go out as 65536 and
// then 34464. Zero bytes still creates the file.
inline void make_file(const std::string &path, size_t bytes, char fill) {
  std::ofstream out(path, std::ios::binary);
  std::string block(1 << 16, fill);
  for (size_t left = bytes; left > 0;) {
    size_t n = std::min(left, block.size());
    out.write(block.data(), std::streamsize(n));
    left -= n;
  }
}

// A message dialog seen on the screen and what it offered.
struct Seen {
  std::string primary, secondary;
  std::vector<std::string> buttons;
  std::string default_label;
  // Held without a reference, so in the copies kept by Answerer::seen it may outlive the dialog;
  // the strings stay usable.
  GtkWidget *dialog = nullptr;
  GtkWidget *apply_all = nullptr;  // valid while the handler runs
  std::string apply_all_label;
};

// Finds the button row as the parent of the first button that has one of the listed responses,
// then reads its labels in container order. Without such a button the list is empty; default_label
// is left as it was if no button is the default.
inline std::vector<std::string> button_labels(GtkWidget *dialog, std::string *default_label) {
  std::vector<std::string> labels;
  GtkWidget *any = nullptr;
  for (int response : {1, 2, 3, 4, int(GTK_RESPONSE_CANCEL), int(GTK_RESPONSE_CLOSE), int(GTK_RESPONSE_ACCEPT)})
    if (!any) any = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response);
  if (!any) return labels;
  GtkWidget *area = gtk_widget_get_parent(any);
  GList *children = gtk_container_get_children(GTK_CONTAINER(area));
  for (GList *c = children; c; c = c->next) {
    if (!GTK_IS_BUTTON(c->data)) continue;
    labels.push_back(gtk_button_get_label(GTK_BUTTON(c->data)));
    if (gtk_widget_has_default(GTK_WIDGET(c->data))) *default_label = labels.back();
  }
  g_list_free(children);
  return labels;
}

// The first widget below (or at) widget for which is holds.
inline GtkWidget *find_widget(GtkWidget *widget, const std::function<bool(GtkWidget *)> &is) {
  if (is(widget)) return widget;
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GtkWidget *found = nullptr;
  GList *children = gtk_container_get_children(GTK_CONTAINER(widget));
  // Depth first, in container order, ending at the first match. Only the list is freed, since the
  // widgets belong to their containers.
  for (GList *c = children; c && !found; c = c->next) found = find_widget(GTK_WIDGET(c->data), is);
  g_list_free(children);
  return found;
}

inline GtkWidget *check_button_in(GtkWidget *widget) {
  return find_widget(widget, [](GtkWidget *w) { return GTK_IS_CHECK_BUTTON(w); });
}

// Answers every message dialog that comes up, from a timer of the main loop
// (the dialogs run loops of their own), with what the handler returns.
class Answerer {
 public:
  using Handler = std::function<int(Seen &)>;
  // The timer keeps a pointer to this object, so it must stay at one address until the destructor
  // removes the source.
  explicit Answerer(Handler handler) : handler_(std::move(handler)) {
    source_ = g_timeout_add(20, tick, this);
  }
  ~Answerer() { g_source_remove(source_); }
  std::vector<Seen> seen;

 private:
  static gboolean tick(gpointer data) {
    auto *self = static_cast<Answerer *>(data);
    GList *tops = gtk_window_list_toplevels();
    for (GList *t = tops; t; t = t->next) {
      // A dialog that isn't mapped yet is left unmarked for a later tick.
      if (!GTK_IS_MESSAGE_DIALOG(t->data) || !gtk_widget_get_mapped(GTK_WIDGET(t->data))) continue;
      if (g_object_get_data(G_OBJECT(t->data), "answered")) continue;
      // The mark stays on the dialog, so one that is still up at the next tick isn't answered
      // twice.
      g_object_set_data(G_OBJECT(t->data), "answered", GINT_TO_POINTER(1));
      Seen s;
      s.dialog = GTK_WIDGET(t->data);
      char *primary = nullptr, *secondary = nullptr;
      g_object_get(t->data, "text", &primary, "secondary-text", &secondary, nullptr);
      s.primary = primary ? primary : "";
      s.secondary = secondary ? secondary : "";
      g_free(primary);
      g_free(secondary);
      s.buttons = button_labels(s.dialog, &s.default_label);
      s.apply_all = check_button_in(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(s.dialog)));
      if (s.apply_all) s.apply_all_label = gtk_button_get_label(GTK_BUTTON(s.apply_all));
      // The record is added after the handler returns: inside it, seen.size() is the number of
      // earlier dialogs, 0 for the first, and changes it makes to s are kept.
      int response = self->handler_(s);
      self->seen.push_back(s);
      // This value stands for closing the window as a user would, rather than pressing a button.
      if (response == GTK_RESPONSE_DELETE_EVENT)
        gtk_window_close(GTK_WINDOW(s.dialog));
      else
        gtk_dialog_response(GTK_DIALOG(s.dialog), response);
    }
    g_list_free(tops);
    return G_SOURCE_CONTINUE;
  }
  Handler handler_;
  guint source_ = 0;
};

// With nothing running the condition already holds, so call this after the operation has been
// started.
inline bool ops_finished(harness::Millis limit = 60000ms) {
  return harness::wait_until(
      [] {
        pump();
        return file_op_running() == 0;
      },
      limit, 5ms);
}

// Keeps the order of paths. The caller owns the list and a reference to each file; no paths gives
// a null list, which is a valid empty GList.
inline GList *file_list(const std::vector<std::string> &paths) {
  GList *list = nullptr;
  for (const std::string &p : paths) list = g_list_append(list, g_file_new_for_path(p.c_str()));
  return list;
}

// An empty dest is passed on as a null folder. The references made here are dropped once
// file_op_start returns, so a running operation can't rely on them.
inline void run_op_start(FilesWindow *w, OpKind kind, const std::vector<std::string> &items, const std::string &dest) {
  GList *files = file_list(items);
  GFile *d = dest.empty() ? nullptr : g_file_new_for_path(dest.c_str());
  file_op_start(w, kind, files, d);
  g_list_free_full(files, g_object_unref);
  if (d) g_object_unref(d);
}

// Runs one operation from a window on dest's folder and waits for its end.
inline void run_op(FilesWindow *w, OpKind kind, const std::vector<std::string> &items, const std::string &dest) {
  run_op_start(w, kind, items, dest);
  EXPECT_TRUE(ops_finished());
}

class FileOps : public FilesGtk {
 protected:
  void SetUp() override {
    gtk_ready(bus_);
    FilesGtk::SetUp();
    // A fatal failure in the base only returns from its SetUp, so it is checked here; w_ then
    // stays null, which TearDown allows for.
    if (HasFatalFailure()) return;
    test_app();
    dir_ = std::make_unique<harness::TempDir>("ombel-ops");
    GFile *folder = g_file_new_for_path(dir_->path().c_str());
    w_ = files_window_new(folder);
    g_object_unref(folder);
    settled(w_);
  }
  void TearDown() override {
    if (w_ && files_window_find(w_->id)) gtk_widget_destroy(w_->window);
  }
 public:
  std::string path(const std::string &rel) const { return dir_->path() + "/" + rel; }
  std::string write(const std::string &rel, const std::string &content) const { return dir_->write(rel, content); }
  // Destroyed with the fixture object, after TearDown has run.
  std::unique_ptr<harness::TempDir> dir_;
  FilesWindow *w_ = nullptr;
  // Passed to gtk_ready at the start of SetUp, so a derived fixture has to set it before that.
  bool bus_ = false;
};

inline int button_response(const Seen &s, const std::string &label) {
  // The index is the response, so the order matters: "_Keep Both" gives 2. The empty slot keeps 0
  // unused.
  const char *labels[] = {"", "_Skip", "_Keep Both", "_Replace", "_Cancel"};
  for (int i = 1; i < 5; i++)
    if (label == labels[i]) return i;
  if (label == "_Merge") return ANSWER_REPLACE;
  ADD_FAILURE() << "no button " << label << " in " << s.primary;
  // An unknown label fails the test, yet the Answerer still closes the dialog instead of leaving
  // it waiting.
  return GTK_RESPONSE_DELETE_EVENT;
}

// The test runs again, by itself, in a private mount namespace with a tmpfs
// of mib MiB; true in that inner run (mount holds the tmpfs).
inline bool on_tmpfs(int mib, std::string *mount) {
  // The variable tells the runs apart. The outer run gets false once the inner one has ended, and
  // the test should then return without doing its work.
  const char *inner = getenv("OMBEL_FILES_TMPFS");
  if (inner && *inner) {
    *mount = inner;
    return true;
  }
  const testing::TestInfo *info = testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  auto dir = std::make_unique<harness::TempDir>("ombel-tmpfs");
  char exe[4096] = {};
  // readlink writes no terminator; the zeroed buffer and the spare byte provide it.
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  EXPECT_GT(n, 0);
  harness::RunOptions ro;
  ro.env = harness::Env::inherit().set("OMBEL_FILES_TMPFS", dir->path());
  ro.timeout = 120000ms;
  harness::MountNamespace ns;
  // The shell sees the folder as $1 and the size as $2, so a mib of 8 mounts with size=8m. After
  // the shift, exec replaces the shell with the test program, whose exit status is then the one
  // checked.
  harness::RunResult r =
      ns.run({"/bin/sh", "-c", "mount -t tmpfs -o size=\"$2\"m tmpfs \"$1\" && shift 2 && exec \"$@\"", "sh",
              dir->path(), std::to_string(mib), exe, "--gtest_filter=" + name},
             ro);
  EXPECT_TRUE(r.exited(0)) << r.out << r.err;
  // Exit status 0 isn't enough, as a skipped test or a filter that matches nothing gives it too.
  EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out;
  return false;
}

class TmpfsOps : public FileOps {
 protected:
  void SetUp() override {
    if (!harness::is_root()) GTEST_SKIP() << "mounting needs root";
    const char *inner = getenv("OMBEL_FILES_TMPFS");
    // The outer run sets up no window or folder, so w_ and dir_ are null there; a test must call
    // on_tmpfs before using them.
    if (inner && *inner) FileOps::SetUp();
  }
};

inline std::string checksum(const std::string &path) {
  harness::RunResult r = harness::run_program({"sha256sum", path});
  // The digest is the first 64 characters, ahead of the file name. Empty output gives an empty
  // string, so two failed runs would compare equal.
  return r.out.substr(0, 64);
}

}  // namespace files_test
