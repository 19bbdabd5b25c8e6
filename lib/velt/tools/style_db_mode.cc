// velt-dump --style-db: the layers, rules, index, media records, keyframes,
// registrations, link states and pending URLs of a page's style database.
#include "tools/style_db_mode.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "css/props.h"
#include "diag.h"
#include "files.h"
#include "layout/layout.h"
#include "style/collect.h"
#include "tools/style_modes.h"
#include "tools/style_options.h"

namespace {

const char usage_text[] =
    "Usage: velt-dump --style-db [--user-css FILE] [--viewport WxH] [--zoom Z] [--dark] [--print]\n"
    "                 [--scripting] FILE\n"
    "  the style database of the page FILE: layers, user and author rules, the rule\n"
    "  index, media records, keyframes, registered properties, link states, pending URLs,\n"
    "  web font faces\n";

void put(Buf *out, const std::string &text) {
  buf_add(out, text.data(), text.size());
}

// Both tables are indexed by number, the first by a rule's origin and the second by the position
// in db->index, so their order must follow those numberings.
const char *const origin_names[] = {"ua", "user", "author"};
const char *const table_names[] = {"id", "class", "tag", "attr", "part"};

// Climbs from the layer to the root, putting each name in front of what it has so far: for b
// inside a, the path is "b", then "a.b". The root has no parent and adds nothing, so it prints as
// "-". A name that starts with byte 0x01 is shown with "#" in place of that byte.
std::string layer_path(const CascadeLayer *layer) {
  std::string path;
  for (; layer && layer->parent; layer = layer->parent) {
    std::string part = layer->name[0] == '\x01' ? "#" + std::string(layer->name + 1) : layer->name;
    path = path.empty() ? part : part + "." + path;
  }
  return path.empty() ? "-" : path;
}

// Children are written before their parent, so a nested layer appears above the one that contains
// it.
void layer_lines(Buf *out, const CascadeLayer *layer, const char *origin) {
  for (const CascadeLayer *c = layer->first_child; c; c = c->next_sibling) layer_lines(out, c, origin);
  put(out,
      std::string("layer ") + origin + " " + layer_path(layer) + " " + std::to_string(layer->order) + "\n");
}

void rule_line(Buf *out, const StyleRule *r, const ComputeContext &ctx) {
  // A rule with a scope is labelled "scope" whatever its origin; the origin name is used only
  // without one.
  const char *origin = r->scope ? "scope" : origin_names[r->origin];
  put(out, "rule " + std::to_string(r->order) + " " + origin + " " + std::to_string(r->layer->order) + ":");
  // The separator is shared by both loops. It is a space before the first item and "; "
  // afterwards, so custom properties continue the list whether or not ordinary declarations came
  // first.
  const char *sep = " ";
  for (int32_t i = 0; i < r->decls.count; i++, sep = "; ") {
    put(out, sep);
    sval_item_text(out, r->decls.items[i], ctx);
  }
  for (int32_t i = 0; i < r->custom_count; i++, sep = "; ") {
    put(out, std::string(sep) + r->customs[i].name + ": " + r->customs[i].value);
    if (r->customs[i].important) put(out, " !important");
  }
  buf_putc(out, '\n');
}

// The orders of the user and author entries; empty when there are none.
std::string ref_orders(const RuleRef *items, int32_t count) {
  std::string text;
  for (int32_t i = 0; i < count; i++) {
    // User-agent rules are left out here and only counted in print_db, which keeps the dump to
    // what the page and the user supplied.
    if (items[i].rule->origin == ORIGIN_UA) continue;
    // Each order carries its own leading space, and an entry marked alternative gets a star, as in
    // " 12 15*". Callers can therefore append the text directly after a colon.
    text += " " + std::to_string(items[i].rule->order) + (items[i].alternative ? "*" : "");
  }
  return text;
}

void index_lines(Buf *out, const StyleDb *db) {
  for (int32_t t = 0; t < DB_INDEX_TABLES; t++) {
    // Keys of a name, 0x01 and a value are listed under the name.
    std::map<std::string, std::vector<RuleRef>> entries;
    // The map collects the entries by name, so the lines come out in key order and not in bucket
    // order.
    const IndexTable &table = db->index[t];
    for (uint32_t b = 0; b < table.bucket_count; b++)
      for (const IndexEntry *e = table.buckets[b]; e; e = e->next) {
        // strcspn gives the full length when the key has no 0x01, so plain keys stay whole, while
        // several keys that differ only after that byte merge into one list.
        std::vector<RuleRef> &refs = entries[std::string(e->key).substr(0, strcspn(e->key, "\x01"))];
        refs.insert(refs.end(), e->items, e->items + e->count);
      }
    for (auto &[key, refs] : entries) {
      // Merged lists arrive in bucket order, so they are sorted by rule order. Entries of the same
      // rule have equal orders and keep their relative position.
      std::stable_sort(refs.begin(), refs.end(),
                       [](const RuleRef &a, const RuleRef &b) { return a.rule->order < b.rule->order; });
      // A key used only by user-agent rules yields an empty text and gets no line. The root and
      // universal lines below are printed even when they are empty.
      if (std::string orders = ref_orders(refs.data(), static_cast<int32_t>(refs.size())); !orders.empty())
        put(out, std::string("index ") + table_names[t] + " " + key + ":" + orders + "\n");
    }
  }
  put(out, "root:" + ref_orders(db->root_list, db->root_count) + "\n");
  put(out, "universal:" + ref_orders(db->universal_list, db->universal_count) + "\n");
  char flags[32];
  snprintf(flags, sizeof flags, "flags 0x%x\n", db->selector_flags);
  put(out, flags);
}

void media_lines(Buf *out, const StyleDb *db) {
  for (int32_t i = 0; i < db->media_record_count; i++) {
    const MediaRecord &m = db->media_records[i];
    Buf text = {};
    css_serialize(&text, m.query.items, m.query.len);
    // A query that serializes to nothing may leave the data pointer null, and building a
    // std::string from a null pointer is undefined, so an empty literal takes its place.
    std::string query(text.data ? text.data : "", text.len);
    buf_free(&text);
    size_t a = query.find_first_not_of(" \t\n"), b = query.find_last_not_of(" \t\n");
    // A query made only of blanks becomes empty. Otherwise b is the last character to keep, so the
    // length is b - a + 1: for " print " a is 1, b is 5 and five characters remain.
    query = a == std::string::npos ? "" : query.substr(a, b - a + 1);
    put(out, "media " + std::to_string(m.result) + " " + query + "\n");
  }
}

void at_rule_lines(Buf *out, const StyleDb *db) {
  for (int32_t i = 0; i < db->keyframe_count; i++) {
    const Keyframes &k = db->keyframes[i];
    put(out, std::string("keyframes ") + k.name + " from=" + std::to_string(k.from.count) +
                 " to=" + std::to_string(k.to.count) + "\n");
  }
  for (int32_t i = 0; i < db->registration_count; i++) {
    const RegisteredProperty &r = db->registrations[i];
    put(out, std::string("property ") + r.name + " inherits=" + std::to_string(r.inherits) + "\n");
  }
}

void link_lines(Buf *out, Node *doc, const char *base) {
  TreeWalk walk;
  walk_start(&walk, doc, nullptr);
  for (Node *n = walk_step(&walk); n; n = walk_step(&walk)) {
    if (!node_is_element(n, TAG_LINK)) continue;
    const char *href = velt_element_get_attr(n, "href");
    // A missing or empty href is not resolved and prints as "-", as does one whose resolution
    // returns null. A resolved URL belongs to this loop, which frees it after printing.
    char *url = href && *href ? velt_url_resolve(base, href) : nullptr;
    put(out, "link " + std::to_string(n->link_sheet_state) + " " + (url ? url : "-") + "\n");
    free(url);
  }
  walk_end(&walk);
}

void print_db(Buf *out, Node *doc, StyleDb *db) {
  layer_lines(out, &db->origin_layers[ORIGIN_UA], "ua");
  layer_lines(out, &db->origin_layers[ORIGIN_USER], "user");
  layer_lines(out, &db->origin_layers[ORIGIN_AUTHOR], "author");
  for (const ScopeLayer *s = db->scope_layers; s; s = s->next) layer_lines(out, &s->layer, "scope");
  int32_t ua_rules = 0;
  // The comparison adds 1 or 0, so this counts the user-agent rules without listing them.
  for (int32_t i = 0; i < db->rule_count; i++) ua_rules += db->rules[i]->origin == ORIGIN_UA;
  put(out, "ua-rules " + std::to_string(ua_rules) + "\n");
  // Rules are printed without reference to an element, so their relative units are computed
  // against a style made of the database's initial values. One scratch style serves all the rules.
  InitialStyle scratch(db);
  for (int32_t i = 0; i < db->rule_count; i++)
    if (db->rules[i]->origin != ORIGIN_UA) rule_line(out, db->rules[i], scratch.ctx);
  index_lines(out, db);
  media_lines(out, db);
  at_rule_lines(out, db);
  link_lines(out, doc, db->base_url);
  for (int32_t i = 0; i < db->pending_count; i++)
    put(out, std::string("pending ") + db->pending_urls[i] + "\n");
  // The face table is shared between documents, so only entries that belong to this one are
  // listed.
  for (int32_t i = 0; i < nfaces; i++)
    if (faces[i].document == doc)
      put(out, std::string("face ") + faces[i].family + " weight " + std::to_string(faces[i].weight) +
                   " italic " + std::to_string(faces[i].italic) + "\n");
}

// Returns 0 for help or a finished dump, 2 for a wrong command line, and 1 when the page can't be
// read or the output can't be flushed.
int run_style_db(int argc, char **argv) {
  StyleRun run;
  int status = parse_style_run(argc, argv, 2, RUN_USER_CSS | RUN_ZERO_SIZES, run);
  if (status < 0) return fputs(usage_text, stdout), 0;
  // Exactly one FILE must remain after the options: if run.first is not the last argument, the
  // status becomes 2.
  if (status || run.first != argc - 1) return fputs(usage_text, stderr), status ? status : 2;
  const char *file = argv[run.first];
  std::optional<std::string> page = read_file(file);
  if (!page) {
    diag_errno("%s", file);
    return 1;
  }
  // Must come before styledb_build, because it puts the document URL and the fetch callback into
  // the options passed there.
  style_run_page(run, file);
  Node *doc = velt_html_parse(page->data(), page->size(), nullptr);
  StyleDb *db = styledb_build(doc, &run.options, 0);
  // The database is attached to the document's data, and nothing here frees it separately. The
  // text is collected in out first, so the document can be released before anything is written.
  node_docdata(doc)->styledb = db;
  Buf out = {};
  print_db(&out, doc, db);
  style_pass_end(db);
  velt_node_free(doc);
  fwrite(out.data, 1, out.len, stdout);
  buf_free(&out);
  return fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int style_db_mode_run(int argc, char **argv, int *status) {
  if (argc < 2 || strcmp(argv[1], "--style-db") != 0) return 0;
  *status = run_style_db(argc, argv);
  return 1;
}
