// StatusNotifier rules: item keys, the pixmap choice and conversion, the
// tooltip text and dbusmenu layouts.
#pragma once

#include <glib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

inline constexpr int SNI_ICON_SIZE = 18;

// The service, path and key of a registration from sender.
struct SniName {
  std::string service, path, key;
};
SniName sni_name(const std::string &service_or_path, const std::string &sender);

// An image of RGBA bytes, rows packed.
struct RgbaImage {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
};
// The entry of an a(iiay) pixmap list the choice rule takes, converted from
// network-order ARGB; none without a usable entry.
std::optional<RgbaImage> sni_pixmap_choose(GVariant *pixmaps);

// The tooltip of a (sa(iiay)ss) value: "%s\n%s" of title and description
// (plain text when the description parses as markup), or whichever is set.
std::string sni_tooltip_text(GVariant *tooltip);

// One dbusmenu entry of a layout and its children.
struct MenuEntry {
  enum Kind { plain, separator, check, radio } kind = plain;
  int id = 0;
  std::string label;
  bool active = false, enabled = true, visible = true;
  std::vector<MenuEntry> children;
};
// The children of a (ia{sv}av) layout node.
std::vector<MenuEntry> dbusmenu_entries(GVariant *node);
