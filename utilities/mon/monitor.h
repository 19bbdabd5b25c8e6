// The ombel-mon window: four graph cards and the processes page.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "appkeys.h"
#include "procscan.h"
#include "sample.h"

// The widget pointers are null until card_new fills them in.
struct MonitorCard {
  GtkWidget *value = nullptr, *sub = nullptr, *area = nullptr;
  History history;  // first and second series
  int has_second = 0;
  // A fixed_scale of 0 or less means the card has none, and graph_draw then prints the scale in
  // use.
  double fixed_scale = 0, min_scale = 0;
  GdkRGBA first_color{}, second_color{};
};

// CARD_COUNT stays last, as it sizes the cards array.
enum CardIndex { CARD_CPU, CARD_MEMORY, CARD_NETWORK, CARD_DISKS, CARD_COUNT };

// Member order matters: procs is given the reader and the address of apps, and being declared
// after them it is destroyed before them.
struct Monitor {
  GtkApplication *app = nullptr;
  GtkWidget *window = nullptr, *stack = nullptr;
  GtkWidget *search = nullptr, *all = nullptr, *end = nullptr, *tree = nullptr;
  GtkTreeModel *filter = nullptr, *sort = nullptr;
  MonitorCard cards[CARD_COUNT];
  AppKeys apps;
  SysReader reader;
  Sampler sampler;
  std::unique_ptr<ProcTable> procs;
  std::string pattern;  // case-folded search text
  // Compared with each group's owner to hide other users' processes.
  uint32_t uid = 0;
  gint64 last_tick = 0;
  guint timer = 0;
};

// cards.cc
GtkWidget *card_new(MonitorCard *card, const char *title);
void card_push(MonitorCard *card, double a, double b);
gboolean graph_draw(GtkWidget *area, cairo_t *cr, gpointer card);
// tick.cc
gboolean monitor_tick(gpointer monitor);
bool procs_shown(Monitor *m);
// procs_page.cc
GtkWidget *procs_page_new(Monitor *m);
void procs_open(Monitor *m, bool focus_search);
// TRUE means the key was used up.
gboolean procs_key(Monitor *m, GdkEventKey *event);
// end_process.cc
void end_process_confirm(Monitor *m);
// window.cc
void monitor_activate(GtkApplication *app, gpointer monitor);
