// html-parse [--corpus DIR] [--rounds N] [--no-lexbor]: velt_html_parse against gumbo and,
// when it is built, lexbor on real pages. Rounds are interleaved over the
// parsers and each parser's best round is reported.
#include <gumbo.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "corpus.h"
#include "peer.h"
#include "velt.h"

namespace {

// Function table filled by lexbor_load in main; lexbor_parser may be used only once that has
// succeeded.
Lexbor lexbor;

// One parser: parse gives an opaque tree that count and release take.
struct Parser {
  const char *name;
  // The result belongs to the caller, who must hand it to the release of the same parser.
  void *(*parse)(const std::string &bytes);
  size_t (*count)(void *tree);
  void (*release)(void *tree);
};

// The node passed in counts too, so a document without children gives 1. The recursion goes as
// deep as the tree.
size_t velt_count(const Node *node) {
  size_t n = 1;
  for (Node *c = velt_node_first_child(node); c; c = velt_node_next_sibling(c)) n += velt_count(c);
  return n;
}

size_t gumbo_count(const GumboNode *node) {
  size_t n = 1;
  // Stays null for text, comments and other leaves, which skips the loop and leaves the count at
  // 1.
  const GumboVector *kids = nullptr;
  // v is a union, so the type decides which member may be read; templates keep their children in
  // the element member.
  if (node->type == GUMBO_NODE_DOCUMENT) kids = &node->v.document.children;
  if (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE) kids = &node->v.element.children;
  for (unsigned i = 0; kids && i < kids->length; ++i) n += gumbo_count(static_cast<GumboNode *>(kids->data[i]));
  return n;
}

const Parser velt_parser = {
    "velt", [](const std::string &b) -> void * { return velt_html_parse(b.data(), b.size(), nullptr); },
    [](void *d) { return velt_count(static_cast<Node *>(d)); },
    [](void *d) { velt_node_free(static_cast<Node *>(d)); }};

const Parser gumbo_parser = {
    "gumbo",
    [](const std::string &b) -> void * {
      // Gumbo's tree keeps pointers into the input text, so the bytes must outlive it; here they
      // stay in the corpus list.
      return gumbo_parse_with_options(&kGumboDefaultOptions, b.data(), b.size());
    },
    [](void *o) { return gumbo_count(static_cast<GumboOutput *>(o)->document); },
    [](void *o) { gumbo_destroy_output(&kGumboDefaultOptions, static_cast<GumboOutput *>(o)); }};

const Parser lexbor_parser = {
    "lexbor",
    [](const std::string &b) -> void * {
      void *doc = lexbor.document_create();
      lexbor.document_parse(doc, reinterpret_cast<const unsigned char *>(b.data()), b.size());
      return doc;
    },
    [](void *d) { return lexbor_count(lexbor, d); }, [](void *d) { lexbor.document_destroy(d); }};

struct Figures {
  // Nodes of one round, added up file by file, so count_and_weigh must run just once per Figures.
  size_t nodes = 0;
  double seconds = 0;  // best round
  double heap_per_node = 0;
};

double one_round(const Parser &parser, const std::vector<CorpusFile> &files) {
  auto start = BenchClock::now();
  for (const CorpusFile &file : files)
    for (int r = 0; r < corpus_repeats(file); ++r) parser.release(parser.parse(file.bytes));
  return seconds_since(start);
}

// Nodes per round, and heap growth per node over the largest page.
void count_and_weigh(const Parser &parser, const std::vector<CorpusFile> &files, Figures *f) {
  for (const CorpusFile &file : files) {
    void *tree = parser.parse(file.bytes);
    // One untimed parse per file is enough: a large page of 2,000 nodes adds 20,000, matching the
    // ten parses of a round.
    f->nodes += parser.count(tree) * static_cast<size_t>(corpus_repeats(file));
    parser.release(tree);
  }
  const CorpusFile &largest = corpus_largest(files);
  size_t before = heap_in_use();
  void *tree = parser.parse(largest.bytes);
  // Read while the tree is still alive and before counting, so the difference covers the parse
  // alone.
  size_t after = heap_in_use();
  size_t nodes = parser.count(tree);
  parser.release(tree);
  // The test keeps the unsigned subtraction from wrapping when the heap did not grow; the result
  // is then 0.
  f->heap_per_node = after > before ? static_cast<double>(after - before) / static_cast<double>(nodes) : 0;
}

void print(const char *name, size_t bytes, const Figures &f) {
  // MB are millions of bytes: 50,000,000 bytes in 0.5 s print as 100.0 MB/s.
  printf("%-6s bytes %zu  time %.3f s  %.1f MB/s  %.0f nodes/s  heap %.1f B/node\n", name, bytes, f.seconds,
         static_cast<double>(bytes) / 1e6 / f.seconds, static_cast<double>(f.nodes) / f.seconds,
         f.heap_per_node);
}

}  // namespace

int main(int argc, char **argv) {
  std::string dir = "/usr/share/doc/python3.11/html";
  int rounds = 3;
  bool use_lexbor = true;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--corpus") == 0 && i + 1 < argc) {
      dir = argv[++i];
    } else if (strcmp(argv[i], "--no-lexbor") == 0) {
      use_lexbor = false;
    } else if (strcmp(argv[i], "--rounds") == 0 && i + 1 < argc && atoi(argv[i + 1]) > 0) {
      // The value was checked to be above 0 before it is consumed, so at least one round runs and
      // the best times get set.
      rounds = atoi(argv[++i]);
    } else {
      fprintf(stderr, "usage: html-parse [--corpus DIR] [--rounds N] [--no-lexbor]\n");
      return 2;
    }
  }
  std::vector<CorpusFile> files = corpus_load(dir, ".html");
  // Leaving here also protects corpus_largest, which needs at least one file.
  if (files.empty()) {
    fprintf(stderr, "html-parse: no .html files under %s\n", dir.c_str());
    return 1;
  }
  size_t bytes = corpus_bytes(files);
  printf("corpus: %zu files, %zu bytes per round, from %s; best of %d rounds\n", files.size(), bytes,
         dir.c_str(), rounds);

  // velt must stay first: the ratios at the end take entry 0 as their base.
  std::vector<const Parser *> parsers = {&velt_parser, &gumbo_parser};
  if (use_lexbor && lexbor_load(&lexbor)) parsers.push_back(&lexbor_parser);
  std::vector<Figures> figures(parsers.size());
  // The parsers take turns in each round, so a slow spell of the machine does not hit just one of
  // them.
  for (int round = 0; round < rounds; ++round)
    for (size_t i = 0; i < parsers.size(); ++i) {
      double s = one_round(*parsers[i], files);
      // seconds starts at 0, which no round could beat, so round 0 stores its time
      // unconditionally.
      if (round == 0 || s < figures[i].seconds) figures[i].seconds = s;
    }
  // Counting and weighing wait until all rounds are done, which keeps their extra parses out from
  // between the timed ones.
  for (size_t i = 0; i < parsers.size(); ++i) {
    count_and_weigh(*parsers[i], files, &figures[i]);
    print(parsers[i]->name, bytes, figures[i]);
  }
  // Times are inverse to throughput, so the peer's goes on top: gumbo at 0.9 s and velt at 0.3 s
  // print 3.00.
  for (size_t i = 1; i < parsers.size(); ++i)
    printf("velt/%s throughput ratio: %.2f\n", parsers[i]->name, figures[i].seconds / figures[0].seconds);
  return 0;
}
