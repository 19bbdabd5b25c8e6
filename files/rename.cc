// The name popover: naming a new folder or file, renaming an item.
#include <glib/gi18n-lib.h>

#include <cstring>

#include "diag.h"
#include "files_window.h"
#include "glib/keyfile.h"
#include "trim.h"

namespace {

// Asks for a name in a popover and then creates a file or folder or renames an item.
// new_item_start and rename_start open it through name_popover; Enter or the button leads to
// name_popover_activate, which trims and checks the text, has name_apply make the change and then
// shows the row at once. Any refusal leaves the popover open with the reason in it. The
// NamePopover belongs to the popover widget and is freed with it. Both tables indexed by kind must
// keep the order rename, folder, file.
const char *const kind_words[] = {"rename", "folder", "file"};

void name_popover_free(gpointer data) {
  auto *p = static_cast<NamePopover *>(data);
  if (p->item) g_object_unref(p->item);
  delete p;
}

void activated(GtkWidget *, gpointer data) {
  name_popover_activate(static_cast<NamePopover *>(data));
}

void closed(GtkPopover *popover, gpointer) {
  popup_destroy_idle(GTK_WIDGET(popover));
}

void name_popover_error(NamePopover *p, const char *text) {
  gtk_label_set_text(GTK_LABEL(p->error_label), text);
  gtk_widget_show(p->error_label);
  diag_debug("popover error %s", text);
}

bool child_taken(const std::string &name, void *folder) {
  GFile *child = g_file_get_child(G_FILE(folder), name.c_str());
  // Links are not followed, so a link whose target is missing still counts as taken. GIO answers
  // UNKNOWN when there is nothing by that name.
  bool taken = g_file_query_file_type(child, G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, nullptr) != G_FILE_TYPE_UNKNOWN;
  g_object_unref(child);
  return taken;
}

void content_build(NamePopover *p, const char *initial_name) {
  // N_ only marks the titles for translation; the lookup happens at _() below, when the language
  // is already set.
  static const char *const titles[] = {N_("Rename"), N_("Folder name"), N_("File name")};
  PopoverNameBox box = popover_name_box(p->popover, _(titles[p->kind]), 28, initial_name, nullptr,
                                        p->kind == NAME_RENAME ? _("_Rename") : _("C_reate"));
  p->entry = box.entry;
  p->error_label = box.error_label;
  g_signal_connect(p->entry, "activate", G_CALLBACK(activated), p);
  g_signal_connect(box.button, "clicked", G_CALLBACK(activated), p);
}

gboolean select_again(gpointer data) {
  auto *popover = GTK_WIDGET(data);
  // The idle call holds a reference, so the widget is valid here even if the popover was closed in
  // the meantime; the mapped test then skips the selection.
  auto *p = static_cast<NamePopover *>(g_object_get_data(G_OBJECT(popover), "ombel-ren"));
  if (p && gtk_widget_get_mapped(popover)) name_popover_select(p);
  g_object_unref(popover);
  return G_SOURCE_REMOVE;
}

// Step 5: the change itself; false with the error shown.
bool name_apply(NamePopover *p, GFile *child, const char *name, GFile **made) {
  GError *error = nullptr;
  bool ok = false;
  if (p->kind == NAME_NEW_FILE) {
    // Creation fails if the name exists, so a file that appeared after the child_taken check is
    // not overwritten. The close is checked too, because a write error may show up only there.
    GFileOutputStream *out = g_file_create(child, G_FILE_CREATE_NONE, nullptr, &error);
    ok = out && g_output_stream_close(G_OUTPUT_STREAM(out), nullptr, &error);
    if (out) g_object_unref(out);
    if (ok) *made = G_FILE(g_object_ref(child));
  } else if (p->kind == NAME_NEW_FOLDER) {
    ok = g_file_make_directory(child, nullptr, &error);
    if (ok) *made = G_FILE(g_object_ref(child));
  } else {
    *made = g_file_set_display_name(p->item, name, nullptr, &error);
    // A rename returns a new reference to the file under its new name, or null on failure, so the
    // result itself tells whether it worked.
    ok = *made != nullptr;
  }
  if (!ok) {
    name_popover_error(p, error ? error->message : _("Unknown error"));
    if (error) g_error_free(error);
  }
  return ok;
}

// Step 6: the new row at once, selected.
void row_show_now(FilesWindow *w, GFile *file) {
  // The record owns this string and frees it in files_record_free, so the previous one has to go
  // before it is replaced.
  g_free(w->select_after_load);
  w->select_after_load = g_file_get_basename(file);
  // An error here is not reported: the change itself has succeeded, and without the info only the
  // immediate row is left out.
  GFileInfo *info = g_file_query_info(file, folder_query, G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, nullptr, nullptr);
  if (info) {
    row_add_or_update(w, file, info);
    g_object_unref(info);
  }
}

}  // namespace

const char *name_invalid_message(const std::string &name) {
  // Spaces alone arrive here as an empty name, because the caller trims first. The result is null
  // for a usable name, otherwise a translated text the caller must not free.
  if (name.empty() || name == "." || name == "..") return _("Please enter a valid name.");
  if (name.find('/') != std::string::npos) return _("Names cannot contain “/”.");
  return nullptr;
}

std::string new_item_name(const char *base, bool (*taken)(const std::string &, void *), void *data) {
  std::string name = base;
  // Numbering starts at 2: if "New Folder" is taken, "New Folder 2" is tried, then "New Folder 3".
  // The number is put after the base each time, not after the last attempt.
  for (int n = 2; taken(name, data); n++) {
    GCharPtr text(g_strdup_printf("%s %d", base, n));
    name = text.get();
  }
  return name;
}

void name_select_range(const char *text, bool select_all, int *start, int *end) {
  int length = int(g_utf8_strlen(text, -1));
  *start = 0;
  *end = length;
  if (select_all) return;
  const char *dot = strrchr(text, '.');
  // GTK counts characters while strrchr finds a byte, hence the conversion. "report.pdf" selects 0
  // to 6 and "a.tar.gz" 0 to 5; ".profile" has its only dot at the start, so all of it is
  // selected.
  if (dot && dot != text) *end = int(g_utf8_pointer_to_offset(text, dot));
}

GtkWidget *name_popover(FilesWindow *w, GtkTreePath *path, GFile *item, const char *initial_name, int32_t kind,
                        bool select_all) {
  auto *p = new NamePopover;
  p->window = w;
  p->item = item ? G_FILE(g_object_ref(item)) : nullptr;
  p->kind = kind;
  // A new folder's name is selected whole, since a dot in it does not start an extension.
  p->select_all = select_all || kind == NAME_NEW_FOLDER;
  p->initial_name = initial_name;
  p->popover = popover_at_item(w, path);
  // From here the widget owns p. The signal handlers get the bare pointer, which stays valid as
  // long as the entry and the button live inside this popover.
  g_object_set_data_full(G_OBJECT(p->popover), "ombel-ren", p, name_popover_free);
  content_build(p, initial_name);
  g_signal_connect(p->popover, "closed", G_CALLBACK(closed), nullptr);
  gtk_widget_show_all(gtk_bin_get_child(GTK_BIN(p->popover)));
  // This has to follow gtk_widget_show_all, which would make the empty error label visible again.
  gtk_widget_hide(p->error_label);
  gtk_popover_popup(GTK_POPOVER(p->popover));
  gtk_widget_grab_focus(p->entry);
  // Focusing an entry can select its whole text, so the wanted range is set after the focus and
  // once more from the idle call below.
  name_popover_select(p);
  if (diag_debug_on()) {
    int start = 0, end = 0;
    gtk_editable_get_selection_bounds(GTK_EDITABLE(p->entry), &start, &end);
    diag_debug("popover %s \"%s\" %d %d", kind_words[kind], initial_name, start, end);
  }
  // The reference taken here is dropped by select_again.
  g_idle_add(select_again, g_object_ref(p->popover));
  return p->popover;
}

void name_popover_select(NamePopover *p) {
  int start = 0, end = 0;
  name_select_range(gtk_entry_get_text(GTK_ENTRY(p->entry)), p->select_all, &start, &end);
  gtk_editable_select_region(GTK_EDITABLE(p->entry), start, end);
}

void name_popover_activate(NamePopover *p) {
  FilesWindow *w = p->window;
  std::string name = trim_space(gtk_entry_get_text(GTK_ENTRY(p->entry)));
  if (const char *message = name_invalid_message(name)) {
    name_popover_error(p, message);
    return;
  }
  // This test must come before child_taken, which would find the item itself and report its own
  // name as taken.
  if (p->kind == NAME_RENAME && name == p->initial_name) {
    gtk_popover_popdown(GTK_POPOVER(p->popover));
    return;
  }
  if (child_taken(name, w->current_folder)) {
    GCharPtr text(g_strdup_printf(_("“%s” already exists."), name_shown(name.c_str()).c_str()));
    name_popover_error(p, text.get());
    return;
  }
  GFile *child = g_file_get_child(w->current_folder, name.c_str()), *made = nullptr;
  bool ok = name_apply(p, child, name.c_str(), &made);
  g_object_unref(child);
  if (!ok) return;
  // p->item still names the old location, so the old row can be found by it; the new row is then
  // added under made.
  if (p->kind == NAME_RENAME) row_remove(w, p->item);
  row_show_now(w, made);
  g_object_unref(made);
  gtk_popover_popdown(GTK_POPOVER(p->popover));
}

void new_item_start(FilesWindow *w, int32_t kind) {
  if (!w->current_folder || is_trash_location(w->current_folder)) return;
  const char *base = kind == NAME_NEW_FOLDER ? _("New Folder") : _("New File");
  std::string name = new_item_name(base, child_taken, w->current_folder);
  unselect_all(w);
  name_popover(w, nullptr, nullptr, name.c_str(), kind, kind == NAME_NEW_FOLDER);
}

void rename_start(FilesWindow *w) {
  if (!w->current_folder || is_trash_location(w->current_folder)) return;
  GList *paths = selection_paths(w);
  // Renaming works on exactly one item. With none or several selected nothing opens, but the path
  // list is still freed below.
  if (paths && !paths->next) {
    auto *path = static_cast<GtkTreePath *>(paths->data);
    GtkTreeIter row;
    GFile *file = nullptr;
    char *name = nullptr;
    gboolean is_dir = FALSE;
    // The model hands out a new reference for the file and a copy of the name, both released here;
    // name_popover takes its own reference. If the path no longer resolves, file stays null and no
    // popover opens.
    if (gtk_tree_model_get_iter(w->filter, &row, path))
      gtk_tree_model_get(w->filter, &row, COL_FILE, &file, COL_NAME, &name, COL_IS_DIR, &is_dir, -1);
    if (file) {
      scroll_to_path(w, path);
      name_popover(w, path, file, name ? name : "", NAME_RENAME, is_dir);
      g_object_unref(file);
    }
    g_free(name);
  }
  g_list_free_full(paths, reinterpret_cast<GDestroyNotify>(gtk_tree_path_free));
}
