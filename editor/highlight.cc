// Colouring a document with its syntax: the style tags, the line states kept
// current by the buffer's edits, the idle job that colours in slices, the
// theme's recolouring, and the status bar's syntax chooser.
#include <glib/gi18n.h>

#include <algorithm>
#include <climits>

#include "app.h"
#include "diag.h"
#include "document.h"
#include "syntax_tags.h"

namespace {

// The time in microseconds after which the idle job yields to the main loop.
constexpr gint64 slice_us = 8000;
// Lines with more bytes than this are left uncoloured, as one line cannot be split between slices.
constexpr int line_bytes_max = 20000;

// A tag covering the start is found at once. Otherwise the next toggle must switch the tag on, and
// it counts only when it lies before end.
bool tag_in_range(GtkTextTag *tag, const GtkTextIter *start, const GtkTextIter *end) {
  if (gtk_text_iter_has_tag(start, tag)) return true;
  GtkTextIter it = *start;
  return gtk_text_iter_forward_to_tag_toggle(&it, tag) && gtk_text_iter_compare(&it, end) < 0;
}

// Removing a tag from text that lacks it still costs a relayout: only the
// tags found in the range are removed.
void syntax_tags_remove(Document *doc, const GtkTextIter *start, const GtkTextIter *end) {
  for (GtkTextTag *tag : doc->style_tags)
    if (tag_in_range(tag, start, end)) gtk_text_buffer_remove_tag(doc->buffer, tag, start, end);
}

void line_bounds(GtkTextBuffer *buffer, int line, GtkTextIter *start, GtkTextIter *next) {
  gtk_text_buffer_get_iter_at_line(buffer, start, line);
  *next = *start;
  // The last line has no line after it, so its range stops at the buffer's end; other ranges
  // include the line end.
  if (!gtk_text_iter_forward_line(next)) gtk_text_buffer_get_end_iter(buffer, next);
}

// Runs are in line order: each is found by moving on from the last one.
void highlight_apply_runs(Document *doc, int line_offset, const std::string &text,
                          const std::vector<int16_t> &styles) {
  GtkTextIter start, end;
  gtk_text_buffer_get_iter_at_offset(doc->buffer, &end, line_offset);
  int at = 0;
  for (const StyleRun &run : style_runs(text.data(), static_cast<int>(text.size()), styles)) {
    start = end;
    // Run positions are used as character counts, not bytes. For runs 0 to 3 and 5 to 9, the
    // second start is reached by moving 2 on from 3, and its end by moving 4 more.
    gtk_text_iter_forward_chars(&start, run.start - at);
    end = start;
    gtk_text_iter_forward_chars(&end, run.end - run.start);
    at = run.end;
    gtk_text_buffer_apply_tag(doc->buffer, doc->style_tags[run.style], &start, &end);
  }
}

// Colours line t; the mask of regions open at its end.
uint64_t line_colour(Document *doc, int t, uint64_t in) {
  GtkTextIter start, next, end;
  line_bounds(doc->buffer, t, &start, &next);
  // Lines from tagged_end on are taken to carry no style tags, so the first pass after syntax_set
  // skips the search for old ones.
  if (t < doc->lines.tagged_end) syntax_tags_remove(doc, &start, &next);
  doc->lines.tagged_end = std::max(doc->lines.tagged_end, t + 1);
  end = start;
  // On an empty line the iterator is already at the line's end, and moving to the line end would
  // take it to the end of the next line.
  if (!gtk_text_iter_ends_line(&end)) gtk_text_iter_forward_to_line_end(&end);
  // A slice, unlike plain text, keeps a placeholder for embedded objects, and TRUE includes hidden
  // characters. Character positions in the text therefore match buffer offsets.
  char *slice = gtk_text_buffer_get_slice(doc->buffer, &start, &end, TRUE);
  std::string text = slice;
  g_free(slice);
  // The old tags are already gone, and the incoming mask is passed on as if the line opened and
  // closed no region.
  if (text.size() > line_bytes_max) return in;
  std::vector<int16_t> styles;
  uint64_t out = highlight_line(doc->syntax->rules, text.data(), static_cast<int>(text.size()), in, styles);
  highlight_apply_runs(doc, gtk_text_iter_get_offset(&start), text, styles);
  return out;
}

void job_done(Document *doc) {
  // An empty range: dirty_first lies beyond every line, so a run with no new dirty lines would
  // colour nothing.
  doc->lines.dirty_first = INT_MAX;
  doc->lines.dirty_last = -1;
  doc->highlight_source = 0;
  if (debug_enabled())
    diag("highlighted %s: %d lines, %d slices", doc->display_name.c_str(), doc->highlight_lines,
         doc->highlight_slices);
}

// Colours dirty lines until the time is up, then returns G_SOURCE_CONTINUE to be called again;
// dirty_first holds the place between calls. states[t] is the mask of regions open at the start of
// line t and states[t + 1] at its end.
gboolean highlight_idle(gpointer data) {
  auto *doc = static_cast<Document *>(data);
  if (!doc->syntax) {
    doc->highlight_source = 0;
    return G_SOURCE_REMOVE;
  }
  LineStates &ls = doc->lines;
  const int count = gtk_text_buffer_get_line_count(doc->buffer);
  // One mask per line start plus one for the end of the text: 3 lines need 4. If the count
  // disagrees, the masks no longer belong to their lines, so all are rebuilt.
  if (ls.states.size() != static_cast<size_t>(count) + 1) {
    if (debug_enabled()) diag("line state %u != %d, full recolor", unsigned(ls.states.size()), count + 1);
    ls.reset(count);
  }
  doc->highlight_slices++;
  const gint64 began = g_get_monotonic_time();
  while (ls.dirty_first < count) {
    int t = ls.dirty_first++;
    uint64_t out = line_colour(doc, t, ls.states[t]);
    doc->highlight_lines++;
    uint64_t old = ls.states[t + 1];
    ls.states[t + 1] = out;
    if (out == old && ls.dirty_first > ls.dirty_last) break;
    // Tested after a line is done, so every slice makes progress even when a single line takes
    // longer than the limit.
    if (g_get_monotonic_time() - began > slice_us) return G_SOURCE_CONTINUE;
  }
  job_done(doc);
  return G_SOURCE_REMOVE;
}

void highlight_schedule(Document *doc) {
  // One job per document: a pending one reads the dirty range afresh for each line, so it also
  // covers edits made meanwhile.
  if (!doc->syntax || doc->highlight_source) return;
  doc->highlight_slices = doc->highlight_lines = 0;
  // Default idle priority ranks below GTK's own resizing and redrawing, so typing stays responsive
  // during a long job.
  doc->highlight_source = g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, highlight_idle, doc, nullptr);
}

void highlight_lines_inserted(GtkTextBuffer *, GtkTextIter *at, char *text, int length, Document *doc) {
  if (!doc->syntax) return;
  // length counts bytes, and the text need not end with a zero, so the count goes by length.
  int newlines = static_cast<int>(std::count(text, text + length, '\n'));
  doc->lines.lines_inserted(gtk_text_iter_get_line(at), newlines);
  highlight_schedule(doc);
}

void highlight_lines_deleted(GtkTextBuffer *, GtkTextIter *start, GtkTextIter *end, Document *doc) {
  if (!doc->syntax) return;
  doc->lines.lines_deleted(gtk_text_iter_get_line(start), gtk_text_iter_get_line(end));
  highlight_schedule(doc);
}

}  // namespace

// These handlers run before the buffer's default ones, which make the change. The iterators
// therefore still give the line numbers from before the edit, and a deletion's end line can still
// be read; connecting them to run after would break both.
void highlight_signals_connect(Document *doc) {
  g_signal_connect(doc->buffer, "insert-text", G_CALLBACK(highlight_lines_inserted), doc);
  g_signal_connect(doc->buffer, "delete-range", G_CALLBACK(highlight_lines_deleted), doc);
}

// Replaces the syntax and starts colouring from scratch; null leaves plain text. The pointer is
// kept and used by later idle calls, so the syntax must outlive its use here.
void syntax_set(Document *doc, Syntax *syntax) {
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(doc->buffer, &start, &end);
  // Must come before style_tags is cleared, because the removal goes through that list.
  syntax_tags_remove(doc, &start, &end);
  doc->style_tags.clear();
  // A job left pending would make highlight_schedule return early, and its counters would carry on
  // from the old syntax.
  if (doc->highlight_source) g_source_remove(doc->highlight_source);
  doc->highlight_source = 0;
  doc->lines = LineStates{};
  doc->syntax = syntax;
  if (syntax) {
    syntax_load_rules(*syntax);
    syntax_style_tags(syntax->styles, doc->buffer, style_is_dark(doc->source_view), doc->style_tags);
    GtkTextTagTable *table = gtk_text_buffer_get_tag_table(doc->buffer);
    // New tags enter the table with the highest priority, so the search tag is raised above the
    // style tags again to keep matches visible.
    gtk_text_tag_set_priority(doc->search_tag, gtk_text_tag_table_get_size(table) - 1);
    doc->lines.reset(gtk_text_buffer_get_line_count(doc->buffer));
    doc->lines.tagged_end = 0;  // every style tag was removed above
    highlight_schedule(doc);
  }
  if (debug_enabled())
    diag("%s: syntax %s", doc->display_name.c_str(), syntax ? syntax->name.c_str() : "none");
  if (doc == current_document()) {
    syntax_button_update();
    status_bar_update();
  }
  markdown_state_update(doc);
}

// The path is null for an untitled document or one without a local path, leaving the first line to
// decide. An unchanged result avoids recolouring the whole text; syntax_set updates the Markdown
// state itself, so both branches do so once.
void syntax_detect(Document *doc) {
  char *path = doc->file ? g_file_get_path(doc->file) : nullptr;
  std::string first = line_text(doc->buffer, 0);
  Syntax *found = syntax_for_file(edit.syntaxes, path, first.c_str());
  g_free(path);
  if (found != doc->syntax)
    syntax_set(doc, found);
  else
    markdown_state_update(doc);
}

void syntax_tags_recolor(Document *doc) {
  // Repeats the darkness test that syntax_set made when it created the tags, since the theme may
  // have changed since.
  syntax_tags_recolor_buffer(doc->buffer, style_is_dark(doc->source_view));
}

void syntax_button_update() {
  Document *doc = current_document();
  if (!doc || !edit.win.syntax_label) return;
  // The empty name stands for plain text in the action's state, while the label shows a translated
  // text instead.
  const char *name = doc->syntax ? doc->syntax->name.c_str() : "";
  GAction *action = g_action_map_lookup_action(G_ACTION_MAP(edit.win.window), "syntax");
  // The new variant is floating and the action takes it over, so it is not released here.
  if (action) g_simple_action_set_state(G_SIMPLE_ACTION(action), g_variant_new_string(name));
  gtk_label_set_text(GTK_LABEL(edit.win.syntax_label), *name ? name : _("Plain Text"));
  tools_menu_rebuild();
}
