// The kit's modal dialogs; each runs a nested main loop and is destroyed
// before it returns.
#include <glib/gi18n-lib.h>

#include "kit.h"

namespace {

// Runs the dialog, lets read() take its answer, then destroys it. A dialog
// destroyed with its parent meanwhile answers none.
template <typename Read>
auto run_and_destroy(GtkWidget *dialog, Read read) {
  // The dialogs made with GTK_DIALOG_DESTROY_WITH_PARENT can be destroyed inside the nested loop.
  // This extra reference keeps the object valid until the unref below, so the later
  // gtk_widget_destroy does not touch freed memory.
  g_object_ref(dialog);
  int response = gtk_dialog_run(GTK_DIALOG(dialog));
  // The answer is read before the destroy because the entry or list goes away with the dialog.
  // read() may touch those children only on GTK_RESPONSE_ACCEPT: gtk_dialog_run returns
  // GTK_RESPONSE_NONE when the dialog was destroyed meanwhile.
  auto answer = read(response);
  gtk_widget_destroy(dialog);
  g_object_unref(dialog);
  return answer;
}

// Unticking masks the text again, since the visibility follows the check both ways.
void show_toggled(GtkToggleButton *check, gpointer entry) {
  gtk_entry_set_visibility(GTK_ENTRY(entry), gtk_toggle_button_get_active(check));
}

// State of one chooser.
struct Chooser {
  // Borrowed: these widgets belong to the dialog and are gone once run_and_destroy has finished.
  GtkWidget *dialog, *search, *list;
  char *filter;  // case-folded search text
};

// The text belongs to the row, so an answer must be copied before the dialog is destroyed.
const char *row_text(GtkListBoxRow *row, const char *key) {
  return static_cast<const char *>(g_object_get_data(G_OBJECT(row), key));
}

// An empty filter passes every row. Otherwise this is a plain substring search, with both sides
// case-folded: "BER" becomes "ber" and is found in "berlin europe/berlin". chooser->filter must
// not be null.
bool row_passes(GtkListBoxRow *row, const Chooser *chooser) {
  return !*chooser->filter || strstr(row_text(row, "key"), chooser->filter);
}

// GTK shows or hides each row by this. Selection, the Down key and the final answer use the same
// row_passes, so a hidden row is not taken.
gboolean chooser_filter(GtkListBoxRow *row, gpointer p) { return row_passes(row, static_cast<Chooser *>(p)); }

// The index also counts rows the filter hides, so each one is tested again. The lookup gives null
// past the last row, which ends the loop.
GtkListBoxRow *first_passing_row(Chooser *chooser) {
  GtkListBoxRow *row;
  for (int i = 0; (row = gtk_list_box_get_row_at_index(GTK_LIST_BOX(chooser->list), i)); i++)
    if (row_passes(row, chooser)) return row;
  return nullptr;
}

void chooser_search_changed(GtkEditable *, gpointer p) {
  auto *chooser = static_cast<Chooser *>(p);
  g_free(chooser->filter);
  chooser->filter = g_utf8_casefold(gtk_entry_get_text(GTK_ENTRY(chooser->search)), -1);
  gtk_list_box_invalidate_filter(GTK_LIST_BOX(chooser->list));
  // Selecting the first match lets Enter in the search entry choose it. With no match the former
  // selection stays although its row is hidden, so the readers of the selection must call
  // row_passes too.
  if (GtkListBoxRow *row = first_passing_row(chooser)) gtk_list_box_select_row(GTK_LIST_BOX(chooser->list), row);
}

// Down in the search entry goes to the selected row, when one is shown.
gboolean chooser_search_key(GtkWidget *, GdkEventKey *event, gpointer p) {
  auto *chooser = static_cast<Chooser *>(p);
  // FALSE leaves the key to the entry's own handling.
  if (event->keyval != GDK_KEY_Down && event->keyval != GDK_KEY_KP_Down) return FALSE;
  GtkListBoxRow *row = gtk_list_box_get_selected_row(GTK_LIST_BOX(chooser->list));
  if (!row || !row_passes(row, chooser)) return FALSE;
  gtk_widget_grab_focus(GTK_WIDGET(row));
  return TRUE;
}

// Activating a row, by Enter or a click, answers like the Choose button. The id is then read from
// the list's selection, which GTK sets before it emits this signal.
void chooser_row_activated(GtkListBox *, GtkListBoxRow *, gpointer p) {
  gtk_dialog_response(GTK_DIALOG(static_cast<Chooser *>(p)->dialog), GTK_RESPONSE_ACCEPT);
}

GtkWidget *chooser_row_new(const char *id, const char *label) {
  GtkWidget *row = gtk_list_box_row_new();
  GtkWidget *text = gtk_label_new(label);
  gtk_label_set_xalign(GTK_LABEL(text), 0);
  gtk_widget_set_margin_start(text, 8);
  gtk_widget_set_margin_top(text, 4);
  gtk_widget_set_margin_bottom(text, 4);
  gtk_container_add(GTK_CONTAINER(row), text);
  // The key joins label and id so that a search finds either: label "Berlin" with id
  // "Europe/Berlin" gives "berlin europe/berlin". Both stored texts are freed with the row.
  char *key = g_strdup_printf("%s %s", label, id);
  g_object_set_data_full(G_OBJECT(row), "id", g_strdup(id), g_free);
  g_object_set_data_full(G_OBJECT(row), "key", g_utf8_casefold(key, -1), g_free);
  g_free(key);
  return row;
}

// ids and labels run in parallel and must each hold count entries. With a null or unknown current
// no row is selected at the start, and among equal ids the first is selected.
void chooser_fill(Chooser *chooser, const char *const *ids, const char *const *labels, int count,
                  const char *current) {
  GtkWidget *current_row = nullptr;
  for (int i = 0; i < count; i++) {
    GtkWidget *row = chooser_row_new(ids[i], labels[i]);
    gtk_container_add(GTK_CONTAINER(chooser->list), row);
    if (current && !current_row && g_strcmp0(ids[i], current) == 0) current_row = row;
  }
  // The order matters: the widgets must be shown before they can take the focus. Focusing the
  // current row lets the list scroll to it, then the focus moves to the search entry while the
  // selection stays.
  gtk_widget_show_all(chooser->dialog);
  if (current_row) {
    gtk_list_box_select_row(GTK_LIST_BOX(chooser->list), GTK_LIST_BOX_ROW(current_row));
    gtk_widget_grab_focus(current_row);
  }
  gtk_widget_grab_focus(chooser->search);
}

// The filter function and the signal handlers keep the chooser pointer, so the struct must stay in
// place until the dialog is destroyed, and its filter text must be set before this call.
GtkWidget *chooser_dialog_new(GtkWindow *parent, const char *title, Chooser *chooser) {
  GtkWidget *dialog = gtk_dialog_new_with_buttons(
      title, parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), _("Cancel"),
      GTK_RESPONSE_CANCEL, _("Choose"), GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  gtk_window_set_default_size(GTK_WINDOW(dialog), 420, 480);
  GtkWidget *content = dialog_content_box(dialog, 8);
  chooser->dialog = dialog;
  chooser->search = gtk_search_entry_new();
  gtk_entry_set_placeholder_text(GTK_ENTRY(chooser->search), _("Search"));
  // Together with the default response above, Enter while searching answers as Choose.
  gtk_entry_set_activates_default(GTK_ENTRY(chooser->search), TRUE);
  gtk_box_pack_start(GTK_BOX(content), chooser->search, FALSE, FALSE, 0);
  GtkWidget *scrolled = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  gtk_box_pack_start(GTK_BOX(content), scrolled, TRUE, TRUE, 0);
  chooser->list = gtk_list_box_new();
  gtk_container_add(GTK_CONTAINER(scrolled), chooser->list);
  // Ties the keyboard focus to the scroll position, so a row that gains the focus is brought into
  // view.
  gtk_container_set_focus_vadjustment(GTK_CONTAINER(chooser->list),
                                      gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scrolled)));
  gtk_list_box_set_filter_func(GTK_LIST_BOX(chooser->list), chooser_filter, chooser, nullptr);
  // "changed" comes at once on every edit, while "search-changed" of a GTK search entry is
  // delayed. Enter right after typing therefore acts on the new text.
  g_signal_connect(chooser->search, "changed", G_CALLBACK(chooser_search_changed), chooser);
  g_signal_connect(chooser->search, "key-press-event", G_CALLBACK(chooser_search_key), chooser);
  g_signal_connect(chooser->list, "row-activated", G_CALLBACK(chooser_row_activated), chooser);
  return dialog;
}

}  // namespace

GtkWidget *dialog_content_box(GtkWidget *dialog, int border) {
  GtkWidget *content = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
  gtk_container_set_border_width(GTK_CONTAINER(content), border);
  gtk_box_set_spacing(GTK_BOX(content), 8);
  return content;
}

// Returns a new text (g_free) on OK, which is "" for an empty entry, and null for every other
// response. Callers must tell null from "" to know a cancelled dialog from an empty answer.
char *entry_dialog_run(GtkWindow *parent, const char *title, const char *label, const char *initial,
                       bool hidden) {
  GtkWidget *dialog = gtk_dialog_new_with_buttons(
      title, parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), _("Cancel"),
      GTK_RESPONSE_CANCEL, _("OK"), GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  GtkWidget *content = dialog_content_box(dialog, 12);
  GtkWidget *text = gtk_label_new(label);
  gtk_label_set_line_wrap(GTK_LABEL(text), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(text), 50);
  gtk_box_pack_start(GTK_BOX(content), text, FALSE, FALSE, 0);
  GtkWidget *entry = gtk_entry_new();
  if (initial) gtk_entry_set_text(GTK_ENTRY(entry), initial);
  gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
  gtk_entry_set_visibility(GTK_ENTRY(entry), !hidden);
  gtk_box_pack_start(GTK_BOX(content), entry, FALSE, FALSE, 0);
  // The check starts unticked, which matches the masked entry.
  if (hidden) {
    GtkWidget *show = gtk_check_button_new_with_label(_("Show"));
    g_signal_connect(show, "toggled", G_CALLBACK(show_toggled), entry);
    gtk_box_pack_start(GTK_BOX(content), show, FALSE, FALSE, 0);
  }
  gtk_widget_show_all(dialog);
  return run_and_destroy(dialog, [entry](int response) -> char * {
    return response == GTK_RESPONSE_ACCEPT ? g_strdup(gtk_entry_get_text(GTK_ENTRY(entry))) : nullptr;
  });
}

char *secret_entry_dialog_run(GtkWindow *parent, const char *title, const char *label) {
  return entry_dialog_run(parent, title, label, nullptr, true);
}

char *text_entry_dialog_run(GtkWindow *parent, const char *title, const char *label, const char *initial) {
  return entry_dialog_run(parent, title, label, initial, false);
}

char *chooser_dialog_run(GtkWindow *parent, const char *title, const char *const *ids,
                         const char *const *labels, int count, const char *current) {
  // The filter starts as "" and not null because row_passes reads its first character, already
  // while the list is first filled and shown.
  Chooser chooser = {nullptr, nullptr, nullptr, g_strdup("")};
  GtkWidget *dialog = chooser_dialog_new(parent, title, &chooser);
  chooser_fill(&chooser, ids, labels, count, current);
  char *chosen = run_and_destroy(dialog, [&chooser](int response) -> char * {
    if (response != GTK_RESPONSE_ACCEPT) return nullptr;
    GtkListBoxRow *row = gtk_list_box_get_selected_row(GTK_LIST_BOX(chooser.list));
    // The selected row may be hidden: with "Berlin" selected, typing "xyz" matches nothing and
    // keeps the selection, and Choose then returns null instead of a row the user cannot see.
    return row && row_passes(row, &chooser) ? g_strdup(row_text(row, "id")) : nullptr;
  });
  // Freed only after the dialog is gone, since until then the filter function may still read it.
  g_free(chooser.filter);
  return chosen;
}

bool confirm_dialog_run(GtkWindow *parent, const char *primary, const char *secondary, const char *action,
                        bool destructive) {
  // The texts go through "%s" so that a percent sign in them is shown as it is.
  GtkWidget *dialog =
      gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", primary);
  if (secondary) gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", secondary);
  GtkWidget *cancel = gtk_dialog_add_button(GTK_DIALOG(dialog), _("Cancel"), GTK_RESPONSE_CANCEL);
  GtkWidget *confirm = gtk_dialog_add_button(GTK_DIALOG(dialog), action, GTK_RESPONSE_ACCEPT);
  gtk_style_context_add_class(gtk_widget_get_style_context(confirm),
                              destructive ? "destructive-action" : "suggested-action");
  // Cancel is both the default and the focused button, so a stray Enter declines. Closing the
  // dialog also counts as no.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  gtk_widget_grab_focus(cancel);
  return run_and_destroy(dialog, [](int response) { return response == GTK_RESPONSE_ACCEPT; });
}
