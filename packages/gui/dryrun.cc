/*
 * Asks the package tools, run as child processes, what an install or removal would do, and turns
 * their JSON lines into review entries and totals. review_query_async copies the names into a
 * task, a worker runs review_thread, and the result comes back through the done callback. In
 * between, names become entries, dryrun_query fills the entries from the tool's answers, and the
 * totals come last because they read what the answers stored. A size of -1 means unknown, and one
 * unknown part makes its total unknown. autoremove_query shares the same runner and line parser.
 */
#include "dryrun.h"

#include <fcntl.h>
#include <glib/gi18n-lib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>
#include <set>

#include "pkgdb.h"
#include "text-cut.h"
#include "zem-paths.h"

// --- the line reader -------------------------------------------------------------

namespace {

// Walks a NUL-terminated line without a length. The readers stay in bounds because NUL matches
// none of the characters they accept, so they stop or fail there.
struct Cursor {
  const char *p;
  void blanks() {
    while (*p == ' ' || *p == '\t' || *p == '\r') p++;
  }
  // On a mismatch the blanks are still consumed but the character is not, so a caller can try
  // another one next.
  bool eat(char c) {
    blanks();
    if (*p != c) return false;
    p++;
    return true;
  }
};

// Bytes kept from one string, counted after escapes are decoded. A longer string becomes empty
// instead of failing the line, so the members after it are still read.
constexpr size_t string_max = 256;

bool hex4(const char *p) {
  // Stops at the first character that is not a hex digit, NUL included, so a line cut off inside
  // an escape is not read past its end.
  for (int i = 0; i < 4; i++)
    if (!g_ascii_isxdigit(p[i])) return false;
  return true;
}

bool read_escape(Cursor &c, std::string *out) {
  // The two tables run in parallel: the position of the escape letter in from gives its character
  // in to.
  static const char from[] = "\"\\/bfnrt", to[] = "\"\\/\b\f\n\r\t";
  char e = *c.p;
  if (e == 'u') {
    if (!hex4(c.p + 1)) return false;
    *out += '?';
    // Skips the u and its four digits. The code point is not decoded; each such escape leaves a
    // single question mark.
    c.p += 5;
    return true;
  }
  // strchr would find the terminator of the table for a NUL, so the end of the line is ruled out
  // first.
  const char *at = e ? strchr(from, e) : nullptr;
  if (!at) return false;
  *out += to[at - from];
  c.p++;
  return true;
}

// After the opening quote.
bool read_string(Cursor &c, std::string *out) {
  out->clear();
  for (;;) {
    char ch = *c.p;
    if (!ch) return false;
    c.p++;
    if (ch == '"') break;
    if (ch != '\\') {
      *out += ch;
    } else if (!read_escape(c, out)) {
      return false;
    }
  }
  if (out->size() > string_max) out->clear();
  return true;
}

bool token_char(char ch) { return g_ascii_isalnum(ch) || ch == '-' || ch == '.' || ch == '+'; }

// Takes numbers and bare words such as true or null alike, without checking their form. An opening
// brace is no token character, so a nested object fails the whole line.
bool read_token(Cursor &c, std::string *out) {
  const char *start = c.p;
  while (token_char(*c.p)) c.p++;
  out->assign(start, c.p);
  return !out->empty();
}

bool read_element(Cursor &c, std::string *out) {
  c.blanks();
  if (*c.p == '"') {
    c.p++;
    return read_string(c, out);
  }
  return read_token(c, out);
}

// After the opening bracket.
bool read_array(Cursor &c, std::vector<std::string> *out) {
  out->clear();
  if (c.eat(']')) return true;
  for (;;) {
    std::string element;
    // An element must follow each comma, so a trailing comma as in ["a",] is refused. Nested
    // arrays are refused too.
    if (!read_element(c, &element)) return false;
    out->push_back(element);
    if (c.eat(']')) return true;
    if (!c.eat(',')) return false;
  }
}

int64_t freed_value(const std::string &token) {
  // Fifteen digits fit easily in 64 bits, so the conversion below cannot overflow. A sign,
  // fraction or exponent gives -1.
  if (token.empty() || token.size() > 15) return -1;
  for (char ch : token)
    if (!g_ascii_isdigit(ch)) return -1;
  return g_ascii_strtoll(token.c_str(), nullptr, 10);
}

// A null value means the key came with another type, which clears what an earlier duplicate
// stored. The last occurrence of a key therefore wins, even when its type is wrong.
void keep_string(DryRunAnswer *a, const std::string &key, const std::string *value) {
  if (key == "package") {
    a->has_package = value != nullptr;
    a->package = value ? *value : "";
  } else if (key == "action") {
    a->has_action = value != nullptr;
    a->action = value ? *value : "";
  }
}

void keep_array(DryRunAnswer *a, const std::string &key, const char *list_key,
                const std::vector<std::string> *value) {
  if (key == list_key) {
    a->has_list = value != nullptr;
    a->list = value ? *value : std::vector<std::string>{};
  }
  if (key == "essential") {
    a->has_essential = value != nullptr;
    a->essential = value ? *value : std::vector<std::string>{};
  }
}

// Reads one key and value. Both keep functions are told about each value, one of them with null
// when the type is not its own; unknown keys are parsed and dropped.
bool read_member(Cursor &c, const char *list_key, DryRunAnswer *a) {
  std::string key, text;
  if (!c.eat('"') || !read_string(c, &key) || !c.eat(':')) return false;
  c.blanks();
  bool token = false;
  if (*c.p == '"') {
    c.p++;
    if (!read_string(c, &text)) return false;
    keep_string(a, key, &text);
    keep_array(a, key, list_key, nullptr);
  } else if (*c.p == '[') {
    c.p++;
    std::vector<std::string> array;
    if (!read_array(c, &array)) return false;
    keep_array(a, key, list_key, &array);
    keep_string(a, key, nullptr);
  } else {
    if (!read_token(c, &text)) return false;
    token = true;
    keep_string(a, key, nullptr);
    keep_array(a, key, list_key, nullptr);
  }
  if (key == "freed_size_bytes") a->freed = token ? freed_value(text) : -1;
  return true;
}

}  // namespace

bool json_line_parse(const char *line, const char *list_key, DryRunAnswer *out) {
  // Filled locally and moved out at the end, so a line that fails halfway leaves the caller's
  // answer untouched.
  DryRunAnswer a;
  Cursor c{line};
  if (!c.eat('{')) return false;
  if (!c.eat('}')) {
    for (;;) {
      if (!read_member(c, list_key, &a)) return false;
      if (c.eat('}')) break;
      if (!c.eat(',')) return false;
    }
  }
  c.blanks();
  // Anything but blanks after the closing brace refuses the line, even if the object itself was
  // sound.
  if (*c.p) return false;
  *out = std::move(a);
  return true;
}

// --- sizes and names ---------------------------------------------------------------

int64_t size_text_parse(const char *text) {
  if (!text) return -1;
  const char *p = text;
  while (*p == ' ' || *p == '\t') p++;
  if (!g_ascii_isdigit(*p)) return -1;
  const char *start = p;
  while (g_ascii_isdigit(*p)) p++;
  if (*p == '.') {
    p++;
    while (g_ascii_isdigit(*p)) p++;
  }
  // The exponent is taken only when digits follow. In 2e3K it belongs to the number, giving 2000 *
  // 1024 = 2048000; in 12e the e is left over and refused as a unit.
  if ((*p == 'e' || *p == 'E') &&
      (g_ascii_isdigit(p[1]) || ((p[1] == '+' || p[1] == '-') && g_ascii_isdigit(p[2])))) {
    p += 2;
    while (g_ascii_isdigit(*p)) p++;
  }
  // Converts just the scanned characters, so g_ascii_strtod cannot accept forms the scan did not,
  // such as hexadecimal.
  double value = g_ascii_strtod(std::string(start, p).c_str(), nullptr);
  double unit;
  // The one character after the number picks the unit and the rest is ignored: 1.5MB gives 1.5 *
  // 1048576 = 1572864.
  switch (*p) {
    case '\0': case '\t': case ' ': case 'B': unit = 1; break;
    case 'K': case 'k': unit = 1024; break;
    case 'M': case 'm': unit = 1048576; break;
    case 'G': case 'g': unit = 1073741824; break;
    default: return -1;
  }
  double bytes = value * unit;
  // Written as a negated comparison so that NaN fails too. The upper bound keeps llround within
  // the range of its result.
  if (!(bytes >= 0) || bytes > 1e15) return -1;
  return std::llround(bytes);
}

// Units are powers of 1024 and change exactly at each power: 1023 gives 1023B, 1024 gives 1.0K and
// 1536 gives 1.5K.
std::string format_size_short(int64_t bytes) {
  char buf[32];
  if (bytes > 1073741823)
    snprintf(buf, sizeof buf, "%.1fG", bytes / 1073741824.0);
  else if (bytes > 1048575)
    snprintf(buf, sizeof buf, "%.1fM", bytes / 1048576.0);
  else if (bytes > 1023)
    snprintf(buf, sizeof buf, "%.1fK", bytes / 1024.0);
  else
    snprintf(buf, sizeof buf, "%dB", static_cast<int>(bytes));
  return buf;
}

std::string names_join(const std::vector<std::string> &names, const char *separator, size_t limit) {
  std::string out;
  size_t shown = std::min(limit, names.size());
  for (size_t i = 0; i < shown; i++) out += (i ? separator : "") + names[i];
  // Five names with a limit of 3 show three and then "… and 2 more". The count also goes to
  // ngettext, which picks the plural form.
  if (shown < names.size()) {
    int more = static_cast<int>(names.size() - shown);
    char *tail = g_strdup_printf(ngettext(" … and %d more", " … and %d more", more), more);
    out += tail;
    g_free(tail);
  }
  return out;
}

// Applied both to names sent to a tool and to names read back from it. Names ending like a package
// file are refused even when they are otherwise well formed.
gboolean dryrun_name_is_valid(const char *name) {
  if (!pkg_name_is_valid(name) || strlen(name) > 63) return FALSE;
  for (const char *end : {".jovpkg", ".zem", ".deb", ".rpm"})
    if (g_str_has_suffix(name, end)) return FALSE;
  return TRUE;
}

// --- running the tool --------------------------------------------------------------

namespace {

// Runs in the child before the tool starts, so processes the tool launches inherit the new group
// and kill_group reaches them as well.
void become_group_leader(gpointer) { setpgid(0, 0); }

// Monotonic time, so changing the system clock does not move a deadline.
int64_t now_ms() { return g_get_monotonic_time() / 1000; }

void kill_group(pid_t pid) {
  // A negative pid signals the whole group. The second call covers a child that is not yet leading
  // a group of its own.
  kill(-pid, SIGKILL);
  kill(pid, SIGKILL);
}

// Reads until the end, the cap or the deadline; false for an overrun.
bool read_output(int fd, std::string *output, int64_t deadline, size_t cap) {
  char buf[8192];
  for (;;) {
    int64_t left = deadline - now_ms();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    // The remaining time is rounded up by one so that the poll does not wake just short of the
    // deadline and spin. A timeout goes back to the check at the top, which returns false.
    int r = poll(&p, 1, static_cast<int>(left + 1));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    if (r == 0) continue;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return true;
    // Checked before appending, so the output never exceeds the cap. What was read up to then
    // stays in it.
    if (output->size() + static_cast<size_t>(n) > cap) return false;
    output->append(buf, static_cast<size_t>(n));
  }
}

// Waits for the child, killing its group at the deadline; its status.
int reap(pid_t pid, int64_t deadline, bool killed) {
  int status = 0;
  for (;;) {
    // Polls while the deadline can still pass, since the tool may close its output and keep
    // running. Once killed, the child is about to end and a blocking wait is enough.
    pid_t r = waitpid(pid, &status, killed ? 0 : WNOHANG);
    if (r == pid) return status;
    if (r < 0 && errno != EINTR) return -1;
    if (!killed && now_ms() >= deadline) {
      kill_group(pid);
      killed = true;
    } else if (!killed) {
      g_usleep(20 * 1000);
    }
  }
}

}  // namespace

// Succeeds only if the output was read in time and the tool exited by itself with status 0. On
// failure the output may still hold the part already read, which dryrun_query makes use of.
bool dryrun_run(const std::string &tool, const std::vector<std::string> &args, std::string *output, int deadline_ms,
                size_t cap) {
  output->clear();
  // The pointers borrow from tool and args, which outlive the spawn call; the list has to end with
  // a null.
  std::vector<char *> argv = {const_cast<char *>(tool.c_str()), const_cast<char *>("--dorsa")};
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  int64_t deadline = now_ms() + deadline_ms;
  GPid pid = 0;
  int in = -1, out = -1;
  // Without the do-not-reap flag GLib would not leave the child for waitpid, and reap could not
  // get its exit status.
  auto flags = static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDERR_TO_DEV_NULL);
  if (!g_spawn_async_with_pipes(nullptr, argv.data(), nullptr, flags, become_group_leader, nullptr, &pid, &in, &out,
                                nullptr, nullptr))
    return false;
  // Repeats the child's own call, so the group is set up whichever process gets there first.
  setpgid(pid, pid);
  close(in);  // the tool reads end of file
  bool read_ok = read_output(out, output, deadline, cap);
  close(out);
  bool late = now_ms() >= deadline;
  if (!read_ok || late) kill_group(pid);
  int status = reap(pid, deadline, !read_ok || late);
  return read_ok && status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// --- one query ------------------------------------------------------------------------

namespace {

std::vector<std::string> queued_names(const std::vector<ReviewEntry> &entries) {
  std::vector<std::string> names;
  std::set<std::string> seen;
  // Keeps the first of each repeated name, in order, so the tool is asked once per name.
  for (const ReviewEntry &e : entries)
    if (e.queued && seen.insert(e.name).second) names.push_back(e.name);
  return names;
}

// Copies one answer into its entry. For an install, download_names keeps the package itself while
// others leaves it out; names that fail the check are dropped but make the size unknown.
void answer_entry(ReviewEntry &e, const DryRunAnswer &a, const char *noop_word, bool install) {
  bool invalid = false;
  e.answered = true;
  for (const std::string &n : a.list) {
    if (!dryrun_name_is_valid(n.c_str())) {
      invalid = true;
      continue;
    }
    if (install) e.download_names.push_back(n);
    if (n != e.name) e.others.push_back(n);
  }
  e.noop = a.has_action && a.action == noop_word;
  if (install) {
    // Zero is a starting point here: download_sizes later adds the sizes of download_names, and
    // skips entries marked -1.
    e.size = invalid ? -1 : 0;
    return;
  }
  e.size = e.noop ? 0 : invalid ? -1 : a.freed;
  if (!a.has_essential || a.essential.empty()) return;
  for (const std::string &n : a.essential)
    if (dryrun_name_is_valid(n.c_str())) e.essential.push_back(n);
  // Essential packages were reported but none has a usable name. The placeholder keeps the list
  // from being empty, which would read as nothing essential affected.
  if (e.essential.empty()) e.essential.push_back("?");
}

}  // namespace

bool dryrun_query(const std::string &tool, std::vector<ReviewEntry> &entries, const char *list_key,
                  const char *noop_word, bool install) {
  std::string output;
  // The result is only noted, because complete lines from a failed run still fill their entries.
  // Success needs both a good run and an answer for each queued entry.
  bool ran = dryrun_run(tool, queued_names(entries), &output);
  char **lines = g_strsplit(output.c_str(), "\n", -1);
  for (char **l = lines; *l; l++) {
    DryRunAnswer a;
    if (!json_line_parse(*l, list_key, &a) || !a.has_package || !a.has_list ||
        !dryrun_name_is_valid(a.package.c_str()))
      continue;
    // Goes through all entries since the same name may appear twice and both need the answer. An
    // entry already answered keeps its first one.
    for (ReviewEntry &e : entries)
      if (e.queued && !e.answered && a.package == e.name) answer_entry(e, a, noop_word, install);
  }
  g_strfreev(lines);
  bool all = true;
  for (const ReviewEntry &e : entries) all = all && (!e.queued || e.answered);
  return ran && all;
}

// --- the review's query --------------------------------------------------------------

namespace {

// Returns one entry per name in the given order, including names that will not be queried. Those
// stay unqueued and unanswered, with an unknown size.
std::vector<ReviewEntry> make_entries(const std::vector<std::string> &names) {
  std::vector<ReviewEntry> entries;
  std::set<std::string> queued;
  for (const std::string &n : names) {
    ReviewEntry e{};
    copy_field(e.name, n.c_str());
    e.size = -1;
    // The length check ensures that the name fits its field whole; a shortened one would ask about
    // a different package.
    bool valid = dryrun_name_is_valid(n.c_str()) && n.size() < sizeof e.name;
    // A repeat of a queued name is queued even when the limit is reached, since it adds no new
    // name to the query.
    e.queued = valid && (queued.count(n) || (queued.size() < dryrun_max_names && queued.insert(n).second));
    entries.push_back(std::move(e));
  }
  return entries;
}

// Field 6 of packages.info for each name asked, the first line per name.
void read_download_sizes(std::map<std::string, int64_t> &sizes) {
  std::string path = zem_paths().database + "/packages.info";
  FILE *f = fopen(path.c_str(), "r");
  // With no file the sizes stay at -1, so the totals built on them are unknown.
  if (!f) return;
  {
    // The inner block ends the reader's life before the file it reads from is closed.
    CappedLineReader reader(f, 1023, LongLine::skip_rest);
    std::string line;
    while (reader.next(line)) {
      // At most eight pieces, the last holding the rest of the line, so field 6 is still split off
      // cleanly.
      char **fields = g_strsplit(line.c_str(), "\t", 8);
      auto it = fields[0] ? sizes.find(fields[0]) : sizes.end();
      // A size already found is not replaced, while a name whose earlier line had no readable size
      // can still get one here.
      if (it != sizes.end() && it->second < 0 && g_strv_length(fields) > 6) it->second = size_text_parse(fields[6]);
      g_strfreev(fields);
    }
  }
  fclose(f);
}

int64_t download_sizes(std::vector<ReviewEntry> &installs) {
  // Keyed by name so that a shared dependency counts once in the total. If A (10) and B (5) both
  // need a library of 2, the entries show 12 and 7 but the total is 17.
  std::map<std::string, int64_t> sizes;
  bool unknown = false;
  for (const ReviewEntry &e : installs) {
    if (!e.answered) unknown = true;
    for (const std::string &n : e.download_names) sizes.emplace(n, -1);
  }
  if (!sizes.empty()) read_download_sizes(sizes);
  for (ReviewEntry &e : installs) {
    // Entries that are unanswered or already unknown are left alone; only those waiting at zero
    // are summed.
    if (!e.answered || e.size != 0) continue;
    for (const std::string &n : e.download_names) {
      int64_t s = sizes[n];
      e.size = s < 0 ? -1 : e.size + s;
      if (s < 0) break;
    }
  }
  for (const ReviewEntry &e : installs) unknown = unknown || (e.answered && e.size < 0);
  int64_t total = 0;
  for (const auto &[name, size] : sizes) {
    if (size < 0) unknown = true;
    total += std::max<int64_t>(size, 0);
  }
  return unknown ? -1 : total;
}

}  // namespace

int64_t review_freed_total(const std::vector<ReviewEntry> &removals) {
  for (const ReviewEntry &e : removals)
    if (!e.answered || e.size < 0) return -1;
  std::vector<const ReviewEntry *> order;
  for (const ReviewEntry &e : removals) order.push_back(&e);
  // Removals that take more packages along go first, so one already covered by another is skipped.
  // If removing a library frees 30 and takes an application along, the application's own removal
  // adds nothing and the total stays 30.
  std::stable_sort(order.begin(), order.end(),
                   [](const ReviewEntry *a, const ReviewEntry *b) { return a->others.size() > b->others.size(); });
  std::set<std::string> seen;
  int64_t total = 0;
  for (const ReviewEntry *e : order) {
    if (e->noop || seen.count(e->name)) continue;
    seen.insert(e->name);
    for (const std::string &n : e->others)
      if (!seen.insert(n).second) return -1;
    total += e->size;
  }
  return total;
}

// Blocks while the tools run, so it belongs in a worker. The caller owns the result.
ReviewResult *review_thread(const std::vector<std::string> &installs, const std::vector<std::string> &removals) {
  auto *r = new ReviewResult;
  r->installs = make_entries(installs);
  r->removals = make_entries(removals);
  const ZemPaths &paths = zem_paths();
  // With no name to ask about the tool is not started and the query counts as successful.
  r->install_ok = queued_names(r->installs).empty() ||
                  dryrun_query(paths.add_tool, r->installs, "deps_to_install", "already-installed", true);
  r->removal_ok = queued_names(r->removals).empty() ||
                  dryrun_query(paths.remove_tool, r->removals, "reverse_deps", "not-installed", false);
  // Has to follow the install query, which fills the download_names it adds up.
  r->download_total = download_sizes(r->installs);
  r->freed_total = review_freed_total(r->removals);
  return r;
}

// --- in a worker -------------------------------------------------------------------------

namespace {

// Holds its own copies of the names because the caller's vectors may be gone when the worker reads
// them. The task owns it; holder is passed on untouched.
struct ReviewCall {
  std::vector<std::string> installs, removals;
  ReviewDoneFunc done;
  gpointer holder;
};

void review_task(GTask *task, gpointer, gpointer data, GCancellable *) {
  auto *call = static_cast<ReviewCall *>(data);
  // The function given here frees the result if nobody collects it from the task.
  g_task_return_pointer(task, review_thread(call->installs, call->removals),
                        [](gpointer r) { delete static_cast<ReviewResult *>(r); });
}

void review_answered(GObject *, GAsyncResult *res, gpointer) {
  auto *call = static_cast<ReviewCall *>(g_task_get_task_data(G_TASK(res)));
  // Propagating takes the result out of the task, so from here it belongs to the done callback,
  // which has to delete it.
  auto *result = static_cast<ReviewResult *>(g_task_propagate_pointer(G_TASK(res), nullptr));
  if (!result) result = new ReviewResult;  // both queries failed, both totals unknown
  call->done(result, call->holder);
}

}  // namespace

void review_query_async(const std::vector<std::string> &installs, const std::vector<std::string> &removals,
                        ReviewDoneFunc done, gpointer holder) {
  GTask *task = g_task_new(nullptr, nullptr, review_answered, nullptr);
  g_task_set_task_data(task, new ReviewCall{installs, removals, done, holder},
                       [](gpointer d) { delete static_cast<ReviewCall *>(d); });
  g_task_run_in_thread(task, review_task);
  // The running task keeps its own reference until the callback has been made, so this one can go
  // at once.
  g_object_unref(task);
}

// --- unused packages ------------------------------------------------------------------------

bool autoremove_query(std::vector<UnusedPackage> *out) {
  // False means the question could not be answered; true with an empty list means that no unused
  // package was reported.
  out->clear();
  const std::string &tool = zem_paths().remove_tool;
  char *help = nullptr;
  const char *argv[] = {tool.c_str(), "--help", nullptr};
  bool ran = g_spawn_sync(nullptr, const_cast<char **>(argv), nullptr, G_SPAWN_STDERR_TO_DEV_NULL, nullptr, nullptr,
                          &help, nullptr, nullptr, nullptr);
  // The help text is searched first so that a tool without this option is not run with it.
  bool offers = ran && help && strstr(help, "--autoremove");
  g_free(help);
  if (!offers) return false;
  std::string output;
  // Unlike in dryrun_query, a failed run discards all its output, so a partial list is not
  // returned as complete.
  if (!dryrun_run(tool, {"--autoremove", "--dry-run"}, &output)) return false;
  char **lines = g_strsplit(output.c_str(), "\n", -1);
  for (char **l = lines; *l; l++) {
    DryRunAnswer a;
    if (!json_line_parse(*l, "reverse_deps", &a) || !a.has_package || !dryrun_name_is_valid(a.package.c_str()) ||
        a.action != "would-remove")
      continue;
    UnusedPackage u{};
    copy_field(u.name, a.package.c_str());
    u.freed = a.freed;
    out->push_back(u);
  }
  g_strfreev(lines);
  return true;
}
