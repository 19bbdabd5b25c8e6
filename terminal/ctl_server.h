// The control server panes reach through $JOVTERM_SOCKET.
#pragma once

#include <vte/vte.h>

struct PaneTree;

// Starts the server before the first pane; false when it gave no socket.
bool ctl_server_start();
void ctl_server_set_tree(PaneTree *tree);
void ctl_server_stop();
// Sends a pane event ("open", "close", "bell", "exit", ...) to the listening
// clients: exit and seconds -1 and text null when the event has none.
void ctl_emit(int pane_id, const char *event, int exit, int seconds, const char *text);
