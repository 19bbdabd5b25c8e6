/*
 * Mirrors the processes under /proc into a GtkTreeStore, as one parent row per user and
 * application and one child row per process. process_scan advances the scan number first; scan_one
 * then creates or refreshes an entry and stamps it and its group with that number, and sweep
 * removes whatever carries an older stamp. Command line, owner and application are read only when
 * an entry is created, CPU and memory on each scan. Groups add up sums during the pass, which
 * group_settle compares with the shown values before it touches the row.
 */
#include "procscan.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "diag.h"
#include "sample.h"

namespace {

// What a new process shows, read once when it first appears.
struct NewProcess {
  CommandLine cmd;
  std::string display, tooltip;
  // Null when no application matches; group_for then goes by the parent process or the display
  // name.
  GAppInfo *app = nullptr;
};

std::string proc_path(int pid, const char *file) { return "/proc/" + std::to_string(pid) + "/" + file; }

// Accepts digits only. At most nine of them keep atoi within int, and "0" is refused by the last
// test.
bool pid_of(const std::string &name, int *pid) {
  if (name.empty() || name.size() > 9) return false;
  for (char c : name)
    if (c < '0' || c > '9') return false;
  *pid = atoi(name.c_str());
  return *pid >= 1;
}

// The executable's base name is tried first, then the kernel's short name, both in lower case. The
// second try finds scripts: for "sh /usr/local/bin/runner" the first key is "sh", the second
// "runner".
GAppInfo *app_of(ProcTable *t, const NewProcess &p, const std::string &short_name) {
  if (p.cmd.kernel || !t->apps) return nullptr;
  char *exe = g_utf8_strdown(p.cmd.exe_name.c_str(), -1);
  GAppInfo *app = app_keys_lookup(*t->apps, exe);
  g_free(exe);
  if (app) return app;
  char *low = g_utf8_strdown(short_name.c_str(), -1);
  app = app_keys_lookup(*t->apps, low);
  g_free(low);
  return app;
}

ProcessGroup *group_for(ProcTable *t, const ProcessEntry &e, const PidStat &st, const NewProcess &p) {
  if (!p.app) {
    auto parent = t->entries.find(st.ppid);
    // A process joins its parent's group only with the same user and the same known executable, so
    // a tool started from a shell gets its own group.
    if (parent != t->entries.end() && parent->second.group && parent->second.uid == e.uid &&
        !e.exe_path.empty() && parent->second.exe_path == e.exe_path)
      return parent->second.group;
  }
  std::string id, name, tooltip = p.tooltip;
  GIcon *icon = nullptr;
  if (p.app) {
    id = g_app_info_get_id(p.app) ? g_app_info_get_id(p.app) : "";
    name = g_app_info_get_name(p.app);
    icon = g_app_info_get_icon(p.app);
    if (const char *desc = g_app_info_get_description(p.app)) {
      char *esc = g_markup_escape_text(desc, -1);
      tooltip = esc;
      g_free(esc);
    }
  } else {
    // Kernel threads are grouped by the part before the slash: "kworker/0:1" and
    // "kworker/1:2-events" both give "kworker". Without a slash the whole name is kept.
    id = p.cmd.kernel ? p.display.substr(0, p.display.find('/')) : p.display;
    name = id;
  }
  char *key = g_strdup_printf("%u:%s", e.uid, id.c_str());
  // A std::map does not move its nodes, so the group pointers kept in the entries stay valid until
  // the group is erased.
  auto [it, added] = t->groups.try_emplace(key);
  g_free(key);
  ProcessGroup *g = &it->second;
  if (!added) return g;
  g->key = it->first;
  // The fallback icon is a new reference that must be dropped once the store holds its own; the
  // application's icon is only borrowed.
  GIcon *fallback = icon ? nullptr : g_themed_icon_new("application-x-executable");
  gtk_tree_store_insert_with_values(t->store, &g->row, nullptr, -1, COL_ID, 0, COL_NAME, name.c_str(), COL_ICON,
                                    icon ? icon : fallback, COL_USER, user_name(t, e.uid).c_str(), COL_UID, e.uid,
                                    COL_KERNEL, p.cmd.kernel, COL_CHILDREN, 0, COL_SEARCH,
                                    search_key(name, id).c_str(), COL_TOOLTIP, tooltip.c_str(), -1);
  if (fallback) g_object_unref(fallback);
  return g;
}

// The order matters: group_for compares the uid and executable path set here, and the child row
// can only be inserted once the group has its row. CPU and memory are left to process_update.
void process_add(ProcTable *t, int pid, const PidStat &st, ProcessEntry *e) {
  NewProcess p;
  std::string raw;
  // A failed read leaves the default CommandLine, whose kernel flag is true, so the process is
  // treated like a kernel thread.
  if (t->reader.read(proc_path(pid, "cmdline"), 65536, &raw)) p.cmd = parse_cmdline(raw);
  if (!p.cmd.kernel) e->exe_path = t->reader.readlink(proc_path(pid, "exe"));
  p.display = display_name(st.name, p.cmd.exe_name);
  std::string status;
  e->uid = t->reader.read(proc_path(pid, "status"), 4096, &status) ? parse_status_uid(status) : 0;
  p.app = app_of(t, p, st.name);
  p.tooltip = tooltip_text(p.cmd.kernel ? p.display : p.cmd.text);
  g_strlcpy(e->name, st.name.c_str(), sizeof e->name);
  e->group = group_for(t, *e, st, p);
  gtk_tree_store_insert_with_values(t->store, &e->row, &e->group->row, -1, COL_ID, pid, COL_NAME,
                                    p.display.c_str(), COL_USER, user_name(t, e->uid).c_str(), COL_UID, e->uid,
                                    COL_KERNEL, p.cmd.kernel, COL_CHILDREN, 0, COL_SEARCH,
                                    search_key(p.display, p.cmd.text).c_str(), COL_TOOLTIP, p.tooltip.c_str(), -1);
}

// Erases the entry behind the iterator, so a caller must take the next one beforehand.
void entry_remove(ProcTable *t, std::map<int, ProcessEntry>::iterator it) {
  if (gtk_tree_store_iter_is_valid(t->store, &it->second.row)) gtk_tree_store_remove(t->store, &it->second.row);
  t->entries.erase(it);
}

void process_update(ProcTable *t, int pid, const PidStat &st, uint64_t d, ProcessEntry *e) {
  uint64_t cpu_time = st.utime + st.stime;
  // The share is the ticks used times 100 over d: 100 ticks out of 400 give 25. With d zero, as on
  // a first scan, it is 0.
  double cpu = d != 0 && cpu_time > e->cpu_time ? static_cast<double>(cpu_time - e->cpu_time) * 100.0 / d : 0;
  uint64_t bytes = static_cast<uint64_t>(st.rss_pages > 0 ? st.rss_pages : 0) * t->page_size;
  // Setting a row emits row-changed even for equal values, so unchanged rows are skipped.
  if (cpu != e->cpu || bytes != e->bytes)
    gtk_tree_store_set(t->store, &e->row, COL_CPU, cpu, COL_MEMORY, static_cast<guint64>(bytes), -1);
  e->cpu_time = cpu_time;
  e->bytes = bytes;
  e->cpu = cpu;
  e->stamp = t->scan;
  ProcessGroup *g = e->group;
  g->stamp = t->scan;
  g->count++;
  g->bytes += bytes;
  g->cpu += cpu;
  g->last_pid = pid;
}

void scan_one(ProcTable *t, int pid, uint64_t d) {
  std::string text;
  PidStat st;
  // A process that ended after the listing is left unstamped here, and sweep then drops its row.
  if (!t->reader.read(proc_path(pid, "stat"), 511, &text) || !parse_pid_stat(text, &st)) return;
  auto it = t->entries.find(pid);
  // A known ID with another name counts as a new process. Only 15 characters are compared because
  // the stored name is cut to that length.
  if (it != t->entries.end() && strncmp(it->second.name, st.name.c_str(), 15) != 0) {
    entry_remove(t, it);
    it = t->entries.end();
  }
  if (it == t->entries.end()) {
    it = t->entries.emplace(pid, ProcessEntry{}).first;
    process_add(t, pid, st, &it->second);
  }
  process_update(t, pid, st, d, &it->second);
}

// Announces the child rows as changed without altering them, so that a filter depending on the
// parent's child count looks at them again.
void children_changed(ProcTable *t, ProcessGroup *g) {
  GtkTreeModel *model = GTK_TREE_MODEL(t->store);
  GtkTreeIter child;
  for (bool ok = gtk_tree_model_iter_children(model, &child, &g->row); ok;
       ok = gtk_tree_model_iter_next(model, &child)) {
    GtkTreePath *path = gtk_tree_model_get_path(model, &child);
    gtk_tree_model_row_changed(model, path, &child);
    gtk_tree_path_free(path);
  }
}

void group_settle(ProcTable *t, ProcessGroup *g) {
  // The row shows a process ID only while the group has a single member, otherwise 0.
  int pid = g->count == 1 ? g->last_pid : 0;
  bool same = g->count == g->shown_count && g->cpu == g->shown_cpu && g->bytes == g->shown_bytes &&
              (g->count != 1 || pid == g->shown_pid);
  if (!same) {
    // Going from 2 to 1 or from 1 to 2 crosses; going from 2 to 3 does not.
    bool crossed = (g->count > 1) != (g->shown_count > 1);
    gtk_tree_store_set(t->store, &g->row, COL_ID, pid, COL_CPU, g->cpu, COL_MEMORY,
                       static_cast<guint64>(g->bytes), COL_CHILDREN, g->count, -1);
    if (crossed) children_changed(t, g);
    g->shown_count = g->count;
    g->shown_pid = pid;
    g->shown_cpu = g->cpu;
    g->shown_bytes = g->bytes;
  }
  g->count = g->last_pid = 0;
  g->cpu = 0;
  g->bytes = 0;
}

void groups_debug(ProcTable *t) {
  for (auto &[key, g] : t->groups) {
    char *name = nullptr;
    gtk_tree_model_get(GTK_TREE_MODEL(t->store), &g.row, COL_NAME, &name, -1);
    diag_debug("group %-32s %-24s %d", key.c_str(), name ? name : "", g.shown_count);
    g_free(name);
  }
}

// Entries go before groups, because removing a group's row would take its child rows along. A
// surviving entry has stamped its group in this scan, so no entry is left pointing to an erased
// group.
void sweep(ProcTable *t) {
  for (auto it = t->entries.begin(); it != t->entries.end();) {
    auto next = std::next(it);
    if (it->second.stamp != t->scan) entry_remove(t, it);
    it = next;
  }
  for (auto it = t->groups.begin(); it != t->groups.end();) {
    auto next = std::next(it);
    if (it->second.stamp != t->scan) {
      gtk_tree_store_remove(t->store, &it->second.row);
      t->groups.erase(it);
    } else {
      group_settle(t, &it->second);
    }
    it = next;
  }
}

}  // namespace

ProcTable::ProcTable(const SysReader &r, const AppKeys *a) : reader(r), apps(a) {
  // The types must follow the order of ProcColumn.
  store = gtk_tree_store_new(COL_COUNT, G_TYPE_INT, G_TYPE_STRING, G_TYPE_ICON, G_TYPE_STRING, G_TYPE_DOUBLE,
                             G_TYPE_UINT64, G_TYPE_UINT, G_TYPE_BOOLEAN, G_TYPE_INT, G_TYPE_STRING, G_TYPE_STRING);
  long ps = sysconf(_SC_PAGESIZE);
  if (ps > 0) page_size = ps;
}

ProcTable::~ProcTable() { g_object_unref(store); }

const std::string &user_name(ProcTable *t, uint32_t uid) {
  auto it = t->users.find(uid);
  if (it != t->users.end()) return it->second;
  struct passwd *pw = getpwuid(uid);
  // Failed lookups are cached too, and the reference stays valid because nothing erases from
  // users.
  return t->users.emplace(uid, pw ? pw->pw_name : std::to_string(uid)).first->second;
}

void process_scan(ProcTable *t, uint64_t d) {
  t->scan++;
  std::vector<int> pids;
  for (const std::string &name : t->reader.list("/proc")) {
    int pid;
    if (pid_of(name, &pid)) pids.push_back(pid);
  }
  // In ascending order a parent with a lower ID already has its group when its children are
  // placed.
  std::sort(pids.begin(), pids.end());
  for (int pid : pids) scan_one(t, pid, d);
  sweep(t);
  if (t->scan == 3 && diag_debug_on()) groups_debug(t);
}
