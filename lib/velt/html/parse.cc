// The parse driver, velt_html_parse and velt_html_parse_fragment.
#include <string.h>

#include "html/html.h"
#include "html/tree.h"

extern "C" {

void html_drive(HtmlParser *p, const char *bytes, size_t n, const ParseOptions *options, int fragment) {
  if (!bytes) n = 0;
  int bom = 0;
  const char *name = charset_sniff(bytes ? bytes : "", n, options ? options->transport_label : nullptr, &bom);
  Buf text = {};
  const char *body = bytes ? bytes + bom : "";
  size_t body_len = n - static_cast<size_t>(bom);
  if (!fragment) node_docdata(p->document)->charset = name;
  if (strcmp(name, "UTF-8") == 0 && charset_utf8_as_is(body, body_len)) {
    p->input = body;  // decoding would copy it unchanged
    p->input_len = body_len;
  } else {
    charset_decode(name, body, body_len, &text);
    p->input = text.data ? text.data : "";
    p->input_len = text.len;
  }
  p->pos = 0;
  p->scripting = options && options->scripting ? 1 : 0;
  p->frameset_ok = 1;
  tokenize(p);
  tree_free(p);
  tokenizer_free(p);
  buf_free(&text);
  p->input = nullptr;
  p->input_len = 0;
}

Node *velt_html_parse(const char *bytes, size_t len, const ParseOptions *options) {
  HtmlParser p = {};
  p.document = velt_document_new();
  p.mode = IM_INITIAL;
  p.state = TS_DATA;
  html_drive(&p, bytes, len, options, 0);
  return p.document;
}

// HTML standard 13.4: the tokenizer state a fragment's context element sets.
static int fragment_state(const Node *context, int scripting) {
  if (context->ns != VELT_NS_HTML) return TS_DATA;
  switch (context->tag) {
    case TAG_TITLE:
    case TAG_TEXTAREA:
      return TS_RCDATA;
    case TAG_STYLE:
    case TAG_XMP:
    case TAG_IFRAME:
    case TAG_NOEMBED:
    case TAG_NOFRAMES:
      return TS_RAWTEXT;
    case TAG_NOSCRIPT:
      return scripting ? TS_RAWTEXT : TS_DATA;
    case TAG_SCRIPT:
      return TS_SCRIPT_DATA;
    case TAG_PLAINTEXT:
      return TS_PLAINTEXT;
  }
  return TS_DATA;
}

// HTML standard 13.4 (parsing HTML fragments), without a form element pointer.
Node *velt_html_parse_fragment(Node *document, int ns, const char *name, const char *bytes, size_t len,
                               const ParseOptions *options) {
  Node *context = velt_element_new(document, ns, name);
  if (!context) return nullptr;
  HtmlParser p = {};
  p.document = document;
  p.context = context;
  p.state = fragment_state(context, options && options->scripting);
  Node *root = element_new_tag(document, VELT_NS_HTML, TAG_HTML, "html", 4);
  open_push(&p, root);
  if (node_is_element(context, TAG_TEMPLATE)) template_mode_push(&p, IM_IN_TEMPLATE);
  reset_insertion_mode(&p);
  html_drive(&p, bytes, len, options, 1);
  Node *fragment = velt_document_fragment_new(document);
  while (Node *child = root->first_child) node_insert(fragment, child, nullptr);
  velt_node_free(root);
  velt_node_free(context);
  return fragment;
}

}  // extern "C"
