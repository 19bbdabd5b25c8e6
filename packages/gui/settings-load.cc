// The Settings page's worker: the mirror list, the tool's info, the blocked
// list and the unused packages.
#include "settings-load.h"

#include <glib/gi18n-lib.h>

#include <cstdlib>
#include <cstring>

#include "pkgdb.h"
#include "zem-paths.h"

namespace {

// Runs the package tools one after another and turns their tab-separated output into one
// SettingsSnapshot. tool_raw_lines splits the output into lines of fields; each reader takes the
// lines whose first field it knows and skips the rest. A tool that fails therefore leaves the
// snapshot's defaults in place. No widget is touched, so the work can run off the main thread; the
// caller owns the snapshot.
std::string valid_utf8(const char *text) {
  char *valid = g_utf8_make_valid(text, -1);
  std::string out = valid;
  g_free(valid);
  return out;
}

// A decimal of 0 or more with nothing after it.
bool strict_size(const std::string &text, int64_t *out) {
  // Without this test an empty text would pass the loop and be stored as 0.
  if (text.empty()) return false;
  for (char c : text)
    if (!g_ascii_isdigit(c)) return false;
  *out = g_ascii_strtoll(text.c_str(), nullptr, 10);
  return true;
}

// Takes ownership of text, which must be a non-null GLib allocation.
std::string printf_string(char *text) {
  std::string out = text;
  g_free(text);
  return out;
}

}  // namespace

bool tool_raw_lines(const std::string &tool, const char *argument,
                    std::vector<std::vector<std::string>> *lines) {
  lines->clear();
  const char *argv[] = {tool.c_str(), argument, "--raw", nullptr};
  char *out = nullptr;
  int status = 0;
  bool ok = g_spawn_sync(nullptr, const_cast<char **>(argv), nullptr, G_SPAWN_STDERR_TO_DEV_NULL, nullptr,
                         nullptr, &out, nullptr, &status, nullptr) &&
            g_spawn_check_wait_status(status, nullptr);
  if (ok) {
    char **split = g_strsplit(out, "\n", -1);
    for (char **line = split; *line; line++) {
      // "a\n\nb\n" splits into "a", "", "b", "": only the last piece is dropped. The empty one in
      // the middle gives a line with no fields, so readers must test size before f[0].
      if (!**line && !line[1]) break;  // after the last line feed
      std::vector<std::string> fields;
      char **parts = g_strsplit(*line, "\t", -1);
      for (char **f = parts; *f; f++) fields.push_back(valid_utf8(*f));
      g_strfreev(parts);
      lines->push_back(fields);
    }
    g_strfreev(split);
  }
  g_free(out);
  return ok;
}

void settings_take_mirrors(const std::vector<std::vector<std::string>> &lines, SettingsSnapshot *s) {
  for (const auto &f : lines) {
    if (f.size() == 2 && f[0] == "main" && !s->main_reported) {
      // Set even when the address is empty, so the page can tell "None" from no report.
      s->main_reported = true;
      s->main_mirror = f[1];
    } else if (f.size() == 2 && f[0] == "official" && !f[1].empty()) {
      s->official.push_back(f[1]);
    } else if (f.size() == 4 && f[0] == "extra" && !f[1].empty()) {
      s->extra.push_back({f[1], f[2], static_cast<int32_t>(atoi(f[3].c_str()))});
    }
  }
}

void settings_take_info(const std::vector<std::vector<std::string>> &lines, SettingsSnapshot *s) {
  for (const auto &f : lines) {
    if (f.size() != 2) continue;
    const std::string &key = f[0], &value = f[1];
    int64_t size;
    if (key == "cache_dir" && !s->cache_dir_known && !value.empty()) {
      s->cache_dir_known = true;
      s->cache_dir = value;
    } else if (key == "cache_size" && strict_size(value, &size)) {
      s->cache_size = size;
    } else if (key == "rollback" && s->rollback.empty()) {
      // Any other value, even an empty one, becomes "auto", so rollback stays empty only when no
      // such line came.
      s->rollback = value == "yes" || value == "no" ? value : "auto";
    } else if (key == "rollback_active") {
      s->rollback_active = value == "yes";
    }
  }
}

void settings_take_blocked(const std::vector<std::vector<std::string>> &lines, SettingsSnapshot *s) {
  // Set before reading: an empty list now means nothing is blocked, not that the answer is
  // unknown.
  s->blocked_available = true;
  for (const auto &f : lines)
    if (f.size() > 4 && f[0] == "blocked" && pkg_name_is_valid(f[1].c_str()))
      s->blocked.push_back({f[1], f[4] == "true"});
}

SettingsSnapshot *settings_load_thread() {
  auto *s = new SettingsSnapshot();
  std::vector<std::vector<std::string>> lines;
  const ZemPaths &p = zem_paths();
  if (tool_raw_lines(p.mirror_tool, "--list", &lines)) settings_take_mirrors(lines, s);
  if (tool_raw_lines(p.zem_tool, "info", &lines)) settings_take_info(lines, s);
  if (tool_raw_lines(p.list_tool, "--blocked", &lines)) settings_take_blocked(lines, s);
  s->unused_known = autoremove_query(&s->unused);
  return s;
}

std::string unused_summary_text(const std::vector<UnusedPackage> &unused) {
  int n = static_cast<int>(unused.size());
  guint64 total = 0;
  bool known = true;
  for (const UnusedPackage &u : unused) {
    // One negative size makes the whole total unknown, as a partial sum would mislead.
    if (u.freed < 0)
      known = false;
    else
      total += static_cast<guint64>(u.freed);
  }
  if (!known) return printf_string(g_strdup_printf(ngettext("%d package", "%d packages", n), n));
  char *size = g_format_size(total);
  std::string text =
      printf_string(g_strdup_printf(ngettext("%d package, %s", "%d packages, %s", n), n, size));
  g_free(size);
  return text;
}
