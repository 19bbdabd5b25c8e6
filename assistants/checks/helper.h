// The guided checks window: tests, verdicts and the back end's report.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

struct TestItem {
  std::string id, kind, title, description;
  GtkWidget *badge, *detail;                    // automatic tests
  GtkWidget *toggles[3], *revealer, *entry, *open;  // manual tests
  std::string verdict;  // "ok", "partial", "fail" or ""
  std::string saved_comment;
  guint mark_timer;
};

struct Helper {
  std::string program;
  GtkWidget *window, *stack;
  GtkWidget *checks_status, *apps_status, *check_again;
  GtkWidget *comment_view, *report_view, *send_button, *save_button, *infobar, *info_label;
  std::string saved_general;
  guint comment_timer;
  bool toggling, checks_running, sent, saved, report_stale;
  unsigned report_request;
  std::vector<std::unique_ptr<TestItem>> tests;
};

extern Helper helper;

// Back end (backend.cc).
std::string helper_program();
// Runs the back end with args and waits; output merged and valid UTF-8.
bool helper_run_sync(const std::vector<std::string> &args, std::string *output = nullptr);
// Runs asynchronously; done gets the status and the merged output.
using RunDone = void (*)(bool ok, const std::string &output, gpointer data);
void helper_run_async(const std::vector<std::string> &args, RunDone done, gpointer data);
// Starts "launch ID" without reading anything.
void helper_launch(const std::string &id);
// Starts "auto": line gets each line, done the end.
void helper_auto(void (*line)(const char *), void (*done)());

// Window and pages (window.cc).
void helper_build_window(GtkApplication *app);
void checks_start();
void report_refresh();
void marks_flush();
void badge_set(TestItem *item);
