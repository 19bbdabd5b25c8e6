/*
 * Decides which packages a list shows and builds the text and Pango markup of its cells, without
 * touching a widget. Package data comes from the database records and its update check, and is
 * escaped before it enters markup. The functions keep no state between calls. The search test
 * relies on both the typed text and the row's text being in lower case already, which
 * row_search_text does for the row.
 */
#include "list-text.h"

#include <glib/gi18n-lib.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "text-cut.h"

bool package_row_visible(const ListFilter &f, const RowFacts &row) {
  if (f.applications_only && !row.application) return false;
  if (f.category && strcmp(row.category, f.category) != 0) return false;
  bool searching = f.search && *f.search;
  if (searching && !strstr(row.search_text, f.search)) return false;
  // A technical row stays hidden unless the switch is on or its full name was typed: searching
  // "zlib" shows a technical zlib, "zli" does not.
  return !row.technical || f.show_technical || (searching && g_ascii_strcasecmp(f.search, row.name) == 0);
}

// Takes over a GLib string and frees it; s must not be null.
static std::string take(char *s) {
  std::string out = s;
  g_free(s);
  return out;
}

std::string version_markup(const PackageRecord *r, const UpdateEntry *u) {
  if (!u) return take(g_markup_escape_text(r->version, -1));
  if (u->kind == UPDATE_NEW_BUILD) return take(g_markup_printf_escaped("%s <i>(%s)</i>", r->version, _("rebuild")));
  return take(g_markup_printf_escaped("%s → <span foreground=\"#ff8c1c\"><b>%s</b></span>", r->version,
                                      u->available_version));
}

// Swaps the coloured opening tag for a plain one, so the closing tags still match and the bold
// stays. The text searched for must equal the tag version_markup writes, character for character.
std::string version_markup_selected(const std::string &markup) {
  static const std::string orange = "<span foreground=\"#ff8c1c\">";
  std::string out = markup;
  for (size_t at = out.find(orange); at != std::string::npos; at = out.find(orange, at))
    out.replace(at, orange.size(), "<span>");
  return out;
}

// selected matters only for ordinary upgrades, as the other kinds carry no orange.
std::string available_markup(int32_t kind, const char *version, bool selected) {
  if (kind == -1) return "";
  if (kind == UPDATE_NEW_BUILD) return take(g_markup_printf_escaped("<span alpha=\"65%%\"><i>%s</i></span>", _("rebuild")));
  if (kind == UPDATE_BLOCKED) return take(g_markup_printf_escaped("<span alpha=\"65%%\">→ <b>%s</b></span>", version));
  if (selected) return take(g_markup_printf_escaped("→ <b>%s</b>", version));
  return take(g_markup_printf_escaped("→ <span foreground=\"#ff8c1c\"><b>%s</b></span>", version));
}

static UpdateRow row_of(const PackageDb *db, const UpdateEntry &e) {
  UpdateRow row{};
  row.entry = e;
  const PackageRecord *r = pkgdb_find(db, e.name);
  // An update whose package has no record gets an empty description.
  copy_field(row.description, r ? r->description : "");
  return row;
}

std::vector<UpdateRow> update_rows(const PackageDb *db, int32_t *held) {
  std::vector<UpdateRow> rows;
  *held = 0;
  const UpdateCheck *check = pkgdb_updates(db);
  if (!check) return rows;
  // Two passes over the same entries put the blocked ones last and keep the check's order within
  // each group.
  for (int pass = 0; pass < 2; pass++)
    for (guint i = 0; i < check->entries->len; i++) {
      const UpdateEntry &e = g_array_index(check->entries, UpdateEntry, i);
      if ((e.kind == UPDATE_BLOCKED) != (pass == 1)) continue;
      rows.push_back(row_of(db, e));
      if (pass == 1) ++*held;
    }
  return rows;
}

std::vector<std::pair<std::string, std::string>> category_pairs(const PackageDb *db, bool technical_count) {
  // The set merges categories that share a canonical name.
  std::set<std::string> names;
  for (int32_t i = 0; i < db->records.count; i++) {
    const PackageRecord &r = db->records.items[i];
    if (!technical_count && pkg_is_technical(r.name, r.category)) continue;
    names.insert(category_canonical(r.category));
  }
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const std::string &n : names) pairs.emplace_back(n, take(category_label(n.c_str())));
  // Labels that collate as equal keep the canonical order of the set.
  std::stable_sort(pairs.begin(), pairs.end(), [](const auto &a, const auto &b) {
    return g_utf8_collate(a.second.c_str(), b.second.c_str()) < 0;
  });
  return pairs;
}

std::string row_search_text(const PackageRecord *r) {
  std::string text = std::string(r->name) + " " + r->description;
  return take(g_utf8_strdown(text.c_str(), -1));
}
