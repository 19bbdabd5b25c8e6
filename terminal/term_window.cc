#include "term_window.h"

#include <gdk/gdkkeysyms.h>
#include <glib/gi18n-lib.h>
#include <glib-unix.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vte/vte.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

#include "agent_actions.h"
#include "agents.h"
#include "blocks.h"
#include "config.h"
#include "ctl_server.h"
#include "diag.h"
#include "help_dialog.h"
#include "keys.h"
#include "pane.h"
#include "pane_tree.h"
#include "status.h"
#include "term_util.h"
#include "window_logic.h"
#include "xdg.h"

struct TermWindow {
  GtkWidget *window = nullptr;
  PaneTree *tree = nullptr;
  TermConfig *cfg = nullptr;
  GtkWidget *search_bar = nullptr, *search_entry = nullptr;
  AgentList agents;
  std::string base_title;
  guint status_tick = 0;
  GtkWidget *close_dialog = nullptr;
  GtkWidget *help_dialog = nullptr;
  bool fullscreen = false;
  std::vector<guint> signal_sources;
};

namespace {

TermWindow *current_window = nullptr;

// Keeps *slot equal to obj until obj goes.
template <typename T>
void weak_set(T **slot, T *obj) {
  *slot = obj;
  if (obj) g_object_add_weak_pointer(G_OBJECT(obj), reinterpret_cast<gpointer *>(slot));
}
template <typename T>
void weak_clear(T **slot) {
  if (*slot) g_object_remove_weak_pointer(G_OBJECT(*slot), reinterpret_cast<gpointer *>(slot));
  *slot = nullptr;
}

VteTerminal *active_pane(TermWindow *w) {
  return w->tree ? pane_active(w->tree) : nullptr;
}

// ---- title

void update_title(TermWindow *w) {
  VteTerminal *term = active_pane(w);
  const char *program = term ? vte_terminal_get_window_title(term) : nullptr;
  std::string title = window_title(program ? program : "", w->base_title);
  if (w->window) gtk_window_set_title(GTK_WINDOW(w->window), title.c_str());
}

// ---- search bar

bool search_open(TermWindow *w) {
  return gtk_search_bar_get_search_mode(GTK_SEARCH_BAR(w->search_bar));
}

void search_set(TermWindow *w, bool open) {
  gtk_search_bar_set_search_mode(GTK_SEARCH_BAR(w->search_bar), open);
}

void on_search_mode(GObject *, GParamSpec *, TermWindow *w) {
  if (search_open(w)) {
    gtk_widget_grab_focus(w->search_entry);
    diag_debug("search show");
    return;
  }
  if (VteTerminal *term = active_pane(w)) gtk_widget_grab_focus(GTK_WIDGET(term));
  diag_debug("search hide");
}

void search_active(TermWindow *w) {
  const char *text = gtk_entry_get_text(GTK_ENTRY(w->search_entry));
  VteTerminal *term = active_pane(w);
  if (term && *text) pane_search(term, text);
}

void on_search_changed(GtkEditable *, TermWindow *w) {
  search_active(w);
}

gboolean on_search_key(GtkWidget *, GdkEventKey *event, TermWindow *w) {
  VteTerminal *term = active_pane(w);
  if (event->keyval == GDK_KEY_Escape) {
    search_set(w, false);
    return TRUE;
  }
  if (event->keyval != GDK_KEY_Return && event->keyval != GDK_KEY_KP_Enter) return FALSE;
  if (term && (event->state & GDK_SHIFT_MASK))
    pane_search_previous(term);
  else if (term)
    pane_search_next(term);
  return TRUE;
}

// ---- fullscreen

void fullscreen_toggle(TermWindow *w) {
  w->fullscreen = !w->fullscreen;
  if (w->fullscreen)
    gtk_window_fullscreen(GTK_WINDOW(w->window));
  else
    gtk_window_unfullscreen(GTK_WINDOW(w->window));
  diag_debug("fullscreen %s", w->fullscreen ? "on" : "off");
}

// ---- close confirmation

struct CloseRequest {
  TermWindow *w;
  VteTerminal *term;  // weak; null for the whole window
  bool whole;
};

void close_now(TermWindow *w, VteTerminal *term, bool whole) {
  if (whole) {
    if (w->window) gtk_widget_destroy(w->window);
  } else if (term && w->tree) {
    pane_close(w->tree, term);
  }
}

std::string running_names(TermWindow *w, VteTerminal *term) {
  std::vector<VteTerminal *> panes = term ? std::vector<VteTerminal *>{term} : pane_list(w->tree);
  std::string out;
  for (VteTerminal *pane : panes) {
    std::string name;
    if (!pane_child_running(pane, &name)) continue;
    out += (out.empty() ? "" : ", ") + (name.empty() ? std::string("?") : name);
  }
  return out;
}

void close_request_free(gpointer data) {
  auto *req = static_cast<CloseRequest *>(data);
  weak_clear(&req->term);
  delete req;
}

void on_close_response(GtkDialog *dialog, int response, CloseRequest *req) {
  TermWindow *w = req->w;
  bool whole = req->whole;
  VteTerminal *term = req->term;
  weak_clear(&w->close_dialog);
  gtk_widget_destroy(GTK_WIDGET(dialog));  // frees req
  if (response == GTK_RESPONSE_ACCEPT && (whole || term)) close_now(w, term, whole);
}

// A modal question over the window; "Cancel" is the default.
GtkWidget *question_dialog(TermWindow *w, GtkMessageType type, const std::string &primary,
                           const std::string &secondary, const char *accept_label) {
  GtkWidget *dialog = gtk_message_dialog_new(
      GTK_WINDOW(w->window), static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      type, GTK_BUTTONS_NONE, "%s", primary.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", secondary.c_str());
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), "Cancel", GTK_RESPONSE_CANCEL, accept_label, GTK_RESPONSE_ACCEPT,
                         nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  gtk_window_set_title(GTK_WINDOW(dialog), primary.c_str());
  return dialog;
}

// term null: the whole window.
void confirm_close(TermWindow *w, VteTerminal *term) {
  if (w->close_dialog) {
    gtk_window_present(GTK_WINDOW(w->close_dialog));
    return;
  }
  if (!w->tree) return;
  std::string names = w->cfg->confirm_close ? running_names(w, term) : "";
  if (names.empty()) {
    close_now(w, term, term == nullptr);
    return;
  }
  GtkWidget *dialog = question_dialog(w, GTK_MESSAGE_QUESTION, term ? "Close this pane?" : "Close JovTerm?",
                                      "Still running: " + names + ". It will be stopped.", "Close");
  auto *req = new CloseRequest{w, nullptr, term == nullptr};
  weak_set(&req->term, term);
  weak_set(&w->close_dialog, dialog);
  g_object_set_data_full(G_OBJECT(dialog), "jovterm-close", req, close_request_free);
  g_signal_connect(dialog, "response", G_CALLBACK(on_close_response), req);
  gtk_widget_show_all(dialog);
}

// ---- paste

struct PasteRequest {
  TermWindow *w;
  VteTerminal *term;  // weak
  std::string original, cleaned;
};

void paste_free(gpointer data) {
  auto *req = static_cast<PasteRequest *>(data);
  weak_clear(&req->term);
  delete req;
}

void paste_finish(PasteRequest *req) {
  if (req->term) {
    GtkClipboard *clip = gtk_widget_get_clipboard(GTK_WIDGET(req->term), GDK_SELECTION_CLIPBOARD);
    if (req->cleaned != req->original)
      gtk_clipboard_set_text(clip, req->cleaned.c_str(), static_cast<gint>(req->cleaned.size()));
    vte_terminal_paste_clipboard(req->term);
  }
}

// A shell at its prompt that runs every pasted line at once.
bool paste_needs_question(VteTerminal *term, const std::string &text) {
  if (text.find('\n') == std::string::npos) return false;
  const char *shell = pane_text(term, pane_key::shell);
  if (!shell || pane_int(term, pane_key::pid) <= 0 || pane_child_running(term)) return false;
  return paste_shell_runs_lines(path_basename(shell));
}

void on_paste_response(GtkDialog *dialog, int response, PasteRequest *req) {
  if (response == GTK_RESPONSE_ACCEPT) paste_finish(req);
  gtk_widget_destroy(GTK_WIDGET(dialog));  // frees req
}

void paste_ask(PasteRequest *req) {
  unsigned lines = paste_line_count(req->cleaned);
  std::string primary = "Paste " + std::to_string(lines) + " lines into the shell?";
  std::string secondary = std::string("This shell runs each line as soon as it is pasted.") + "\n\n" +
                          paste_preview(req->cleaned);
  GtkWidget *dialog = question_dialog(req->w, GTK_MESSAGE_WARNING, primary, secondary, "Paste");
  diag_debug("paste: confirm %u lines", lines);
  g_object_set_data_full(G_OBJECT(dialog), "jovterm-paste", req, paste_free);
  g_signal_connect(dialog, "response", G_CALLBACK(on_paste_response), req);
  gtk_widget_show_all(dialog);
}

void on_clipboard_text(GtkClipboard *, const gchar *text, gpointer data) {
  auto *req = static_cast<PasteRequest *>(data);
  if (!text || !req->term || !req->w->window) return paste_free(req);
  req->original = text;
  req->cleaned = paste_clean(req->original);
  if (req->cleaned.empty() || req->cleaned.size() > paste_max_bytes) {
    if (!req->cleaned.empty())
      diag_debug("paste too large (%lu bytes)", static_cast<unsigned long>(req->cleaned.size()));
    return paste_free(req);
  }
  if (paste_needs_question(req->term, req->cleaned)) return paste_ask(req);
  paste_finish(req);
  paste_free(req);
}

void paste_into(TermWindow *w, VteTerminal *term) {
  if (!term) return;
  auto *req = new PasteRequest{w, nullptr, {}, {}};
  weak_set(&req->term, term);
  GtkClipboard *clip = gtk_widget_get_clipboard(GTK_WIDGET(term), GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_request_text(clip, on_clipboard_text, req);
}

// ---- copy

void copy_selection(VteTerminal *term) {
  if (term) vte_terminal_copy_clipboard_format(term, VTE_FORMAT_TEXT);
}

// Lines of a text: its newlines plus one, 0 when empty.
int text_lines(const std::string &text) {
  return text.empty() ? 0 : static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
}

void copy_scrollback(TermWindow *w, VteTerminal *term) {
  if (!term) return;
  std::string text = pane_tail_text(term, w->cfg->capture_lines);
  GtkClipboard *clip = gtk_widget_get_clipboard(GTK_WIDGET(term), GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_set_text(clip, text.c_str(), static_cast<gint>(text.size()));
  gchar *flash = g_strdup_printf(_("scrollback copied: %d lines"), text_lines(text));
  status_flash(term, flash);
  g_free(flash);
  diag_debug("scrollback copy (%lu bytes)", static_cast<unsigned long>(text.size()));
}

// ---- opening matches

void open_url(const std::string &url) {
  const char *browser = getenv("BROWSER");
  int argc = 0;
  gchar **words = nullptr;
  if (browser && *browser && g_shell_parse_argv(browser, &argc, &words, nullptr)) {
    std::vector<char *> argv(words, words + argc);
    argv.push_back(const_cast<char *>(url.c_str()));
    argv.push_back(nullptr);
    GError *error = nullptr;
    if (!g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                       &error)) {
      diag("%s: %s", words[0], error->message);
      g_error_free(error);
    }
    g_strfreev(words);
    return;
  }
  GError *error = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
    diag("open %s: %s", url.c_str(), error->message);
    g_error_free(error);
  }
}

bool is_regular_file(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void open_file_line(TermWindow *w, VteTerminal *term, const std::string &match) {
  std::optional<FileLine> fl = file_line_split(match);
  if (!fl) return;
  std::string path = file_line_resolve(fl->path, pane_cwd(term).value_or(home_dir()));
  std::string editor = editor_choose(w->cfg);
  std::optional<Argv> argv = is_regular_file(path) ? editor_argv(editor, fl->line, path) : std::nullopt;
  if (!argv) {
    diag_debug("open %s: no such file", path.c_str());
    return;
  }
  diag_debug("open %s +%s with %s", path.c_str(), fl->line.c_str(), editor.c_str());
  pane_split(w->tree, GTK_ORIENTATION_HORIZONTAL, argv);
}

// The match under the click: true when there was one.
bool open_match_at(TermWindow *w, VteTerminal *term, GdkEventButton *event) {
  int tag = -1;
  gchar *match = vte_terminal_match_check_event(term, reinterpret_cast<GdkEvent *>(event), &tag);
  if (!match) return false;
  std::string text = match;
  g_free(match);
  gtk_widget_grab_focus(GTK_WIDGET(term));
  if (tag == pane_int(term, pane_key::match_url) - 1)
    open_url(text);
  else if (tag == pane_int(term, pane_key::match_file) - 1)
    open_file_line(w, term, text);
  return true;
}

// ---- actions

using ActionFn = void (*)(TermWindow *w, VteTerminal *term);

void do_copy(TermWindow *, VteTerminal *t) {
  copy_selection(t);
}
void do_paste(TermWindow *w, VteTerminal *t) {
  paste_into(w, t);
}
void do_quit(TermWindow *w, VteTerminal *) {
  confirm_close(w, nullptr);
}
void do_find(TermWindow *w, VteTerminal *) {
  search_set(w, !search_open(w));
}
void do_split_side(TermWindow *w, VteTerminal *) {
  pane_split(w->tree, GTK_ORIENTATION_HORIZONTAL, std::nullopt);
}
void do_split_stacked(TermWindow *w, VteTerminal *) {
  pane_split(w->tree, GTK_ORIENTATION_VERTICAL, std::nullopt);
}
void do_close(TermWindow *w, VteTerminal *t) {
  if (t) confirm_close(w, t);
}
void do_zoom(TermWindow *w, VteTerminal *t) {
  pane_zoom_toggle(w->tree);
  if (t) status_refresh(t);
}
void do_equalize(TermWindow *w, VteTerminal *) {
  panes_equalize(w->tree);
}
void do_focus_left(TermWindow *w, VteTerminal *) {
  pane_focus_direction(w->tree, PANE_LEFT);
}
void do_focus_right(TermWindow *w, VteTerminal *) {
  pane_focus_direction(w->tree, PANE_RIGHT);
}
void do_focus_up(TermWindow *w, VteTerminal *) {
  pane_focus_direction(w->tree, PANE_UP);
}
void do_focus_down(TermWindow *w, VteTerminal *) {
  pane_focus_direction(w->tree, PANE_DOWN);
}
void do_resize_left(TermWindow *w, VteTerminal *) {
  pane_resize_border(w->tree, PANE_LEFT);
}
void do_resize_right(TermWindow *w, VteTerminal *) {
  pane_resize_border(w->tree, PANE_RIGHT);
}
void do_resize_up(TermWindow *w, VteTerminal *) {
  pane_resize_border(w->tree, PANE_UP);
}
void do_resize_down(TermWindow *w, VteTerminal *) {
  pane_resize_border(w->tree, PANE_DOWN);
}
void do_prompt_prev(TermWindow *, VteTerminal *t) {
  if (t) prompt_prev(t);
}
void do_prompt_next(TermWindow *, VteTerminal *t) {
  if (t) prompt_next(t);
}
void do_agent(TermWindow *w, VteTerminal *) {
  agent_split(w->tree, w->agents, std::nullopt);
}
void do_send_to_agent(TermWindow *w, VteTerminal *t) {
  send_to_agent(w->tree, t);
}
void do_explain(TermWindow *w, VteTerminal *t) {
  explain(w->tree, t);
}
void do_copy_scrollback(TermWindow *w, VteTerminal *t) {
  copy_scrollback(w, t);
}
void do_font_bigger(TermWindow *w, VteTerminal *) {
  pane_font_bigger(w->tree);
}
void do_font_smaller(TermWindow *w, VteTerminal *) {
  pane_font_smaller(w->tree);
}
void do_font_reset(TermWindow *w, VteTerminal *) {
  pane_font_normal(w->tree);
}
void do_fullscreen(TermWindow *w, VteTerminal *) {
  fullscreen_toggle(w);
}
void do_help(TermWindow *w, VteTerminal *) {
  keys_dialog_show(GTK_WINDOW(w->window), w->cfg->keys, &w->help_dialog);
}

// In the order of KeyAction.
const ActionFn action_table[ACTION_COUNT] = {
    do_copy,         do_paste,       do_quit,         do_find,       do_split_side,      do_split_stacked,
    do_close,        do_zoom,        do_equalize,     do_focus_left, do_focus_right,     do_focus_up,
    do_focus_down,   do_resize_left, do_resize_right, do_resize_up,  do_resize_down,     do_prompt_prev,
    do_prompt_next,  do_agent,       do_send_to_agent, do_explain,  do_copy_scrollback, do_font_bigger,
    do_font_smaller, do_font_reset,  do_fullscreen,   do_help,
};

void run_action(TermWindow *w, int action) {
  if (w->tree && action >= 0 && action < ACTION_COUNT) action_table[action](w, active_pane(w));
}

// ---- context menu

struct MenuContext {
  TermWindow *w;
  VteTerminal *term;  // weak
};

void menu_context_free(gpointer data) {
  auto *ctx = static_cast<MenuContext *>(data);
  weak_clear(&ctx->term);
  delete ctx;
}

MenuContext *menu_context_of(GtkWidget *item) {
  return static_cast<MenuContext *>(g_object_get_data(G_OBJECT(item), "jovterm-menu"));
}

void on_menu_copy(GtkWidget *item) {
  copy_selection(menu_context_of(item)->term);
}
void on_menu_paste(GtkWidget *item) {
  MenuContext *ctx = menu_context_of(item);
  paste_into(ctx->w, ctx->term);
}
void on_menu_select_all(GtkWidget *item) {
  if (VteTerminal *t = menu_context_of(item)->term) vte_terminal_select_all(t);
}
void on_menu_copy_scrollback(GtkWidget *item) {
  MenuContext *ctx = menu_context_of(item);
  copy_scrollback(ctx->w, ctx->term);
}
void on_menu_fullscreen(GtkCheckMenuItem *item) {
  MenuContext *ctx = menu_context_of(GTK_WIDGET(item));
  if (gtk_check_menu_item_get_active(item) != ctx->w->fullscreen) fullscreen_toggle(ctx->w);
}

// Items that run a key action carry its number.
void on_menu_action(GtkWidget *item) {
  int action = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), "jovterm-action"));
  run_action(menu_context_of(item)->w, action);
}

GtkWidget *menu_add(GtkWidget *menu, MenuContext *ctx, GtkWidget *item, GCallback activate) {
  g_object_set_data(G_OBJECT(item), "jovterm-menu", ctx);
  if (activate)
    g_signal_connect(item, GTK_IS_CHECK_MENU_ITEM(item) ? "toggled" : "activate", activate, nullptr);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  return item;
}

void menu_item(GtkWidget *menu, MenuContext *ctx, const char *label, GCallback activate) {
  menu_add(menu, ctx, gtk_menu_item_new_with_label(label), activate);
}

void menu_action(GtkWidget *menu, MenuContext *ctx, const char *label, KeyAction action) {
  GtkWidget *item = gtk_menu_item_new_with_label(label);
  g_object_set_data(G_OBJECT(item), "jovterm-action", GINT_TO_POINTER(action));
  menu_add(menu, ctx, item, G_CALLBACK(on_menu_action));
}

void menu_separator(GtkWidget *menu) {
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
}

void on_menu_agent_split(GtkWidget *item) {
  MenuContext *ctx = menu_context_of(item);
  const char *name = static_cast<const char *>(g_object_get_data(G_OBJECT(item), "jovterm-agent-name"));
  if (ctx->w->tree && name) agent_split(ctx->w->tree, ctx->w->agents, std::string(name));
}
void on_menu_explain(GtkWidget *item) {
  MenuContext *ctx = menu_context_of(item);
  if (ctx->w->tree && ctx->term) explain(ctx->w->tree, ctx->term);
}
void on_menu_send(GtkWidget *item) {
  MenuContext *ctx = menu_context_of(item);
  if (ctx->w->tree && ctx->term) send_to_agent(ctx->w->tree, ctx->term);
}

void menu_agent_item(GtkWidget *menu, MenuContext *ctx, const std::string &label, const std::string &name) {
  GtkWidget *item = gtk_menu_item_new_with_label(label.c_str());
  g_object_set_data_full(G_OBJECT(item), "jovterm-agent-name", g_strdup(name.c_str()), g_free);
  menu_add(menu, ctx, item, G_CALLBACK(on_menu_agent_split));
}

void menu_agent_group(GtkWidget *menu, MenuContext *ctx) {
  const AgentList &agents = ctx->w->agents;
  if (agents.default_name) {
    menu_agent_item(menu, ctx, "Open Agent Split (" + *agents.default_name + ")", *agents.default_name);
    for (const std::string &name : agents.names)
      if (name != *agents.default_name) menu_agent_item(menu, ctx, "Agent Split: " + name, name);
  }
  menu_item(menu, ctx, "Copy Scrollback", G_CALLBACK(on_menu_copy_scrollback));
  menu_item(menu, ctx, "Explain Last Error", G_CALLBACK(on_menu_explain));
  GtkWidget *send = menu_add(menu, ctx, gtk_menu_item_new_with_label("Send to Agent"), G_CALLBACK(on_menu_send));
  bool can_send = ctx->term && vte_terminal_get_has_selection(ctx->term) && pane_agent(ctx->w->tree);
  gtk_widget_set_sensitive(send, can_send);
}

GtkWidget *context_menu(TermWindow *w, VteTerminal *term) {
  GtkWidget *menu = gtk_menu_new();
  auto *ctx = new MenuContext{w, nullptr};
  weak_set(&ctx->term, term);
  g_object_set_data_full(G_OBJECT(menu), "jovterm-menu", ctx, menu_context_free);
  menu_item(menu, ctx, "Copy", G_CALLBACK(on_menu_copy));
  menu_item(menu, ctx, "Paste", G_CALLBACK(on_menu_paste));
  menu_item(menu, ctx, "Select All", G_CALLBACK(on_menu_select_all));
  menu_separator(menu);
  menu_action(menu, ctx, "Find…", ACTION_FIND);
  menu_separator(menu);
  menu_action(menu, ctx, "Split Side by Side", ACTION_SPLIT_SIDE);
  menu_action(menu, ctx, "Split Stacked", ACTION_SPLIT_STACKED);
  menu_action(menu, ctx, "Close Pane", ACTION_CLOSE);
  menu_separator(menu);
  menu_agent_group(menu, ctx);
  menu_separator(menu);
  menu_action(menu, ctx, "Zoom In", ACTION_FONT_BIGGER);
  menu_action(menu, ctx, "Zoom Out", ACTION_FONT_SMALLER);
  menu_action(menu, ctx, "Normal Size", ACTION_FONT_RESET);
  menu_separator(menu);
  GtkWidget *full = gtk_check_menu_item_new_with_label("Fullscreen");
  gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(full), w->fullscreen);
  menu_add(menu, ctx, full, G_CALLBACK(on_menu_fullscreen));
  menu_action(menu, ctx, "Keyboard Shortcuts", ACTION_HELP);
  gtk_widget_show_all(menu);
  return menu;
}

gboolean destroy_later(gpointer widget) {
  gtk_widget_destroy(GTK_WIDGET(widget));
  return G_SOURCE_REMOVE;
}

// The menu goes once its item (if any) has run.
void on_menu_deactivate(GtkWidget *menu) {
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, destroy_later, g_object_ref(menu), g_object_unref);
}

void popup_menu(TermWindow *w, VteTerminal *term, GdkEventButton *event) {
  GtkWidget *menu = context_menu(w, term);
  gtk_menu_attach_to_widget(GTK_MENU(menu), w->window, nullptr);
  g_signal_connect(menu, "deactivate", G_CALLBACK(on_menu_deactivate), nullptr);
  diag_debug("popup menu");
  gtk_menu_popup_at_pointer(GTK_MENU(menu), reinterpret_cast<GdkEvent *>(event));
}

// ---- pane signals

gboolean on_pane_key(VteTerminal *term, GdkEventKey *event, TermWindow *w) {
  bool plain = !(event->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK));
  if (plain && event->keyval == GDK_KEY_Escape && search_open(w)) {
    search_set(w, false);
    return TRUE;
  }
  bool enter = event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter;
  if (plain && enter && agent_restart(term)) return TRUE;
  int action = keys_match(w->cfg->keys, event->keyval, event->state);
  if (action < 0 || !w->tree) return FALSE;
  run_action(w, action);
  return TRUE;
}

gboolean on_pane_button(VteTerminal *term, GdkEventButton *event, TermWindow *w) {
  if (event->type != GDK_BUTTON_PRESS || !w->tree) return FALSE;
  if (event->button == 1 && (event->state & GDK_CONTROL_MASK)) return open_match_at(w, term, event);
  if (event->button != 3) return FALSE;
  gtk_widget_grab_focus(GTK_WIDGET(term));
  popup_menu(w, term, event);
  return TRUE;
}

void on_pane_child_exited(VteTerminal *term, int status, TermWindow *w) {
  if (w->tree) status_child_exited(w->tree, term, status);
}

void on_pane_bell(VteTerminal *term, TermWindow *w) {
  if (w->tree) status_bell(w->tree, GTK_WINDOW(w->window), term);
}

void on_pane_title(VteTerminal *term, TermWindow *w) {
  if (term == active_pane(w)) update_title(w);
}

void mark_output(VteTerminal *term) {
  pane_set_int(term, pane_key::last_output, static_cast<int>(g_get_monotonic_time() / G_USEC_PER_SEC));
}

void on_pane_contents(VteTerminal *term, TermWindow *) {
  mark_output(term);
}

void on_pane_destroy(VteTerminal *term, TermWindow *) {
  ctl_emit(pane_int(term, pane_key::id), "close", -1, -1, nullptr);
}

void on_pane_created(VteTerminal *term, void *data) {
  auto *w = static_cast<TermWindow *>(data);
  g_signal_connect(term, "key-press-event", G_CALLBACK(on_pane_key), w);
  g_signal_connect(term, "button-press-event", G_CALLBACK(on_pane_button), w);
  g_signal_connect(term, "child-exited", G_CALLBACK(on_pane_child_exited), w);
  g_signal_connect(term, "bell", G_CALLBACK(on_pane_bell), w);
  g_signal_connect(term, "window-title-changed", G_CALLBACK(on_pane_title), w);
  g_signal_connect(term, "contents-changed", G_CALLBACK(on_pane_contents), w);
  g_signal_connect(term, "destroy", G_CALLBACK(on_pane_destroy), w);
  mark_output(term);
  ctl_emit(pane_int(term, pane_key::id), "open", -1, -1, nullptr);
}

void on_active_changed(VteTerminal *term, void *data) {
  auto *w = static_cast<TermWindow *>(data);
  update_title(w);
  if (term) status_pane_seen(term);
  if (search_open(w)) search_active(w);
}

void on_status_clicked(VteTerminal *term, void *) {
  status_click(term);
}

void on_block_ended(VteTerminal *term, void *data) {
  auto *w = static_cast<TermWindow *>(data);
  if (w->tree && w->window && pane_tree_of(term) == w->tree)
    status_long_command(w->tree, GTK_WINDOW(w->window), w->cfg->notify_after, term);
}

void on_last_closed(void *data) {
  auto *w = static_cast<TermWindow *>(data);
  if (w->window) gtk_widget_destroy(w->window);
}

// ---- window signals

void remove_signal_sources(TermWindow *w) {
  for (guint id : w->signal_sources) g_source_remove(id);
  w->signal_sources.clear();
}

void on_window_destroy(GtkWidget *, TermWindow *w) {
  ctl_server_stop();
  block_listener_remove(on_block_ended, w);
  if (w->status_tick) g_source_remove(w->status_tick);
  w->status_tick = 0;
  remove_signal_sources(w);
  weak_clear(&w->close_dialog);
  if (GtkWidget *dialog = w->help_dialog) {
    weak_clear(&w->help_dialog);
    gtk_widget_destroy(dialog);
  }
  w->window = nullptr;
  w->tree = nullptr;
  if (current_window == w) current_window = nullptr;
  gtk_main_quit();
}

gboolean on_delete(GtkWidget *, GdkEvent *, TermWindow *w) {
  confirm_close(w, nullptr);
  return TRUE;
}

gboolean on_focus_in(GtkWidget *window, GdkEvent *, TermWindow *) {
  gtk_window_set_urgency_hint(GTK_WINDOW(window), FALSE);
  return FALSE;
}

bool iconified(TermWindow *w) {
  GdkWindow *gdk = w->window ? gtk_widget_get_window(w->window) : nullptr;
  return gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED);
}

gboolean on_status_tick(gpointer data) {
  auto *w = static_cast<TermWindow *>(data);
  if (w->tree && !iconified(w)) status_refresh_all(w->tree);
  return G_SOURCE_CONTINUE;
}

gboolean on_window_state(GtkWidget *, GdkEventWindowState *event, TermWindow *w) {
  w->fullscreen = event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN;
  bool was_iconified = event->changed_mask & GDK_WINDOW_STATE_ICONIFIED &&
                       !(event->new_window_state & GDK_WINDOW_STATE_ICONIFIED);
  if (was_iconified && w->status_tick && w->tree) status_refresh_all(w->tree);
  return FALSE;
}

// ---- process signals and the dump

gboolean on_end_signal(gpointer data) {
  auto *w = static_cast<TermWindow *>(data);
  if (w->window) gtk_widget_destroy(w->window);
  return G_SOURCE_REMOVE;
}

void dump_active_pane() {
  VteTerminal *term = current_window ? active_pane(current_window) : nullptr;
  std::string path = "/tmp/jovterm-dump-" + std::to_string(getpid()) + ".txt";
  std::string text = term ? pane_last_lines(term, 0) : "";
  if (term && write_file_atomic(path, text))
    diag("dump -> %s (%lu bytes)", path.c_str(), static_cast<unsigned long>(text.size()));
  else
    diag("dump failed");
}

gboolean on_dump_signal(gpointer) {
  dump_active_pane();
  return G_SOURCE_CONTINUE;
}

void add_signal(TermWindow *w, int sig, GSourceFunc fn) {
  w->signal_sources.push_back(g_unix_signal_add(sig, fn, w));
}

void watch_signals(TermWindow *w) {
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) add_signal(w, sig, on_end_signal);
  if (diag_debug_on()) add_signal(w, SIGUSR1, on_dump_signal);
}

// ---- build

void build_window(TermWindow *w) {
  w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(w->window), w->base_title.c_str());
  gtk_window_set_icon_name(GTK_WINDOW(w->window), "jovterm");
  gtk_window_set_default_size(GTK_WINDOW(w->window), 900, 600);
  g_signal_connect(w->window, "destroy", G_CALLBACK(on_window_destroy), w);
  g_signal_connect(w->window, "delete-event", G_CALLBACK(on_delete), w);
  g_signal_connect(w->window, "focus-in-event", G_CALLBACK(on_focus_in), w);
  g_signal_connect(w->window, "window-state-event", G_CALLBACK(on_window_state), w);
}

GtkWidget *build_search_bar(TermWindow *w) {
  w->search_bar = gtk_search_bar_new();
  gtk_search_bar_set_show_close_button(GTK_SEARCH_BAR(w->search_bar), TRUE);
  w->search_entry = gtk_search_entry_new();
  gtk_widget_set_size_request(w->search_entry, 320, -1);
  gtk_container_add(GTK_CONTAINER(w->search_bar), w->search_entry);
  gtk_search_bar_connect_entry(GTK_SEARCH_BAR(w->search_bar), GTK_ENTRY(w->search_entry));
  g_signal_connect(w->search_entry, "changed", G_CALLBACK(on_search_changed), w);
  g_signal_connect(w->search_entry, "key-press-event", G_CALLBACK(on_search_key), w);
  g_signal_connect(w->search_bar, "notify::search-mode-enabled", G_CALLBACK(on_search_mode), w);
  return w->search_bar;
}

PaneTree *build_tree(TermWindow *w, const WindowOptions &opts) {
  PaneTreeCalls calls;
  calls.pane_created = on_pane_created;
  calls.pane_created_data = w;
  calls.active_changed = on_active_changed;
  calls.active_changed_data = w;
  calls.last_closed = on_last_closed;
  calls.last_closed_data = w;
  calls.status_clicked = on_status_clicked;
  std::optional<std::string> shell = opts.shell;
  if (shell && (shell->empty() || *shell == "auto")) shell.reset();
  return pane_tree_new(w->cfg, shell, opts.start_directory, opts.command, calls);
}

void apply_geometry(TermWindow *w, const std::string &text) {
  std::optional<Geometry> g = geometry_parse(text);
  if (!g) {
    diag("bad geometry '%s' (COLSxROWS[+X+Y])", text.c_str());
    return;
  }
  vte_terminal_set_size(pane_first(w->tree), g->columns, g->rows);
  gtk_window_set_default_size(GTK_WINDOW(w->window), -1, -1);
  if (g->move) gtk_window_move(GTK_WINDOW(w->window), g->x, g->y);
}

}  // namespace

TermWindow *term_window_new(TermConfig *cfg, const WindowOptions &opts) {
  auto *w = new TermWindow;
  w->cfg = cfg;
  w->base_title = opts.title && !opts.title->empty() ? *opts.title : "JovTerm";
  w->agents = agents_available(cfg->agent);
  diag_debug("agents: %s (default: %s)", agents_joined(w->agents).c_str(),
             w->agents.default_name.value_or("(none)").c_str());
  build_window(w);
  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(w->window), box);
  gtk_box_pack_start(GTK_BOX(box), build_search_bar(w), FALSE, FALSE, 0);
  ctl_server_start(cfg);
  block_listener_add(on_block_ended, w);
  w->tree = build_tree(w, opts);
  gtk_box_pack_start(GTK_BOX(box), w->tree->outer, TRUE, TRUE, 0);
  if (opts.hold && opts.command) pane_set_int(pane_first(w->tree), pane_key::hold, 1);
  if (opts.geometry) apply_geometry(w, *opts.geometry);
  ctl_server_set_tree(w->tree);
  if (cfg->status_bar) w->status_tick = g_timeout_add_seconds(1, on_status_tick, w);
  watch_signals(w);
  current_window = w;
  return w;
}

GtkWidget *term_window_widget(TermWindow *w) {
  return w->window;
}

void term_window_show(TermWindow *w) {
  if (!w->window) return;
  gtk_widget_show_all(w->window);
  gtk_widget_grab_focus(GTK_WIDGET(pane_first(w->tree)));
}

void term_window_free(TermWindow *w) {
  if (!w) return;
  if (w->window) gtk_widget_destroy(w->window);
  if (current_window == w) current_window = nullptr;
  delete w;
}
