// The printers page: the printing service, the printers and their jobs,
// finding and adding printers, and printing a file.
#include <glib/gi18n-lib.h>

#include <cmath>
#include <cstring>

#include "bluetooth.h"
#include "kit.h"
#include "pages.h"

// Shared by the page's callbacks, which get it as their data pointer. printer_page_new allocates
// it zeroed, so cups and running are false until the first status reply sets them, and
// printer_page_poll does nothing before that.
struct PrintersPage {
  SettingsWindow *win;
  GtkWidget *title, *subtitle;
  GtkWidget *start;
  GtkWidget *printers;
  GtkWidget *print;
  GtkWidget *search;
  GtkWidget *spinner;
  GtkWidget *found;
  GtkWidget *jobs_label, *jobs;
  // From the last good status reply. It decides whether the start and search buttons can show,
  // which files the print dialog offers and how the address dialog is worded.
  bool cups;
  bool running;
  // Set from the click on start or search until the last reply of that operation. Meanwhile a
  // second start or search, a refresh and a poll are all turned away.
  bool busy;
  // Rows built by the last successful printer_list_done, which may differ from the "printers"
  // number in a status reply.
  int printer_count;
};

namespace {


}  // namespace

// The order of the tests matters: a stopped service is reported even if printers are set up, and a
// missing default is looked at once there is at least one printer. The count is cut to a whole
// number, so 0.5 counts as none.
std::string printer_title(const JsonNode *status) {
  if (!json_get_bool(status, "running")) return _("Printing is stopped");
  if (std::trunc(json_get_number(status, "printers", 0)) == 0) return _("No printer yet");
  const char *def = json_text(status, "default");
  return def ? text_printf(_("Printing on %s"), def) : std::string(_("Printers"));
}

// g_strcmp0 accepts null, so a missing state ends as "State unknown", like an unfamiliar one. An
// idle default printer gives "Ready, used by default".
std::string printer_state_text(const char *state, bool is_default) {
  const char *text = g_strcmp0(state, "printing") == 0 ? _("Printing")
                     : g_strcmp0(state, "paused") == 0 ? _("Paused")
                     : g_strcmp0(state, "idle") == 0   ? _("Ready")
                                                       : _("State unknown");
  return is_default ? text_printf(_("%s, used by default"), text) : std::string(text);
}

// Makes a printer name from free text. ASCII letters, digits, dots and underscores are kept; each
// run of other bytes becomes one dash, with none at the start or end. "Office printer (2)" becomes
// "Office-printer-2": the bracket after the space adds nothing because the name already ends in a
// dash, and the last dash is trimmed.
std::string printer_name(const char *label) {
  std::string name;
  // Each pass adds at most one character, so the name stops at 40. A null label is read as an
  // empty one.
  for (const char *p = label ? label : ""; *p && name.size() < 40; p++) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (g_ascii_isalnum(c) || c == '.' || c == '_') name += static_cast<char>(c);
    else if (!name.empty() && name.back() != '-') name += '-';
  }
  while (!name.empty() && name.back() == '-') name.pop_back();
  // Reached with an empty name when the label is null or has no usable character, for instance one
  // written wholly in a non-Latin script.
  return name.empty() ? "Printer" : name;
}

namespace {

// Expects the outer widget returned by printer_page_new, since the state is attached there and not
// to the inner box.
PrintersPage *page_state(GtkWidget *page) {
  return static_cast<PrintersPage *>(g_object_get_data(G_OBJECT(page), "state"));
}

// Declared early because the callbacks below end with a new status query, while its reply handler
// needs functions defined further down.
void query_status(PrintersPage *page);

// The start button stays clickable here, which is why on_start_clicked tests busy itself.
void set_busy(PrintersPage *page, bool busy) {
  page->busy = busy;
  spinner_run(page->spinner, busy);
  gtk_widget_set_sensitive(page->search, !busy);
}

// The pointer array is local and ends with this call; page is what the done callback gets back
// later.
void run_words(const std::vector<std::string> &words, BackendCallback done, PrintersPage *page) {
  std::vector<const char *> argv = c_words(words);
  backend_run(argv.data(), nullptr, true, done, page);
}

// Ends both a test page and a printed file. The status is asked for after a failure too; if
// printing runs, that reply also reloads the job list, so a new job appears.
void printer_sent_done(BackendResult *result, void *data) {
  auto *page = static_cast<PrintersPage *>(data);
  if (result->exit_code != 0) show_backend_error(page->win, result);
  else show_info(page->win, _("Sent to the printer."));
  query_status(page);
}

// The string belongs to the button and goes with it; a caller that may outlive the button must
// copy it. The result is null if the key was not set.
const char *button_text(GtkButton *button, const char *key) {
  return static_cast<const char *>(g_object_get_data(G_OBJECT(button), key));
}

void on_test_clicked(GtkButton *button, gpointer data) {
  run_words({"printer", "test", button_text(button, "name")}, printer_sent_done, static_cast<PrintersPage *>(data));
}

void on_default_clicked(GtkButton *button, gpointer data) {
  const char *words[] = {"printer", "default", button_text(button, "name"), nullptr};
  run_action(static_cast<PrintersPage *>(data)->win, words, nullptr, _("Default printer changed."));
}

void on_remove_clicked(GtkButton *button, gpointer data) {
  auto *page = static_cast<PrintersPage *>(data);
  // Copied before the dialog opens: if the list is rebuilt meanwhile, the button and the string it
  // owns may be gone by the time the answer comes.
  std::string name = button_text(button, "name");
  if (!confirm_dialog_run(settings_window(page->win), _("Remove this printer?"), _("You can add it again later."),
                          _("Remove"), true))
    return;
  const char *words[] = {"printer", "remove", name.c_str(), nullptr};
  run_action(page->win, words, nullptr, _("Printer removed."));
}

// Success shows no message. The status query leads to a rebuilt job list while printing runs, so a
// job that could not be cancelled comes back with a fresh, enabled button.
void on_cancel_done(BackendResult *result, void *data) {
  auto *page = static_cast<PrintersPage *>(data);
  if (result->exit_code != 0) show_backend_error(page->win, result);
  query_status(page);
}

void on_cancel_clicked(GtkButton *button, gpointer data) {
  // Keeps a second click from cancelling the same job again; the button is replaced when
  // printer_jobs_done rebuilds the list.
  gtk_widget_set_sensitive(GTK_WIDGET(button), FALSE);
  run_words({"printer", "cancel", button_text(button, "id")}, on_cancel_done, static_cast<PrintersPage *>(data));
}

// Stores its own copy of value under key, freed together with the button. Callers can therefore
// pass strings from a JSON reply, and the handler reads them later through button_text.
GtkWidget *named_button(const char *label, const char *key, const char *value, GCallback clicked, PrintersPage *page) {
  GtkWidget *button = gtk_button_new_with_label(label);
  g_object_set_data_full(G_OBJECT(button), key, g_strdup(value), g_free);
  g_signal_connect(button, "clicked", clicked, page);
  return button;
}

// A failed reply returns before anything is cleared, so the old rows stay and no error is shown.
// The periodic poll ends here too.
void printer_list_done(BackendResult *result, void *data) {
  auto *page = static_cast<PrintersPage *>(data);
  if (result->exit_code != 0) return;
  container_clear(page->printers);
  page->printer_count = 0;
  const JsonNode *list = result->json;
  for (size_t i = 0; json_is_array(list) && i < list->array.count; i++) {
    const JsonNode *p = list->array.items[i];
    const char *name = json_get_string(p, "name");
    // The buttons of a row address the printer by name, so an entry without one is left out.
    if (!name) continue;
    bool is_default = json_get_bool(p, "default");
    GtkWidget *buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_container_add(GTK_CONTAINER(buttons), named_button(_("Test page"), "name", name, G_CALLBACK(on_test_clicked), page));
    if (!is_default)
      gtk_container_add(GTK_CONTAINER(buttons),
                        named_button(_("Use by default"), "name", name, G_CALLBACK(on_default_clicked), page));
    gtk_container_add(GTK_CONTAINER(buttons), named_button(_("Remove"), "name", name, G_CALLBACK(on_remove_clicked), page));
    std::string state = printer_state_text(json_get_string(p, "state"), is_default);
    GtkWidget *row = list_row_new("ombel-printer", name, state.c_str(), buttons);
    // The row itself does nothing when clicked; the actions are on its buttons.
    gtk_list_box_row_set_activatable(GTK_LIST_BOX_ROW(row), FALSE);
    gtk_container_add(GTK_CONTAINER(page->printers), row);
    page->printer_count++;
  }
  if (!page->printer_count)
    gtk_container_add(GTK_CONTAINER(page->printers), text_row_new(_("No printer yet: add one below."), nullptr));
  // Printing a file needs at least one printer in the list.
  gtk_widget_set_sensitive(page->print, page->printer_count > 0);
}

// Unlike the printer list, a failed reply empties this one: it is handled as having no jobs, and
// the whole section is hidden.
void printer_jobs_done(BackendResult *result, void *data) {
  auto *page = static_cast<PrintersPage *>(data);
  container_clear(page->jobs);
  int count = 0;
  const JsonNode *jobs = result->exit_code == 0 ? result->json : nullptr;
  for (size_t i = 0; json_is_array(jobs) && i < jobs->array.count; i++) {
    const JsonNode *j = jobs->array.items[i];
    const char *id = json_get_string(j, "id");
    // Cancelling needs the id, so a job without one gets no row.
    if (!id) continue;
    const char *printer = json_get_string(j, "printer"), *user = json_get_string(j, "user");
    std::string sub = text_printf(_("On %s, sent by %s"), printer ? printer : "", user ? user : "");
    GtkWidget *row = list_row_new("document-print", id, sub.c_str(),
                                  named_button(_("Cancel"), "id", id, G_CALLBACK(on_cancel_clicked), page));
    gtk_list_box_row_set_activatable(GTK_LIST_BOX_ROW(row), FALSE);
    gtk_container_add(GTK_CONTAINER(page->jobs), row);
    count++;
  }
  gtk_widget_set_visible(page->jobs_label, count > 0);
  // The frame around the list is hidden with the label, or an empty border would remain.
  gtk_widget_set_visible(gtk_widget_get_parent(page->jobs), count > 0);
}

// The hub of the page: it stores cups and running, updates the header and buttons, then asks for
// printers and jobs if printing runs. After a failed query the earlier state and widgets are left
// as they were.
void printer_status_done(BackendResult *result, void *data) {
  auto *page = static_cast<PrintersPage *>(data);
  if (result->exit_code != 0) return show_backend_error(page->win, result);
  const JsonNode *status = result->json;
  page->cups = json_get_bool(status, "cups");
  page->running = json_get_bool(status, "running");
  gtk_label_set_text(GTK_LABEL(page->title), printer_title(status).c_str());
  const char *hint = json_text(status, "hint");
  // A hint from the back end takes precedence over both standard texts. It is translated at run
  // time, so it must match a catalogue entry to appear in the user's language.
  std::string sub = hint ? hint_cut(_(hint))
                         : page->cups ? std::string(_("Printers on the network or plugged into this computer."))
                                      : std::string(_("Network printers that read PDF or PostScript."));
  gtk_label_set_text(GTK_LABEL(page->subtitle), sub.c_str());
  // At most one of these two buttons shows: start if CUPS is there but stopped, search if it runs.
  // Without CUPS both are hidden.
  gtk_widget_set_visible(page->start, page->cups && !page->running);
  gtk_widget_set_visible(page->search, page->cups && page->running);
  if (!page->cups && std::trunc(json_get_number(status, "printers", 0)) == 0 && hint) {
    // The returned string is owned here; g_free accepts the null that means no package was
    // recognised.
    char *package = missing_package_from_error(hint);
    if (package) show_error_with_package(page->win, _("To install CUPS, run: zem-add cups"), package);
    g_free(package);
  }
  // Tests running alone, so printers are also listed when the service runs without CUPS.
  // printer_page_poll asks for both.
  if (page->running) {
    backend_query("printer", "list", printer_list_done, page);
    backend_query("printer", "jobs", printer_jobs_done, page);
  } else {
    container_clear(page->printers);
    gtk_widget_set_sensitive(page->print, FALSE);
  }
}

void query_status(PrintersPage *page) { backend_query("printer", "status", printer_status_done, page); }

// Last step of starting the service, reached after enabling it or directly after a failed start.
// Busy is cleared on either path, otherwise start, search and refresh would stay blocked.
void on_enabled(BackendResult *result, void *data) {
  auto *page = static_cast<PrintersPage *>(data);
  set_busy(page, false);
  if (result->exit_code != 0) show_backend_error(page->win, result);
  query_status(page);
}

// Enables the service only once it has started; busy stays set between the two commands. A failed
// start is handed to on_enabled, which shows the error and ends the operation.
void on_started(BackendResult *result, void *data) {
  auto *page = static_cast<PrintersPage *>(data);
  if (result->exit_code == 0) return run_words({"service", "enable", "cupsd"}, on_enabled, page);
  on_enabled(result, data);
}

void on_start_clicked(GtkButton *, gpointer data) {
  auto *page = static_cast<PrintersPage *>(data);
  // Busy is tested first, so no unlocking is asked for during another operation, and it is set
  // only after unlocking, so a refusal leaves the page usable.
  if (page->busy || !require_unlock(page->win)) return;
  set_busy(page, true);
  run_words({"service", "start", "cupsd"}, on_started, page);
}

// The label only serves to form the name, while uri is passed on unchanged. A typed host "lab_2"
// arrives with the label "Printer-lab_2", which printer_name keeps as it is.
void printer_add(PrintersPage *page, const char *label, const char *uri) {
  std::string name = printer_name(label);
  const char *words[] = {"printer", "add", name.c_str(), uri, nullptr};
  run_action(page->win, words, nullptr, _("Printer added. Print a test page to check it."));
}

void on_add_found_clicked(GtkButton *button, gpointer data) {
  // Stops a second click from adding the same printer twice.
  gtk_widget_set_sensitive(GTK_WIDGET(button), FALSE);
  printer_add(static_cast<PrintersPage *>(data), button_text(button, "title"), button_text(button, "uri"));
}

void on_discovered(BackendResult *result, void *data) {
  auto *page = static_cast<PrintersPage *>(data);
  // Cleared before the error return, so that a failed search can be repeated. The results of an
  // earlier search then stay in place.
  set_busy(page, false);
  if (result->exit_code != 0) return show_backend_error(page->win, result);
  container_clear(page->found);
  int count = 0;
  const JsonNode *found = result->json;
  for (size_t i = 0; json_is_array(found) && i < found->array.count; i++) {
    const JsonNode *p = found->array.items[i];
    const char *uri = json_get_string(p, "uri");
    if (!uri) continue;
    // Falls back from the description to the model and then to the uri, which is known to be
    // non-null here, so the row has a title in each case.
    const char *title = json_text(p, "info") ? json_text(p, "info") : json_text(p, "make_model") ? json_text(p, "make_model") : uri;
    // Any class other than "direct", even a missing one, is shown as a network printer.
    bool direct = g_strcmp0(json_get_string(p, "class"), "direct") == 0;
    GtkWidget *add = named_button(_("Add"), "uri", uri, G_CALLBACK(on_add_found_clicked), page);
    // The button carries two strings: the uri to add, and this title, from which printer_add forms
    // the name.
    g_object_set_data_full(G_OBJECT(add), "title", g_strdup(title), g_free);
    GtkWidget *row =
        list_row_new("ombel-printer", title, direct ? _("Plugged into this computer") : _("On the network"), add);
    gtk_list_box_row_set_activatable(GTK_LIST_BOX_ROW(row), FALSE);
    gtk_container_add(GTK_CONTAINER(page->found), row);
    count++;
  }
  if (!count)
    gtk_container_add(GTK_CONTAINER(page->found),
                      text_row_new(_("No printer found. Turn it on, plug it in or connect it to the same network, "
                                     "then search again."),
                                   nullptr));
  // The frame is hidden until the first successful search, and is shown even with no results so
  // that the advice row can be read.
  gtk_widget_show(gtk_widget_get_parent(page->found));
}

void on_search_clicked(GtkButton *, gpointer data) {
  auto *page = static_cast<PrintersPage *>(data);
  if (page->busy || !require_unlock(page->win)) return;
  set_busy(page, true);
  backend_query("printer", "discover", on_discovered, page);
}

// Offered with or without CUPS, as its button is not among those hidden by the status. It does not
// look at busy, so an address can be entered during a search.
void on_add_by_address_clicked(GtkButton *, gpointer data) {
  auto *page = static_cast<PrintersPage *>(data);
  if (!require_unlock(page->win)) return;
  const char *label =
      page->cups ? _("Address of the printer, as shown on its screen or its network page (e.g. 192.168.1.20).")
                 : _("Address of the printer, as shown on its screen or its network page (e.g. 192.168.1.20). "
                     "Without the CUPS printing system, only printers that read PDF or PostScript themselves can "
                     "be used.");
  char *answer = text_entry_dialog_run(settings_window(page->win), _("Add a network printer"), label, "");
  if (!answer) return;
  // Trims in place and keeps the same start pointer, so answer can still be freed below. An answer
  // of blanks becomes empty and adds nothing.
  g_strstrip(answer);
  if (*answer) printer_add(page, text_printf("Printer-%s", answer).c_str(), answer);
  g_free(answer);
}

// With CUPS files are chosen by type, without it by name. The bracket patterns accept either case:
// "a.pdf" and "A.PDF" both match. The returned filter is floating, and the chooser takes it over.
GtkFileFilter *print_filter(bool cups) {
  GtkFileFilter *filter = gtk_file_filter_new();
  if (cups) {
    gtk_file_filter_set_name(filter, _("Documents and pictures"));
    for (const char *type : {"application/pdf", "application/postscript", "text/plain", "image/*"})
      gtk_file_filter_add_mime_type(filter, type);
  } else {
    gtk_file_filter_set_name(filter, _("PDF and PostScript files"));
    for (const char *pattern : {"*.[pP][dD][fF]", "*.[pP][sS]", "*.[eE][pP][sS]"})
      gtk_file_filter_add_pattern(filter, pattern);
  }
  return filter;
}

void on_print_clicked(GtkButton *, gpointer data) {
  auto *page = static_cast<PrintersPage *>(data);
  GtkWidget *chooser = gtk_file_chooser_dialog_new(_("Print a file"), settings_window(page->win),
                                                   GTK_FILE_CHOOSER_ACTION_OPEN, _("_Cancel"), GTK_RESPONSE_CANCEL,
                                                   _("_Print"), GTK_RESPONSE_ACCEPT, nullptr);
  gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), print_filter(page->cups));
  char *file = nullptr;
  if (gtk_dialog_run(GTK_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT)
    file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
  gtk_widget_destroy(chooser);
  // Null after cancelling, and also when the chosen file has no local path.
  if (!file) return;
  run_words({"printer", "print", file}, printer_sent_done, page);
  g_free(file);
}

// A section line: a label of class "section", 12 pixels above; returns the line.
GtkWidget *printer_section_add(GtkWidget *box, const char *text, GtkWidget **label) {
  GtkWidget *line = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_widget_set_margin_top(line, 12);
  *label = gtk_label_new(text);
  gtk_style_context_add_class(gtk_widget_get_style_context(*label), "section");
  gtk_box_pack_start(GTK_BOX(line), *label, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), line, FALSE, FALSE, 0);
  return line;
}

// Must run before printer_page_new hides the start button, as the button is created here.
void header_add(PrintersPage *page, GtkWidget *box) {
  PageHeader h = page_header_new("ombel-printer", _("Printers"));
  gtk_image_set_pixel_size(GTK_IMAGE(h.icon), 48);
  page->title = h.title;
  page->subtitle = h.subtitle;
  page->start = button_with_handler(_("Start printing"), G_CALLBACK(on_start_clicked), page);
  gtk_widget_set_valign(page->start, GTK_ALIGN_CENTER);
  gtk_box_pack_end(GTK_BOX(h.box), page->start, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), h.box, FALSE, FALSE, 0);
}

}  // namespace

// Builds the widgets but asks the back end for nothing; the content arrives after
// printer_page_refresh.
GtkWidget *printer_page_new(SettingsWindow *win) {
  auto *page = g_new0(PrintersPage, 1);
  page->win = win;
  GtkWidget *outer = nullptr, *label = nullptr;
  GtkWidget *box = page_box_new(&outer);
  header_add(page, box);
  GtkWidget *line = printer_section_add(box, _("Your printers"), &label);
  page->print = button_with_handler(_("Print a file..."), G_CALLBACK(on_print_clicked), page);
  gtk_box_pack_end(GTK_BOX(line), page->print, FALSE, FALSE, 0);
  page->printers = framed_list_add(box);
  printer_section_add(box, _("Waiting to print"), &page->jobs_label);
  page->jobs = framed_list_add(box);
  line = printer_section_add(box, _("Add a printer"), &label);
  page->spinner = gtk_spinner_new();
  gtk_box_pack_start(GTK_BOX(line), page->spinner, FALSE, FALSE, 0);
  // Children packed from the end run from right to left, so this button sits at the far right and
  // the search button to its left.
  gtk_box_pack_end(GTK_BOX(line), button_with_handler(_("By its address..."), G_CALLBACK(on_add_by_address_clicked), page),
                   FALSE, FALSE, 0);
  page->search = button_with_handler(_("Search for printers"), G_CALLBACK(on_search_clicked), page);
  gtk_box_pack_end(GTK_BOX(line), page->search, FALSE, FALSE, 0);
  page->found = framed_list_add(box);
  // Both lists are made visible themselves because later code toggles just their frames; a hidden
  // list would stay hidden inside a visible frame.
  gtk_widget_show(page->jobs);
  gtk_widget_show(page->found);
  // These start hidden, as whether they are needed is known only from later replies or operations.
  for (GtkWidget *w : {page->spinner, page->start, page->search, page->jobs_label, gtk_widget_get_parent(page->jobs),
                       gtk_widget_get_parent(page->found)})
    show_alone(w, false);
  g_object_set_data(G_OBJECT(outer), "state", page);
  return outer;
}

// A refresh during a start or search is dropped, not queued.
void printer_page_refresh(GtkWidget *widget) {
  PrintersPage *page = page_state(widget);
  if (!page->busy) query_status(page);
}

// Reloads printers and jobs without asking for the status, so the title and the cups and running
// flags stay as the last status reply left them.
void printer_page_poll(GtkWidget *widget) {
  PrintersPage *page = page_state(widget);
  if (page->busy || !page->cups || !page->running) return;
  backend_query("printer", "list", printer_list_done, page);
  backend_query("printer", "jobs", printer_jobs_done, page);
}
