/*
 * Runs the installer wizard's window, and does its work by calling the jovinst back end.
 * installer_main prepares the answer file, reads the "describe" table, builds the window and
 * enters the GTK loop. Next sends the page's values with "set", asks for a verdict with "check"
 * and reloads the table; if no message is left it moves one step, then page_build redraws. The
 * step list comes from that table, so the table must be fresh before a step is chosen. The
 * handlers share the global wizard, whose page pointers last only until sidebar_update empties the
 * content box.
 */
#include "wizard.h"

#include <errno.h>
#include <glib-unix.h>
#include <glib/gi18n.h>
#include <limits.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "diag.h"
#include "shellword.h"

// Static storage is zeroed before any constructor runs, so running starts false, child 0 and the
// widget pointers null although the struct sets no defaults.
WizardState wizard;

namespace {

// One CSS rule without its braces, which install_style adds.
struct StyleRule {
  const char *selector, *declarations;
};

// Order matters where selectors weigh the same: a pressed title button matches both :hover and
// :active, and the later :active rule wins. Finished steps get the class step-done, which has no
// rule here and so keeps the plain .step look.
const StyleRule kStyle[] = {
    {"headerbar", "background-image: none; background-color: #ff8700; border-color: #ff8700;"},
    {"headerbar .title, headerbar .subtitle, headerbar button", "color: #000;"},
    {"headerbar button.titlebutton",
     "background-image: none; background-color: transparent; border-color: transparent; box-shadow: none; "
     "color: #000; -gtk-icon-shadow: none;"},
    {"headerbar button.titlebutton:hover", "background: rgba(0, 0, 0, 0.12);"},
    {"headerbar button.titlebutton:active", "background: rgba(0, 0, 0, 0.22);"},
    {".sidebar", "padding: 12px 6px;"},
    {"separator.side", "margin: 0;"},
    {".step", "padding: 3px 12px;"},
    {".step-current", "color: #ff8700; font-weight: bold;"},
    {".step-todo", "opacity: 0.5;"},
    {".step-title", "font-size: 15pt; font-weight: bold;"},
    {".field-title", "font-weight: bold;"},
    {".field-help", "font-size: smaller; opacity: 0.7;"},
    {".warning", "color: #e5332a; font-weight: bold;"},
    {".error", "color: #e5332a;"},
    {"list row:selected, list row:selected label", "background: #ff8700; color: #000;"},
    {"button.suggested-action",
     "background-image: none; background: #ff8700; color: #000; border-color: #c66a00;"},
    {"progressbar progress", "background-image: none; background: #ff8700; border-color: #ff8700; min-height: 14px;"},
    {"progressbar trough", "min-height: 14px;"},
};

// Shows a dialog, so gtk_init must have run. It leaves through exit, which runs installer_cleanup
// once that is registered.
[[noreturn]] void fatal(const std::string &text) {
  // The text goes in as an argument, not as the format, so a percent sign in it is printed as it
  // is.
  diag("%s", text.c_str());
  GtkWidget *box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "%s",
                                          text.c_str());
  gtk_window_set_title(GTK_WINDOW(box), _("Norvane Installer"));
  gtk_dialog_run(GTK_DIALOG(box));
  exit(1);
}

void destroy_child(GtkWidget *child, gpointer) { gtk_widget_destroy(child); }

// Can run more than once: do_reboot, the end of installer_main and atexit all call it, and
// clearing temp_dir turns later calls into no-ops. An empty temp_dir also keeps an answer file
// named on the command line from being deleted.
void installer_cleanup() {
  if (wizard.temp_dir.empty()) return;
  unlink(wizard.answer_file.c_str());
  rmdir(wizard.temp_dir.c_str());
  wizard.temp_dir.clear();
}

void install_style() {
  std::string css;
  // A rule becomes one line, such as "separator.side { margin: 0; }".
  for (const StyleRule &rule : kStyle) css += std::string(rule.selector) + " { " + rule.declarations + " }\n";
  GtkCssProvider *provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(provider), 600);
  // The screen holds its own reference to the provider, so ours can go.
  g_object_unref(provider);
}

bool ask(const char *question) {
  GtkWidget *box = gtk_message_dialog_new(GTK_WINDOW(wizard.window), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                          GTK_BUTTONS_YES_NO, "%s", question);
  int answer = gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
  // Closing the dialog without a choice gives another response code and so counts as No.
  return answer == GTK_RESPONSE_YES;
}

void installer_quit_confirm() {
  if (wizard.running) {
    // child is tested after the question because the dialog runs the event loop, and the install
    // may end meanwhile. The test also matters for kill, which takes 0 or a negative number as a
    // process group.
    if (ask(_("Cancel the install? The target partition may be left half installed.")) && wizard.child > 0)
      kill(wizard.child, SIGTERM);
    // The window stays open after a cancel; this path only signals the child.
    return;
  }
  if (wizard.current == "finished" || ask(_("Quit the installer? Nothing has been changed."))) wizard_quit();
}

gboolean on_delete(GtkWidget *, GdkEvent *, gpointer) {
  installer_quit_confirm();
  // TRUE stops GTK from destroying the window, so it is still there if the user answers No.
  return TRUE;
}

void on_quit_clicked(GtkButton *, gpointer) { installer_quit_confirm(); }

void do_reboot() {
  // Must come before execlp: a successful exec replaces the process and no atexit handler runs.
  installer_cleanup();
  execlp("reboot", "reboot", static_cast<char *>(nullptr));
  // Reached only if the exec failed.
  diag_errno("cannot run reboot");
  wizard_quit();
}

void on_back_clicked(GtkButton *, gpointer) {
  // On the finished page the Back button serves as the reboot button.
  if (wizard.current == "finished") return do_reboot();
  // An error about the page being left must not show up on the one before it.
  wizard.message.clear();
  std::vector<std::string> steps = wizard_step_list();
  wizard_set_current(steps[step_move(steps, wizard_index(), -1)]);
  page_build();
}

// set KEY VALUE, or for a password "set KEY -" with the value on standard input.
void send_value(const char *key, bool secret, std::string &value) {
  if (secret) {
    // Arguments can be read by other processes in the process list, so a password goes through
    // standard input. The copy made here is wiped after use.
    std::string input = value + "\n";
    jovinst_run_input(nullptr, input.c_str(), "set", key, "-", nullptr);
    wipe(input);
  } else {
    jovinst_run(nullptr, "set", key, value.c_str(), nullptr);
  }
}

struct Verdict {
  std::string status, text;
};

// Takes the verdict from the first row: field 1 is the status, field 2 the text. Callers act on
// "error" and "warning"; another status lets the value pass.
Verdict check_key(const char *key) {
  TabList list;
  jovinst_run(&list, "check", key, nullptr);
  // The fields are copied into strings here, before the list they come from is freed.
  Verdict v{tab_field(list.count ? &list.rows[0] : nullptr, 1), tab_field(list.count ? &list.rows[0] : nullptr, 2)};
  tab_list_free(&list);
  return v;
}

// Lets a warning through on the second Next. With "k=a", the first press stores it in acked and
// sets a message, which holds the page; the second finds it equal and sets none, so the wizard
// moves on. A change to "k=b" no longer matches and warns again.
void acknowledge(std::string &warned, const std::string &text) {
  if (warned == wizard.acked) return;
  // The old text may contain a password, as it is built from key and value.
  wipe(wizard.acked);
  wizard.acked = warned;
  wizard.message = cut_utf8(text + _("Next again to go on."), kMaxMessage);
}

bool is_password(const char *key) {
  return strcmp(tab_field(tab_list_find(&wizard.describe, key), 1), "password") == 0;
}

// Sends and checks each field of a page with several entries, without stopping at an error. The
// first error becomes the message, which is why the caller clears it beforehand. Warnings are
// gathered and count only when there is no error.
void next_group() {
  std::string warned, warnings;
  for (size_t i = 0; i < wizard.group_keys.size(); i++) {
    const char *key = wizard.group_keys[i].c_str();
    std::string value = gtk_entry_get_text(GTK_ENTRY(wizard.group_entries[i]));
    std::string title = tab_field(tab_list_find(&wizard.describe, key), 5);
    send_value(key, is_password(key), value);
    Verdict v = check_key(key);
    if (v.status == "error" && wizard.message.empty())
      wizard.message = cut_utf8(text_printf("%s: %s", title.c_str(), v.text.c_str()), kMaxMessage);
    if (v.status == "warning") {
      // Two fields with warnings give a string like "a=1;b=2;", so a change to either one asks for
      // a new confirmation.
      warned = cut_utf8(warned + text_printf("%s=%s;", key, value.c_str()), kMaxMessage);
      warnings = cut_utf8(warnings + text_printf("%s: %s ", title.c_str(), v.text.c_str()), kMaxMessage);
    }
    wipe(value);
  }
  if (wizard.message.empty() && !warnings.empty()) acknowledge(warned, warnings);
  wipe(warned);
}

// The page's value: the entry's text, else the selected row's value.
bool single_value(std::string &value) {
  if (wizard.entry) {
    value = gtk_entry_get_text(GTK_ENTRY(wizard.entry));
    return true;
  }
  GtkListBoxRow *row = wizard.list ? gtk_list_box_get_selected_row(GTK_LIST_BOX(wizard.list)) : nullptr;
  // Nothing is selected, so there is no value; on_next_clicked then leaves the page as it is.
  if (!row) return false;
  value = static_cast<const char *>(g_object_get_data(G_OBJECT(row), "value"));
  return true;
}

bool next_single() {
  std::string value;
  if (!single_value(value)) return false;
  // Points into wizard.current, which must not change before the last use of key.
  const char *key = wizard.current.c_str();
  send_value(key, is_password(key), value);
  Verdict v = check_key(key);
  wizard.message.clear();
  if (v.status == "error") wizard.message = cut_utf8(v.text, kMaxMessage);
  if (v.status == "warning") {
    std::string warned = cut_utf8(text_printf("%s=%s", key, value.c_str()), kMaxMessage);
    acknowledge(warned, v.text + " ");
    wipe(warned);
  }
  wipe(value);
  return true;
}

// The table feeds wizard_step_list and the titles, so it is read again after values were set and
// before the next step is worked out.
void reload_describe() {
  tab_list_free(&wizard.describe);
  jovinst_run(&wizard.describe, "describe", nullptr);
}

void on_next_clicked(GtkButton *, gpointer) {
  if (wizard.running) return;
  if (wizard.current == "finished") return wizard_quit();
  if (wizard.current == "summary") return install_start();
  if (!wizard.group_entries.empty()) {
    wizard.message.clear();
    next_group();
  } else if (!next_single()) {
    return;
  }
  // Runs even after an error, since the values have been sent by then.
  reload_describe();
  if (wizard.message.empty()) {
    std::vector<std::string> steps = wizard_step_list();
    wizard_set_current(steps[step_move(steps, wizard_index(), 1)]);
  }
  // Also rebuilds when the step did not change, which is how the message gets shown.
  page_build();
}

GtkWidget *build_sidebar() {
  GtkWidget *scroll = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  gtk_widget_set_size_request(scroll, 210, -1);
  wizard.sidebar = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_style_context_add_class(gtk_widget_get_style_context(wizard.sidebar), "sidebar");
  gtk_container_add(GTK_CONTAINER(scroll), wizard.sidebar);
  // A plain box cannot scroll by itself, so GTK put a viewport around it; that viewport is the
  // child found here.
  GtkWidget *viewport = gtk_bin_get_child(GTK_BIN(scroll));
  gtk_viewport_set_shadow_type(GTK_VIEWPORT(viewport), GTK_SHADOW_NONE);
  return scroll;
}

GtkWidget *add_button(GtkWidget *row, const char *label, bool at_end, GCallback callback) {
  GtkWidget *button = gtk_button_new_with_label(label);
  if (at_end)
    gtk_box_pack_end(GTK_BOX(row), button, FALSE, FALSE, 0);
  else
    gtk_box_pack_start(GTK_BOX(row), button, FALSE, FALSE, 0);
  g_signal_connect(button, "clicked", callback, nullptr);
  return button;
}

GtkWidget *build_main_column() {
  GtkWidget *column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_container_set_border_width(GTK_CONTAINER(column), 18);
  gtk_widget_set_hexpand(column, TRUE);
  wizard.content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 10);
  gtk_box_pack_start(GTK_BOX(column), wizard.content, TRUE, TRUE, 0);
  GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  wizard.quit = add_button(row, _("Quit"), false, G_CALLBACK(on_quit_clicked));
  // Widgets packed at the end fill from the right, so Next takes the corner and Back stands to its
  // left.
  wizard.next = add_button(row, _("Next"), true, G_CALLBACK(on_next_clicked));
  wizard.back = add_button(row, _("Back"), true, G_CALLBACK(on_back_clicked));
  gtk_box_pack_end(GTK_BOX(column), row, FALSE, FALSE, 0);
  return column;
}

void build_window() {
  wizard.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(wizard.window), 980, 600);
  gtk_window_set_icon_name(GTK_WINDOW(wizard.window), "jovinst");
  g_signal_connect(wizard.window, "delete-event", G_CALLBACK(on_delete), nullptr);
  wizard.header = gtk_header_bar_new();
  gtk_header_bar_set_title(GTK_HEADER_BAR(wizard.header), _("Norvane Installer"));
  gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(wizard.header), TRUE);
  gtk_window_set_titlebar(GTK_WINDOW(wizard.window), wizard.header);
  GtkWidget *body = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_box_pack_start(GTK_BOX(body), build_sidebar(), FALSE, FALSE, 0);
  GtkWidget *separator = gtk_separator_new(GTK_ORIENTATION_VERTICAL);
  gtk_style_context_add_class(gtk_widget_get_style_context(separator), "side");
  gtk_box_pack_start(GTK_BOX(body), separator, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(body), build_main_column(), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(wizard.window), body);
  // A widget can become the default only once it is inside a window, so this follows the packing.
  gtk_widget_set_can_default(wizard.next, TRUE);
  gtk_widget_grab_default(wizard.next);
}

std::string make_answer_file(int argc, char **argv) {
  if (argc > 1) {
    // A path of 127 bytes passes, one of 128 is refused.
    if (strlen(argv[1]) > 127) fatal(_("The answer file path is too long."));
    return argv[1];
  }
  // mkdtemp writes the chosen name into this array, so it must be writable. The file inside is not
  // created here; installer_main sees that it is absent and runs "new".
  char tmpl[] = "/tmp/jovinst-gtk.XXXXXX";
  if (!mkdtemp(tmpl)) fatal(strerror(errno));
  wizard.temp_dir = tmpl;
  return wizard.temp_dir + "/install.rc";
}

// GLib calls this from the main loop and not inside the signal handler, so GTK calls are allowed.
gboolean on_signal(gpointer) {
  wizard_quit();
  return G_SOURCE_CONTINUE;
}

void first_page(bool given) {
  wizard_set_current(wizard_step_list().front());
  if (!given) return;
  TabList checks;
  jovinst_run(&checks, "check", "", nullptr);
  bool failed = false;
  for (int i = 0; i < checks.count; i++) failed |= strcmp(tab_field(&checks.rows[i], 1), "error") == 0;
  // Jumps to the summary only if some rows came back and none is an error; warnings do not hold it
  // back, an empty answer does.
  if (checks.count > 0 && !failed) wizard.current = "summary";
  tab_list_free(&checks);
}

}  // namespace

void wipe(std::string &s) {
  // Unlike memset, explicit_bzero is not optimised away for a buffer that is about to die. It must
  // precede clear, which sets the size to 0.
  explicit_bzero(s.data(), s.size());
  s.clear();
}

std::vector<std::string> wizard_step_list() { return wizard_steps(&wizard.describe); }

int wizard_index() { return step_index(wizard_step_list(), wizard.current); }

void wizard_set_current(const std::string &key) {
  // wizard_group_start may return another key than the one given, so read wizard.current
  // afterwards rather than reusing the argument.
  wizard.current = cut_utf8(wizard_group_start(&wizard.describe, key), kMaxStepKey);
}

bool wizard_writefs() { return strcmp(tab_field(tab_list_find(&wizard.describe, "mode"), 4), "writefs") == 0; }

void wizard_quit() {
  // Quitting with no loop running would make GTK complain. The process ends later, when gtk_main
  // returns in installer_main.
  if (gtk_main_level() > 0) gtk_main_quit();
}

// Redraws the step list and empties the content box, so entry values must be read before this call
// and new widgets added after it.
void sidebar_update() {
  std::vector<std::string> steps = wizard_step_list();
  int index = wizard_index();
  // The index counts from 0: index 2 of 7 steps reads "Step 3/7".
  std::string subtitle = text_printf(_("Step %d/%d"), index + 1, static_cast<int>(steps.size()));
  gtk_header_bar_set_subtitle(GTK_HEADER_BAR(wizard.header), subtitle.c_str());
  gtk_container_foreach(GTK_CONTAINER(wizard.sidebar), destroy_child, nullptr);
  for (size_t i = 0; i < steps.size(); i++) {
    std::vector<const TabRecord *> group = wizard_group(&wizard.describe, steps[i]);
    const char *text = steps[i] == "summary" ? _("Summary")
                       : group.size() >= 2   ? _("Names and passwords")
                                             : tab_field(group.empty() ? nullptr : group[0], 5);
    GtkWidget *label = gtk_label_new(text);
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    GtkStyleContext *style = gtk_widget_get_style_context(label);
    gtk_style_context_add_class(style, "step");
    int place = static_cast<int>(i);
    gtk_style_context_add_class(style, place < index ? "step-done" : place == index ? "step-current" : "step-todo");
    gtk_box_pack_start(GTK_BOX(wizard.sidebar), label, FALSE, FALSE, 0);
  }
  gtk_widget_show_all(wizard.sidebar);
  gtk_container_foreach(GTK_CONTAINER(wizard.content), destroy_child, nullptr);
  // The widgets behind these pointers were just destroyed. on_next_clicked also tells a group page
  // from a single one by group_entries being empty.
  wizard.entry = wizard.list = nullptr;
  wizard.group_keys.clear();
  wizard.group_entries.clear();
}

// Resets the labels of Back and Quit on each call, so a page that renames them must do it
// afterwards. A null next_label hides Next.
void set_buttons(bool back, const char *next_label, bool suggested) {
  gtk_button_set_label(GTK_BUTTON(wizard.back), _("Back"));
  gtk_widget_set_visible(wizard.back, back);
  gtk_widget_set_visible(wizard.next, next_label != nullptr);
  if (next_label) gtk_button_set_label(GTK_BUTTON(wizard.next), next_label);
  gtk_button_set_label(GTK_BUTTON(wizard.quit), _("Quit"));
  gtk_widget_show(wizard.quit);
  GtkStyleContext *style = gtk_widget_get_style_context(wizard.next);
  if (suggested)
    gtk_style_context_add_class(style, "suggested-action");
  else
    gtk_style_context_remove_class(style, "suggested-action");
}

int installer_main(int argc, char **argv) {
  diag_init("jovinst-gtk", nullptr);
  locale_fallback();
  textdomain("jovinst-gtk");
  bind_textdomain_codeset("jovinst-gtk", "UTF-8");
  // Keeps gtk_init from setting the locale again over the one chosen above.
  gtk_disable_setlocale();
  gtk_init(&argc, &argv);
  if (getuid() != 0) fatal(_("The installer needs root: run it with 'ombel-su'."));
  wizard.answer_file = make_answer_file(argc, argv);
  // Registered after wizard was constructed, so it runs before wizard is destroyed.
  atexit(installer_cleanup);
  installer_set_answer_file(wizard.answer_file.c_str());
  installer_set_backend(backend_from_env(getenv("JOVINST")).c_str());
  if (find_program(installer_backend()).empty()) fatal(_("The installer tool jovinst is not installed."));
  struct stat st;
  // An existing answer file is kept; "new" runs only when stat fails.
  if (stat(wizard.answer_file.c_str(), &st) != 0) jovinst_run(nullptr, "new", nullptr);
  jovinst_run(&wizard.describe, "describe", nullptr);
  if (!describe_usable(&wizard.describe)) fatal(_("This installer needs jovinst 4.0 or later."));
  install_style();
  build_window();
  first_page(argc > 1);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(sig, on_signal, nullptr);
  gtk_widget_show_all(wizard.window);
  // Comes after show_all, which would bring back buttons that set_buttons had hidden.
  page_build();
  gtk_main();
  // The loop can end during an install, for example through on_signal, so the child is told to
  // stop.
  if (wizard.running && wizard.child > 0) kill(wizard.child, SIGTERM);
  wipe(wizard.acked);
  installer_cleanup();
  return 0;
}
