// The main-thread side of archives: the password question and the
// Compress popover; the popover helpers that item popovers share.
#include <glib/gi18n-lib.h>

#include <cstring>

#include "files_window.h"
#include "glib/keyfile.h"
#include "trim.h"

namespace {

// Builds the password dialog and the Compress popover, and passes the user's answers to file
// operations. For a password, a worker waits on the FileOp while archive_password_dialog runs in
// the main loop; the answer goes back through the operation's lock, its answer field and its
// condition. For compressing, compress_popover gathers the selection in a CompressPopover owned by
// the popover, and compress_popover_activate checks the name and starts the operation. The popover
// helpers place a popover at an item, fill it with a name box and destroy it after it has closed.
void password_answered(FileOp *op, char *password) {
  op->lock.lock();
  // Ownership of the password passes to the waiting worker; null means that the user gave up. It
  // is stored before answer is set, under the same lock, so the worker sees both together.
  op->password = password;
  op->answer = 1;
  op->wake.notify_one();
  op->lock.unlock();
}

// Destroy notify of the popover's "ombel-compress" data: the state lives as long as the popover,
// and the widgets in it are not released here.
void compress_popover_free(gpointer data) {
  auto *c = static_cast<CompressPopover *>(data);
  g_list_free_full(c->items, g_object_unref);
  delete c;
}

void compress_activated(GtkWidget *, gpointer data) {
  compress_popover_activate(static_cast<CompressPopover *>(data));
}

// Destroying the popover inside its own "closed" signal would tear it down during the emission, so
// this waits for the idle loop.
void popover_closed(GtkPopover *popover, gpointer) {
  popup_destroy_idle(GTK_WIDGET(popover));
}

void compress_error(CompressPopover *c, const std::string &text) {
  gtk_label_set_text(GTK_LABEL(c->error_label), text.c_str());
  gtk_widget_show(c->error_label);
}

// Each row's id is the suffix itself, so the active id can later be appended to the name as it is.
// The format used last is selected again if it is still listed; for example, after ".zip" was used
// and zip has gone from the path, the first row is chosen.
GtkWidget *format_combo() {
  GtkWidget *combo = gtk_combo_box_text_new();
  const std::string &last = files_settings.archive;
  bool last_listed = false;
  for (const CompressFormat *f : compress_formats_available()) {
    gtk_combo_box_text_append(GTK_COMBO_BOX_TEXT(combo), f->suffix, f->suffix);
    last_listed = last_listed || last == f->suffix;
  }
  if (last_listed)
    gtk_combo_box_set_active_id(GTK_COMBO_BOX(combo), last.c_str());
  else
    gtk_combo_box_set_active(GTK_COMBO_BOX(combo), 0);
  return combo;
}

// Gives an empty name and false when there is no model or the path does not lead to a row.
std::string first_item_name(FilesWindow *w, GtkTreePath *path, bool *folder) {
  GtkTreeIter row;
  char *name = nullptr;
  gboolean is_dir = FALSE;
  if (w->filter && gtk_tree_model_get_iter(w->filter, &row, path))
    gtk_tree_model_get(w->filter, &row, COL_NAME, &name, COL_IS_DIR, &is_dir, -1);
  *folder = is_dir;
  std::string out = name ? name : "";
  // gtk_tree_model_get returned a copy of the string, so it is released here.
  g_free(name);
  return out;
}

void compress_content(CompressPopover *c, const std::string &name) {
  c->format = format_combo();
  PopoverNameBox box = popover_name_box(c->popover, _("Archive name"), 24, name.c_str(), c->format, _("C_reate"));
  c->entry = box.entry;
  c->error_label = box.error_label;
  g_signal_connect(c->entry, "activate", G_CALLBACK(compress_activated), c);
  // Enter in the entry and a click on the button lead to the same check.
  g_signal_connect(box.button, "clicked", G_CALLBACK(compress_activated), c);
}

}  // namespace

// Copies what it needs from the operation under the lock and releases it before building widgets.
// Response 3 is Extract and also what Enter gives; the caller takes the other responses as giving
// up.
GtkWidget *archive_password_dialog_new(FileOp *op) {
  op->lock.lock();
  GCharPtr base(g_file_get_basename(op->question_file));
  bool wrong = op->password_was_wrong;
  op->lock.unlock();
  GtkWidget *owner = file_op_parent_window(op->window_id);
  GtkWidget *dialog = gtk_message_dialog_new(
      owner ? GTK_WINDOW(owner) : nullptr, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE,
      wrong ? _("Wrong password for “%s”") : _("“%s” is protected by a password"), name_shown(base.get()).c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", _("Enter the password to extract it."));
  GtkWidget *entry = gtk_entry_new();
  gtk_entry_set_visibility(GTK_ENTRY(entry), FALSE);
  gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
  gtk_container_add(GTK_CONTAINER(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog))), entry);
  gtk_widget_show(entry);
  // archive_password_dialog fetches the entry under this key, so both places must use the same
  // one.
  g_object_set_data(G_OBJECT(dialog), "ombel-password", entry);
  gtk_dialog_add_button(GTK_DIALOG(dialog), _("_Skip"), 1);
  gtk_dialog_add_button(GTK_DIALOG(dialog), _("E_xtract"), 3);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), 3);
  return dialog;
}

gboolean archive_password_dialog(gpointer data) {
  auto *op = static_cast<FileOp *>(data);
  GtkWidget *dialog = archive_password_dialog_new(op);
  auto *entry = GTK_WIDGET(g_object_get_data(G_OBJECT(dialog), "ombel-password"));
  // The dialog can be destroyed together with its parent while it runs; the extra reference keeps
  // the entry usable afterwards.
  g_object_ref(entry);
  int response = gtk_dialog_run(GTK_DIALOG(dialog));
  // The text must be copied before the buffer is emptied below.
  char *password = response == 3 ? g_strdup(gtk_entry_get_text(GTK_ENTRY(entry))) : nullptr;
  // The entry's own buffer is wiped before the widget goes.
  GtkEntryBuffer *buffer = gtk_entry_get_buffer(GTK_ENTRY(entry));
  gtk_entry_buffer_delete_text(buffer, 0, -1);
  g_object_unref(entry);
  // GTK_RESPONSE_NONE means that the dialog was already destroyed during the run, so it must not
  // be destroyed again.
  if (response != GTK_RESPONSE_NONE) gtk_widget_destroy(dialog);
  // The answer comes last, since the worker runs on from here. It is sent for every response;
  // without it the worker would wait forever.
  password_answered(op, password);
  return G_SOURCE_REMOVE;
}

// Cuts one extension from a file's name: "report.pdf" gives "report", "a.tar.gz" gives "a.tar". A
// leading dot is no extension, so ".profile" stays whole, as does a folder such as "v1.2".
std::string compress_default_name(const char *display_name, bool folder, int count) {
  if (count > 1) return _("Archive");
  std::string name = display_name ? display_name : "";
  size_t dot = name.rfind('.');
  if (!folder && dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

// Puts the heading above a line of entry, optional extra widget and button, with an empty error
// label below. Nothing is shown or connected here: the caller shows the content, hides the label
// and connects the signals.
PopoverNameBox popover_name_box(GtkWidget *popover, const char *title, int width_chars, const char *text,
                                GtkWidget *extra, const char *button_label) {
  PopoverNameBox b;
  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
  gtk_container_set_border_width(GTK_CONTAINER(box), 10);
  GtkWidget *heading = gtk_label_new(title);
  gtk_label_set_xalign(GTK_LABEL(heading), 0);
  gtk_style_context_add_class(gtk_widget_get_style_context(heading), "dim-label");
  gtk_box_pack_start(GTK_BOX(box), heading, FALSE, FALSE, 0);
  GtkWidget *line = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  b.entry = gtk_entry_new();
  gtk_entry_set_width_chars(GTK_ENTRY(b.entry), width_chars);
  gtk_entry_set_text(GTK_ENTRY(b.entry), text);
  gtk_box_pack_start(GTK_BOX(line), b.entry, TRUE, TRUE, 0);
  if (extra) gtk_box_pack_start(GTK_BOX(line), extra, FALSE, FALSE, 0);
  b.button = gtk_button_new_with_mnemonic(button_label);
  gtk_style_context_add_class(gtk_widget_get_style_context(b.button), "suggested-action");
  gtk_box_pack_start(GTK_BOX(line), b.button, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), line, FALSE, FALSE, 0);
  b.error_label = gtk_label_new("");
  gtk_label_set_xalign(GTK_LABEL(b.error_label), 0);
  gtk_label_set_line_wrap(GTK_LABEL(b.error_label), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(b.error_label), 36);
  gtk_box_pack_start(GTK_BOX(box), b.error_label, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(popover), box);
  return b;
}

// Holds a reference until the idle callback has run, so the pointer stays valid even if the widget
// is destroyed earlier by someone else.
void popup_destroy_idle(GtkWidget *widget) {
  g_idle_add(
      [](gpointer w) {
        gtk_widget_destroy(GTK_WIDGET(w));
        g_object_unref(w);
        return G_SOURCE_REMOVE;
      },
      g_object_ref(widget));
}

GtkWidget *popover_at_item(FilesWindow *w, GtkTreePath *path) {
  GtkWidget *view = view_widget(w);
  GtkWidget *popover = gtk_popover_new(view);
  gtk_popover_set_position(GTK_POPOVER(popover), GTK_POS_BOTTOM);
  // Used when no item can be pointed at: the middle of the view, 24 pixels below its top.
  GdkRectangle r = {gtk_widget_get_allocated_width(view) / 2, 24, 1, 1};
  if (w->desktop) {
    int count = w->filter ? gtk_tree_model_iter_n_children(w->filter, nullptr) : 0;
    // Without a path the index is the number of items, one past the last: with 5 items, numbered 0
    // to 4, it asks for cell 5.
    r = desktop_cell_rect(w, path ? gtk_tree_path_get_indices(path)[0] : count);
  } else if (path && view == w->list_view) {
    GtkTreeViewColumn *first = gtk_tree_view_get_column(GTK_TREE_VIEW(view), 0);
    gtk_tree_view_get_cell_area(GTK_TREE_VIEW(view), path, first, &r);
    // The cell area is relative to the part below the column headers, while the popover needs
    // widget coordinates.
    gtk_tree_view_convert_bin_window_to_widget_coords(GTK_TREE_VIEW(view), r.x, r.y, &r.x, &r.y);
    // The popover points at the middle of the rectangle; in a column 600 wide the limit moves that
    // from 300 to 120, nearer to the start of the name.
    r.width = std::min(r.width, 240);
  } else if (path && view == w->grid_view) {
    gtk_icon_view_get_cell_rect(GTK_ICON_VIEW(view), path, nullptr, &r);
  }
  gtk_popover_set_pointing_to(GTK_POPOVER(popover), &r);
  return popover;
}

// Returns null without a selection or when the folder is missing, not native or in the trash.
GtkWidget *compress_popover(FilesWindow *w) {
  GList *paths = selection_paths(w);
  if (!paths || !w->current_folder || !g_file_is_native(w->current_folder) || is_trash_location(w->current_folder)) {
    g_list_free_full(paths, reinterpret_cast<GDestroyNotify>(gtk_tree_path_free));
    return nullptr;
  }
  // Borrowed from the list, so it must not be used after the paths are freed below.
  auto *first = static_cast<GtkTreePath *>(paths->data);
  bool folder = false;
  std::string shown = first_item_name(w, first, &folder);
  std::string name = compress_default_name(shown.c_str(), folder, int(g_list_length(paths)));
  // Scrolling comes before popover_at_item, which takes the item's position as it is at that
  // moment.
  scroll_to_path(w, first);
  auto *c = new CompressPopover;
  c->window = w;
  c->items = selection_files(w);
  c->popover = popover_at_item(w, first);
  g_list_free_full(paths, reinterpret_cast<GDestroyNotify>(gtk_tree_path_free));
  g_object_set_data_full(G_OBJECT(c->popover), "ombel-compress", c, compress_popover_free);
  compress_content(c, name);
  g_signal_connect(c->popover, "closed", G_CALLBACK(popover_closed), nullptr);
  gtk_widget_show_all(gtk_bin_get_child(GTK_BIN(c->popover)));
  // Showing the whole content also showed the empty error label; it stays hidden until
  // compress_error has a text.
  gtk_widget_hide(c->error_label);
  gtk_popover_popup(GTK_POPOVER(c->popover));
  gtk_widget_grab_focus(c->entry);
  return c->popover;
}

// A refused name leaves the popover open with the reason in it, so the user can correct it and try
// again.
void compress_popover_activate(CompressPopover *c) {
  std::string name = trim_space(gtk_entry_get_text(GTK_ENTRY(c->entry)));
  const char *format = gtk_combo_box_get_active_id(GTK_COMBO_BOX(c->format));
  const char *invalid = format ? name_invalid_message(name) : _("Please enter a valid name.");
  if (invalid) {
    compress_error(c, invalid);
    return;
  }
  std::string file = name + format;
  GFile *target = g_file_get_child(c->window->current_folder, file.c_str());
  // An unknown type is taken as a free name. Links are not followed, so a dangling link still
  // counts as taken. archive_compress tests again when it renames, because a file can appear in
  // between.
  if (g_file_query_file_type(target, G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, nullptr) != G_FILE_TYPE_UNKNOWN) {
    GCharPtr text(g_strdup_printf(_("“%s” already exists."), name_shown(file.c_str()).c_str()));
    compress_error(c, text.get());
    g_object_unref(target);
    return;
  }
  files_settings.archive = format;
  g_free(c->window->select_after_load);
  // The old string is released above; the new one names the archive to be selected once the folder
  // shows it.
  c->window->select_after_load = g_strdup(file.c_str());
  file_op_start(c->window, OP_COMPRESS, c->items, target);
  g_object_unref(target);
  gtk_popover_popdown(GTK_POPOVER(c->popover));
}
