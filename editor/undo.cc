// Recording the buffer's changes into undo groups and replaying them.
#include <glib/gi18n.h>

#include "app.h"
#include "document.h"

namespace {

// Runs before the buffer's own handler, so the iterator still shows where the text will go. The
// length is in bytes, and the text need not end in NUL.
void on_insert_text(GtkTextBuffer *, GtkTextIter *at, char *text, int length, Document *doc) {
  // A replayed edit must not be recorded: closing its group would clear the redo stack and push
  // the same change again.
  if (doc->replaying) return;
  undo_record(doc->undo, undo_insertion, gtk_text_iter_get_offset(at), std::string(text, length),
              g_get_monotonic_time());
}

void on_delete_range(GtkTextBuffer *buffer, GtkTextIter *start, GtkTextIter *end, Document *doc) {
  if (doc->replaying) return;
  // The text is still in the buffer because the default handler deletes it after this one. TRUE
  // includes invisible characters, which count in the offsets too.
  char *text = gtk_text_buffer_get_text(buffer, start, end, TRUE);
  undo_record(doc->undo, undo_deletion, gtk_text_iter_get_offset(start), text, g_get_monotonic_time());
  g_free(text);
}

// GTK emits this for the outermost user action only, so the edits of nested actions land in one
// group.
void on_begin_user_action(GtkTextBuffer *, Document *doc) {
  if (!doc->replaying) undo_group_open(doc->undo);
}

void on_end_user_action(GtkTextBuffer *, Document *doc) {
  if (!doc->replaying) undo_group_close(doc->undo, g_get_monotonic_time());
}

// Puts the edit's text back (insert) or takes it out again, leaving the
// cursor where the change ended.
void edit_replay(GtkTextBuffer *buffer, const UndoEdit &e, bool insert) {
  GtkTextIter at;
  gtk_text_buffer_get_iter_at_offset(buffer, &at, e.offset);
  if (insert) {
    // The insertion takes bytes and moves the iterator to the end of the new text, where the
    // cursor is then placed.
    gtk_text_buffer_insert(buffer, &at, e.text.data(), static_cast<int>(e.text.size()));
  } else {
    GtkTextIter end = at;
    // Steps are characters, not bytes: "é" is two bytes but one step.
    gtk_text_iter_forward_chars(&end, static_cast<int>(g_utf8_strlen(e.text.data(), e.text.size())));
    gtk_text_buffer_delete(buffer, &at, &end);
  }
  gtk_text_buffer_place_cursor(buffer, &at);
}

void window_action(GtkMenuItem *, gpointer name) {
  g_action_group_activate_action(G_ACTION_GROUP(edit.win.window), static_cast<const char *>(name), nullptr);
}

// The action pointer is stored as it is and read when the item is activated, so the string must
// outlive the menu; the callers pass literals.
void popup_item_prepend(GtkMenu *menu, const char *label, const char *action, bool sensitive) {
  GtkWidget *item = gtk_menu_item_new_with_mnemonic(label);
  gtk_widget_set_sensitive(item, sensitive);
  g_signal_connect(item, "activate", G_CALLBACK(window_action), const_cast<char *>(action));
  gtk_menu_shell_prepend(GTK_MENU_SHELL(menu), item);
  gtk_widget_show(item);
}

void on_populate_popup(GtkTextView *, GtkWidget *popup, Document *doc) {
  // GTK may pass a popup that is not a menu, such as the touch toolbar.
  if (GTK_IS_MENU(popup)) undo_popup_items(doc, GTK_MENU(popup));
}

}  // namespace

void undo_signals_connect(Document *doc) {
  g_signal_connect(doc->buffer, "insert-text", G_CALLBACK(on_insert_text), doc);
  g_signal_connect(doc->buffer, "delete-range", G_CALLBACK(on_delete_range), doc);
  g_signal_connect(doc->buffer, "begin-user-action", G_CALLBACK(on_begin_user_action), doc);
  g_signal_connect(doc->buffer, "end-user-action", G_CALLBACK(on_end_user_action), doc);
  g_signal_connect(doc->source_view, "populate-popup", G_CALLBACK(on_populate_popup), doc);
}

void undo_replay(Document *doc, bool redo) {
  if (doc->read_only) return;
  // The group has already changed stacks here. The pointer refers into the other stack and holds
  // during the replay because nothing is recorded meanwhile.
  const UndoGroup *group = undo_step(doc->undo, redo);
  if (!group) return;
  GtkTextBuffer *buffer = doc->buffer;
  doc->replaying = true;
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  // The marks of earlier changes are taken off the whole text before the edits move it.
  gtk_text_buffer_remove_tag(buffer, doc->changed_tag, &start, &end);
  gtk_text_buffer_remove_tag(buffer, doc->changed_mark_tag, &start, &end);
  // Undo walks the edits backwards; an insertion redone and a deletion
  // undone put text in.
  const auto &edits = group->edits;
  if (redo) {
    for (const UndoEdit &e : edits) edit_replay(buffer, e, e.kind == undo_insertion);
  } else {
    for (auto e = edits.rbegin(); e != edits.rend(); ++e) edit_replay(buffer, *e, e->kind == undo_deletion);
  }
  doc->replaying = false;
  // The edits above set the modified flag, so it is put right last: undoing back to the saved
  // depth clears it.
  gtk_text_buffer_set_modified(buffer, undo_modified(doc->undo));
  gtk_text_view_scroll_mark_onscreen(GTK_TEXT_VIEW(doc->source_view), gtk_text_buffer_get_insert(buffer));
  // The gutter paints its bars from changed_mark_tag, so it has to be drawn again.
  gtk_widget_queue_draw(doc->source_view);
}

void undo_popup_items(Document *doc, GtkMenu *menu) {
  if (doc->read_only) return;
  GtkWidget *separator = gtk_separator_menu_item_new();
  // Each item goes to the front, so the menu reads Undo, Redo, separator and then GTK's own items.
  gtk_menu_shell_prepend(GTK_MENU_SHELL(menu), separator);
  gtk_widget_show(separator);
  popup_item_prepend(menu, _("_Redo"), "redo", !doc->undo.redo_stack.empty());
  popup_item_prepend(menu, _("_Undo"), "undo", !doc->undo.undo_stack.empty());
}
