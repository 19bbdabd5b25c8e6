// StatusNotifier keys, pixmap choice and conversion, tooltips and menus.
#include <gtest/gtest.h>

#include "sni_logic.h"

namespace {

// An (iiay) entry of w x h with n bytes of ARGB 0x80, 0x10, 0x20, 0x30.
GVariant *entry(int w, int h, size_t n) {
  // The byte count is independent of the size, so a test can state an image and supply too little
  // data for it. A full one needs w x h x 4 bytes, 1024 for 16 x 16.
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; i++)
    bytes[i] = static_cast<uint8_t>(std::array<int, 4>{0x80, 0x10, 0x20, 0x30}[i % 4]);
  return g_variant_new("(ii@ay)", w, h, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes.data(), n, 1));
}

std::optional<RgbaImage> choose(std::initializer_list<GVariant *> entries) {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a(iiay)"));
  for (GVariant *e : entries) g_variant_builder_add_value(&b, e);
  // The builder takes over the floating entries, so this one reference owns them all and the unref
  // below frees them. The image is used after that and must hold its own pixels.
  GVariant *v = g_variant_ref_sink(g_variant_builder_end(&b));
  std::optional<RgbaImage> img = sni_pixmap_choose(v);
  g_variant_unref(v);
  return img;
}

// A name starting with a slash is an object path, so the service is the caller's bus name.
// Otherwise the name is the service and the path is the default. The key is service and path
// joined.
TEST(SniName, PathFromTheCallerElseTheDefaultPath) {
  SniName a = sni_name("/org/ayatana/NotificationItem/x", ":1.5");
  EXPECT_EQ(a.service, ":1.5");
  EXPECT_EQ(a.key, ":1.5/org/ayatana/NotificationItem/x");
  SniName b = sni_name("org.example.Item", ":1.5");
  EXPECT_EQ(b.path, "/StatusNotifierItem");
  EXPECT_EQ(b.key, "org.example.Item/StatusNotifierItem");
}

// In these cases 22 wins over 16 and 48, 18 over 48, and 16 over 8. An entry one byte short, 1935
// where 22 x 22 x 4 = 1936 are needed, is passed over for a smaller complete one.
TEST(SniPixmap, ChoiceAndChecks) {
  struct Case {
    const char *what;
    std::optional<RgbaImage> got;
    int width;  // 0: none
  } cases[] = {
      {"16, 22, 48", choose({entry(16, 16, 1024), entry(22, 22, 1936), entry(48, 48, 9216)}), 22},
      {"8, 16", choose({entry(8, 8, 256), entry(16, 16, 1024)}), 16},
      {"48, 18", choose({entry(48, 48, 9216), entry(18, 18, 1296)}), 18},
      {"short bytes skipped", choose({entry(22, 22, 1935), entry(16, 16, 1024)}), 16},
      // 65536 x 65536 x 4 wraps to 0 in 32 bits.
      {"product past 32 bits", choose({entry(65536, 65536, 16), entry(8, 8, 256)}), 8},
      {"zero sizes", choose({entry(0, 4, 16), entry(4, -1, 16)}), 0},
      {"none", choose({}), 0},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.got ? c.got->width : 0, c.width) << c.what;
    if (c.got) {
      EXPECT_EQ(c.got->rgba.size(), static_cast<size_t>(c.got->width) * c.got->height * 4) << c.what;
    }
  }
  // Network-order ARGB becomes RGBA.
  std::optional<RgbaImage> img = choose({entry(1, 1, 4)});
  ASSERT_TRUE(img);
  // The alpha byte moves from the front to the end: 80 10 20 30 becomes 10 20 30 80.
  EXPECT_EQ(img->rgba, (std::vector<uint8_t>{0x10, 0x20, 0x30, 0x80}));
}

TEST(SniTooltip, TitleAndPlainDescription) {
  auto tip = [](const char *title, const char *desc) {
    GVariant *v = g_variant_ref_sink(g_variant_new(
        "(s@a(iiay)ss)", "", g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0), title, desc));
    std::string t = sni_tooltip_text(v);
    g_variant_unref(v);
    return t;
  };
  // Markup tags are dropped and a line break joins the two parts. An empty part leaves no break,
  // and a lone "<" that is not a tag stays as text.
  EXPECT_EQ(tip("Mail", "<b>3</b> new"), "Mail\n3 new");
  EXPECT_EQ(tip("Mail", ""), "Mail");
  EXPECT_EQ(tip("", "a < b"), "a < b");
}

// Builds one menu item as id, properties and children, in GVariant text form for the properties.
// Children are wrapped in variants, so nodes nest to any depth.
GVariant *node(int id, const char *props, std::vector<GVariant *> children = {}) {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("av"));
  for (GVariant *c : children) g_variant_builder_add(&b, "v", c);
  return g_variant_new("(i@a{sv}@av)", id,
                       g_variant_parse(G_VARIANT_TYPE("a{sv}"), props, nullptr, nullptr, nullptr),
                       g_variant_builder_end(&b));
}

TEST(DbusMenu, LayoutEntries) {
  GVariant *root = g_variant_ref_sink(node(
      0, "{}",
      {node(1, "{'label': <'_Open'>}"), node(2, "{'type': <'separator'>}"),
       node(3, "{'label': <'Check'>, 'toggle-type': <'checkmark'>, 'toggle-state': <1>}"),
       node(4, "{'label': <'Radio'>, 'toggle-type': <'radio'>, 'toggle-state': <0>, 'enabled': <false>}"),
       node(5, "{'label': <'Gone'>, 'visible': <false>}"),
       node(6, "{'label': <'More'>, 'children-display': <'submenu'>}", {node(7, "{'label': <'Inner'>}")})}));
  // The root itself gives no entry, only its six children do. They are read after the root is
  // released, so the entries must own their strings.
  std::vector<MenuEntry> e = dbusmenu_entries(root);
  g_variant_unref(root);
  ASSERT_EQ(e.size(), 6u);
  EXPECT_EQ(e[0].label, "_Open");
  EXPECT_EQ(e[0].kind, MenuEntry::plain);
  EXPECT_EQ(e[1].kind, MenuEntry::separator);
  EXPECT_EQ(e[2].kind, MenuEntry::check);
  EXPECT_TRUE(e[2].active);
  EXPECT_EQ(e[3].kind, MenuEntry::radio);
  EXPECT_FALSE(e[3].active);
  EXPECT_FALSE(e[3].enabled);
  // A hidden item stays in the list with its flag cleared, which is why the count above is six.
  EXPECT_FALSE(e[4].visible);
  ASSERT_EQ(e[5].children.size(), 1u);
  EXPECT_EQ(e[5].children[0].id, 7);
  EXPECT_EQ(e[5].children[0].label, "Inner");
}

}  // namespace
