// The connect dialog of the Wi-Fi page: a password, or an 802.1x identity.
#include <glib/gi18n-lib.h>

#include <cstring>

#include "kit.h"
#include "wifi.h"

// N_ only marks the text for translation; it is translated with _() where it is shown, once the
// locale is known.
const char wifi_option_name_error[] =
    N_("The name of this network begins with \"-\": it cannot be passed to the settings back end.");

namespace {

// Lives on the stack of wifi_connect_dialog_run and must start zeroed, because dialog_build sets
// name only when the user has to type one.
struct ConnectDialog {
  GtkWidget *dialog;
  GtkWidget *name;  // null when the network is named
  GtkWidget *password, *error;
  GtkWidget *expander, *user, *method;
};

void add(GtkWidget *box, GtkWidget *child) { gtk_box_pack_start(GTK_BOX(box), child, FALSE, FALSE, 0); }

// The password entry itself is passed as the handler's data.
void on_show_toggled(GtkToggleButton *toggle, gpointer entry) {
  gtk_entry_set_visibility(GTK_ENTRY(entry), gtk_toggle_button_get_active(toggle));
}

GtkWidget *grid_label(const char *text) {
  GtkWidget *label = gtk_label_new(text);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  return label;
}

// The user name and the method count only while this expander is open; dialog_result checks that.
GtkWidget *eap_expander_new(ConnectDialog *d) {
  d->expander = gtk_expander_new(_("Company or school network (802.1x)"));
  GtkWidget *grid = gtk_grid_new();
  gtk_grid_set_row_spacing(GTK_GRID(grid), 6);
  gtk_grid_set_column_spacing(GTK_GRID(grid), 8);
  gtk_container_set_border_width(GTK_CONTAINER(grid), 6);
  d->user = gtk_entry_new();
  gtk_widget_set_hexpand(d->user, TRUE);
  d->method = gtk_combo_box_text_new();
  // The id and the visible text are the same, so the active id can be passed on directly as the
  // method.
  for (const char *method : {"PEAP", "TTLS", "PWD"})
    gtk_combo_box_text_append(GTK_COMBO_BOX_TEXT(d->method), method, method);
  gtk_combo_box_set_active_id(GTK_COMBO_BOX(d->method), "PEAP");
  gtk_grid_attach(GTK_GRID(grid), grid_label(_("User name:")), 0, 0, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), d->user, 1, 0, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), grid_label(_("Method:")), 0, 1, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), d->method, 1, 1, 1, 1);
  gtk_container_add(GTK_CONTAINER(d->expander), grid);
  return d->expander;
}

// With a network name, the dialog asks only for a password; with null, it adds a name entry and
// explains that an open network needs no password.
void dialog_build(ConnectDialog *d, GtkWindow *parent, const char *ssid) {
  d->dialog = gtk_dialog_new_with_buttons(ssid ? ssid : _("Other network"), parent,
                                          GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                          _("Cancel"), GTK_RESPONSE_CANCEL, _("Connect"), GTK_RESPONSE_ACCEPT,
                                          nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(d->dialog), GTK_RESPONSE_ACCEPT);
  GtkWidget *box = dialog_content_box(d->dialog, 12);
  if (ssid) {
    char *text = g_strdup_printf(_("Password for the network \"%s\":"), ssid);
    add(box, wrap_label_new(text, false));
    g_free(text);
  } else {
    add(box, wrap_label_new(_("Network name:"), false));
    d->name = gtk_entry_new();
    add(box, d->name);
    add(box, wrap_label_new(_("Password (leave empty for an open network):"), false));
  }
  d->password = gtk_entry_new();
  gtk_entry_set_visibility(GTK_ENTRY(d->password), FALSE);
  // Enter in this entry triggers the default response, "Connect".
  gtk_entry_set_activates_default(GTK_ENTRY(d->password), TRUE);
  add(box, d->password);
  GtkWidget *show = gtk_check_button_new_with_label(_("Show the password"));
  g_signal_connect(show, "toggled", G_CALLBACK(on_show_toggled), d->password);
  add(box, show);
  // Starts empty; dialog_result fills it when it refuses an answer, and the text stays visible
  // while the dialog runs again.
  d->error = wrap_label_new("", false);
  gtk_style_context_add_class(gtk_widget_get_style_context(d->error), "dim");
  add(box, d->error);
  add(box, eap_expander_new(d));
  gtk_widget_show_all(box);
  // Starts in the first field the user has to fill: the name if it is asked for, else the
  // password.
  gtk_widget_grab_focus(d->name ? d->name : d->password);
}

// The credentials of one "Connect", or null when the dialog must run again.
// Every refused copy of the password is wiped.
WifiCredentials *dialog_result(ConnectDialog *d, const char *ssid) {
  // The text is borrowed from the entry, so it is copied below before the dialog goes away.
  const char *name = d->name ? gtk_entry_get_text(GTK_ENTRY(d->name)) : ssid;
  if (!*name) return nullptr;
  // Only a typed name is checked here, since on_network_activated refuses such a name before it
  // opens the dialog.
  if (d->name && name[0] == '-') {
    gtk_label_set_text(GTK_LABEL(d->error), _(wifi_option_name_error));
    return nullptr;
  }
  auto *c = g_new0(WifiCredentials, 1);
  c->ssid = g_strdup(name);
  c->password = g_strdup(gtk_entry_get_text(GTK_ENTRY(d->password)));
  const char *user = gtk_entry_get_text(GTK_ENTRY(d->user));
  // A user name typed and then hidden by closing the expander is ignored, and the network is
  // treated as an ordinary one. This branch returns before the length check, which therefore does
  // not apply to 802.1x passwords.
  if (gtk_expander_get_expanded(GTK_EXPANDER(d->expander)) && *user) {
    c->identity = g_strdup(user);
    c->method = g_strdup(gtk_combo_box_get_active_id(GTK_COMBO_BOX(d->method)));
    return c;
  }
  size_t length = strlen(c->password);
  // Length 0 passes and stands for an open network; 1 to 7 are refused, and 8 is the first
  // accepted length of a real password.
  if (length >= 1 && length <= 7) {
    gtk_label_set_text(GTK_LABEL(d->error), _("A Wi-Fi password has at least 8 characters."));
    wifi_credentials_free(c);
    return nullptr;
  }
  return c;
}

}  // namespace

// Repeats until an answer is accepted or the dialog is closed in another way. When its parent is
// destroyed, gtk_dialog_run returns a response other than ACCEPT, which also ends the loop with
// null.
WifiCredentials *wifi_connect_dialog_run(GtkWindow *parent, const char *ssid) {
  ConnectDialog d{};
  dialog_build(&d, parent, ssid);
  // Held so that a dialog destroyed with its parent can still be cleared.
  g_object_ref(d.dialog);
  // The entry needs a reference of its own, because destroying the dialog makes its containers let
  // go of their children.
  g_object_ref(d.password);
  WifiCredentials *result = nullptr;
  while (!result && gtk_dialog_run(GTK_DIALOG(d.dialog)) == GTK_RESPONSE_ACCEPT) result = dialog_result(&d, ssid);
  // Done on every way out, cancelling included, and before the destroy, so that the entry no
  // longer holds the typed password.
  gtk_entry_set_text(GTK_ENTRY(d.password), "");
  gtk_widget_destroy(d.dialog);
  g_object_unref(d.password);
  g_object_unref(d.dialog);
  return result;
}
