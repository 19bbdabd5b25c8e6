// The property table, declarations into specified values, computed slots,
// and the style database's interning and media state.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <string.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "css/props.h"
#include "css_text.h"
#include "harness.h"
#include "style/style.h"

namespace {

struct DbFree {
  void operator()(StyleDb *db) const { styledb_free(db); }
};
using Db = std::unique_ptr<StyleDb, DbFree>;

Db new_db(const StyleOptions *options = nullptr) {
  return Db(styledb_new(options));
}

// A vector of specified values, freed with the test.
struct Decls {
  Svec vec = {};
  ~Decls() { svec_free(&vec); }
  int parse(const char *name, const std::string &value, int important = 0) {
    Values v(value);
    return parse_declaration(name, &v.list, important, &vec);
  }
};

std::string serialized(int32_t p, const StyleSlot &slot) {
  Buf out = {};
  serialize_value(p, &slot, &out);
  std::string text(out.data ? out.data : "", out.len);
  buf_free(&out);
  return text;
}

TEST(CssProps, EveryKeywordComputesBackToItself) {
  Db db = new_db();
  ComputedStyle style = {};
  ComputeContext ctx = {db.get(), nullptr, &style, {16, 16, 1024, 768, 8, 8, 1}, 1};
  int checked = 0;
  for (int32_t p = 0; p < PROP_COUNT; p++) {
    const char *start;
    size_t len;
    for (int32_t k = 0; keyword_at(props[p].keywords, k, &start, &len); k++) {
      std::string keyword(start, len);
      Values v(keyword);
      Sval s = {};
      ASSERT_TRUE(parse_longhand_value(p, &v.list, &s)) << props[p].name << ": " << keyword;
      StyleSlot slot;
      compute_value(p, &s, &ctx, &slot);
      EXPECT_EQ(slot.keyword, k + 1) << props[p].name << ": " << keyword;
      EXPECT_EQ(serialized(p, slot), keyword) << props[p].name;
      sval_free(&s);
      checked++;
    }
  }
  EXPECT_EQ(checked, 268);  // every keyword of the table
}

TEST(CssProps, LookupsAndTableRows) {
  EXPECT_EQ(prop_lookup("font-size"), PROP_FONT_SIZE);
  EXPECT_EQ(prop_lookup("DISPLAY"), 45);
  EXPECT_EQ(prop_lookup("animation-fill-mode"), 155);
  EXPECT_EQ(prop_lookup("margin-inline-start"), -1);  // an alias, not a longhand
  EXPECT_EQ(prop_lookup("nonsense"), -1);
  EXPECT_STREQ(longhand_alias("Border-Start-End-Radius"), "border-top-right-radius");
  EXPECT_EQ(longhand_alias("margin-left"), nullptr);
  EXPECT_EQ(shorthand_lookup("margin"), 0);
  EXPECT_EQ(shorthand_lookup("GRID-GAP"), shorthand_lookup("gap"));
  EXPECT_EQ(shorthand_lookup("all"), 41);
  EXPECT_EQ(shorthand_lookup("margin-top"), -1);
  EXPECT_EQ(props[PROP_DISPLAY].kind, KIND_DISPLAY);
  EXPECT_STREQ(props[PROP_BORDER_SPACING].name, "border-spacing");
  EXPECT_EQ(props[PROP_BORDER_SPACING].bits, 3);
  EXPECT_EQ(props[PROP_COLOR].inherited, 1);
  EXPECT_EQ(props[PROP_WIDTH].inherited, 0);
}

TEST(CssProps, HasVarLooksIntoFunctionsAndBlocksButNotVarArguments) {
  struct Case {
    const char *text;
    int bits;
  };
  for (const Case &c : std::vector<Case>{{"red", 0},
                                         {"var(--a)", 1},
                                         {"ENV(safe-area-inset-top)", 1},
                                         {"calc(1px + var(--a))", 1},
                                         {"(a [var(--b)])", 1},
                                         {"light-dark(red, blue)", 2},
                                         {"var(--a, light-dark(red, blue))", 1},
                                         {"light-dark(var(--a), blue)", 3},
                                         {"calc(1px) light-dark(a, b) var(--x)", 3}}) {
    Values v(c.text);
    EXPECT_EQ(has_var(v.list.items, v.list.len), c.bits) << c.text;
  }
}

TEST(CssProps, DeclarationsFillSpecifiedValues) {
  Decls d;
  ASSERT_TRUE(d.parse("color", "  var(--c)  ", 1));
  ASSERT_TRUE(d.parse("WIDTH", "Inherit"));
  ASSERT_TRUE(d.parse("padding-block-end", "3px"));
  ASSERT_EQ(d.vec.count, 3);
  const Sval &deferred = d.vec.items[0];
  EXPECT_EQ(deferred.prop, PROP_COLOR);
  EXPECT_EQ(deferred.wide, WIDE_UNPARSED);
  EXPECT_EQ(deferred.shorthand, -1);
  EXPECT_EQ(deferred.important, 1);
  EXPECT_STREQ(deferred.text, "var(--c)");
  EXPECT_EQ(d.vec.items[1].wide, WIDE_INHERIT);
  EXPECT_EQ(d.vec.items[1].important, 0);
  EXPECT_EQ(d.vec.items[2].prop, PROP_PADDING_BOTTOM);
  ASSERT_NE(d.vec.items[2].len, nullptr);
  EXPECT_EQ(d.vec.items[2].len->coef[LEN_PX], 3);
  // Rejected declarations leave the vector as it was.
  EXPECT_FALSE(d.parse("width", "-1px"));
  EXPECT_FALSE(d.parse("color", "light-dark(red)"));
  EXPECT_FALSE(d.parse("nonsense", "1px"));
  EXPECT_FALSE(d.parse("inherit", "inherit"));
  EXPECT_EQ(d.vec.count, 3);
}

// inherit on a shorthand gives one value per longhand of its expansion, in order.
TEST(CssShorthands, WideKeywordsYieldTheExpansion) {
  int rows = 0;
  for (int32_t sh = 0;; sh++) {
    int32_t count;
    const char *names[] = {"margin",        "padding",
                           "inset",         "border-width",
                           "border-style",  "border-color",
                           "border-radius", "border",
                           "border-top",    "border-right",
                           "border-bottom", "border-left",
                           "outline",       "overflow",
                           "background",    "font",
                           "list-style",    "flex",
                           "flex-flow",     "gap",
                           "place-items",   "place-content",
                           "place-self",    "text-decoration",
                           "white-space",   "text-wrap",
                           "grid-row",      "grid-column",
                           "grid-area",     "margin-inline",
                           "margin-block",  "padding-inline",
                           "padding-block", "inset-inline",
                           "inset-block",   "border-inline",
                           "border-block",  "mask",
                           "grid-template", "grid",
                           "animation",     "all"};
    if (sh == static_cast<int32_t>(sizeof names / sizeof names[0])) break;
    ASSERT_EQ(shorthand_lookup(names[sh]), sh) << names[sh];
    const int16_t *list = shorthand_longhands(sh, &count);
    Decls d;
    ASSERT_TRUE(d.parse(names[sh], "inherit"));
    ASSERT_EQ(d.vec.count, count) << names[sh];
    for (int32_t i = 0; i < count; i++) {
      EXPECT_EQ(d.vec.items[i].prop, list[i]) << names[sh];
      EXPECT_EQ(d.vec.items[i].shorthand, sh);
      EXPECT_EQ(d.vec.items[i].wide, WIDE_INHERIT);
    }
    rows++;
  }
  EXPECT_EQ(rows, 42);
  int32_t count;
  shorthand_longhands(shorthand_lookup("all"), &count);
  EXPECT_EQ(count, 155);
}

// A rejected shorthand leaves the values already in the vector as they were.
TEST(CssShorthands, InvalidValuesLeaveTheVectorAsItWas) {
  Decls d;
  ASSERT_TRUE(d.parse("color", "red"));
  ASSERT_TRUE(d.parse("font-family", "a, b"));
  ASSERT_TRUE(d.parse("width", "min(1px, 2%)"));
  std::vector<Sval> before(d.vec.items, d.vec.items + d.vec.count);
  struct Bad {
    const char *name;
    const char *value;
  };
  for (const Bad &bad : std::vector<Bad>{
           {"margin", "1px 2px 3px 4px 5px"},
           {"border", "2px 3px"},
           {"border-radius", "1px /"},
           {"flex", "1 2 3"},
           {"font", "bold 12px"},
           {"background", "red, url(a.png)"},
           {"animation", "a b, c"},
           {"grid-template", "a / b / c"},
           {"grid-area", "a/b/c/d/e"},
           {"list-style", "none square url(a.png)"},
           {"white-space", "pre pre"},
           {"place-items", "a b c"},
           {"all", "red"},
           {"gap", "light-dark(1px)"},
       })
    EXPECT_FALSE(d.parse(bad.name, bad.value)) << bad.name;
  ASSERT_EQ(d.vec.count, static_cast<int32_t>(before.size()));
  EXPECT_EQ(memcmp(d.vec.items, before.data(), sizeof(Sval) * before.size()), 0);
  ASSERT_TRUE(d.parse("flex", "var(--f)", 1));
  EXPECT_EQ(d.vec.count, 6);
  EXPECT_EQ(d.vec.items[3].shorthand, shorthand_lookup("flex"));
  EXPECT_EQ(d.vec.items[5].important, 1);
  EXPECT_STREQ(d.vec.items[5].text, "var(--f)");
}

TEST(CssProps, VectorsGrowByDoublingWithZeroFilledValues) {
  Svec vec = {};
  for (int i = 0; i < 9; i++) {
    Sval *v = svec_push(&vec, i);
    EXPECT_EQ(v->prop, i);
    EXPECT_EQ(v->shorthand, -1);
    EXPECT_EQ(v->wide, 0);
    EXPECT_EQ(v->len, nullptr);
    EXPECT_EQ(v->text, nullptr);
    EXPECT_EQ(vec.cap, i < 8 ? 8 : 16);
  }
  vec.items[3].text = strdup("x");
  vec.items[8].len = static_cast<Slen *>(calloc(1, sizeof(Slen)));
  svec_truncate(&vec, 4);
  EXPECT_EQ(vec.count, 4);
  svec_free(&vec);
  EXPECT_EQ(vec.items, nullptr);
  EXPECT_EQ(vec.count, 0);
}

// The slot is cleared first, so equal values give equal bytes whatever the
// slot held before: styles compare as raw bytes.
TEST(CssProps, ComputedSlotsCompareAsBytes) {
  Db db = new_db();
  ComputedStyle style = {};
  ComputeContext ctx = {db.get(), nullptr, &style, {16, 16, 1024, 768, 8, 8, 1}, 1};
  struct Case {
    int32_t prop;
    const char *value;
  };
  for (const Case &c : std::vector<Case>{{PROP_COLOR, "rgb(1 2 3)"},
                                         {PROP_WIDTH, "min(10px, 50%)"},
                                         {PROP_BORDER_TOP_LEFT_RADIUS, "1px 20%"},
                                         {PROP_LINE_HEIGHT, "1.5"},
                                         {PROP_FONT_FAMILY, "a, b"},
                                         {PROP_DISPLAY, "flex"}}) {
    Values v(c.value);
    Sval s = {};
    ASSERT_TRUE(parse_longhand_value(c.prop, &v.list, &s)) << c.value;
    StyleSlot a, b;
    memset(&a, 0xa5, sizeof a);
    memset(&b, 0x5a, sizeof b);
    compute_value(c.prop, &s, &ctx, &a);
    compute_value(c.prop, &s, &ctx, &b);
    if (a.tree) {
      EXPECT_NE(a.tree, b.tree);  // trees are kept, never shared
      a.tree = b.tree = nullptr;
    }
    EXPECT_EQ(memcmp(&a, &b, sizeof a), 0) << c.value;
    sval_free(&s);
  }
  EXPECT_EQ(db->calc_count, 2);
}

TEST(StyleIntern, EqualTextsShareOnePointerAndBucketsKeepOthersApart) {
  Db db = new_db();
  const char *a = db_string(db.get(), "serif", 5);
  EXPECT_EQ(db_string(db.get(), "serif!", 5), a);
  EXPECT_STREQ(a, "serif");
  EXPECT_NE(db_string(db.get(), "serig", 5), a);
  EXPECT_NE(db_string(db.get(), "seri", 4), a);
  // 3000 texts in 1024 buckets: many share one, none is confused.
  std::vector<const char *> first;
  std::set<const char *> distinct;
  for (int i = 0; i < 3000; i++) {
    std::string text = "t" + std::to_string(i);
    first.push_back(db_string(db.get(), text.data(), text.size()));
    distinct.insert(first.back());
  }
  EXPECT_EQ(distinct.size(), 3000u);
  for (int i = 0; i < 3000; i++) {
    std::string text = "t" + std::to_string(i);
    EXPECT_EQ(db_string(db.get(), text.data(), text.size()), first[i]);
    EXPECT_STREQ(first[i], text.c_str());
  }
  const char *empty = db_string(db.get(), "", 0);
  EXPECT_STREQ(empty, "");
  EXPECT_EQ(db_string(db.get(), "x", 0), empty);
}

TEST(StyleIntern, ColoursCompareByTheirFortyBytes) {
  Db db = new_db();
  CssColor clean = {};
  named_color("red", &clean);
  CssColor dirty;
  memset(&dirty, 0xff, sizeof dirty);  // the padding after the fields holds garbage
  dirty.comp[0] = clean.comp[0];
  dirty.comp[1] = clean.comp[1];
  dirty.comp[2] = clean.comp[2];
  dirty.alpha = clean.alpha;
  dirty.space = clean.space;
  dirty.missing = clean.missing;
  dirty.currentcolor = clean.currentcolor;
  dirty.sysindex = clean.sysindex;
  const CssColor *a = db_color(db.get(), &clean);
  EXPECT_EQ(db_color(db.get(), &dirty), a);
  EXPECT_NE(a, &clean);
  CssColor other = clean;
  other.alpha = 0.5;
  EXPECT_NE(db_color(db.get(), &other), a);
  for (int i = 0; i < 600; i++) {
    CssColor c = {};
    c.comp[0] = i;
    c.space = CSS_SPACE_LEGACY;
    const CssColor *p = db_color(db.get(), &c);
    EXPECT_EQ(p->comp[0], i);
    EXPECT_EQ(db_color(db.get(), &c), p);
  }
}

TEST(StyleIntern, CalcTreesAreKeptEachTime) {
  Db db = new_db();
  Values v("min(10px, 50%)");
  Slen *len = parse_length(&v.cur, 0);
  ASSERT_NE(len, nullptr);
  UnitContext units = {16, 16, 1024, 768, 8, 8, 1};
  ResolvedLen a, b;
  slen_resolve(len, &units, &a);
  slen_resolve(len, &units, &b);
  ASSERT_TRUE(a.tree && b.tree);
  EXPECT_EQ(db_calc(db.get(), a.tree), a.tree);
  EXPECT_EQ(db_calc(db.get(), b.tree), b.tree);
  EXPECT_EQ(db->calc_count, 2);
  EXPECT_EQ(db->calc_cap, 16);
  slen_free(len);
}

TEST(StyleIntern, MediaStateFromTheOptions) {
  struct Case {
    StyleOptions options;
    bool given;
    MediaState want;
    float zoom;
  };
  auto opts = [](int32_t w, int32_t h, float zoom, int32_t dark, int32_t print, int32_t scripting) {
    StyleOptions o = {};
    o.viewport_width = w;
    o.viewport_height = h;
    o.zoom = zoom;
    o.dark = dark;
    o.print = print;
    o.scripting = scripting;
    return o;
  };
  for (const Case &c : std::vector<Case>{
           {{}, false, {1024, 768, 0, 0, 0}, 1},
           {opts(1024, 768, 2, 0, 0, 0), true, {512, 384, 0, 0, 0}, 2},
           {opts(0, -5, 0, 1, 1, 1), true, {1024, 768, 1, 1, 1}, 1},
           {opts(800, 600, -1, 0, 1, 0), true, {800, 600, 0, 1, 0}, 1},
           {opts(300, 200, 0.5f, 0, 0, 1), true, {600, 400, 0, 0, 1}, 0.5f},
       }) {
    MediaState m;
    float zoom = media_state_make(c.given ? &c.options : nullptr, &m);
    EXPECT_EQ(zoom, c.zoom);
    EXPECT_EQ(memcmp(&m, &c.want, sizeof m), 0) << m.width << " x " << m.height;
    Db db = new_db(c.given ? &c.options : nullptr);
    EXPECT_EQ(memcmp(&db->media, &c.want, sizeof m), 0);
    EXPECT_EQ(db->units.vw, c.want.width * c.zoom);  // device px
    EXPECT_EQ(db->units.vh, c.want.height * c.zoom);
    EXPECT_EQ(db->units.zoom, c.zoom);
  }
}

TEST(VeltCssExports, PropertyNamesResolve) {
  std::string lib = harness::build_dir() + "/lib/libvelt.so";
  void *handle = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  for (const char *name :
       {"props", "prop_lookup", "shorthand_lookup", "has_var", "parse_declaration", "parse_longhand_value",
        "sval_free", "svec_free", "compute_value", "serialize_value"})
    EXPECT_NE(dlsym(handle, name), nullptr) << name;
  const PropDef *table = static_cast<const PropDef *>(dlsym(handle, "props"));
  ASSERT_NE(table, nullptr);
  EXPECT_STREQ(table[45].name, "display");
  EXPECT_EQ(dlsym(handle, "db_string"), nullptr);  // internal
  dlclose(handle);
}

}  // namespace
