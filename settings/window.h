// The settings window: home grid of tiles from a page table, page switching
// and polling, the unlock and message bars, and the operations pages use.
#pragma once

#include <gtk/gtk.h>

#include <cstddef>
#include <string>

#include "backend.h"

struct SettingsWindow;
struct DorsaPageRow;

typedef GtkWidget *(*PageBuild)(SettingsWindow *win);
typedef void (*PageOp)(GtkWidget *page);
typedef void (*PageLauncher)(SettingsWindow *win, const DorsaPageRow *row);

// One row of the page table. A page has build and refresh (and poll when it
// is polled); a launcher has only launcher.
struct DorsaPageRow {
  const char *id;
  const char *icon_names;  // tried in order, separated by single blanks
  const char *title;       // untranslated
  PageBuild build;
  PageOp refresh;
  PageLauncher launcher;
  PageOp poll;
  unsigned poll_seconds;
};

struct SettingsWindow {
  GtkApplication *application;
  GtkWidget *window;
  GtkWidget *header_bar, *back_button;
  GtkWidget *stack;
  GtkWidget *first_tile;
  GtkWidget *unlock_bar;
  GtkWidget *message_bar, *message_label, *install_button;
  char *missing_package;
  const DorsaPageRow *current;
  guint poll_timer;
  guint message_timer;
  bool unlocked;
  const DorsaPageRow *rows;  // the page table
  size_t row_count;
};

// TEXTDOMAINDIR when set and not empty, else /usr/share/locale. As root,
// translations (format strings among them) come only from a folder that
// root owns and nobody else may write.
const char *dorsa_locale_dir();

// The program's table of fourteen rows.
const DorsaPageRow *dorsa_page_table(size_t *count);

// Makes and shows the window on the home grid, then opens page when a page
// row has that id. The record is freed when the window is destroyed.
SettingsWindow *settings_window_new(GtkApplication *app, const DorsaPageRow *rows, size_t count,
                                    const char *page);

GtkWindow *settings_window(SettingsWindow *win);
bool settings_is_unlocked(SettingsWindow *win);
// The owner of the XAUTHORITY file when unlocked and that owner is not root
// (borrowed text), else null.
const char *desktop_user_name(SettingsWindow *win);
// The desktop user's home from the password database, else the program's own.
std::string desktop_user_home(SettingsWindow *win);
bool require_unlock(SettingsWindow *win);
void show_message(SettingsWindow *win, GtkMessageType type, const char *text, const char *package);
void show_info(SettingsWindow *win, const char *text);
void show_error_with_package(SettingsWindow *win, const char *text, const char *package);
void show_backend_error(SettingsWindow *win, const BackendResult *result);
void spawn_program(SettingsWindow *win, const char *const *argv);
void spawn_as_desktop_user(SettingsWindow *win, const char *const *argv);
void refresh_current_page(SettingsWindow *win);
// words end with null; input and success may be null.
void run_action(SettingsWindow *win, const char *const *words, const char *input, const char *success);
void open_page_by_id(SettingsWindow *win, const char *id);
GtkWidget *network_test_button(SettingsWindow *win);

// Opens a row as a click on its tile does; shows the home grid.
void settings_open_row(SettingsWindow *win, const DorsaPageRow *row);
void settings_go_home(SettingsWindow *win);
// The widget dump that SIGUSR1 writes with DORSA_GUI_DUMP set.
std::string settings_dump(SettingsWindow *win);
