// The Markdown view of a document: switching between the page and the
// source, the outline, the refresh after edits, and the page's links, task
// boxes and Copy buttons.
#include <glib/gi18n.h>
#include <unistd.h>

#include "app.h"
#include "diag.h"
#include "document.h"
#include "markdown.h"

namespace {

GtkTextBuffer *page_buffer(Document *doc) {
  return gtk_text_view_get_buffer(GTK_TEXT_VIEW(doc->markdown_view));
}

int offset_of_mark(GtkTextBuffer *buffer, GtkTextMark *mark) {
  GtkTextIter it;
  gtk_text_buffer_get_iter_at_mark(buffer, &it, mark);
  return gtk_text_iter_get_offset(&it);
}

// Scrolls to the insert mark, so the cursor has to be placed first; the alignment 0.0 puts its
// line at the top edge as far as the text below allows.
void source_cursor_to_top(Document *doc, int line) {
  GtkTextIter it;
  gtk_text_buffer_get_iter_at_line(doc->buffer, &it, line);
  gtk_text_buffer_place_cursor(doc->buffer, &it);
  gtk_text_view_scroll_to_mark(GTK_TEXT_VIEW(doc->source_view), gtk_text_buffer_get_insert(doc->buffer), 0.0,
                               TRUE, 0.0, 0.0);
}

// The last heading of the render whose source line is at most line.
const MarkdownHeading *heading_at_or_before(Document *doc, int line) {
  const MarkdownHeading *found = nullptr;
  for (const MarkdownHeading &h : doc->headings)
    if (h.source_line <= line) found = &h;
  return found;
}

void view_colors_apply(GtkWidget *view) {
  GtkStyleContext *style = gtk_widget_get_style_context(view);
  GdkRGBA fg;
  gtk_style_context_get_color(style, gtk_style_context_get_state(style), &fg);
  markdown_colors(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)), fg, style_is_dark(view));
}

// A theme change alters the widget's text colour but not the colours held by the tags, so they are
// set again here.
void markdown_view_style_updated(GtkWidget *view, Document *) {
  view_colors_apply(view);
}

void show_uri(const std::string &uri) {
  GError *error = nullptr;
  if (!gtk_show_uri_on_window(GTK_WINDOW(edit.win.window), uri.c_str(), GDK_CURRENT_TIME, &error)) {
    status_message(error->message);
    g_error_free(error);
  }
}

// An address of another scheme is opened only when the user says so.
bool open_question(const std::string &uri) {
  if (debug_enabled()) diag("ask Open \u201c%s\u201d?", uri.c_str());
  GtkWidget *dialog =
      gtk_message_dialog_new(GTK_WINDOW(edit.win.window), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                             GTK_BUTTONS_NONE, _("Open \u201c%s\u201d?"), uri.c_str());
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), _("_Cancel"), GTK_RESPONSE_CANCEL, _("_Open"),
                         GTK_RESPONSE_ACCEPT, nullptr);
  // Enter alone cancels, and closing the dialog gives another response than ACCEPT, so it also
  // counts as no.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  int response = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  return response == GTK_RESPONSE_ACCEPT;
}

bool is_program(GFileInfo *info, const std::string &path) {
  const char *type = g_file_info_get_content_type(info);
  if (type && g_content_type_is_a(type, "application/x-executable")) return true;
  // Directories usually carry the execute bit too, so only a regular file with it counts as a
  // program.
  return g_file_info_get_file_type(info) == G_FILE_TYPE_REGULAR && access(path.c_str(), X_OK) == 0;
}

// Sorts by what the path is: text opens in the editor, a program is refused, and the rest, folders
// included, goes to the desktop's handler. Text is tested before is_program, so a shell script
// with the execute bit is shown as text, not refused.
void file_link_open(const MarkdownLinkTarget &t) {
  GFile *file = g_file_new_for_path(t.where.c_str());
  GFileInfo *info = g_file_query_info(file, "standard::content-type,standard::type", G_FILE_QUERY_INFO_NONE,
                                      nullptr, nullptr);
  const char *type = info ? g_file_info_get_content_type(info) : nullptr;
  if (!info) {
    char *text = g_strdup_printf(_("No such file: %s"), t.where.c_str());
    status_message(text);
    g_free(text);
  } else if (g_file_info_get_file_type(info) != G_FILE_TYPE_DIRECTORY && type &&
             g_content_type_is_a(type, "text/plain")) {
    document_open(file, 0, 0, false);
    Document *now = current_document();
    if (!t.anchor.empty() && now && now->markdown_shown)
      markdown_scroll_to_anchor_later(now, t.anchor.c_str());
  } else if (is_program(info, t.where)) {
    char *text = g_strdup_printf(_("Not opened: %s is a program"), t.where.c_str());
    status_message(text);
    g_free(text);
  } else {
    char *uri = g_file_get_uri(file);
    show_uri(uri);
    g_free(uri);
  }
  if (info) g_object_unref(info);
  g_object_unref(file);
}

void link_open(Document *doc, const char *url) {
  std::string folder = document_folder(doc);
  if (folder.empty()) {
    char *cwd = g_get_current_dir();
    folder = cwd;
    g_free(cwd);
  }
  MarkdownLinkTarget t = markdown_link_target(url, folder);
  if (t.kind == MarkdownLinkTarget::heading)
    markdown_scroll_to_anchor(doc, t.where.c_str());
  else if (t.kind == MarkdownLinkTarget::web ||
           (t.kind == MarkdownLinkTarget::other_scheme && open_question(t.where)))
    show_uri(t.where);
  else if (t.kind == MarkdownLinkTarget::file)
    file_link_open(t);
}

// Ticks or clears the box of the task on that source line, in one step.
void task_toggle(Document *doc, int line) {
  if (doc->read_only) {
    status_message(_("Read only"));
    return;
  }
  // The line number comes from the page, and the source may have been edited since the render, so
  // the box is looked up anew and a line without one is left alone.
  std::string text = line_text(doc->buffer, line);
  std::optional<size_t> box = markdown_task_box(text);
  if (!box) return;
  const char *replacement = text[*box] == ' ' ? "x" : " ";
  GtkTextIter a, b;
  gtk_text_buffer_get_iter_at_line_index(doc->buffer, &a, line, static_cast<int>(*box));
  b = a;
  gtk_text_iter_forward_char(&b);
  gtk_text_buffer_begin_user_action(doc->buffer);
  gtk_text_buffer_delete(doc->buffer, &a, &b);
  gtk_text_buffer_insert(doc->buffer, &a, replacement, 1);
  gtk_text_buffer_end_user_action(doc->buffer);
}

gboolean markdown_click(GtkWidget *view, GdkEventButton *event, Document *doc) {
  // This handles the release, not the press: a drag that has selected text must not open the link
  // it ended on.
  if (event->button != 1 || gtk_text_buffer_get_has_selection(page_buffer(doc))) return FALSE;
  if (event->window != gtk_text_view_get_window(GTK_TEXT_VIEW(view), GTK_TEXT_WINDOW_TEXT)) return FALSE;
  int x = static_cast<int>(event->x), y = static_cast<int>(event->y);
  if (auto *url = static_cast<const char *>(markdown_tag_data_at(GTK_TEXT_VIEW(view), x, y, "url")))
    link_open(doc, url);
  else if (int task = GPOINTER_TO_INT(markdown_tag_data_at(GTK_TEXT_VIEW(view), x, y, "task")))
    task_toggle(doc, task - 1);
  return FALSE;
}

gboolean markdown_motion(GtkWidget *view, GdkEventMotion *event, Document *doc) {
  GdkWindow *text = gtk_text_view_get_window(GTK_TEXT_VIEW(view), GTK_TEXT_WINDOW_TEXT);
  if (event->window != text) return FALSE;
  int x = static_cast<int>(event->x), y = static_cast<int>(event->y);
  bool hover = markdown_tag_data_at(GTK_TEXT_VIEW(view), x, y, "url") ||
               markdown_tag_data_at(GTK_TEXT_VIEW(view), x, y, "task");
  if (hover == doc->link_hover) return FALSE;
  doc->link_hover = hover;
  GdkCursor *cursor = gdk_cursor_new_from_name(gtk_widget_get_display(view), hover ? "pointer" : "text");
  gdk_window_set_cursor(text, cursor);
  if (cursor) g_object_unref(cursor);
  return FALSE;
}

void markdown_size_allocate(GtkWidget *, GdkRectangle *allocation, Document *doc) {
  // Resizing the rules can cause another allocation; the width check ends that round, and a change
  // of height alone costs nothing.
  if (allocation->width == doc->markdown_width) return;
  doc->markdown_width = allocation->width;
  for (GtkWidget *rule : doc->render_widgets)
    gtk_widget_set_size_request(rule, markdown_rule_width(allocation->width), 1);
}

void markdown_copy_clicked(GtkButton *button, gpointer) {
  const char *code = static_cast<const char *>(g_object_get_data(G_OBJECT(button), "code"));
  gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), code ? code : "", -1);
  status_message(_("Code copied"));
}

void markdown_view_build(Document *doc) {
  GtkWidget *view = gtk_text_view_new();
  GtkTextView *tv = GTK_TEXT_VIEW(view);
  gtk_text_view_set_editable(tv, FALSE);
  gtk_text_view_set_cursor_visible(tv, FALSE);
  gtk_text_view_set_wrap_mode(tv, GTK_WRAP_WORD_CHAR);
  gtk_text_view_set_left_margin(tv, 24);
  gtk_text_view_set_right_margin(tv, 24);
  gtk_text_view_set_top_margin(tv, 12);
  gtk_text_view_set_bottom_margin(tv, 24);
  gtk_text_view_set_pixels_inside_wrap(tv, 2);
  gtk_style_context_add_class(gtk_widget_get_style_context(view), "ombel-md");
  GtkTextBuffer *buffer = gtk_text_view_get_buffer(tv);
  // The tags must exist before the lookup of "search" and before view_colors_apply colours them
  // below.
  markdown_tags_create(buffer);
  doc->markdown_search_tag = gtk_text_tag_table_lookup(gtk_text_buffer_get_tag_table(buffer), "search");
  gtk_widget_add_events(view, GDK_POINTER_MOTION_MASK);
  // The handlers keep the bare doc pointer, so doc has to outlive the view.
  g_signal_connect(view, "button-release-event", G_CALLBACK(markdown_click), doc);
  g_signal_connect(view, "motion-notify-event", G_CALLBACK(markdown_motion), doc);
  g_signal_connect(view, "size-allocate", G_CALLBACK(markdown_size_allocate), doc);
  g_signal_connect(view, "style-updated", G_CALLBACK(markdown_view_style_updated), doc);
  GtkWidget *scroll = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_container_add(GTK_CONTAINER(scroll), view);
  gtk_widget_show_all(scroll);
  gtk_stack_add_named(GTK_STACK(doc->stack), scroll, "view");
  doc->markdown_view = view;
  view_colors_apply(view);
}

void page_show(Document *doc) {
  if (!doc->markdown_view) markdown_view_build(doc);
  GtkTextIter cursor;
  gtk_text_buffer_get_iter_at_mark(doc->buffer, &cursor, gtk_text_buffer_get_insert(doc->buffer));
  int line = gtk_text_iter_get_line(&cursor);
  // Rendering refills doc->headings, so it has to come before the search for a heading by line.
  markdown_render(doc);
  doc->markdown_shown = true;
  gtk_stack_set_visible_child_name(GTK_STACK(doc->stack), "view");
  if (line > 0)
    if (const MarkdownHeading *h = heading_at_or_before(doc, line)) markdown_scroll_to_mark(doc, h->mark);
  gtk_widget_grab_focus(doc->markdown_view);
}

// The source line of the heading above the place being read; -1 at the
// very top or with no heading above.
int reading_place(Document *doc) {
  GtkTextView *view = GTK_TEXT_VIEW(doc->markdown_view);
  GdkRectangle visible;
  gtk_text_view_get_visible_rect(view, &visible);
  if (visible.y < 1) return -1;
  GtkTextIter at;
  // The 60 pixels let a heading slightly below the top edge count as the one being read: at
  // visible.y 200 the place is taken at 260, so a heading at 240 is chosen over one at 100.
  gtk_text_view_get_iter_at_location(view, &at, visible.x, visible.y + 60);
  int offset = gtk_text_iter_get_offset(&at), line = -1;
  for (const MarkdownHeading &h : doc->headings)
    if (offset_of_mark(page_buffer(doc), h.mark) <= offset) line = h.source_line;
  return line;
}

void page_hide(Document *doc) {
  // The place is measured while the page is still the visible child; -1 leaves the source cursor
  // where it was.
  int line = reading_place(doc);
  doc->markdown_shown = false;
  gtk_stack_set_visible_child_name(GTK_STACK(doc->stack), "source");
  if (line >= 0) source_cursor_to_top(doc, line);
  gtk_widget_grab_focus(doc->source_view);
}

void outline_row_activated(GtkListBox *, GtkListBoxRow *row, Document *doc) {
  int line = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(row), "line"));
  if (doc->markdown_shown) {
    if (const MarkdownHeading *h = heading_at_or_before(doc, line)) markdown_scroll_to_mark(doc, h->mark);
    gtk_widget_grab_focus(doc->markdown_view);
    return;
  }
  source_cursor_to_top(doc, line);
  gtk_widget_grab_focus(doc->source_view);
}

void outline_create(Document *doc) {
  GtkWidget *list = gtk_list_box_new();
  gtk_list_box_set_activate_on_single_click(GTK_LIST_BOX(list), TRUE);
  gtk_list_box_set_selection_mode(GTK_LIST_BOX(list), GTK_SELECTION_NONE);
  g_signal_connect(list, "row-activated", G_CALLBACK(outline_row_activated), doc);
  GtkWidget *pane = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(pane), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  gtk_widget_set_size_request(pane, 200, -1);
  gtk_style_context_add_class(gtk_widget_get_style_context(pane), "sidebar");
  gtk_container_add(GTK_CONTAINER(pane), list);
  // The pane opts out of show_all below, so that showing the window does not reveal it, and the
  // list has to be shown on its own. markdown_state_update sets the pane's visibility.
  gtk_widget_show(list);
  gtk_widget_set_no_show_all(pane, TRUE);
  gtk_paned_pack1(GTK_PANED(doc->paned), pane, FALSE, FALSE);
  doc->outline_list = list;
  doc->outline_pane = pane;
}

GtkWidget *outline_row(const OutlineEntry &e) {
  GtkWidget *label = gtk_label_new(e.text.c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0.0);
  gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
  // Indents by level: 8 pixels for level 1, 20 for level 2, 68 for level 6.
  gtk_widget_set_margin_start(label, 12 * e.level - 4);
  gtk_widget_set_margin_end(label, 6);
  gtk_widget_set_margin_top(label, 2);
  gtk_widget_set_margin_bottom(label, 2);
  if (e.level == 1) {
    PangoAttrList *attrs = pango_attr_list_new();
    pango_attr_list_insert(attrs, pango_attr_weight_new(PANGO_WEIGHT_BOLD));
    gtk_label_set_attributes(GTK_LABEL(label), attrs);
    pango_attr_list_unref(attrs);
  }
  gtk_widget_set_tooltip_text(label, e.text.c_str());
  GtkWidget *row = gtk_list_box_row_new();
  gtk_container_add(GTK_CONTAINER(row), label);
  g_object_set_data(G_OBJECT(row), "line", GINT_TO_POINTER(e.line));
  gtk_widget_show_all(row);
  return row;
}

gboolean markdown_refresh(gpointer data) {
  auto *doc = static_cast<Document *>(data);
  // The source ends with G_SOURCE_REMOVE, so its id is dropped first; a kept id would make the
  // next schedule remove a source that no longer exists.
  doc->markdown_render_timer = 0;
  markdown_outline(doc);
  if (doc->markdown_shown) {
    GtkTextView *view = GTK_TEXT_VIEW(doc->markdown_view);
    GdkRectangle visible;
    gtk_text_view_get_visible_rect(view, &visible);
    GtkTextIter top;
    gtk_text_view_get_iter_at_location(view, &top, visible.x, visible.y);
    // With no heading at or above the top, the anchor stays empty and the offset is the plain
    // scroll position.
    doc->pending_anchor.clear();
    doc->anchor_offset = visible.y;
    for (const MarkdownHeading &h : doc->headings) {
      GtkTextIter at;
      gtk_text_buffer_get_iter_at_mark(page_buffer(doc), &at, h.mark);
      // The marks come in page order, so the first one past the top ends the search and the last
      // heading kept is the nearest. A heading at 400 with the view at 450 leaves its id and an
      // offset of 50.
      if (gtk_text_iter_compare(&at, &top) > 0) break;
      GdkRectangle where;
      gtk_text_view_get_iter_location(view, &at, &where);
      doc->pending_anchor = h.id;
      doc->anchor_offset = visible.y - where.y;
    }
    markdown_render(doc);
    if (doc->restore_idle) g_source_remove(doc->restore_idle);
    // Priority 300 comes after the default idle priority of 200, so GTK's layout of the new text
    // gets its turn before the restore. An earlier restore still waiting has been replaced, not
    // doubled.
    doc->restore_idle = g_idle_add_full(300, markdown_scroll_restore, doc, nullptr);
  }
  // The text and offsets held by the search no longer fit after an edit or a render, so it is told
  // last, when the page has its new text.
  search_document_changed(doc);
  return G_SOURCE_REMOVE;
}

}  // namespace

bool markdown_is_document(Document *doc) {
  if (doc->syntax && doc->syntax->name == "markdown") return true;
  const std::string &n = doc->display_name;
  // The suffix test is case-sensitive, so "NOTES.MD" counts only if its syntax is markdown.
  for (const char *end : {".md", ".markdown", ".mkd"})
    if (g_str_has_suffix(n.c_str(), end)) return true;
  return false;
}

// Needs doc->markdown_view and replaces the whole page. The page struct only points to doc's
// lists, so clearing and rendering change the headings, tags and widgets in place.
void markdown_render(Document *doc) {
  MarkdownPage page{.buffer = page_buffer(doc),
                    .view = GTK_TEXT_VIEW(doc->markdown_view),
                    .headings = &doc->headings,
                    .render_tags = &doc->render_tags,
                    .render_widgets = &doc->render_widgets,
                    .copy_clicked = G_CALLBACK(markdown_copy_clicked),
                    .copy_data = doc};
  markdown_page_clear(page);
  MarkdownRender r;
  r.sink = markdown_buffer_sink(page);
  r.base_folder = document_folder(doc);
  r.dark = style_is_dark(doc->markdown_view);
  r.width = gtk_widget_get_allocated_width(doc->markdown_view);
  r.syntaxes = &edit.syntaxes;
  markdown_render_source(r, document_text(doc));
  if (debug_enabled())
    diag("markdown render %s (%u headings)", doc->display_name.c_str(), unsigned(doc->headings.size()));
}

void markdown_view_toggle(Document *doc, bool show) {
  if (doc->markdown_shown == show) return;
  // Only showing is refused; hiding must work for a document that has stopped being Markdown, as
  // markdown_state_update relies on it.
  if (show && !markdown_is_document(doc)) {
    status_message(_("The viewer is for Markdown files"));
    return;
  }
  // Told before the switch, so that search_highlight_clear can remove its tags match by match from
  // the buffer they were set in; afterwards markdown_shown would differ and it would sweep the
  // whole text.
  search_page_switched();
  if (show)
    page_show(doc);
  else
    page_hide(doc);
  if (doc != current_document()) return;
  view_button_update();
  window_title_update();
  status_bar_update();
}

void markdown_state_update(Document *doc) {
  bool md = markdown_is_document(doc);
  if (md) {
    // The pane is made the first time the document is Markdown and later only hidden, so a
    // document that never was Markdown has none.
    if (!doc->outline_list) outline_create(doc);
    markdown_outline(doc);
  }
  if (doc->outline_pane) gtk_widget_set_visible(doc->outline_pane, md && edit.settings.outline);
  if (!md && doc->markdown_shown) markdown_view_toggle(doc, false);
  if (doc == current_document()) view_button_update();
}

void view_button_update() {
  GtkWidget *button = edit.win.view_button;
  if (!button) return;
  Document *doc = current_document();
  bool md = doc && markdown_is_document(doc);
  gtk_widget_set_visible(button, md);
  gtk_button_set_label(GTK_BUTTON(button), md && doc->markdown_shown ? _("_Edit") : _("_View"));
}

void markdown_outline(Document *doc) {
  if (!doc->outline_list) return;
  // The children come as a separate list, so destroying rows while walking it does not disturb the
  // walk; only the list itself is freed afterwards.
  GList *rows = gtk_container_get_children(GTK_CONTAINER(doc->outline_list));
  for (GList *r = rows; r; r = r->next) gtk_widget_destroy(GTK_WIDGET(r->data));
  g_list_free(rows);
  std::string labels;
  for (const OutlineEntry &e : markdown_outline_entries(document_text(doc))) {
    gtk_list_box_insert(GTK_LIST_BOX(doc->outline_list), outline_row(e), -1);
    labels += (labels.empty() ? "" : "|") + e.text;
  }
  if (debug_enabled()) diag("outline %s: %s", doc->display_name.c_str(), labels.c_str());
}

void markdown_refresh_schedule(Document *doc) {
  if (!doc->outline_list || !markdown_is_document(doc)) return;
  // Each call restarts the wait, so a run of edits gives one refresh after the last. A visible
  // page waits 150 ms, the outline alone 600 ms.
  if (doc->markdown_render_timer) g_source_remove(doc->markdown_render_timer);
  doc->markdown_render_timer = g_timeout_add(doc->markdown_shown ? 150 : 600, markdown_refresh, doc);
}

void *markdown_tag_data_at(GtkTextView *view, int x, int y, const char *key) {
  int bx = 0, by = 0;
  // The event's position is relative to the visible window, while the lookup needs one in the
  // whole scrolled text.
  gtk_text_view_window_to_buffer_coords(view, GTK_TEXT_WINDOW_TEXT, x, y, &bx, &by);
  GtkTextIter it;
  if (!gtk_text_view_get_iter_at_location(view, &it, bx, by)) return nullptr;
  GSList *tags = gtk_text_iter_get_tags(&it);
  void *data = nullptr;
  // The tags come in ascending priority and the first with data under key wins. The data is
  // borrowed from the tag, so callers must not free it.
  for (GSList *t = tags; t && !data; t = t->next) data = g_object_get_data(G_OBJECT(t->data), key);
  g_slist_free(tags);
  return data;
}

void view_action(GSimpleAction *, GVariant *, gpointer) {
  if (Document *doc = current_document()) markdown_view_toggle(doc, !doc->markdown_shown);
}

void outline_action(GSimpleAction *action, GVariant *, gpointer) {
  edit.settings.outline = !edit.settings.outline;
  g_simple_action_set_state(action, g_variant_new_boolean(edit.settings.outline));
  // The setting is shared by the documents, so each pane is updated, not just the current one; the
  // loop ends at the first null.
  for (int i = 0; Document *doc = document_nth(i); i++) markdown_state_update(doc);
  edit_config_save();
}
