// css-parse [--corpus DIR] [--rounds N] [--no-lexbor]: the style-sheet parser on real sheets,
// against lexbor's when it is built. Rounds are interleaved over the parsers
// and each parser's best round is reported. Rules are the rules (nested ones
// included) that velt finds in the sheets, the same count for both parsers.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "corpus.h"
#include "css/css.h"
#include "peer.h"

namespace {

// Function table that lexbor_load fills in main; the lexbor functions below may run only after
// that succeeded.
Lexbor lexbor;
// Stays null when lexbor is not used, which main checks before destroying it.
void *lexbor_css;  // one parser object, reused for every sheet

// Counts the rule itself plus its whole subtree: a rule holding two plain rules gives 3.
size_t rule_count(const Crule *rule) {
  size_t n = 1;
  for (int32_t i = 0; i < rule->rule_count; ++i) n += rule_count(rule->rules[i]);
  return n;
}

// One parser: parse gives an opaque sheet that release frees.
struct Parser {
  const char *name;
  // A sheet must go back to the release of the same parser, as the void pointer hides its type.
  void *(*parse)(const std::string &text);
  void (*release)(void *sheet);
};

// Keeps the rule array and its length together, so that both fit through one opaque pointer.
struct VeltSheet {
  Crule **rules;
  int32_t count;
};

void *velt_parse(const std::string &text) {
  auto *sheet = new VeltSheet;
  sheet->rules = css_parse_stylesheet(text.data(), text.size(), &sheet->count);
  return sheet;
}

void velt_release(void *p) {
  auto *sheet = static_cast<VeltSheet *>(p);
  // The rules go first, since the array holds the only pointers to them; then the array, then the
  // wrapper.
  for (int32_t i = 0; i < sheet->count; ++i) crule_free(sheet->rules[i]);
  free(sheet->rules);
  delete sheet;
}

// Does a parse of its own, outside the timed rounds, just to count.
size_t velt_rules(const std::string &text) {
  auto *sheet = static_cast<VeltSheet *>(velt_parse(text));
  size_t n = 0;
  for (int32_t i = 0; i < sheet->count; ++i) n += rule_count(sheet->rules[i]);
  velt_release(sheet);
  return n;
}

void *lexbor_parse(const std::string &text) {
  void *sheet = lexbor.stylesheet_create(nullptr);
  lexbor.stylesheet_parse(sheet, lexbor_css, reinterpret_cast<const unsigned char *>(text.data()), text.size());
  return sheet;
}

void lexbor_release(void *sheet) { lexbor.stylesheet_destroy(sheet, true); }

const Parser velt_parser = {"velt", velt_parse, velt_release};
const Parser lexbor_parser = {"lexbor", lexbor_parse, lexbor_release};

double one_round(const Parser &parser, const std::vector<CorpusFile> &files) {
  auto start = BenchClock::now();
  for (const CorpusFile &f : files)
    for (int r = 0; r < corpus_repeats(f); ++r) parser.release(parser.parse(f.bytes));
  return seconds_since(start);
}

// Heap growth per rule over the largest sheet.
double heap_per_rule(const Parser &parser, const CorpusFile &largest) {
  // Counted before the first heap reading, so this extra parse does not fall between the two
  // readings.
  size_t rules = velt_rules(largest.bytes);
  size_t before = heap_in_use();
  void *sheet = parser.parse(largest.bytes);
  size_t after = heap_in_use();
  parser.release(sheet);
  // The sizes are unsigned, so growth is tested before subtracting; no growth or no rules gives 0.
  // Growth of 300,000 bytes over 2,000 rules gives 150.
  return after > before && rules ? static_cast<double>(after - before) / static_cast<double>(rules) : 0;
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<std::string> dirs = {"/usr/share/javascript/bootstrap5/css", "/usr/share/javascript/highlight.js/styles"};
  int rounds = 3;
  bool use_lexbor = true;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--corpus") == 0 && i + 1 < argc) {
      // Replaces both default folders rather than adding to them.
      dirs = {argv[++i]};
    } else if (strcmp(argv[i], "--no-lexbor") == 0) {
      use_lexbor = false;
    } else if (strcmp(argv[i], "--rounds") == 0 && i + 1 < argc && atoi(argv[i + 1]) > 0) {
      rounds = atoi(argv[++i]);
    } else {
      fprintf(stderr, "usage: css-parse [--corpus DIR] [--rounds N] [--no-lexbor]\n");
      return 2;
    }
  }
  std::vector<CorpusFile> files;
  for (const std::string &d : dirs) {
    auto more = corpus_load(d, ".css");
    files.insert(files.end(), more.begin(), more.end());
  }
  if (files.empty()) {
    fprintf(stderr, "css-parse: no .css files\n");
    return 1;
  }
  size_t bytes = corpus_bytes(files), rules = 0;
  // Weighted like the bytes: a 100,000 byte sheet with 500 rules adds 5,000, as a round parses it
  // ten times.
  for (const CorpusFile &f : files) rules += velt_rules(f.bytes) * static_cast<size_t>(corpus_repeats(f));
  printf("corpus: %zu files, %zu bytes per round; best of %d rounds\n", files.size(), bytes, rounds);

  std::vector<const Parser *> parsers = {&velt_parser};
  // With --no-lexbor the load is not even tried. If loading fails, velt runs alone.
  if (use_lexbor && lexbor_load(&lexbor)) {
    lexbor_css = lexbor.parser_create();
    lexbor.parser_init(lexbor_css, nullptr);
    parsers.push_back(&lexbor_parser);
  }
  std::vector<double> best(parsers.size());
  // Taking turns within a round spreads slow spells of the machine over the parsers.
  for (int round = 0; round < rounds; ++round)
    for (size_t i = 0; i < parsers.size(); ++i) {
      double s = one_round(*parsers[i], files);
      // The first round has to set the value, because best starts at 0 and no time is below that.
      if (round == 0 || s < best[i]) best[i] = s;
    }
  for (size_t i = 0; i < parsers.size(); ++i)
    printf("%-6s bytes %zu  time %.3f s  %.1f MB/s  %.0f rules/s  heap %.1f B/rule\n", parsers[i]->name, bytes,
           best[i], static_cast<double>(bytes) / 1e6 / best[i], static_cast<double>(rules) / best[i],
           heap_per_rule(*parsers[i], corpus_largest(files)));
  // Throughput is the inverse of time, hence lexbor's time on top: 0.6 s against velt's 0.4 s
  // prints 1.50, and above 1 velt is faster.
  if (parsers.size() > 1) printf("velt/lexbor throughput ratio: %.2f\n", best[1] / best[0]);
  if (lexbor_css) lexbor.parser_destroy(lexbor_css, true);
  return 0;
}
