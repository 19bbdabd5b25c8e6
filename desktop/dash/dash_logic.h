// The launcher's pure rules: categories, query words, filtering, the package
// query, the column count, tile labels and the command line.
#pragma once

#include "popup_args.h"

#include <glib.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "favorites.h"

// One row of the category column; key null for "All". Labels untranslated.
struct DashCategory {
  const char *key;
  const char *label;
};
inline constexpr int DASH_CATEGORY_COUNT = 11;
extern const DashCategory DASH_CATEGORIES[DASH_CATEGORY_COUNT];
inline constexpr const char DASH_FAVORITES_KEY[] = "__favorites__";

std::string dash_casefold(std::string_view text);

// The search field's text case-folded and split at blanks and tabs. Empty
// words and words made only of dashes are left out, so such a text filters
// nothing.
std::vector<std::string> dash_query_words(std::string_view text);

// What the filter looks at of one application.
struct DashAppView {
  const std::string &id;
  const std::optional<std::string> &categories;
  const std::string &search;
};

// key null: every application; DASH_FAVORITES_KEY: ids in favorites; else a
// substring of Categories, and "Utility" also takes applications without any.
bool dash_category_matches(const char *key, const DashAppView &app, const FavoriteSet &favorites);
// Every word is a substring of the search text.
bool dash_query_matches(const std::vector<std::string> &words, const std::string &search);
bool dash_filter(const DashAppView &app, const char *key, const std::vector<std::string> &words,
                 const FavoriteSet &favorites);

// The search text without its leading dashes and blanks, trimmed.
std::string dash_package_query(std::string_view text);

// The tile column count for the scrolled area: width / 136 (at most 12) when
// it is mapped and at least 200 px wide, else current.
int dash_columns(bool mapped, int width, int current);

// U+AC00..U+D7A3, U+1100..U+11FF, U+3130..U+318F.
bool is_hangul(gunichar c);
// The name with a word joiner (U+2060) between two neighbouring non-blank
// characters when either is Hangul.
std::string dash_tile_label(std::string_view name);


// "%d application" / "%d applications", translated with the plural rule.
std::string dash_count_text(int count);

// The command line, handled by the running instance.
using DashOptions = PopupFlags;
DashOptions dash_parse_args(const std::vector<std::string> &args);  // unknown ones ignored
enum class DashRequest { quit, hide, show, toggle, activate };
DashRequest dash_request(const DashOptions &o);  // --quit, --hide, --show, --toggle, none
// Whether argv (after the program name) holds "--daemon": the first instance's pre-scan.
bool dash_args_have_daemon(int argc, char **argv);
// Activation: toggle, except that in daemon mode a hidden launcher stays hidden.
bool dash_activate_toggles(bool daemon, bool shown);
