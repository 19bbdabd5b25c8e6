/*
 * Starts the GTK application and decides on activation whether the window can open. It picks the
 * back end, loads the test list with the saved answers into the global helper, and only then
 * builds the window and starts the automatic checks. With no back end or no tests it shows one
 * error dialog and ends.
 */
#include <gtk/gtk.h>

#include "app_id.h"
#include "helper.h"
#include "rules.h"
#include "shellword.h"

namespace {

void load_tests() {
  std::string tests, results;
  helper_run_sync({"tests"}, &tests);
  helper_run_sync({"results"}, &results);
  for (const TestLine &line : tests_parse(tests.c_str())) {
    // make_unique zeroes the widget pointers and the timer; a null badge later tells manual tests
    // from automatic ones.
    auto item = std::make_unique<TestItem>();
    item->id = line.id;
    item->kind = line.kind;
    item->title = line.title;
    item->description = line.description;
    // Automatic tests keep an empty verdict here, because checks_start runs them afresh.
    if (line.kind == "manual") {
      item->verdict = results_verdict(results.c_str(), line.id);
      char *comment = results_lookup(results.c_str(), ("test." + line.id + ".comment").c_str());
      item->saved_comment = comment ? comment : "";
      g_free(comment);
    }
    helper.tests.push_back(std::move(item));
  }
  char *general = results_lookup(results.c_str(), "comment");
  helper.saved_general = general ? general : "";
  g_free(general);
}

void helper_activate(GtkApplication *app, gpointer) {
  // A second start activates the running instance, which only raises its window and reads nothing
  // again.
  if (helper.window) return gtk_window_present(GTK_WINDOW(helper.window));
  // Must precede load_tests, since each back end call reads helper.program.
  helper.program = helper_program();
  bool absent = find_program(helper.program).empty();
  if (!absent) load_tests();
  if (helper.tests.empty()) {
    GtkWidget *d = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "%s",
                                          absent ? "The guided-checks tool jovhelper is not installed."
                                                 : "No tests found: is JovHelper installed?");
    gtk_window_set_title(GTK_WINDOW(d), "JovHelper");
    gtk_dialog_run(GTK_DIALOG(d));
    gtk_widget_destroy(d);
    return;
  }
  helper_build_window(app);
  checks_start();
}

}  // namespace

int main(int argc, char **argv) {
  GtkApplication *app = gtk_application_new(OMBEL_APP_ID_PREFIX "JovHelper", G_APPLICATION_DEFAULT_FLAGS);
  g_set_application_name("JovHelper");
  g_signal_connect(app, "activate", G_CALLBACK(helper_activate), nullptr);
  int status = g_application_run(G_APPLICATION(app), argc, argv);
  g_object_unref(app);
  return status;
}
