// The date and time page: the clock as the back end reports it, the time
// zone, and setting the clock from the Internet or by hand.
#include "time_page.h"

#include <glib/gi18n-lib.h>

#include <cmath>
#include <cstring>
#include <ctime>

#include "backend.h"
#include "kit.h"
#include "pages.h"

// zone and current are owned strings, replaced by time_fill at each reply. current is the clock as
// "%Y-%m-%d %H:%M", kept to prefill the dialog that sets the time by hand. zone_change and sync
// are kept so their buttons can be greyed while a request runs.
struct TimePage {
  SettingsWindow *win;
  GtkWidget *clock, *date;
  GtkWidget *zone_value, *zone_change;
  GtkWidget *sync;
  GtkWidget *set_change;
  char *zone;
  char *current;
};

// Ends quietly with 0 when the user has no such process. $pid stays unquoted so that several
// process numbers become several arguments to kill. The loop sleeps one second a turn and gives up
// with 1 on its eleventh, before a new panel could start beside the old one. setsid and the
// redirections detach the new panel from this shell.
const char panel_restart_line[] =
    "u=$(id -u); pid=$(pgrep -u \"$u\" -x lxpanel) || exit 0; kill $pid; n=0; "
    "while pgrep -u \"$u\" -x lxpanel >/dev/null; do n=$((n+1)); [ $n -gt 10 ] && exit 1; sleep 1; done; "
    "setsid lxpanel -p norvane >/dev/null 2>&1 </dev/null &";

// "America/New_York" becomes "America / New York"; null gives an empty label. The result is for
// display only: the back end is sent the original identifier.
std::string zone_label(const char *zone) {
  std::string label;
  for (const char *p = zone ? zone : ""; *p; p++) {
    if (*p == '_') label += ' ';
    else if (*p == '/') label += " / ";
    else label += *p;
  }
  return label;
}

// Reduces GLib's identifier for the local zone to a plain name.
// ":/usr/share/zoneinfo/Europe/Paris" loses its colon, then the directory, and leaves
// "Europe/Paris"; any other absolute path ends as "UTC". The colon has to go first, or the
// directory would not be found at the start.
std::string system_zone() {
  GTimeZone *tz = g_time_zone_new_local();
  // The identifier belongs to tz, so it is copied before the unref.
  std::string id = g_time_zone_get_identifier(tz);
  g_time_zone_unref(tz);
  // TZ's ":" form and a file path name no zone.
  if (!id.empty() && id[0] == ':') id.erase(0, 1);
  const char *zoneinfo = "/usr/share/zoneinfo/";
  if (id.starts_with(zoneinfo)) id.erase(0, strlen(zoneinfo));
  return id.empty() || id[0] == '/' ? "UTC" : id;
}

// Epoch 0 in "Europe/Paris" gives the clock "01:00" and the current text "1970-01-01 01:00". GLib
// does the zone conversion and strftime words the date from the converted fields.
ClockTexts clock_texts(double epoch, const char *zone) {
  GTimeZone *tz = zone && *zone ? g_time_zone_new_identifier(zone) : nullptr;
  if (!tz) tz = g_time_zone_new_utc();
  // floor rounds down on both sides of zero: -0.5 becomes -1, where the cast alone would give 0.
  GDateTime *utc = g_date_time_new_from_unix_utc(static_cast<gint64>(std::floor(epoch)));
  GDateTime *local = g_date_time_to_timezone(utc, tz);
  ClockTexts t;
  char *clock = g_date_time_format(local, "%H:%M");
  char *current = g_date_time_format(local, "%Y-%m-%d %H:%M");
  t.clock = clock ? clock : "";
  t.current = current ? current : "";
  // struct tm counts months from 0 and years from 1900, and its week starts with Sunday as 0. GLib
  // numbers Monday to Sunday 1 to 7, so the remainder by 7 turns Sunday into 0 and keeps the
  // others. Only the fields the format reads are filled in.
  struct tm day = {};
  day.tm_mday = g_date_time_get_day_of_month(local);
  day.tm_mon = g_date_time_get_month(local) - 1;
  day.tm_year = g_date_time_get_year(local) - 1900;
  day.tm_wday = g_date_time_get_day_of_week(local) % 7;
  char date[256];
  // When strftime returns 0 the buffer's content is undefined, so the date is left empty.
  if (strftime(date, sizeof date, "%A %e %B %Y", &day) > 0) t.date = date;
  g_free(clock);
  g_free(current);
  g_date_time_unref(local);
  g_date_time_unref(utc);
  g_time_zone_unref(tz);
  return t;
}

namespace {

TimePage *page_state(GtkWidget *page) { return static_cast<TimePage *>(g_object_get_data(G_OBJECT(page), "state")); }

// zone_name must not point into page->zone, which is freed before the copy is made. It may be null
// or empty: page->zone then keeps that value, and "UTC" stands in for the label and the clock.
void time_fill(TimePage *page, double epoch, const char *zone_name) {
  g_free(page->zone);
  page->zone = g_strdup(zone_name);
  const char *zone = page->zone && *page->zone ? page->zone : "UTC";
  gtk_label_set_text(GTK_LABEL(page->zone_value), zone);
  ClockTexts t = clock_texts(epoch, zone);
  gtk_label_set_text(GTK_LABEL(page->clock), t.clock.c_str());
  g_free(page->current);
  page->current = g_strdup(t.current.c_str());
  // An empty date leaves the previous one on the label.
  if (!t.date.empty()) gtk_label_set_text(GTK_LABEL(page->date), t.date.c_str());
}

void time_get_done(BackendResult *result, void *data) {
  auto *page = static_cast<TimePage *>(data);
  if (result->exit_code == 0) {
    time_fill(page, json_get_number(result->json, "epoch", 0), json_get_string(result->json, "timezone"));
    return;
  }
  // The error is shown first in either case; the local clock is filled in only when the back end
  // is absent, not after an ordinary failure.
  show_backend_error(page->win, result);
  // Without the back end the page still shows the system's own clock and zone.
  if (backend_absent()) time_fill(page, static_cast<double>(g_get_real_time()) / G_USEC_PER_SEC, system_zone().c_str());
}

void time_sync_done(BackendResult *result, void *data) {
  auto *page = static_cast<TimePage *>(data);
  // Undoes the greying of time_sync_clicked whatever the outcome, so that the user can try again.
  gtk_widget_set_sensitive(page->sync, TRUE);
  if (result->exit_code != 0) show_backend_error(page->win, result);
  else show_info(page->win, _("The clock is on time."));
  refresh_current_page(page->win);
}

void time_sync_clicked(GtkButton *, gpointer data) {
  auto *page = static_cast<TimePage *>(data);
  if (!require_unlock(page->win)) return;
  // Greyed only after the unlock, since a refused unlock starts no request whose end would wake
  // the button. Until then a second click cannot start a second run.
  gtk_widget_set_sensitive(page->sync, FALSE);
  const char *words[] = {"time", "ntp", nullptr};
  backend_run(words, nullptr, true, time_sync_done, page);
}

// page->zone already holds the chosen zone here, put there by timezone_list_done. After a failure
// it is wrong until the refresh brings a new reply and time_fill replaces it.
void timezone_set_done(BackendResult *result, void *data) {
  auto *page = static_cast<TimePage *>(data);
  if (result->exit_code != 0) {
    show_backend_error(page->win, result);
  } else {
    // Makes this program's own local time follow the new zone; the panel is a separate process and
    // is restarted instead.
    g_setenv("TZ", page->zone, TRUE);
    const char *argv[] = {"sh", "-c", panel_restart_line, nullptr};
    spawn_as_desktop_user(page->win, argv);
    show_info(page->win, _("Done. Programs already open follow the new time zone at the next login."));
  }
  refresh_current_page(page->win);
}

void timezone_list_done(BackendResult *result, void *data) {
  auto *page = static_cast<TimePage *>(data);
  // Comes before the error return, or a failed list would leave the button greyed for good.
  gtk_widget_set_sensitive(page->zone_change, TRUE);
  if (result->exit_code != 0) return show_backend_error(page->win, result);
  std::vector<std::string> ids, labels;
  const JsonNode *list = result->json;
  for (size_t i = 0; json_is_array(list) && i < list->array.count; i++)
    if (list->array.items[i]->type == JSON_STRING) {
      ids.push_back(list->array.items[i]->string);
      labels.push_back(zone_label(list->array.items[i]->string));
    }
  // Pointers are taken only once both vectors are complete: growing a vector moves its strings and
  // would leave earlier c_str() results dangling. ids and labels stay in step, so entry i of one
  // belongs to entry i of the other.
  std::vector<const char *> id_ptrs, label_ptrs;
  for (size_t i = 0; i < ids.size(); i++) {
    id_ptrs.push_back(ids[i].c_str());
    label_ptrs.push_back(labels[i].c_str());
  }
  char *chosen = chooser_dialog_run(settings_window(page->win), _("Time zone"), id_ptrs.data(), label_ptrs.data(),
                                    static_cast<int>(ids.size()), page->zone);
  // Unlocking is asked for only when there is something to change: closing the chooser or picking
  // the zone already set costs no question.
  if (chosen && g_strcmp0(chosen, page->zone) != 0 && require_unlock(page->win)) {
    g_free(page->zone);
    page->zone = g_strdup(chosen);
    const char *words[] = {"time", "tz", "set", chosen, nullptr};
    backend_run(words, nullptr, true, timezone_set_done, page);
  }
  g_free(chosen);
}

void timezone_change_clicked(GtkButton *, gpointer data) {
  auto *page = static_cast<TimePage *>(data);
  gtk_widget_set_sensitive(page->zone_change, FALSE);
  const char *words[] = {"time", "tz", "list", nullptr};
  // Reading the list needs no unlock, hence false where the runs that follow require_unlock pass
  // true.
  backend_run(words, nullptr, false, timezone_list_done, page);
}

void time_set_clicked(GtkButton *, gpointer data) {
  auto *page = static_cast<TimePage *>(data);
  if (!require_unlock(page->win)) return;
  GtkWidget *dialog = gtk_dialog_new_with_buttons(_("Set the time"), settings_window(page->win),
                                                  GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                                  _("Cancel"), GTK_RESPONSE_CANCEL, _("OK"), GTK_RESPONSE_OK, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  GtkWidget *box = dialog_content_box(dialog, 12);
  gtk_box_pack_start(GTK_BOX(box), wrap_label_new(_("Date and time (YYYY-MM-DD HH:MM)"), false), FALSE, FALSE, 0);
  GtkWidget *entry = gtk_entry_new();
  gtk_entry_set_text(GTK_ENTRY(entry), page->current ? page->current : "");
  gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
  gtk_box_pack_start(GTK_BOX(box), entry, FALSE, FALSE, 0);
  // gtk_dialog_run shows the dialog itself but not the widgets added to it.
  gtk_widget_show_all(box);
  // The dialog may be destroyed along with its parent while gtk_dialog_run waits. The extra
  // reference keeps the pointer valid for the destroy and unref at the end; the response is then
  // not OK, so the entry is not touched.
  g_object_ref(dialog);
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_OK) {
    std::string text = gtk_entry_get_text(GTK_ENTRY(entry));
    // Date and time travel as one word, blank included, and the typed text is not checked on this
    // side.
    const char *words[] = {"time", "set", text.c_str(), nullptr};
    run_action(page->win, words, nullptr, _("The clock is set."));
  }
  gtk_widget_destroy(dialog);
  g_object_unref(dialog);
}

// A row without icon: the title over the subtitle, the value, the button.
void time_row_add(GtkWidget *list, const char *title, const char *subtitle, GtkWidget *value, GtkWidget *button) {
  // Without a value the button alone fills the end of the row; with one, a box holds both.
  GtkWidget *end = button;
  if (value) {
    end = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
    gtk_box_pack_start(GTK_BOX(end), value, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(end), button, FALSE, FALSE, 0);
  }
  GtkWidget *row = list_row_new(nullptr, title, subtitle, end);
  gtk_list_box_row_set_activatable(GTK_LIST_BOX_ROW(row), FALSE);
  gtk_container_add(GTK_CONTAINER(list), row);
}

}  // namespace

GtkWidget *time_page_new(SettingsWindow *win) {
  auto *page = g_new0(TimePage, 1);
  page->win = win;
  GtkWidget *outer = nullptr;
  GtkWidget *box = page_box_new(&outer);
  // Shown until the first reply reaches time_fill.
  page->clock = wrap_label_new("--:--", true);
  gtk_style_context_add_class(gtk_widget_get_style_context(page->clock), "clock");
  page->date = wrap_label_new("", false);
  gtk_box_pack_start(GTK_BOX(box), page->clock, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), page->date, FALSE, FALSE, 0);
  section_label_add(box, _("Settings"));
  GtkWidget *list = framed_list_add(box);
  page->zone_value = gtk_label_new("");
  page->zone_change = button_with_handler(_("Change..."), G_CALLBACK(timezone_change_clicked), page);
  time_row_add(list, _("Time zone"), nullptr, page->zone_value, page->zone_change);
  page->sync = button_with_handler(_("Set now"), G_CALLBACK(time_sync_clicked), page);
  time_row_add(list, _("Set the time from the Internet"), _("Useful if the clock is late or early."), nullptr,
               page->sync);
  page->set_change = button_with_handler(_("Change..."), G_CALLBACK(time_set_clicked), page);
  time_row_add(list, _("Set the time by hand"), _("Without Internet access."), nullptr, page->set_change);
  g_object_set_data(G_OBJECT(outer), "state", page);
  return outer;
}

void time_page_refresh(GtkWidget *widget) {
  backend_query("time", "get", time_get_done, page_state(widget));
}
