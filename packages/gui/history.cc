// The history loader: the tool's tab-separated lines become entries.
#include "history.h"

#include <gio/gio.h>
#include <glib/gi18n-lib.h>

#include <cstring>
#include <vector>

#include "pkgdb.h"
#include "zem-paths.h"

namespace {

struct ActionRow {
  const char *action;
  const char *label;
  const char *icon;
};

// The first column is compared with the tool's output and must stay untranslated. N_ only marks
// the labels; history_action_label translates them when asked.
const ActionRow action_table[] = {
    {"Installed", N_("Installed"), "list-add-symbolic"},
    {"Upgraded", N_("Upgraded"), "software-update-available-symbolic"},
    {"Removed", N_("Removed"), "list-remove-symbolic"},
    {"Blocked", N_("Blocked"), "changes-prevent-symbolic"},
    {"Unblocked", N_("Unblocked"), "changes-allow-symbolic"},
};

const ActionRow *action_row(const char *action) {
  for (const ActionRow &row : action_table)
    if (action && strcmp(row.action, action) == 0) return &row;
  return nullptr;
}

void entry_free(gpointer data) {
  auto *e = static_cast<HistoryEntry *>(data);
  g_free(e->day);
  g_free(e->time);
  g_free(e->action);
  g_free(e->package);
  g_free(e);
}

// An entry of one line's fields, or null when the line gives none.
HistoryEntry *entry_of_fields(char **fields) {
  // A line must hold exactly day, time, action and package. The empty piece after the last newline
  // splits into no fields and is dropped here.
  if (g_strv_length(fields) != 4) return nullptr;
  // Keeps only the first word of the last field, so "vim 9.1" gives "vim". The cut is made in the
  // caller's array.
  char *blank = strchr(fields[3], ' ');
  if (blank) *blank = '\0';
  if (!*fields[0] || !*fields[2] || !pkg_name_is_valid(fields[3])) return nullptr;
  auto *e = g_new0(HistoryEntry, 1);
  // GTK takes only valid UTF-8, so bad bytes in the tool's words are replaced.
  e->day = g_utf8_make_valid(fields[0], -1);
  e->time = g_utf8_make_valid(fields[1], -1);
  e->action = g_utf8_make_valid(fields[2], -1);
  e->package = g_strdup(fields[3]);
  return e;
}

struct LoadRequest {
  char *name;
  int32_t lines;
};

void request_free(gpointer data) {
  auto *r = static_cast<LoadRequest *>(data);
  g_free(r->name);
  g_free(r);
}

void load_in_thread(GTask *task, gpointer, gpointer data, GCancellable *) {
  auto *r = static_cast<LoadRequest *>(data);
  GPtrArray *entries = history_thread(r->name, r->lines);
  // The free function covers a result that is never collected; load_finished takes the array over
  // otherwise.
  g_task_return_pointer(task, entries, entries ? GDestroyNotify(g_ptr_array_unref) : nullptr);
}

struct DoneCall {
  HistoryDoneFunc done;
  gpointer data;
};

// Runs in the main context that started the load, not in the worker, so the callback may touch
// widgets.
void load_finished(GObject *, GAsyncResult *result, gpointer data) {
  auto *call = static_cast<DoneCall *>(data);
  auto *entries = static_cast<GPtrArray *>(g_task_propagate_pointer(G_TASK(result), nullptr));
  call->done(entries, call->data);
  if (entries) g_ptr_array_unref(entries);
  g_free(call);
}

}  // namespace

const char *history_action_label(const char *action) {
  const ActionRow *row = action_row(action);
  // An unknown word is returned as the caller's own pointer and lives only as long as that string.
  return row ? _(row->label) : action ? action : "";
}

const char *history_action_icon(const char *action) {
  const ActionRow *row = action_row(action);
  return row ? row->icon : nullptr;
}

std::string history_date_text(const HistoryEntry *entry) {
  return std::string(entry->day) + "  " + entry->time;
}

GPtrArray *history_parse(const char *output, gsize length) {
  GPtrArray *entries = g_ptr_array_new_with_free_func(entry_free);
  std::string text(output, length);
  char **lines = g_strsplit(text.c_str(), "\n", -1);
  for (char **line = lines; *line; line++) {
    char **fields = g_strsplit(*line, "\t", -1);
    // Inserting at the front turns the tool's oldest-first lines round: lines A, B, C give C, B,
    // A.
    if (HistoryEntry *e = entry_of_fields(fields)) g_ptr_array_insert(entries, 0, e);
    g_strfreev(fields);
  }
  g_strfreev(lines);
  return entries;
}

GPtrArray *history_thread(const char *name, int32_t lines) {
  std::string count = "--lines=" + std::to_string(lines);
  // Gives "zem activity --raw --lines=200", or "zem history NAME --raw --lines=200". The array
  // only borrows its strings, so count must live until the spawn returns.
  std::vector<const char *> argv = {zem_paths().zem_tool.c_str()};
  if (name)
    argv.insert(argv.end(), {"history", name});
  else
    argv.push_back("activity");
  argv.insert(argv.end(), {"--raw", count.c_str(), nullptr});
  char *out = nullptr;
  int status = 0;
  gboolean ran = g_spawn_sync(nullptr, const_cast<char **>(argv.data()), nullptr, G_SPAWN_STDERR_TO_DEV_NULL,
                              nullptr, nullptr, &out, nullptr, &status, nullptr);
  GPtrArray *entries = nullptr;
  // A non-zero exit or a signal leaves entries null, whereas a good run without output gives an
  // empty array.
  if (ran && g_spawn_check_wait_status(status, nullptr)) entries = history_parse(out, strlen(out));
  g_free(out);
  return entries;
}

// With an invalid name the callback runs before this returns, so the caller's state must be ready
// by then.
void history_load_async(const char *name, int32_t lines, HistoryDoneFunc done, gpointer user_data) {
  if (name && !pkg_name_is_valid(name)) {
    done(nullptr, user_data);
    return;
  }
  auto *call = g_new0(DoneCall, 1);
  *call = {done, user_data};
  // A negative count becomes 0. The task owns this request, while load_finished frees the call
  // record.
  auto *r = g_new0(LoadRequest, 1);
  *r = {g_strdup(name), lines < 0 ? 0 : lines};
  GTask *task = g_task_new(nullptr, nullptr, load_finished, call);
  g_task_set_task_data(task, r, request_free);
  g_task_run_in_thread(task, load_in_thread);
  // The running task holds its own reference until the callback is done.
  g_object_unref(task);
}
