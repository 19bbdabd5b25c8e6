// The Login page: the automatic login, saved through ombel-su and
// ombel-prefs --dm-set.
#include <glib/gi18n.h>
#include <unistd.h>

#include "diag.h"
#include "dm_conf.h"
#include "files.h"
#include "glib/keyfile.h"
#include "login.h"
#include "trim.h"
#include "ui.h"

namespace {

struct Chooser {
  GtkWidget *combo = nullptr;
  // Same order as the combo's rows: login_match returns an index into items that is used directly
  // as the row number, so both must grow together.
  std::vector<ChoiceItem> items;
  // The id selected after loading, not the raw text of the file. A stored "lxde" that matched
  // "x11/lxde" is held as "x11/lxde", so the page does not count it as changed.
  std::string loaded;
};

struct LoginPage {
  Chooser user, session;
  GtkWidget *save = nullptr, *status = nullptr;
};
LoginPage g_login;

// The order matters: login_load reads index 0 as the user and 1 as the session, and login_save
// pairs the same indexes with its choosers.
constexpr const char *kKeys[] = {"autologin-user", "autologin-session"};

void chooser_fill(Chooser &c, const char *first_label, const std::vector<ChoiceItem> &rest) {
  // The first row has an empty id, which stands for no value set; choosing it saves the key with
  // an empty value.
  c.items = {{"", first_label}};
  c.items.insert(c.items.end(), rest.begin(), rest.end());
  for (const ChoiceItem &i : c.items) gtk_combo_box_text_append(GTK_COMBO_BOX_TEXT(c.combo), i.id.c_str(), i.label.c_str());
}

std::string chosen(const Chooser &c) {
  const char *id = gtk_combo_box_get_active_id(GTK_COMBO_BOX(c.combo));
  return id ? id : "";
}

void chooser_select(Chooser &c, const std::string &value) {
  int i = login_match(c.items, value);
  // A value that is not among the choices, such as a removed account, gets its own row. Otherwise
  // the page would fall back to the first row and misstate the setting.
  if (i < 0 && !value.empty()) {
    c.items.push_back({value, value});
    gtk_combo_box_text_append(GTK_COMBO_BOX_TEXT(c.combo), value.c_str(), value.c_str());
    i = static_cast<int>(c.items.size()) - 1;
  }
  gtk_combo_box_set_active(GTK_COMBO_BOX(c.combo), i < 0 ? 0 : i);
  c.loaded = chosen(c);
}

void login_changed() {
  if (prefs_ui().guard) return;
  // A session means nothing without a user to log in, so its chooser is off while the user is
  // empty.
  gtk_widget_set_sensitive(g_login.session.combo, !chosen(g_login.user).empty());
  // Save is on only while a choice differs from what was loaded; setting a chooser back to its old
  // value turns it off again.
  gtk_widget_set_sensitive(g_login.save, chosen(g_login.user) != g_login.user.loaded ||
                                             chosen(g_login.session) != g_login.session.loaded);
  gtk_label_set_text(GTK_LABEL(g_login.status), "");
}

void login_load() {
  KeyFilePtr kf = keyfile_load(DM_CONF_PATH);
  std::string user, session;
  if (kf) {
    user = trim_space(keyfile_string(kf.get(), "dm", kKeys[0], ""));
    session = trim_space(keyfile_string(kf.get(), "dm", kKeys[1], ""));
  }
  // Selecting rows emits "changed". The guard holds login_changed back until both choosers and
  // their loaded values agree, and the call at the end then updates the page once.
  prefs_ui().guard = true;
  chooser_select(g_login.user, user);
  chooser_select(g_login.session, session);
  prefs_ui().guard = false;
  login_changed();
}

void login_saved(GPid pid, gint status, gpointer) {
  g_spawn_close_pid(pid);
  if (g_spawn_check_wait_status(status, nullptr)) {
    // Reading the file again makes the saved values the new baseline. It also clears the status
    // label, so "Saved" has to be set afterwards.
    login_load();
    gtk_label_set_text(GTK_LABEL(g_login.status), _("Saved"));
  } else {
    // On failure the choices are left as the user made them, and Save is enabled for another try.
    gtk_widget_set_sensitive(g_login.save, TRUE);
    gtk_label_set_text(GTK_LABEL(g_login.status), _("Not saved"));
  }
}

std::string self_path() {
  // The path of the running binary, so the save is done by this same program; the bare name is
  // used if the link cannot be read.
  gchar *p = g_file_read_link("/proc/self/exe", nullptr);
  std::string out = p ? p : "ombel-prefs";
  g_free(p);
  return out;
}

void login_save(GtkButton *, gpointer) {
  std::vector<std::pair<std::string, std::string>> changed;
  const Chooser *c[] = {&g_login.user, &g_login.session};
  for (int i = 0; i < 2; i++)
    if (chosen(*c[i]) != c[i]->loaded) changed.push_back({kKeys[i], chosen(*c[i])});
  std::vector<std::string> args = login_save_argv(geteuid() == 0, self_path(), changed);
  std::vector<char *> argv;
  // argv points into the strings of args, so args must not be altered before the spawn has
  // returned.
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  GPid pid;
  GError *err = nullptr;
  if (!g_spawn_async(nullptr, argv.data(), nullptr,
                     static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr, nullptr,
                     &pid, &err)) {
    gtk_label_set_text(GTK_LABEL(g_login.status), err->message);
    g_error_free(err);
    return;
  }
  std::string line;
  for (const std::string &a : args) line += (line.empty() ? "" : " ") + a;
  diag_debug("run %s", line.c_str());
  // Turned off while the command runs, so a second click does not start another save; login_saved
  // sets the button again when the child ends.
  gtk_widget_set_sensitive(g_login.save, FALSE);
  gtk_label_set_text(GTK_LABEL(g_login.status), "");
  g_child_watch_add(pid, login_saved, nullptr);
}

GtkWidget *save_box() {
  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  gtk_widget_set_margin_top(box, 14);
  g_login.status = gtk_label_new("");
  gtk_label_set_xalign(GTK_LABEL(g_login.status), 1);
  g_object_set_data(G_OBJECT(g_login.status), "prefs-status", GINT_TO_POINTER(1));
  gtk_box_pack_start(GTK_BOX(box), g_login.status, TRUE, TRUE, 0);
  g_login.save = gtk_button_new_with_label(_("Save"));
  // Without root the command goes through ombel-su, hence the password icon and the tooltip.
  if (geteuid() != 0) {
    gtk_button_set_image(GTK_BUTTON(g_login.save), gtk_image_new_from_icon_name("dialog-password", GTK_ICON_SIZE_BUTTON));
    gtk_button_set_always_show_image(GTK_BUTTON(g_login.save), TRUE);
    gtk_widget_set_tooltip_text(g_login.save, _("Needs the administrator password"));
  }
  g_object_set_data_full(G_OBJECT(g_login.save), "prefs-row", g_strdup("Save"), g_free);
  g_object_set_data_full(G_OBJECT(g_login.save), "prefs-detail", g_strdup(""), g_free);
  g_object_set_data(G_OBJECT(g_login.save), "prefs-control", g_login.save);
  g_signal_connect(g_login.save, "clicked", G_CALLBACK(login_save), nullptr);
  gtk_box_pack_end(GTK_BOX(box), g_login.save, FALSE, FALSE, 0);
  return box;
}

}  // namespace

void login_page_build() {
  GtkWidget *page = page_add("login", _("Login"));
  GtkWidget *s = section_add(page, _("Automatic login"));
  g_login.user.combo = gtk_combo_box_text_new();
  chooser_fill(g_login.user, _("Nobody"), login_users("/etc/passwd"));
  setting_row(s, _("User"), _("Logged in without a password, once per boot"), g_login.user.combo);
  g_login.session.combo = gtk_combo_box_text_new();
  std::vector<ChoiceItem> sessions = login_sessions("/usr/share/xsessions", "x11");
  std::vector<ChoiceItem> wayland = login_sessions("/usr/share/wayland-sessions", "wayland");
  sessions.insert(sessions.end(), wayland.begin(), wayland.end());
  // X11 sessions come before Wayland ones, which also decides which kind login_match takes when a
  // stored name has no kind in front.
  chooser_fill(g_login.session, _("Last session used"), sessions);
  setting_row(s, _("Session"), _("The desktop it opens: Ombel, LXDE, Openbox…"), g_login.session.combo);
  gtk_box_pack_start(GTK_BOX(page), save_box(), FALSE, FALSE, 0);
  // The note also appears when there is no text to test, since login_manager_is_ombel returns
  // false for an empty optional.
  if (!login_manager_is_ombel(read_file("/etc/rcS.conf"))) {
    GtkWidget *note = gtk_label_new(_("The login manager is not ombel-dm: these settings apply once "
                                      "LOGIN_MANAGER=\"ombel-dm\" is set in /etc/rcS.conf."));
    gtk_widget_set_margin_top(note, 14);
    gtk_widget_set_halign(note, GTK_ALIGN_START);
    gtk_label_set_xalign(GTK_LABEL(note), 0);
    gtk_label_set_line_wrap(GTK_LABEL(note), TRUE);
    gtk_style_context_add_class(gtk_widget_get_style_context(note), "detail");
    gtk_box_pack_start(GTK_BOX(page), note, FALSE, FALSE, 0);
  }
  for (GtkWidget *c : {g_login.user.combo, g_login.session.combo})
    g_signal_connect(c, "changed", G_CALLBACK(+[](GtkComboBox *, gpointer) { login_changed(); }), nullptr);
  // Has to come last: it selects rows in the filled choosers and updates the Save button and the
  // status label made by save_box.
  login_load();
}
