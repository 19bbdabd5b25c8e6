// Cut, Copy and Paste over the CLIPBOARD selection in the copied-files
// format, with URI lists and plain text as fallbacks.
#include <glib/gi18n-lib.h>

#include <cstring>

#include "files_window.h"
#include "glib/keyfile.h"
#include "trim.h"

namespace {

// Offers the selected files to other programs and turns what the clipboard holds into a copy or
// move. A copy stores the list in copied and copied_cut, and clipboard_get renders it later in the
// format a requester asks for. A paste is a chain of asynchronous requests, copied_received,
// uris_received and text_received, where an empty answer hands the same PasteRequest to the next
// step. The step that settles the answer ends in paste_start, which frees the request.
GList *copied = nullptr;  // of GFile, while this process holds the clipboard
bool copied_cut = false;

GtkClipboard *clipboard() {
  return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
}

void paste_request_free(PasteRequest *r) {
  g_object_unref(r->folder);
  delete r;
}

// Ends a paste and takes ownership of r and items. The window is looked up by id because it may
// have closed while the request was pending; then no operation starts, but both are still freed.
void paste_start(PasteRequest *r, GList *items, bool cut) {
  FilesWindow *w = files_window_find(r->window_id);
  if (w && items) file_op_start(w, cut ? OP_MOVE : OP_COPY, items, r->folder);
  // Clearing runs clipboard_clear, which empties copied. The items being pasted are separate GFile
  // objects and outlive it.
  if (cut && copied) gtk_clipboard_clear(clipboard());
  g_list_free_full(items, g_object_unref);
  paste_request_free(r);
}

void text_received(GtkClipboard *, const char *text, gpointer data) {
  GList *items = nullptr;
  gchar **lines = g_strsplit(text ? text : "", "\n", -1);
  for (gchar **l = lines; *l; l++) {
    std::string line = trim_space(*l);
    GFile *file = nullptr;
    if (line.starts_with("/"))
      file = g_file_new_for_path(line.c_str());
    else if (line.starts_with("file://"))
      file = g_file_new_for_uri(line.c_str());
    // Lines that name nothing existing are dropped, so ordinary text pastes nothing. The list
    // takes over the reference of a file it keeps.
    if (file && g_file_query_exists(file, nullptr))
      items = g_list_append(items, file);
    else if (file)
      g_object_unref(file);
  }
  g_strfreev(lines);
  paste_start(static_cast<PasteRequest *>(data), items, false);
}

void uris_received(GtkClipboard *cb, gchar **uris, gpointer data) {
  GList *items = nullptr;
  for (gchar **u = uris; u && *u; u++) {
    GCharPtr scheme(g_uri_parse_scheme(*u));
    // g_file_new_for_uri does not fail on a malformed string, so entries without a scheme are
    // sorted out first.
    if (scheme) items = g_list_append(items, g_file_new_for_uri(*u));
  }
  if (!items) {
    gtk_clipboard_request_text(cb, text_received, data);
    return;
  }
  paste_start(static_cast<PasteRequest *>(data), items, false);
}

void copied_received(GtkClipboard *cb, GtkSelectionData *sd, gpointer data) {
  int length = sd ? gtk_selection_data_get_length(sd) : -1;
  if (length < 1) {
    gtk_clipboard_request_uris(cb, uris_received, data);
    return;
  }
  bool cut = false;
  GList *items = nullptr;
  for (const std::string &uri :
       copied_files_parse(reinterpret_cast<const char *>(gtk_selection_data_get_data(sd)), size_t(length), &cut))
    items = g_list_append(items, g_file_new_for_uri(uri.c_str()));
  paste_start(static_cast<PasteRequest *>(data), items, cut);
}

}  // namespace

void selection_data_set_files(GtkSelectionData *sd, GList *files, bool text) {
  std::vector<gchar *> uris;
  std::string names;
  for (GList *l = files; l; l = l->next) {
    uris.push_back(g_file_get_uri(G_FILE(l->data)));
    GCharPtr name(g_file_get_parse_name(G_FILE(l->data)));
    names += (names.empty() ? "" : "\n") + std::string(name.get());
  }
  // GTK expects a null-terminated array; the g_free loop below accepts this last null too.
  uris.push_back(nullptr);
  if (text)
    gtk_selection_data_set_text(sd, names.c_str(), -1);
  else
    gtk_selection_data_set_uris(sd, uris.data());
  for (gchar *u : uris) g_free(u);
}

std::string copied_files_text(bool cut, GList *files) {
  std::string text = cut ? "cut" : "copy";
  for (GList *l = files; l; l = l->next) {
    GCharPtr uri(g_file_get_uri(G_FILE(l->data)));
    text += "\n";
    text += uri.get();
  }
  return text;
}

std::vector<std::string> copied_files_parse(const char *text, size_t length, bool *cut) {
  std::vector<std::string> uris;
  std::string all(text, length);
  size_t at = 0;
  for (int line = 0; at <= all.size(); line++) {
    size_t end = all.find('\n', at);
    if (end == std::string::npos) end = all.size();
    std::string part = trim_space(std::string_view(all).substr(at, end - at));
    if (line == 0)
      *cut = part == "cut";
    else if (!part.empty())
      uris.push_back(part);
    at = end + 1;
  }
  return uris;
}

void clipboard_get(GtkClipboard *, GtkSelectionData *sd, guint info, gpointer) {
  if (info == 0) {
    std::string text = copied_files_text(copied_cut, copied);
    gtk_selection_data_set(sd, files_clipboard_atom(), 8, reinterpret_cast<const guchar *>(text.data()),
                           int(text.size()));
    return;
  }
  selection_data_set_files(sd, copied, info == 2);
}

void clipboard_clear(GtkClipboard *, gpointer) {
  g_list_free_full(copied, g_object_unref);
  copied = nullptr;
}

void clipboard_copy_selection(FilesWindow *w, bool cut) {
  GList *files = selection_files(w);
  if (!files) return;
  GtkTargetList *list = gtk_target_list_new(nullptr, 0);
  // The last argument comes back as info in clipboard_get: 0 is the copied-files format, 1 a URI
  // list, 2 plain text.
  gtk_target_list_add(list, files_clipboard_atom(), 0, 0);
  gtk_target_list_add_uri_targets(list, 1);
  gtk_target_list_add_text_targets(list, 2);
  int n = 0;
  GtkTargetEntry *targets = gtk_target_table_new_from_list(list, &n);
  // Taking the selection clears an earlier copy of this process first.
  gtk_clipboard_set_with_data(clipboard(), targets, guint(n), clipboard_get, clipboard_clear, nullptr);
  gtk_target_table_free(targets, n);
  gtk_target_list_unref(list);
  // Stored after that call, or clipboard_clear would free the new list. copied owns it from here.
  copied = files;
  copied_cut = cut;
}

void clipboard_paste(FilesWindow *w, GFile *folder) {
  if (!folder || is_trash_location(folder)) return;
  auto *r = new PasteRequest;
  r->window_id = w->id;
  r->folder = G_FILE(g_object_ref(folder));
  gtk_clipboard_request_contents(clipboard(), files_clipboard_atom(), copied_received, r);
}
