// The pane status line and what a pane tells the user: bells, the child's
// end, long commands that ended unseen and short flash messages.
#pragma once

#include <gtk/gtk.h>
#include <vte/vte.h>

#include <string>

struct PaneTree;

// Recomputes both labels of the pane (nothing without status lines).
void status_refresh(VteTerminal *term);
// Every pane of the tree in tree order.
void status_refresh_all(PaneTree *tree);
// Shows "✓ text" on the right for 4 seconds.
void status_flash(VteTerminal *term, const std::string &text);

// The pane's child ended with wait status: close it, or tell it when held.
void status_child_exited(PaneTree *tree, VteTerminal *term, int status);
void status_bell(PaneTree *tree, GtkWindow *window, VteTerminal *term);
// A command block ended in a pane of the tree.
void status_long_command(PaneTree *tree, GtkWindow *window, int notify_after, VteTerminal *term);
// The pane became the active one: its bell mark and notice are cleared.
void status_pane_seen(VteTerminal *term);
// A left click on the pane's right label.
void status_click(VteTerminal *term);
