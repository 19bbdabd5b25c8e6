#include "blocks.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <utility>

#include "diag.h"
#include "pane.h"
#include "term_util.h"

namespace {

const char key_blocks[] = "jovterm-blocks";

std::vector<std::pair<BlockListener, void *>> listeners;

BlockTracker *tracker_of(VteTerminal *term) {
  return static_cast<BlockTracker *>(g_object_get_data(G_OBJECT(term), key_blocks));
}

std::string text_range(VteTerminal *term, long row, long column, long last_row) {
  long cols = vte_terminal_get_column_count(term);
  gchar *text = vte_terminal_get_text_range(term, row, column, last_row, cols - 1, nullptr, nullptr, nullptr);
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

ScreenText screen_of(VteTerminal *term) {
  GtkAdjustment *adj = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(term));
  ScreenText s;
  s.first_row = static_cast<int64_t>(gtk_adjustment_get_lower(adj));
  s.row_from = [term](int64_t row, int64_t column) {
    std::string text = text_range(term, row, column, row);
    return text.substr(0, text.find('\n'));
  };
  s.rows = [term](int64_t first, int64_t last) { return text_range(term, first, 0, last); };
  return s;
}

void call_listeners(VteTerminal *term) {
  // A listener may add or remove others.
  std::vector<std::pair<BlockListener, void *>> now = listeners;
  for (auto [fn, data] : now) fn(term, data);
}

void on_file_uri(VteTerminal *term, gpointer) {
  BlockTracker *t = tracker_of(term);
  const char *uri = vte_terminal_get_current_file_uri(term);
  if (!t || !uri) return;
  long column = 0, row = 0;
  vte_terminal_get_cursor_position(term, &column, &row);
  if (tracker_take_uri(*t, uri, row, column, g_get_monotonic_time()) != MarkEvent::mark) return;
  diag_debug("mark pane %d row %ld exit %d", pane_int(term, pane_key::id), row, t->marks.back().exit);
  bool ended = !tracker_newest_command(*t, screen_of(term)).empty();
  // VTE reports only the last URI of the output it takes in one go: a start
  // mark lost that way came with this mark, so the command took no time.
  if (ended && t->marks.back().seconds < 0) t->marks.back().seconds = 0;
  // An empty Enter ends no command: nobody hears of the block before it again.
  if (ended && !listeners.empty()) call_listeners(term);
}

void tracker_free(gpointer data) {
  delete static_cast<BlockTracker *>(data);
}

void scroll_to_row(VteTerminal *term, double row) {
  GtkAdjustment *adj = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(term));
  double bottom = gtk_adjustment_get_upper(adj) - gtk_adjustment_get_page_size(adj);
  gtk_adjustment_set_value(adj, std::min(row, bottom));
}

long top_row(VteTerminal *term) {
  return static_cast<long>(gtk_adjustment_get_value(gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(term))));
}

}  // namespace

void pane_blocks_attach(VteTerminal *term, const std::string &token) {
  if (!tracker_of(term))
    g_signal_connect(term, "current-file-uri-changed", G_CALLBACK(on_file_uri), nullptr);
  auto *t = new BlockTracker;
  t->token = token;
  g_object_set_data_full(G_OBJECT(term), key_blocks, t, tracker_free);
}

bool pane_has_blocks(VteTerminal *term) {
  BlockTracker *t = tracker_of(term);
  return t && !t->marks.empty();
}

std::vector<CommandBlock> pane_recent_blocks(VteTerminal *term, int n) {
  BlockTracker *t = tracker_of(term);
  if (!t || n < 1) return {};
  return tracker_recent(*t, n, screen_of(term));
}

std::optional<CommandBlock> pane_last_block(VteTerminal *term) {
  std::vector<CommandBlock> last = pane_recent_blocks(term, 1);
  if (last.empty()) return std::nullopt;
  return last.back();
}

int pane_last_exit(VteTerminal *term) {
  BlockTracker *t = tracker_of(term);
  return t ? tracker_last_exit(*t) : -1;
}

int pane_last_seconds(VteTerminal *term) {
  BlockTracker *t = tracker_of(term);
  return t ? tracker_last_seconds(*t) : -1;
}

int pane_running_seconds(VteTerminal *term) {
  BlockTracker *t = tracker_of(term);
  return t ? tracker_running_seconds(*t, g_get_monotonic_time()) : -1;
}

std::optional<long> block_at_row(VteTerminal *term, long row, int direction) {
  BlockTracker *t = tracker_of(term);
  if (!t) return std::nullopt;
  std::optional<int64_t> found = tracker_prompt_row(*t, row, direction);
  if (!found) return std::nullopt;
  return static_cast<long>(*found);
}

void block_listener_add(BlockListener fn, void *data) {
  listeners.emplace_back(fn, data);
}

void block_listener_remove(BlockListener fn, void *data) {
  std::erase(listeners, std::make_pair(fn, data));
}

void prompt_prev(VteTerminal *term) {
  if (std::optional<long> row = block_at_row(term, top_row(term), -1)) scroll_to_row(term, static_cast<double>(*row));
}

void prompt_next(VteTerminal *term) {
  std::optional<long> row = block_at_row(term, top_row(term), +1);
  scroll_to_row(term, row ? static_cast<double>(*row) : G_MAXDOUBLE);
}
