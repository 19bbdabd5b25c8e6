// The list views' rules that need no widgets: which rows show, the version
// and "Available" markup, the rows of the Updates page, the category list.
#pragma once

#include <glib.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "pkgdb.h"

struct ListFilter {
  const char *search;    // lower case, or null
  const char *category;  // canonical, or null
  bool show_technical;
  bool applications_only;
};
struct RowFacts {
  const char *name;
  const char *category;     // canonical
  const char *search_text;  // "name description", lower case
  bool technical;
  bool application;
};
bool package_row_visible(const ListFilter &filter, const RowFacts &row);

// The version cell: the version, or with an offered update the new one.
std::string version_markup(const PackageRecord *record, const UpdateEntry *update);
// The version markup for a selected row (no orange).
std::string version_markup_selected(const std::string &markup);
// The Updates page's "Available" cell; kind -1 is the header.
std::string available_markup(int32_t kind, const char *version, bool selected);

struct UpdateRow {
  UpdateEntry entry;
  char description[160];
};
// Upgradable entries first, then the blocked ones; held counts the latter.
std::vector<UpdateRow> update_rows(const PackageDb *db, int32_t *held);

// (canonical, label) pairs sorted by label with UTF-8 collation.
std::vector<std::pair<std::string, std::string>> category_pairs(const PackageDb *db, bool technical_count);

// "name description" in lower case.
std::string row_search_text(const PackageRecord *record);
