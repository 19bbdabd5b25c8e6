// Forms: the form data set and its submission with GET or POST.
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core.h"
#include "debug.h"

namespace {

constexpr size_t text_limit = 4 * 1024 * 1024;  // a textarea's text, with its NUL
constexpr size_t label_limit = 1024;            // an option's text, with its NUL

bool is_element(const Node *n) {
  return n && velt_node_get_type(n) == VELT_ELEMENT;
}

bool named(const Node *n, const char *name) {
  return strcmp(velt_element_name(n), name) == 0;
}

const char *attr_or(const Node *n, const char *attr, const char *fallback) {
  const char *v = velt_element_get_attr(n, attr);
  return v ? v : fallback;
}

bool type_is(const char *type, const char *const *types) {
  for (; *types; ++types)
    if (strcasecmp(type, *types) == 0) return true;
  return false;
}

// The entry an input adds to the form data, if it takes part.
void add_input(NetBuf *out, Node *input, Node *submitter, const char *name) {
  static const char *const checkable[] = {"checkbox", "radio", nullptr};
  static const char *const buttons[] = {"submit", "image", "button", "reset", nullptr};
  const char *type = velt_element_get_attr(input, "type");
  if (!type) return url_encode_pair(out, name, attr_or(input, "value", ""));
  if (type_is(type, checkable)) {
    if (velt_element_get_attr(input, "checked")) url_encode_pair(out, name, attr_or(input, "value", "on"));
  } else if (type_is(type, buttons)) {
    if (input == submitter) url_encode_pair(out, name, attr_or(input, "value", ""));
  } else if (strcasecmp(type, "file") != 0) {
    url_encode_pair(out, name, attr_or(input, "value", ""));
  }
}

void add_textarea(NetBuf *out, Node *textarea, const char *name) {
  if (const char *v = velt_element_get_attr(textarea, "value")) return url_encode_pair(out, name, v);
  char *text = static_cast<char *>(malloc(text_limit));
  if (!text) return;
  node_text(textarea, text, text_limit);
  url_encode_pair(out, name, text);
  free(text);
}

void add_select(NetBuf *out, Node *select, const char *name) {
  Node *option = select_chosen(select);
  if (!option) return;
  if (const char *v = velt_element_get_attr(option, "value")) return url_encode_pair(out, name, v);
  char text[label_limit];
  node_text(option, text, sizeof text);
  url_encode_pair(out, name, text);
}

void add_control(NetBuf *out, Node *el, Node *submitter) {
  const char *name = velt_element_get_attr(el, "name");
  if (!name || velt_element_get_attr(el, "disabled")) return;
  if (named(el, "input"))
    add_input(out, el, submitter, name);
  else if (named(el, "button")) {
    if (el == submitter) url_encode_pair(out, name, attr_or(el, "value", ""));
  } else if (named(el, "textarea"))
    add_textarea(out, el, name);
  else if (named(el, "select"))
    add_select(out, el, name);
}

void collect(NetBuf *out, Node *node, Node *submitter) {
  for (Node *el = velt_node_first_child(node); el; el = velt_node_next_sibling(el)) {
    if (!is_element(el)) continue;
    add_control(out, el, submitter);
    if (!named(el, "select") && !named(el, "textarea")) collect(out, el, submitter);
  }
}

// The resolved action, or NULL after logging the refusal.
char *form_action(Shell *shell, Node *form) {
  const char *action = velt_element_get_attr(form, "action");
  char *url = velt_url_resolve(shell->url, action && *action ? action : shell->url);
  if (!url) {
    debug(1, "not from this page: %s", "a form");
    return nullptr;
  }
  if (!shell_url_allowed(shell, url)) {
    debug(1, "not from this page: %s", url);
    free(url);
    return nullptr;
  }
  return url;
}

}  // namespace

extern "C" {

void form_collect(Node *node, Node *submitter, char **data, size_t *len) {
  NetBuf out{};
  collect(&out, node, submitter);
  if (!out.data) netbuf_add(&out, "", 0);
  *data = out.data;
  *len = out.len;
}

void shell_form_submit(Shell *shell, Node *form, Node *submitter) {
  if (shell->parent && !(shell->sandbox & 4)) {
    debug(1, "form not sent from a sandboxed frame");
    return;
  }
  if (!shell->submitting &&
      (shell_fire_event(shell->doc, form, "submit", nullptr, 0, 0, 0) || shell->nav_url))
    return;
  char *url = form_action(shell, form);
  if (!url) return;
  const char *method = velt_element_get_attr(form, "method");
  char *data = nullptr;
  size_t len = 0;
  form_collect(form, submitter, &data, &len);
  if (method && strcasecmp(method, "post") == 0) {
    shell->nav_flags = static_cast<int32_t>(shell_fetch_flags(shell) & ~2u);
    shell_open(shell, url, data, 1);
    shell->nav_flags = 0;
  } else {
    std::string get(url, strcspn(url, "?#"));
    get += '?';
    get += data;
    shell_open(shell, get.c_str(), nullptr, 1);
  }
  free(data);
  free(url);
}

}  // extern "C"
