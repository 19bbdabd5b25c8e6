// The find bar: searching the current document for a text or a regular
// expression, the highlighted matches, stepping between them and replacing.
#include <glib/gi18n.h>

#include "app.h"
#include "diag.h"
#include "document.h"
#include "search_core.h"

namespace {

constexpr size_t highlighted_max = 10000;
constexpr gint64 slice_us = 4000;               // a scan's share of the main loop per turn
constexpr int copy_chars = 1 << 16;             // text taken from the buffer per step
constexpr size_t scan_bytes = size_t(1) << 14;  // text matched per step

struct SearchState {
  Document *doc = nullptr;  // whose matches are listed and highlighted
  bool stale = true;
  SearchScan scan;
  RegexPtr pattern;
  std::string subject;  // the document's text, copied in steps
  Document *subject_doc = nullptr;
  bool subject_markdown = false;  // copied from the Markdown page
  int subject_chars = 0;          // characters copied so far
  bool scanning = false;
  int select_from = -1;  // the first match at or after it is selected when found
  size_t highlighted = 0;
  bool highlighted_markdown = false;
  std::vector<Match> unlit;  // highlights of the previous scan still to remove
  guint scan_idle = 0;
  int origin = 0;
  guint refresh_idle = 0;
  bool skip_change = false;  // the find text was set by the bar itself
  GtkWidget *find_entry = nullptr, *replace_entry = nullptr, *case_box = nullptr, *regex_box = nullptr;
  GtkWidget *counter = nullptr;
  std::vector<GtkWidget *> replace_row;
};
SearchState S;

bool option(GtkWidget *box) {
  return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(box));
}

void counter_set(const char *text) {
  gtk_label_set_text(GTK_LABEL(S.counter), text);
  if (debug_enabled() && *text) diag("find %s", text);
}

void entry_error(bool error) {
  GtkStyleContext *style = gtk_widget_get_style_context(S.find_entry);
  if (error)
    gtk_style_context_add_class(style, "error");
  else
    gtk_style_context_remove_class(style, "error");
}

void tag_remove_all(GtkTextBuffer *buffer, GtkTextTag *tag) {
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  gtk_text_buffer_remove_tag(buffer, tag, &start, &end);
}

void match_tag(Document *doc, const Match &m, bool on);

// From the source and, when it exists, the Markdown page: match by match
// while the matches fit the text, else in one pass over the whole text.
void search_highlight_clear(Document *doc) {
  if (doc == S.doc && S.highlighted == 0 && S.unlit.empty()) return;  // nothing is lit
  if (doc == S.doc && S.subject_doc == doc && doc->markdown_shown == S.highlighted_markdown) {
    for (size_t i = 0; i < S.highlighted; i++) match_tag(doc, S.scan.matches[i], false);
    for (const Match &m : S.unlit) match_tag(doc, m, false);
  } else {
    tag_remove_all(doc->buffer, doc->search_tag);
    if (doc->markdown_view)
      tag_remove_all(gtk_text_view_get_buffer(GTK_TEXT_VIEW(doc->markdown_view)), doc->markdown_search_tag);
  }
  if (doc == S.doc) {
    S.unlit.clear();
    S.highlighted = 0;
  }
}

GtkTextTag *highlight_tag(Document *doc, bool markdown) {
  return markdown ? doc->markdown_search_tag : doc->search_tag;
}

void match_tag(Document *doc, const Match &m, bool on) {
  GtkTextBuffer *buffer = document_buffer(doc);
  GtkTextIter start, end;
  gtk_text_buffer_get_iter_at_offset(buffer, &start, m.start);
  gtk_text_buffer_get_iter_at_offset(buffer, &end, m.end);
  GtkTextTag *tag = highlight_tag(doc, on ? doc->markdown_shown : S.highlighted_markdown);
  if (on)
    gtk_text_buffer_apply_tag(buffer, tag, &start, &end);
  else
    gtk_text_buffer_remove_tag(buffer, tag, &start, &end);
}

// The previous highlight, match by match from the scan's steps while the
// text is the one they were found in (a whole-buffer pass costs too much in
// a huge document).
void highlight_drop(Document *doc) {
  if (doc != S.doc) return;  // leaving a document clears its highlight
  if (S.subject_doc != doc || doc->markdown_shown != S.highlighted_markdown) {
    search_highlight_clear(doc);  // also what is still unlit, in one pass
    return;
  }
  S.unlit.insert(S.unlit.end(), S.scan.matches.begin(), S.scan.matches.begin() + long(S.highlighted));
  S.highlighted = 0;
}

// Part of the previous highlight removed; false while some is left.
bool unlit_step(Document *doc) {
  constexpr size_t batch = 100;
  size_t n = std::min(batch, S.unlit.size());
  for (size_t i = S.unlit.size() - n; i < S.unlit.size(); i++) match_tag(doc, S.unlit[i], false);
  S.unlit.resize(S.unlit.size() - n);
  return S.unlit.empty();
}

void matches_highlight(Document *doc) {
  if (S.highlighted == 0) S.highlighted_markdown = doc->markdown_shown;
  for (; S.highlighted < S.scan.matches.size() && S.highlighted < highlighted_max; S.highlighted++)
    match_tag(doc, S.scan.matches[S.highlighted], true);
}

// Growing a huge string copies it in one step: when the text so far has
// more bytes per character than the room was made for, room for the rest at
// that rate is made before it holds much.
void subject_room(size_t more, int chars, int total) {
  size_t need = S.subject.size() + more;
  if (need <= S.subject.capacity()) return;
  double rate = double(need) / double(std::max(1, chars));
  S.subject.reserve(std::max(need, size_t(rate * total * 1.1)) + copy_chars * 4);
}

// The next piece of the document's text; false once it is all there.
bool subject_grow(Document *doc) {
  GtkTextBuffer *buffer = document_buffer(doc);
  int total = gtk_text_buffer_get_char_count(buffer);
  if (S.subject_chars >= total) return false;
  GtkTextIter start, end;
  gtk_text_buffer_get_iter_at_offset(buffer, &start, S.subject_chars);
  gtk_text_buffer_get_iter_at_offset(buffer, &end, std::min(total, S.subject_chars + copy_chars));
  char *text = gtk_text_buffer_get_slice(buffer, &start, &end, TRUE);
  subject_room(strlen(text), gtk_text_iter_get_offset(&end), total);
  S.subject += text;
  g_free(text);
  S.subject_chars = gtk_text_iter_get_offset(&end);
  return S.subject_chars < total;
}

void scan_stop() {
  if (S.scan_idle) g_source_remove(S.scan_idle);
  S.scan_idle = 0;
  S.scanning = false;
}

void match_select(Document *doc, const Match &m) {
  GtkTextBuffer *buffer = document_buffer(doc);
  GtkTextIter a, b;
  gtk_text_buffer_get_iter_at_offset(buffer, &a, m.start);
  gtk_text_buffer_get_iter_at_offset(buffer, &b, m.end);
  gtk_text_buffer_select_range(buffer, &a, &b);
  gtk_text_view_scroll_to_mark(GTK_TEXT_VIEW(document_view(doc)), gtk_text_buffer_get_insert(buffer), 0.2,
                               FALSE, 0, 0);
}

// Selects the first match at or after select_from once it is known.
void first_match_select(Document *doc) {
  if (S.select_from < 0 || S.scan.matches.empty()) return;
  const Match &last = S.scan.matches.back();
  if (last.start < S.select_from && !S.scan.done) return;
  size_t i = 0;
  while (i < S.scan.matches.size() && S.scan.matches[i].start < S.select_from) i++;
  if (i == S.scan.matches.size()) i = 0;  // wrapped around
  S.select_from = -1;
  match_select(doc, S.scan.matches[i]);
}

void match_counter_update();

// report: show the count (a step or replacement shows its own).
void scan_finished(Document *doc, bool report) {
  scan_stop();
  first_match_select(doc);
  if (S.scan.matches.empty()) {
    entry_error(true);
    counter_set(_("No match"));
  } else if (report) {
    match_counter_update();
  }
}

// One step of copying or matching; true when the scan has ended.
bool scan_step(Document *doc) {
  if (!unlit_step(doc)) return false;
  S.scan.complete = !subject_grow(doc);
  bool done = search_scan_step(S.scan, scan_bytes);
  matches_highlight(doc);
  first_match_select(doc);
  return done;
}

gboolean scan_slice(gpointer) {
  Document *doc = S.doc;
  const gint64 began = g_get_monotonic_time();
  while (doc && !scan_step(doc))
    if (g_get_monotonic_time() - began > slice_us) return G_SOURCE_CONTINUE;
  S.scan_idle = 0;
  if (doc) scan_finished(doc, true);
  return G_SOURCE_REMOVE;
}

// Starts finding the bar's text in the current document; the first slice
// runs at once, the rest from the idle loop. select_from >= 0 selects the
// first match at or after that offset as soon as it is found.
void search_start(int select_from) {
  Document *doc = current_document();
  scan_stop();
  if (S.doc && S.doc != doc) search_highlight_clear(S.doc);
  if (doc) highlight_drop(doc);
  S.doc = doc;
  S.stale = false;
  S.scan = SearchScan{};
  S.pattern.reset();
  S.select_from = select_from;
  entry_error(false);
  counter_set("");
  if (!doc) return;
  const char *find = gtk_entry_get_text(GTK_ENTRY(S.find_entry));
  if (!*find) return;
  GError *error = nullptr;
  S.pattern = search_compile(find, option(S.regex_box), option(S.case_box), &error);
  if (!S.pattern) {
    g_error_free(error);
    entry_error(true);
    counter_set(_("Invalid pattern"));
    return;
  }
  if (S.subject_doc != doc || S.subject_markdown != doc->markdown_shown) {
    S.subject.clear();
    // Room for the whole copy at once: growing a huge string copies it.
    int chars = gtk_text_buffer_get_char_count(document_buffer(doc));
    S.subject.reserve(size_t(chars) + size_t(chars) / 4);
    S.subject_chars = 0;
    S.subject_doc = doc;
    S.subject_markdown = doc->markdown_shown;
  }
  S.scan.pattern = S.pattern.get();
  S.scan.subject = &S.subject;
  S.scanning = true;
  if (scan_slice(nullptr) == G_SOURCE_CONTINUE) S.scan_idle = g_idle_add(scan_slice, nullptr);
}

// The scan run to its end now, for steps and replacements; a selection
// still pending is left to the step.
void search_finish() {
  Document *doc = S.doc;
  if (!S.scanning || !doc) return;
  S.select_from = -1;
  while (!scan_step(doc)) {
  }
  scan_finished(doc, false);
}

void search_run() {
  search_start(-1);
  search_finish();
}

// Matches of the current document that are complete.
void search_ready(Document *doc) {
  if (S.stale || S.doc != doc)
    search_run();
  else
    search_finish();
}

void selection_offsets(GtkTextBuffer *buffer, int *start, int *end) {
  GtkTextIter a, b;
  gtk_text_buffer_get_selection_bounds(buffer, &a, &b);
  *start = gtk_text_iter_get_offset(&a);
  *end = gtk_text_iter_get_offset(&b);
}

// The match the selection covers exactly, or -1.
int match_at_selection() {
  GtkTextBuffer *buffer = document_buffer(S.doc);
  if (!gtk_text_buffer_get_has_selection(buffer)) return -1;
  int start = 0, end = 0;
  selection_offsets(buffer, &start, &end);
  for (size_t i = 0; i < S.scan.matches.size() && S.scan.matches[i].start <= start; i++)
    if (S.scan.matches[i].start == start && S.scan.matches[i].end == end) return static_cast<int>(i);
  return -1;
}

void match_counter_update() {
  if (S.scan.matches.empty() || !S.doc) return;
  int index = match_at_selection();
  auto count = static_cast<unsigned>(S.scan.matches.size());
  char *text = index >= 0 ? g_strdup_printf(_("%d of %u"), index + 1, count)
                          : g_strdup_printf(ngettext("%u match", "%u matches", count), count);
  counter_set(text);
  g_free(text);
}

// The match to go to: forward the first at or after from, else backward
// the last that ends at or before the selection; wrapping around.
size_t match_choose(bool forward, int from, int selection_start) {
  if (forward) {
    for (size_t i = 0; i < S.scan.matches.size(); i++)
      if (S.scan.matches[i].start >= from) return i;
    return 0;
  }
  for (size_t i = S.scan.matches.size(); i-- > 0;)
    if (S.scan.matches[i].end <= selection_start) return i;
  return S.scan.matches.size() - 1;
}

void search_step_from(bool forward, int from) {
  Document *doc = current_document();
  if (!doc) return;
  search_ready(doc);
  if (S.scan.matches.empty()) return;
  int start = 0, end = 0;
  selection_offsets(document_buffer(doc), &start, &end);
  match_select(doc, S.scan.matches[match_choose(forward, from >= 0 ? from : end, start)]);
  match_counter_update();
}

gboolean search_refresh_idle(gpointer) {
  S.refresh_idle = 0;
  if (find_bar_open() && S.stale) search_start(-1);
  return G_SOURCE_REMOVE;
}

void refresh_schedule() {
  if (!S.refresh_idle) S.refresh_idle = g_idle_add(search_refresh_idle, nullptr);
}

void replace_range(Document *doc, int start, int end, const std::string &text) {
  GtkTextIter a, b;
  gtk_text_buffer_get_iter_at_offset(doc->buffer, &a, start);
  gtk_text_buffer_get_iter_at_offset(doc->buffer, &b, end);
  gtk_text_buffer_delete(doc->buffer, &a, &b);
  gtk_text_buffer_insert(doc->buffer, &a, text.data(), static_cast<int>(text.size()));
}

std::string replacement_of(size_t index) {
  return replacement_text(S.pattern.get(), S.subject, S.scan.matches[index],
                          gtk_entry_get_text(GTK_ENTRY(S.replace_entry)), option(S.regex_box));
}

Document *replaceable_document() {
  Document *doc = current_document();
  return doc && !doc->read_only && !doc->markdown_shown ? doc : nullptr;
}

void replace_one() {
  Document *doc = replaceable_document();
  if (!doc) return;
  search_ready(doc);
  int index = match_at_selection();
  if (index >= 0) {
    std::string text = replacement_of(index);
    gtk_text_buffer_begin_user_action(doc->buffer);
    replace_range(doc, S.scan.matches[index].start, S.scan.matches[index].end, text);
    gtk_text_buffer_end_user_action(doc->buffer);
    search_run();
  }
  search_step_from(true, -1);
}

void replace_all() {
  Document *doc = replaceable_document();
  if (!doc) return;
  search_run();
  if (S.scan.matches.empty()) return;
  std::vector<std::string> texts;
  for (size_t i = 0; i < S.scan.matches.size(); i++) texts.push_back(replacement_of(i));
  const std::vector<Match> matches = S.scan.matches;
  gtk_text_buffer_begin_user_action(doc->buffer);
  for (size_t i = matches.size(); i-- > 0;) replace_range(doc, matches[i].start, matches[i].end, texts[i]);
  gtk_text_buffer_end_user_action(doc->buffer);
  search_run();
  int n = static_cast<int>(matches.size());
  char *text = g_strdup_printf(ngettext("%d replaced", "%d replaced", n), n);
  counter_set(text);
  g_free(text);
}

void on_find_changed(GtkSearchEntry *, gpointer) {
  if (S.skip_change) {
    S.skip_change = false;
    return;
  }
  search_start(S.origin);
}

void on_option_toggled(GtkToggleButton *, gpointer) {
  search_start(S.origin);
}

gboolean on_find_key(GtkWidget *, GdkEventKey *event, gpointer) {
  guint mods = event->state & gtk_accelerator_get_default_mod_mask();
  switch (event->keyval) {
    case GDK_KEY_Escape:
      search_bar_close();
      return TRUE;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
      search_step_from(!(mods & GDK_SHIFT_MASK), -1);
      return TRUE;
    case GDK_KEY_Tab:
      if (!gtk_widget_get_visible(S.replace_entry)) return FALSE;
      gtk_widget_grab_focus(S.replace_entry);
      return TRUE;
    default:
      return FALSE;
  }
}

gboolean on_replace_key(GtkWidget *, GdkEventKey *event, gpointer) {
  if (event->keyval != GDK_KEY_Escape) return FALSE;
  search_bar_close();
  return TRUE;
}

void on_replace(GtkWidget *, gpointer) {
  replace_one();
}
void on_replace_all(GtkButton *, gpointer) {
  replace_all();
}
void on_close(GtkButton *, gpointer) {
  search_bar_close();
}

GtkWidget *icon_button(const char *icon, const char *tooltip, const char *action) {
  GtkWidget *b = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_BUTTON);
  gtk_widget_set_tooltip_text(b, tooltip);
  gtk_actionable_set_action_name(GTK_ACTIONABLE(b), action);
  return b;
}

GtkWidget *check_box(const char *mnemonic) {
  GtkWidget *box = gtk_check_button_new_with_mnemonic(mnemonic);
  gtk_widget_set_can_focus(box, FALSE);
  g_signal_connect(box, "toggled", G_CALLBACK(on_option_toggled), nullptr);
  return box;
}

void find_row_create(GtkGrid *grid) {
  S.find_entry = gtk_search_entry_new();
  gtk_entry_set_placeholder_text(GTK_ENTRY(S.find_entry), _("Find"));
  gtk_widget_set_hexpand(S.find_entry, TRUE);
  g_signal_connect(S.find_entry, "search-changed", G_CALLBACK(on_find_changed), nullptr);
  g_signal_connect(S.find_entry, "key-press-event", G_CALLBACK(on_find_key), nullptr);
  GtkWidget *steps = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_style_context_add_class(gtk_widget_get_style_context(steps), "linked");
  gtk_box_pack_start(GTK_BOX(steps),
                     icon_button("go-up-symbolic", _("Previous match (Shift+Enter)"), "win.find-prev"), FALSE,
                     FALSE, 0);
  gtk_box_pack_start(GTK_BOX(steps),
                     icon_button("go-down-symbolic", _("Next match (Enter)"), "win.find-next"), FALSE, FALSE,
                     0);
  S.case_box = check_box(_("_Match case"));
  S.regex_box = check_box(_("Re_gular expression"));
  S.counter = gtk_label_new("");
  gtk_label_set_width_chars(GTK_LABEL(S.counter), 14);
  gtk_style_context_add_class(gtk_widget_get_style_context(S.counter), "dim-label");
  GtkWidget *close = gtk_button_new_from_icon_name("window-close-symbolic", GTK_ICON_SIZE_BUTTON);
  gtk_button_set_relief(GTK_BUTTON(close), GTK_RELIEF_NONE);
  gtk_widget_set_tooltip_text(close, _("Close (Escape)"));
  g_signal_connect(close, "clicked", G_CALLBACK(on_close), nullptr);
  int column = 0;
  for (GtkWidget *w : {S.find_entry, steps, S.case_box, S.regex_box, S.counter, close})
    gtk_grid_attach(grid, w, column++, 0, 1, 1);
}

void replace_row_create(GtkGrid *grid) {
  S.replace_entry = gtk_entry_new();
  gtk_entry_set_placeholder_text(GTK_ENTRY(S.replace_entry), _("Replace with"));
  gtk_widget_set_hexpand(S.replace_entry, TRUE);
  g_signal_connect(S.replace_entry, "activate", G_CALLBACK(on_replace), nullptr);
  g_signal_connect(S.replace_entry, "key-press-event", G_CALLBACK(on_replace_key), nullptr);
  GtkWidget *one = gtk_button_new_with_mnemonic(_("_Replace"));
  GtkWidget *all = gtk_button_new_with_mnemonic(_("Replace _All"));
  g_signal_connect(one, "clicked", G_CALLBACK(on_replace), nullptr);
  g_signal_connect(all, "clicked", G_CALLBACK(on_replace_all), nullptr);
  gtk_grid_attach(grid, S.replace_entry, 0, 1, 1, 1);
  gtk_grid_attach(grid, one, 1, 1, 1, 1);
  gtk_grid_attach(grid, all, 2, 1, 2, 1);
  S.replace_row = {S.replace_entry, one, all};
  for (GtkWidget *w : S.replace_row) gtk_widget_set_no_show_all(w, TRUE);
}

void find_bar_destroyed(GtkWidget *, gpointer) {
  if (S.refresh_idle) g_source_remove(S.refresh_idle);
  if (S.scan_idle) g_source_remove(S.scan_idle);
  S = SearchState{};
}

void replace_row_show(bool shown) {
  for (GtkWidget *w : S.replace_row) gtk_widget_set_visible(w, shown);
}

}  // namespace

GtkWidget *find_bar_create() {
  GtkWidget *grid = gtk_grid_new();
  gtk_widget_set_name(grid, "findbar");
  gtk_grid_set_row_spacing(GTK_GRID(grid), 4);
  gtk_grid_set_column_spacing(GTK_GRID(grid), 6);
  gtk_container_set_border_width(GTK_CONTAINER(grid), 4);
  find_row_create(GTK_GRID(grid));
  replace_row_create(GTK_GRID(grid));
  g_signal_connect(grid, "destroy", G_CALLBACK(find_bar_destroyed), nullptr);
  return grid;
}

void search_bar_open(bool replace) {
  Document *doc = current_document();
  if (!doc || !S.find_entry) return;
  GtkTextBuffer *buffer = document_buffer(doc);
  GtkTextIter a, b;
  bool selected = gtk_text_buffer_get_selection_bounds(buffer, &a, &b);
  S.origin = gtk_text_iter_get_offset(&a);
  if (selected && gtk_text_iter_get_line(&a) == gtk_text_iter_get_line(&b)) {
    char *text = gtk_text_buffer_get_text(buffer, &a, &b, TRUE);
    if (strcmp(text, gtk_entry_get_text(GTK_ENTRY(S.find_entry))) != 0) {
      S.skip_change = true;
      gtk_entry_set_text(GTK_ENTRY(S.find_entry), text);
    }
    g_free(text);
  }
  replace_row_show(replace && !doc->read_only && !doc->markdown_shown);
  gtk_revealer_set_reveal_child(GTK_REVEALER(edit.win.find_revealer), TRUE);
  gtk_widget_grab_focus(S.find_entry);
  search_start(-1);
}

void search_bar_close() {
  if (!edit.win.find_revealer) return;
  gtk_revealer_set_reveal_child(GTK_REVEALER(edit.win.find_revealer), FALSE);
  scan_stop();
  if (S.doc) search_highlight_clear(S.doc);
  S.doc = nullptr;
  S.stale = true;
  if (Document *doc = current_document()) gtk_widget_grab_focus(document_view(doc));
}

void search_step(bool forward) {
  if (!S.find_entry) return;
  if (!*gtk_entry_get_text(GTK_ENTRY(S.find_entry))) {
    search_bar_open(false);
    return;
  }
  search_step_from(forward, -1);
}

void search_page_switched() {
  if (!find_bar_open()) return;
  scan_stop();
  if (S.doc) search_highlight_clear(S.doc);
  S.doc = nullptr;
  S.stale = true;
  refresh_schedule();
}

void search_document_changed(Document *doc) {
  if (doc == S.subject_doc) S.subject_doc = nullptr;  // the copy is out of date
  if (doc != S.doc) return;
  scan_stop();
  S.stale = true;
  refresh_schedule();
}

void search_cursor_moved(Document *doc) {
  if (doc == S.doc && !S.stale && !S.scanning) match_counter_update();
}

void search_document_freed(Document *doc) {
  if (doc == S.subject_doc) S.subject_doc = nullptr;
  if (doc != S.doc) return;
  scan_stop();
  S.doc = nullptr;
  S.stale = true;
}
