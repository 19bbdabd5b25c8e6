// Tools: the syntax's checker and formatter and the user's tool scripts,
// run on the current document one at a time, with their output in the
// document, the status bar or the output panel.
#include <glib/gi18n.h>
#include <glib/gstdio.h>

#include "app.h"
#include "diag.h"
#include "document.h"
#include "glib/group_run.h"
#include "tools_core.h"

namespace {

constexpr int timeout_s = 30;

enum JobKind { job_user = 0, job_check = 1, job_format = 2 };

struct ToolJob {
  int kind = job_user;
  std::string label;
  std::string output = "panel";
  Document *doc = nullptr;  // none once the document is closed
  GtkTextMark *start = nullptr, *end = nullptr;
  bool whole = false;
  bool input_newline = false;
  std::string temp_folder, temp_file;
  GroupRun *run = nullptr;
  guint timer = 0;
  bool timed_out = false, stopped = false;
};

struct Panel {
  GtkWidget *title = nullptr, *stop = nullptr, *view = nullptr;
  Document *doc = nullptr;
  std::vector<OutputLink> links;
  bool hover = false;
};

std::vector<Tool> tools;
ToolJob *running = nullptr;
std::string workdir;  // of the last run
Panel panel;

GtkWidget *window() {
  return edit.win.window;
}

GSimpleAction *action(const char *name) {
  return G_SIMPLE_ACTION(g_action_map_lookup_action(G_ACTION_MAP(window()), name));
}

void status_printf(const char *format, const char *a, const char *b = nullptr) {
  char *text = g_strdup_printf(format, a, b);
  status_message(text);
  g_free(text);
}

std::string tools_folder_path() {
  return std::string(g_get_user_config_dir()) + "/ombel/edit/tools";
}

std::string range_text(GtkTextBuffer *buffer, GtkTextMark *start, GtkTextMark *end) {
  GtkTextIter a, b;
  gtk_text_buffer_get_iter_at_mark(buffer, &a, start);
  gtk_text_buffer_get_iter_at_mark(buffer, &b, end);
  char *text = gtk_text_buffer_get_text(buffer, &a, &b, TRUE);
  std::string out = text;
  g_free(text);
  return out;
}

std::string tool_workdir(Document *doc) {
  std::string folder = document_folder(doc);
  return folder.empty() ? g_get_home_dir() : folder;
}

void tools_busy_set(bool busy) {
  if (!window()) return;
  if (panel.stop) gtk_widget_set_visible(panel.stop, busy);
  for (const char *name : {"check", "format", "tool"}) g_simple_action_set_enabled(action(name), !busy);
}

void tool_job_free(ToolJob *job) {
  if (job->doc) {
    for (GtkTextMark *m : {job->start, job->end})
      if (m) gtk_text_buffer_delete_mark(job->doc->buffer, m);
  }
  if (job->timer) g_source_remove(job->timer);
  if (!job->temp_file.empty()) g_unlink(job->temp_file.c_str());
  if (!job->temp_folder.empty()) g_rmdir(job->temp_folder.c_str());
  delete job;
}

// The panel.
void panel_text_set(const std::string &text) {
  GtkTextBuffer *buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(panel.view));
  gtk_text_buffer_set_text(buffer, text.c_str(), -1);
  GtkTextTag *link = gtk_text_tag_table_lookup(gtk_text_buffer_get_tag_table(buffer), "link");
  for (const OutputLink &l : panel.links) {
    GtkTextIter a, b;
    gtk_text_buffer_get_iter_at_offset(buffer, &a, l.start);
    gtk_text_buffer_get_iter_at_offset(buffer, &b, l.end);
    gtk_text_buffer_apply_tag(buffer, link, &a, &b);
  }
}

void panel_debug(const std::string &title, const std::string &text) {
  if (!debug_enabled()) return;
  int lines = 0;
  for (size_t at = 0; at < text.size(); lines++) {
    size_t nl = text.find('\n', at);
    at = nl == std::string::npos ? text.size() : nl + 1;
  }
  diag("panel %s: %d lines, %u links: %s", title.c_str(), lines, unsigned(panel.links.size()),
       text.substr(0, text.find('\n')).c_str());
  for (const OutputLink &l : panel.links)
    diag("panel link %d:%d %s", l.line, l.column, l.file.empty() ? "-" : l.file.c_str());
}

const OutputLink *link_at(GtkWidget *view, double wx, double wy) {
  int bx = 0, by = 0;
  gtk_text_view_window_to_buffer_coords(GTK_TEXT_VIEW(view), GTK_TEXT_WINDOW_TEXT, int(wx), int(wy), &bx,
                                        &by);
  GtkTextIter it;
  if (!gtk_text_view_get_iter_at_location(GTK_TEXT_VIEW(view), &it, bx, by)) return nullptr;
  int offset = gtk_text_iter_get_offset(&it);
  for (const OutputLink &l : panel.links)
    if (offset >= l.start && offset < l.end) return &l;
  return nullptr;
}

gboolean output_panel_motion(GtkWidget *view, GdkEventMotion *event, gpointer) {
  bool hover = link_at(view, event->x, event->y) != nullptr;
  if (hover == panel.hover) return FALSE;
  panel.hover = hover;
  GdkWindow *text = gtk_text_view_get_window(GTK_TEXT_VIEW(view), GTK_TEXT_WINDOW_TEXT);
  GdkCursor *cursor = hover ? gdk_cursor_new_from_name(gtk_widget_get_display(view), "pointer") : nullptr;
  gdk_window_set_cursor(text, cursor);
  if (cursor) g_object_unref(cursor);
  return FALSE;
}

gboolean output_panel_click(GtkWidget *view, GdkEventButton *event, gpointer) {
  GtkTextBuffer *buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
  if (event->button != 1 || gtk_text_buffer_get_has_selection(buffer)) return FALSE;
  const OutputLink *l = link_at(view, event->x, event->y);
  if (!l) return FALSE;
  OutputLink link = *l;
  if (!link.file.empty()) {
    GFile *file = g_file_new_for_path(link.file.c_str());
    document_open(file, link.line, link.column, false);
    g_object_unref(file);
    return FALSE;
  }
  Document *doc = panel.doc;
  if (!doc) return FALSE;
  markdown_view_toggle(doc, false);
  document_present(doc);
  document_goto(doc, link.line, link.column);
  return FALSE;
}

gboolean output_panel_key(GtkWidget *, GdkEventKey *event, gpointer) {
  if (event->keyval != GDK_KEY_Escape) return FALSE;
  output_panel_show(false);
  if (Document *doc = current_document()) gtk_widget_grab_focus(document_view(doc));
  return TRUE;
}

void output_panel_close(GtkButton *, gpointer) {
  output_panel_show(false);
}

void tool_stop_clicked(GtkButton *, gpointer) {
  if (!running) return;
  running->stopped = true;
  group_run_kill(running->run);
}

gboolean tool_timeout(gpointer) {
  running->timer = 0;
  running->timed_out = true;
  group_run_kill(running->run);
  return G_SOURCE_REMOVE;
}

// Step 2 of the end: the temporary path replaced by the document's name.
void temp_path_replace(ToolJob *job, std::string &text) {
  if (job->temp_file.empty()) return;
  char *base = g_path_get_basename(job->temp_file.c_str());
  std::string name = job->doc ? job->doc->display_name : base;
  g_free(base);
  for (size_t at = 0; (at = text.find(job->temp_file, at)) != std::string::npos; at += name.size())
    text.replace(at, job->temp_file.size(), name);
}

std::string doc_name(ToolJob *job) {
  return job->doc ? job->doc->display_name : "";
}

void check_finished(ToolJob *job, bool success, const std::string &combined, const std::string &status) {
  std::string trimmed = combined;
  g_strstrip(trimmed.data());
  trimmed.resize(strlen(trimmed.c_str()));
  if (success && trimmed.empty()) {
    status_message(_("Check: no problems found"));
    if (!panel.doc || panel.doc == job->doc) output_panel_show(false);
    return;
  }
  char *title = g_strdup_printf(_("Check: %s"), job->label.c_str());
  std::string text = success ? trimmed : combined;
  output_panel_fill(title, text.empty() ? status : text, job->doc, doc_name(job));
  g_free(title);
}

void format_finished(ToolJob *job, bool success, const std::string &combined, const std::string &err,
                     const std::string &status) {
  char *bytes = nullptr;
  gsize length = 0;
  if (success && job->doc && g_file_get_contents(job->temp_file.c_str(), &bytes, &length, nullptr)) {
    char *valid = g_utf8_make_valid(bytes, static_cast<gssize>(length));
    std::string text = valid;
    g_free(valid);
    g_free(bytes);
    if (text == document_text(job->doc)) {
      status_message(_("Format: nothing to change"));
    } else {
      buffer_replace_by_diff(job->doc, text, false);
      status_message(_("Formatted"));
    }
    if (!err.empty()) output_panel_fill(job->label, err, job->doc, doc_name(job));
    return;
  }
  char *title = g_strdup_printf(_("Format: %s"), job->label.c_str());
  output_panel_fill(title, combined.empty() ? status : combined, job->doc, doc_name(job));
  g_free(title);
}

// replace and insert: the output into the document.
void output_into_document(ToolJob *job, const std::string &out, const std::string &err) {
  Document *doc = job->doc;
  bool replace = job->output == "replace";
  if (!doc) return;
  if (doc->read_only) {
    status_message(_("Read only"));
    return;
  }
  std::string text = tool_output_text(out, replace, job->input_newline);
  GtkTextBuffer *buffer = doc->buffer;
  if (replace && job->whole) {
    if (text == document_text(doc))
      status_message(_("Nothing to change"));
    else
      buffer_replace_by_diff(doc, text, false);
  } else if (replace && job->start) {
    if (text == range_text(buffer, job->start, job->end)) {
      status_message(_("Nothing to change"));
    } else {
      GtkTextIter a, b;
      gtk_text_buffer_get_iter_at_mark(buffer, &a, job->start);
      gtk_text_buffer_get_iter_at_mark(buffer, &b, job->end);
      gtk_text_buffer_begin_user_action(buffer);
      gtk_text_buffer_delete(buffer, &a, &b);
      int from = gtk_text_iter_get_offset(&a);
      gtk_text_buffer_insert(buffer, &a, text.data(), static_cast<int>(text.size()));
      gtk_text_buffer_end_user_action(buffer);
      GtkTextIter s;
      gtk_text_buffer_get_iter_at_offset(buffer, &s, from);
      gtk_text_buffer_select_range(buffer, &s, &a);
    }
  } else {
    // insert, and replace without an input range (input none): at the cursor.
    GtkTextIter a, b;
    gtk_text_buffer_get_selection_bounds(buffer, &a, &b);
    gtk_text_buffer_begin_user_action(buffer);
    gtk_text_buffer_insert(buffer, &a, text.data(), static_cast<int>(text.size()));
    gtk_text_buffer_end_user_action(buffer);
  }
  if (!err.empty()) status_message(err.c_str());
}

void user_finished(ToolJob *job, bool success, const GroupRunResult &r, const std::string &combined,
                   const std::string &status) {
  const std::string &mode = job->output;
  if (success || mode == "panel") {
    if (mode == "panel") {
      std::string text = combined;
      if (!status.empty()) text += (text.empty() || text.back() == '\n' ? "" : "\n") + ("[" + status + "]");
      output_panel_fill(job->label, text, job->doc, doc_name(job));
    } else if (mode == "message") {
      std::string first = r.out.substr(0, r.out.find('\n'));
      std::string err = r.err;
      g_strstrip(err.data());
      err.resize(strlen(err.c_str()));
      status_message((!first.empty() ? first : !err.empty() ? err : job->label).c_str());
    } else if (mode == "replace" || mode == "insert") {
      output_into_document(job, r.out, r.err);
    }
    return;
  }
  if (!combined.empty()) output_panel_fill(job->label, combined, job->doc, doc_name(job));
  if (!status.empty()) status_message(status.c_str());
}

void tool_finished(const GroupRunResult &result, void *data) {
  auto *job = static_cast<ToolJob *>(data);
  running = nullptr;
  job->run = nullptr;
  if (!window()) {
    tool_job_free(job);
    return;
  }
  tools_busy_set(false);
  gtk_label_set_text(GTK_LABEL(edit.win.message_label), "");
  GroupRunResult r = result;
  bool success = r.error.empty() && r.exited && r.status == 0;
  if (job->kind != job_user) {
    temp_path_replace(job, r.out);
    temp_path_replace(job, r.err);
  }
  std::string combined = tool_combined_text(r.out, r.err);
  std::string status =
      tool_status_text(job->label, {job->timed_out, job->stopped, r.error, r.exited, r.status}, timeout_s);
  if (job->kind == job_check)
    check_finished(job, success, combined, status);
  else if (job->kind == job_format)
    format_finished(job, success, combined, r.err, status);
  else
    user_finished(job, success, r, combined, status);
  tool_job_free(job);
}

std::vector<std::pair<std::string, std::string>> run_variables(Document *doc) {
  char *path = doc->file ? g_file_get_path(doc->file) : nullptr;
  GtkTextIter it;
  gtk_text_buffer_get_iter_at_mark(doc->buffer, &it, gtk_text_buffer_get_insert(doc->buffer));
  std::vector<std::pair<std::string, std::string>> vars = {
      {"OMBEL_EDIT_FILE", path ? path : ""},
      {"OMBEL_EDIT_LINE", std::to_string(gtk_text_iter_get_line(&it) + 1)},
      {"OMBEL_EDIT_COLUMN", std::to_string(gtk_text_iter_get_line_offset(&it) + 1)},
      {"OMBEL_EDIT_SYNTAX", doc->syntax ? doc->syntax->name : ""},
  };
  g_free(path);
  return vars;
}

void tool_spawn(ToolJob *job, const std::vector<std::string> &argv, const std::string &cwd,
                const std::string &input, Document *doc) {
  workdir = cwd;
  if (debug_enabled()) diag("run %s (cwd %s)", argv[0].c_str(), cwd.empty() ? "." : cwd.c_str());
  std::string error;
  job->run = group_run_start(argv, cwd, run_variables(doc), input, tool_finished, job, &error);
  if (!job->run) {
    status_printf("%s: %s", job->label.c_str(), error.c_str());
    tool_job_free(job);
    return;
  }
  job->timer = g_timeout_add_seconds(timeout_s, tool_timeout, nullptr);
  running = job;
  tools_busy_set(true);
  status_printf(_("Running %s\u2026"), job->label.c_str());
}

bool tool_busy_check() {
  if (!running) return true;
  status_message(_("An action is already running"));
  return false;
}

// Check and Format step 4: the document's text in a file of its name in a
// new temporary folder.
bool temp_copy_make(ToolJob *job, Document *doc) {
  GError *error = nullptr;
  char *folder = g_dir_make_tmp("ombel-edit-XXXXXX", &error);
  if (folder) {
    job->temp_folder = folder;
    job->temp_file = job->temp_folder + "/" + doc->display_name;
    g_free(folder);
    std::string text = document_text(doc);
    if (g_file_set_contents(job->temp_file.c_str(), text.data(), static_cast<gssize>(text.size()), &error))
      return true;
    job->temp_file.clear();
  }
  status_printf(_("%s: cannot make a temporary copy: %s"), job->label.c_str(), error->message);
  g_error_free(error);
  return false;
}

void tool_run_check_format(int kind) {
  Document *doc = current_document();
  if (!doc || !doc->syntax || !tool_busy_check()) return;
  syntax_load_rules(*doc->syntax);
  const std::string &command = kind == job_check ? doc->syntax->linter : doc->syntax->formatter;
  if (command.empty()) {
    status_message(kind == job_check ? _("No checker for this syntax") : _("No formatter for this syntax"));
    return;
  }
  if (kind == job_format && doc->read_only) {
    status_message(_("Read only"));
    return;
  }
  int argc = 0;
  char **words = nullptr;
  if (!g_shell_parse_argv(command.c_str(), &argc, &words, nullptr)) return;
  auto *job = new ToolJob;
  job->kind = kind;
  job->label = words[0];
  job->doc = doc;
  std::vector<std::string> argv(words, words + argc);
  g_strfreev(words);
  if (!temp_copy_make(job, doc)) {
    tool_job_free(job);
    return;
  }
  argv.push_back(job->temp_file);
  tool_spawn(job, argv, tool_workdir(doc), "", doc);
}

const Tool *tool_named(const std::string &file_name) {
  for (const Tool &t : tools)
    if (t.file_name == file_name) return &t;
  return nullptr;
}

// User tool step 4: the input range and its marks.
std::string user_input(ToolJob *job, const Tool &tool, Document *doc) {
  if (tool.input == "none") return "";
  GtkTextBuffer *buffer = doc->buffer;
  GtkTextIter a, b;
  bool selection = tool.input != "document" && !doc->markdown_shown &&
                   gtk_text_buffer_get_selection_bounds(buffer, &a, &b);
  if (!selection) {
    gtk_text_buffer_get_bounds(buffer, &a, &b);
    job->whole = true;
  }
  job->start = gtk_text_buffer_create_mark(buffer, nullptr, &a, TRUE);
  job->end = gtk_text_buffer_create_mark(buffer, nullptr, &b, FALSE);
  std::string input = range_text(buffer, job->start, job->end);
  job->input_newline = !input.empty() && input.back() == '\n';
  return input;
}

void tool_run_user(const std::string &file_name) {
  Document *doc = current_document();
  if (!doc || !tool_busy_check()) return;
  const Tool *tool = tool_named(file_name);
  if (!tool) return;
  if (!tool_for_syntax(*tool, doc->syntax ? doc->syntax->name : "")) {
    status_printf(_("%s is not for this syntax"), tool->name.c_str());
    return;
  }
  if (tool->output == "replace" || tool->output == "insert") {
    if (doc->read_only) {
      status_message(_("Read only"));
      return;
    }
    if (doc->markdown_shown) {
      status_message(_("Switch to the source to edit (Ctrl+E)"));
      return;
    }
  }
  auto *job = new ToolJob;
  job->label = tool->name;
  job->output = tool->output;
  job->doc = doc;
  std::string input = user_input(job, *tool, doc);
  tool_spawn(job, {tool->path}, tool_workdir(doc), input, doc);
}

void act_check(GSimpleAction *, GVariant *, gpointer) {
  tool_run_check_format(job_check);
}

void act_format(GSimpleAction *, GVariant *, gpointer) {
  tool_run_check_format(job_format);
}

void act_tool(GSimpleAction *, GVariant *param, gpointer) {
  tool_run_user(g_variant_get_string(param, nullptr));
}

void act_panel(GSimpleAction *, GVariant *, gpointer) {
  output_panel_show(!gtk_widget_get_visible(edit.win.panel));
}

void act_tools_folder(GSimpleAction *, GVariant *, gpointer) {
  std::string folder = tools_folder_path();
  GError *error = nullptr;
  if (g_mkdir_with_parents(folder.c_str(), 0755) != 0) {
    status_message(g_strerror(errno));
    return;
  }
  char *uri = g_filename_to_uri(folder.c_str(), nullptr, nullptr);
  if (!gtk_show_uri_on_window(GTK_WINDOW(window()), uri, GDK_CURRENT_TIME, &error)) {
    status_message(error->message);
    g_error_free(error);
  }
  g_free(uri);
}

void act_tools_reload(GSimpleAction *, GVariant *, gpointer) {
  edit_tools_reload();
  tools_menu_rebuild();
  char *text = g_strdup_printf(_("%u tools"), unsigned(tools.size()));
  status_message(text);
  g_free(text);
}

const GActionEntry tool_actions[] = {
    {"check", act_check, nullptr, nullptr, nullptr, {}},
    {"format", act_format, nullptr, nullptr, nullptr, {}},
    {"tool", act_tool, "s", nullptr, nullptr, {}},
    {"panel", act_panel, nullptr, "false", nullptr, {}},
    {"tools-folder", act_tools_folder, nullptr, nullptr, nullptr, {}},
    {"tools-reload", act_tools_reload, nullptr, nullptr, nullptr, {}},
};

GtkWidget *panel_header() {
  GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_container_set_border_width(GTK_CONTAINER(row), 2);
  gtk_widget_set_margin_start(row, 6);
  panel.title = gtk_label_new("");
  gtk_label_set_xalign(GTK_LABEL(panel.title), 0.0);
  gtk_label_set_ellipsize(GTK_LABEL(panel.title), PANGO_ELLIPSIZE_END);
  gtk_style_context_add_class(gtk_widget_get_style_context(panel.title), "dim-label");
  gtk_box_pack_start(GTK_BOX(row), panel.title, TRUE, TRUE, 0);
  panel.stop = gtk_button_new_with_mnemonic(_("_Stop"));
  g_signal_connect(panel.stop, "clicked", G_CALLBACK(tool_stop_clicked), nullptr);
  GtkWidget *close = gtk_button_new_from_icon_name("window-close-symbolic", GTK_ICON_SIZE_MENU);
  gtk_button_set_relief(GTK_BUTTON(close), GTK_RELIEF_NONE);
  gtk_widget_set_tooltip_text(close, _("Close the panel (Escape)"));
  g_signal_connect(close, "clicked", G_CALLBACK(output_panel_close), nullptr);
  gtk_box_pack_end(GTK_BOX(row), close, FALSE, FALSE, 0);
  gtk_box_pack_end(GTK_BOX(row), panel.stop, FALSE, FALSE, 0);
  gtk_widget_show_all(row);
  gtk_widget_set_visible(panel.stop, running != nullptr);
  return row;
}

GtkWidget *panel_text_view() {
  panel.view = gtk_text_view_new();
  GtkTextView *tv = GTK_TEXT_VIEW(panel.view);
  gtk_text_view_set_editable(tv, FALSE);
  gtk_text_view_set_monospace(tv, TRUE);
  gtk_text_view_set_left_margin(tv, 8);
  gtk_text_view_set_wrap_mode(tv, GTK_WRAP_WORD_CHAR);
  gtk_text_buffer_create_tag(gtk_text_view_get_buffer(tv), "link", "underline", PANGO_UNDERLINE_SINGLE,
                             nullptr);
  gtk_widget_add_events(panel.view, GDK_POINTER_MOTION_MASK);
  g_signal_connect(panel.view, "motion-notify-event", G_CALLBACK(output_panel_motion), nullptr);
  g_signal_connect(panel.view, "button-release-event", G_CALLBACK(output_panel_click), nullptr);
  g_signal_connect(panel.view, "key-press-event", G_CALLBACK(output_panel_key), nullptr);
  GtkWidget *scroll = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_min_content_height(GTK_SCROLLED_WINDOW(scroll), 140);
  gtk_container_add(GTK_CONTAINER(scroll), panel.view);
  gtk_widget_show_all(scroll);
  return scroll;
}

GMenu *menu_section(const std::vector<std::pair<std::string, std::string>> &items) {
  GMenu *section = g_menu_new();
  for (const auto &[label, detailed] : items) g_menu_append(section, label.c_str(), detailed.c_str());
  return section;
}

void section_add(GMenu *menu, GMenu *section) {
  if (g_menu_model_get_n_items(G_MENU_MODEL(section)) > 0)
    g_menu_append_section(menu, nullptr, G_MENU_MODEL(section));
  g_object_unref(section);
}

std::string tool_detailed_action(const std::string &file_name) {
  char *name = g_action_print_detailed_name("win.tool", g_variant_new_string(file_name.c_str()));
  std::string out = name;
  g_free(name);
  return out;
}

}  // namespace

void tool_actions_add(GtkApplicationWindow *window) {
  g_action_map_add_action_entries(G_ACTION_MAP(window), tool_actions, G_N_ELEMENTS(tool_actions), nullptr);
}

void output_panel_build() {
  GtkWidget *box = edit.win.panel;
  gtk_box_pack_start(GTK_BOX(box), gtk_separator_new(GTK_ORIENTATION_HORIZONTAL), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), panel_header(), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), panel_text_view(), TRUE, TRUE, 0);
  GList *kids = gtk_container_get_children(GTK_CONTAINER(box));
  for (GList *k = kids; k; k = k->next) gtk_widget_show(GTK_WIDGET(k->data));
  g_list_free(kids);
}

void output_panel_show(bool shown) {
  if (!edit.win.panel) return;
  gtk_widget_set_visible(edit.win.panel, shown);
  g_simple_action_set_state(action("panel"), g_variant_new_boolean(shown));
}

void output_panel_fill(const std::string &title, const std::string &text, Document *doc,
                       const std::string &name) {
  panel.links = output_links_find(text, name, workdir);
  gtk_label_set_text(GTK_LABEL(panel.title), title.c_str());
  panel.doc = doc;
  panel_text_set(text);
  panel_debug(title, text);
  output_panel_show(true);
}

void edit_tools_reload() {
  tools.clear();
  std::string user = tools_folder_path(), data = edit_data_path("tools");
  tools_load_folder(user, tools);
  tools_load_folder(data, tools);
  for (const Tool &t : tools) {
    if (t.key.empty()) continue;
    const char *keys[] = {t.key.c_str(), nullptr};
    gtk_application_set_accels_for_action(edit.app, tool_detailed_action(t.file_name).c_str(), keys);
  }
  if (debug_enabled()) diag("%u tools (%s, %s)", unsigned(tools.size()), user.c_str(), data.c_str());
}

void tools_menu_rebuild() {
  GMenu *menu = edit.win.tools_menu;
  if (!menu) return;
  g_menu_remove_all(menu);
  Document *doc = current_document();
  Syntax *syntax = doc ? doc->syntax : nullptr;
  if (syntax) syntax_load_rules(*syntax);
  std::vector<std::pair<std::string, std::string>> first;
  if (syntax && !syntax->linter.empty()) first.push_back({_("_Check"), "win.check"});
  if (syntax && !syntax->formatter.empty()) first.push_back({_("_Format"), "win.format"});
  section_add(menu, menu_section(first));
  tools_sort(tools);
  std::vector<std::pair<std::string, std::string>> own;
  for (const Tool &t : tools)
    if (tool_for_syntax(t, syntax ? syntax->name : ""))
      own.push_back({t.name, tool_detailed_action(t.file_name)});
  section_add(menu, menu_section(own));
  section_add(menu, menu_section({{_("Output _Panel"), "win.panel"},
                                  {_("Open the Tools _Folder"), "win.tools-folder"},
                                  {_("_Reload the Tools"), "win.tools-reload"}}));
}

void tools_document_freed(Document *doc) {
  if (panel.doc == doc) panel.doc = nullptr;
  if (running && running->doc == doc) {
    running->doc = nullptr;
    running->start = running->end = nullptr;
  }
}

void tools_quit() {
  if (running) group_run_kill(running->run);
  panel = Panel{};
}
