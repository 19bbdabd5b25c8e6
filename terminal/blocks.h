// Command blocks of a bash pane: its OSC 6 marks kept on the terminal.
#pragma once

#include <vte/vte.h>

#include <optional>
#include <string>
#include <vector>

#include "block_tracker.h"

// Starts tracking the terminal's marks with its token.
void pane_blocks_attach(VteTerminal *term, const std::string &token);

bool pane_has_blocks(VteTerminal *term);
// Up to n most recent blocks, oldest first.
std::vector<CommandBlock> pane_recent_blocks(VteTerminal *term, int n);
std::optional<CommandBlock> pane_last_block(VteTerminal *term);
int pane_last_exit(VteTerminal *term);
int pane_last_seconds(VteTerminal *term);
int pane_running_seconds(VteTerminal *term);
// The nearest prompt row before (-1) or after (+1) row.
std::optional<long> block_at_row(VteTerminal *term, long row, int direction);

// Called, in the order added, with the terminal whenever a block ends.
using BlockListener = void (*)(VteTerminal *term, void *data);
void block_listener_add(BlockListener fn, void *data);
void block_listener_remove(BlockListener fn, void *data);

// Scrolls so that the last prompt above the top row becomes the top row.
void prompt_prev(VteTerminal *term);
// Scrolls to the first prompt below the top row, else to the bottom.
void prompt_next(VteTerminal *term);
