// The control server panes reach through $JOVTERM_SOCKET: one Unix socket
// per window, one request line per connection.
#pragma once

#include <gio/gio.h>
#include <vte/vte.h>

#include <string>

struct PaneTree;
struct TermConfig;

// Starts the server before the first pane; false when it gave no socket.
bool ctl_server_start(const TermConfig *cfg);
void ctl_server_set_tree(PaneTree *tree);
void ctl_server_stop();
// The socket's path while the server listens, else "".
const std::string &ctl_server_socket();
// Sends a pane event ("open", "close", "bell", "exit", ...) to the listening
// clients: exit and seconds -1 and text null when the event has none.
void ctl_emit(int pane_id, const char *event, int exit, int seconds, const char *text);

// A connection that a command answers later (wait, send).
struct CtlConn;
struct CtlRequest;
// Writes the reply and closes the connection ("" closes it without one).
void ctl_reply(CtlConn *c, const std::string &text);
// The same at once, when the main loop is about to end.
void ctl_reply_now(CtlConn *c, const std::string &text);
// The process id of the peer, from the socket's credentials.
int ctl_conn_peer_pid(const CtlConn *c);
// The pane a send goes to, or null with the error reply.
VteTerminal *ctl_select_target(const CtlRequest &r, std::string *error);
// Answers when the pane's next command block ends (or now with an error).
void ctl_wait_block(CtlConn *c, VteTerminal *term, int timeout, bool json);
// "ERR pane N: no command tracking ..."
std::string ctl_no_tracking(VteTerminal *term);
