// The accounts page: the people with an account, their passwords (on the
// back end's standard input only) and the automatic login.
#include "users_page.h"

#include <glib/gi18n-lib.h>

#include <cstring>

#include "kit.h"
#include "pages.h"

// updating is true while the code itself changes the combo box, so that accounts_autologin_changed
// can tell this from a choice by the user. autologin_user is owned, and null when nobody is logged
// in automatically. The accounts list also carries the "new-name" string that password_dialog_run
// leaves for accounts_add_clicked.
struct AccountsPage {
  SettingsWindow *win;
  GtkWidget *accounts;
  GtkWidget *autologin;
  char *autologin_user;
  bool updating;
};

// Returns the first complaint that applies, or "" when the password can be used. As the two texts
// are known to be equal by then, looking for a line break in the first covers both.
std::string password_complaint(const char *first, const char *second) {
  if (!*first) return _("The password is empty.");
  if (strcmp(first, second) != 0) return _("The two passwords differ.");
  // The back end reads one line: a line break would cut the password.
  if (strpbrk(first, "\r\n")) return _("The password cannot hold a line break.");
  return "";
}

// explicit_bzero is used because the compiler may drop a plain memset on memory that is about to
// be freed. The length comes from strlen, so the string must not be null and must still have its
// full text.
void secret_wipe(char *secret) {
  explicit_bzero(secret, strlen(secret));
}

// For g_malloc'ed strings only, null included; the wipe has to come before g_free, after which the
// memory is no longer ours.
void secret_free(char *secret) {
  if (!secret) return;
  secret_wipe(secret);
  g_free(secret);
}

namespace {

AccountsPage *page_state(GtkWidget *page) {
  return static_cast<AccountsPage *>(g_object_get_data(G_OBJECT(page), "state"));
}

// The password goes through standard input, ended by the newline of the one line that is read, and
// not among the words, since a process's arguments can be seen by other users. Only the joined
// copy is wiped here: password still belongs to the caller, who must free it.
void accounts_set_password(AccountsPage *page, const char *login, const char *password, const char *success) {
  char *input = g_strdup_printf("%s\n", password);
  const char *words[] = {"user", "passwd", login, "-", nullptr};
  run_action(page->win, words, input, success);
  secret_free(input);
}

GtkWidget *masked_entry() {
  GtkWidget *entry = gtk_entry_new();
  gtk_entry_set_visibility(GTK_ENTRY(entry), FALSE);
  return entry;
}

// The password typed twice (free with secret_free), or null.
char *password_dialog_run(AccountsPage *page, const char *account, GtkWidget *login_entry,
                          const char *title) {
  GtkWidget *dialog = gtk_dialog_new_with_buttons(
      title, settings_window(page->win), GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      _("Cancel"), GTK_RESPONSE_CANCEL, _("OK"), GTK_RESPONSE_OK, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  GtkWidget *box = dialog_content_box(dialog, 12);
  // A new account passes login_entry and no account name; a password change does the reverse. The
  // dialog takes the entry over, so it is gone after this function.
  if (login_entry) gtk_box_pack_start(GTK_BOX(box), login_entry, FALSE, FALSE, 0);
  std::string prompt =
      account ? text_printf(_("New password for %s:"), account) : std::string(_("Password:"));
  GtkWidget *first = masked_entry(), *second = masked_entry();
  gtk_entry_set_activates_default(GTK_ENTRY(second), TRUE);
  GtkWidget *complaint = wrap_label_new("", false);
  gtk_style_context_add_class(gtk_widget_get_style_context(complaint), "dim");
  for (GtkWidget *w : {wrap_label_new(prompt.c_str(), false), first,
                       wrap_label_new(_("Type it again:"), false), second, complaint})
    gtk_box_pack_start(GTK_BOX(box), w, FALSE, FALSE, 0);
  gtk_widget_show_all(box);
  // These references keep the three pointers usable after the loop even if the dialog was
  // destroyed with its parent during gtk_dialog_run; the entries are still emptied below.
  g_object_ref(dialog);
  g_object_ref(first);
  g_object_ref(second);
  char *result = nullptr;
  // Goes round until a password is accepted or the dialog ends in some other way than OK. What was
  // typed stays in the entries between turns, so a refused password can be corrected.
  while (!result && gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_OK) {
    // With an empty login the dialog just runs again; result is still null, so the loop's test
    // lets it through.
    if (login_entry && !*gtk_entry_get_text(GTK_ENTRY(login_entry))) continue;
    std::string why =
        password_complaint(gtk_entry_get_text(GTK_ENTRY(first)), gtk_entry_get_text(GTK_ENTRY(second)));
    if (why.empty())
      result = g_strdup(gtk_entry_get_text(GTK_ENTRY(first)));
    else
      gtk_label_set_text(GTK_LABEL(complaint), why.c_str());
  }
  // The typed text is cleared from both entries on cancel as well as on success.
  gtk_entry_set_text(GTK_ENTRY(first), "");
  gtk_entry_set_text(GTK_ENTRY(second), "");
  // The return value carries only the password, so the login is handed over as data on the
  // accounts list. It must be copied before the destroy, which takes the entry with it. After a
  // cancel an older name may remain there, so it counts only when the result is not null.
  if (result && login_entry)
    g_object_set_data_full(G_OBJECT(page->accounts), "new-name",
                           g_strdup(gtk_entry_get_text(GTK_ENTRY(login_entry))), g_free);
  gtk_widget_destroy(dialog);
  g_object_unref(second);
  g_object_unref(first);
  g_object_unref(dialog);
  return result;
}

// The string belongs to the button and lives no longer than it does.
const char *button_login(GtkButton *button) {
  return static_cast<const char *>(g_object_get_data(G_OBJECT(button), "login"));
}

void accounts_password_clicked(GtkButton *button, gpointer data) {
  auto *page = static_cast<AccountsPage *>(data);
  if (!require_unlock(page->win)) return;
  // Copied because the dialog runs a nested main loop: a list reply handled meanwhile can destroy
  // this button and its login.
  std::string login = button_login(button);
  char *password = password_dialog_run(page, login.c_str(), nullptr, _("Change password"));
  if (!password) return;
  accounts_set_password(page, login.c_str(), password, _("Password changed."));
  secret_free(password);
}

// Asks before removing anything. The box for deleting the files starts unticked, so the files go
// only on an explicit choice.
void accounts_remove_clicked(GtkButton *button, gpointer data) {
  auto *page = static_cast<AccountsPage *>(data);
  if (!require_unlock(page->win)) return;
  std::string login = button_login(button);
  GtkWidget *dialog =
      gtk_message_dialog_new(settings_window(page->win), GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING,
                             GTK_BUTTONS_NONE, _("Remove the account %s?"), login.c_str());
  // Passed through "%s" so that a percent sign in a translation is not taken for a format.
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s",
                                           _("This person will no longer be able to log in."));
  GtkWidget *purge =
      gtk_check_button_new_with_label(_("Also delete their personal files (documents, pictures...)"));
  gtk_container_add(GTK_CONTAINER(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog))), purge);
  gtk_widget_show(purge);
  gtk_dialog_add_button(GTK_DIALOG(dialog), _("Cancel"), GTK_RESPONSE_CANCEL);
  GtkWidget *remove = gtk_dialog_add_button(GTK_DIALOG(dialog), _("Remove"), GTK_RESPONSE_ACCEPT);
  gtk_style_context_add_class(gtk_widget_get_style_context(remove), "destructive-action");
  // Enter cancels, so the account cannot be removed by a stray key press.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  g_object_ref(dialog);
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    // Read before the destroy below, which takes the check box with it.
    bool with_files = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(purge));
    // Without the purge word the list ends at the login, as the first null closes it.
    const char *words[] = {"user", "remove", login.c_str(), with_files ? "purge" : nullptr, nullptr};
    run_action(page->win, words, nullptr, text_printf(_("Account %s removed."), login.c_str()).c_str());
  }
  gtk_widget_destroy(dialog);
  g_object_unref(dialog);
}

// An account being added: its login and password until the add ends.
struct AddedAccount {
  AccountsPage *page;
  char *login;
  char *password;
};

// Second step of creating an account: the password can be set only once the account exists, so it
// waits in AddedAccount until the add has succeeded. The message about the created account goes
// with the password step, as the add alone leaves the job half done. After either outcome, this
// function frees the structure and wipes its password.
void accounts_added_done(BackendResult *result, void *data) {
  auto *added = static_cast<AddedAccount *>(data);
  AccountsPage *page = added->page;
  if (result->exit_code != 0) {
    show_backend_error(page->win, result);
    refresh_current_page(page->win);
  } else {
    accounts_set_password(page, added->login, added->password,
                          text_printf(_("Account %s created."), added->login).c_str());
  }
  g_free(added->login);
  secret_free(added->password);
  g_free(added);
}

// First step of creating an account; accounts_added_done does the rest. The login comes from the
// "new-name" data, because the entry was destroyed with the dialog.
void accounts_add_clicked(GtkButton *, gpointer data) {
  auto *page = static_cast<AccountsPage *>(data);
  if (!require_unlock(page->win)) return;
  GtkWidget *login = gtk_entry_new();
  gtk_entry_set_placeholder_text(GTK_ENTRY(login), _("Login name, lowercase (e.g. marie)"));
  char *password = password_dialog_run(page, nullptr, login, _("New account"));
  if (!password) return;
  // The structure takes over password itself, not a copy, so it is not freed here as
  // accounts_password_clicked does: accounts_added_done still needs it.
  auto *added = g_new0(AddedAccount, 1);
  *added = {page,
            g_strdup(static_cast<const char *>(g_object_get_data(G_OBJECT(page->accounts), "new-name"))),
            password};
  const char *words[] = {"user", "add", added->login, nullptr};
  backend_run(words, nullptr, true, accounts_added_done, added);
}

// Runs after accounts_list_done has filled the combo box, and only selects among its entries. If
// the query failed, the box is greyed and shows "off".
void accounts_autologin_done(BackendResult *result, void *data) {
  auto *page = static_cast<AccountsPage *>(data);
  bool ok = result->exit_code == 0;
  const char *user = json_get_string(result->json, "user");
  g_free(page->autologin_user);
  page->autologin_user =
      ok && json_get_bool(result->json, "enabled") && user && *user ? g_strdup(user) : nullptr;
  gtk_widget_set_sensitive(page->autologin, ok);
  // Selecting an entry emits "changed"; without the flag, showing the current setting would send
  // it straight back to the back end.
  page->updating = true;
  // A user missing from the combo box makes gtk_combo_box_set_active_id return FALSE, and "off" is
  // selected instead. With "marie" enabled and listed, her entry is chosen and the second call is
  // skipped.
  if (!page->autologin_user ||
      !gtk_combo_box_set_active_id(GTK_COMBO_BOX(page->autologin), page->autologin_user))
    gtk_combo_box_set_active_id(GTK_COMBO_BOX(page->autologin), "off");
  page->updating = false;
}

void accounts_autologin_changed(GtkComboBox *combo, gpointer data) {
  auto *page = static_cast<AccountsPage *>(data);
  const char *id = gtk_combo_box_get_active_id(combo);
  // The id is null when no entry is active, as after the box has been emptied.
  if (page->updating || !id) return;
  // The id is either "off" or a login name, as given when the entries were appended, and is sent
  // unchanged.
  const char *words[] = {"user", "autologin", "set", id, nullptr};
  run_action(page->win, words, nullptr, nullptr);
}

// The copied login is what button_login reads at the click; the reply it came from is not relied
// on after this.
GtkWidget *login_button(const char *label, const char *login, GCallback clicked, AccountsPage *page) {
  GtkWidget *button = button_with_handler(label, clicked, page);
  g_object_set_data_full(G_OBJECT(button), "login", g_strdup(login), g_free);
  return button;
}

// Rebuilds the rows and the combo box from one reply, so both offer the same accounts. On failure
// only the "off" entry remains and the automatic login is not queried.
void accounts_list_done(BackendResult *result, void *data) {
  auto *page = static_cast<AccountsPage *>(data);
  container_clear(page->accounts);
  // Emptying the box can drop the active entry and emit "changed", which must not be taken for the
  // user's choice.
  page->updating = true;
  gtk_combo_box_text_remove_all(GTK_COMBO_BOX_TEXT(page->autologin));
  gtk_combo_box_text_append(GTK_COMBO_BOX_TEXT(page->autologin), "off", _("Nobody: ask who logs in"));
  page->updating = false;
  if (result->exit_code != 0) return show_backend_error(page->win, result);
  const JsonNode *list = result->json;
  for (size_t i = 0; json_is_array(list) && i < list->array.count; i++) {
    const char *login = json_get_string(list->array.items[i], "name");
    // An entry without a name could not be acted on, so it gets neither a row nor a place in the
    // combo box.
    if (!login) continue;
    GtkWidget *buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_container_add(GTK_CONTAINER(buttons),
                      login_button(_("Password..."), login, G_CALLBACK(accounts_password_clicked), page));
    gtk_container_add(GTK_CONTAINER(buttons),
                      login_button(_("Remove"), login, G_CALLBACK(accounts_remove_clicked), page));
    GtkWidget *row =
        list_row_new("ombel-user", login, json_get_string(list->array.items[i], "gecos"), buttons);
    gtk_list_box_row_set_activatable(GTK_LIST_BOX_ROW(row), FALSE);
    gtk_container_add(GTK_CONTAINER(page->accounts), row);
    page->updating = true;
    gtk_combo_box_text_append(GTK_COMBO_BOX_TEXT(page->autologin), login, login);
    page->updating = false;
  }
  // Asked only now, because accounts_autologin_done can select a user only once that user's entry
  // exists.
  backend_query("user", "autologin", accounts_autologin_done, page);
}

}  // namespace

GtkWidget *accounts_page_new(SettingsWindow *win) {
  // Zeroed, so updating starts false and autologin_user null. The combo box stays empty until the
  // first list reply.
  auto *page = g_new0(AccountsPage, 1);
  page->win = win;
  GtkWidget *outer = nullptr;
  GtkWidget *box = page_box_new(&outer);
  section_label_add(box, _("People using this computer"));
  page->accounts = framed_list_add(box);
  GtkWidget *add = button_with_handler(_("Add an account..."), G_CALLBACK(accounts_add_clicked), page);
  gtk_widget_set_halign(add, GTK_ALIGN_START);
  gtk_box_pack_start(GTK_BOX(box), add, FALSE, FALSE, 0);
  section_label_add(box, _("Automatic login"));
  GtkWidget *line = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  gtk_box_pack_start(GTK_BOX(line), gtk_label_new(_("At startup, open the session of:")), FALSE, FALSE, 0);
  page->autologin = gtk_combo_box_text_new();
  g_signal_connect(page->autologin, "changed", G_CALLBACK(accounts_autologin_changed), page);
  gtk_box_pack_start(GTK_BOX(line), page->autologin, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), line, FALSE, FALSE, 0);
  g_object_set_data(G_OBJECT(outer), "state", page);
  return outer;
}

void accounts_page_refresh(GtkWidget *widget) {
  // Starts a chain of two queries: the accounts, then from accounts_list_done the automatic login.
  backend_query("user", "list", accounts_list_done, page_state(widget));
}
