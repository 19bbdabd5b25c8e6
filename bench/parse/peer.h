// The lexbor peer, loaded at run time from build/peers/liblexbor.so when the
// bench target built it; the benchmarks compare against it, nothing links it.
#pragma once

#include <stddef.h>

struct Lexbor {
  void *handle = nullptr;
  // HTML
  void *(*document_create)() = nullptr;
  unsigned (*document_parse)(void *doc, const unsigned char *bytes, size_t len) = nullptr;
  void *(*document_destroy)(void *doc) = nullptr;
  void *(*first_child)(void *node) = nullptr;
  void *(*next_sibling)(void *node) = nullptr;
  // CSS
  void *(*parser_create)() = nullptr;
  unsigned (*parser_init)(void *parser, void *tokenizer) = nullptr;
  void *(*parser_destroy)(void *parser, bool self) = nullptr;
  void *(*stylesheet_create)(void *memory) = nullptr;
  unsigned (*stylesheet_parse)(void *sheet, void *parser, const unsigned char *bytes, size_t len) = nullptr;
  void *(*stylesheet_destroy)(void *sheet, bool self) = nullptr;
};

// Loads the library beside the running program (../peers/liblexbor.so); false
// with one line on standard error when it is not there.
bool lexbor_load(Lexbor *lx);
// Nodes of a parsed lexbor document, the document included.
size_t lexbor_count(const Lexbor &lx, void *doc);
