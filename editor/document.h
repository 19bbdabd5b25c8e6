// Documents: one per notebook tab, a text buffer in a view bound to at most
// one file.
#pragma once

#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "markdown_buffer.h"
#include "syntax.h"
#include "textcodec.h"
#include "undo_model.h"

struct Document {
  GtkWidget *page = nullptr;  // vertical box: info bar on top, paned below
  GtkWidget *source_view = nullptr;
  GtkTextBuffer *buffer = nullptr;  // owned by the source view
  GtkWidget *tab_label = nullptr;
  GtkWidget *tab_box = nullptr;  // the event box of the tab (tooltip)
  GtkWidget *info_bar = nullptr;
  GFile *file = nullptr;  // owned; none for an untitled document
  std::string display_name;
  int untitled_number = 0;
  TextFormat format;  // crlf and latin1: how to write the text back
  bool read_only = false;
  UndoHistory undo;        // the groups and the saved depth
  bool replaying = false;  // the program itself rewrites the buffer
  GtkTextTag *line_tag = nullptr, *search_tag = nullptr;
  GtkTextTag *changed_tag = nullptr, *changed_mark_tag = nullptr;
  int gutter_width = -1;
  Syntax *syntax = nullptr;              // none: plain text
  std::vector<GtkTextTag *> style_tags;  // by style index
  LineStates lines;                      // open regions per line, the lines to colour
  guint highlight_source = 0;
  int highlight_slices = 0, highlight_lines = 0;  // of the running job, for the debug line
  GtkWidget *stack = nullptr;                     // page "source": the scrolled source view
  GtkWidget *paned = nullptr;                     // outline pane first, the stack second
  GtkWidget *markdown_view = nullptr;
  bool markdown_shown = false;
  GtkWidget *outline_list = nullptr, *outline_pane = nullptr;
  bool link_hover = false;
  int markdown_width = 0;
  guint markdown_render_timer = 0;
  GtkTextTag *markdown_search_tag = nullptr;
  std::vector<MarkdownHeading> headings;
  std::vector<GtkTextTag *> render_tags;    // the data tags of the last render
  std::vector<GtkWidget *> render_widgets;  // its rule separators
  std::string pending_anchor;               // empty: none
  int anchor_offset = 0;
  guint restore_idle = 0;
  guint hscroll_idle = 0;           // the horizontal reset after a scroll to a heading
  GFileMonitor *monitor = nullptr;  // owned; watches file
  std::string disk_checksum;        // MD5 of the file's bytes as last loaded
  guint reload_timer = 0;
  guint changed_timer = 0;
  bool file_missing = false;
  bool changed_pending = false;
  int info_bar_kind = 0;
  guint scroll_idle = 0;   // puts the cursor back in view after a jump (view_follow_cursor)
  bool following = false;  // a jump is followed until the user moves or scrolls
};

// A new empty untitled tab after the current one, made current.
Document *document_new();
// Opens file into a tab or switches to the tab that has it; line 0: no positioning.
void document_open(GFile *file, int line, int column, bool read_only);
// The text test and decoding; sets the document's format flags.
bool document_decode(Document *doc, const char *bytes, size_t length, std::string &text, GError **error);
void document_set_file(Document *doc, GFile *file);
void document_set_read_only(Document *doc, bool read_only);
// Encodes the buffer as the file was and writes it; the error dialog on failure.
bool document_save(Document *doc, GFile *file);
// Saves to the document's file, or asks for one (always with always_ask).
bool document_save_as(Document *doc, bool always_ask);
// Asks whether to save a modified document; true when its tab may close.
bool save_question(Document *doc);
// Compares the file with the buffer and takes the file's text when it may.
void document_reload_check(Document *doc, bool forced);
// Starts ombel-su on ombel-edit and the file.
void edit_elevated(Document *doc);
// Closes a tab; with replace_last an empty tab replaces the last one.
void document_close(Document *doc, bool replace_last);
// Closes every tab from the first; true when none is left.
bool close_all_documents();
Document *current_document();
Document *document_of_page(GtkWidget *page);
Document *document_nth(int index);
GtkWidget *document_view(Document *doc);
GtkTextBuffer *document_buffer(Document *doc);
// The whole text of the source buffer.
std::string document_text(Document *doc);
// The folder of the document's local file; empty for none.
std::string document_folder(Document *doc);
// "Could not open %s" names the file by this: its path, else its URI.
std::string file_parse_name(GFile *file);
// The real user is not root and ombel-su is on the path.
bool can_edit_elevated();
// The Open dialog.
void open_dialog_run();

// Makes the document's tab current and focuses its source view.
void document_present(Document *doc);

// Shared by the document modules (disk.cc).
std::string md5_of(const char *bytes, size_t length);
// Puts the file's text into the buffer, unrecorded, as the saved state.
void buffer_take_file_text(Document *doc, const std::string &text);
void monitor_start(Document *doc);
void monitor_stop(Document *doc);
void read_only_bar_show(Document *doc);

// The actions whose state follows the current document (actions.cc).
void document_actions_update();

// Displays (view.cc).
void tab_label_update(Document *doc);
void window_title_update();
void status_bar_update();
void tab_stops_update(GtkWidget *view);
void gutter_width_update(Document *doc);
void current_line_highlight(Document *doc);
void document_goto(Document *doc, int line, int column);
void wrap_mode_apply(Document *doc);
std::string short_parent_path(GFile *file);
// The handlers of the buffer and the view that keep the displays current.
void view_signals_connect(Document *doc);
// The go-to popover on the status bar's position button.
GtkWidget *goto_popover_create(GtkWidget *button);
void goto_popover_show();
// Positioning the Markdown view.
void markdown_scroll_to_mark(Document *doc, GtkTextMark *mark);
void markdown_scroll_to_anchor(Document *doc, const char *id);
void markdown_scroll_to_anchor_later(Document *doc, const char *id);
gboolean markdown_scroll_restore(gpointer doc);

// Undo (undo.cc).
void undo_signals_connect(Document *doc);
void undo_replay(Document *doc, bool redo);
void undo_popup_items(Document *doc, GtkMenu *menu);

// Editing commands and the line diff (commands.cc).
// The line's text without its line end, hidden characters included.
std::string line_text(GtkTextBuffer *buffer, int line);
void indent_lines(Document *doc, bool unindent);
void comment_toggle(Document *doc);
bool auto_indent_key(Document *doc, GdkEventKey *event);
void buffer_replace_by_diff(Document *doc, const std::string &text, bool mark_saved);
void changed_marks_schedule(Document *doc);
// Syntax and highlighting (highlight.cc).
void highlight_signals_connect(Document *doc);
void syntax_set(Document *doc, Syntax *syntax);
void syntax_detect(Document *doc);
void syntax_tags_recolor(Document *doc);
void syntax_button_update();
GtkWidget *syntax_popover_create(GtkWidget *button);

// Find and replace (search.cc).
GtkWidget *find_bar_create();
void search_bar_open(bool replace);
void search_bar_close();
void search_step(bool forward);
void search_page_switched();
void search_document_changed(Document *doc);
void search_cursor_moved(Document *doc);
void search_document_freed(Document *doc);

// The Markdown view (markdown_view.cc).
bool markdown_is_document(Document *doc);
void markdown_view_toggle(Document *doc, bool show);
// After a syntax is applied or detected: the outline and the View button.
void markdown_state_update(Document *doc);
void view_button_update();
void markdown_render(Document *doc);
void markdown_outline(Document *doc);
// The change handler's refresh: 150 ms while the page shows, else 600 ms.
void markdown_refresh_schedule(Document *doc);
// The object data under key of the first tag at a point of the text window.
void *markdown_tag_data_at(GtkTextView *view, int x, int y, const char *key);
void view_action(GSimpleAction *action, GVariant *param, gpointer data);
void outline_action(GSimpleAction *action, GVariant *param, gpointer data);

// Stops the document's timers and idle calls.
void document_sources_stop(Document *doc);
