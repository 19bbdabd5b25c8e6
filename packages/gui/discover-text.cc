/*
 * Works out text, colour and focus positions as plain values. The focus rules treat Featured and
 * Categories as grids three columns wide and return -1 where a move has no target. featured_cards
 * caps the list before dropping packages absent from the table, so a dropped name is not replaced
 * by a later one.
 */
#include "discover-text.h"

#include <glib.h>

#include <map>

namespace {

const int32_t per_line = 3;
const int32_t featured_max = 9;

std::string display_name_of(const PackageDb *db, const char *package) {
  if (const AppEntry *app = pkgdb_app_of_package(db, package)) return app->name;
  std::string name = package;
  if (!name.empty()) name[0] = g_ascii_toupper(name[0]);
  return name;
}

}  // namespace

std::string letter_tile_letter(const char *display_name) {
  const char *end = nullptr;
  g_utf8_validate(display_name ? display_name : "", -1, &end);
  for (const char *p = display_name; p && p < end; p = g_utf8_next_char(p)) {
    gunichar c = g_utf8_get_char(p);
    if (!g_unichar_isalnum(c)) continue;
    char buf[8] = {};
    g_unichar_to_utf8(g_unichar_toupper(c), buf);
    return buf;
  }
  return "?";
}

uint32_t letter_tile_colour(const char *key) {
  return g_str_hash(key ? key : "") % 8;
}

std::vector<FeaturedCard> featured_cards(const PackageDb *db) {
  std::vector<FeaturedCard> cards;
  int32_t n = std::min(featured_max, static_cast<int32_t>(pkgdb_featured_count(db)));
  for (int32_t i = 0; i < n; i++) {
    const char *package = pkgdb_featured_at(db, i);
    if (pkgdb_find(db, package)) cards.push_back({package, display_name_of(db, package), false});
  }
  // Names are counted over the finished list first, because a card can share its name with one
  // further on.
  std::map<std::string, int> uses;
  for (const FeaturedCard &c : cards) uses[c.display_name]++;
  for (FeaturedCard &c : cards) c.show_package = uses[c.display_name] > 1;
  return cards;
}

int32_t discover_down_target(int32_t card, int32_t cards, int32_t tiles) {
  // With 7 cards, card 5 has nothing below it (5 + 3 >= 7), so it moves down to tile 2.
  if (card < 0 || card + per_line < cards || tiles <= 0) return -1;
  return std::min(card % per_line, tiles - 1);
}

int32_t discover_up_target(int32_t tile, int32_t cards) {
  if (tile < 0 || tile >= per_line || cards <= 0) return -1;
  int32_t last_row = (cards - 1) / per_line * per_line;
  int32_t target = last_row + tile;
  // A short last row falls back one row: 7 cards and tile 2 give 6 + 2 = 8, past the end, so card
  // 5.
  if (target < cards) return target;
  return target >= per_line ? target - per_line : -1;
}
