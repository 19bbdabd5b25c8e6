// brodix-report-gtk [inbox]: writes, reviews and sends bug reports through
// the brodix-report back end, and answers the developers' questions.
#include <gtk/gtk.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "report_core.h"
#include "text_view.h"
#include "trim.h"

namespace {

// The widgets that handlers need later. The page functions and window_build fill them before the
// main loop starts, so handlers use them without null checks.
struct Reporter {
  GtkWidget *window, *stack, *status;
  GtkWidget *title, *description, *contact, *details;
  // review holds the text that is sent, not just a preview: report_file reads it back. review_send
  // stays insensitive until a report has been made.
  GtkWidget *review, *review_send;
  GtkWidget *inbox, *chooser, *answer_box, *answer, *answer_review, *answer_review_button, *answer_send;
};

Reporter r;

// Shared by both reviews, of a report and of an answer.
const char review_done[] = "This is exactly what will be sent. Nothing leaves before you click Send.";

void status_set(const std::string &text, bool bold) {
  // Back-end text may hold "<" or "&", which Pango would read as markup: "a < b" becomes "a &lt;
  // b".
  char *esc = g_markup_escape_text(text.c_str(), -1);
  char *markup = bold ? g_strdup_printf("<b>%s</b>", esc) : g_strdup(esc);
  gtk_label_set_markup(GTK_LABEL(r.status), markup);
  g_free(markup);
  g_free(esc);
}

// Shown before a blocking run, drawn at once.
void status_busy(const char *text) {
  // Setting the label only queues a redraw; the loop after it lets GTK paint before the caller
  // blocks.
  status_set(text, false);
  while (gtk_events_pending()) gtk_main_iteration();
}

void status_failure(const std::string &text, const char *fallback) {
  std::string t = trim_space(text);
  // Output of nothing but white space counts as empty and gives the fallback.
  status_set(t.empty() ? fallback : t, true);
}

// name must be one that window_build adds: "write", "review", "inbox" or "answer".
void page(const char *name) {
  gtk_stack_set_visible_child_name(GTK_STACK(r.stack), name);
}

// Has the back end make the report and puts its output on the review page. On failure the write
// page stays up with what the user typed.
void on_review(GtkButton *, gpointer) {
  std::vector<std::string> argv = {report_backend(), "make"};
  if (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(r.details))) argv.push_back("-t");
  argv.push_back(gtk_entry_get_text(GTK_ENTRY(r.title)));
  // Pushed even when empty, so title and contact keep their positions in the argument list.
  argv.push_back(gtk_entry_get_text(GTK_ENTRY(r.contact)));
  BackendResult res = report_backend_run(argv, text_view_text(r.description));
  if (!res.ok) return status_failure(res.text, "The report could not be made.");
  set_text_view_text(r.review, res.text);
  gtk_widget_set_sensitive(r.review_send, TRUE);
  status_set(review_done, false);
  page("review");
}

// The review text in a new temporary file; "" with *error set on failure.
std::string report_file(std::string *error) {
  std::string path = std::string(g_get_tmp_dir()) + "/brodix-report.XXXXXX";
  // mkstemp replaces the X's inside path itself, so path holds the real name from here on, and it
  // creates the file for this user only.
  int fd = mkstemp(path.data());
  if (fd < 0) {
    *error = strerror(errno);
    return "";
  }
  std::string text = text_view_text(r.review);
  // A short write counts as a failure too, so a cut report is not sent.
  bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  int saved = errno;
  if (close(fd) != 0) ok = false;
  if (!ok) {
    *error = strerror(saved);
    // Does not leave a partial file in the temporary directory.
    unlink(path.c_str());
    return "";
  }
  return path;
}

// Sends the text of the review page through a temporary file. After a failure the Send button
// stays active, so the user can try again.
void on_send(GtkButton *, gpointer) {
  std::string error;
  std::string file = report_file(&error);
  if (file.empty()) return status_failure(error, "Cannot write the report.");
  status_busy("Sending...");
  BackendResult res = report_backend_run({report_backend(), "send", file}, "");
  // Deleted before the result is looked at, so that it goes on success and on failure.
  unlink(file.c_str());
  if (!res.ok) return status_failure(res.text, "Not sent.");
  // Trimming first keeps a leading blank line from becoming the first line. Output "abc\nmore"
  // gives "abc"; without a newline find returns npos and the whole text is kept.
  std::string first = trim_space(res.text);
  first = first.substr(0, first.find('\n'));
  char *msg = g_strdup_printf(
      "Thank you, the report was received (%s). Developers review it before it becomes public. They may ask you a "
      "question: open this window again and click Questions of the developers.",
      first.c_str());
  status_set(msg, false);
  g_free(msg);
  // Stops the same report from being sent twice; on_review turns the button on again.
  gtk_widget_set_sensitive(r.review_send, FALSE);
}

// Idle callback that runs once and owns data, which it frees. A name without a mark scrolls
// nowhere.
gboolean scroll_to_mark(gpointer data) {
  char *name = static_cast<char *>(data);
  GtkTextMark *m = gtk_text_buffer_get_mark(gtk_text_view_get_buffer(GTK_TEXT_VIEW(r.inbox)), name);
  // Alignment 0, 0 puts the mark at the top left of the view, so the report's heading comes first.
  if (m) gtk_text_view_scroll_to_mark(GTK_TEXT_VIEW(r.inbox), m, 0, TRUE, 0, 0);
  g_free(name);
  return G_SOURCE_REMOVE;
}

void on_chosen(GtkComboBox *, gpointer) {
  const char *id = gtk_combo_box_get_active_id(GTK_COMBO_BOX(r.chooser));
  // The id is null when the chooser is emptied, which also emits "changed". Id "12" gives the name
  // "Report 12", which has to match the marks set by inbox_show. The scroll waits for the idle
  // loop, after the current handler has returned.
  if (id) g_idle_add(scroll_to_mark, g_strdup_printf("Report %s", id));
}

// Replaces the inbox text and adds the report ids to the chooser. The chooser is not emptied here;
// on_questions does that first, or a refresh would list ids twice.
void inbox_show(const Inbox &box) {
  GtkTextBuffer *b = gtk_text_view_get_buffer(GTK_TEXT_VIEW(r.inbox));
  gtk_text_buffer_set_text(b, "", -1);
  GtkTextIter end;
  for (const InboxLine &l : box.lines) {
    gtk_text_buffer_get_end_iter(b, &end);
    if (!l.mark.empty()) {
      // Marks survive the clearing of the text, so after a refresh the name may still exist; it is
      // moved, as a buffer cannot hold two marks of one name.
      GtkTextMark *m = gtk_text_buffer_get_mark(b, l.mark.c_str());
      if (m) gtk_text_buffer_move_mark(b, m, &end);
      else gtk_text_buffer_create_mark(b, l.mark.c_str(), &end, TRUE);
    }
    std::string line = l.text + "\n";
    // style must be the name of a tag made in inbox_tags.
    if (l.style) gtk_text_buffer_insert_with_tags_by_name(b, &end, line.c_str(), -1, l.style, nullptr);
    else gtk_text_buffer_insert(b, &end, line.c_str(), -1);
  }
  for (const std::string &id : box.ids)
    gtk_combo_box_text_append(GTK_COMBO_BOX_TEXT(r.chooser), id.c_str(), id.c_str());
  // Emits "changed" and so starts the scroll through on_chosen, which is why text and marks are in
  // place by now. A negative active selects nothing.
  if (box.active >= 0) gtk_combo_box_set_active(GTK_COMBO_BOX(r.chooser), box.active);
  bool any = !box.ids.empty();
  gtk_widget_set_sensitive(r.answer_box, any);
  gtk_widget_set_sensitive(r.answer_review_button, any);
  status_set(any ? "" : "No question waits for an answer.", false);
}

// Serves the button on the write page, Refresh on the inbox page and the start with "inbox", so it
// must not use its arguments.
void on_questions(GtkButton *, gpointer) {
  status_busy("Asking the server for questions...");
  BackendResult res = report_backend_run({report_backend(), "inbox"}, "");
  // Old ids go before the result is checked, so after a failure no outdated report can be
  // answered.
  gtk_combo_box_text_remove_all(GTK_COMBO_BOX_TEXT(r.chooser));
  if (!res.ok) {
    set_text_view_text(r.inbox, "");
    // The page is not switched; the status label lies outside the stack and shows the error on
    // whichever page is open.
    return status_failure(res.text, "The server did not answer.");
  }
  page("inbox");
  inbox_show(inbox_parse(res.text));
}

// Calls "reply" with -n and shows the output on the answer page; on_answer_send later calls it
// with -y.
void on_answer_review(GtkButton *, gpointer) {
  const char *id = gtk_combo_box_get_active_id(GTK_COMBO_BOX(r.chooser));
  if (!id) return status_failure("", "Choose a report.");
  BackendResult res = report_backend_run({report_backend(), "reply", "-n", id}, text_view_text(r.answer));
  if (!res.ok) return status_failure(res.text, "Choose a report.");
  set_text_view_text(r.answer_review, res.text);
  gtk_widget_set_sensitive(r.answer_send, TRUE);
  status_set(review_done, false);
  page("answer");
}

void on_answer_send(GtkButton *, gpointer) {
  const char *id = gtk_combo_box_get_active_id(GTK_COMBO_BOX(r.chooser));
  if (!id) return status_failure("", "Choose a report.");
  status_busy("Sending...");
  // Passes on the reviewed text, not r.answer. An answer edited after Back has to go through the
  // review again.
  BackendResult res = report_backend_run({report_backend(), "reply", "-y", id}, text_view_text(r.answer_review));
  if (!res.ok) return status_failure(res.text, "Not sent.");
  // Reached only on success. After a failure the answer and the active button remain for another
  // try.
  gtk_widget_set_sensitive(r.answer_send, FALSE);
  set_text_view_text(r.answer, "");
  status_set("Thank you, the developers have your answer.", false);
}

// to is the name of the page to return to. It is a string literal, so it outlives the button it is
// attached to.
void on_back(GtkButton *, gpointer to) {
  status_set("", false);
  page(static_cast<const char *>(to));
}

GtkWidget *label(const char *text, bool wrap = false) {
  GtkWidget *l = gtk_label_new(text);
  gtk_label_set_xalign(GTK_LABEL(l), 0);
  gtk_label_set_line_wrap(GTK_LABEL(l), wrap);
  return l;
}

// Meant for children that scroll by themselves, as text views do. With expand, the frame takes the
// spare height of its page.
GtkWidget *scrolled(GtkWidget *child, bool expand) {
  GtkWidget *s = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(s), GTK_SHADOW_IN);
  gtk_container_add(GTK_CONTAINER(s), child);
  gtk_widget_set_vexpand(s, expand);
  return s;
}

GtkWidget *text_view(bool editable, bool mono) {
  GtkWidget *v = gtk_text_view_new();
  gtk_text_view_set_editable(GTK_TEXT_VIEW(v), editable);
  gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(v), editable);
  gtk_text_view_set_monospace(GTK_TEXT_VIEW(v), mono);
  // Monospace text keeps its own line breaks and scrolls sideways; other text wraps at words.
  gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(v), mono ? GTK_WRAP_NONE : GTK_WRAP_WORD);
  return v;
}

// Without start, buttons fill from the right in the order of the calls: in page_send, Send is at
// the edge and Back to its left.
GtkWidget *button(GtkWidget *row, const char *text, GCallback cb, gpointer data, bool start = false) {
  GtkWidget *b = gtk_button_new_with_mnemonic(text);
  g_signal_connect(b, "clicked", cb, data);
  if (start) gtk_box_pack_start(GTK_BOX(row), b, FALSE, FALSE, 0);
  else gtk_box_pack_end(GTK_BOX(row), b, FALSE, FALSE, 0);
  return b;
}

// Adds an empty page to r.stack, which must exist already. The button row is created but not
// packed: the caller packs it last, so that it ends up at the bottom.
GtkWidget *page_box(const char *name, GtkWidget **row) {
  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
  *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_stack_add_named(GTK_STACK(r.stack), box, name);
  return box;
}

void page_write() {
  GtkWidget *row, *box = page_box("write", &row);
  gtk_box_pack_start(GTK_BOX(box),
                     label("Tell the Norvane developers what goes wrong. The report is anonymous unless you leave a "
                           "contact: a mail address is seen by the developers only, a nick is credited on the public "
                           "bug. You see all of it before anything is sent.",
                           true),
                     FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), label("Title"), FALSE, FALSE, 0);
  r.title = gtk_entry_new();
  gtk_entry_set_max_length(GTK_ENTRY(r.title), 200);
  gtk_box_pack_start(GTK_BOX(box), r.title, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), label("What happens, and how to make it happen"), FALSE, FALSE, 0);
  r.description = text_view(true, false);
  // Tab moves on to the next field instead of typing a tab into the description.
  gtk_text_view_set_accepts_tab(GTK_TEXT_VIEW(r.description), FALSE);
  gtk_box_pack_start(GTK_BOX(box), scrolled(r.description, true), TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(box), label("Contact for questions (optional)"), FALSE, FALSE, 0);
  r.contact = gtk_entry_new();
  gtk_entry_set_placeholder_text(GTK_ENTRY(r.contact), "mail (devs only) or nick (public credit)");
  gtk_box_pack_start(GTK_BOX(box), r.contact, FALSE, FALSE, 0);
  r.details = gtk_check_button_new_with_mnemonic("Add _technical details: drivers, kernel, X and boot errors");
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(r.details), TRUE);
  gtk_box_pack_start(GTK_BOX(box), r.details, FALSE, FALSE, 0);
  button(row, "_Questions of the developers", G_CALLBACK(on_questions), nullptr, true);
  button(row, "_Review the report", G_CALLBACK(on_review), nullptr);
  gtk_box_pack_start(GTK_BOX(box), row, FALSE, FALSE, 0);
}

// A page showing what will be sent, read-only, with Send and Back.
void page_send(const char *name, const char *heading, GtkWidget **view, GtkWidget **send, GCallback on_send_cb,
               const char *back) {
  // The view and the Send button are handed back through the pointers, so one function fills both
  // pairs of fields in r.
  GtkWidget *row, *box = page_box(name, &row);
  gtk_box_pack_start(GTK_BOX(box), label(heading), FALSE, FALSE, 0);
  *view = text_view(false, true);
  gtk_box_pack_start(GTK_BOX(box), scrolled(*view, true), TRUE, TRUE, 0);
  *send = button(row, "_Send", on_send_cb, nullptr);
  // The cast drops const because signal data is a plain pointer; on_back only reads it.
  button(row, "_Back", G_CALLBACK(on_back), (gpointer) back);
  gtk_box_pack_start(GTK_BOX(box), row, FALSE, FALSE, 0);
}

// Inserting by name finds tags in the buffer's table, so they are made once, before the first
// inbox_show. Clearing the text does not remove them.
void inbox_tags(GtkTextBuffer *b) {
  gtk_text_buffer_create_tag(b, "report", "weight", PANGO_WEIGHT_BOLD, "scale", 1.25, "pixels-above-lines", 10,
                             nullptr);
  gtk_text_buffer_create_tag(b, "qhead", "weight", PANGO_WEIGHT_BOLD, "pixels-above-lines", 10, nullptr);
  gtk_text_buffer_create_tag(b, "question", "left-margin", 28, "scale", 1.1, nullptr);
  gtk_text_buffer_create_tag(b, "ahead", "style", PANGO_STYLE_ITALIC, "pixels-above-lines", 10, nullptr);
  gtk_text_buffer_create_tag(b, "answer", "left-margin", 28, "style", PANGO_STYLE_ITALIC, nullptr);
}

void page_inbox() {
  GtkWidget *row, *box = page_box("inbox", &row);
  gtk_box_pack_start(GTK_BOX(box), label("Questions on the reports sent from here"), FALSE, FALSE, 0);
  r.inbox = text_view(false, false);
  gtk_text_view_set_left_margin(GTK_TEXT_VIEW(r.inbox), 10);
  gtk_text_view_set_right_margin(GTK_TEXT_VIEW(r.inbox), 10);
  gtk_text_view_set_top_margin(GTK_TEXT_VIEW(r.inbox), 6);
  gtk_text_view_set_pixels_below_lines(GTK_TEXT_VIEW(r.inbox), 2);
  inbox_tags(gtk_text_view_get_buffer(GTK_TEXT_VIEW(r.inbox)));
  gtk_box_pack_start(GTK_BOX(box), scrolled(r.inbox, true), TRUE, TRUE, 0);
  // Groups the chooser and the answer field so that inbox_show can switch them on or off together.
  // The review button sits in the bottom row, outside this box, and is switched separately.
  r.answer_box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
  GtkWidget *pick = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_box_pack_start(GTK_BOX(pick), label("Answer to report"), FALSE, FALSE, 0);
  r.chooser = gtk_combo_box_text_new();
  gtk_widget_set_halign(r.chooser, GTK_ALIGN_START);
  g_signal_connect(r.chooser, "changed", G_CALLBACK(on_chosen), nullptr);
  gtk_box_pack_start(GTK_BOX(pick), r.chooser, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(r.answer_box), pick, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(r.answer_box), label("Your answer (seen by the developers only)"), FALSE, FALSE, 0);
  r.answer = text_view(true, false);
  GtkWidget *s = scrolled(r.answer, false);
  // A fixed height of 170 without expansion leaves the remaining height to the questions above.
  gtk_widget_set_size_request(s, -1, 170);
  gtk_box_pack_start(GTK_BOX(r.answer_box), s, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), r.answer_box, FALSE, FALSE, 0);
  button(row, "_Back", G_CALLBACK(on_back), (gpointer) "write", true);
  r.answer_review_button = button(row, "Re_view the answer", G_CALLBACK(on_answer_review), nullptr);
  button(row, "_Refresh", G_CALLBACK(on_questions), nullptr);
  gtk_box_pack_start(GTK_BOX(box), row, FALSE, FALSE, 0);
}

void window_size(int *w, int *h) {
  GdkDisplay *d = gdk_display_get_default();
  GdkMonitor *m = gdk_display_get_primary_monitor(d);
  // There may be no primary monitor, as on Wayland; then the first one is used, and without that
  // the default size holds.
  if (!m) m = gdk_display_get_monitor(d, 0);
  *w = 900;
  *h = 660;
  if (!m) return;
  GdkRectangle a;
  gdk_monitor_get_workarea(m, &a);
  *w = MIN(a.width - 40, 900);
  *h = MIN(a.height - 40, 660);
}

void window_build() {
  r.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(r.window), "Report a bug to Norvane");
  gtk_window_set_icon_name(GTK_WINDOW(r.window), "brodix-report");
  gtk_container_set_border_width(GTK_CONTAINER(r.window), 12);
  int w, h;
  window_size(&w, &h);
  gtk_window_set_default_size(GTK_WINDOW(r.window), w, h);
  // Closing the window ends gtk_main and with it the program.
  g_signal_connect(r.window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
  // Must exist before the page functions run, since page_box adds to it.
  r.stack = gtk_stack_new();
  gtk_stack_set_transition_type(GTK_STACK(r.stack), GTK_STACK_TRANSITION_TYPE_SLIDE_LEFT_RIGHT);
  gtk_widget_set_vexpand(r.stack, TRUE);
  // Built first, so the stack opens on it.
  page_write();
  page_send("review", "The report", &r.review, &r.review_send, G_CALLBACK(on_send), "write");
  page_inbox();
  page_send("answer", "The answer", &r.answer_review, &r.answer_send, G_CALLBACK(on_answer_send), "inbox");
  r.status = label("", true);
  gtk_box_pack_start(GTK_BOX(box), r.stack, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(box), r.status, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(r.window), box);
  // Nothing has been reviewed yet, so neither Send button may work; the review handlers enable
  // them.
  gtk_widget_set_sensitive(r.review_send, FALSE);
  gtk_widget_set_sensitive(r.answer_send, FALSE);
  gtk_widget_show_all(r.window);
}

}  // namespace

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  window_build();
  // Without the back end the window still opens with a message, and a request for the inbox is
  // skipped.
  if (report_backend_absent()) status_set(report_absent_text, true);
  else if (argc > 1 && strcmp(argv[1], "inbox") == 0) on_questions(nullptr, nullptr);
  gtk_main();
  return 0;
}
