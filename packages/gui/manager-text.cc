/*
 * Holds the rules and sentences of the package manager's window that need no widgets: who may mark
 * what, the update summary, the counts, the mirror address check and the details texts. Callers
 * pass plain facts or a database and get a translated string or a yes or no. No state is kept
 * between calls, so a text must be asked for again when its facts change.
 */
#include "manager-text.h"

#include <glib/gi18n-lib.h>

#include <cstring>

static std::string take_string(char *s) {
  std::string out = s;
  g_free(s);
  return out;
}

// Clearing a mark needs no administrator rights, only a valid name. Setting one must fit the
// package: install needs a known one not installed, removal an installed one, and upgrade an
// update on offer.
bool mark_allowed(const PackageDb *db, bool admin, const char *name, int32_t mark) {
  if (!pkg_name_is_valid(name)) return false;
  if (mark == MARK_NONE) return true;
  if (!admin) return false;
  const PackageRecord *r = pkgdb_find(db, name);
  switch (mark) {
    case MARK_INSTALL:
      return r && !r->installed;
    case MARK_REMOVE:
      return r && r->installed;
    case MARK_UPGRADE:
      return pkgdb_update_for(db, name) != nullptr;
    default:
      return false;
  }
}

// An empty size is left out, and the disk space appears only beside a download size: 3 updates
// with "12M" and "40M" give "3 updates · 12M to download · up to 40M disk".
static std::string updates_text(const SummaryFacts &f) {
  int n = f.updates;
  if (*f.total_size && *f.space_needed)
    return take_string(g_strdup_printf(ngettext("%d update · %s to download · up to %s disk",
                                                "%d updates · %s to download · up to %s disk", n),
                                       n, f.total_size, f.space_needed));
  if (*f.total_size)
    return take_string(g_strdup_printf(
        ngettext("%d update · %s to download", "%d updates · %s to download", n), n, f.total_size));
  return take_string(g_strdup_printf(ngettext("%d update", "%d updates", n), n));
}

// The order of the tests is the priority: updates already known are shown even while a new check
// runs or after it failed.
std::string updates_summary_text(const SummaryFacts &f) {
  if (!f.admin) return _("Administrator rights are needed to check for updates.");
  if (f.updates == 0 && f.checking) return _("Checking for updates…");
  if (f.updates == 0 && f.check_failed) return _("Could not check for updates.");
  std::string text;
  if (f.updates > 0)
    text = updates_text(f);
  else if (f.held_back > 0)
    text = _("No update to install");
  else
    return _("The system is up to date.");
  if (f.held_back > 0) text = take_string(g_strdup_printf(_("%s (%d held back)"), text.c_str(), f.held_back));
  return text;
}

std::string subtitle_count_text(SubtitlePage page, int32_t n) {
  switch (page) {
    case SUBTITLE_BROWSE:
      return take_string(g_strdup_printf(ngettext("%d package shown", "%d packages shown", n), n));
    case SUBTITLE_INSTALLED:
      return take_string(g_strdup_printf(ngettext("%d package installed", "%d packages installed", n), n));
    case SUBTITLE_GROUP:
      return take_string(g_strdup_printf(ngettext("%d application", "%d applications", n), n));
  }
  return "";
}

bool mirror_url_is_valid(const char *address) {
  if (!address || strlen(address) > 255 || strstr(address, "..")) return false;
  const char *rest = nullptr;
  for (const char *scheme : {"http://", "https://", "ftp://"})
    if (g_str_has_prefix(address, scheme)) rest = address + strlen(scheme);
  if (!rest || !g_ascii_isalnum(*rest)) return false;
  for (const char *p = rest + 1; *p; p++)
    if (!g_ascii_isalnum(*p) && !strchr("-._~/:%+", *p)) return false;
  return true;
}

// Splits at the first blank: "12M 40M" reads "12M to download, 40M on disk", and a lone "40M"
// reads "40M on disk". Null or blank input gives an empty text.
std::string details_size_text(const char *size) {
  std::string text = take_string(g_strstrip(g_strdup(size ? size : "")));
  if (text.empty()) return "";
  size_t blank = text.find(' ');
  if (blank == std::string::npos) return take_string(g_strdup_printf(_("%s on disk"), text.c_str()));
  std::string rest = take_string(g_strchug(g_strdup(text.c_str() + blank)));
  return take_string(
      g_strdup_printf(_("%s to download, %s on disk"), text.substr(0, blank).c_str(), rest.c_str()));
}

// Kind 2 has an update and 1 is installed; anything else counts as not installed.
int32_t details_mark_for_kind(int32_t kind) {
  return kind == 2 ? MARK_UPGRADE : kind == 1 ? MARK_REMOVE : MARK_INSTALL;
}

const char *details_mark_label(int32_t mark) {
  switch (mark) {
    case MARK_REMOVE:
      return _("Mark for removal");
    case MARK_UPGRADE:
      return _("Mark to upgrade");
    default:
      return _("Mark to install");
  }
}
