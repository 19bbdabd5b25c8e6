// The main-thread side of file operations: start, progress rows, conflict
// questions, the summary at the end, deleting, emptying and restoring the trash.
#include <glib/gi18n-lib.h>

#include <algorithm>

#include "diag.h"
#include "files_window.h"
#include "glib/keyfile.h"

namespace {

// Runs each file operation as a heap-allocated FileOp shared by a worker thread and the main loop.
// file_op_start fills it, starts a 150 ms timer and then the thread; the timer builds and
// refreshes a progress row, and file_op_finish stops the timer, reports errors and frees the op.
// For a name conflict, conflict_dialog asks the user and conflict_answered hands the answer over
// through op->lock and op->wake. Windows are kept by id and looked up again when needed, because
// one may close while its operation goes on.
std::atomic<int> running_ops{0};

void cancel_clicked(GtkButton *, gpointer op) {
  file_op_cancel(static_cast<FileOp *>(op));
}

void row_build(FileOp *op, FilesWindow *w) {
  op->row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  op->row_label = gtk_label_new("");
  gtk_label_set_ellipsize(GTK_LABEL(op->row_label), PANGO_ELLIPSIZE_MIDDLE);
  gtk_label_set_xalign(GTK_LABEL(op->row_label), 0);
  gtk_widget_set_hexpand(op->row_label, TRUE);
  gtk_box_pack_start(GTK_BOX(op->row), op->row_label, TRUE, TRUE, 0);
  op->row_bar = gtk_progress_bar_new();
  gtk_widget_set_size_request(op->row_bar, 160, -1);
  gtk_widget_set_valign(op->row_bar, GTK_ALIGN_CENTER);
  gtk_box_pack_start(GTK_BOX(op->row), op->row_bar, FALSE, FALSE, 0);
  GtkWidget *stop = gtk_button_new_from_icon_name("process-stop-symbolic", GTK_ICON_SIZE_MENU);
  gtk_button_set_relief(GTK_BUTTON(stop), GTK_RELIEF_NONE);
  gtk_widget_set_tooltip_text(stop, _("Cancel"));
  // The handler holds the bare op, so the row has to be destroyed before the op is freed;
  // file_op_finish keeps that order.
  g_signal_connect(stop, "clicked", G_CALLBACK(cancel_clicked), op);
  gtk_box_pack_start(GTK_BOX(op->row), stop, FALSE, FALSE, 0);
  // If the window closes first, the row goes with it and this sets op->row to null, which the
  // timer and row_remove test for.
  g_object_add_weak_pointer(G_OBJECT(op->row), reinterpret_cast<gpointer *>(&op->row));
  gtk_box_pack_start(GTK_BOX(w->ops_box), op->row, FALSE, FALSE, 0);
  gtk_box_reorder_child(GTK_BOX(w->ops_box), op->row, 0);
  gtk_widget_show_all(w->ops_box);
}

// Needs a living op->row: the label and bar have no weak pointers of their own and live just as
// long as the row.
void row_update(FileOp *op) {
  // The name is copied into text under the lock, so the slower label work runs without holding it.
  op->lock.lock();
  GCharPtr text(g_strdup_printf(_("%s “%s”"), _(op_kind_verb(op->kind)), op->current_name ? op->current_name : ""));
  op->lock.unlock();
  gtk_label_set_text(GTK_LABEL(op->row_label), name_shown(text.get()).c_str());
  if (op->kind == OP_EXTRACT || op->kind == OP_COMPRESS) {
    gtk_progress_bar_pulse(GTK_PROGRESS_BAR(op->row_bar));
    return;
  }
  // The counters are read one by one and may belong to slightly different moments. That is enough
  // for a bar, as op_fraction clamps the result.
  auto relaxed = std::memory_order_relaxed;
  gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(op->row_bar),
                                op_fraction(op->total_bytes.load(relaxed), op->bytes_done.load(relaxed),
                                            op->current_file_bytes.load(relaxed), op->items_done.load(relaxed),
                                            op->item_count.load(relaxed)));
}

void row_remove(FileOp *op) {
  if (!op->row) return;
  // The parent has to be fetched before the row is destroyed. The box is hidden once its last row
  // is gone, and row_build shows it again.
  GtkWidget *box = gtk_widget_get_parent(op->row);
  gtk_widget_destroy(op->row);  // the weak pointer clears op->row
  GList *rest = box ? gtk_container_get_children(GTK_CONTAINER(box)) : nullptr;
  if (box && !rest) gtk_widget_hide(box);
  g_list_free(rest);
}

// Shows the text of the first error only; the heading carries the count, so three errors give "3
// errors during the operation" above the first message.
void summary_show(FileOp *op, GtkWidget *parent) {
  if (!op->first_error) return;
  if (!gdk_display_get_default()) {  // no display (a benchmark): a line instead
    diag("%d error(s): %s", op->error_count, op->first_error);
    return;
  }
  GCharPtr primary(op->error_count < 2 ? g_strdup(_("The operation failed"))
                                       : g_strdup_printf(g_dngettext(GETTEXT_PACKAGE, "%d error during the operation",
                                                                     "%d errors during the operation",
                                                                     gulong(op->error_count)),
                                                         op->error_count));
  error_dialog(parent, primary.get(), op->first_error);
}

void untrashable_offer(FileOp *op, GtkWidget *parent) {
  guint n = g_list_length(op->untrashable);
  if (!n || !gdk_display_get_default()) return;
  GCharPtr question(g_strdup_printf(g_dngettext(GETTEXT_PACKAGE,
                                                "%d item cannot be moved to the trash. Delete it permanently?",
                                                "%d items cannot be moved to the trash. Delete them permanently?", n),
                                    int(n)));
  // A yes starts a second, separate operation. It takes its own references to the files, so the
  // finished op can release its list right afterwards.
  if (confirm_destructive(parent, question.get(), _("Deleted items cannot be recovered."), _("_Delete")))
    file_op_start(files_window_find(op->window_id), OP_DELETE, op->untrashable, nullptr);
}

// Call it only after the timer and the row are gone, since both hold the bare pointer.
void file_op_free(FileOp *op) {
  g_list_free_full(op->files, g_object_unref);
  g_list_free_full(op->untrashable, g_object_unref);
  if (op->destination) g_object_unref(op->destination);
  g_object_unref(op->cancellable);
  g_free(op->current_name);
  g_free(op->first_error);
  if (op->password) {
    // The password is wiped before its memory goes back to the allocator; explicit_bzero is not
    // optimised away as a plain memset could be.
    explicit_bzero(op->password, strlen(op->password));
    g_free(op->password);
  }
  delete op;
}

void conflict_answered(FileOp *op, int response, bool for_all) {
  // A response outside the range of answers, such as the one GTK gives when the dialog is closed,
  // counts as cancel.
  if (response < ANSWER_SKIP || response > ANSWER_CANCEL) response = ANSWER_CANCEL;
  op->lock.lock();
  if (for_all && response != ANSWER_CANCEL) op->answer_for_all = response;
  // The answer is stored under the lock before the wake-up, so the woken thread finds it complete.
  op->answer = response;
  op->wake.notify_one();
  op->lock.unlock();
}

}  // namespace

int file_op_running() {
  return running_ops.load();
}

// Bytes decide when a total is known: 300 done plus 200 of the current file out of 1000 gives 0.5.
// Otherwise items do, 3 of 4 giving 0.75, and with neither the result is 0. The clamp covers files
// that grow while being copied.
double op_fraction(int64_t total_bytes, int64_t bytes_done, int64_t current, int32_t items_done,
                   uint32_t item_count) {
  double f = 0;
  if (total_bytes > 0)
    f = double(bytes_done + current) / double(total_bytes);
  else if (item_count)
    f = double(items_done) / double(item_count);
  return std::clamp(f, 0.0, 1.0);
}

// Falls back to the first open window when the original one has closed; null means that no window
// is left.
GtkWidget *file_op_parent_window(int32_t window_id) {
  FilesWindow *w = files_window_find(window_id);
  if (!w && !files_windows().empty()) w = files_windows().front();
  return w ? w->window : nullptr;
}

// Takes its own references to the files and the destination, so the caller still owns and frees
// its list. The window may be null, which is stored as id 0.
void file_op_start(FilesWindow *w, OpKind kind, GList *files, GFile *destination) {
  if (!files) return;
  // Moving to the trash location, for instance by a drop on the sidebar, becomes a real trash
  // operation.
  if (kind == OP_MOVE && destination && is_trash_location(destination)) kind = OP_TRASH;
  auto *op = new FileOp;
  op->kind = kind;
  for (GList *l = files; l; l = l->next) op->files = g_list_prepend(op->files, g_object_ref(l->data));
  op->files = g_list_reverse(op->files);
  if (destination && kind != OP_TRASH && kind != OP_DELETE) op->destination = G_FILE(g_object_ref(destination));
  op->window_id = w ? w->id : 0;
  op->cancellable = g_cancellable_new();
  op->start_time = g_get_monotonic_time();
  op->timer = g_timeout_add(150, file_op_progress_tick, op);
  // The application stays while an operation runs, even with no window left.
  if (files_app()) g_application_hold(G_APPLICATION(files_app()));
  // The timer, the hold and this count must be in place before the thread starts, because
  // file_op_finish undoes all three.
  running_ops++;
  diag_debug("op %s, %d item(s)", op_kind_verb(kind), int(g_list_length(op->files)));
  g_thread_unref(g_thread_new("ombel-files-op", file_op_thread, op));
}

gboolean file_op_progress_tick(gpointer data) {
  auto *op = static_cast<FileOp *>(data);
  if (!op->row) {
    FilesWindow *w = files_window_find(op->window_id);
    // The limit is in microseconds: with ticks every 150 ms the row first appears at about 600 ms,
    // so short operations show none.
    if (w && w->ops_box && g_get_monotonic_time() - op->start_time > 500000) row_build(op, w);
  }
  if (op->row) row_update(op);
  return G_SOURCE_CONTINUE;
}

gboolean file_op_finish(gpointer data) {
  auto *op = static_cast<FileOp *>(data);
  {
    // The mutex lives inside the op, so the worker must have let go of it before file_op_free
    // destroys it.
    std::lock_guard<std::mutex> worker_done(op->lock);  // pairs with the worker's last release
  }
  diag_debug("op done, %d error(s), %d untrashable", op->error_count, int(g_list_length(op->untrashable)));
  // Removed before any dialog: a question runs the main loop, and a tick in there would build the
  // row again.
  g_source_remove(op->timer);
  row_remove(op);
  GtkWidget *parent = file_op_parent_window(op->window_id);
  summary_show(op, parent);
  untrashable_offer(op, parent);
  file_op_free(op);
  // Lowered, and the hold released, only after untrashable_offer, so a follow-up operation has its
  // own hold before this one is dropped.
  running_ops--;
  if (files_app()) g_application_release(G_APPLICATION(files_app()));
  return G_SOURCE_REMOVE;
}

GtkWidget *conflict_dialog_new(FileOp *op) {
  op->lock.lock();
  GCharPtr base(g_file_get_basename(op->question_file));
  GFile *parent = g_file_get_parent(op->question_file);
  bool folder = op->question_is_folder;
  op->lock.unlock();
  GCharPtr where(parent ? g_file_get_parse_name(parent) : g_strdup(""));
  if (parent) g_object_unref(parent);
  GtkWidget *owner = file_op_parent_window(op->window_id);
  std::string shown = name_shown(base.get());
  GtkWidget *dialog = gtk_message_dialog_new(
      owner ? GTK_WINDOW(owner) : nullptr, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE,
      folder ? _("A folder named “%s” already exists") : _("A file named “%s” already exists"), shown.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), _("in %s"), where.get());
  GtkWidget *all = gtk_check_button_new_with_mnemonic(_("Apply to _all"));
  gtk_container_add(GTK_CONTAINER(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog))), all);
  gtk_widget_show(all);
  g_object_set_data(G_OBJECT(dialog), "ombel-apply-all", all);
  gtk_dialog_add_button(GTK_DIALOG(dialog), _("_Cancel"), ANSWER_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dialog), _("_Skip"), ANSWER_SKIP);
  gtk_dialog_add_button(GTK_DIALOG(dialog), _("_Keep Both"), ANSWER_KEEP_BOTH);
  // Merging and replacing share one answer value; the worker gets the same response for both, and
  // only the label differs.
  gtk_dialog_add_button(GTK_DIALOG(dialog), folder ? _("_Merge") : _("_Replace"), ANSWER_REPLACE);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), ANSWER_KEEP_BOTH);
  return dialog;
}

gboolean conflict_dialog(gpointer data) {
  auto *op = static_cast<FileOp *>(data);
  GtkWidget *dialog = conflict_dialog_new(op);
  GtkWidget *all = GTK_WIDGET(g_object_get_data(G_OBJECT(dialog), "ombel-apply-all"));
  // The dialog can be destroyed with its parent while it runs; the extra reference keeps the check
  // box readable afterwards.
  g_object_ref(all);
  int response = gtk_dialog_run(GTK_DIALOG(dialog));
  bool for_all = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(all));
  g_object_unref(all);
  // GTK_RESPONSE_NONE means the dialog was already destroyed during the run, so it must not be
  // destroyed twice. conflict_answered then turns it into cancel.
  if (response != GTK_RESPONSE_NONE) gtk_widget_destroy(dialog);
  conflict_answered(op, response, for_all);
  return G_SOURCE_REMOVE;
}

// Trashing starts without a question. Permanent deletion asks first, and so does any deletion
// inside the trash, where there is no further trash to move to.
void confirm_delete(FilesWindow *w, GList *files, bool permanent) {
  if (!files) return;
  if (!permanent && !(w->current_folder && is_trash_location(w->current_folder))) {
    file_op_start(w, OP_TRASH, files, nullptr);
    return;
  }
  GCharPtr question;
  if (!files->next) {
    GCharPtr name(location_display_name(G_FILE(files->data)));
    question.reset(g_strdup_printf(_("Permanently delete “%s”?"), name_shown(name.get()).c_str()));
  } else {
    guint n = g_list_length(files);
    question.reset(g_strdup_printf(
        g_dngettext(GETTEXT_PACKAGE, "Permanently delete %d item?", "Permanently delete %d items?", n), int(n)));
  }
  if (confirm_destructive(w->window, question.get(), _("Deleted items cannot be recovered."), _("_Delete")))
    file_op_start(w, OP_DELETE, files, nullptr);
}

void trash_empty(FilesWindow *w) {
  GFile *trash = g_file_new_for_uri("trash:///");
  GList *children = nullptr;
  GFileEnumerator *e = g_file_enumerate_children(trash, G_FILE_ATTRIBUTE_STANDARD_NAME, G_FILE_QUERY_INFO_NONE,
                                                 nullptr, nullptr);
  GFileInfo *info = nullptr;
  while (e && (info = g_file_enumerator_next_file(e, nullptr, nullptr))) {
    children = g_list_prepend(children, g_file_get_child(trash, g_file_info_get_name(info)));
    g_object_unref(info);
  }
  if (e) g_object_unref(e);
  g_object_unref(trash);
  children = g_list_reverse(children);
  if (children && confirm_destructive(w->window, _("Empty the trash?"), _("Deleted items cannot be recovered."),
                                      _("_Empty Trash")))
    file_op_start(w, OP_DELETE, children, nullptr);
  // Freed on each path, whether the question was refused or not, as a started operation holds its
  // own references.
  g_list_free_full(children, g_object_unref);
}

void trash_restore(FilesWindow *w) {
  GList *files = selection_files(w);
  for (GList *l = files; l; l = l->next) {
    GFile *item = G_FILE(l->data);
    GFileInfo *info = g_file_query_info(item, G_FILE_ATTRIBUTE_TRASH_ORIG_PATH, G_FILE_QUERY_INFO_NONE, nullptr,
                                        nullptr);
    const char *orig = info ? g_file_info_get_attribute_byte_string(info, G_FILE_ATTRIBUTE_TRASH_ORIG_PATH) : nullptr;
    if (orig) {
      GFile *target = g_file_new_for_path(orig);
      GFile *parent = g_file_get_parent(target);
      // The original folder may have been removed meanwhile. The result is ignored because an
      // existing folder also counts as an error here, and a real problem shows up in the move.
      if (parent) g_file_make_directory_with_parents(parent, nullptr, nullptr);
      GError *e = nullptr;
      // Without the overwrite flag, a file now at the old path makes the move fail; the error is
      // shown and the loop goes on with the next item.
      if (!g_file_move(item, target, G_FILE_COPY_NOFOLLOW_SYMLINKS, nullptr, nullptr, nullptr, &e)) {
        error_dialog(w->window, _("Could not restore the item"), e->message);
        g_error_free(e);
      }
      if (parent) g_object_unref(parent);
      g_object_unref(target);
    }
    if (info) g_object_unref(info);
  }
  g_list_free_full(files, g_object_unref);
}
