// The line commands (indent, Toggle Comment, Enter and Tab), the line-diff
// replacement of a buffer's text and the changed-line marks.
#include <glib/gi18n.h>

#include "app.h"
#include "diag.h"
#include "document.h"
#include "line_diff.h"
#include "line_rules.h"

namespace {

struct LineSpan {
  int first = 0, last = 0;  // inclusive
};

// The selection's lines; a selection over several lines that ends at a
// line's start leaves that line out.
LineSpan selected_lines(GtkTextBuffer *buffer) {
  GtkTextIter start, end;
  gtk_text_buffer_get_selection_bounds(buffer, &start, &end);
  LineSpan span{gtk_text_iter_get_line(&start), gtk_text_iter_get_line(&end)};
  if (span.last > span.first && gtk_text_iter_starts_line(&end)) span.last--;
  return span;
}

std::vector<std::string> lines_of(GtkTextBuffer *buffer, LineSpan span) {
  std::vector<std::string> lines;
  for (int l = span.first; l <= span.last; l++) lines.push_back(line_text(buffer, l));
  return lines;
}

// The edits in one user action; each keeps its line, so fresh iterators
// stay valid.
void line_edits_run(GtkTextBuffer *buffer, int first, const std::vector<LineEdit> &edits) {
  gtk_text_buffer_begin_user_action(buffer);
  for (const LineEdit &e : edits) {
    GtkTextIter at, end;
    gtk_text_buffer_get_iter_at_line_index(buffer, &at, first + e.line, e.at);
    if (e.remove > 0) {
      gtk_text_buffer_get_iter_at_line_index(buffer, &end, first + e.line, e.at + e.remove);
      gtk_text_buffer_delete(buffer, &at, &end);
    }
    if (!e.insert.empty())
      gtk_text_buffer_insert(buffer, &at, e.insert.data(), static_cast<int>(e.insert.size()));
  }
  gtk_text_buffer_end_user_action(buffer);
}

void lines_select(GtkTextBuffer *buffer, LineSpan span) {
  GtkTextIter start, end;
  gtk_text_buffer_get_iter_at_line(buffer, &start, span.first);
  gtk_text_buffer_get_iter_at_line(buffer, &end, span.last);
  if (!gtk_text_iter_ends_line(&end)) gtk_text_iter_forward_to_line_end(&end);
  gtk_text_buffer_select_range(buffer, &end, &start);
}

void scroll_to_cursor(Document *doc) {
  gtk_text_view_scroll_mark_onscreen(GTK_TEXT_VIEW(doc->source_view),
                                     gtk_text_buffer_get_insert(doc->buffer));
}

// In one user action: the selection deleted, then text at the cursor.
void replace_selection(Document *doc, const std::string &text) {
  GtkTextBuffer *buffer = doc->buffer;
  gtk_text_buffer_begin_user_action(buffer);
  gtk_text_buffer_delete_selection(buffer, TRUE, TRUE);
  gtk_text_buffer_insert_at_cursor(buffer, text.data(), static_cast<int>(text.size()));
  gtk_text_buffer_end_user_action(buffer);
  scroll_to_cursor(doc);
}

// The text of the cursor's line before the cursor, once the selection is gone.
std::string text_before_cursor(GtkTextBuffer *buffer) {
  GtkTextIter start, at;
  gtk_text_buffer_get_iter_at_mark(buffer, &at, gtk_text_buffer_get_insert(buffer));
  start = at;
  gtk_text_iter_set_line_offset(&start, 0);
  char *text = gtk_text_buffer_get_text(buffer, &start, &at, TRUE);
  std::string out = text;
  g_free(text);
  return out;
}

void enter_key(Document *doc) {
  GtkTextBuffer *buffer = doc->buffer;
  gtk_text_buffer_begin_user_action(buffer);
  gtk_text_buffer_delete_selection(buffer, TRUE, TRUE);
  std::string text = "\n" + leading_blanks(text_before_cursor(buffer));
  gtk_text_buffer_insert_at_cursor(buffer, text.data(), static_cast<int>(text.size()));
  gtk_text_buffer_end_user_action(buffer);
  scroll_to_cursor(doc);
}

void spaces_key(Document *doc) {
  GtkTextBuffer *buffer = doc->buffer;
  gtk_text_buffer_begin_user_action(buffer);
  gtk_text_buffer_delete_selection(buffer, TRUE, TRUE);
  std::string spaces(spaces_to_tab_stop(text_before_cursor(buffer), edit.settings.tab_width), ' ');
  gtk_text_buffer_insert_at_cursor(buffer, spaces.data(), static_cast<int>(spaces.size()));
  gtk_text_buffer_end_user_action(buffer);
  scroll_to_cursor(doc);
}

bool selection_spans_lines(GtkTextBuffer *buffer) {
  GtkTextIter start, end;
  return gtk_text_buffer_get_selection_bounds(buffer, &start, &end) &&
         gtk_text_iter_get_line(&start) != gtk_text_iter_get_line(&end);
}

bool tab_key(Document *doc) {
  if (selection_spans_lines(doc->buffer)) {
    indent_lines(doc, false);
  } else if (doc->syntax && !doc->syntax->tabgives.empty()) {
    replace_selection(doc, doc->syntax->tabgives);
  } else if (edit.settings.spaces) {
    spaces_key(doc);
  } else {
    return false;
  }
  return true;
}

void tags_clear(Document *doc) {
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(doc->buffer, &start, &end);
  gtk_text_buffer_remove_tag(doc->buffer, doc->changed_tag, &start, &end);
  gtk_text_buffer_remove_tag(doc->buffer, doc->changed_mark_tag, &start, &end);
}

void diff_edits_run(GtkTextBuffer *buffer, const std::vector<DiffEdit> &edits) {
  gtk_text_buffer_begin_user_action(buffer);
  for (const DiffEdit &e : edits) {
    GtkTextIter start, end;
    gtk_text_buffer_get_iter_at_offset(buffer, &start, e.start);
    gtk_text_buffer_get_iter_at_offset(buffer, &end, e.end);
    if (e.start < e.end) gtk_text_buffer_delete(buffer, &start, &end);
    if (!e.insert.empty())
      gtk_text_buffer_insert(buffer, &start, e.insert.data(), static_cast<int>(e.insert.size()));
  }
  gtk_text_buffer_end_user_action(buffer);
}

// Lines [first, last) and their line ends get "changed" and "changed-mark".
void changed_lines_mark(Document *doc, int first, int last) {
  GtkTextIter start, end;
  gtk_text_buffer_get_iter_at_line(doc->buffer, &start, first);
  if (last < gtk_text_buffer_get_line_count(doc->buffer))
    gtk_text_buffer_get_iter_at_line(doc->buffer, &end, last);
  else
    gtk_text_buffer_get_end_iter(doc->buffer, &end);
  gtk_text_buffer_apply_tag(doc->buffer, doc->changed_tag, &start, &end);
  gtk_text_buffer_apply_tag(doc->buffer, doc->changed_mark_tag, &start, &end);
}

gboolean changed_timer_fired(gpointer data) {
  auto *doc = static_cast<Document *>(data);
  doc->changed_timer = 0;
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(doc->buffer, &start, &end);
  gtk_text_buffer_remove_tag(doc->buffer, doc->changed_tag, &start, &end);
  if (debug_enabled()) diag("changed lines cleared %s", doc->display_name.c_str());
  return G_SOURCE_REMOVE;
}

}  // namespace

std::string line_text(GtkTextBuffer *buffer, int line) {
  GtkTextIter start, end;
  gtk_text_buffer_get_iter_at_line(buffer, &start, line);
  end = start;
  if (!gtk_text_iter_ends_line(&end)) gtk_text_iter_forward_to_line_end(&end);
  char *text = gtk_text_buffer_get_text(buffer, &start, &end, TRUE);
  std::string out = text;
  g_free(text);
  return out;
}

void indent_lines(Document *doc, bool unindent) {
  LineSpan span = selected_lines(doc->buffer);
  const EditSettings &s = edit.settings;
  std::string unit = indent_unit(doc->syntax ? doc->syntax->tabgives : "", s.spaces, s.tab_width);
  line_edits_run(doc->buffer, span.first,
                 indent_edits(lines_of(doc->buffer, span), unindent, unit, s.tab_width));
  lines_select(doc->buffer, span);
}

void comment_toggle(Document *doc) {
  if (doc->read_only) return;
  if (!doc->syntax || doc->syntax->comment.empty()) {
    status_message(_("No comment syntax for this file"));
    return;
  }
  LineSpan span = selected_lines(doc->buffer);
  line_edits_run(doc->buffer, span.first, comment_edits(lines_of(doc->buffer, span), doc->syntax->comment));
}

bool auto_indent_key(Document *doc, GdkEventKey *event) {
  if (doc->read_only) return false;
  guint key = event->keyval == GDK_KEY_KP_Enter ? GDK_KEY_Return : event->keyval;
  guint mods = event->state & gtk_accelerator_get_default_mod_mask();
  if (key == GDK_KEY_Return && mods == 0) {
    enter_key(doc);
    return true;
  }
  if (key == GDK_KEY_ISO_Left_Tab || (key == GDK_KEY_Tab && mods == GDK_SHIFT_MASK)) {
    indent_lines(doc, true);
    return true;
  }
  return key == GDK_KEY_Tab && mods == 0 && tab_key(doc);
}

void buffer_replace_by_diff(Document *doc, const std::string &text, bool mark_saved) {
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(doc->buffer, &start, &end);
  char *old = gtk_text_buffer_get_text(doc->buffer, &start, &end, TRUE);
  std::string old_text = old;
  g_free(old);
  std::vector<std::string_view> a = lines_split(old_text), b = lines_split(text);
  std::vector<DiffHunk> hunks = line_diff(a, b);
  tags_clear(doc);
  diff_edits_run(doc->buffer, diff_edits(a, b, hunks));
  for (const DiffHunk &h : hunks) {
    auto [first, last] = diff_marked_lines(h, static_cast<int>(b.size()));
    changed_lines_mark(doc, first, last);
  }
  if (mark_saved) {
    doc->undo.saved_index = undo_depth(doc->undo);
    gtk_text_buffer_set_modified(doc->buffer, FALSE);
  }
  doc->changed_pending = true;
  if (doc == current_document() && edit.win.window && gtk_window_is_active(GTK_WINDOW(edit.win.window)))
    changed_marks_schedule(doc);
  gtk_widget_queue_draw(doc->source_view);
}

void changed_marks_schedule(Document *doc) {
  if (!doc->changed_pending) return;
  doc->changed_pending = false;
  if (doc->changed_timer) g_source_remove(doc->changed_timer);
  doc->changed_timer = g_timeout_add_seconds(3, changed_timer_fired, doc);
}
