// The Discover page's rules that need no widgets: letter tiles, the featured
// cards' names and the moves between Featured and Categories.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pkgdb.h"

// The first letter or digit of the name, upper-cased; "?" when there is
// none before the text stops being valid UTF-8.
std::string letter_tile_letter(const char *display_name);
// The tile colour, 0 to 7, of a package (or of a display name).
uint32_t letter_tile_colour(const char *key);

struct FeaturedCard {
  std::string package;
  std::string display_name;
  bool show_package;  // another card has the same display name
};
// The cards of the first nine featured names whose packages are in the table.
std::vector<FeaturedCard> featured_cards(const PackageDb *db);

// Down from Featured position card (of cards shown) when it is in the last
// row: the Categories position to focus (of tiles shown), else -1.
int32_t discover_down_target(int32_t card, int32_t cards, int32_t tiles);
// Up from Categories position tile: the Featured position to focus, else -1.
int32_t discover_up_target(int32_t tile, int32_t cards);
