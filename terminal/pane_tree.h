// A window's split tree: GtkPaned splits whose leaves are pane boxes, each
// holding one pane terminal and its status row.
#pragma once

#include <gtk/gtk.h>
#include <vte/vte.h>

#include <optional>
#include <string>
#include <vector>

#include "cmdline.h"
#include "pane_math.h"

struct TermConfig;

struct PaneTreeCalls {
  void (*pane_created)(VteTerminal *term, void *data) = nullptr;
  void *pane_created_data = nullptr;
  void (*active_changed)(VteTerminal *term, void *data) = nullptr;
  void *active_changed_data = nullptr;
  void (*last_closed)(void *data) = nullptr;
  void *last_closed_data = nullptr;
  // Called with pane_created_data.
  void (*status_clicked)(VteTerminal *term, void *data) = nullptr;
};

struct PaneTree {
  const TermConfig *cfg = nullptr;
  std::optional<std::string> shell, directory;
  PaneTreeCalls calls;
  GtkWidget *outer = nullptr;       // vertical box holding the top of the tree
  VteTerminal *active = nullptr;    // weak
  VteTerminal *previous = nullptr;  // weak
  double font_scale = 1.0;
  std::vector<GtkWidget *> zoom_hidden;  // referenced while hidden
};

// The tree with one pane running command (else the shell); the record lives
// as long as tree->outer.
PaneTree *pane_tree_new(const TermConfig *cfg, const std::optional<std::string> &shell,
                        const std::optional<std::string> &directory, const std::optional<Argv> &command,
                        const PaneTreeCalls &calls);

// Pane terminals in tree order.
std::vector<VteTerminal *> pane_list(const PaneTree *tree);
VteTerminal *pane_active(const PaneTree *tree);
VteTerminal *pane_previous(const PaneTree *tree);
int pane_count(const PaneTree *tree);
VteTerminal *pane_first(const PaneTree *tree);
// The box that holds a pane terminal.
GtkWidget *pane_box_of(VteTerminal *term);
// The tree a pane terminal was made in, or null.
PaneTree *pane_tree_of(VteTerminal *term);

// The new pane's terminal, or null when nothing changed.
VteTerminal *pane_split(PaneTree *tree, GtkOrientation orientation, const std::optional<Argv> &command);
void pane_close(PaneTree *tree, VteTerminal *term);
void pane_focus_direction(PaneTree *tree, PaneDirection dir);
void pane_zoom_toggle(PaneTree *tree);
bool pane_zoomed(const PaneTree *tree);
void pane_resize_border(PaneTree *tree, PaneDirection dir);
void panes_equalize(PaneTree *tree);
void pane_font_scale(PaneTree *tree, double value);
void pane_font_bigger(PaneTree *tree);
void pane_font_smaller(PaneTree *tree);
void pane_font_normal(PaneTree *tree);
void pane_set_attention(PaneTree *tree, VteTerminal *term);

// The style sheet of panes and splits, as installed.
extern const char pane_tree_css[];
