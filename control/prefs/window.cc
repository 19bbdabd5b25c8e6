// The application: command line, the window built once, the page table.
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <glib/gi18n.h>

#include <cstring>
#include <sys/stat.h>

#include "app_id.h"
#include "diag.h"
#include "rules.h"
#include "ui.h"
#include "window.h"

namespace {

// "section" and "detail" are the classes that section_add, setting_row, scale_row and page_note
// put on their labels.
constexpr const char kCss[] =
    ".section { font-weight: bold; margin-top: 18px; margin-bottom: 4px; }\n"
    ".detail { opacity: 0.65; font-size: 0.9em; }\n"
    "stacksidebar row { padding: 6px 14px; }\n"
    "stacksidebar separator { min-height: 0; background: none; }\n"
    ".keycap { padding: 2px 8px; border-radius: 5px; font-size: 0.9em; border: 1px solid alpha(currentColor, 0.3); "
    "background: alpha(currentColor, 0.06); }\n";

// False without a display as well as on another backend such as Wayland, which leaves out the lock
// and windows pages.
bool x11_display() {
  GdkDisplay *d = gdk_display_get_default();
  return d && GDK_IS_X11_DISPLAY(d);
}

// A file that stat cannot reach for whatever reason counts as absent, and the login page is then
// left out.
bool dm_conf_exists() {
  struct stat st;
  return stat("/etc/ombel/dm.conf", &st) == 0;
}

// name is the word given on the command line and looked up in the stack. A null present means the
// page is built unconditionally.
struct PrefsPage {
  const char *name, *title;
  bool (*present)();
  void (*build)();
};

// Pages are built in this order. kUsage lists the same names by hand, so a page added here needs
// its name there too. N_ only marks a title for translation.
const PrefsPage kPages[] = {
    {"appearance", N_("Appearance"), nullptr, appearance_page_build},
    {"panel", N_("Panel"), [] { return program_on_path("ombel-panel"); }, panel_page_build},
    {"dock", N_("Dock"), [] { return program_on_path("ombel-dock"); }, dock_page_build},
    {"apps", N_("Applications"), nullptr, apps_page_build},
    {"input", N_("Mouse and keyboard"), nullptr, input_page_build},
    {"lock", N_("Screen and lock"), [] { return x11_display() && program_on_path("ombel-lock"); }, lock_page_build},
    {"windows", N_("Windows"), [] { return x11_display() && program_on_path("openbox"); }, windows_page_build},
    {"startup", N_("Startup"), nullptr, startup_page_build},
    {"memory", N_("Memory"), nullptr, memory_page_build},
    {"login", N_("Login"), dm_conf_exists, login_page_build},
    {"shortcuts", N_("Shortcuts"), nullptr, shortcuts_page_build},
};

void install_css() {
  GtkCssProvider *css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, kCss, -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css), 600);
  // The screen holds its own reference to the provider, so ours can go.
  g_object_unref(css);
}

void default_size(int *w, int *h) {
  GdkDisplay *d = gdk_display_get_default();
  GdkMonitor *m = gdk_display_get_primary_monitor(d);
  // Some backends report no primary monitor, so the first one stands in. With no monitor at all
  // the area stays 1366 × 768.
  if (!m) m = gdk_display_get_monitor(d, 0);
  GdkRectangle area = {0, 0, 1366, 768};
  if (m) gdk_monitor_get_workarea(m, &area);
  prefs_default_size(area.width, area.height, w, h);
}

GtkWidget *message_bar() {
  PrefsUi &ui = prefs_ui();
  ui.message_bar = gtk_info_bar_new();
  gtk_info_bar_set_message_type(GTK_INFO_BAR(ui.message_bar), GTK_MESSAGE_ERROR);
  gtk_info_bar_set_show_close_button(GTK_INFO_BAR(ui.message_bar), TRUE);
  // The close button emits "response" with the bar as its first argument, so gtk_widget_hide can
  // serve as the handler; the further arguments are ignored.
  g_signal_connect(ui.message_bar, "response", G_CALLBACK(gtk_widget_hide), nullptr);
  ui.message_label = gtk_label_new("");
  gtk_label_set_line_wrap(GTK_LABEL(ui.message_label), TRUE);
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(ui.message_bar))), ui.message_label);
  // Keeps the bar hidden when window_build shows everything; prefs_write_failed shows it later. As
  // show_all skips the bar's contents too, the label is shown on its own.
  gtk_widget_set_no_show_all(ui.message_bar, TRUE);
  gtk_widget_show(ui.message_label);
  return ui.message_bar;
}

void window_build(GtkApplication *app) {
  PrefsUi &ui = prefs_ui();
  install_css();
  ui.window = gtk_application_window_new(app);
  gtk_window_set_title(GTK_WINDOW(ui.window), _("Ombel Desktop Preferences"));
  gtk_window_set_icon_name(GTK_WINDOW(ui.window), "ombel-prefs");
  int w, h;
  default_size(&w, &h);
  gtk_window_set_default_size(GTK_WINDOW(ui.window), w, h);
  gtk_window_set_position(GTK_WINDOW(ui.window), GTK_WIN_POS_CENTER);
  GtkWidget *hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  GtkWidget *sidebar = gtk_stack_sidebar_new();
  gtk_widget_set_size_request(sidebar, 200, -1);
  ui.stack = gtk_stack_new();
  gtk_stack_set_transition_type(GTK_STACK(ui.stack), GTK_STACK_TRANSITION_TYPE_CROSSFADE);
  gtk_stack_sidebar_set_stack(GTK_STACK_SIDEBAR(sidebar), GTK_STACK(ui.stack));
  GtkWidget *right = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_start(GTK_BOX(right), message_bar(), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(right), ui.stack, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(hbox), sidebar, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(hbox), right, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(ui.window), hbox);
  // The stack must be set before this loop because page_add adds to it. Presence is tested once
  // here, so a program installed later gets its page only after a restart.
  for (const PrefsPage &p : kPages)
    if (!p.present || p.present()) p.build();
  gtk_widget_show_all(ui.window);
}

// The first call builds the window and later ones reuse it. A null page keeps the one in view. A
// page left out by its present test is reported like an unknown name, and the window still comes
// to the front.
void prefs_pages_build(GtkApplication *app, const char *page) {
  PrefsUi &ui = prefs_ui();
  if (!ui.window) window_build(app);
  if (page) {
    if (gtk_stack_get_child_by_name(GTK_STACK(ui.stack), page))
      gtk_stack_set_visible_child_name(GTK_STACK(ui.stack), page);
    else
      fprintf(stderr, "ombel-prefs: no page '%s'\n", page);
  }
  gtk_window_present(GTK_WINDOW(ui.window));
}

void on_activate(GtkApplication *app, gpointer) { prefs_pages_build(app, nullptr); }

constexpr const char kUsage[] =
    "Usage: ombel-prefs [PAGE]\n"
    "       ombel-prefs --apply   set mouse, keyboard and touchpad (login)\n"
    "Pages: appearance panel dock apps input lock windows startup memory login shortcuts\n";

// Runs in the first instance, also for later launches. The last word without a dash wins: "dock
// panel" opens panel. "--help" alone prints the usage and opens no window, while "--help dock"
// does both. Other options are skipped, and with nothing but options no window opens.
int prefs_command_line(GApplication *app, GApplicationCommandLine *cmd, gpointer) {
  int argc = 0;
  gchar **argv = g_application_command_line_get_arguments(cmd, &argc);
  const char *page = nullptr;
  bool help = false;
  for (int i = 1; i < argc; i++) {
    if (!strcmp(argv[i], "--help") || !strcmp(argv[i], "-h"))
      help = true;
    else if (argv[i][0] != '-')
      page = argv[i];
  }
  if (help) g_application_command_line_print(cmd, "%s", kUsage);
  // page points into argv, so argv is freed only after this call.
  if (page || argc <= 1) prefs_pages_build(GTK_APPLICATION(app), page);
  g_strfreev(argv);
  return 0;
}

gboolean on_dump_signal(gpointer) {
  prefs_dump();
  return G_SOURCE_CONTINUE;
}

void write_failed(const std::string &path) { prefs_write_failed(path); }

}  // namespace

const char *prefs_usage() { return kUsage; }

// With HANDLES_COMMAND_LINE a launch arrives as "command-line", not "activate". The write hook is
// set before the run so that it is in place when the pages are built.
int prefs_run(int argc, char **argv) {
  GtkApplication *app = gtk_application_new(OMBEL_APP_ID_PREFIX "ombel.prefs", G_APPLICATION_HANDLES_COMMAND_LINE);
  g_signal_connect(app, "activate", G_CALLBACK(on_activate), nullptr);
  g_signal_connect(app, "command-line", G_CALLBACK(prefs_command_line), nullptr);
  prefs_set_write_failed_hook(write_failed);
  // GLib calls the handler from the main loop, not in signal context, so the dump may allocate and
  // use GTK.
  if (diag_debug_on()) g_unix_signal_add(SIGUSR1, on_dump_signal, nullptr);
  int status = g_application_run(G_APPLICATION(app), argc, argv);
  g_object_unref(app);
  return status;
}
