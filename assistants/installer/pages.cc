/*
 * Builds the wizard's pages in wizard.content and drives the install from start to finish.
 * Tab-separated rows describe the settings: a step with one row gets its own entry or list, and a
 * step with two or more gets a shared form. The summary page runs a full check first and goes to
 * the failing step instead if there is an error. install_start launches a child process, and a
 * main loop watch turns the child's output into progress and log text until it ends. The pages
 * share the wizard global, so its message, current step and widget pointers carry state from one
 * page to the next.
 */
#include <glib-unix.h>
#include <glib/gi18n.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "wizard.h"

namespace {

constexpr const char *kLogPath = "/var/log/jovinst.log";

void add(GtkWidget *widget) { gtk_box_pack_start(GTK_BOX(wizard.content), widget, FALSE, FALSE, 0); }

// Reads column 5 as the title, 6 as the help and 7 as the warning. The title is added even when
// empty, while the other two are skipped so that no blank label takes up space.
void add_texts(const TabRecord *row) {
  add(page_label(tab_field(row, 5), "step-title"));
  if (*tab_field(row, 6)) add(page_label(tab_field(row, 6), nullptr));
  if (*tab_field(row, 7)) add(page_label(tab_field(row, 7), "warning"));
}

GtkWidget *value_entry(const TabRecord *row) {
  GtkWidget *entry = gtk_entry_new();
  gtk_entry_set_text(GTK_ENTRY(entry), tab_field(row, 4));
  gtk_entry_set_visibility(GTK_ENTRY(entry), strcmp(tab_field(row, 1), "password") != 0);
  gtk_widget_set_hexpand(entry, TRUE);
  return entry;
}

// Rows activate on double click or Enter, since options_list turns single click activation off.
// Activating a row then counts as choosing it and pressing Next.
void on_row_activated(GtkListBox *, GtkListBoxRow *, gpointer) { gtk_button_clicked(GTK_BUTTON(wizard.next)); }

GtkWidget *option_row(const char *value, const char *label_text) {
  GtkWidget *label = gtk_label_new(label_text);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
  gtk_widget_set_margin_start(label, 8);
  gtk_widget_set_margin_end(label, 8);
  gtk_widget_set_margin_top(label, 5);
  gtk_widget_set_margin_bottom(label, 5);
  gtk_widget_set_tooltip_text(label, label_text);
  GtkWidget *row = gtk_list_box_row_new();
  gtk_container_add(GTK_CONTAINER(row), label);
  // The row owns a copy of the value, freed with the row, so the caller may free its own string or
  // list afterwards. The label is only for display; select_value matches on this data.
  g_object_set_data_full(G_OBJECT(row), "value", g_strdup(value), g_free);
  return row;
}

// Selects the first row whose value equals the given one. With no match it falls back to row 0,
// and an empty list just takes the focus itself.
void select_value(GtkListBox *list, const char *value) {
  GtkListBoxRow *first = gtk_list_box_get_row_at_index(list, 0), *chosen = nullptr;
  // The loop ends when the index passes the last row and the lookup returns null.
  for (int i = 0; GtkListBoxRow *row = gtk_list_box_get_row_at_index(list, i); i++)
    if (!chosen && strcmp(static_cast<const char *>(g_object_get_data(G_OBJECT(row), "value")), value) == 0)
      chosen = row;
  if (!chosen) chosen = first;
  if (!chosen) return gtk_widget_grab_focus(GTK_WIDGET(list));
  gtk_list_box_select_row(list, chosen);
  gtk_widget_grab_focus(GTK_WIDGET(chosen));
}

GtkWidget *options_list(const TabRecord *row, const TabList *options) {
  const char *current = tab_field(row, 4);
  GtkWidget *list = gtk_list_box_new();
  gtk_list_box_set_activate_on_single_click(GTK_LIST_BOX(list), FALSE);
  g_signal_connect(list, "row-activated", G_CALLBACK(on_row_activated), nullptr);
  // A file chosen earlier may lie outside the offered options. It gets a row of its own at the
  // top, otherwise select_value would find no match and fall back to another file.
  if (!strcmp(tab_field(row, 1), "file") && *current && !tab_list_find(options, current))
    gtk_container_add(GTK_CONTAINER(list), option_row(current, current));
  for (int i = 0; i < options->count; i++)
    gtk_container_add(GTK_CONTAINER(list), option_row(tab_field(&options->rows[i], 0), tab_field(&options->rows[i], 1)));
  return list;
}

void add_choice(const TabRecord *row) {
  TabList options;
  jovinst_run(&options, "options", tab_field(row, 0), nullptr);
  bool file = strcmp(tab_field(row, 1), "file") == 0;
  wizard.list = options_list(row, &options);
  GtkWidget *scroll = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scroll), GTK_SHADOW_IN);
  gtk_container_add(GTK_CONTAINER(scroll), wizard.list);
  // Ties keyboard focus to the scroll position, so that moving through a long list keeps the
  // focused row in view.
  gtk_container_set_focus_vadjustment(GTK_CONTAINER(wizard.list),
                                      gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroll)));
  gtk_box_pack_start(GTK_BOX(wizard.content), scroll, TRUE, TRUE, 0);
  // A file step always offers the button, so an empty list is not a dead end there. The other
  // kinds have no second way to give a value and show the error label instead.
  if (file) {
    GtkWidget *other = gtk_button_new_with_label(_("Other file..."));
    gtk_widget_set_halign(other, GTK_ALIGN_START);
    g_signal_connect(other, "clicked", G_CALLBACK(choose_iso_file), nullptr);
    add(other);
  } else if (options.count == 0) {
    add(page_label(_("No device nor file found."), "error"));
  }
  // The rows hold their own copies by now, and options.count has been read for the last time.
  tab_list_free(&options);
  gtk_widget_show_all(wizard.content);
  select_value(GTK_LIST_BOX(wizard.list), tab_field(row, 4));
}

void single_page(const TabRecord *row) {
  add_texts(row);
  const char *kind = tab_field(row, 1);
  if (!strcmp(kind, "text") || !strcmp(kind, "password")) {
    wizard.entry = value_entry(row);
    // Enter in a lone entry activates the window's default widget. Entries in a group use
    // on_field_activate instead.
    gtk_entry_set_activates_default(GTK_ENTRY(wizard.entry), TRUE);
    add(wizard.entry);
    gtk_widget_grab_focus(wizard.entry);
  } else if (!strcmp(kind, "choice") || !strcmp(kind, "partition") || !strcmp(kind, "file") ||
             !strcmp(kind, "bool")) {
    add_choice(row);
  }
}

// Enter moves the focus to the next entry of the group, and in the last one it presses Next. With
// three entries, Enter in entry 1 focuses entry 2, and in entry 2 it clicks the button.
void on_field_activate(GtkEntry *entry, gpointer) {
  auto &entries = wizard.group_entries;
  for (size_t i = 0; i < entries.size(); i++) {
    if (entries[i] != GTK_WIDGET(entry)) continue;
    if (i + 1 < entries.size())
      gtk_widget_grab_focus(entries[i + 1]);
    else
      gtk_button_clicked(GTK_BUTTON(wizard.next));
    return;
  }
}

// Uses two grid rows per field: title and entry on the given line, the note below the entry on the
// next. A warning takes the place of the help text, so at most one note is shown.
void group_field(GtkWidget *grid, const TabRecord *row, int line) {
  GtkWidget *title = gtk_label_new(tab_field(row, 5));
  gtk_label_set_xalign(GTK_LABEL(title), 0);
  gtk_style_context_add_class(gtk_widget_get_style_context(title), "field-title");
  GtkWidget *entry = value_entry(row);
  g_signal_connect(entry, "activate", G_CALLBACK(on_field_activate), nullptr);
  if (line > 0) {
    gtk_widget_set_margin_top(title, 10);
    gtk_widget_set_margin_top(entry, 10);
  }
  gtk_grid_attach(GTK_GRID(grid), title, 0, line, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), entry, 1, line, 1, 1);
  bool warned = *tab_field(row, 7);
  GtkWidget *note = page_label(warned ? tab_field(row, 7) : tab_field(row, 6), warned ? "warning" : "field-help");
  if (*gtk_label_get_text(GTK_LABEL(note)))
    gtk_grid_attach(GTK_GRID(grid), note, 1, line + 1, 1, 1);
  else
    gtk_widget_destroy(note);
  // Keys and entries are parallel vectors: the same index must refer to the same field, so always
  // push to both together.
  wizard.group_keys.push_back(tab_field(row, 0));
  wizard.group_entries.push_back(entry);
}

void group_page(const std::vector<const TabRecord *> &fields) {
  add(page_label(_("Names and passwords"), "step-title"));
  GtkWidget *grid = gtk_grid_new();
  gtk_grid_set_column_spacing(GTK_GRID(grid), 16);
  gtk_grid_set_row_spacing(GTK_GRID(grid), 4);
  // Field 0 takes grid rows 0 and 1, field 1 takes rows 2 and 3, and so on. A field without a note
  // leaves its second row empty.
  for (size_t i = 0; i < fields.size(); i++) group_field(grid, fields[i], static_cast<int>(i) * 2);
  add(grid);
  gtk_widget_show_all(wizard.content);
  // front() needs at least one entry, which holds because step_page_build comes here only with two
  // or more fields.
  gtk_widget_grab_focus(wizard.group_entries.front());
}

void add_message(const char *style_class) {
  if (!wizard.message.empty()) add(page_label(wizard.message.c_str(), style_class));
}

// The first "error" row of a full check, as (key, text); false when none.
bool first_error(std::string &key, std::string &text) {
  TabList checks;
  jovinst_run(&checks, "check", "", nullptr);
  bool found = false;
  for (int i = 0; i < checks.count && !found; i++) {
    if (strcmp(tab_field(&checks.rows[i], 1), "error") != 0) continue;
    // Both texts are copied into the caller's strings, so they outlive the list freed below.
    key = tab_field(&checks.rows[i], 0);
    text = tab_field(&checks.rows[i], 2);
    found = true;
  }
  tab_list_free(&checks);
  return found;
}

void add_plan_lines() {
  TabList plan, modes;
  std::string root_uuid = tab_field(tab_list_find(&wizard.describe, "root_uuid"), 4);
  jovinst_run(&plan, "plan", nullptr);
  jovinst_run(&modes, "options", "mode", nullptr);
  // Plan and modes must stay allocated until the summary lines have been built from them.
  for (const SummaryLine &line : summary_lines(&plan, &modes, root_uuid, wizard_writefs()))
    add(page_label(line.text.c_str(), line.warning ? "warning" : nullptr));
  tab_list_free(&plan);
  tab_list_free(&modes);
}

void log_append(const char *text) {
  GtkTextBuffer *buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(wizard.log));
  GtkTextIter end;
  gtk_text_buffer_get_end_iter(buffer, &end);
  gtk_text_buffer_insert(buffer, &end, text, -1);
  // The first insert moves the iterator to the end of the new text, so the newline lands right
  // after it.
  gtk_text_buffer_insert(buffer, &end, "\n", 1);
  // Moving the cursor to the end takes the insert mark with it, and scrolling to that mark keeps
  // the newest line visible.
  gtk_text_buffer_place_cursor(buffer, &end);
  gtk_text_view_scroll_mark_onscreen(GTK_TEXT_VIEW(wizard.log), gtk_text_buffer_get_insert(buffer));
}

// Handles one record from the child, with the kind in column 0; other kinds are ignored. Only an
// error record sets install_error, and a later one replaces an earlier one.
void take_line(const TabRecord *rec) {
  const char *kind = tab_field(rec, 0);
  if (!strcmp(kind, "progress")) {
    std::string text = cut_utf8(std::string(tab_field(rec, 1)) + "%", 15);
    gtk_progress_bar_set_text(GTK_PROGRESS_BAR(wizard.progress), text.c_str());
    // A value of 42 gives the text "42%" and the fraction 0.42. The clamp limits only the bar, so
    // 150 fills it while the text still reads "150%". Text that is not a number counts as 0.
    double fraction = atoi(tab_field(rec, 1)) / 100.0;
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(wizard.progress), CLAMP(fraction, 0.0, 1.0));
    gtk_label_set_text(GTK_LABEL(wizard.action), tab_field(rec, 2));
  } else if (!strcmp(kind, "info")) {
    log_append(tab_field(rec, 1));
  } else if (!strcmp(kind, "error")) {
    wizard.install_error = cut_utf8(tab_field(rec, 2), kMaxMessage);
    log_append(tab_field(rec, 2));
  }
}

// Returns to the summary with the error as its message, and gives back the sidebar that
// install_page disabled.
void install_failed() {
  wizard.message = cut_utf8(text_printf("%s (log: %s)", wizard.install_error.c_str(), kLogPath), kMaxMessage);
  gtk_widget_set_sensitive(wizard.sidebar, TRUE);
  summary_page_show();
}

// Collects the child's exit status and picks the final page. Blocks until the child has exited.
void install_ended() {
  close(wizard.reader.fd);
  int status = 0;
  pid_t got;
  do got = waitpid(wizard.child, &status, 0);
  while (got < 0 && errno == EINTR);
  wizard.child = 0;
  wizard.running = false;
  // A failed wait, death by a signal and a nonzero exit code all count as failure.
  bool bad = got < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0;
  if (bad && wizard.install_error.empty()) wizard.install_error = _("The install failed.");
  // An error record fails the install even when the child exits with 0. The generic text above is
  // used only when no record gave a reason.
  if (!wizard.install_error.empty())
    install_failed();
  else
    finished_page_show();
}

gboolean execute_watch(gint, GIOCondition condition, gpointer) {
  // Hangup is handled like readable input because the pipe can still hold the last output. Once
  // the reader reports no more, or only an error condition is set, the install is over.
  if ((condition & (G_IO_IN | G_IO_HUP)) && line_reader_fill(&wizard.reader)) {
    TabRecord rec;
    while (line_reader_next(&wizard.reader, &rec)) take_line(&rec);
    return G_SOURCE_CONTINUE;
  }
  install_ended();
  // install_ended has closed the descriptor, so the watch must not stay attached to it.
  return G_SOURCE_REMOVE;
}

GtkWidget *log_view() {
  wizard.log = gtk_text_view_new();
  gtk_text_view_set_editable(GTK_TEXT_VIEW(wizard.log), FALSE);
  gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(wizard.log), FALSE);
  gtk_text_view_set_monospace(GTK_TEXT_VIEW(wizard.log), TRUE);
  gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(wizard.log), GTK_WRAP_WORD_CHAR);
  GtkWidget *scroll = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scroll), GTK_SHADOW_IN);
  gtk_container_add(GTK_CONTAINER(scroll), wizard.log);
  return scroll;
}

void install_page() {
  sidebar_update();
  add(page_label(wizard_writefs() ? _("Saving the system...") : _("Installing Norvane..."), "step-title"));
  wizard.progress = gtk_progress_bar_new();
  gtk_progress_bar_set_show_text(GTK_PROGRESS_BAR(wizard.progress), TRUE);
  gtk_progress_bar_set_text(GTK_PROGRESS_BAR(wizard.progress), "0%");
  add(wizard.progress);
  wizard.action = page_label("", "step-current");
  add(wizard.action);
  gtk_box_pack_start(GTK_BOX(wizard.content), log_view(), TRUE, TRUE, 0);
  gtk_widget_show_all(wizard.content);
  set_buttons(false, nullptr, false);
  gtk_widget_hide(wizard.back);
  gtk_button_set_label(GTK_BUTTON(wizard.quit), _("Cancel"));
  // Keeps the user from changing steps during the install. Both failure paths, in install_start
  // and install_failed, turn it back on.
  gtk_widget_set_sensitive(wizard.sidebar, FALSE);
}

}  // namespace

GtkWidget *page_label(const char *text, const char *style_class) {
  GtkWidget *label = gtk_label_new(text);
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_label_set_max_width_chars(GTK_LABEL(label), 90);
  if (style_class) gtk_style_context_add_class(gtk_widget_get_style_context(label), style_class);
  return label;
}

void page_build() {
  if (wizard.current == "summary")
    summary_page_show();
  else
    step_page_build();
}

void step_page_build() {
  sidebar_update();
  // The pointers refer to rows in wizard.describe, which must stay unchanged while the page is
  // being built.
  std::vector<const TabRecord *> fields = wizard_group(&wizard.describe, wizard.current);
  if (fields.size() >= 2)
    group_page(fields);
  else
    single_page(fields.empty() ? nullptr : fields[0]);
  add_message("error");
  gtk_widget_show_all(wizard.content);
  set_buttons(wizard_index() > 0, _("Next"), true);
}

void summary_page_show() {
  std::string key, text;
  // Only the first error is shown, on its own step. Coming back to the summary runs the check
  // again and finds the next one, if there is one.
  if (first_error(key, text)) {
    wizard_set_current(key);
    // Replaces any message already waiting, so a check error takes priority over the text of a
    // failed install.
    wizard.message = cut_utf8(text, kMaxMessage);
    return step_page_build();
  }
  wizard.current = "summary";
  sidebar_update();
  bool writefs = wizard_writefs();
  add(page_label(_("Summary"), "step-title"));
  add(page_label(writefs ? _("The system as it runs now replaces the one the key starts.")
                         : _("Last chance to go back: the install starts with the formatting of the partitions."),
                 nullptr));
  add(gtk_separator_new(GTK_ORIENTATION_HORIZONTAL));
  add_plan_lines();
  // A message left by a failed install appears here, under the plan.
  add_message("warning");
  gtk_widget_show_all(wizard.content);
  set_buttons(true, writefs ? _("Save") : _("Install"), true);
  gtk_widget_grab_focus(wizard.next);
}

void install_start() {
  install_page();
  // Text left from an earlier attempt would make install_ended treat a successful run as failed.
  wizard.install_error.clear();
  wizard.message.clear();
  // Starts with a fresh reader, so no partial line from an earlier run is joined to the new
  // output. This has to come before jovinst_execute, which fills in the descriptor.
  wizard.reader = LineReader{};
  wizard.child = jovinst_execute(&wizard.reader.fd);
  // The child did not start, so there is no watch to report it. The child id goes back to 0, as it
  // does after a finished run, and the summary shows the message.
  if (wizard.child < 0) {
    wizard.child = 0;
    wizard.message = _("The install failed.");
    gtk_widget_set_sensitive(wizard.sidebar, TRUE);
    return summary_page_show();
  }
  wizard.running = true;
  g_unix_fd_add(wizard.reader.fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), execute_watch, nullptr);
}

void finished_page_show() {
  sidebar_update();
  bool writefs = wizard_writefs();
  const char *title = writefs ? _("System saved") : _("Installation complete");
  gtk_header_bar_set_subtitle(GTK_HEADER_BAR(wizard.header), title);
  add(page_label(title, "step-title"));
  add(page_label(writefs ? _("The key starts this system from now on.")
                         : _("Norvane is installed. Remove the install media, then reboot on your new system."),
                 nullptr));
  gtk_widget_show_all(wizard.content);
  set_buttons(!writefs, _("Exit"), true);
  // After an install the Back button serves as Reboot. After saving a system it is switched off
  // through set_buttons instead.
  if (!writefs) gtk_button_set_label(GTK_BUTTON(wizard.back), _("Reboot"));
  gtk_widget_hide(wizard.quit);
  gtk_widget_grab_focus(wizard.next);
  wizard.current = "finished";
}

void choose_iso_file(GtkButton *, gpointer) {
  GtkWidget *chooser = gtk_file_chooser_dialog_new(_("Norvane ISO image"), GTK_WINDOW(wizard.window),
                                                   GTK_FILE_CHOOSER_ACTION_OPEN, _("_Cancel"), GTK_RESPONSE_CANCEL,
                                                   _("_Open"), GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileFilter *filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, _("ISO images"));
  gtk_file_filter_add_pattern(filter, "*.iso");
  gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);
  // gtk_dialog_run spins its own main loop, so wizard.list is tested after it returns and not
  // before.
  if (gtk_dialog_run(GTK_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT && wizard.list) {
    char *name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
    GtkWidget *row = option_row(name, name);
    gtk_list_box_prepend(GTK_LIST_BOX(wizard.list), row);
    // The page was shown before this row existed, so the row has to be shown separately.
    gtk_widget_show_all(row);
    gtk_list_box_select_row(GTK_LIST_BOX(wizard.list), GTK_LIST_BOX_ROW(row));
    // option_row made its own copy of the path, so the chooser's string can go.
    g_free(name);
  }
  gtk_widget_destroy(chooser);
}
