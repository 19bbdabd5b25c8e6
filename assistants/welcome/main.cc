// ombel-welcome [--autostart]: greets the user and starts the system's tools.
#include <gio/gio.h>
#include <glib/gi18n.h>
#include <gtk/gtk.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "glib/su_prefix.h"
#include "live.h"
#include "shellword.h"
#include "welcome_core.h"
#include "xdg.h"

#ifndef WELCOME_SITE_URI
#define WELCOME_SITE_URI "https://www.norvane.example"
#endif

namespace {

const char usage[] = "Usage: ombel-welcome [--autostart]\n  --autostart shows nothing if \"Show at startup\" was unticked.\n";

// Only the presence counts, so an empty value turns the messages on too.
bool debug_on() {
  return getenv("OMBEL_WELCOME_DEBUG") != nullptr;
}

__attribute__((format(printf, 1, 2))) void debug(const char *fmt, ...) {
  if (!debug_on()) return;
  va_list ap;
  va_start(ap, fmt);
  fputs("ombel-welcome: ", stderr);
  vfprintf(stderr, fmt, ap);
  va_end(ap);
}

// The existence of this file is the whole setting: when it is there, --autostart shows nothing.
// Its content is not read.
std::string marker_path() {
  return std::string(g_get_user_config_dir()) + "/ombel/welcome-hide";
}

struct Welcome {
  GtkWidget *window = nullptr, *close = nullptr, *scroll = nullptr, *content = nullptr;
  std::vector<std::pair<GtkWidget *, std::string>> clickables;  // for the "at" lines
  // Set in main before window_build, because the link tiles read it once when they are made.
  bool browser = false;
};
Welcome app;

// Starts a command and does not wait for it. When su_prefix_command does not apply, the line is
// split by shell quoting rules, but no shell is put in between, so pipes and variables are not
// interpreted. Errors go to standard error only.
void welcome_run_command(const char *line) {
  debug("run '%s'\n", line);
  SuPrefixCommand su = su_prefix_command(line);
  std::vector<std::string> words = su.argv;
  std::string error = su.error;
  if (!su.applies) {
    char **argv = nullptr;
    GError *err = nullptr;
    if (g_shell_parse_argv(line, nullptr, &argv, &err)) {
      for (char **a = argv; *a; a++) words.push_back(*a);
      g_strfreev(argv);
    } else {
      error = err->message;
      g_error_free(err);
    }
  }
  if (!error.empty()) {
    fprintf(stderr, "ombel-welcome: %s\n", error.c_str());
    return;
  }
  // These pointers lead into words, which must not change before the spawn has returned.
  std::vector<char *> argv;
  for (std::string &w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  GError *err = nullptr;
  if (!g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, &err)) {
    fprintf(stderr, "ombel-welcome: %s\n", err->message);
    g_error_free(err);
  }
}

// Opens a web address or a file in the https handler. A path beginning with "/" becomes a file
// URI, so a local handbook opens in the browser and not in the program set for its file type.
void welcome_open_uri(const char *target) {
  char *uri = target[0] == '/' ? g_filename_to_uri(target, nullptr, nullptr) : g_strdup(target);
  GAppInfo *handler = g_app_info_get_default_for_uri_scheme("https");
  debug("open '%s'\n", uri ? uri : target);
  if (handler && uri) {
    GList one = {uri, nullptr, nullptr};
    GError *err = nullptr;
    if (!g_app_info_launch_uris(handler, &one, nullptr, &err)) {
      fprintf(stderr, "ombel-welcome: %s\n", err->message);
      g_error_free(err);
    }
  }
  if (handler) g_object_unref(handler);
  g_free(uri);
}

void on_command(GtkButton *, gpointer line) {
  welcome_run_command(static_cast<const char *>(line));
}

void on_link(GtkButton *, gpointer target) {
  welcome_open_uri(static_cast<const char *>(target));
}

// The title comes untranslated and is translated here, while the subtitle must come translated,
// since welcome_link_tile_new adds an address to it. The button is unconnected; the caller gives
// it its action.
GtkWidget *welcome_tile_new(const char *title, const std::string &subtitle, const char *icon) {
  GtkWidget *b = gtk_button_new();
  gtk_widget_set_size_request(b, -1, 64);
  GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 14);
  gtk_container_set_border_width(GTK_CONTAINER(row), 6);
  GtkWidget *image = gtk_image_new_from_icon_name(icon, GTK_ICON_SIZE_DND);
  gtk_image_set_pixel_size(GTK_IMAGE(image), 32);
  gtk_box_pack_start(GTK_BOX(row), image, FALSE, FALSE, 0);
  GtkWidget *texts = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
  gtk_widget_set_valign(texts, GTK_ALIGN_CENTER);
  GtkWidget *t = gtk_label_new(nullptr);
  char *markup = g_markup_printf_escaped("<b>%s</b>", _(title));
  gtk_label_set_markup(GTK_LABEL(t), markup);
  g_free(markup);
  gtk_widget_set_halign(t, GTK_ALIGN_START);
  GtkWidget *s = gtk_label_new(welcome_hangul_join(subtitle).c_str());
  gtk_widget_set_halign(s, GTK_ALIGN_START);
  gtk_label_set_xalign(GTK_LABEL(s), 0);
  gtk_label_set_line_wrap(GTK_LABEL(s), TRUE);
  // Limits the natural width of long subtitles; the grid's columns are all as wide as the widest,
  // so one long line would widen the whole window.
  gtk_label_set_max_width_chars(GTK_LABEL(s), 27);
  gtk_style_context_add_class(gtk_widget_get_style_context(s), "dim-label");
  gtk_box_pack_start(GTK_BOX(texts), t, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(texts), s, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), texts, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(b), row);
  // The untranslated title is kept, so the debug lines read the same in every language.
  app.clickables.emplace_back(b, title);
  return b;
}

GtkWidget *welcome_link_tile_new(const char *title, const char *subtitle, const char *icon,
                                 const std::string &target) {
  GtkWidget *b = welcome_tile_new(title, std::string(_(subtitle)) + "\n" + target, icon);
  // Without an https handler the tile is greyed but still shows the address. With one, the signal
  // gets its own copy of target, as the caller's string is gone by the time of a click; g_free
  // releases it with the connection.
  if (app.browser)
    g_signal_connect_data(b, "clicked", G_CALLBACK(on_link), g_strdup(target.c_str()),
                          reinterpret_cast<GClosureNotify>(reinterpret_cast<void (*)()>(g_free)), GConnectFlags(0));
  else
    gtk_widget_set_sensitive(b, FALSE);
  return b;
}

// Takes a title already translated, unlike the tiles, and returns the empty grid under it, which
// box owns.
GtkWidget *welcome_section_add(GtkWidget *box, const char *title) {
  GtkWidget *l = gtk_label_new(nullptr);
  char *markup = g_markup_printf_escaped("<b>%s</b>", title);
  gtk_label_set_markup(GTK_LABEL(l), markup);
  g_free(markup);
  gtk_widget_set_halign(l, GTK_ALIGN_START);
  gtk_box_pack_start(GTK_BOX(box), l, FALSE, FALSE, 4);
  GtkWidget *grid = gtk_grid_new();
  gtk_grid_set_row_spacing(GTK_GRID(grid), 12);
  gtk_grid_set_column_spacing(GTK_GRID(grid), 12);
  gtk_grid_set_column_homogeneous(GTK_GRID(grid), TRUE);
  gtk_box_pack_start(GTK_BOX(box), grid, FALSE, FALSE, 0);
  return grid;
}

void grid_add(GtkWidget *grid, int n, GtkWidget *tile) {
  int col, row;
  welcome_grid_place(n, &col, &row);
  gtk_grid_attach(GTK_GRID(grid), tile, col, row, 1, 1);
}

// Leaves out an entry whose program is not found, or which is for live systems when this is none.
// n goes up only for shown tiles: with the second of three left out, the others get places 0 and
// 1.
void section_started(GtkWidget *box, bool live) {
  GtkWidget *grid = welcome_section_add(box, _("Get started"));
  int n = 0;
  for (const WelcomeEntry &e : welcome_entries) {
    if (find_program(e.program).empty() || (e.live_only && !live)) {
      debug("skip '%s'\n", e.title);
      continue;
    }
    GtkWidget *tile = welcome_tile_new(e.title, _(e.subtitle), e.icon);
    g_signal_connect(tile, "clicked", G_CALLBACK(on_command), const_cast<char *>(e.command));
    grid_add(grid, n++, tile);
  }
}

// GLib gives these in order of preference, ending with "C"; for de_DE, "de" comes after "de_DE".
std::vector<std::string> language_names() {
  std::vector<std::string> out;
  for (const char *const *l = g_get_language_names(); *l; l++) out.push_back(*l);
  return out;
}

void section_help(GtkWidget *box, const std::string &release) {
  GtkWidget *grid = welcome_section_add(box, _("Help and community"));
  int n = 0;
  for (const WelcomeLink &l : welcome_links) {
    // The web address stands unless the lookup finds a local copy.
    std::string target = l.address;
    if (l.local) {
      std::string found = welcome_handbook_lookup(l.local, language_names());
      debug("%s local=%s\n", l.local, found.empty() ? "no" : found.c_str());
      if (!found.empty()) target = found;
    }
    grid_add(grid, n++, welcome_link_tile_new(l.title, l.subtitle, l.icon, target));
  }
  std::string notes = welcome_release_notes_uri(WELCOME_SITE_URI, release);
  if (!notes.empty())
    grid_add(grid, n, welcome_link_tile_new("Release notes", "What is new in this release", "ombel-news", notes));
}

GtkWidget *header(const std::string &release) {
  GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 18);
  GtkWidget *icon = gtk_image_new_from_icon_name("ombel-welcome", GTK_ICON_SIZE_DIALOG);
  gtk_image_set_pixel_size(GTK_IMAGE(icon), 64);
  gtk_box_pack_start(GTK_BOX(row), icon, FALSE, FALSE, 0);
  GtkWidget *texts = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  gtk_widget_set_valign(texts, GTK_ALIGN_CENTER);
  // The release is put in first and the whole is escaped afterwards. A translation must keep
  // exactly one %s.
  char *title = g_strdup_printf(_("Welcome to Norvane %s"), release.c_str());
  char *markup = g_markup_printf_escaped("<span size='x-large' weight='bold'>%s</span>", title);
  GtkWidget *t = gtk_label_new(nullptr);
  gtk_label_set_markup(GTK_LABEL(t), markup);
  g_free(markup);
  g_free(title);
  gtk_widget_set_halign(t, GTK_ALIGN_START);
  GtkWidget *s = gtk_label_new(_("Small, fast and yours. Here is where to start."));
  gtk_widget_set_halign(s, GTK_ALIGN_START);
  gtk_box_pack_start(GTK_BOX(texts), t, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(texts), s, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), texts, TRUE, TRUE, 0);
  return row;
}

// Ticked removes the marker and unticked creates it empty. The directory is made first, since
// fopen does not create one.
void on_show_toggled(GtkToggleButton *b, gpointer) {
  std::string marker = marker_path();
  if (gtk_toggle_button_get_active(b)) {
    unlink(marker.c_str());
  } else {
    make_dirs(marker.substr(0, marker.rfind('/')), 0755);
    FILE *f = fopen(marker.c_str(), "w");
    if (f) fclose(f);
  }
}

GtkWidget *bottom_row() {
  GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  GtkWidget *show = gtk_check_button_new_with_label(_("Show at startup"));
  // Set before the signal is connected, so that showing the stored state does not touch the
  // marker.
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(show), !g_file_test(marker_path().c_str(), G_FILE_TEST_EXISTS));
  g_signal_connect(show, "toggled", G_CALLBACK(on_show_toggled), nullptr);
  gtk_box_pack_start(GTK_BOX(row), show, FALSE, FALSE, 0);
  app.close = gtk_button_new_with_label(_("Close"));
  gtk_widget_set_size_request(app.close, 100, -1);
  // Swapped, so that gtk_widget_destroy gets the window and not the button; app.window must
  // therefore exist before this row is built.
  g_signal_connect_swapped(app.close, "clicked", G_CALLBACK(gtk_widget_destroy), app.window);
  gtk_box_pack_end(GTK_BOX(row), app.close, FALSE, FALSE, 0);
  app.clickables.emplace_back(show, "Show at startup");
  app.clickables.emplace_back(app.close, "Close");
  return row;
}

// A display may have no primary monitor, so the first one stands in; -1 says that there is none at
// all. The work area leaves out panels.
int work_height() {
  GdkDisplay *d = gdk_display_get_default();
  GdkMonitor *m = gdk_display_get_primary_monitor(d);
  if (!m) m = gdk_display_get_monitor(d, 0);
  if (!m) return -1;
  GdkRectangle a;
  gdk_monitor_get_workarea(m, &a);
  return a.height;
}

// Asks how tall the content wants to be at its natural width and passes that through
// welcome_height_cap. Without a minimum height the automatic scroll bar would let the area shrink
// to a strip. Must run after gtk_widget_show_all, as containers leave hidden children out of their
// size.
void height_cap() {
  int natural_w = 0, natural_h = 0;
  gtk_widget_get_preferred_width(app.scroll, nullptr, &natural_w);
  gtk_widget_get_preferred_height_for_width(app.content, natural_w, nullptr, &natural_h);
  gtk_scrolled_window_set_min_content_height(GTK_SCROLLED_WINDOW(app.scroll),
                                             welcome_height_cap(natural_h, work_height()));
}

gboolean debug_geometry(gpointer) {
  int w, h;
  gtk_window_get_size(GTK_WINDOW(app.window), &w, &h);
  debug("window %dx%d\n", w, h);
  for (auto &[widget, name] : app.clickables) {
    int x = 0, y = 0;
    gtk_widget_translate_coordinates(widget, app.window, 0, 0, &x, &y);
    debug("at '%s' %d,%d %dx%d\n", name.c_str(), x, y, gtk_widget_get_allocated_width(widget),
          gtk_widget_get_allocated_height(widget));
  }
  return G_SOURCE_REMOVE;
}

void window_build(const std::string &release, bool live) {
  app.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_set_name(app.window, "ombel-welcome");
  gtk_window_set_title(GTK_WINDOW(app.window), _("Welcome to Norvane"));
  gtk_window_set_icon_name(GTK_WINDOW(app.window), "ombel-welcome");
  gtk_window_set_position(GTK_WINDOW(app.window), GTK_WIN_POS_CENTER);
  // A window that cannot be resized takes the size its content asks for, so height_cap decides its
  // height.
  gtk_window_set_resizable(GTK_WINDOW(app.window), FALSE);
  g_signal_connect(app.window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 10);
  gtk_container_set_border_width(GTK_CONTAINER(box), 28);
  gtk_box_pack_start(GTK_BOX(box), header(release), FALSE, FALSE, 8);
  app.scroll = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(app.scroll), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(app.scroll), GTK_SHADOW_NONE);
  gtk_scrolled_window_set_propagate_natural_width(GTK_SCROLLED_WINDOW(app.scroll), TRUE);
  app.content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 10);
  section_started(app.content, live);
  section_help(app.content, release);
  gtk_container_add(GTK_CONTAINER(app.scroll), app.content);
  gtk_box_pack_start(GTK_BOX(box), app.scroll, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(box), bottom_row(), FALSE, FALSE, 12);
  gtk_container_add(GTK_CONTAINER(app.window), box);
  // Shows the content but not the window, so that the height is settled before main shows it.
  gtk_widget_show_all(box);
  height_cap();
}

// An unusable locale falls back to C. The variables are removed too, because gtk_init sets the
// locale again from the environment. The translations are asked for in UTF-8, which GTK needs
// whatever the locale's character set.
void locale_init() {
  if (!setlocale(LC_ALL, "")) {
    unsetenv("LANG");
    unsetenv("LC_ALL");
    unsetenv("LANGUAGE");
    setlocale(LC_ALL, "C");
  }
  bindtextdomain("ombel-welcome", "/usr/share/locale");
  bind_textdomain_codeset("ombel-welcome", "UTF-8");
  textdomain("ombel-welcome");
}

// -1: go on; else the exit status.
int options(int argc, char **argv) {
  // Arguments are taken in order: with the marker present, "--autostart --help" ends quietly at
  // the first word; without it the usage is printed. GTK's own options are refused as well, as
  // gtk_init has not seen them yet.
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--autostart") == 0) {
      if (g_file_test(marker_path().c_str(), G_FILE_TEST_EXISTS)) return 0;
    } else {
      bool help = strcmp(argv[i], "-h") == 0 || strcmp(argv[i], "--help") == 0;
      fputs(usage, stderr);
      return help ? 0 : 1;
    }
  }
  return -1;
}

}  // namespace

int main(int argc, char **argv) {
  // Must come before gtk_init, which would otherwise start the accessibility bridge.
  setenv("NO_AT_BRIDGE", "1", 1);
  locale_init();
  int status = options(argc, argv);
  if (status >= 0) return status;
  gtk_init(&argc, &argv);
  std::string release = welcome_release_name();
  bool live = is_live_system();
  GAppInfo *handler = g_app_info_get_default_for_uri_scheme("https");
  app.browser = handler != nullptr;
  if (handler) g_object_unref(handler);
  debug("release=%s live=%d browser=%d\n", release.c_str(), live, app.browser);
  window_build(release, live);
  gtk_widget_show(app.window);
  // Gives Close the focus in place of the first tile, so Enter closes the window and does not
  // start a program.
  gtk_widget_grab_focus(app.close);
  // Half a second leaves time for the first layout, before which the sizes are not yet real.
  if (debug_on()) g_timeout_add(500, debug_geometry, nullptr);
  gtk_main();
  return 0;
}
