/*
 * Builds the window with its three pages and keeps it in step with the back end; widgets, flags
 * and tests live in the global helper. Automatic results arrive line by line and fill badges,
 * while manual verdicts and comments are written to the back end, at once for a click and after a
 * pause for typing. Each such write marks the report stale. Showing the send page first writes
 * pending marks, then requests a new report, whose arrival decides whether sending is possible
 * again.
 */
#include <string.h>

#include "helper.h"
#include "rules.h"
#include "text_view.h"

// Static storage starts with null widgets, zero timers and false flags; helper_activate relies on
// the null window to recognise the first start.
Helper helper;

namespace {

// The classes ok, partial and fail are the verdict words themselves, so code can pass a verdict
// directly as a class name. Checked and suggested buttons drop the background image because it
// would cover the colour.
const char kCss[] =
    "@define-color norvane_orange #ff8c1c;\n"
    ".title { font-size: 1.5em; font-weight: bold; }\n"
    ".dim { opacity: 0.7; }\n"
    ".test-title { font-weight: bold; }\n"
    ".badge { min-width: 28px; min-height: 28px; border-radius: 14px; font-weight: bold; color: #ffffff; }\n"
    ".badge.pending { background: alpha(currentColor, 0.15); }\n"
    ".badge.ok { background: #2ea043; }\n"
    ".badge.partial { background: @norvane_orange; color: #1a1a1a; }\n"
    ".badge.fail { background: #da3633; }\n"
    ".verdict:checked { background-image: none; }\n"
    ".verdict.ok:checked { background-color: #2ea043; color: #ffffff; }\n"
    ".verdict.partial:checked { background-color: @norvane_orange; color: #1a1a1a; }\n"
    ".verdict.fail:checked { background-color: #da3633; color: #ffffff; }\n"
    ".report { font-family: monospace; font-size: 0.9em; }\n"
    "button.suggested-action { background-image: none; background-color: @norvane_orange; color: #1a1a1a; }\n"
    "button.suggested-action:disabled { opacity: 0.5; }\n";

struct VerdictButton {
  const char *label, *verdict;
};
// The index is shared: toggles[i] belongs to kVerdicts[i], and checks_finished counts in the same
// order before passing passed, partial and failed on. Reordering the entries means changing that
// call too.
const VerdictButton kVerdicts[3] = {{"Works", "ok"}, {"Partly", "partial"}, {"Broken", "fail"}};

struct BadgeLook {
  const char *verdict, *text, *tooltip;
};
// An empty verdict has no entry; badge_set then falls through to the pending look.
const BadgeLook kBadges[] = {
    {"ok", "\u2713", "Works"}, {"partial", "!", "Works partly"}, {"fail", "\u2717", "Problem found"}};

void add_class(GtkWidget *w, const char *name) { gtk_style_context_add_class(gtk_widget_get_style_context(w), name); }

// Wraps even inside long words, so a long path or message cannot widen the window. A null style
// adds no class.
GtkWidget *text_label(const char *text, const char *style) {
  GtkWidget *label = gtk_label_new(text);
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  if (style) add_class(label, style);
  return label;
}

// Takes the field by reference and zeroes it, so a nonzero ID always means a timer still to come.
// Removing an ID twice would make GLib complain.
void cancel_timer(guint &timer) {
  if (timer) g_source_remove(timer);
  timer = 0;
}

// Page column: title, status line, content, then a button row.
struct Page {
  GtkWidget *column, *status, *buttons;
};

// The button row is packed from the bottom end, so content that callers add to the column later
// lands between the status line and the buttons.
Page page_new(const char *title, const char *status) {
  Page p;
  p.column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 10);
  g_object_set(p.column, "margin", 20, nullptr);
  gtk_box_pack_start(GTK_BOX(p.column), text_label(title, "title"), FALSE, FALSE, 0);
  p.status = text_label(status, "dim");
  gtk_box_pack_start(GTK_BOX(p.column), p.status, FALSE, FALSE, 0);
  p.buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_box_pack_end(GTK_BOX(p.column), p.buttons, FALSE, FALSE, 0);
  return p;
}

// The name must be one given to the stack in helper_build_window. The switch raises the
// visible-child signal, which refreshes the report for the send page.
void to_page(GtkButton *, gpointer name) {
  gtk_stack_set_visible_child_name(GTK_STACK(helper.stack), static_cast<const char *>(name));
}

GtkWidget *page_button(Page &p, const char *label, bool suggested, bool at_end, GCallback cb, gpointer data) {
  GtkWidget *b = gtk_button_new_with_label(label);
  if (suggested) add_class(b, "suggested-action");
  // Packing from the end puts the first such button outermost: on the send page "Send report" is
  // at the edge and "Save to file..." beside it.
  if (suggested || at_end)
    gtk_box_pack_end(GTK_BOX(p.buttons), b, FALSE, FALSE, 0);
  else
    gtk_box_pack_start(GTK_BOX(p.buttons), b, FALSE, FALSE, 0);
  g_signal_connect(b, "clicked", cb, data);
  return b;
}

// Without horizontal scrolling the child has to fit the width, which makes labels and text wrap.
// The list box, which cannot scroll itself, is given a viewport by GTK.
GtkWidget *scrolled(GtkWidget *child) {
  GtkWidget *s = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(s), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  gtk_container_add(GTK_CONTAINER(s), child);
  return s;
}

// --- checks page

// A scrolled list of the rows of the tests of one kind, packed into the page.
void pack_test_list(const Page &p, const char *kind, GtkWidget *(*row)(TestItem *)) {
  GtkWidget *list = gtk_list_box_new();
  gtk_list_box_set_selection_mode(GTK_LIST_BOX(list), GTK_SELECTION_NONE);
  // Rows keep the raw item pointer as signal data. That works because the unique_ptr holds each
  // item at a fixed address even if the vector moves, so items must not be removed while the
  // window exists.
  for (auto &t : helper.tests)
    if (t->kind == kind) gtk_container_add(GTK_CONTAINER(list), row(t.get()));
  gtk_box_pack_start(GTK_BOX(p.column), scrolled(list), TRUE, TRUE, 0);
}

// Only this builder sets badge and detail, which is how auto_results_read recognises an automatic
// test. Both stay blank until checks_start fills them.
GtkWidget *auto_row(TestItem *t) {
  GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 10);
  g_object_set(row, "margin", 6, nullptr);
  t->badge = gtk_label_new("");
  add_class(t->badge, "badge");
  gtk_widget_set_valign(t->badge, GTK_ALIGN_START);
  gtk_box_pack_start(GTK_BOX(row), t->badge, FALSE, FALSE, 0);
  GtkWidget *texts = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
  gtk_box_pack_start(GTK_BOX(texts), text_label(t->title.c_str(), "test-title"), FALSE, FALSE, 0);
  t->detail = text_label("", "dim");
  // Selectable, so that the user can copy the message of a failed check.
  gtk_label_set_selectable(GTK_LABEL(t->detail), TRUE);
  gtk_box_pack_start(GTK_BOX(texts), t->detail, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), texts, TRUE, TRUE, 0);
  return row;
}

GtkWidget *checks_page() {
  Page p = page_new("Thanks for testing Norvane!", "");
  helper.checks_status = p.status;
  pack_test_list(p, "auto", auto_row);
  // The plus sign turns the lambda into a plain function pointer, which the G_CALLBACK cast needs.
  helper.check_again = page_button(p, "Check again", false, false, G_CALLBACK(+[](GtkButton *, gpointer) { checks_start(); }), nullptr);
  page_button(p, "Next: try the applications", true, true, G_CALLBACK(to_page), (gpointer) "apps");
  return p.column;
}

// --- apps page

void placeholder_update(TestItem *t) {
  gtk_entry_set_placeholder_text(GTK_ENTRY(t->entry), t->verdict == "ok" ? "Anything to add? (optional)"
                                                                          : "What went wrong? A few words help a lot (optional)");
}

// Writes verdict and comment together, so each call carries the full state of the test. It waits
// for the back end, which blocks the window briefly but ensures that a report requested next
// already includes the mark.
void mark_save(TestItem *t) {
  // Only forgets the ID, since the timer that got here ends by itself. Other callers must remove a
  // pending timer first.
  t->mark_timer = 0;
  // An empty verdict is sent as "none", which is how a withdrawn answer reaches the back end.
  helper_run_sync({"mark", t->id, t->verdict.empty() ? "none" : t->verdict, gtk_entry_get_text(GTK_ENTRY(t->entry))});
  helper.report_stale = true;
}

// Needs helper.apps_status, so apps_page calls it only after storing that label. Any verdict
// counts as tried, including "fail".
void apps_status_update() {
  int tried = 0, total = 0;
  for (auto &t : helper.tests)
    if (t->kind == "manual") {
      total++;
      tried += !t->verdict.empty();
    }
  gtk_label_set_text(GTK_LABEL(helper.apps_status), tried_status(tried, total).c_str());
}

// Makes the three toggles exclusive while still letting the user withdraw an answer. With "Works"
// active, a click on "Broken" switches "Works" off and sets "fail"; a second click on "Broken"
// finds it inactive and leaves the verdict empty.
void verdict_toggled(GtkToggleButton *button, gpointer data) {
  // Switching off the other toggles below emits this same signal again. Without the guard those
  // nested calls would clear the new verdict and send extra marks.
  if (helper.toggling) return;
  auto *t = static_cast<TestItem *>(data);
  helper.toggling = true;
  t->verdict.clear();
  for (int i = 0; i < 3; i++) {
    if (GTK_TOGGLE_BUTTON(t->toggles[i]) != button)
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(t->toggles[i]), FALSE);
    else if (gtk_toggle_button_get_active(button))
      t->verdict = kVerdicts[i].verdict;
  }
  helper.toggling = false;
  gtk_revealer_set_reveal_child(GTK_REVEALER(t->revealer), !t->verdict.empty());
  placeholder_update(t);
  // A problem is worth a few words, so typing can start at once; a working application leaves the
  // focus alone.
  if (!t->verdict.empty() && t->verdict != "ok") gtk_widget_grab_focus(t->entry);
  // The mark written next takes the entry's current text along, so a pending comment timer would
  // only repeat it.
  cancel_timer(t->mark_timer);
  mark_save(t);
  apps_status_update();
}

// Each key restarts the wait, so only a pause of 600 ms writes a mark. Three letters typed 20 ms
// apart cause one back end call instead of three.
void comment_changed(GtkEditable *, gpointer data) {
  if (helper.toggling) return;
  auto *t = static_cast<TestItem *>(data);
  cancel_timer(t->mark_timer);
  t->mark_timer = g_timeout_add(600, [](gpointer d) {
    mark_save(static_cast<TestItem *>(d));
    return G_SOURCE_REMOVE;
  }, t);
}

void open_clicked(GtkButton *button, gpointer data) {
  helper_launch(static_cast<TestItem *>(data)->id);
  gtk_button_set_label(button, "Opening...");
  gtk_widget_set_sensitive(GTK_WIDGET(button), FALSE);
  // The timer may fire after the row is gone, so it holds its own reference and drops it at the
  // end.
  g_object_ref(button);
  // The label returns after a fixed time; nothing here learns whether the application has really
  // opened.
  g_timeout_add_seconds(3, [](gpointer b) {
    gtk_button_set_label(GTK_BUTTON(b), "Open");
    gtk_widget_set_sensitive(GTK_WIDGET(b), TRUE);
    g_object_unref(b);
    return G_SOURCE_REMOVE;
  }, button);
}

GtkWidget *verdict_group(TestItem *t) {
  GtkWidget *group = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  add_class(group, "linked");
  for (int i = 0; i < 3; i++) {
    t->toggles[i] = gtk_toggle_button_new_with_label(kVerdicts[i].label);
    add_class(t->toggles[i], "verdict");
    add_class(t->toggles[i], kVerdicts[i].verdict);
    gtk_widget_set_size_request(t->toggles[i], 90, -1);
    // Set before the signal is connected, so showing a saved verdict does not write it back as a
    // new mark.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(t->toggles[i]), t->verdict == kVerdicts[i].verdict);
    g_signal_connect(t->toggles[i], "toggled", G_CALLBACK(verdict_toggled), t);
    gtk_box_pack_start(GTK_BOX(group), t->toggles[i], FALSE, FALSE, 0);
  }
  return group;
}

// Builds the row from the saved answer. The entry must exist before placeholder_update is called,
// and the badge stays null for this kind of test.
GtkWidget *manual_row(TestItem *t) {
  GtkWidget *row = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
  g_object_set(row, "margin", 6, nullptr);
  GtkWidget *top = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 10);
  GtkWidget *texts = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
  gtk_box_pack_start(GTK_BOX(texts), text_label(t->title.c_str(), "test-title"), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(texts), text_label(t->description.c_str(), "dim"), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(top), texts, TRUE, TRUE, 0);
  t->open = gtk_button_new_with_label("Open");
  gtk_widget_set_valign(t->open, GTK_ALIGN_START);
  g_signal_connect(t->open, "clicked", G_CALLBACK(open_clicked), t);
  gtk_box_pack_start(GTK_BOX(top), t->open, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), top, FALSE, FALSE, 0);
  GtkWidget *group = verdict_group(t);
  gtk_widget_set_halign(group, GTK_ALIGN_START);
  gtk_box_pack_start(GTK_BOX(row), group, FALSE, FALSE, 0);
  t->entry = gtk_entry_new();
  // Filled before "changed" is connected; otherwise loading the saved comment would start a timer
  // and write it again.
  gtk_entry_set_text(GTK_ENTRY(t->entry), t->saved_comment.c_str());
  placeholder_update(t);
  g_signal_connect(t->entry, "changed", G_CALLBACK(comment_changed), t);
  t->revealer = gtk_revealer_new();
  gtk_container_add(GTK_CONTAINER(t->revealer), t->entry);
  // The comment field is visible from the start only if a verdict was saved, the same rule that
  // verdict_toggled applies after a click.
  gtk_revealer_set_reveal_child(GTK_REVEALER(t->revealer), !t->verdict.empty());
  gtk_box_pack_start(GTK_BOX(row), t->revealer, FALSE, FALSE, 0);
  return row;
}

GtkWidget *apps_page() {
  Page p = page_new("Try the applications", "");
  helper.apps_status = p.status;
  pack_test_list(p, "manual", manual_row);
  page_button(p, "Back", false, false, G_CALLBACK(to_page), (gpointer) "checks");
  page_button(p, "Next: review and send", true, true, G_CALLBACK(to_page), (gpointer) "send");
  apps_status_update();
  return p.column;
}

// --- send page

void comment_save() {
  // Reached from the timer and from comment_flush; in the second case the timer is still pending
  // and would save the same text again.
  cancel_timer(helper.comment_timer);
  // Waits for the back end, so the report requested below is made after the new comment is stored.
  helper_run_sync({"comment", text_view_text(helper.comment_view)});
  helper.report_stale = true;
  report_refresh();
}

void comment_view_changed(GtkTextBuffer *, gpointer) {
  cancel_timer(helper.comment_timer);
  helper.comment_timer = g_timeout_add(600, [](gpointer) {
    // This source ends through its return value. Clearing the ID first keeps comment_save from
    // removing it as well.
    helper.comment_timer = 0;
    comment_save();
    return G_SOURCE_REMOVE;
  }, nullptr);
}

void comment_flush() {
  // A running timer means there is text the back end has not yet seen; without one nothing needs
  // saving.
  if (helper.comment_timer) comment_save();
}

void info_show(const std::string &text, GtkMessageType type) {
  gtk_label_set_text(GTK_LABEL(helper.info_label), text.c_str());
  gtk_info_bar_set_message_type(GTK_INFO_BAR(helper.infobar), type);
  // The bar is left out of show_all, so it needs this explicit call.
  gtk_widget_show(helper.infobar);
}

// Success leaves the button disabled as "Sent" until report_arrived sees a later change. Failure
// leaves it enabled as "Try again" and shows the back end's answer.
void send_done(bool ok, const std::string &output, gpointer) {
  if (ok) {
    info_show(send_success_text(output.c_str()), GTK_MESSAGE_INFO);
    gtk_button_set_label(GTK_BUTTON(helper.send_button), "Sent");
    helper.sent = true;
    helper.report_stale = false;
  } else {
    info_show(send_failure_text(output.c_str()), GTK_MESSAGE_WARNING);
    gtk_button_set_label(GTK_BUTTON(helper.send_button), "Try again");
  }
  gtk_widget_set_sensitive(helper.send_button, !ok);
  gtk_widget_set_sensitive(helper.save_button, TRUE);
}

void report_send(GtkButton *, gpointer) {
  // Text typed within the last 600 ms may still wait for its timers. Both flushes come before
  // "send", so the back end has those edits when it starts.
  comment_flush();
  marks_flush();
  helper_run_async({"send"}, send_done, nullptr);
  gtk_widget_hide(helper.infobar);
  gtk_button_set_label(GTK_BUTTON(helper.send_button), "Sending...");
  gtk_widget_set_sensitive(helper.send_button, FALSE);
  gtk_widget_set_sensitive(helper.save_button, FALSE);
}

// Returns "" when the user cancels or the choice has no local path. gtk_dialog_run runs its own
// main loop, so timers and child output are still handled while the dialog is open.
std::string ask_file() {
  GtkWidget *d = gtk_file_chooser_dialog_new("Save the report", GTK_WINDOW(helper.window), GTK_FILE_CHOOSER_ACTION_SAVE,
                                             "_Cancel", GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT, nullptr);
  gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(d), TRUE);
  gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(d), g_get_home_dir());
  GDateTime *now = g_date_time_new_now_local();
  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(d), report_default_name(now).c_str());
  g_date_time_unref(now);
  std::string file;
  if (gtk_dialog_run(GTK_DIALOG(d)) == GTK_RESPONSE_ACCEPT) {
    // The name has to be read before the dialog is destroyed.
    char *name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d));
    file = name ? name : "";
    g_free(name);
  }
  gtk_widget_destroy(d);
  return file;
}

void report_save(GtkButton *, gpointer) {
  comment_flush();
  std::string file = ask_file();
  if (file.empty()) return;
  std::string output, url;
  bool saved = helper_run_sync({"save", file}, &output);
  // One successful save is remembered for the whole run; a later failure does not bring back the
  // question on closing.
  helper.saved |= saved;
  bool url_ok = helper_run_sync({"url"}, &url);
  // Drops the newline after the address, which would otherwise break the sentence in save_text.
  // g_strstrip edits in place and so needs a copy.
  char *address = g_strstrip(g_strdup(url.c_str()));
  info_show(save_text(saved, file.c_str(), output.c_str(), url_ok, address), saved ? GTK_MESSAGE_INFO : GTK_MESSAGE_ERROR);
  g_free(address);
}

GtkWidget *report_view_new() {
  helper.report_view = gtk_text_view_new();
  gtk_text_view_set_editable(GTK_TEXT_VIEW(helper.report_view), FALSE);
  gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(helper.report_view), FALSE);
  gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(helper.report_view), GTK_WRAP_WORD_CHAR);
  add_class(helper.report_view, "report");
  GtkWidget *s = scrolled(helper.report_view);
  gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(s), GTK_SHADOW_IN);
  return s;
}

GtkWidget *send_page() {
  Page p = page_new("Review and send",
                    "Nothing leaves this computer before you click Send. The report holds no name, no network address "
                    "and no serial number: read it below.");
  gtk_box_pack_start(GTK_BOX(p.column), text_label("Anything else to tell us? (optional)", "test-title"), FALSE, FALSE, 0);
  helper.comment_view = gtk_text_view_new();
  gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(helper.comment_view), GTK_WRAP_WORD_CHAR);
  // Filled before the signal is connected, so loading the saved comment neither saves it again nor
  // marks the report stale.
  set_text_view_text(helper.comment_view, helper.saved_general);
  g_signal_connect(gtk_text_view_get_buffer(GTK_TEXT_VIEW(helper.comment_view)), "changed",
                   G_CALLBACK(comment_view_changed), nullptr);
  GtkWidget *cs = scrolled(helper.comment_view);
  gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(cs), GTK_SHADOW_IN);
  gtk_widget_set_size_request(cs, -1, 70);
  gtk_box_pack_start(GTK_BOX(p.column), cs, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(p.column), text_label("Your report, exactly as it will be sent", "test-title"), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(p.column), report_view_new(), TRUE, TRUE, 0);
  helper.infobar = gtk_info_bar_new();
  helper.info_label = text_label("", nullptr);
  gtk_label_set_selectable(GTK_LABEL(helper.info_label), TRUE);
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(helper.infobar))), helper.info_label);
  // helper_build_window ends with show_all, which would otherwise open an empty bar. That call
  // then skips the contents too, so the label is shown by hand here.
  gtk_widget_set_no_show_all(helper.infobar, TRUE);
  gtk_widget_show(helper.info_label);
  gtk_box_pack_start(GTK_BOX(p.column), helper.infobar, FALSE, FALSE, 0);
  page_button(p, "Back", false, false, G_CALLBACK(to_page), (gpointer) "apps");
  helper.send_button = page_button(p, "Send report", true, true, G_CALLBACK(report_send), nullptr);
  helper.save_button = page_button(p, "Save to file...", false, true, G_CALLBACK(report_save), nullptr);
  return p.column;
}

// --- report

void report_arrived(bool, const std::string &output, gpointer data) {
  // Only the newest request may fill the view. If request 1 is slow and 2 has been made meanwhile,
  // the answer carrying 1 is dropped whenever it comes.
  if (GPOINTER_TO_UINT(data) != helper.report_request) return;
  set_text_view_text(helper.report_view, output);
  // Both flags are needed: coming back to the page after sending changes nothing and keeps "Sent",
  // while a new mark, comment or check run makes the report sendable again.
  if (helper.report_stale && helper.sent) {
    helper.sent = false;
    gtk_button_set_label(GTK_BUTTON(helper.send_button), "Send report");
    gtk_widget_hide(helper.infobar);
  }
  helper.report_stale = false;
  gtk_widget_set_sensitive(helper.send_button, !helper.sent);
}

bool send_page_showing() {
  const char *name = gtk_stack_get_visible_child_name(GTK_STACK(helper.stack));
  // The stack can have no visible child, and then the name is null.
  return name && strcmp(name, "send") == 0;
}

void page_changed(GObject *, GParamSpec *, gpointer) {
  if (send_page_showing()) report_refresh();
}

// --- automatic checks

TestItem *test_by_id(const std::string &id) {
  for (auto &t : helper.tests)
    if (t->id == id) return t.get();
  return nullptr;
}

void auto_results_read(const char *line) {
  AutoLine parsed;
  if (!auto_line_split(line, &parsed)) return;
  TestItem *t = test_by_id(parsed.id);
  // Lines for unknown ids are ignored, and so are lines for manual tests, which have no badge: "ok
  // m1 x" must not replace the user's own answer.
  if (!t || !t->badge) return;
  t->verdict = auto_verdict(parsed.verdict);
  badge_set(t);
  char *valid = g_utf8_make_valid(parsed.text.c_str(), -1);
  gtk_label_set_text(GTK_LABEL(t->detail), valid);
  g_free(valid);
}

// Counts by position in kVerdicts: one "ok", one "partial" and one "fail" give 1, 1, 1.
void checks_finished() {
  int counts[3] = {0, 0, 0};
  for (auto &t : helper.tests)
    for (int i = 0; i < 3 && t->kind == "auto"; i++) counts[i] += t->verdict == kVerdicts[i].verdict;
  gtk_label_set_text(GTK_LABEL(helper.checks_status), checks_status(counts[0], counts[1], counts[2]).c_str());
  gtk_widget_set_sensitive(helper.check_again, TRUE);
  // Must be cleared before report_refresh, which otherwise would only show the waiting text again.
  helper.checks_running = false;
  if (send_page_showing()) report_refresh();
}

// Returning TRUE keeps the window open. The question appears only if a manual verdict exists and
// the report was neither sent in its present state nor saved.
gboolean on_delete(GtkWidget *, GdkEvent *, gpointer) {
  bool any = false;
  for (auto &t : helper.tests) any |= t->kind == "manual" && !t->verdict.empty();
  if (!any || helper.sent || helper.saved) return FALSE;
  GtkWidget *d = gtk_message_dialog_new(GTK_WINDOW(helper.window), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                        GTK_BUTTONS_NONE, "Quit without sending your report?");
  gtk_message_dialog_format_secondary_text(
      GTK_MESSAGE_DIALOG(d), "Your answers are kept until you log out: open JovHelper again to send them.");
  gtk_dialog_add_buttons(GTK_DIALOG(d), "_Quit", GTK_RESPONSE_ACCEPT, "_Keep testing", GTK_RESPONSE_CANCEL, nullptr);
  // Enter keeps the window open, so an absent-minded key press does not quit.
  gtk_dialog_set_default_response(GTK_DIALOG(d), GTK_RESPONSE_CANCEL);
  bool quit = gtk_dialog_run(GTK_DIALOG(d)) == GTK_RESPONSE_ACCEPT;
  gtk_widget_destroy(d);
  return !quit;
}

void add_icon_folder() {
  char *exe = g_file_read_link("/proc/self/exe", nullptr);
  if (!exe) return;
  char *dir = g_path_get_dirname(exe);
  char *icons = g_build_filename(dir, "icons", nullptr);
  // Looks for an icons folder beside the executable; if there is none, the default icon search
  // stays as it is.
  if (g_file_test(icons, G_FILE_TEST_IS_DIR)) gtk_icon_theme_append_search_path(gtk_icon_theme_get_default(), icons);
  g_free(icons);
  g_free(dir);
  g_free(exe);
}

void install_css() {
  GtkCssProvider *css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, kCss, -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css), 600);
  // The screen holds its own reference to the provider, so this one can be dropped.
  g_object_unref(css);
}

}  // namespace

// Called for each new result and again for every new run, with the verdict empty.
void badge_set(TestItem *t) {
  GtkStyleContext *style = gtk_widget_get_style_context(t->badge);
  // Classes add up, so the old ones go first; a badge turning from fail to ok would otherwise
  // carry both.
  for (const char *name : {"ok", "partial", "fail", "pending"}) gtk_style_context_remove_class(style, name);
  for (const BadgeLook &look : kBadges)
    if (t->verdict == look.verdict) {
      gtk_style_context_add_class(style, look.verdict);
      gtk_label_set_text(GTK_LABEL(t->badge), look.text);
      gtk_widget_set_tooltip_text(t->badge, look.tooltip);
      return;
    }
  gtk_style_context_add_class(style, "pending");
  gtk_label_set_text(GTK_LABEL(t->badge), "");
  gtk_widget_set_tooltip_text(t->badge, "Running...");
}

void marks_flush() {
  for (auto &t : helper.tests)
    if (t->mark_timer) {
      // mark_save only zeroes the ID. Without removing the source here, the timer would still fire
      // and write the same mark a second time.
      cancel_timer(t->mark_timer);
      mark_save(t.get());
    }
}

// Does not wait for the report; report_arrived puts it into the view.
void report_refresh() {
  // A report made now would miss results, so sending is blocked too. checks_finished calls this
  // function again if the send page is still showing.
  if (helper.checks_running) {
    set_text_view_text(helper.report_view, "Waiting for the automatic checks...");
    gtk_widget_set_sensitive(helper.send_button, FALSE);
    return;
  }
  marks_flush();
  // The number travels as callback data and must grow with each request, because report_arrived
  // compares it with the latest one.
  helper_run_async({"report"}, report_arrived, GUINT_TO_POINTER(++helper.report_request));
}

// Needs the finished window, since it writes to badges and labels. Manual tests keep their
// verdicts when the checks run again.
void checks_start() {
  if (helper.checks_running) return;
  for (auto &t : helper.tests) {
    if (t->kind != "auto") continue;
    t->verdict.clear();
    badge_set(t.get());
    gtk_label_set_text(GTK_LABEL(t->detail), "Checking...");
  }
  gtk_label_set_text(GTK_LABEL(helper.checks_status), "Your computer is being checked. This takes a few seconds.");
  // Set before the child starts, so a report asked for from now on waits. The stale flag lets a
  // report that was already sent be sent again after the new run.
  helper.checks_running = helper.report_stale = true;
  gtk_widget_set_sensitive(helper.check_again, FALSE);
  helper_auto(auto_results_read, checks_finished);
}

// Must run after the tests are loaded, because the page builders create one row for each item in
// helper.tests. The caller starts the checks afterwards.
void helper_build_window(GtkApplication *app) {
  add_icon_folder();
  install_css();
  helper.window = gtk_application_window_new(app);
  gtk_window_set_default_size(GTK_WINDOW(helper.window), 760, 560);
  gtk_window_set_icon_name(GTK_WINDOW(helper.window), "jovhelper");
  gtk_window_set_title(GTK_WINDOW(helper.window), "JovHelper");
  g_signal_connect(helper.window, "delete-event", G_CALLBACK(on_delete), nullptr);
  helper.stack = gtk_stack_new();
  gtk_stack_set_transition_type(GTK_STACK(helper.stack), GTK_STACK_TRANSITION_TYPE_SLIDE_LEFT_RIGHT);
  // The short names are what to_page and send_page_showing use; the titles appear on the switcher.
  gtk_stack_add_titled(GTK_STACK(helper.stack), checks_page(), "checks", "1. Checks");
  gtk_stack_add_titled(GTK_STACK(helper.stack), apps_page(), "apps", "2. Applications");
  gtk_stack_add_titled(GTK_STACK(helper.stack), send_page(), "send", "3. Send");
  // Connected after all three pages are built, so the handler finds the report view and the send
  // button in place.
  g_signal_connect(helper.stack, "notify::visible-child", G_CALLBACK(page_changed), nullptr);
  GtkWidget *header = gtk_header_bar_new();
  gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(header), TRUE);
  GtkWidget *switcher = gtk_stack_switcher_new();
  gtk_stack_switcher_set_stack(GTK_STACK_SWITCHER(switcher), GTK_STACK(helper.stack));
  gtk_header_bar_set_custom_title(GTK_HEADER_BAR(header), switcher);
  gtk_window_set_titlebar(GTK_WINDOW(helper.window), header);
  gtk_container_add(GTK_CONTAINER(helper.window), helper.stack);
  gtk_widget_show_all(helper.window);
}
