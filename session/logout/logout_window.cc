/*
 * Shows the two full-screen windows, the chooser and the confirmation, and blocks until one is
 * answered. Both are built by logout_window_new and run by run_window, which enters a nested GTK
 * main loop. Button, key, close and timer handlers all end in answer, which stores the response in
 * g_response and quits that loop; run_window then destroys the window and returns the value. The
 * response is shared by both windows, so only one can run at a time.
 */
#include "logout_window.h"

#include <gtk/gtk.h>
#include <libintl.h>

#include <string>

#define _(text) gettext(text)

namespace {

constexpr int kCountFrom = 5;

// The answer of the window that runs; 0 (cancel) until a button sets it.
int g_response = 0;

// The chooser and the confirmation can follow each other in one run; the flag keeps the style from
// being added to the screen twice.
void install_style() {
  static bool done = false;
  if (done) return;
  done = true;
  GtkCssProvider *css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css,
                                  "#ombel-logout { background-color: rgba(0,0,0,0.78); }"
                                  "#ombel-logout button { padding: 10px 18px; font-size: 13px; }"
                                  // The dark cover stays in both themes: its own texts are light.
                                  "#ombel-logout > box > label { color: #ffffff; }",
                                  -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css), 600);
  // The screen keeps its own reference to the provider, so the local one is dropped.
  g_object_unref(css);
}

void answer(int response) {
  g_response = response;
  gtk_main_quit();
}

gboolean on_key(GtkWidget *, GdkEventKey *ev, gpointer) {
  if (ev->keyval != GDK_KEY_Escape) return FALSE;
  answer(0);
  return TRUE;
}

// TRUE stops GTK from destroying the window itself; run_window does that after the loop has ended.
gboolean on_delete(GtkWidget *, GdkEvent *, gpointer) {
  answer(0);
  return TRUE;
}

void on_button(GtkButton *button, gpointer) {
  answer(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(button), "response")));
}

// The label is not packed yet when logout_window_new returns: each caller adds it to the box with
// its own spacing.
struct LogoutWindow {
  GtkWidget *window, *box, *label;
};

LogoutWindow logout_window_new(const char *icon_name) {
  install_style();
  LogoutWindow w;
  w.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow *win = GTK_WINDOW(w.window);
  gtk_widget_set_name(w.window, "ombel-logout");
  gtk_window_set_title(win, _("Norvane Logout"));
  gtk_window_set_icon_name(win, icon_name);
  gtk_window_set_decorated(win, FALSE);
  gtk_window_set_keep_above(win, TRUE);
  gtk_window_set_skip_taskbar_hint(win, TRUE);
  gtk_window_fullscreen(win);
  gtk_window_stick(win);
  g_signal_connect(w.window, "key-press-event", G_CALLBACK(on_key), nullptr);
  g_signal_connect(w.window, "delete-event", G_CALLBACK(on_delete), nullptr);
  w.box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 14);
  gtk_widget_set_size_request(w.box, 340, -1);
  gtk_container_set_border_width(GTK_CONTAINER(w.box), 36);
  gtk_widget_set_halign(w.box, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(w.box, GTK_ALIGN_CENTER);
  gtk_container_add(GTK_CONTAINER(w.window), w.box);
  GtkWidget *icon = gtk_image_new_from_icon_name(icon_name, GTK_ICON_SIZE_DIALOG);
  gtk_image_set_pixel_size(GTK_IMAGE(icon), 64);
  gtk_box_pack_start(GTK_BOX(w.box), icon, FALSE, FALSE, 6);
  w.label = gtk_label_new(nullptr);
  gtk_label_set_justify(GTK_LABEL(w.label), GTK_JUSTIFY_CENTER);
  gtk_widget_set_halign(w.label, GTK_ALIGN_CENTER);
  return w;
}

// The response travels as an integer inside the widget's data pointer, so one click handler serves
// all buttons. A button without that data would read as 0, a cancel.
GtkWidget *response_button(const char *label, int response, int width, int height) {
  GtkWidget *b = gtk_button_new_with_label(label);
  gtk_widget_set_size_request(b, width, height);
  g_object_set_data(G_OBJECT(b), "response", GINT_TO_POINTER(response));
  g_signal_connect(b, "clicked", G_CALLBACK(on_button), nullptr);
  return b;
}

GtkWidget *logout_button(const char *label, const char *icon_name, int response) {
  GtkWidget *b = response_button(label, response, 300, 52);
  if (icon_name) {
    gtk_button_set_image(GTK_BUTTON(b), gtk_image_new_from_icon_name(icon_name, GTK_ICON_SIZE_BUTTON));
    gtk_button_set_image_position(GTK_BUTTON(b), GTK_POS_LEFT);
    // Without this the desktop's setting for images in buttons could hide the icon.
    gtk_button_set_always_show_image(GTK_BUTTON(b), TRUE);
  }
  return b;
}

// Clearing the response first matters for the second window: after "Reboot system" g_response
// still holds 3 when the confirmation starts. The events left after the destroy are handled before
// returning, so the window is taken down before the action or the next window follows.
int run_window(const LogoutWindow &w) {
  g_response = 0;
  gtk_widget_show_all(w.window);
  gtk_main();
  gtk_widget_destroy(w.window);
  while (gtk_events_pending()) gtk_main_iteration();
  return g_response;
}

struct ChooserButton {
  const char *label, *icon;
  LogoutAction action;
};

// Lives on the stack of logout_confirm and is handed to the timer by address, so the timer has to
// be gone before that function returns. The label belongs to the window.
struct Countdown {
  GtkWidget *label;
  const char *what;
  int left;
};

void show_count(const Countdown &c) {
  char *text = g_strdup_printf(_("%s\n\nSelected action will be executed automatically in %d seconds."),
                               c.what, c.left);
  gtk_label_set_text(GTK_LABEL(c.label), text);
  g_free(text);
}

gboolean on_tick(gpointer data) {
  auto *c = static_cast<Countdown *>(data);
  // Starting from 5, the ticks show 4, 3, 2 and 1; the fifth reaches 0 and answers 1, the same as
  // the OK button. Returning G_SOURCE_REMOVE then ends the timer.
  if (--c->left <= 0) {
    answer(1);
    return G_SOURCE_REMOVE;
  }
  show_count(*c);
  return G_SOURCE_CONTINUE;
}

struct ConfirmText {
  LogoutAction action;
  const char *icon, *what;
};

// The texts are kept untranslated here because a static table is filled before the locale is set;
// logout_confirm passes them through gettext.
const ConfirmText kConfirmTexts[] = {
    {LogoutAction::Exit, "ombel-logout", "Closing the X session..."},
    {LogoutAction::Reboot, "ombel-reboot", "Rebooting the system..."},
    {LogoutAction::Halt, "ombel-shutdown", "Shutting down the system..."},
};

}  // namespace

LogoutAction logout_choose(const LogoutChoices &choices) {
  // Built on each call so that the labels are translated in the current locale. The order here is
  // the order on screen.
  const ChooserButton buttons[] = {
      {_("Lock screen"), "system-lock-screen", LogoutAction::Lock},
      {_("Suspend"), "system-suspend", LogoutAction::Suspend},
      {_("Close X session"), "system-log-out", LogoutAction::Exit},
      {_("Reboot system"), "system-reboot", LogoutAction::Reboot},
      {_("Shutdown system"), "system-shutdown", LogoutAction::Halt},
      {_("Cancel"), nullptr, LogoutAction::None},
  };
  LogoutWindow w = logout_window_new("ombel-logout");
  char *markup =
      g_markup_printf_escaped("<b><big>%s</big></b>", _("Norvane Logout - Please choose an action:"));
  gtk_label_set_markup(GTK_LABEL(w.label), markup);
  g_free(markup);
  gtk_box_pack_start(GTK_BOX(w.box), w.label, FALSE, FALSE, 10);
  for (const ChooserButton &b : buttons) {
    if ((b.action == LogoutAction::Lock && !choices.lock) ||
        (b.action == LogoutAction::Suspend && !choices.suspend))
      continue;
    // The enum value doubles as the response code, so Cancel, with None, answers 0 just as Escape
    // does.
    GtkWidget *button = logout_button(b.label, b.icon, static_cast<int>(b.action));
    gtk_widget_set_halign(button, GTK_ALIGN_CENTER);
    gtk_box_pack_start(GTK_BOX(w.box), button, FALSE, FALSE, 0);
  }
  return logout_action_of_response(run_window(w));
}

// An action without an entry in the table would get the texts for Exit.
bool logout_confirm(LogoutAction action) {
  const ConfirmText *text = &kConfirmTexts[0];
  for (const ConfirmText &t : kConfirmTexts)
    if (t.action == action) text = &t;
  LogoutWindow w = logout_window_new(text->icon);
  gtk_box_pack_start(GTK_BOX(w.box), w.label, FALSE, FALSE, 0);
  Countdown count = {w.label, _(text->what), kCountFrom};
  show_count(count);
  GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 10);
  gtk_widget_set_halign(row, GTK_ALIGN_CENTER);
  gtk_box_pack_start(GTK_BOX(row), response_button(_("Cancel"), 0, 140, 44), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), response_button(_("OK"), 1, 140, 44), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(w.box), row, FALSE, FALSE, 10);
  guint timer = g_timeout_add(1000, on_tick, &count);
  bool confirmed = run_window(w) == 1;
  // At 0 the timer has already removed itself, and removing it again would make GLib complain.
  // When a button or Escape answered earlier, say with 3 left, it is still active and would use
  // count after its end.
  if (count.left > 0) g_source_remove(timer);
  return confirmed;
}
