// The window layer in process, on the harness's Xvfb: undo replay and the
// modified flag, the line diff on a real buffer, the tags, the status bar
// and title texts, the gutter's width, going to a line and the line commands.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app.h"
#include "document.h"
#include "files.h"
#include "gtk_world.h"
#include "harness.h"

namespace {

using namespace std::chrono_literals;

// TRUE asks for hidden characters too. GTK returns a newly allocated string, so it is copied into
// out and then freed with g_free.
std::string text_of(GtkTextBuffer *buffer) {
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  char *text = gtk_text_buffer_get_text(buffer, &start, &end, TRUE);
  std::string out = text;
  g_free(text);
  return out;
}

// Each character in a user action of its own, as the view types it.
void type(GtkTextBuffer *buffer, const std::string &text) {
  // The loop steps by whole UTF-8 characters, and the byte length passed to the insert is the
  // distance to the next one: 1 for "a", 3 for a euro sign. A selection is deleted inside the same
  // user action as the character that replaces it.
  for (const char *p = text.c_str(); *p; p = g_utf8_next_char(p)) {
    gtk_text_buffer_begin_user_action(buffer);
    gtk_text_buffer_delete_selection(buffer, TRUE, TRUE);
    gtk_text_buffer_insert_interactive_at_cursor(buffer, p, static_cast<int>(g_utf8_next_char(p) - p), TRUE);
    gtk_text_buffer_end_user_action(buffer);
  }
}

void cursor_to(GtkTextBuffer *buffer, int line, int offset) {
  GtkTextIter it;
  gtk_text_buffer_get_iter_at_line_offset(buffer, &it, line, offset);
  gtk_text_buffer_place_cursor(buffer, &it);
}

// The offset counts characters from the start of the buffer, newlines included, not bytes and not
// a column.
int cursor_offset(GtkTextBuffer *buffer) {
  GtkTextIter it;
  gtk_text_buffer_get_iter_at_mark(buffer, &it, gtk_text_buffer_get_insert(buffer));
  return gtk_text_iter_get_offset(&it);
}

void select_lines(GtkTextBuffer *buffer, int first, int last_start) {
  GtkTextIter a, b;
  gtk_text_buffer_get_iter_at_line(buffer, &a, first);
  gtk_text_buffer_get_iter_at_line(buffer, &b, last_start);
  gtk_text_buffer_select_range(buffer, &b, &a);
}

// The lines (from 0) whose start carries the tag.
std::vector<int> tagged_lines(GtkTextBuffer *buffer, const char *tag_name) {
  GtkTextTag *tag = gtk_text_tag_table_lookup(gtk_text_buffer_get_tag_table(buffer), tag_name);
  std::vector<int> out;
  // Only the first position of a line is looked at, so a tag that begins further along the line is
  // not reported.
  for (int l = 0; l < gtk_text_buffer_get_line_count(buffer); l++) {
    GtkTextIter it;
    gtk_text_buffer_get_iter_at_line(buffer, &it, l);
    if (gtk_text_iter_has_tag(&it, tag)) out.push_back(l);
  }
  return out;
}

// Calls the editor's key handler directly, with only type, keyval and state filled in and the rest
// zero. True means the handler dealt with the key; false leaves it to the view, so the buffer does
// not change here in that case.
bool key(Document *doc, guint keyval, guint state = 0) {
  GdkEventKey event{};
  event.type = GDK_KEY_PRESS;
  event.keyval = keyval;
  event.state = state;
  return auto_indent_key(doc, &event);
}

std::string label_text(GtkWidget *label) {
  return gtk_label_get_text(GTK_LABEL(label));
}

// A window with a notebook and the status bar's and header's widgets.
class EditorGtk : public ::testing::Test {
 protected:
  void SetUp() override {
    gtk_world_ready();
    // A fatal assertion in a called function ends only that function, so the failure has to be
    // asked for here. Without the return, widgets would be made although GTK is not ready.
    if (HasFatalFailure()) return;
    // edit is shared by the tests in this process: settings go back to their defaults, because
    // some tests switch spaces or line numbers, and the configuration path points into this
    // fixture's own temporary folder.
    edit.settings = EditSettings{};
    edit.config_path = conf_.path() + "/edit.conf";
    EditWindow &w = edit.win;
    // An application window outside an application: a map of actions.
    w.window = GTK_WIDGET(g_object_new(GTK_TYPE_APPLICATION_WINDOW, nullptr));
    GSimpleAction *root = g_simple_action_new("root", nullptr);
    g_action_map_add_action(G_ACTION_MAP(w.window), G_ACTION(root));
    // The action map holds its own reference, so the one from g_simple_action_new is given up.
    g_object_unref(root);
    GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    w.notebook = gtk_notebook_new();
    w.header = gtk_header_bar_new();
    w.title_label = gtk_label_new("");
    w.subtitle_label = gtk_label_new("");
    w.message_label = gtk_label_new("");
    w.mode_label = gtk_label_new("");
    w.eol_label = gtk_label_new("");
    w.encoding_label = gtk_label_new("");
    w.tab_label = gtk_label_new("");
    w.position_button = gtk_button_new_with_label("");
    // Packing hands the widgets to the box, and so to the window, whose destruction in TearDown
    // takes them along. The notebook gets no extra space here; a test that needs a tall view
    // changes its packing.
    for (GtkWidget *child : {w.notebook, w.header, w.title_label, w.subtitle_label, w.message_label,
                             w.mode_label, w.eol_label, w.encoding_label, w.tab_label, w.position_button})
      gtk_box_pack_start(GTK_BOX(box), child, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(w.window), box);
    gtk_window_set_default_size(GTK_WINDOW(w.window), 600, 400);
    gtk_widget_show_all(w.window);
  }

  void TearDown() override {
    // The window is null when SetUp stopped early. Resetting edit.win afterwards drops the
    // pointers to the destroyed widgets before the next test fills them in again.
    if (edit.win.window) gtk_widget_destroy(edit.win.window);
    edit.win = EditWindow{};
  }

  Document *document(const std::string &text) {
    Document *doc = document_new();
    buffer_take_file_text(doc, text);
    return doc;
  }

  // Only builds a GFile for the path; nothing is created on disk. The caller owns the reference
  // and must unref it.
  GFile *file_in(const harness::TempDir &dir, const std::string &name) {
    return g_file_new_for_path((dir.path() + "/" + name).c_str());
  }

  harness::TempDir conf_, work_;
};

std::string numbered(int n, int changed = 0) {
  std::string text;
  for (int i = 1; i <= n; i++) text += (i == changed ? "new " : "line ") + std::to_string(i) + "\n";
  return text;
}

TEST_F(EditorGtk, ReplayFollowsTheSavedDepth) {
  Document *doc = document("");
  GtkTextBuffer *b = doc->buffer;
  type(b, "hello world");
  // Eleven user actions end up as two undo groups, "hello " and "world", which is why the first
  // undo below leaves "hello " with the cursor at offset 6.
  EXPECT_EQ(undo_depth(doc->undo), 2);
  GFile *file = file_in(work_, "new.txt");
  ASSERT_TRUE(document_save(doc, file));
  undo_replay(doc, false);
  EXPECT_EQ(text_of(b), "hello ");
  EXPECT_TRUE(gtk_text_buffer_get_modified(b));
  EXPECT_EQ(cursor_offset(b), 6);
  // This save moves the saved depth from 2 to 1. The redo to depth 2 therefore counts as modified,
  // and the undo back to 1 clears the flag, although the first save had written the longer text.
  ASSERT_TRUE(document_save(doc, file));
  EXPECT_EQ(read_file(work_.path() + "/new.txt").value_or(""), "hello ");
  undo_replay(doc, true);
  EXPECT_EQ(text_of(b), "hello world");
  EXPECT_TRUE(gtk_text_buffer_get_modified(b));
  undo_replay(doc, false);
  EXPECT_FALSE(gtk_text_buffer_get_modified(b));  // back at the saved depth
  undo_replay(doc, false);
  EXPECT_EQ(text_of(b), "");
  undo_replay(doc, false);  // nothing left: nothing happens
  EXPECT_EQ(text_of(b), "");
  g_object_unref(file);

  // Five Backspaces are one group; undo puts the cursor after them.
  Document *other = document("abcdefgh");
  b = other->buffer;
  cursor_to(b, 0, 8);
  for (int i = 0; i < 5; i++) {
    GtkTextIter it;
    gtk_text_buffer_get_iter_at_mark(b, &it, gtk_text_buffer_get_insert(b));
    gtk_text_buffer_backspace(b, &it, TRUE, TRUE);
  }
  EXPECT_EQ(text_of(b), "abc");
  EXPECT_EQ(undo_depth(other->undo), 1);
  undo_replay(other, false);
  EXPECT_EQ(text_of(b), "abcdefgh");
  EXPECT_EQ(cursor_offset(b), 8);
  // The text was loaded at depth 0, so undoing the only group brings the document back to its
  // unmodified state.
  EXPECT_FALSE(gtk_text_buffer_get_modified(b));

  // Read only: no replay.
  type(b, "x");
  document_set_read_only(other, true);
  undo_replay(other, false);
  EXPECT_EQ(text_of(b), "abcdefghx");
}

struct SignalCount {
  int inserts = 0, deletes = 0;
};

// G_CALLBACK drops the type check, so the parameters must follow the "insert-text" signal: buffer,
// position, text, length, then the user data. count_delete follows "delete-range" in the same way.
void count_insert(GtkTextBuffer *, GtkTextIter *, char *, int, SignalCount *c) {
  c->inserts++;
}
void count_delete(GtkTextBuffer *, GtkTextIter *, GtkTextIter *, SignalCount *c) {
  c->deletes++;
}

TEST_F(EditorGtk, DiffTouchesOnlyTheChangedLines) {
  struct Case {
    std::string before, after;
    int inserts, deletes;
    std::vector<int> marked;
  } cases[] = {
      {numbered(10), numbered(10, 5), 1, 1, {4}},
      {"a\nb", "a", 0, 1, {0}},
      {"a", "a\nb", 1, 0, {1}},
      {"a\nb\n", "a\nb\n", 0, 0, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.before + "->" + c.after);
    Document *doc = document(c.before);
    SignalCount count;
    g_signal_connect(doc->buffer, "insert-text", G_CALLBACK(count_insert), &count);
    g_signal_connect(doc->buffer, "delete-range", G_CALLBACK(count_delete), &count);
    buffer_replace_by_diff(doc, c.after, true);
    EXPECT_EQ(text_of(doc->buffer), c.after);
    EXPECT_EQ(count.inserts, c.inserts);
    EXPECT_EQ(count.deletes, c.deletes);
    EXPECT_EQ(tagged_lines(doc->buffer, "changed-mark"), c.marked);
    EXPECT_EQ(tagged_lines(doc->buffer, "changed"), c.marked);
    EXPECT_FALSE(gtk_text_buffer_get_modified(doc->buffer));
    // Equal texts send no signal and leave no undo group, so there is nothing to undo in that
    // case.
    if (c.marked.empty()) continue;
    EXPECT_EQ(undo_depth(doc->undo), 1);
    // The replacement is one undo group and the saved index moves along with it, so the new text
    // counts as unmodified. Undoing it goes to depth 0, away from the saved index, which sets the
    // modified flag and removes the marks.
    EXPECT_EQ(doc->undo.saved_index, 1);
    undo_replay(doc, false);
    EXPECT_EQ(text_of(doc->buffer), c.before);
    EXPECT_TRUE(gtk_text_buffer_get_modified(doc->buffer));
    EXPECT_TRUE(tagged_lines(doc->buffer, "changed-mark").empty());
  }
}

TEST_F(EditorGtk, TheCursorsLineIsHighlighted) {
  Document *doc = document("one\ntwo\nthree\n");
  cursor_to(doc->buffer, 1, 2);
  EXPECT_EQ(tagged_lines(doc->buffer, "line"), std::vector<int>{1});
  type(doc->buffer, "\n");
  EXPECT_EQ(tagged_lines(doc->buffer, "line"), std::vector<int>{2});
  select_lines(doc->buffer, 0, 1);
  EXPECT_TRUE(tagged_lines(doc->buffer, "line").empty());
  // Typed at a line's start, Enter there, then a move: one line stays lit.
  cursor_to(doc->buffer, 3, 0);
  type(doc->buffer, "x\ny");
  EXPECT_EQ(tagged_lines(doc->buffer, "line"), std::vector<int>{4});
  cursor_to(doc->buffer, 0, 0);
  EXPECT_EQ(tagged_lines(doc->buffer, "line"), std::vector<int>{0});
}

TEST_F(EditorGtk, StatusBarAndTitleDescribeTheDocument) {
  Document *doc = document("a\tb\n");
  // Offset 2 lies just after the tab. The column counts characters from 1, so the tab adds one and
  // the button says 3, not the 5 that a tab width of 4 would give.
  cursor_to(doc->buffer, 0, 2);
  EXPECT_EQ(gtk_button_get_label(GTK_BUTTON(edit.win.position_button)), std::string("Ln 1, Col 3"));
  EXPECT_EQ(label_text(edit.win.tab_label), "Tab width: 4");
  EXPECT_EQ(label_text(edit.win.encoding_label), "UTF-8");
  EXPECT_EQ(label_text(edit.win.eol_label), "LF");
  EXPECT_EQ(label_text(edit.win.mode_label), "INS");
  gtk_text_view_set_overwrite(GTK_TEXT_VIEW(doc->source_view), TRUE);
  // The signal's default handler flips the overwrite mode. It was just set to TRUE, so the first
  // emission turns it off (INS) and the second turns it on (OVR).
  g_signal_emit_by_name(doc->source_view, "toggle-overwrite");  // the Insert key
  EXPECT_EQ(label_text(edit.win.mode_label), "INS");
  g_signal_emit_by_name(doc->source_view, "toggle-overwrite");
  EXPECT_EQ(label_text(edit.win.mode_label), "OVR");
  doc->format.latin1 = doc->format.crlf = true;
  edit.settings.spaces = true;
  // The format and the setting were written straight into their fields, so the bar is refreshed by
  // hand.
  status_bar_update();
  EXPECT_EQ(label_text(edit.win.encoding_label), "ISO-8859-1");
  EXPECT_EQ(label_text(edit.win.eol_label), "CRLF");
  EXPECT_EQ(label_text(edit.win.tab_label), "Spaces: 4");

  type(doc->buffer, "x");
  window_title_update();
  EXPECT_EQ(label_text(edit.win.title_label), "*Untitled");
  EXPECT_EQ(label_text(edit.win.subtitle_label), "");
  EXPECT_EQ(gtk_window_get_title(GTK_WINDOW(edit.win.window)), std::string("*Untitled - Ombel Edit"));

  gtk_world_home().write("dir/f.txt", "x\n");
  GFile *file = g_file_new_for_path((gtk_world_home().home() + "/dir/f.txt").c_str());
  Document *ro = document("x\n");
  document_set_file(ro, file);
  document_set_read_only(ro, true);
  window_title_update();
  EXPECT_EQ(label_text(edit.win.subtitle_label), "~/dir \u2014 Read only");
  EXPECT_EQ(gtk_window_get_title(GTK_WINDOW(edit.win.window)), std::string("f.txt - Ombel Edit"));
  g_object_unref(file);
  // Unlike f.txt, new.txt is not written first, hence "New file" in the subtitle. It lies directly
  // in the home folder, which shortens to a bare "~".
  file = g_file_new_for_path((gtk_world_home().home() + "/new.txt").c_str());
  Document *fresh = document("");
  document_set_file(fresh, file);
  window_title_update();
  EXPECT_EQ(label_text(edit.win.subtitle_label), "~ \u2014 New file");
  g_object_unref(file);
}

TEST_F(EditorGtk, GutterWidthFollowsTheDigitsAndTheSetting) {
  auto width = [&](int lines) {
    // The text after the last newline is a line too, so lines - 1 newlines give the wanted count:
    // 8 of them make 9 lines.
    Document *doc = document(std::string(lines - 1, '\n'));
    EXPECT_EQ(gtk_text_buffer_get_line_count(doc->buffer), lines);
    EXPECT_EQ(gtk_text_view_get_border_window_size(GTK_TEXT_VIEW(doc->source_view), GTK_TEXT_WINDOW_LEFT),
              doc->gutter_width);
    return doc->gutter_width;
  };
  int nine = width(9), ninety_nine = width(99), hundred = width(100);
  EXPECT_GT(nine, 12);
  // Nine and 99 lines share one width, so a single digit gets the room of two; the third digit at
  // 100 widens the gutter.
  EXPECT_EQ(nine, ninety_nine);
  EXPECT_GT(hundred, ninety_nine);
  Document *doc = current_document();
  edit.settings.line_numbers = false;
  settings_apply_all();
  EXPECT_EQ(gtk_text_view_get_border_window_size(GTK_TEXT_VIEW(doc->source_view), GTK_TEXT_WINDOW_LEFT), 0);
  EXPECT_NE(read_file(edit.config_path).value_or("").find("line-numbers=false"), std::string::npos);
}

TEST_F(EditorGtk, GoToClampsTheLineAndTheColumn) {
  Document *doc = document(numbered(20));
  struct Case {
    int line, column;
    int want_line, want_offset;
  } cases[] = {{12, 0, 11, 0}, {12, 3, 11, 2}, {12, 200, 11, 7},
               {99, 1, 20, 0}, {-4, 0, 0, 0},  {21, 5, 20, 0}};
  for (const Case &c : cases) {
    document_goto(doc, c.line, c.column);
    GtkTextIter it;
    gtk_text_buffer_get_iter_at_mark(doc->buffer, &it, gtk_text_buffer_get_insert(doc->buffer));
    EXPECT_EQ(gtk_text_iter_get_line(&it), c.want_line) << c.line << ":" << c.column;
    EXPECT_EQ(gtk_text_iter_get_line_offset(&it), c.want_offset) << c.line << ":" << c.column;
  }
}

// Whether the cursor's line lies wholly inside the view's visible rectangle.
bool cursor_line_shown(Document *doc) {
  GtkTextView *view = GTK_TEXT_VIEW(doc->source_view);
  GtkTextIter it;
  gtk_text_buffer_get_iter_at_mark(doc->buffer, &it, gtk_text_buffer_get_insert(doc->buffer));
  GdkRectangle line, shown;
  // Both rectangles are in buffer coordinates, so they compare directly. Only the vertical extent
  // is checked, and a line without height counts as not shown.
  gtk_text_view_get_iter_location(view, &it, &line);
  gtk_text_view_get_visible_rect(view, &shown);
  return line.height > 0 && line.y >= shown.y && line.y + line.height <= shown.y + shown.height;
}

// Runs the main loop until nothing is ready to run (GTK has laid out every
// line) or the time is over; false on a timeout.
bool loop_until_settled(harness::Millis limit) {
  // The monotonic clock runs in microseconds, hence the factor 1000 on the scaled milliseconds.
  const gint64 end = g_get_monotonic_time() + harness::scaled(limit).count() * 1000;
  while (g_get_monotonic_time() < end) {
    // A timer that is not yet due does not count as pending, so true says only that nothing is
    // ready now. The iteration does not block, which lets the time limit be checked between steps.
    if (!g_main_context_pending(nullptr)) return true;
    g_main_context_iteration(nullptr, FALSE);
  }
  return false;
}

// The window as the X server shows it.
void window_png(GtkWidget *window, const std::string &name) {
  GdkWindow *w = gtk_widget_get_window(window);
  GdkPixbuf *shot = gdk_pixbuf_get_from_window(w, 0, 0, gdk_window_get_width(w), gdk_window_get_height(w));
  // ASSERT_TRUE leaves only this function, so the calling test records the failure and goes on.
  // The window must be realized, as the picture is read from its GdkWindow.
  ASSERT_TRUE(shot);
  EXPECT_TRUE(
      gdk_pixbuf_save(shot, (harness::build_dir() + "/tests/" + name).c_str(), "png", nullptr, nullptr));
  g_object_unref(shot);
}

// A key pressed on the window, through GTK's own event handling.
void press(GtkWidget *window, guint keyval, guint state) {
  GdkEvent *event = gdk_event_new(GDK_KEY_PRESS);
  // gdk_event_free releases the event's window, so the event needs a reference of its own.
  event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
  event->key.keyval = keyval;
  event->key.state = state;
  event->key.time = GDK_CURRENT_TIME;
  GdkKeymapKey *keys = nullptr;
  int n = 0;
  // GTK looks up key bindings by hardware keycode and state, so the keyval alone would not reach
  // the binding of Ctrl+End. If the keymap has no key for it, the keycode stays 0.
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()), keyval, &keys,
                                        &n) &&
      n > 0)
    event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
  g_free(keys);
  gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
  gtk_main_do_event(event);
  gdk_event_free(event);
}

// Ctrl+End and Go to line pressed while GTK still lays out the lines of a
// long document: every frame drawn after the first shows the cursor's line,
// and so does the view once every line is laid out.
TEST_F(EditorGtk, JumpsInALongDocumentKeepTheCursorInView) {
  std::string text;
  for (int i = 1; i <= 100000; i++)
    text += "line " + std::to_string(i) + " of a long document, laid out bit by bit\n";
  // This line has no newline, so the buffer holds 100001 lines and Ctrl+End must end on index
  // 100000.
  text += "the last line";
  // SetUp packs the notebook without extra space. Here it has to fill the window, so that the view
  // gets a real height to scroll in.
  gtk_box_set_child_packing(GTK_BOX(gtk_widget_get_parent(edit.win.notebook)), edit.win.notebook, TRUE, TRUE,
                            0, GTK_PACK_START);
  struct Case {
    const char *name;
    int line;  // 0: Ctrl+End
  } cases[] = {{"ctrl-end", 0}, {"goto", 75000}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Document *doc = document(text);
    cursor_to(doc->buffer, 0, 0);
    document_present(doc);
    int frames = 0, hidden = 0;
    struct Frames {
      Document *doc;
      int *frames, *hidden;
    } f{doc, &frames, &hidden};
    auto on_draw = +[](GtkWidget *, cairo_t *, gpointer data) {
      auto *f = static_cast<Frames *>(data);
      // The increment comes after the comparison, so the first frame after a reset of the counter
      // is counted but not judged.
      if ((*f->frames)++ > 0 && !cursor_line_shown(f->doc)) (*f->hidden)++;
      return FALSE;
    };
    gulong drawn = g_signal_connect_after(doc->source_view, "draw", G_CALLBACK(on_draw), &f);
    // The first frame, then the jump at once (most lines are not laid out yet).
    ASSERT_TRUE(harness::wait_until(
        [&] {
          // The editor runs in this same process, so the condition has to turn the main loop
          // itself or no frame would ever be drawn.
          g_main_context_iteration(nullptr, FALSE);
          return frames > 0;
        },
        10000ms, 0ms));
    frames = 0;
    if (c.line)
      document_goto(doc, c.line, 1);
    else
      press(edit.win.window, GDK_KEY_End, GDK_CONTROL_MASK);
    ASSERT_TRUE(loop_until_settled(120000ms));
    // The handler points to f, which lives only for this round of the loop, so it is taken off
    // before f goes away.
    g_signal_handler_disconnect(doc->source_view, drawn);
    GtkTextIter it;
    gtk_text_buffer_get_iter_at_mark(doc->buffer, &it, gtk_text_buffer_get_insert(doc->buffer));
    EXPECT_EQ(gtk_text_iter_get_line(&it), c.line ? c.line - 1 : 100000);
    EXPECT_TRUE(cursor_line_shown(doc));
    // The first frame is not judged, so with fewer than two frames hidden would be 0 without
    // showing anything.
    EXPECT_GT(frames, 1);
    EXPECT_EQ(hidden, 0) << "of " << frames << " frames";
    window_png(edit.win.window, std::string("ombel-edit-long-") + c.name + ".png");
    document_close(doc, false);
  }
}

// The find text changed while a long highlight is on, and the document
// edited before the old highlight is all taken off: nothing stays lit.
TEST_F(EditorGtk, AnEditWhileAHighlightIsTakenOffLeavesNoneLit) {
  edit.win.find_revealer = gtk_revealer_new();
  gtk_container_add(GTK_CONTAINER(edit.win.find_revealer), find_bar_create());
  gtk_box_pack_start(GTK_BOX(gtk_widget_get_parent(edit.win.notebook)), edit.win.find_revealer, FALSE, FALSE,
                     0);
  gtk_widget_show_all(edit.win.find_revealer);
  std::string text;
  for (int i = 0; i < 20000; i++) text += "ab\n";
  Document *doc = document(text);
  document_present(doc);
  search_bar_open(false);
  // Opening the search bar moves the focus to its entry, which is how the test gets hold of that
  // widget. The assertion guards the casts that follow.
  GtkWidget *entry = gtk_window_get_focus(GTK_WINDOW(edit.win.window));
  ASSERT_TRUE(GTK_IS_SEARCH_ENTRY(entry));
  gtk_entry_set_text(GTK_ENTRY(entry), "ab");
  ASSERT_TRUE(harness::wait_until(
      [&] {
        g_main_context_iteration(nullptr, FALSE);
        // There is one match at the start of each line, so the number of tagged lines equals the
        // number of lit matches: 10000 of the 20000.
        return tagged_lines(doc->buffer, "search").size() == 10000;  // the most that are lit
      },
      60000ms, 0ms));
  // The edit right after the new search's first slice.
  auto edit_at_start = +[](GtkSearchEntry *, gpointer data) {
    GtkTextBuffer *buffer = static_cast<Document *>(data)->buffer;
    GtkTextIter start;
    gtk_text_buffer_get_start_iter(buffer, &start);
    gtk_text_buffer_insert(buffer, &start, "x", 1);
  };
  // Connected with "after" so that the edit comes once the editor's own handler has started the
  // new search. GtkSearchEntry sends "search-changed" a short while after the text is set, so the
  // wait below watches for the inserted "x": 60000 characters become 60001.
  gulong edited = g_signal_connect_after(entry, "search-changed", G_CALLBACK(edit_at_start), doc);
  gtk_entry_set_text(GTK_ENTRY(entry), "abc");
  ASSERT_TRUE(harness::wait_until(
      [&] {
        g_main_context_iteration(nullptr, FALSE);
        return gtk_text_buffer_get_char_count(doc->buffer) > int(text.size());
      },
      10000ms, 0ms));
  // Taken off before the search bar closes, so that a further change of the entry cannot edit the
  // document again.
  g_signal_handler_disconnect(entry, edited);
  ASSERT_TRUE(loop_until_settled(60000ms));
  // "abc" occurs nowhere in the text, so a line that is still tagged could only be left over from
  // the search for "ab".
  EXPECT_EQ(tagged_lines(doc->buffer, "search"), std::vector<int>{});
  search_bar_close();
  gtk_text_buffer_set_modified(doc->buffer, FALSE);  // closed without the save question
  document_close(doc, false);
}

TEST_F(EditorGtk, LineCommandsAreOneUserActionEach) {
  Syntax hash;
  hash.comment = "#";
  Document *doc = document("    a\n        b\n");
  comment_toggle(doc);
  EXPECT_EQ(label_text(edit.win.message_label), "No comment syntax for this file");
  EXPECT_EQ(text_of(doc->buffer), "    a\n        b\n");
  doc->syntax = &hash;
  select_lines(doc->buffer, 0, 2);
  // The sign goes in at the smallest indentation of the selected lines, 4 here, so the signs line
  // up and "b" keeps its other 4 spaces behind "# ". The selection survives, so the second toggle
  // takes both signs off, and a single undo brings both back.
  comment_toggle(doc);
  EXPECT_EQ(text_of(doc->buffer), "    # a\n    #     b\n");
  comment_toggle(doc);
  EXPECT_EQ(text_of(doc->buffer), "    a\n        b\n");
  undo_replay(doc, false);
  EXPECT_EQ(text_of(doc->buffer), "    # a\n    #     b\n");

  // Tab and Shift+Tab over the selected lines; the lines stay selected.
  select_lines(doc->buffer, 0, 2);
  EXPECT_TRUE(key(doc, GDK_KEY_Tab));
  EXPECT_EQ(text_of(doc->buffer), "\t    # a\n\t    #     b\n");
  // X reports Shift+Tab as ISO_Left_Tab, and the handler also takes Tab with Shift. The first call
  // removes the tab just added, the second the 4 spaces.
  EXPECT_TRUE(key(doc, GDK_KEY_ISO_Left_Tab, GDK_SHIFT_MASK));
  EXPECT_TRUE(key(doc, GDK_KEY_Tab, GDK_SHIFT_MASK));
  EXPECT_EQ(text_of(doc->buffer), "# a\n#     b\n");

  // Spaces to the next stop, Enter keeps the indentation.
  Document *typed = document("");
  EXPECT_FALSE(key(typed, GDK_KEY_Tab));  // the view inserts the tab
  edit.settings.spaces = true;
  type(typed->buffer, "ab");
  // The cursor is at column 2 and the tab width is 4, so two spaces reach the next stop. On the
  // empty line after Return the same key gives four, which the keypad's Enter then copies to the
  // line of "y".
  EXPECT_TRUE(key(typed, GDK_KEY_Tab));
  EXPECT_EQ(text_of(typed->buffer), "ab  ");
  EXPECT_TRUE(key(typed, GDK_KEY_Return));
  EXPECT_TRUE(key(typed, GDK_KEY_Tab));
  type(typed->buffer, "x");
  EXPECT_TRUE(key(typed, GDK_KEY_KP_Enter));
  type(typed->buffer, "y");
  EXPECT_EQ(text_of(typed->buffer), "ab  \n    x\n    y");
  EXPECT_FALSE(key(typed, GDK_KEY_Return, GDK_SHIFT_MASK));
  EXPECT_FALSE(key(typed, GDK_KEY_Tab, GDK_CONTROL_MASK));
  Syntax two;
  // A syntax's own tab text wins over the tab stops. After "    y" the cursor is at column 5,
  // where the stops would ask for 3 spaces, but exactly these 2 go in.
  two.tabgives = "  ";
  typed->syntax = &two;
  EXPECT_TRUE(key(typed, GDK_KEY_Tab));
  EXPECT_EQ(text_of(typed->buffer), "ab  \n    x\n    y  ");
  document_set_read_only(typed, true);
  EXPECT_FALSE(key(typed, GDK_KEY_Return));
}

}  // namespace

namespace {

std::vector<std::pair<std::string, bool>> menu_items(GtkWidget *menu) {
  std::vector<std::pair<std::string, bool>> out;
  GList *kids = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList *k = kids; k; k = k->next) {
    const char *label =
        GTK_IS_SEPARATOR_MENU_ITEM(k->data) ? "-" : gtk_menu_item_get_label(GTK_MENU_ITEM(k->data));
    out.emplace_back(label, gtk_widget_get_sensitive(GTK_WIDGET(k->data)));
  }
  // The list belongs to the caller, the items in it to the menu, so only the list is freed.
  g_list_free(kids);
  return out;
}

TEST_F(EditorGtk, ContextMenuStartsWithUndoAndRedo) {
  using Items = std::vector<std::pair<std::string, bool>>;
  Document *doc = document("");
  GtkWidget *menu = gtk_menu_new();
  // An item that is already there shows that Undo, Redo and the separator go in front of it, not
  // at the end.
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_menu_item_new_with_label("Paste"));
  undo_popup_items(doc, GTK_MENU(menu));
  EXPECT_EQ(menu_items(menu), (Items{{"_Undo", false}, {"_Redo", false}, {"-", true}, {"Paste", true}}));
  gtk_widget_destroy(menu);
  type(doc->buffer, "a");
  menu = gtk_menu_new();
  undo_popup_items(doc, GTK_MENU(menu));
  EXPECT_EQ(menu_items(menu), (Items{{"_Undo", true}, {"_Redo", false}, {"-", true}}));
  gtk_widget_destroy(menu);
  document_set_read_only(doc, true);
  menu = gtk_menu_new();
  undo_popup_items(doc, GTK_MENU(menu));
  EXPECT_TRUE(menu_items(menu).empty());
  gtk_widget_destroy(menu);
}

}  // namespace
