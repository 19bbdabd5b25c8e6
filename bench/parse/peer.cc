/*
 * Finds the lexbor shared library relative to the running executable, opens it and looks up by
 * name the calls the benchmarks use, storing each in the Lexbor table. One missing call fails the
 * whole load: the library is closed again and the handle goes back to null. The table's pointers
 * start out null, so lexbor_count, which walks a tree through two of them, may run only after
 * lexbor_load has returned true.
 */
#include "peer.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdio.h>
#include <unistd.h>

#include <string>

namespace {

std::string peer_path() {
  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return "liblexbor.so";
  // readlink writes no terminating NUL, so the string is built from the returned count. An
  // executable /b/bench/run gives /b/bench/../peers/liblexbor.so.
  std::string dir(exe, static_cast<size_t>(n));
  dir.resize(dir.rfind('/'));
  return dir + "/../peers/liblexbor.so";
}

template <typename Fn>
bool bind(void *handle, const char *name, Fn *fn) {
  *fn = reinterpret_cast<Fn>(dlsym(handle, name));
  return *fn != nullptr;
}

}  // namespace

bool lexbor_load(Lexbor *lx) {
  std::string path = peer_path();
  lx->handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lx->handle) {
    fprintf(stderr, "lexbor: %s not loaded (%s); its rows are left out\n", path.c_str(), dlerror());
    return false;
  }
  void *h = lx->handle;
  bool ok = bind(h, "lxb_html_document_create", &lx->document_create) &&
            bind(h, "lxb_html_document_parse", &lx->document_parse) &&
            bind(h, "lxb_html_document_destroy", &lx->document_destroy) &&
            bind(h, "lxb_dom_node_first_child_noi", &lx->first_child) &&
            bind(h, "lxb_dom_node_next_noi", &lx->next_sibling) &&
            bind(h, "lxb_css_parser_create", &lx->parser_create) &&
            bind(h, "lxb_css_parser_init", &lx->parser_init) &&
            bind(h, "lxb_css_parser_destroy", &lx->parser_destroy) &&
            bind(h, "lxb_css_stylesheet_create", &lx->stylesheet_create) &&
            bind(h, "lxb_css_stylesheet_parse", &lx->stylesheet_parse) &&
            bind(h, "lxb_css_stylesheet_destroy", &lx->stylesheet_destroy);
  if (!ok) {
    fprintf(stderr, "lexbor: %s lacks a needed call; its rows are left out\n", path.c_str());
    dlclose(h);
    lx->handle = nullptr;
  }
  return ok;
}

// The document record begins with its DOM node.
size_t lexbor_count(const Lexbor &lx, void *node) {
  // The node itself counts as one, so a childless node gives 1. The recursion goes as deep as the
  // tree.
  size_t n = 1;
  for (void *c = lx.first_child(node); c; c = lx.next_sibling(c)) n += lexbor_count(lx, c);
  return n;
}
