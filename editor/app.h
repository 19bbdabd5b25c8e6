// The editor's one window and process-wide state, shared by its modules.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "edit_paths.h"
#include "settings.h"
#include "syntax.h"

struct Document;

// The window's widgets that the other modules fill or update.
struct EditWindow {
  GtkWidget *window = nullptr;
  GtkWidget *header = nullptr;
  // The header bar's own title and subtitle: GTK would otherwise copy the
  // window's title into the header bar and back.
  GtkWidget *title_label = nullptr, *subtitle_label = nullptr;
  GtkWidget *notebook = nullptr;
  GtkWidget *view_button = nullptr;  // shown by the Markdown view
  GtkWidget *panel = nullptr;        // the tools' output panel
  GtkWidget *find_revealer = nullptr;
  GtkWidget *message_label = nullptr;
  GtkWidget *mode_label = nullptr, *eol_label = nullptr, *encoding_label = nullptr, *tab_label = nullptr;
  GtkWidget *syntax_button = nullptr, *syntax_label = nullptr;
  GtkWidget *position_button = nullptr;
  GMenu *recent_menu = nullptr;
  GMenu *tools_menu = nullptr;
  GtkCssProvider *css = nullptr;
  guint status_timer = 0;
};

struct EditApp {
  GtkApplication *app = nullptr;
  EditSettings settings;
  std::string config_path;
  EditWindow win;
  SyntaxList syntaxes;     // scanned once, at the first window build
  bool view_flag = false;  // -v while one command line is processed
  bool help_mode = false;  // set while help opens its pages: no bar, no recent entry
};

extern EditApp edit;

// Shared helpers.
void status_message(const char *text);
bool style_is_dark(GtkWidget *widget);
void edit_error_dialog(const std::string &message, const char *detail);
void edit_error_show(const std::string &message, const char *detail);
void edit_config_save();
void edit_session_save();

// Window (window.cc).
void window_build(GtkApplication *app);
void window_actions_add(GtkApplicationWindow *window);
bool find_bar_open();
void tabs_visibility_update();
void window_quit();

// Tools and the output panel (tools.cc).
void tool_actions_add(GtkApplicationWindow *window);
void output_panel_build();
void output_panel_show(bool shown);
// Replaces the panel's text and links and shows it; name: the document's
// display name, for links to it.
void output_panel_fill(const std::string &title, const std::string &text, Document *doc,
                       const std::string &name);
// Reads the user's tools folder, then the data folder's.
void edit_tools_reload();
void tools_menu_rebuild();
// The panel and a running tool forget a closed document.
void tools_document_freed(Document *doc);
// A running tool's process group is killed.
void tools_quit();

// Settings actions (actions.cc).
void settings_apply_all();

// Preferences, help and About (prefs.cc).
void prefs_dialog_run();
void help_open();
void about_dialog_show();

// Style sheet and recent files (look.cc).
void edit_css_update();
void recent_add(GFile *file);
void recent_menu_rebuild();
