// What the window shows of a document: tab label, titles, status bar, tab
// stops and going to a position.
#include <glib/gi18n.h>

#include <algorithm>

#include "app.h"
#include "document.h"
#include "edit_text.h"

// The folder with the home directory shortened. A file without a parent, or whose parent has no
// local path, shows its whole URI instead.
std::string short_parent_path(GFile *file) {
  GFile *parent = g_file_get_parent(file);
  char *path = parent ? g_file_get_path(parent) : nullptr;
  std::string out;
  if (path) {
    out = home_abbrev(path, g_get_home_dir());
  } else {
    char *uri = g_file_get_uri(file);
    out = uri;
    g_free(uri);
  }
  g_free(path);
  if (parent) g_object_unref(parent);
  char *shown = g_filename_display_name(out.c_str());  // names need not be UTF-8
  out = shown;
  g_free(shown);
  return out;
}

// window_title_update copies the title from this label, so this has to run first for the "*" to
// reach the window.
void tab_label_update(Document *doc) {
  bool modified = gtk_text_buffer_get_modified(doc->buffer);
  std::string text = (modified ? "*" : "") + doc->display_name;
  gtk_label_set_text(GTK_LABEL(doc->tab_label), text.c_str());
  gtk_widget_set_tooltip_text(doc->tab_box, doc->file ? file_parse_name(doc->file).c_str() : nullptr);
}

static std::string subtitle_of(Document *doc) {
  if (!doc->file) return "";
  std::string sub = short_parent_path(doc->file);
  if (doc->read_only) return sub + " \u2014 " + _("Read only");
  // Asks the file system on every title update, so the note goes away at the first update after
  // the file has been created.
  if (!g_file_query_exists(doc->file, nullptr)) return sub + " \u2014 " + _("New file");
  return sub;
}

void window_title_update() {
  Document *doc = current_document();
  if (!doc || !edit.win.header) return;
  // The string belongs to the tab label, not to this function; it is used up before that label can
  // change.
  const char *title = gtk_label_get_text(GTK_LABEL(doc->tab_label));
  gtk_label_set_text(GTK_LABEL(edit.win.title_label), title);
  std::string sub = subtitle_of(doc);
  gtk_label_set_text(GTK_LABEL(edit.win.subtitle_label), sub.c_str());
  gtk_widget_set_visible(edit.win.subtitle_label, !sub.empty());
  char *full = g_strdup_printf("%s - %s", title, _("Ombel Edit"));
  gtk_window_set_title(GTK_WINDOW(edit.win.window), full);
  g_free(full);
  document_actions_update();
}

static void label_set(GtkWidget *label, const char *text) {
  gtk_label_set_text(GTK_LABEL(label), text);
}

void status_bar_update() {
  Document *doc = current_document();
  if (!doc || !edit.win.position_button) return;
  GtkTextIter it;
  gtk_text_buffer_get_iter_at_mark(doc->buffer, &it, gtk_text_buffer_get_insert(doc->buffer));
  // GTK counts lines and characters from 0, the user from 1. The column counts characters, so a
  // tab is one column whatever its width.
  char *pos = g_strdup_printf(_("Ln %d, Col %d"), gtk_text_iter_get_line(&it) + 1,
                              gtk_text_iter_get_line_offset(&it) + 1);
  gtk_button_set_label(GTK_BUTTON(edit.win.position_button), pos);
  // The position is that of the source text's cursor, which means nothing while the Markdown page
  // is shown.
  gtk_widget_set_visible(edit.win.position_button, !doc->markdown_shown);
  g_free(pos);
  const EditSettings &s = edit.settings;
  char *tab = g_strdup_printf(s.spaces ? _("Spaces: %d") : _("Tab width: %d"), s.tab_width);
  label_set(edit.win.tab_label, tab);
  g_free(tab);
  label_set(edit.win.encoding_label, doc->format.latin1 ? "ISO-8859-1" : "UTF-8");
  label_set(edit.win.eol_label, doc->format.crlf ? "CRLF" : "LF");
  label_set(edit.win.mode_label,
            gtk_text_view_get_overwrite(GTK_TEXT_VIEW(doc->source_view)) ? "OVR" : "INS");
}

// Measured in the view's current font, so results go stale when the style changes;
// on_style_updated measures again.
static int text_width(GtkWidget *view, const char *text) {
  PangoLayout *layout = gtk_widget_create_pango_layout(view, text);
  int width = 0;
  pango_layout_get_pixel_size(layout, &width, nullptr);
  g_object_unref(layout);
  return width;
}

void gutter_width_update(Document *doc) {
  int width = gutter_width_for(gtk_text_buffer_get_line_count(doc->buffer), text_width(doc->source_view, "0"),
                               edit.settings.line_numbers);
  // This runs at every change of the text, and setting the same width again would only cost a new
  // layout.
  if (width == doc->gutter_width) return;
  doc->gutter_width = width;
  gtk_text_view_set_border_window_size(GTK_TEXT_VIEW(doc->source_view), GTK_TEXT_WINDOW_LEFT, width);
}

// The line highlight where it is now, found from the mark at its start
// (edits may have stretched it or put text before it on its line): no pass
// over a huge text at every move.
static void line_highlight_remove(Document *doc) {
  GtkTextBuffer *buffer = doc->buffer;
  GtkTextIter start, end;
  GtkTextMark *mark = gtk_text_buffer_get_mark(buffer, "ombel-current-line");
  if (!mark) {
    // Before the first highlight there is no mark to start from, so this one time the whole buffer
    // is cleared.
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    gtk_text_buffer_remove_tag(buffer, doc->line_tag, &start, &end);
    return;
  }
  // The flag on the mark tells whether a highlight is set. With a selection there is none, and the
  // mark is left behind from before.
  if (!g_object_get_data(G_OBJECT(mark), "ombel-lit")) return;
  g_object_set_data(G_OBJECT(mark), "ombel-lit", nullptr);
  gtk_text_buffer_get_iter_at_mark(buffer, &start, mark);
  // The mark has left gravity, so text put in at the line start lands between it and the tagged
  // text. The tag is then looked for at the end of the line.
  if (!gtk_text_iter_has_tag(&start, doc->line_tag)) {
    GtkTextIter line_end = start;
    if (!gtk_text_iter_ends_line(&line_end)) gtk_text_iter_forward_to_line_end(&line_end);
    if (!gtk_text_iter_has_tag(&line_end, doc->line_tag)) return;
    start = line_end;
  }
  // From any place inside the highlight, back to its start and then on to its end, so a highlight
  // that was split over several lines goes as a whole.
  if (!gtk_text_iter_starts_tag(&start, doc->line_tag))
    gtk_text_iter_backward_to_tag_toggle(&start, doc->line_tag);
  end = start;
  gtk_text_iter_forward_to_tag_toggle(&end, doc->line_tag);
  gtk_text_buffer_remove_tag(buffer, doc->line_tag, &start, &end);
}

void current_line_highlight(Document *doc) {
  GtkTextBuffer *buffer = doc->buffer;
  // Taken off before the selection is tested, so that selecting text also removes the highlight.
  line_highlight_remove(doc);
  if (gtk_text_buffer_get_has_selection(buffer)) return;
  GtkTextIter start, end;
  gtk_text_buffer_get_iter_at_mark(buffer, &start, gtk_text_buffer_get_insert(buffer));
  gtk_text_iter_set_line_offset(&start, 0);
  end = start;
  // The range takes in the newline; on the last line it ends with the buffer.
  gtk_text_iter_forward_line(&end);
  gtk_text_buffer_apply_tag(buffer, doc->line_tag, &start, &end);
  GtkTextMark *mark = gtk_text_buffer_get_mark(buffer, "ombel-current-line");
  if (mark)
    gtk_text_buffer_move_mark(buffer, mark, &start);
  else
    mark = gtk_text_buffer_create_mark(buffer, "ombel-current-line", &start, TRUE);
  g_object_set_data(G_OBJECT(mark), "ombel-lit", GINT_TO_POINTER(1));
}

void tab_stops_update(GtkWidget *view) {
  PangoTabArray *tabs = pango_tab_array_new(1, TRUE);
  // One stop is enough, as Pango repeats its distance: with spaces of 8 px and a tab width of 4,
  // stops fall at 32, 64, 96 and so on.
  pango_tab_array_set_tab(tabs, 0, PANGO_TAB_LEFT, text_width(view, " ") * edit.settings.tab_width);
  gtk_text_view_set_tabs(GTK_TEXT_VIEW(view), tabs);
  pango_tab_array_free(tabs);
}

void wrap_mode_apply(Document *doc) {
  gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(doc->source_view),
                              edit.settings.wrap ? GTK_WRAP_WORD_CHAR : GTK_WRAP_NONE);
}

static void scroll_to_cursor(Document *doc) {
  // Aligned at 0.3 of the view's height, the same place follow_idle uses, so both ways of
  // scrolling agree.
  gtk_text_view_scroll_to_mark(GTK_TEXT_VIEW(doc->source_view), gtk_text_buffer_get_insert(doc->buffer), 0.0,
                               TRUE, 0.0, 0.3);
}

static bool cursor_on_screen(Document *doc) {
  GtkTextView *view = GTK_TEXT_VIEW(doc->source_view);
  GdkRectangle shown;
  gtk_text_view_get_visible_rect(view, &shown);
  GtkTextIter it;
  gtk_text_buffer_get_iter_at_mark(doc->buffer, &it, gtk_text_buffer_get_insert(doc->buffer));
  int y = 0, height = 0;
  gtk_text_view_get_line_yrange(view, &it, &y, &height);
  // The whole line has to fit. A wrapped line taller than the view never counts as on screen.
  return height > 0 && y >= shown.y && y + height <= shown.y + shown.height;  // 0: not laid out yet
}

// GtkTextView lays a long document's lines out in the background (lines
// not laid out yet have no height) and holds gtk_text_view_scroll_to_mark
// back until it next checks the lines on screen, after a change of the
// layout; only then does it lay out the lines around the mark. And each
// batch of the background layout gives heights to lines above the view,
// moves its offset by as much but clamps it to the old scroll range, which
// carries a view near the end up. So a jump is followed: the cursor's line
// is laid out again at once (through a tag that changes no look, only
// sizes), which lets GTK run the pending scroll; then each new scroll range
// puts the cursor's line back in view before the next frame, until the user
// moves the cursor or scrolls.
static void relayout_cursor_line(Document *doc) {
  GtkTextTagTable *table = gtk_text_buffer_get_tag_table(doc->buffer);
  GtkTextTag *tag = gtk_text_tag_table_lookup(table, "ombel-relayout");
  // Created once for each tag table and then found by name; 0 pixels keep the look unchanged.
  if (!tag) tag = gtk_text_buffer_create_tag(doc->buffer, "ombel-relayout", "pixels-above-lines", 0, nullptr);
  GtkTextIter start, end;
  gtk_text_buffer_get_iter_at_mark(doc->buffer, &start, gtk_text_buffer_get_insert(doc->buffer));
  gtk_text_iter_set_line_offset(&start, 0);
  end = start;
  gtk_text_iter_forward_line(&end);
  // Applying and removing a tag that affects sizes is enough to mark the line's layout as out of
  // date.
  gtk_text_buffer_apply_tag(doc->buffer, tag, &start, &end);
  gtk_text_buffer_remove_tag(doc->buffer, tag, &start, &end);
}

static gboolean follow_idle(gpointer data) {
  auto *doc = static_cast<Document *>(data);
  // Cleared first because the source ends with this call; follow_stop would otherwise try to
  // remove a source that no longer exists.
  doc->scroll_idle = 0;
  // Following stays on when the cursor is already in view, so the next change of the scroll range
  // checks again.
  if (!doc->following || !gtk_widget_get_mapped(doc->source_view) || cursor_on_screen(doc))
    return G_SOURCE_REMOVE;
  GtkTextIter it;
  gtk_text_buffer_get_iter_at_mark(doc->buffer, &it, gtk_text_buffer_get_insert(doc->buffer));
  int y = 0, height = 0;
  gtk_text_view_get_line_yrange(GTK_TEXT_VIEW(doc->source_view), &it, &y, &height);
  if (height == 0) {  // not laid out: let GTK lay out around it and scroll
    scroll_to_cursor(doc);
    relayout_cursor_line(doc);
    return G_SOURCE_REMOVE;
  }
  // At once, at 0.3 of the height: scroll_to_iter would glide there.
  GtkAdjustment *adj = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(doc->source_view));
  // For a line at y 1000, 20 px high, in a page of 500 px this gives 1000 + 0.3 * (20 - 500) =
  // 856, so the line stands 144 px below the top. The adjustment clamps the value near the ends of
  // the text.
  gtk_adjustment_set_value(adj, y + 0.3 * (height - gtk_adjustment_get_page_size(adj)));
  return G_SOURCE_REMOVE;
}

// The pointer stored on the view also tells follow_connect that the handlers are already there.
static Document *follow_doc(GObject *view) {
  return static_cast<Document *>(g_object_get_data(view, "ombel-follow-doc"));
}

static void scroll_range_changed(Document *doc) {
  // Before the frame that would show the moved view.
  if (doc->following && !doc->scroll_idle)
    doc->scroll_idle = g_idle_add_full(GDK_PRIORITY_REDRAW - 1, follow_idle, doc, nullptr);
}

// Cancels a check already queued as well, so that it cannot pull the view back after the user has
// moved it.
static void follow_stop(Document *doc) {
  doc->following = false;
  if (doc->scroll_idle) g_source_remove(doc->scroll_idle);
  doc->scroll_idle = 0;
}

static void on_scroll_range_changed(GObject *view) {
  scroll_range_changed(follow_doc(view));
}

static gboolean on_user_scrollbar(GObject *view) {
  follow_stop(follow_doc(view));
  // FALSE lets the scrollbar carry out its own move.
  return FALSE;
}

// The scroll range of the view's window, watched from the first jump on
// (the scrolled window lives as long as the view).
static void follow_connect(Document *doc) {
  if (follow_doc(G_OBJECT(doc->source_view))) return;
  GtkWidget *scroll = gtk_widget_get_parent(doc->source_view);
  // Nothing has been stored yet at this point, so the next jump tries to connect again.
  if (!GTK_IS_SCROLLED_WINDOW(scroll)) return;
  g_object_set_data(G_OBJECT(doc->source_view), "ombel-follow-doc", doc);
  // Swapped, so the handler gets the view first and finds the document through it. Connecting with
  // the view as object drops the handler when the view goes.
  g_signal_connect_object(gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroll)), "changed",
                          G_CALLBACK(on_scroll_range_changed), doc->source_view, G_CONNECT_SWAPPED);
  g_signal_connect_object(gtk_scrolled_window_get_vscrollbar(GTK_SCROLLED_WINDOW(scroll)), "change-value",
                          G_CALLBACK(on_user_scrollbar), doc->source_view, G_CONNECT_SWAPPED);
}

// Scrolls to the cursor now and keeps it in view while the layout settles.
void view_follow_cursor(Document *doc) {
  // Ends the last jump first. Following has to be on before scroll_range_changed, which queues
  // nothing without it; that call makes sure of one check even if the scroll range never changes.
  follow_stop(doc);
  scroll_to_cursor(doc);
  follow_connect(doc);
  doc->following = true;
  relayout_cursor_line(doc);
  scroll_range_changed(doc);
}

static void on_move_cursor(GtkTextView *, GtkMovementStep step, gint, gboolean, gpointer data) {
  // Only jumps to the start or end of the text are followed; smaller moves keep GTK's own
  // scrolling. The handler runs after the default one, so the cursor already stands at its new
  // place.
  if (step == GTK_MOVEMENT_BUFFER_ENDS) view_follow_cursor(static_cast<Document *>(data));
}

static gboolean on_user_scroll(GtkWidget *, GdkEvent *, gpointer data) {
  follow_stop(static_cast<Document *>(data));
  return FALSE;
}

// The cursor's character offset for column (from 1) in the line at it.
static void column_apply(GtkTextIter *it, int column) {
  if (column <= 1 || gtk_text_iter_is_end(it)) return;
  GtkTextIter end = *it;
  // At a line's end, gtk_text_iter_forward_to_line_end would go on to the end of the next line,
  // hence the test.
  if (!gtk_text_iter_ends_line(&end)) gtk_text_iter_forward_to_line_end(&end);
  int chars = gtk_text_iter_get_line_offset(&end);
  // A column past the end stops at the line's end: column 10 in a line of 4 characters gives
  // offset 4.
  gtk_text_iter_set_line_offset(it, std::min(column - 1, chars));
}

void document_goto(Document *doc, int line, int column) {
  int count = gtk_text_buffer_get_line_count(doc->buffer);
  GtkTextIter it;
  gtk_text_buffer_get_iter_at_line(doc->buffer, &it, std::clamp(line, 1, count) - 1);
  column_apply(&it, column);
  // Moving the cursor runs on_mark_set, which stops following, so view_follow_cursor has to come
  // after it.
  gtk_text_buffer_place_cursor(doc->buffer, &it);
  view_follow_cursor(doc);
}

namespace {

constexpr GdkRGBA changed_bar = {0.95, 0.7, 0.05, 1};

bool is_current(Document *doc) {
  return doc == current_document();
}

// Runs for documents in the background too; only the status bar is limited to the current one. The
// tags set here do not emit "changed" again.
void on_buffer_changed(GtkTextBuffer *, Document *doc) {
  markdown_refresh_schedule(doc);
  gutter_width_update(doc);
  current_line_highlight(doc);
  search_document_changed(doc);
  if (is_current(doc)) status_bar_update();
}

void on_mark_set(GtkTextBuffer *buffer, GtkTextIter *, GtkTextMark *mark, Document *doc) {
  // The signal comes for every mark, also for the one current_line_highlight moves below. Without
  // this test that move would call the handler again and again.
  if (mark != gtk_text_buffer_get_insert(buffer) && mark != gtk_text_buffer_get_selection_bound(buffer))
    return;
  if (mark == gtk_text_buffer_get_insert(buffer)) follow_stop(doc);  // a jump sets it before it follows
  current_line_highlight(doc);
  // The gutter draws the cursor line's number stronger, so moving to another line changes two
  // numbers.
  if (edit.settings.line_numbers) gtk_widget_queue_draw(doc->source_view);
  if (!is_current(doc)) return;
  status_bar_update();
  search_cursor_moved(doc);
}

void on_toggle_overwrite(GtkTextView *, Document *doc) {
  if (is_current(doc)) status_bar_update();
}

void on_style_updated(GtkWidget *view, Document *doc) {
  GtkStyleContext *style = gtk_widget_get_style_context(view);
  GdkRGBA fg;
  gtk_style_context_get_color(style, gtk_style_context_get_state(style), &fg);
  // The theme's text colour at 7 percent, so the highlight suits light and dark themes alike.
  fg.alpha = 0.07;
  g_object_set(doc->line_tag, "paragraph-background-rgba", &fg, nullptr);
  tab_stops_update(view);
  // No real width is -1, so the update below cannot stop at its test for an unchanged width.
  doc->gutter_width = -1;
  gutter_width_update(doc);
  syntax_tags_recolor(doc);
}

gboolean on_key_press(GtkWidget *, GdkEventKey *event, Document *doc) {
  // A true result stops the signal, and GTK does not handle the key itself.
  return auto_indent_key(doc, event);
}

// One line's number, right-aligned 6 px from the gutter's right edge.
void gutter_number_draw(cairo_t *cr, GtkWidget *view, int number, int top, int right, double alpha,
                        const GdkRGBA &fg) {
  // Enough for any 32-bit int: 11 characters with the sign, and the NUL.
  char text[16];
  snprintf(text, sizeof text, "%d", number);
  PangoLayout *layout = gtk_widget_create_pango_layout(view, text);
  int width = 0;
  pango_layout_get_pixel_size(layout, &width, nullptr);
  cairo_set_source_rgba(cr, fg.red, fg.green, fg.blue, alpha);
  cairo_move_to(cr, right - 6 - width, top);
  pango_cairo_show_layout(cr, layout);
  g_object_unref(layout);
}

void gutter_draw(Document *doc, cairo_t *cr, GdkWindow *gutter) {
  GtkTextView *view = GTK_TEXT_VIEW(doc->source_view);
  GtkStyleContext *style = gtk_widget_get_style_context(doc->source_view);
  GdkRGBA fg;
  gtk_style_context_get_color(style, gtk_style_context_get_state(style), &fg);
  int height = gdk_window_get_height(gutter);
  GtkTextIter cursor, it;
  gtk_text_buffer_get_iter_at_mark(doc->buffer, &cursor, gtk_text_buffer_get_insert(doc->buffer));
  GdkRectangle visible;
  gtk_text_view_get_visible_rect(view, &visible);
  // The first line may begin above the visible part; its top is then negative, and the number is
  // cut off with it.
  gtk_text_view_get_line_at_y(view, &it, visible.y, nullptr);
  for (;;) {
    int y = 0, line_height = 0, top = 0;
    gtk_text_view_get_line_yrange(view, &it, &y, &line_height);
    gtk_text_view_buffer_to_window_coords(view, GTK_TEXT_WINDOW_LEFT, 0, y, nullptr, &top);
    // Ends below the visible part, so the work depends on the window's height and not on the
    // length of the text.
    if (top > height) break;
    int line = gtk_text_iter_get_line(&it);
    double alpha = line == gtk_text_iter_get_line(&cursor) ? 0.9 : 0.4;
    gutter_number_draw(cr, doc->source_view, line + 1, top, doc->gutter_width, alpha, fg);
    // Looks at the first character of the line only, so a line shows its bar when the tag covers
    // its start.
    if (gtk_text_iter_has_tag(&it, doc->changed_mark_tag)) {
      gdk_cairo_set_source_rgba(cr, &changed_bar);
      cairo_rectangle(cr, 0, top, 3, line_height);
      cairo_fill(cr);
    }
    if (!gtk_text_iter_forward_line(&it)) break;
  }
}

gboolean on_draw(GtkWidget *widget, cairo_t *cr, Document *doc) {
  GdkWindow *gutter = gtk_text_view_get_window(GTK_TEXT_VIEW(widget), GTK_TEXT_WINDOW_LEFT);
  // The view draws several windows of its own; this passes only when the gutter is among those
  // being drawn.
  if (!edit.settings.line_numbers || !gutter || !gtk_cairo_should_draw_window(cr, gutter)) return FALSE;
  cairo_save(cr);
  // Moves the origin to the gutter's corner, so gutter_draw can use x 0 as its left edge. The
  // restore undoes this for handlers that draw later.
  gtk_cairo_transform_to_window(cr, widget, gutter);
  gutter_draw(doc, cr, gutter);
  cairo_restore(cr);
  return FALSE;
}

GtkWidget *goto_entry = nullptr;
GtkWidget *goto_popover = nullptr;

void on_goto_activate(GtkEntry *entry, gpointer) {
  int line = 0, column = 0;
  Document *doc = current_document();
  // Input that does not parse leaves the popover open with its text, to be corrected.
  if (!doc || !goto_parse(gtk_entry_get_text(entry), &line, &column)) return;
  document_goto(doc, line, column);
  gtk_popover_popdown(GTK_POPOVER(goto_popover));
  gtk_widget_grab_focus(doc->source_view);
}

void on_goto_destroy(GtkWidget *, gpointer) {
  // The widgets are gone with the popover; null makes goto_popover_show do nothing until a new one
  // is created.
  goto_entry = goto_popover = nullptr;
}

// Compares pointers and never reads through doc, so it can be asked about a document that may have
// been freed.
bool in_notebook(Document *doc) {
  for (int i = 0; Document *d = document_nth(i); i++)
    if (d == doc) return true;
  return false;
}

gboolean hscroll_reset(gpointer data) {
  auto *doc = static_cast<Document *>(data);
  // Zero tells markdown_scroll_to_mark that no reset is waiting, so the next jump can queue one.
  doc->hscroll_idle = 0;
  GtkAdjustment *h = gtk_scrollable_get_hadjustment(GTK_SCROLLABLE(doc->markdown_view));
  if (h) gtk_adjustment_set_value(h, 0);
  return G_SOURCE_REMOVE;
}

// Holds its own copy of the id, since the caller's string may be gone when the timer runs. The
// document pointer is not owned and may outlive its document.
struct AnchorJump {
  Document *doc;
  std::string id;
  int tries = 50;
};
const MarkdownHeading *heading_with_id(Document *doc, const std::string &id, bool ascii_case);

// Whether the view shows the mark at its top, or is as far down as it goes.
bool mark_at_top(GtkTextView *view, GtkTextMark *mark) {
  GtkTextIter it;
  GdkRectangle where, visible;
  gtk_text_buffer_get_iter_at_mark(gtk_text_view_get_buffer(view), &it, mark);
  gtk_text_view_get_iter_location(view, &it, &where);
  gtk_text_view_get_visible_rect(view, &visible);
  GtkAdjustment *v = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(view));
  // A heading near the end cannot reach the top, so the end of the page counts as well: with a
  // height of 2000 and a page of 600, from 1399 on.
  bool bottom =
      v && gtk_adjustment_get_value(v) >= gtk_adjustment_get_upper(v) - gtk_adjustment_get_page_size(v) - 1;
  return std::abs(where.y - visible.y) < 2 || bottom;
}

// On a busy machine the page may get its first size after the jump, and
// GTK then loses the scroll: it is made again, 100 ms apart for at most
// 5 s, until the heading stands at the top.
gboolean anchor_jump_fired(gpointer data) {
  auto *jump = static_cast<AnchorJump *>(data);
  // The notebook test has to stay first: only after it may the document be read.
  if (!in_notebook(jump->doc) || !jump->doc->markdown_shown) return G_SOURCE_REMOVE;
  // Looked up by id at every try instead of keeping a pointer, because the headings can change
  // between tries.
  const MarkdownHeading *h = heading_with_id(jump->doc, jump->id, true);
  if (!h) return G_SOURCE_REMOVE;
  GtkWidget *view = jump->doc->markdown_view;
  // GTK gives a widget a height of 1 until it gets its first real size.
  bool drawn = gtk_widget_get_mapped(view) && gtk_widget_get_allocated_height(view) > 1;
  if (drawn) {
    markdown_scroll_to_mark(jump->doc, h->mark);
    if (mark_at_top(GTK_TEXT_VIEW(view), h->mark)) return G_SOURCE_REMOVE;
  }
  // A try counts even when the page was not drawn yet, so a page that is never shown ends the
  // timer after 50 tries.
  return --jump->tries > 0 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

// Called by GLib whenever the timer ends, so the callback must not delete the jump itself.
void anchor_jump_free(gpointer data) {
  delete static_cast<AnchorJump *>(data);
}

// With equal ids the first heading wins. The result points into the document's headings and must
// not be kept past a change of them.
const MarkdownHeading *heading_with_id(Document *doc, const std::string &id, bool ascii_case) {
  for (const MarkdownHeading &h : doc->headings)
    if (ascii_case ? g_ascii_strcasecmp(h.id.c_str(), id.c_str()) == 0 : h.id == id) return &h;
  return nullptr;
}

}  // namespace

void view_signals_connect(Document *doc) {
  // The handlers connected "after" run once GTK has done its own part, so they see the new text,
  // cursor and overwrite mode, and the gutter is painted over GTK's drawing.
  g_signal_connect_after(doc->buffer, "changed", G_CALLBACK(on_buffer_changed), doc);
  g_signal_connect_after(doc->buffer, "mark-set", G_CALLBACK(on_mark_set), doc);
  g_signal_connect(doc->source_view, "style-updated", G_CALLBACK(on_style_updated), doc);
  g_signal_connect_after(doc->source_view, "draw", G_CALLBACK(on_draw), doc);
  g_signal_connect(doc->source_view, "key-press-event", G_CALLBACK(on_key_press), doc);
  g_signal_connect_after(doc->source_view, "toggle-overwrite", G_CALLBACK(on_toggle_overwrite), doc);
  g_signal_connect_after(doc->source_view, "move-cursor", G_CALLBACK(on_move_cursor), doc);
  // Connected before the default handler: following has to stop before the view scrolls.
  g_signal_connect(doc->source_view, "scroll-event", G_CALLBACK(on_user_scroll), doc);
}

GtkWidget *goto_popover_create(GtkWidget *button) {
  goto_popover = gtk_popover_new(button);
  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_container_set_border_width(GTK_CONTAINER(box), 8);
  GtkWidget *label = gtk_label_new_with_mnemonic(_("_Line"));
  goto_entry = gtk_entry_new();
  gtk_entry_set_width_chars(GTK_ENTRY(goto_entry), 10);
  gtk_entry_set_placeholder_text(GTK_ENTRY(goto_entry), _("line:col"));
  gtk_label_set_mnemonic_widget(GTK_LABEL(label), goto_entry);
  gtk_box_pack_start(GTK_BOX(box), label, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), goto_entry, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(goto_popover), box);
  // Shows the contents only; the popover itself stays hidden until goto_popover_show.
  gtk_widget_show_all(box);
  g_signal_connect(goto_entry, "activate", G_CALLBACK(on_goto_activate), nullptr);
  g_signal_connect(goto_popover, "destroy", G_CALLBACK(on_goto_destroy), nullptr);
  return goto_popover;
}

void goto_popover_show() {
  if (!goto_popover) return;
  // Clears the position typed last time. The focus is taken after the popup, when the entry can be
  // seen.
  gtk_entry_set_text(GTK_ENTRY(goto_entry), "");
  gtk_popover_popup(GTK_POPOVER(goto_popover));
  gtk_widget_grab_focus(goto_entry);
}

void markdown_scroll_to_mark(Document *doc, GtkTextMark *mark) {
  if (!doc->markdown_view) return;
  gtk_text_view_scroll_to_mark(GTK_TEXT_VIEW(doc->markdown_view), mark, 0.0, TRUE, 0.0, 0.0);
  // Scrolling to a mark can also shift the page sideways, which the reset undoes. Priority 300
  // comes after ordinary idle work, and one waiting reset serves several jumps.
  if (!doc->hscroll_idle) doc->hscroll_idle = g_idle_add_full(300, hscroll_reset, doc, nullptr);
}

void markdown_scroll_to_anchor(Document *doc, const char *id) {
  // An unknown id leaves the page where it is.
  if (const MarkdownHeading *h = heading_with_id(doc, id, true)) markdown_scroll_to_mark(doc, h->mark);
}

// The document may be gone when the call runs: only its presence in the
// notebook is checked before it is used.
void markdown_scroll_to_anchor_later(Document *doc, const char *id) {
  // The timer owns the jump and frees it through anchor_jump_free. The first try comes after 100
  // ms, not at once.
  g_timeout_add_full(G_PRIORITY_DEFAULT, 100, anchor_jump_fired, new AnchorJump{doc, id}, anchor_jump_free);
}

gboolean markdown_scroll_restore(gpointer data) {
  auto *doc = static_cast<Document *>(data);
  doc->restore_idle = 0;
  if (!doc->markdown_view) return G_SOURCE_REMOVE;
  GtkTextView *view = GTK_TEXT_VIEW(doc->markdown_view);
  // Without a heading the offset is the scroll position itself; with one it is the distance from
  // the heading: a heading at 800 and an offset of 30 give 830.
  int target = doc->anchor_offset;
  const MarkdownHeading *h =
      doc->pending_anchor.empty() ? nullptr : heading_with_id(doc, doc->pending_anchor, false);
  if (h) {
    GtkTextIter it;
    GdkRectangle where;
    gtk_text_buffer_get_iter_at_mark(gtk_text_view_get_buffer(view), &it, h->mark);
    gtk_text_view_get_iter_location(view, &it, &where);
    target += where.y;
  }
  GtkAdjustment *v = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(view));
  // The adjustment clamps the target, so a page that has become shorter ends at its bottom.
  if (v) gtk_adjustment_set_value(v, target);
  return G_SOURCE_REMOVE;
}
