// The installer wizard's state and pages.
#pragma once

#include <gtk/gtk.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "rules.h"
#include "runner.h"

struct WizardState {
  TabList describe;
  std::string current;        // a describe key, "summary" or "finished"
  std::string message;        // shown on the next page built
  std::string acked;          // the last warning shown, "key=value"
  std::string install_error;
  bool running;
  pid_t child;
  LineReader reader;
  std::string answer_file, temp_dir;  // temp_dir empty for a given file
  GtkWidget *window, *header, *sidebar, *content, *back, *next, *quit;
  GtkWidget *entry, *list;
  std::vector<std::string> group_keys;
  std::vector<GtkWidget *> group_entries;
  GtkWidget *progress, *action, *log;
};

extern WizardState wizard;

// Wizard flow (wizard.cc).
std::vector<std::string> wizard_step_list();
int wizard_index();
void wizard_set_current(const std::string &key);
bool wizard_writefs();
void sidebar_update();
void set_buttons(bool back, const char *next_label, bool suggested);
void wizard_quit();
// Overwrites s with zero bytes and empties it.
void wipe(std::string &s);

// Pages (pages.cc).
void page_build();
void step_page_build();
void summary_page_show();
void install_start();
void finished_page_show();
GtkWidget *page_label(const char *text, const char *style_class);
void choose_iso_file(GtkButton *button, gpointer data);
