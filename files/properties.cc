// The Properties dialog: one item's details, or the count and size of
// several, with the size of folders counted in a task.
#include <fcntl.h>
#include <glib/gi18n-lib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "files_window.h"
#include "glib/keyfile.h"

namespace {

// GIO fills in only what is asked for here, so a new row that needs another attribute must add it
// to this list.
const char item_query[] = "standard::*,time::modified,unix::mode,unix::uid,owner::user,trash::orig-path";

// What the switch changes, checked again when it is toggled.
struct ExecTarget {
  // The owner name is kept so that the permissions text can be rebuilt after a change without
  // another query.
  std::string path, owner;
  GtkWidget *permissions = nullptr;
  // Device and inode together identify the file seen when the dialog opened, even if another one
  // later takes its path.
  dev_t dev = 0;
  ino_t ino = 0;
};

std::string size_long(guint64 size) {
  GCharPtr text(g_format_size_full(size, G_FORMAT_SIZE_LONG_FORMAT));
  return text.get();
}

// Gives "rw-r--r--  (ann)", or only the letters when the owner is not known.
std::string shown_permissions(guint32 mode, const std::string &owner) {
  std::string text = permission_text(mode);
  if (owner.empty()) return text;
  GCharPtr with(g_strdup_printf("%s  (%s)", text.c_str(), owner.c_str()));
  return with.get();
}

GtkWidget *row_name(const char *label) {
  GtkWidget *name = gtk_label_new(label);
  gtk_widget_set_halign(name, GTK_ALIGN_END);
  // A long value wraps over several lines, and this keeps its name beside the first one.
  gtk_widget_set_valign(name, GTK_ALIGN_START);
  gtk_style_context_add_class(gtk_widget_get_style_context(name), "dim-label");
  return name;
}

GtkWidget *header_build(GList *files, GFileInfo *info, int n) {
  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  gtk_container_set_border_width(GTK_CONTAINER(box), 16);
  // The icon belongs to info, so it is not released here. Several items, or a failed query, pass
  // null to the icon lookup.
  GIcon *icon = n == 1 && info ? g_file_info_get_icon(info) : nullptr;
  GdkPixbuf *pixbuf = file_icon_lookup(icon, 64, false);
  gtk_box_pack_start(GTK_BOX(box), gtk_image_new_from_pixbuf(pixbuf), FALSE, FALSE, 0);
  // The image holds its own reference, so this one can go.
  if (pixbuf) g_object_unref(pixbuf);
  GCharPtr title(n == 1 ? location_display_name(G_FILE(files->data))
                        : g_strdup_printf(g_dngettext(GETTEXT_PACKAGE, "%d item", "%d items", gulong(n)), n));
  std::string shown = name_shown(title.get());
  // The name is escaped because a file called "a<b" would otherwise break the markup.
  GCharPtr markup(g_markup_printf_escaped("<big><b>%s</b></big>", shown.c_str()));
  GtkWidget *label = gtk_label_new(nullptr);
  gtk_label_set_markup(GTK_LABEL(label), markup.get());
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
  gtk_label_set_selectable(GTK_LABEL(label), TRUE);
  gtk_label_set_width_chars(GTK_LABEL(label), 20);
  gtk_label_set_max_width_chars(GTK_LABEL(label), 32);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
  return box;
}

// The switch is offered for regular items on a local file system, outside the trash, whose mode is
// known. Only root and the file's owner may change a mode, so others don't see it.
bool switch_offered(GFile *file, GFileInfo *info, bool folder, bool link) {
  if (folder || link || !g_file_info_has_attribute(info, G_FILE_ATTRIBUTE_UNIX_MODE)) return false;
  if (is_trash_location(file) || !g_file_is_native(file)) return false;
  return files_is_root() || g_file_info_get_attribute_uint32(info, G_FILE_ATTRIBUTE_UNIX_UID) == getuid();
}

void executable_row(GtkWidget *grid, int row, GFile *file, GFileInfo *info, GtkWidget *permissions) {
  GCharPtr path(g_file_get_path(file));
  struct stat st;
  // The row needs a local path and the file's identity, so without either it is left out.
  if (!path || lstat(path.get(), &st) != 0) return;
  guint32 mode = g_file_info_get_attribute_uint32(info, G_FILE_ATTRIBUTE_UNIX_MODE);
  gtk_grid_attach(GTK_GRID(grid), row_name(_("Executable")), 0, row, 1, 1);
  GtkWidget *button = gtk_check_button_new_with_label(_("Allow running it as a program"));
  // One execute bit of the three is enough to show the switch on. It is set before the handler is
  // connected, so filling the dialog does not change the file.
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(button), (mode & 0111) != 0);
  auto *target = new ExecTarget;
  target->path = path.get();
  const char *owner = g_file_info_get_attribute_string(info, G_FILE_ATTRIBUTE_OWNER_USER);
  target->owner = owner ? owner : "";
  target->permissions = permissions;
  target->dev = st.st_dev;
  target->ino = st.st_ino;
  // The button owns the target and deletes it when it is itself destroyed, so the handler can use
  // it as long as the button exists.
  g_object_set_data_full(G_OBJECT(button), "ombel-exec", target,
                         [](gpointer t) { delete static_cast<ExecTarget *>(t); });
  g_signal_connect(button, "toggled", G_CALLBACK(executable_toggled), nullptr);
  gtk_grid_attach(GTK_GRID(grid), button, 1, row, 1, 1);
}

// Rows of one item; the size job's label, or none.
GtkWidget *item_rows(GtkWidget *grid, GFile *file, GFileInfo *info) {
  bool folder = g_file_info_get_file_type(info) == G_FILE_TYPE_DIRECTORY;
  bool link = g_file_info_get_is_symlink(info);
  GCharPtr type(type_description(g_file_info_get_content_type(info)));
  properties_row(grid, 0, _("Type"), type.get());
  std::string size = folder ? _("Computing…") : size_long(guint64(g_file_info_get_size(info)));
  GtkWidget *size_label = properties_row(grid, 1, _("Size"), size.c_str());
  // A link takes row 2 for its target and moves the later rows down by one: Location is row 3
  // instead of 2, and Permissions row 6 instead of 5.
  int m = 2;
  if (link) properties_row(grid, m++, _("Link to"), g_file_info_get_symlink_target(info));
  GFile *parent = g_file_get_parent(file);
  GCharPtr where(parent ? g_file_get_parse_name(parent) : nullptr);
  if (parent) g_object_unref(parent);
  properties_row(grid, m, _("Location"), where.get());
  // Items outside the trash lack this attribute, and properties_row adds nothing for a null value.
  properties_row(grid, m + 1, _("Original location"),
                 g_file_info_get_attribute_byte_string(info, G_FILE_ATTRIBUTE_TRASH_ORIG_PATH));
  GDateTime *mtime = g_file_info_get_modification_date_time(info);
  if (mtime) {
    properties_row(grid, m + 2, _("Modified"), date_text(g_date_time_to_unix(mtime)).c_str());
    g_date_time_unref(mtime);
  }
  GtkWidget *permissions = nullptr;
  if (g_file_info_has_attribute(info, G_FILE_ATTRIBUTE_UNIX_MODE)) {
    const char *owner = g_file_info_get_attribute_string(info, G_FILE_ATTRIBUTE_OWNER_USER);
    permissions = properties_row(
        grid, m + 3, _("Permissions"),
        shown_permissions(g_file_info_get_attribute_uint32(info, G_FILE_ATTRIBUTE_UNIX_MODE), owner ? owner : "")
            .c_str());
  }
  if (switch_offered(file, info, folder, link)) executable_row(grid, m + 4, file, info, permissions);
  // A label returned here makes properties_dialog start the count and is where the result goes. A
  // plain file returns null, as its size is already shown.
  return folder && !is_trash_location(file) ? size_label : nullptr;
}

// The worker may still be running, so the job is not freed outright: the count is cancelled, the
// label forgotten because it dies with the dialog, and only the dialog's reference dropped.
void dialog_destroyed(GtkWidget *, gpointer data) {
  auto *job = static_cast<FolderSize *>(data);
  g_cancellable_cancel(job->cancellable);
  job->size_label = nullptr;
  folder_size_release(job);
}

void exec_failed(GtkToggleButton *button, guint32 old_mode, int error) {
  GtkWidget *top = gtk_widget_get_toplevel(GTK_WIDGET(button));
  error_dialog(gtk_widget_is_toplevel(top) ? top : nullptr, _("Could not change the permissions"),
               g_strerror(error));
  // Setting the switch back emits "toggled" again. With the handler blocked, that does not start
  // another change of mode.
  g_signal_handlers_block_by_func(button, reinterpret_cast<gpointer>(executable_toggled), nullptr);
  gtk_toggle_button_set_active(button, (old_mode & 0111) != 0);
  g_signal_handlers_unblock_by_func(button, reinterpret_cast<gpointer>(executable_toggled), nullptr);
}

}  // namespace

// The mask starts at the owner's read bit and moves right one bit per letter, so 0754 gives
// "rwxr-xr--". The set-user-ID, set-group-ID and sticky bits are not shown.
std::string permission_text(guint32 mode) {
  static const char letters[] = "rwxrwxrwx";
  std::string text(9, '-');
  for (int i = 0; i < 9; i++)
    if (mode & (0400u >> i)) text[size_t(i)] = letters[i];
  return text;
}

guint32 executable_mode(guint32 mode, bool on) {
  mode &= 07777;
  // Switching off clears all three execute bits, 0755 to 0644, and leaves the special bits in
  // place.
  if (!on) return mode & 07666;
  // Whoever may read may then also execute: for 0640 the read bits 0440 shift to 0110, giving
  // 0750. Others, who could not read it, gain nothing.
  return mode | ((mode & 0444) >> 2);
}

GtkWidget *properties_row(GtkWidget *grid, int row, const char *label, const char *value) {
  // Callers pass values that may be missing without testing them first. They must expect null in
  // return, since no row is added then.
  if (!value || !*value) return nullptr;
  GtkWidget *name = row_name(label);
  GtkWidget *text = gtk_label_new(name_shown(value).c_str());
  gtk_label_set_xalign(GTK_LABEL(text), 0);
  gtk_widget_set_halign(text, GTK_ALIGN_START);
  gtk_label_set_selectable(GTK_LABEL(text), TRUE);
  gtk_label_set_line_wrap(GTK_LABEL(text), TRUE);
  gtk_label_set_line_wrap_mode(GTK_LABEL(text), PANGO_WRAP_WORD_CHAR);
  gtk_label_set_width_chars(GTK_LABEL(text), 28);
  gtk_label_set_max_width_chars(GTK_LABEL(text), 40);
  gtk_grid_attach(GTK_GRID(grid), name, 0, row, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), text, 1, row, 1, 1);
  return text;
}

GtkWidget *properties_dialog(FilesWindow *w, GList *files) {
  GList *items = nullptr;
  if (files)
    items = g_list_copy_deep(files, [](gconstpointer f, gpointer) { return g_object_ref(gpointer(f)); }, nullptr);
  else if (w->current_folder)
    items = g_list_append(nullptr, g_object_ref(w->current_folder));
  if (!items) return nullptr;
  int n = int(g_list_length(items));
  // Only the first item is queried, since details are shown for a single item. NOFOLLOW makes a
  // link describe itself and not its target.
  GFileInfo *info = g_file_query_info(G_FILE(items->data), item_query, G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS,
                                      nullptr, nullptr);
  GtkWidget *dialog = GTK_WIDGET(g_object_new(GTK_TYPE_DIALOG, "use-header-bar", TRUE, nullptr));
  gtk_window_set_title(GTK_WINDOW(dialog), _("Properties"));
  gtk_window_set_transient_for(GTK_WINDOW(dialog), GTK_WINDOW(w->window));
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_default_size(GTK_WINDOW(dialog), 380, -1);
  GtkWidget *content = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
  gtk_box_pack_start(GTK_BOX(content), header_build(items, info, n), FALSE, FALSE, 0);
  GtkWidget *grid = gtk_grid_new();
  gtk_grid_set_row_spacing(GTK_GRID(grid), 6);
  gtk_grid_set_column_spacing(GTK_GRID(grid), 12);
  gtk_container_set_border_width(GTK_CONTAINER(grid), 16);
  gtk_widget_set_margin_top(grid, 0);
  gtk_box_pack_start(GTK_BOX(content), grid, TRUE, TRUE, 0);
  auto *job = new FolderSize;
  // The job now owns the list, and folder_size_release frees it along with the last reference.
  job->files = items;
  job->cancellable = g_cancellable_new();
  if (n == 1 && info)
    job->size_label = item_rows(grid, G_FILE(items->data), info);
  else
    job->size_label = properties_row(grid, 0, _("Size"), _("Computing…"));
  if (info) g_object_unref(info);
  g_signal_connect(dialog, "destroy", G_CALLBACK(dialog_destroyed), job);
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show_all(dialog);
  // With no label there is nothing to count, so the reference meant for the task is dropped here.
  // The dialog's own goes when it is destroyed.
  if (!job->size_label) {
    folder_size_release(job);
    return dialog;
  }
  GTask *task = g_task_new(nullptr, job->cancellable, folder_size_done, job);
  // No destroy function is given, because the job's reference count decides when it is freed.
  g_task_set_task_data(task, job, nullptr);
  g_task_run_in_thread(task, folder_size_worker);
  // The running task keeps itself alive until its callback has been called.
  g_object_unref(task);
  return dialog;
}

// Runs in a thread of its own, so it changes only the totals in the job and touches no widget.
// Once cancelled, its queries return null and the loop soon ends.
void folder_size_worker(GTask *, gpointer, gpointer data, GCancellable *) {
  auto *job = static_cast<FolderSize *>(data);
  for (GList *l = job->files; l; l = l->next) {
    GFile *file = G_FILE(l->data);
    GFileInfo *info = g_file_query_info(file, "standard::type,standard::size", G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS,
                                        job->cancellable, nullptr);
    if (!info) continue;
    // The item's own size counts, for folders too, but not in item_count. A folder of 4096 bytes
    // holding one file of 100 gives 4196 bytes and 1 item inside.
    job->total_bytes += guint64(g_file_info_get_size(info));
    if (g_file_info_get_file_type(info) == G_FILE_TYPE_DIRECTORY) folder_size_count(job, file);
    g_object_unref(info);
  }
}

// Walks the tree depth first, adding to the job as it goes. Links are not followed, so one
// pointing back to a parent can't cause an endless walk. A folder that can't be opened adds
// nothing more.
void folder_size_count(FolderSize *job, GFile *folder) {
  GFileEnumerator *children = g_file_enumerate_children(folder, "standard::name,standard::type,standard::size",
                                                        G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, job->cancellable, nullptr);
  GFileInfo *info = nullptr;
  // Null means the end, an error or a cancel, and each of them keeps what was added so far.
  while (children && (info = g_file_enumerator_next_file(children, job->cancellable, nullptr))) {
    job->item_count++;
    job->total_bytes += guint64(g_file_info_get_size(info));
    if (g_file_info_get_file_type(info) == G_FILE_TYPE_DIRECTORY) {
      GFile *child = g_file_get_child(folder, g_file_info_get_name(info));
      folder_size_count(job, child);
      g_object_unref(child);
    }
    g_object_unref(info);
  }
  if (children) g_object_unref(children);
}

// Called in the main loop after the worker ends, cancelled or not, so widgets can be used and the
// totals no longer change.
void folder_size_done(GObject *, GAsyncResult *, gpointer data) {
  auto *job = static_cast<FolderSize *>(data);
  // If the dialog closed first, dialog_destroyed has cleared the label and there is nothing left
  // to update.
  if (!g_cancellable_is_cancelled(job->cancellable) && job->size_label) {
    std::string size = size_long(job->total_bytes);
    int count = job->item_count;
    // The count picks the singular or plural form. At zero, as for an empty folder or a few plain
    // files, only the size is shown.
    GCharPtr text(count ? g_strdup_printf(g_dngettext(GETTEXT_PACKAGE, "%s, %d item inside", "%s, %d items inside",
                                                      gulong(count)),
                                          size.c_str(), count)
                        : g_strdup(size.c_str()));
    gtk_label_set_text(GTK_LABEL(job->size_label), text.get());
  }
  folder_size_release(job);
}

void folder_size_release(FolderSize *job) {
  // The dialog and the task each hold one reference. Both are dropped on the main thread, so the
  // counter needs no lock.
  if (--job->references > 0) return;
  g_list_free_full(job->files, g_object_unref);
  g_object_unref(job->cancellable);
  delete job;
}

void executable_toggled(GtkToggleButton *button, gpointer) {
  auto *target = static_cast<ExecTarget *>(g_object_get_data(G_OBJECT(button), "ombel-exec"));
  if (!target) return;
  // The same regular file as when the dialog opened, never a link put there since.
  int fd = open(target->path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    close(fd);
    return;
  }
  bool on = gtk_toggle_button_get_active(button);
  // The mode is read afresh, so a change made elsewhere since the dialog opened is kept, apart
  // from the execute bits.
  guint32 old_mode = st.st_mode & 07777;
  guint32 mode = executable_mode(old_mode, on);
  int error = 0;
  // The checks use the open descriptor, so they hold for the very file that chmod changes, even if
  // the path is replaced in between.
  if (!S_ISREG(st.st_mode) || st.st_dev != target->dev || st.st_ino != target->ino) {
    error = EPERM;
    old_mode = on ? 0 : 0100;  // not that file: the switch goes back to where it was
  } else {
    // fchmod does not accept an O_PATH descriptor, so the mode is set through its entry in /proc.
    GCharPtr proc(g_strdup_printf("/proc/self/fd/%d", fd));
    // errno is saved at once, because the close that follows could overwrite it.
    if (chmod(proc.get(), mode) != 0) error = errno;
  }
  close(fd);
  if (error) {
    exec_failed(button, old_mode, error);
    return;
  }
  // The label is rewritten only after the change worked, so it keeps showing the old mode on
  // failure.
  if (target->permissions)
    gtk_label_set_text(GTK_LABEL(target->permissions), shown_permissions(mode, target->owner).c_str());
}
