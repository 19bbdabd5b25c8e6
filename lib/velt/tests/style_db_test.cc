// The style database: the user-agent sheet, the rule index, layers and the
// loading of external sheets through a fake fetch table.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "css_suite_data.h"
#include "html/html.h"
#include "style/collect.h"

namespace {

// URL to answer: bytes, "pending" or "fail"; every call is logged.
struct FakeFetch {
  std::map<std::string, std::string> table;
  std::vector<std::string> log;
  // Answers 0 with the bytes, 1 for a sheet still on its way and 2 for failure. A URL that is not
  // in the table fails too. The call is logged before the lookup, so failed and pending ones count
  // in the log.
  static int fetch(void *user, const char *url, uint8_t **data, size_t *len) {
    FakeFetch *f = static_cast<FakeFetch *>(user);
    f->log.push_back(url);
    auto it = f->table.find(url);
    if (it == f->table.end() || it->second == "fail") return 2;
    if (it->second == "pending") return 1;
    *len = it->second.size();
    *data = static_cast<uint8_t *>(xmalloc(*len + 1));
    // The sheet is copied into a block of its own, so the table can answer the same URL again. The
    // extra byte keeps the allocation above zero for an empty sheet.
    memcpy(*data, it->second.data(), *len);
    return 0;
  }
};

// A parsed page with its database built for the options.
struct Styled {
  Node *doc;
  StyleDb *db;
  explicit Styled(const std::string &page, const StyleOptions *options = nullptr)
      : doc(velt_html_parse(page.data(), page.size(), nullptr)) {
    db = styledb_build(doc, options, 0);
    // Attaching the database leaves it to the document: the destructor frees the document and
    // makes no styledb_free call. A second database that a test builds is not attached and has to
    // be freed by hand.
    node_docdata(doc)->styledb = db;
  }
  ~Styled() {
    // The pass has to end while the database and its document still exist, so this comes before
    // velt_node_free.
    style_pass_end(db);
    velt_node_free(doc);
  }
  // A copy would free the same document twice.
  Styled(const Styled &) = delete;
  Styled &operator=(const Styled &) = delete;
  // Orders of author entries under the key ("*" after an alternative entry).
  std::string orders(int32_t table, const char *key) const {
    const IndexEntry *e = index_find(db, table, key);
    return e ? refs(e->items, e->count) : "";
  }
  // Skips user-agent rules, so the expected strings do not depend on what that sheet holds. Two
  // entries with orders 40 and 43, the second an alternative, give "40 43*".
  static std::string refs(const RuleRef *items, int32_t count) {
    std::string out;
    for (int32_t i = 0; i < count; i++) {
      if (items[i].rule->origin != ORIGIN_AUTHOR) continue;
      out +=
          (out.empty() ? "" : " ") + std::to_string(items[i].rule->order) + (items[i].alternative ? "*" : "");
    }
    return out;
  }
  // Author orders start after the user-agent rules, so tests count from this base instead of fixed
  // numbers. It is 0 when the page left no author rule.
  uint32_t first_author_order() const {
    for (int32_t i = 0; i < db->rule_count; i++)
      if (db->rules[i]->origin == ORIGIN_AUTHOR) return db->rules[i]->order;
    return 0;
  }
};

std::vector<std::string> rejected_declarations(Crule **rules, int32_t count) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < count; i++) {
    Crule *r = rules[i];
    // The content of a kind 1 rule has to be parsed before its declarations can be seen, so it
    // goes through the same check recursively. The inner rules and their array belong to this
    // function and are freed here, after the names have been copied out.
    if (r->kind == 1) {
      Crule block = {};
      css_parse_block(&r->block, &block);
      std::vector<std::string> inner = rejected_declarations(block.rules, block.rule_count);
      out.insert(out.end(), inner.begin(), inner.end());
      for (int32_t k = 0; k < block.rule_count; k++) crule_free(block.rules[k]);
      free(block.rules);
      continue;
    }
    for (int32_t k = 0; k < r->decl_count; k++) {
      Svec v = {};
      if (!parse_declaration(r->decls[k].name, &r->decls[k].value, r->decls[k].important, &v))
        out.push_back(r->decls[k].name);
      svec_free(&v);
    }
  }
  return out;
}

TEST(StyleDb, UserAgentSheetParsesButDisplayOutside) {
  int32_t count = 0;
  Crule **rules = css_parse_stylesheet(ua_css, strlen(ua_css), &count);
  std::vector<std::string> rejected = rejected_declarations(rules, count);
  for (int32_t i = 0; i < count; i++) crule_free(rules[i]);
  free(rules);
  // The comparison is exact, so a further user-agent declaration that the parser refuses fails the
  // test, and so does display-outside once it is accepted.
  EXPECT_EQ(rejected, (std::vector<std::string>{"display-outside", "display-outside"}));
}

TEST(StyleDb, IndexEdgeCases) {
  Styled s(
      "<!doctype html><style>"
      "p:hover { color: red }"           // +0: in no table
      "p:hover, p.x { color: red }"      // +1: class x only
      ":is(.a, #b) span { color: red }"  // +2: tag span
      ":is(.a, #b) { color: red }"       // +3: class a and id b, alternatives
      ":where(.c) { color: red }"        // +4: class c, one alternative
      ":is(.a, :hover) { color: red }"   // +5: universal
      "div.k#i[title] { color: red }"    // +6: id i
      "div[title] { color: red }"        // +7: tag div
      "[title] { color: red }"           // +8: attribute title
      ":root, :scope { color: red }"     // +9: root list twice
      "::slotted(em.s) { color: red }"   // +10: class s
      "::part(label x) { color: red }"   // +11: part label
      "#Foo { color: red }"              // +12: id Foo
      "</style>");
  uint32_t o = s.first_author_order();
  auto n = [o](uint32_t k) { return std::to_string(o + k); };
  EXPECT_EQ(s.orders(INDEX_TAG, "p"), "");
  EXPECT_EQ(s.orders(INDEX_CLASS, "x"), n(1));
  EXPECT_EQ(s.orders(INDEX_TAG, "span"), n(2));
  // The star marks a rule filed under several keys for one selector: :is(.a, #b) stands under
  // class a and id b. With a single choice, as in :where(.c), there is no star.
  EXPECT_EQ(s.orders(INDEX_CLASS, "a"), n(3) + "*");
  EXPECT_EQ(s.orders(INDEX_ID, "b"), n(3) + "*");
  EXPECT_EQ(s.orders(INDEX_CLASS, "c"), n(4));
  EXPECT_EQ(s.orders(INDEX_ID, "i"), n(6));
  EXPECT_EQ(s.orders(INDEX_TAG, "div"), n(7));
  EXPECT_EQ(s.orders(INDEX_ATTR, "title"), n(8));
  // Both :root and :scope put an entry in the root list, so the one rule appears twice.
  EXPECT_EQ(Styled::refs(s.db->root_list, s.db->root_count), n(9) + " " + n(9));
  EXPECT_EQ(Styled::refs(s.db->universal_list, s.db->universal_count), n(5));
  EXPECT_EQ(s.orders(INDEX_CLASS, "s"), n(10));
  EXPECT_EQ(s.orders(INDEX_PART, "label"), n(11));
  EXPECT_EQ(s.db->part_rules, 1);
  EXPECT_EQ(s.orders(INDEX_ID, "Foo"), n(12));
  EXPECT_EQ(s.orders(INDEX_ID, "foo"), "");
  // Without a doctype the page is in quirks mode, where ids match without regard to case. The key
  // is stored as "foo", and a lookup has to use the lower-case form.
  Styled quirks("<style>#Foo.Bar { color: red }</style>");
  EXPECT_EQ(quirks.orders(INDEX_ID, "foo"), std::to_string(quirks.first_author_order()));
  EXPECT_EQ(quirks.orders(INDEX_ID, "Foo"), "");
}

TEST(StyleDb, EmptyRulesAreDroppedButTheirFlagsCount) {
  Styled plain("<!doctype html><style>div { }</style>");
  Styled sibling("<!doctype html><style>div + p { } div:has(> p) span { }</style>");
  EXPECT_EQ(plain.first_author_order(), 0u);
  // Neither page keeps a rule, but the combinators and :has() of the second still show in its
  // flags and counters. It has two rules against one, hence one more selector list.
  EXPECT_NE(sibling.db->selector_flags, plain.db->selector_flags);
  EXPECT_EQ(sibling.db->has_count, 1);
  EXPECT_EQ(sibling.db->sellist_count, plain.db->sellist_count + 1);
}

TEST(StyleDb, LayersNumberedPostOrderPerRoot) {
  Styled s(
      "<!doctype html><style>@layer a, b; @layer b { p { color: red } } @layer a.x { p { color: red } }"
      "@layer a { p { color: red } } @layer { p { color: red } } @layer { p { color: red } }</style>");
  CascadeLayer *root = &s.db->origin_layers[ORIGIN_AUTHOR];
  // The opening "@layer a, b" fixes a before b, although the block for b comes first. The unnamed
  // layers follow in source order, each as a layer of its own.
  CascadeLayer *a = root->first_child, *b = a->next_sibling, *anon0 = b->next_sibling;
  ASSERT_TRUE(anon0 && anon0->next_sibling);
  EXPECT_STREQ(a->name, "a");
  EXPECT_STREQ(a->first_child->name, "x");
  // The literal is split because a hex escape takes in every hex digit after it, so "\x010" would
  // not be the byte 1 followed by a zero.
  EXPECT_STREQ(anon0->name,
               "\x01"
               "0");
  EXPECT_STREQ(anon0->next_sibling->name,
               "\x01"
               "1");
  EXPECT_EQ(a->first_child->order, 1);
  EXPECT_EQ(a->order, 2);
  EXPECT_EQ(b->order, 3);
  EXPECT_EQ(anon0->order, 4);
  // Children are numbered before their parent, so x is 1 and a is 2. The root comes last, after
  // the second unnamed layer at 5, which lets unlayered rules win. The user-agent tree counts from
  // 1 on its own.
  EXPECT_EQ(root->order, 6);
  EXPECT_EQ(s.db->origin_layers[ORIGIN_UA].order, 1);
}

TEST(StyleDb, ScopeRootLayersMoveToTheFront) {
  StyleDb *db = styledb_new(nullptr);
  int k1, k2;
  // The keys are plain addresses; k1 and k2 are never read. A lookup with a known key returns the
  // same layer and moves it to the front, and a null key gives the author root layer instead.
  CascadeLayer *l1 = scope_root_layer(db, &k1), *l2 = scope_root_layer(db, &k2);
  EXPECT_EQ(db->scope_layers->key, &k2);
  EXPECT_EQ(scope_root_layer(db, &k1), l1);
  EXPECT_EQ(db->scope_layers->key, &k1);
  EXPECT_EQ(db->scope_layers->next->key, &k2);
  EXPECT_EQ(scope_root_layer(db, &k2), l2);
  EXPECT_EQ(scope_root_layer(db, nullptr), &db->origin_layers[ORIGIN_AUTHOR]);
  styledb_free(db);
}

TEST(StyleDb, HeldShadowCssIsItsOwnScope) {
  Styled page("<!doctype html><div id=a></div><div id=b></div>");
  Node *body = velt_document_element(page.doc)->last_child;
  Node *a = velt_attach_shadow(body->first_child, 1), *b = velt_attach_shadow(body->last_child, 1);
  velt_shadow_css(a, "p { color: red }");
  velt_shadow_css(b, "p { color: red }");
  // The page's own database was built before the shadow sheets were set, so a second one is needed
  // to see them.
  StyleDb *db = styledb_build(page.doc, nullptr, 0);
  int32_t scoped = 0;
  for (int32_t i = 0; i < db->rule_count; i++)
    if (db->rules[i]->scope) {
      scoped++;
      EXPECT_EQ(db->rules[i]->scope, a->d2.held_css);
      EXPECT_EQ(db->rules[i]->layer, &db->scope_layers->layer);
    }
  // Both roots were given the same text and share one held sheet, so its rule is stored once and
  // not once per root.
  EXPECT_EQ(scoped, 1);
  EXPECT_EQ(a->d2.held_css, b->d2.held_css);
  style_pass_end(db);
  styledb_free(db);
}

// Sheets s1.css ... s18.css, each importing the next.
FakeFetch chain_of_sheets(int n) {
  FakeFetch f;
  for (int i = 1; i <= n; i++)
    f.table["http://x/s" + std::to_string(i) + ".css"] =
        "@import 's" + std::to_string(i + 1) + ".css'; p { color: red }";
  return f;
}

StyleOptions fetching(FakeFetch &f) {
  StyleOptions o = {};
  o.document_url = "http://x/page.html";
  o.fetch = FakeFetch::fetch;
  o.fetch_user = &f;
  return o;
}

TEST(StyleDb, ImportChainsStopAtDepthSixteen) {
  for (const char *page : {"<link rel=stylesheet href=s1.css>", "<style>@import 's1.css';</style>"}) {
    FakeFetch f = chain_of_sheets(18);
    StyleOptions o = fetching(f);
    Styled s(page, &o);
    // The table holds s18.css, so the stop at 17 loads comes from the depth limit and not from a
    // missing sheet. The count is the same whether a link or an @import starts the chain.
    ASSERT_EQ(f.log.size(), 17u) << page;
    EXPECT_EQ(f.log.back(), "http://x/s17.css");
  }
}

TEST(StyleDb, SelfAndMutualImportsFinish) {
  FakeFetch f;
  f.table["http://x/a.css"] =
      "@import 'a.css'; @import 'a.css'; @import 'b.css'; @import 'b.css'; p { color: red }";
  f.table["http://x/b.css"] = "@import 'a.css'; @import 'a.css'; @import 'b.css'; q { color: red }";
  StyleOptions o = fetching(f);
  Styled s("<link rel=stylesheet href=a.css>", &o);
  // An import is refused when the sheet is already open further up its own chain, not because it
  // was loaded before. So a.css is fetched once, while its two imports of b.css are siblings and
  // each fetch it; inside b.css both names are on the chain.
  EXPECT_EQ(f.log, (std::vector<std::string>{"http://x/a.css", "http://x/b.css", "http://x/b.css"}));
}

TEST(StyleDb, LoadsAreCappedPerDatabase) {
  FakeFetch f;
  std::string many;
  for (int i = 0; i < 1100; i++) {
    std::string name = "m" + std::to_string(i) + ".css";
    many += "@import '" + name + "';";
    f.table["http://x/" + name] = "p { color: red }";
  }
  f.table["http://x/top.css"] = many;
  StyleOptions o = fetching(f);
  Styled s("<link rel=stylesheet href=top.css>", &o);
  // The page asks for 1101 sheets, top.css and its 1100 imports. The log has to stop exactly at
  // the limit, with top.css counted in.
  EXPECT_EQ(f.log.size(), static_cast<size_t>(SHEET_LOAD_LIMIT));
}

TEST(StyleDb, LoadResults) {
  FakeFetch f;
  f.table["http://x/ok.css"] = "@media print { p { color: red } } p { color: red }";
  f.table["http://x/wait.css"] = "pending";
  StyleOptions o = fetching(f);
  Styled s("", &o);
  SheetContext ctx = {};
  ctx.layer = &s.db->origin_layers[ORIGIN_AUTHOR];
  ctx.origin = ORIGIN_AUTHOR;
  int32_t rules = s.db->rule_count, records = s.db->media_record_count;
  EXPECT_EQ(load_external_sheet(s.db, "http://x/ok.css", &ctx), 0);
  // The p rule inside @media print is left out, so one rule is added, but the query is recorded
  // even though it does not match.
  EXPECT_EQ(s.db->rule_count, rules + 1);
  EXPECT_EQ(s.db->media_record_count, records + 1);
  EXPECT_EQ(load_external_sheet(s.db, "http://x/wait.css", &ctx), 1);
  ASSERT_EQ(s.db->pending_count, 1);
  EXPECT_STREQ(s.db->pending_urls[0], "http://x/wait.css");
  EXPECT_EQ(s.db->pending, 1);
  EXPECT_EQ(load_external_sheet(s.db, "http://x/gone.css", &ctx), 2);
  ctx.depth = 17;
  size_t calls = f.log.size();
  // Too great a depth is refused before the callback runs, so the log must not grow.
  EXPECT_EQ(load_external_sheet(s.db, "http://x/ok.css", &ctx), -1);
  EXPECT_EQ(f.log.size(), calls);
  Styled none("");
  // Depth goes back to 0 so that the -1 below comes from the database having no fetch callback.
  ctx.depth = 0;
  EXPECT_EQ(load_external_sheet(none.db, "http://x/ok.css", &ctx), -1);
}

std::string decoded(const char *charset, const std::string &bytes, std::string *name = nullptr) {
  Buf out = {};
  const char *n = sheet_decode(charset, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), &out);
  if (name) *name = n;
  std::string text(out.data ? out.data : "", out.len);
  buf_free(&out);
  return text;
}

TEST(StyleDb, SheetEncodings) {
  // A null text means just the encoding name is checked. The cases give the order of precedence: a
  // byte order mark beats @charset, a well-formed @charset beats the charset passed in, and that
  // beats UTF-8. A UTF-16 label in @charset is read as UTF-8, since the rule itself was readable
  // as single bytes. Byte B1 in ISO-8859-2 becomes C4 85.
  struct Case {
    std::string bytes;
    const char *charset;
    const char *name;
    const char *text;
  } cases[] = {
      {std::string("\xFF\xFE@\0c\0h\0", 8) + "@charset \"iso-8859-2\";", nullptr, "UTF-16LE", nullptr},
      {"@charset \"utf-16be\"; p{}", nullptr, "UTF-8", "@charset \"utf-16be\"; p{}"},
      {"@charset \"iso-8859-2\"; \xB1", nullptr, "ISO-8859-2", "@charset \"iso-8859-2\"; \xC4\x85"},
      {"@charset \"iso-8859-2\" ; \xB1", "ISO-8859-2", "ISO-8859-2", nullptr},
      {"@charset \"nonsense\"; x", "ISO-8859-2", "UTF-8", nullptr},
      {"@charset \"" + std::string(32, 'a') + "\"; x", nullptr, "UTF-8", nullptr},
      {"\xEF\xBB\xBF@charset \"iso-8859-2\"; x", nullptr, "UTF-8", "@charset \"iso-8859-2\"; x"},
      {"\xFE\xFF", "ISO-8859-2", "UTF-16BE", ""},
      {"x", nullptr, "UTF-8", "x"},
  };
  for (const Case &c : cases) {
    std::string name;
    std::string text = decoded(c.charset, c.bytes, &name);
    EXPECT_EQ(name, c.name) << c.bytes;
    if (c.text) {
      EXPECT_EQ(text, c.text) << c.bytes;
    }
  }
}

// Each byte of the JSON string is one byte of the sheet.
std::string latin1_bytes(const std::string &utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size(); i++) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      // Joins the low bits of a two-byte sequence: C2 B1 gives (2 << 6) | 0x31, the byte B1. This
      // holds for characters up to U+00FF, and the suite's byte strings go no higher.
      out += static_cast<char>(((c & 0x1F) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3F));
      i++;
    }
  }
  return out;
}

std::string lower(std::string s) {
  for (char &c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return s;
}

// Cases in encodings the engine does not decode are left out.
TEST(StyleDb, StylesheetBytesSuite) {
  std::string path = css_suite_file("stylesheet_bytes.json");
  if (path.empty()) GTEST_SKIP() << "css-parsing-tests not installed (python-tinycss2-common)";
  std::map<std::string, std::string> known = css_known_differences("style_known_differences.txt");
  // An empty list is treated as a missing file; going on would report the known differences as new
  // failures.
  ASSERT_FALSE(known.empty()) << "style_known_differences.txt not found";
  nlohmann::json cases = nlohmann::json::parse(std::ifstream(path));
  int checked = 0;
  // The array alternates input and expected result, so i steps by two and i + 1 has to be in
  // range.
  for (size_t i = 0; i + 1 < cases.size(); i += 2) {
    const nlohmann::json &in = cases[i];
    std::string want = cases[i + 1][1].get<std::string>();
    if (in.contains("protocol_encoding") && !in["protocol_encoding"].is_null()) continue;
    if (!charset_lookup(want.data(), want.size())) continue;
    std::string env_name = in.value("environment_encoding", nlohmann::json()).is_string()
                               ? in["environment_encoding"].get<std::string>()
                               : "";
    const char *env = env_name.empty() ? nullptr : charset_lookup(env_name.data(), env_name.size());
    // A named but unknown environment encoding is skipped; passing null would test the case as if
    // none had been given.
    if (!env_name.empty() && !env) continue;
    std::string name;
    decoded(env, latin1_bytes(in["css_bytes"].get<std::string>()), &name);
    bool pass = lower(name) == want;
    if (known.count("stylesheet_bytes.json\t" + in["css_bytes"].dump())) {
      // A listed difference that starts to pass is an error too, which keeps the list from going
      // stale.
      EXPECT_FALSE(pass) << in.dump() << " now passes: remove it from the list";
    } else {
      EXPECT_TRUE(pass) << in.dump() << " gave " << name;
    }
    checked++;
  }
  // Guards against the skips above leaving the loop with almost nothing to check.
  EXPECT_GT(checked, 10);
}

}  // namespace
