/*
 * Turns the GVariant values that tray items and their menus send over D-Bus into plain strings and
 * structs. Values are type-checked before they are unpacked, and those of another type give an
 * empty result or are left out. Menus are read by two functions that call each other:
 * dbusmenu_entries walks the children of a node, and menu_entry converts one child and goes back
 * for its own children. The results are copies, so they outlive the variants they came from.
 */
#include "sni_logic.h"

#include <pango/pango.h>

namespace {

// Width, height and bytes of an (iiay) entry when they check out (64 bits:
// a peer's width times height must not wrap).
bool pixmap_entry(GVariant *entry, int *w, int *h, const uint8_t **bytes) {
  GVariant *data = nullptr;
  gint32 width, height;
  g_variant_get(entry, "(ii@ay)", &width, &height, &data);
  gsize n = 0;
  *bytes = static_cast<const uint8_t *>(g_variant_get_fixed_array(data, &n, 1));
  g_variant_unref(data);
  *w = width;
  *h = height;
  // A 24 by 24 image needs 2304 bytes; a longer array passes too, and its excess is not read.
  return width > 0 && height > 0 && static_cast<int64_t>(n) >= static_cast<int64_t>(width) * height * 4;
}

// Prefers the smallest width that reaches SNI_ICON_SIZE, or the largest one while none does. For
// 16, 48, 22 the choice moves to 48, then to 22. Equal widths keep the earlier entry.
bool better_width(int chosen, int later) {
  if (chosen >= SNI_ICON_SIZE) return later < chosen && later >= SNI_ICON_SIZE;
  return later > chosen;
}

// The &s format borrows the string from dict, and the return copies it. A value of another type
// counts as missing and gives the fallback.
std::string variant_text(GVariant *dict, const char *key, const char *fallback) {
  const char *s = nullptr;
  return g_variant_lookup(dict, key, "&s", &s) ? s : fallback;
}

int variant_int(GVariant *dict, const char *key, int fallback) {
  gint32 v;
  return g_variant_lookup(dict, key, "i", &v) ? v : fallback;
}

bool variant_bool(GVariant *dict, const char *key, bool fallback) {
  gboolean v;
  return g_variant_lookup(dict, key, "b", &v) ? v != FALSE : fallback;
}

MenuEntry menu_entry(GVariant *node) {
  MenuEntry e;
  GVariant *props = nullptr;
  g_variant_get_child(node, 0, "i", &e.id);
  props = g_variant_get_child_value(node, 1);
  e.label = variant_text(props, "label", "");
  std::string toggle = variant_text(props, "toggle-type", "");
  // A separator wins over any toggle type in the same properties.
  if (variant_text(props, "type", "") == "separator")
    e.kind = MenuEntry::separator;
  else if (toggle == "checkmark")
    e.kind = MenuEntry::check;
  else if (toggle == "radio")
    e.kind = MenuEntry::radio;
  // A missing state or any number other than 1 reads as inactive.
  e.active = variant_int(props, "toggle-state", 0) == 1;
  e.enabled = variant_bool(props, "enabled", true);
  e.visible = variant_bool(props, "visible", true);
  g_variant_unref(props);
  e.children = dbusmenu_entries(node);
  return e;
}

}  // namespace

SniName sni_name(const std::string &s, const std::string &sender) {
  SniName n;
  // A bare path names no service, so the sender stands for it: "/a" from ":1.5" gives the key
  // ":1.5/a", while "x.y" gives "x.y/StatusNotifierItem".
  if (!s.empty() && s[0] == '/') {
    n.service = sender;
    n.path = s;
  } else {
    n.service = s;
    n.path = "/StatusNotifierItem";
  }
  n.key = n.service + n.path;
  return n;
}

std::optional<RgbaImage> sni_pixmap_choose(GVariant *pixmaps) {
  if (!pixmaps || !g_variant_is_of_type(pixmaps, G_VARIANT_TYPE("a(iiay)"))) return std::nullopt;
  int best_w = 0, best_h = 0;
  const uint8_t *best = nullptr;
  for (gsize i = 0, n = g_variant_n_children(pixmaps); i < n; i++) {
    GVariant *entry = g_variant_get_child_value(pixmaps, i);
    int w, h;
    const uint8_t *bytes;
    if (pixmap_entry(entry, &w, &h, &bytes) && (!best || better_width(best_w, w))) {
      best_w = w;
      best_h = h;
      best = bytes;  // stays valid: pixmaps holds the data
    }
    g_variant_unref(entry);
  }
  if (!best) return std::nullopt;
  RgbaImage img{best_w, best_h, {}};
  size_t pixels = static_cast<size_t>(best_w) * best_h;
  img.rgba.resize(pixels * 4);
  // Moves alpha from first to last, byte by byte, so the host's byte order plays no part: ff 10 20
  // 30 becomes 10 20 30 ff.
  for (size_t p = 0; p < pixels; p++) {
    const uint8_t *argb = best + p * 4;
    uint8_t *out = img.rgba.data() + p * 4;
    out[0] = argb[1];
    out[1] = argb[2];
    out[2] = argb[3];
    out[3] = argb[0];
  }
  return img;
}

std::string sni_tooltip_text(GVariant *tooltip) {
  if (!tooltip || !g_variant_is_of_type(tooltip, G_VARIANT_TYPE("(sa(iiay)ss)"))) return "";
  const char *title = nullptr, *desc = nullptr;
  g_variant_get(tooltip, "(&s@a(iiay)&s&s)", nullptr, nullptr, &title, &desc);
  std::string body = desc;
  char *plain = nullptr;
  // A description that is not valid markup stays as the raw text set above; plain is then still
  // null, which g_free accepts.
  if (pango_parse_markup(desc, -1, 0, nullptr, &plain, nullptr, nullptr)) body = plain;
  g_free(plain);
  std::string head = title;
  if (!head.empty() && !body.empty()) return head + "\n" + body;
  return head.empty() ? body : head;
}

std::vector<MenuEntry> dbusmenu_entries(GVariant *node) {
  std::vector<MenuEntry> out;
  GVariant *children = g_variant_get_child_value(node, 2);
  for (gsize i = 0, n = g_variant_n_children(children); i < n; i++) {
    GVariant *boxed = g_variant_get_child_value(children, i);
    // Each child comes wrapped in a variant, so its type is known only after unboxing.
    GVariant *child = g_variant_get_variant(boxed);
    if (g_variant_is_of_type(child, G_VARIANT_TYPE("(ia{sv}av)"))) out.push_back(menu_entry(child));
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  return out;
}
