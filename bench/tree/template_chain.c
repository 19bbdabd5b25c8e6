/* Appends a chain of N templates, each into the previous one's content,
   through the C interface, beside a chain of N plain elements, and prints
   the seconds of each and the checks of the refusals. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "velt.h"

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

/* Seconds for the chain; *first and *last get its ends. */
static double chain(Node *doc, int n, int templates, Node **first, Node **last) {
  double start = now();
  *first = *last = velt_element_new(doc, VELT_NS_HTML, templates ? "template" : "div");
  velt_node_append(doc, *first);
  for (int i = 1; i < n; i++) {
    Node *next = velt_element_new(doc, VELT_NS_HTML, templates ? "template" : "div");
    Node *into = templates ? velt_template_content(*last) : *last;
    if (velt_node_append(into, next) != 0) {
      fprintf(stderr, "template-chain: append %d refused\n", i);
      exit(1);
    }
    *last = next;
  }
  return now() - start;
}

int main(int argc, char **argv) {
  int n = 100000;
  for (int i = 1; i + 1 < argc; i++)
    if (strcmp(argv[i], "--depth") == 0) n = atoi(argv[++i]);
  if (n < 2) n = 2;
  Node *first, *last, *doc = velt_document_new();
  double t = chain(doc, n, 1, &first, &last);
  int own = velt_node_append(velt_template_content(last), last);
  int top = velt_node_append(velt_template_content(last), first);
  velt_node_free(doc);
  doc = velt_document_new();
  double e = chain(doc, n, 0, &first, &last);
  velt_node_free(doc);
  printf("templates: %d deep, %.3f s; into its own content %d, the first into the last %d\n", n, t, own, top);
  printf("elements: %d deep, %.3f s\n", n, e);
  return 0;
}
