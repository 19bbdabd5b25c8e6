// ombel-remote's window: the server list, the form and the commands.
#pragma once

#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "remote_core.h"

struct RemoteWindow {
  GtkApplication *app = nullptr;
  GtkWidget *window = nullptr, *list = nullptr, *forget = nullptr;
  GtkWidget *host = nullptr, *user = nullptr, *port = nullptr, *key = nullptr, *options = nullptr,
            *path = nullptr;
  bool loading = false;
  KeyFilePtr servers;
  std::string conf, legacy;
};

// The one window of the process, built on first use.
RemoteWindow *remote_window_get(GtkApplication *app);
// Fills the form from a command-line argument.
void remote_window_apply_arg(RemoteWindow *w, const std::string &arg);

// window.cc
void servers_fill(RemoteWindow *w, const char *select);
void form_fill(RemoteWindow *w, const char *group);
RemoteServer form_server(RemoteWindow *w);
void remote_error(RemoteWindow *w, const char *title, const char *detail);

// commands.cc
void command_open_terminal(RemoteWindow *w);
void command_send(RemoteWindow *w, bool folder);
void command_download(RemoteWindow *w);
void command_choose_key(RemoteWindow *w);
std::vector<std::string> remote_file_chooser(RemoteWindow *w, const char *title, GtkFileChooserAction action,
                                             bool multiple, const std::string &start = "", bool hidden = false);
bool run_in_terminal(RemoteWindow *w, const std::string &command, bool pause_always);
