/*
 * Answers one-line requests on a Unix socket, inside the GTK main loop and for peers of the same
 * user only. A connection goes from on_incoming through read_more and on_request_read to
 * run_request, which replies or passes it to a waiter, an event listener or ctl_send. Whoever
 * holds the CtlConn last frees it, usually through ctl_reply. The global server holds the
 * configuration, the pane tree and the lists of waiters and listeners. ctl_server_start opens the
 * socket, but requests are refused until ctl_server_set_tree has given a tree, and ctl_server_stop
 * ends what is still open.
 */
#include "ctl_server.h"

#include <gio/gunixsocketaddress.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <vector>

#include "agent_actions.h"
#include "blocks.h"
#include "config.h"
#include "ctl_proto.h"
#include "ctl_send.h"
#include "diag.h"
#include "pane.h"
#include "pane_tree.h"
#include "redact.h"
#include "term_util.h"

// One accepted connection, with a single holder at a time. The buffer has one byte more than
// request_max for the closing zero, and reply keeps the text alive while it is written
// asynchronously.
struct CtlConn {
  GSocketConnection *conn = nullptr;
  char buf[4097] = {};
  size_t len = 0;
  std::string reply;
  bool listening = false;  // an events listener
  int peer_pid = 0;
};

namespace {

constexpr size_t request_max = 4096;
constexpr size_t listeners_max = 16;
constexpr size_t queue_max = 256;
constexpr int idle_poll_ms = 500;
constexpr int default_wait = 600;

// A connection waiting for a pane. With idle at 0 it waits for the next command to end; otherwise
// idle is the number of quiet seconds it wants.
struct CtlWaiter {
  CtlConn *c = nullptr;
  VteTerminal *term = nullptr;  // null once the pane is gone
  guint timer = 0;
  bool json = false;
  int idle = 0;
  int64_t start = 0;
  int bells = 0;
};

// A connection that receives events until it fails or falls behind. While writing is set, the
// front of the queue is the line on its way out.
struct CtlListener {
  CtlConn *c = nullptr;
  bool json = false;
  std::deque<std::string> queue;
  bool writing = false, overflowed = false;
};

struct CtlServer {
  const TermConfig *cfg = nullptr;
  PaneTree *tree = nullptr;
  GSocketService *service = nullptr;
  std::string path;
  std::vector<CtlWaiter *> waiters;
  std::vector<CtlListener *> listeners;
  guint idle_timer = 0;
};

CtlServer server;

// The monotonic clock does not jump when the system time is changed, so differences between two
// readings are real durations.
int64_t now_seconds() {
  return g_get_monotonic_time() / G_USEC_PER_SEC;
}

bool redacting() {
  // Without a configuration the texts are masked.
  return !server.cfg || server.cfg->redact;
}

// ---- connections

void conn_free(CtlConn *c) {
  g_io_stream_close(G_IO_STREAM(c->conn), nullptr, nullptr);
  g_object_unref(c->conn);
  delete c;
}

GOutputStream *out_of(CtlConn *c) {
  return g_io_stream_get_output_stream(G_IO_STREAM(c->conn));
}

void on_reply_written(GObject *stream, GAsyncResult *res, gpointer data) {
  // The result is ignored, since the connection is closed whether the reply arrived or not.
  g_output_stream_write_all_finish(G_OUTPUT_STREAM(stream), res, nullptr, nullptr);
  conn_free(static_cast<CtlConn *>(data));
}

// Applies to pending reads and writes alike: a peer that stalls this long makes the operation
// fail, and its callback then lets the connection go.
void set_timeout(CtlConn *c, unsigned seconds) {
  g_socket_set_timeout(g_socket_connection_get_socket(c->conn), seconds);
}

// ---- pane selection and texts

VteTerminal *pane_by_id(int id) {
  for (VteTerminal *term : pane_list(server.tree))
    if (pane_int(term, pane_key::id) == id) return term;
  return nullptr;
}

// A pane named in the request is taken as is, or is an error. Otherwise it is the active pane, or
// the previous one when the caller itself is active: caller 2 in active pane 2 with pane 1 before
// it reads pane 1. Only this second way uses the text in none.
VteTerminal *select_pane(const CtlRequest &r, std::string *error,
                         const char *none = "ERR no pane to read (try: jovterm ctl ls)\n") {
  if (r.pane) {
    VteTerminal *term = pane_by_id(r.pane);
    if (!term) *error = "ERR no pane " + std::to_string(r.pane) + "\n";
    return term;
  }
  VteTerminal *term = pane_active(server.tree);
  if (term && r.caller && pane_int(term, pane_key::id) == r.caller) term = pane_previous(server.tree);
  if (!term) *error = none;
  return term;
}

std::string no_tracking(VteTerminal *term) {
  return "ERR pane " + std::to_string(pane_int(term, pane_key::id)) +
         ": no command tracking (bash panes only; use read -n N)\n";
}

// Adds to count instead of setting it, so one counter can sum several texts. With masking off it
// stays unchanged.
std::string masked(const std::string &text, int *count) {
  if (!redacting()) return text;
  Redacted r = redact_secrets(text);
  *count += r.count;
  return r.text;
}

std::string seconds_json(int seconds) {
  return seconds < 0 ? "null" : std::to_string(seconds);
}

// The last block as read -l gives it.
std::string block_reply(VteTerminal *term, const CommandBlock &b, bool json) {
  if (!json) return ctl_masked_text(block_text(b), redacting());
  int count = 0;
  // Masked before json_string, so that the search for secrets sees the plain text and not its
  // escapes.
  std::string command = masked(b.command, &count), output = masked(b.output, &count);
  return "{\"pane\":" + std::to_string(pane_int(term, pane_key::id)) + ",\"number\":" + std::to_string(b.number) +
         ",\"exit\":" + std::to_string(b.exit) + ",\"seconds\":" + seconds_json(b.seconds) +
         ",\"command\":" + json_string(command) + ",\"output\":" + json_string(output) +
         ",\"redacted\":" + std::to_string(count) + "}\n";
}

// ---- ls

struct PaneRow {
  int id;
  std::string role, activity;
  bool active, previous, self;
  std::optional<std::string> process, cwd, title;
  int last_exit;
};

PaneRow pane_row(VteTerminal *term, int caller) {
  PaneRow row;
  row.id = pane_int(term, pane_key::id);
  // The exit value is the wait status plus one, so 0 means still running and a clean exit is 1.
  bool running = pane_int(term, pane_key::exit) == 0;
  row.process = running ? pane_process_name(term) : std::nullopt;
  row.role = pane_role(term, row.process.value_or(""));
  row.active = term == pane_active(server.tree);
  row.previous = term == pane_previous(server.tree);
  row.self = caller && row.id == caller;
  row.activity = ctl_activity({pane_int(term, pane_key::exit), pane_int(term, pane_key::bell) != 0,
                               pane_int(term, pane_key::done), now_seconds() - pane_int(term, pane_key::last_output)});
  // Titles and folders may hold what a command line held: masked too.
  int ignored = 0;
  if (std::optional<std::string> cwd = pane_cwd(term)) row.cwd = masked(*cwd, &ignored);
  if (const char *title = vte_terminal_get_window_title(term)) row.title = masked(title, &ignored);
  row.last_exit = pane_last_exit(term);
  return row;
}

// Joins the words that apply, as in "active,self", and gives "-" for none so that the column is
// never empty.
std::string state_words(const PaneRow &row) {
  std::string out;
  for (auto [on, word] : {std::pair{row.active, "active"}, {row.previous, "previous"}, {row.self, "self"}})
    if (on) out += (out.empty() ? "" : ",") + std::string(word);
  return out.empty() ? "-" : out;
}

std::string ls_text_line(const PaneRow &row) {
  // Process, folder and title come from outside, and a tab or newline in them would break the row.
  // Sanitizing turns these into spaces.
  return std::to_string(row.id) + "\t" + row.role + "\t" + state_words(row) + "\t" + row.activity + "\t" +
         ctl_sanitize(row.process.value_or("-")) + "\t" + ctl_sanitize(row.cwd.value_or("-")) + "\t" +
         ctl_sanitize(row.title.value_or("")) + "\n";
}

std::string json_bool(bool b) {
  return b ? "true" : "false";
}

std::string ls_json_object(const PaneRow &row) {
  return "{\"id\":" + std::to_string(row.id) + ",\"role\":" + json_string(row.role) +
         ",\"active\":" + json_bool(row.active) + ",\"previous\":" + json_bool(row.previous) +
         ",\"self\":" + json_bool(row.self) + ",\"activity\":" + json_string(row.activity) +
         ",\"process\":" + json_string(row.process) + ",\"cwd\":" + json_string(row.cwd) +
         ",\"title\":" + json_string(row.title) +
         ",\"last_exit\":" + (row.last_exit < 0 ? "null" : std::to_string(row.last_exit)) + "}";
}

std::string do_ls(const CtlRequest &r) {
  std::string out = r.json ? "[" : "# id\trole\tstate\tactivity\tprocess\tcwd\ttitle\n";
  bool first = true;
  for (VteTerminal *term : pane_list(server.tree)) {
    PaneRow row = pane_row(term, r.caller);
    // In JSON a comma goes before each object but the first, so no panes gives "[]".
    out += r.json ? (first ? "" : ",") + ls_json_object(row) : ls_text_line(row);
    first = false;
  }
  return r.json ? out + "]\n" : out;
}

// ---- read and blocks

std::string do_read(const CtlRequest &r, VteTerminal *term) {
  int id = pane_int(term, pane_key::id);
  if (r.last) {
    if (std::optional<CommandBlock> b = pane_last_block(term)) return block_reply(term, *b, r.json);
    // Tells a tracked pane that has not finished a command yet from one whose commands cannot be
    // tracked at all.
    if (pane_has_blocks(term)) return "ERR pane " + std::to_string(id) + ": no command yet\n";
    return no_tracking(term);
  }
  diag_debug("ctl read pane %d", id);
  // A request without a line count has 0 here, which ctl_read_lines turns into 200.
  std::string text = pane_tail_text(term, ctl_read_lines(r.lines));
  if (!r.json) return ctl_masked_text(text, redacting());
  int count = 0;
  text = masked(text, &count);
  return "{\"pane\":" + std::to_string(id) + ",\"text\":" + json_string(text) +
         ",\"redacted\":" + std::to_string(count) + "}\n";
}

std::string do_blocks(const CtlRequest &r, VteTerminal *term) {
  if (!pane_has_blocks(term)) return no_tracking(term);
  std::vector<CommandBlock> blocks = pane_recent_blocks(term, r.lines < 1 ? 20 : r.lines);
  int id = pane_int(term, pane_key::id);
  if (!r.json) {
    std::string text = "# n\texit\tseconds\tcommand\n";
    for (const CommandBlock &b : blocks)
      text += std::to_string(b.number) + "\t" + std::to_string(b.exit) + "\t" + std::to_string(b.seconds) + "\t" +
              ctl_sanitize(b.command) + "\n";
    // The finished table is masked as a whole. Unlike the JSON form, it prints unknown seconds as
    // the raw negative number.
    return ctl_masked_text(text, redacting());
  }
  int count = 0;
  std::string list;
  for (const CommandBlock &b : blocks)
    list += std::string(list.empty() ? "" : ",") + "{\"pane\":" + std::to_string(id) +
            ",\"number\":" + std::to_string(b.number) + ",\"exit\":" + std::to_string(b.exit) +
            ",\"seconds\":" + seconds_json(b.seconds) + ",\"command\":" + json_string(masked(b.command, &count)) +
            "}";
  return "{\"pane\":" + std::to_string(id) + ",\"blocks\":[" + list + "],\"redacted\":" + std::to_string(count) +
         "}\n";
}

// ---- waiters

void waiter_finish(CtlWaiter *w, const std::string &answer);

void on_waiter_pane_gone(gpointer data, GObject *) {
  auto *w = static_cast<CtlWaiter *>(data);
  // The pane is being disposed of and this weak reference is already used up, so waiter_finish
  // must not try to remove it.
  w->term = nullptr;
  waiter_finish(w, "ERR pane closed\n");
}

gboolean on_waiter_timeout(gpointer data) {
  auto *w = static_cast<CtlWaiter *>(data);
  // The source ends with this callback, so waiter_finish must not remove it a second time.
  w->timer = 0;
  waiter_finish(w, "ERR timeout\n");
  return G_SOURCE_REMOVE;
}

// Detaches the waiter from the list, its timer and its pane before the delete, since each of them
// would otherwise still lead to freed memory. The reply takes over the connection.
void waiter_finish(CtlWaiter *w, const std::string &answer) {
  std::erase(server.waiters, w);
  if (w->timer) g_source_remove(w->timer);
  if (w->term) g_object_weak_unref(G_OBJECT(w->term), on_waiter_pane_gone, w);
  ctl_reply(w->c, answer);
  delete w;
}

// The idle waiter's answer once it has one, else "".
std::string idle_answer(const CtlWaiter *w) {
  int exit_value = pane_int(w->term, pane_key::exit);
  int id = pane_int(w->term, pane_key::id);
  std::string head = "OK 0\n";
  if (exit_value) {
    // Cuts off the seven characters of "exited " to keep the bare code, so this depends on the
    // wording of ctl_activity.
    std::string code = ctl_activity({exit_value, false, 0, 0}).substr(7);
    return head + (w->json ? "{\"pane\":" + std::to_string(id) + ",\"state\":\"exited\",\"exit\":" + code + "}\n"
                           : "exited " + code + "\n");
  }
  // Compares the count with the one at the start of the wait, so a bell that rang earlier does not
  // end it.
  if (pane_int(w->term, pane_key::bells) != w->bells)
    return head + (w->json ? "{\"pane\":" + std::to_string(id) + ",\"state\":\"bell\"}\n" : "bell\n");
  // Quiet time counts from the later of the last output and the start of the wait. With idle 5, a
  // start at 1000 and the last output at 990, the answer is due at 1005; output at 1003 moves it
  // to 1008.
  int64_t quiet = now_seconds() - std::max<int64_t>(pane_int(w->term, pane_key::last_output), w->start);
  if (quiet < w->idle) return "";
  std::string secs = std::to_string(quiet);
  return head + (w->json ? "{\"pane\":" + std::to_string(id) + ",\"state\":\"idle\",\"seconds\":" + secs + "}\n"
                         : "idle " + secs + "s\n");
}

gboolean on_idle_poll(gpointer) {
  // Works on a copy because waiter_finish erases from the list during the loop.
  std::vector<CtlWaiter *> now = server.waiters;
  bool any = false;
  for (CtlWaiter *w : now) {
    if (!w->idle || !w->term) continue;
    std::string answer = idle_answer(w);
    if (answer.empty())
      any = true;
    else
      waiter_finish(w, answer);
  }
  // The poll goes on only while an idle waiter is unanswered. Otherwise the id is cleared, which
  // lets do_wait start a new poll.
  if (any) return G_SOURCE_CONTINUE;
  server.idle_timer = 0;
  return G_SOURCE_REMOVE;
}

void do_wait(CtlConn *c, const CtlRequest &r, VteTerminal *term) {
  // Waiting for a command needs tracking, while waiting for quiet works in a pane without it.
  if (!r.idle && !pane_has_blocks(term)) return ctl_reply(c, no_tracking(term));
  auto *w = new CtlWaiter;
  w->c = c;
  w->term = term;
  w->json = r.json;
  w->idle = r.idle;
  w->start = now_seconds();
  w->bells = pane_int(term, pane_key::bells);
  // Without a timeout of at least 1 the wait ends after 600 seconds.
  w->timer = g_timeout_add_seconds(r.timeout < 1 ? default_wait : r.timeout, on_waiter_timeout, w);
  g_object_weak_ref(G_OBJECT(term), on_waiter_pane_gone, w);
  server.waiters.push_back(w);
  // One poll serves all idle waiters, so it is started only when none is running.
  if (r.idle && !server.idle_timer) server.idle_timer = g_timeout_add(idle_poll_ms, on_idle_poll, nullptr);
  diag_debug("ctl wait%s pane %d", r.idle ? " --idle" : "", pane_int(term, pane_key::id));
}

void on_block_ended(VteTerminal *term, void *) {
  // Blocks end in panes of other trees too, and the tree is null before set-up and after the stop.
  if (!server.tree || pane_tree_of(term) != server.tree) return;
  std::optional<CommandBlock> b = pane_last_block(term);
  if (!b) return;
  // A copy again, as finishing a waiter changes the list.
  std::vector<CtlWaiter *> now = server.waiters;
  for (CtlWaiter *w : now)
    if (!w->idle && w->term == term)
      waiter_finish(w, "OK " + std::to_string(pane_last_exit(term)) + "\n" + block_reply(term, *b, w->json));
  if (!server.listeners.empty())
    ctl_emit(pane_int(term, pane_key::id), "block", b->exit, b->seconds, b->command.c_str());
}

// ---- event listeners

void listener_drop(CtlListener *l) {
  // Must not be called during a write, whose callback still gets this pointer. Callers test
  // writing first or are that callback.
  std::erase(server.listeners, l);
  conn_free(l->c);
  delete l;
}

void listener_write_next(CtlListener *l);

void on_event_written(GObject *stream, GAsyncResult *res, gpointer data) {
  auto *l = static_cast<CtlListener *>(data);
  bool ok = g_output_stream_write_all_finish(G_OUTPUT_STREAM(stream), res, nullptr, nullptr);
  l->writing = false;
  // The line is popped only now, because the write was using its bytes. A listener marked as
  // overflowed meanwhile is dropped here, once nothing else holds it.
  l->queue.pop_front();
  if (!ok || l->overflowed) return listener_drop(l);
  listener_write_next(l);
}

void listener_write_next(CtlListener *l) {
  // An output stream takes one operation at a time, so further lines wait in the queue until
  // on_event_written comes back here.
  if (l->writing || l->queue.empty()) return;
  l->writing = true;
  // The write needs these bytes to stay in place. Appending to a deque does not move its elements,
  // so listener_queue may add lines meanwhile.
  const std::string &line = l->queue.front();
  g_output_stream_write_all_async(out_of(l->c), line.data(), line.size(), G_PRIORITY_DEFAULT, nullptr,
                                  on_event_written, l);
}

void listener_queue(CtlListener *l, const std::string &line) {
  if (l->overflowed) return;
  // A reader 256 lines behind, counting the one being written, is cut off, so that it sees a
  // closed connection and not a gap in the events. During a write the drop is left to
  // on_event_written.
  if (l->queue.size() >= queue_max) {
    l->overflowed = true;
    if (!l->writing) listener_drop(l);
    return;
  }
  l->queue.push_back(line);
  listener_write_next(l);
}

std::string do_events(CtlConn *c, const CtlRequest &r) {
  // A refusal is returned for the caller to send. An empty result means that the listener now
  // holds the connection and no reply may follow, since a reply would close it.
  if (server.listeners.size() >= listeners_max) return "ERR too many event listeners\n";
  // Replaces the 5 seconds meant for the request: a listener that takes no data for 30 seconds
  // fails its write and is dropped.
  set_timeout(c, 30);
  c->listening = true;
  auto *l = new CtlListener;
  l->c = c;
  l->json = r.json != 0;
  server.listeners.push_back(l);
  diag_debug("ctl events listener");
  return "";
}

// ---- notify

void do_notify(const CtlRequest &r) {
  std::string text = ctl_sanitize(utf8_cut(r.text.value_or(""), 200));
  if (VteTerminal *term = r.caller ? pane_by_id(r.caller) : nullptr) {
    pane_set_attention(server.tree, term);
    GtkWidget *top = gtk_widget_get_toplevel(server.tree->outer);
    if (GTK_IS_WINDOW(top) && !gtk_window_is_active(GTK_WINDOW(top)))
      gtk_window_set_urgency_hint(GTK_WINDOW(top), TRUE);
  }
  // Sent even when the caller is 0 or no known pane; only the attention mark and the urgency hint
  // need a pane.
  ctl_emit(r.caller, "notify", -1, -1, text.c_str());
  diag_debug("ctl notify pane %d: %s", r.caller, text.c_str());
}

// ---- requests

// Commands that select a pane first.
using PaneCommand = void (*)(CtlConn *c, const CtlRequest &r, VteTerminal *term);

void cmd_read(CtlConn *c, const CtlRequest &r, VteTerminal *term) {
  ctl_reply(c, do_read(r, term));
}
void cmd_blocks(CtlConn *c, const CtlRequest &r, VteTerminal *term) {
  ctl_reply(c, do_blocks(r, term));
}

// These functions get a pane that is not null, and each must reply on the connection or keep it
// for later.
const struct {
  const char *name;
  PaneCommand fn;
} pane_commands[] = {{"read", cmd_read}, {"blocks", cmd_blocks}, {"wait", do_wait}};

// Every path gives the connection away exactly once, so nothing may use c after the call that
// takes it.
void run_request(CtlConn *c, const std::string &line) {
  std::optional<CtlRequest> r = ctl_parse_request(line);
  if (!r) return ctl_reply(c, "ERR bad request\n");
  if (r->command == "ls") return ctl_reply(c, do_ls(*r));
  if (r->command == "notify") {
    do_notify(*r);
    // An empty reply closes the connection without a byte, which is how success looks to the peer.
    return ctl_reply(c, "");
  }
  if (r->command == "events") {
    std::string refusal = do_events(c, *r);
    if (!refusal.empty()) ctl_reply(c, refusal);
    return;
  }
  if (r->command == "send") return ctl_send(c, *r, server.tree, server.cfg);
  for (const auto &pc : pane_commands) {
    if (r->command != pc.name) continue;
    std::string error;
    VteTerminal *term = select_pane(*r, &error);
    if (!term) return ctl_reply(c, error);
    return pc.fn(c, *r, term);
  }
  ctl_reply(c, "ERR unknown command\n");
}

void read_more(CtlConn *c);

void on_request_read(GObject *stream, GAsyncResult *res, gpointer data) {
  auto *c = static_cast<CtlConn *>(data);
  gssize n = g_input_stream_read_finish(G_INPUT_STREAM(stream), res, nullptr);
  // Zero means the peer closed before sending a newline, and a negative value is an error or the
  // timeout. There is no request to answer in either case.
  if (n <= 0) return conn_free(c);
  c->len += static_cast<size_t>(n);
  c->buf[c->len] = 0;
  // A request may arrive in several pieces, and it is run once the first newline is there. What
  // follows the newline is ignored.
  if (char *nl = static_cast<char *>(memchr(c->buf, '\n', c->len))) {
    if (!server.tree) return ctl_reply(c, "ERR not ready\n");
    return run_request(c, std::string(c->buf, nl));
  }
  // Also keeps read_more from asking for zero bytes, which would look like a closed peer.
  if (c->len >= request_max) return ctl_reply(c, "ERR request too long\n");
  read_more(c);
}

void read_more(CtlConn *c) {
  GInputStream *in = g_io_stream_get_input_stream(G_IO_STREAM(c->conn));
  g_input_stream_read_async(in, c->buf + c->len, request_max - c->len, G_PRIORITY_DEFAULT, nullptr,
                            on_request_read, c);
}

// The peer's user id (-1 when unknown) and process id.
int peer_uid(GSocketConnection *conn, int *pid) {
  GCredentials *cred = g_socket_get_credentials(g_socket_connection_get_socket(conn), nullptr);
  if (!cred) return -1;
  int uid = static_cast<int>(g_credentials_get_unix_user(cred, nullptr));
  *pid = static_cast<int>(g_credentials_get_unix_pid(cred, nullptr));
  g_object_unref(cred);
  return uid;
}

gboolean on_incoming(GSocketService *, GSocketConnection *conn, GObject *, gpointer) {
  int pid = 0;
  int uid = peer_uid(conn, &pid);
  // An unknown user comes as -1 and is refused like a foreign one.
  if (uid != static_cast<int>(getuid())) {
    diag("ctl: refused peer uid %d", uid);
    g_io_stream_close(G_IO_STREAM(conn), nullptr, nullptr);
    return TRUE;
  }
  auto *c = new CtlConn;
  // The service gives up its own reference after this handler, so the connection needs one that
  // conn_free releases.
  c->conn = G_SOCKET_CONNECTION(g_object_ref(conn));
  c->peer_pid = pid;
  set_timeout(c, 5);
  read_more(c);
  return TRUE;
}

bool listen_on(const std::string &path) {
  // Binding fails when the path exists, even if it is only a socket file left behind.
  unlink(path.c_str());
  server.service = g_socket_service_new();
  GSocketAddress *addr = g_unix_socket_address_new(path.c_str());
  GError *error = nullptr;
  // The socket file gets its mode from the umask, so it is created without access for group and
  // others. The umask belongs to the whole process and is put back at once.
  mode_t old = umask(077);
  bool ok = g_socket_listener_add_address(G_SOCKET_LISTENER(server.service), addr, G_SOCKET_TYPE_STREAM,
                                          G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, &error);
  umask(old);
  g_object_unref(addr);
  if (!ok) {
    diag("ctl: %s", error->message);
    g_error_free(error);
    // Leaves the service null, which tells ctl_server_stop that there is nothing to close.
    g_clear_object(&server.service);
    return false;
  }
  g_signal_connect(server.service, "incoming", G_CALLBACK(on_incoming), nullptr);
  g_socket_service_start(server.service);
  return true;
}

// Answers a waiter at once, the main loop being about to end.
void answer_now(CtlConn *c, const std::string &text) {
  g_output_stream_write_all(out_of(c), text.data(), text.size(), nullptr, nullptr, nullptr);
  conn_free(c);
}

}  // namespace

// Takes the connection over: c is freed when the write ends, or at once for an empty text, so
// callers must not touch it afterwards.
void ctl_reply(CtlConn *c, const std::string &text) {
  if (text.empty()) return conn_free(c);
  c->reply = text;
  g_output_stream_write_all_async(out_of(c), c->reply.data(), c->reply.size(), G_PRIORITY_DEFAULT, nullptr,
                                  on_reply_written, c);
}

bool ctl_server_start(const TermConfig *cfg) {
  server.cfg = cfg;
  std::string dir = ctl_socket_dir();
  if (!ctl_dir_ready(dir)) {
    diag("ctl: unsafe or missing %s, ctl disabled", dir.c_str());
    return false;
  }
  ctl_remove_stale(dir);
  std::string path = ctl_socket_path(dir, getpid());
  if (!listen_on(path)) return false;
  // Added only once the socket is open, matching ctl_server_stop, which removes it only when there
  // is a service.
  block_listener_add(on_block_ended, nullptr);
  server.path = path;
  diag_debug("ctl socket %s", path.c_str());
  return true;
}

void ctl_server_set_tree(PaneTree *tree) {
  server.tree = tree;
}

void ctl_server_stop() {
  // Cleared first, so that ended blocks and requests still being read find no tree from here on.
  server.tree = nullptr;
  if (server.idle_timer) g_source_remove(server.idle_timer);
  server.idle_timer = 0;
  for (CtlWaiter *w : std::vector<CtlWaiter *>(server.waiters)) {
    // Repeats the clean-up of waiter_finish but replies synchronously, because an asynchronous
    // write might never finish without the loop.
    if (w->timer) g_source_remove(w->timer);
    if (w->term) g_object_weak_unref(G_OBJECT(w->term), on_waiter_pane_gone, w);
    answer_now(w->c, "ERR pane closed\n");
    delete w;
  }
  server.waiters.clear();
  for (CtlListener *l : std::vector<CtlListener *>(server.listeners)) {
    // A write under way still holds the listener: it goes when that ends.
    l->overflowed = true;
    if (!l->writing) listener_drop(l);
  }
  if (server.service) {
    g_socket_service_stop(server.service);
    g_socket_listener_close(G_SOCKET_LISTENER(server.service));
    g_clear_object(&server.service);
    block_listener_remove(on_block_ended, nullptr);
  }
  // The path is set only after a successful start, so a failed start or a second stop removes no
  // file.
  if (!server.path.empty()) unlink(server.path.c_str());
  server.path.clear();
}

const std::string &ctl_server_socket() {
  return server.path;
}

// Masks the text once and builds both forms before handing them out. The loop runs over a copy,
// since listener_queue may drop a listener.
void ctl_emit(int pane_id, const char *event, int exit, int seconds, const char *text) {
  if (server.listeners.empty()) return;
  std::optional<std::string> shown;
  if (text) {
    int ignored = 0;
    shown = masked(text, &ignored);
  }
  std::string as_text = ctl_event_text(event, pane_id, exit, seconds, shown, std::string(event) == "block");
  std::string as_json = ctl_event_json(event, pane_id, exit, seconds, shown);
  for (CtlListener *l : std::vector<CtlListener *>(server.listeners))
    listener_queue(l, l->json ? as_json : as_text);
}

VteTerminal *ctl_select_target(const CtlRequest &r, std::string *error) {
  return select_pane(r, error, "ERR no other pane to send to\n");
}

void ctl_wait_block(CtlConn *c, VteTerminal *term, int timeout, bool json) {
  // idle stays 0, so do_wait waits for the end of a command, and a timeout below 1 becomes the
  // default.
  CtlRequest r;
  r.timeout = timeout;
  r.json = json;
  do_wait(c, r, term);
}

std::string ctl_no_tracking(VteTerminal *term) {
  return no_tracking(term);
}

void ctl_reply_now(CtlConn *c, const std::string &text) {
  answer_now(c, text);
}

int ctl_conn_peer_pid(const CtlConn *c) {
  // Read from the socket's credentials on connecting, not from the request, and 0 when it was not
  // available then.
  return c->peer_pid;
}
