// The insertion modes around in body: initial to after head, text, in
// template, after body and the frameset modes.
#include <string.h>

#include <initializer_list>

#include "html/tree.h"

namespace {

// ---- Quirks (HTML standard 13.2.6.4.1) ----------------------------------------------------

const char *const quirks_prefixes[] = {
    "+//silmaril//dtd html pro v0r11 19970101//",
    "-//as//dtd html 3.0 aswedit + extensions//",
    "-//advasoft ltd//dtd html 3.0 aswedit + extensions//",
    "-//ietf//dtd html 2.0 level 1//",
    "-//ietf//dtd html 2.0 level 2//",
    "-//ietf//dtd html 2.0 strict level 1//",
    "-//ietf//dtd html 2.0 strict level 2//",
    "-//ietf//dtd html 2.0 strict//",
    "-//ietf//dtd html 2.0//",
    "-//ietf//dtd html 2.1e//",
    "-//ietf//dtd html 3.0//",
    "-//ietf//dtd html 3.2 final//",
    "-//ietf//dtd html 3.2//",
    "-//ietf//dtd html 3//",
    "-//ietf//dtd html level 0//",
    "-//ietf//dtd html level 1//",
    "-//ietf//dtd html level 2//",
    "-//ietf//dtd html level 3//",
    "-//ietf//dtd html strict level 0//",
    "-//ietf//dtd html strict level 1//",
    "-//ietf//dtd html strict level 2//",
    "-//ietf//dtd html strict level 3//",
    "-//ietf//dtd html strict//",
    "-//ietf//dtd html//",
    "-//metrius//dtd metrius presentational//",
    "-//microsoft//dtd internet explorer 2.0 html strict//",
    "-//microsoft//dtd internet explorer 2.0 html//",
    "-//microsoft//dtd internet explorer 2.0 tables//",
    "-//microsoft//dtd internet explorer 3.0 html strict//",
    "-//microsoft//dtd internet explorer 3.0 html//",
    "-//microsoft//dtd internet explorer 3.0 tables//",
    "-//netscape comm. corp.//dtd html//",
    "-//netscape comm. corp.//dtd strict html//",
    "-//o'reilly and associates//dtd html 2.0//",
    "-//o'reilly and associates//dtd html extended 1.0//",
    "-//o'reilly and associates//dtd html extended relaxed 1.0//",
    "-//sq//dtd html 2.0 hotmetal + extensions//",
    "-//softquad software//dtd hotmetal pro 6.0::19990601::extensions to html 4.0//",
    "-//softquad//dtd hotmetal pro 4.0::19971010::extensions to html 4.0//",
    "-//spyglass//dtd html 2.0 extended//",
    "-//sun microsystems corp.//dtd hotjava html//",
    "-//sun microsystems corp.//dtd hotjava strict html//",
    "-//w3c//dtd html 3 1995-03-24//",
    "-//w3c//dtd html 3.2 draft//",
    "-//w3c//dtd html 3.2 final//",
    "-//w3c//dtd html 3.2//",
    "-//w3c//dtd html 3.2s draft//",
    "-//w3c//dtd html 4.0 frameset//",
    "-//w3c//dtd html 4.0 transitional//",
    "-//w3c//dtd html experimental 19960712//",
    "-//w3c//dtd html experimental 970421//",
    "-//w3c//dtd w3 html//",
    "-//w3o//dtd w3 html 3.0//",
    "-//webtechs//dtd mozilla html 2.0//",
    "-//webtechs//dtd mozilla html//",
};
static_assert(sizeof quirks_prefixes / sizeof quirks_prefixes[0] == 55);

const char *const quirks_public_ids[] = {
    "-//w3o//dtd w3 html strict 3.0//en//",
    "-/w3c/dtd html 4.0 transitional/en",
    "html",
};
const char quirks_system_id[] = "http://www.ibm.com/data/dtd/v11/ibmxhtml1-transitional.dtd";
const char *const html401_prefixes[] = {"-//w3c//dtd html 4.01 frameset//",
                                        "-//w3c//dtd html 4.01 transitional//"};
const char *const xhtml10_prefixes[] = {"-//w3c//dtd xhtml 1.0 frameset//",
                                        "-//w3c//dtd xhtml 1.0 transitional//"};

bool ascii_iprefix(const Buf &b, const char *prefix) {
  size_t n = strlen(prefix);
  return b.len >= n && ascii_ieq_str(b.data, n, prefix);
}

template <size_t N>
bool any_prefix(const Buf &b, const char *const (&list)[N]) {
  for (const char *prefix : list)
    if (ascii_iprefix(b, prefix)) return true;
  return false;
}

int doctype_quirks(const HtmlToken *t) {
  if (t->force_quirks || !t->has_name || !ascii_ieq_str(t->name.data, t->name.len, "html")) return 1;
  const Buf &pub = t->public_id;
  if (t->has_public) {
    for (const char *id : quirks_public_ids)
      if (ascii_ieq_str(pub.data, pub.len, id)) return 1;
    if (any_prefix(pub, quirks_prefixes)) return 1;
    if (!t->has_system && any_prefix(pub, html401_prefixes)) return 1;
  }
  if (t->has_system && ascii_ieq_str(t->system_id.data, t->system_id.len, quirks_system_id)) return 1;
  if (t->has_public &&
      (any_prefix(pub, xhtml10_prefixes) || (t->has_system && any_prefix(pub, html401_prefixes))))
    return 2;
  return 0;
}

char *dup_buf(const Buf &b) {
  return xstrndup(b.data ? b.data : "", b.len);
}

void append_doctype(HtmlParser *p, const HtmlToken *t) {
  Node *n = node_new(p->document, VELT_DOCTYPE);
  n->name = dup_buf(t->name);
  n->name_owned = 1;
  n->d1.public_id = dup_buf(t->public_id);
  n->d2.system_id = dup_buf(t->system_id);
  node_insert(p->document, n, nullptr);
}

void insert_html_root(HtmlParser *p, const HtmlToken *t) {
  Node *html = create_element(p, t, VELT_NS_HTML);
  node_insert(p->document, html, nullptr);
  open_push(p, html);
  p->mode = IM_BEFORE_HEAD;
}

}  // namespace

// HTML standard 13.2.6.4.1.
void mode_initial(HtmlParser *p, HtmlToken *t) {
  if (is_ws_run(t)) return;
  if (t->type == TOKEN_COMMENT) {
    insert_comment(p, t, p->document);
    return;
  }
  if (t->type == TOKEN_DOCTYPE) {
    node_docdata(p->document)->quirks = static_cast<uint8_t>(doctype_quirks(t));
    append_doctype(p, t);
    p->mode = IM_BEFORE_HTML;
    return;
  }
  node_docdata(p->document)->quirks = 1;
  p->mode = IM_BEFORE_HTML;
  reprocess(p, t);
}

// HTML standard 13.2.6.4.2.
void mode_before_html(HtmlParser *p, HtmlToken *t) {
  if (t->type == TOKEN_DOCTYPE || is_ws_run(t)) return;
  if (t->type == TOKEN_COMMENT) {
    insert_comment(p, t, p->document);
    return;
  }
  if (is_start(t, TAG_HTML)) {
    insert_html_root(p, t);
    return;
  }
  if (t->type == TOKEN_END_TAG && !is_end_of(t, {TAG_HEAD, TAG_BODY, TAG_HTML, TAG_BR})) return;
  HtmlToken fake{};
  fake.type = TOKEN_START_TAG;
  fake.tag = TAG_HTML;
  fake.name.data = const_cast<char *>("html");
  fake.name.len = 4;
  insert_html_root(p, &fake);
  reprocess(p, t);
}

// HTML standard 13.2.6.4.3.
void mode_before_head(HtmlParser *p, HtmlToken *t) {
  if (t->type == TOKEN_DOCTYPE || is_ws_run(t)) return;
  if (t->type == TOKEN_COMMENT) {
    insert_comment(p, t, nullptr);
    return;
  }
  if (is_start(t, TAG_HTML)) {
    process_in(p, IM_IN_BODY, t);
    return;
  }
  if (is_start(t, TAG_HEAD)) {
    p->head = insert_html_element(p, t);
    p->mode = IM_IN_HEAD;
    return;
  }
  if (t->type == TOKEN_END_TAG && !is_end_of(t, {TAG_HEAD, TAG_BODY, TAG_HTML, TAG_BR})) return;
  p->head = insert_html_tag(p, TAG_HEAD);
  p->mode = IM_IN_HEAD;
  reprocess(p, t);
}

// ---- In head (HTML standard 13.2.6.4.4) --------------------------------------------------

namespace {

// The shadowrootmode attribute: 1 open, 0 closed, -1 none or another value.
int shadow_root_mode(const HtmlToken *t) {
  const Buf *mode = token_attr(t, "shadowrootmode");
  if (!mode) return -1;
  if (ascii_ieq_str(mode->data, mode->len, "open")) return 1;
  if (ascii_ieq_str(mode->data, mode->len, "closed")) return 0;
  return -1;
}

void shadow_pair_add(HtmlParser *p, Node *tmpl, Node *shadow) {
  if (p->shadow_count + 2 > p->shadow_cap) {
    p->shadow_cap = p->shadow_cap ? p->shadow_cap * 2 : 8;
    p->shadow_pairs =
        static_cast<Node **>(xrealloc(p->shadow_pairs, sizeof(Node *) * static_cast<size_t>(p->shadow_cap)));
  }
  p->shadow_pairs[p->shadow_count++] = tmpl;
  p->shadow_pairs[p->shadow_count++] = shadow;
}

// A declarative shadow root for the adjusted current node; false when the
// template is an ordinary one.
bool declarative_shadow_root(HtmlParser *p, HtmlToken *t) {
  int open = shadow_root_mode(t);
  if (open < 0 || p->context || p->open_count <= 1) return false;
  Node *host = adjusted_current_node(p);
  Node *shadow = velt_attach_shadow(host, open);
  if (!shadow) return false;
  shadow->style.shadow.claimed = 1;
  Node *tmpl = create_element(p, t, VELT_NS_HTML);
  template_content_free(tmpl);
  open_push(p, tmpl);
  orphan_add_new(p, tmpl);
  shadow_pair_add(p, tmpl, shadow);
  return true;
}

void head_template_start(HtmlParser *p, HtmlToken *t) {
  if (!declarative_shadow_root(p, t)) insert_html_element(p, t);
  afe_push_marker(p);
  p->frameset_ok = 0;
  p->mode = IM_IN_TEMPLATE;
  template_mode_push(p, IM_IN_TEMPLATE);
}

void head_template_end(HtmlParser *p) {
  if (!tag_open(p, TAG_TEMPLATE)) return;
  generate_implied_end_tags_thoroughly(p);
  pop_through_tag(p, TAG_TEMPLATE);
  afe_clear_to_marker(p);
  template_mode_pop(p);
  reset_insertion_mode(p);
}

// True when the start tag took an in head rule.
bool head_start_tag(HtmlParser *p, HtmlToken *t) {
  switch (t->tag) {
    case TAG_HTML:
      process_in(p, IM_IN_BODY, t);
      return true;
    case TAG_BASE:
    case TAG_BASEFONT:
    case TAG_BGSOUND:
    case TAG_LINK:
    case TAG_META:  // no change of encoding while parsing
      insert_void_element(p, t);
      return true;
    case TAG_TITLE:
      parse_raw_text(p, t, TS_RCDATA);
      return true;
    case TAG_NOSCRIPT:
      if (!p->scripting) {
        insert_html_element(p, t);
        p->mode = IM_IN_HEAD_NOSCRIPT;
        return true;
      }
      parse_raw_text(p, t, TS_RAWTEXT);
      return true;
    case TAG_NOFRAMES:
    case TAG_STYLE:
      parse_raw_text(p, t, TS_RAWTEXT);
      return true;
    case TAG_SCRIPT:
      parse_raw_text(p, t, TS_SCRIPT_DATA);
      return true;
    case TAG_TEMPLATE:
      head_template_start(p, t);
      return true;
    case TAG_HEAD:
      return true;
  }
  return false;
}

}  // namespace

void mode_in_head(HtmlParser *p, HtmlToken *t) {
  if (is_ws_run(t)) {
    insert_token_text(p, t);
    return;
  }
  if (t->type == TOKEN_COMMENT) {
    insert_comment(p, t, nullptr);
    return;
  }
  if (t->type == TOKEN_DOCTYPE) return;
  if (t->type == TOKEN_START_TAG && t->tag && head_start_tag(p, t)) return;
  if (is_end(t, TAG_HEAD)) {
    open_pop(p);
    p->mode = IM_AFTER_HEAD;
    return;
  }
  if (is_end(t, TAG_TEMPLATE)) {
    head_template_end(p);
    return;
  }
  if (t->type == TOKEN_END_TAG && !is_end_of(t, {TAG_BODY, TAG_HTML, TAG_BR})) return;
  open_pop(p);
  p->mode = IM_AFTER_HEAD;
  reprocess(p, t);
}

// HTML standard 13.2.6.4.5.
void mode_in_head_noscript(HtmlParser *p, HtmlToken *t) {
  if (t->type == TOKEN_DOCTYPE) return;
  if (is_start(t, TAG_HTML)) {
    process_in(p, IM_IN_BODY, t);
    return;
  }
  if (is_end(t, TAG_NOSCRIPT)) {
    open_pop(p);
    p->mode = IM_IN_HEAD;
    return;
  }
  if (is_ws_run(t) || t->type == TOKEN_COMMENT ||
      is_start_of(t, {TAG_BASEFONT, TAG_BGSOUND, TAG_LINK, TAG_META, TAG_NOFRAMES, TAG_STYLE})) {
    process_in(p, IM_IN_HEAD, t);
    return;
  }
  if (is_start_of(t, {TAG_HEAD, TAG_NOSCRIPT})) return;
  if (t->type == TOKEN_END_TAG && !is_end(t, TAG_BR)) return;
  open_pop(p);
  p->mode = IM_IN_HEAD;
  reprocess(p, t);
}

// HTML standard 13.2.6.4.6.
void mode_after_head(HtmlParser *p, HtmlToken *t) {
  if (is_ws_run(t)) {
    insert_token_text(p, t);
    return;
  }
  if (t->type == TOKEN_COMMENT) {
    insert_comment(p, t, nullptr);
    return;
  }
  if (t->type == TOKEN_DOCTYPE) return;
  if (is_start(t, TAG_HTML)) {
    process_in(p, IM_IN_BODY, t);
    return;
  }
  if (is_start(t, TAG_BODY)) {
    insert_html_element(p, t);
    p->frameset_ok = 0;
    p->mode = IM_IN_BODY;
    return;
  }
  if (is_start(t, TAG_FRAMESET)) {
    insert_html_element(p, t);
    p->mode = IM_IN_FRAMESET;
    return;
  }
  if (is_start_of(t, {TAG_BASE, TAG_BASEFONT, TAG_BGSOUND, TAG_LINK, TAG_META, TAG_NOFRAMES, TAG_SCRIPT,
                      TAG_STYLE, TAG_TEMPLATE, TAG_TITLE})) {
    Node *head = p->head;
    open_push(p, head);
    process_in(p, IM_IN_HEAD, t);
    int32_t at = open_index(p, head);
    if (at >= 0) open_remove_at(p, at);
    return;
  }
  if (is_end(t, TAG_TEMPLATE)) {
    process_in(p, IM_IN_HEAD, t);
    return;
  }
  if (is_start(t, TAG_HEAD)) return;
  if (t->type == TOKEN_END_TAG && !is_end_of(t, {TAG_BODY, TAG_HTML, TAG_BR})) return;
  insert_html_tag(p, TAG_BODY);
  p->mode = IM_IN_BODY;
  reprocess(p, t);
}

// HTML standard 13.2.6.4.8. A script cut off by the end stays not started.
void mode_text(HtmlParser *p, HtmlToken *t) {
  if (t->type == TOKEN_CHARACTERS) {
    insert_token_text(p, t);
    return;
  }
  open_pop(p);
  p->mode = p->original_mode;
  if (t->type == TOKEN_EOF) reprocess(p, t);
}

// ---- In template (HTML standard 13.2.6.4.18) ---------------------------------------------

namespace {

struct TemplateSwitch {
  uint16_t tag;
  int32_t mode;
};

const TemplateSwitch template_switches[] = {
    {TAG_CAPTION, IM_IN_TABLE}, {TAG_COLGROUP, IM_IN_TABLE}, {TAG_TBODY, IM_IN_TABLE},
    {TAG_TFOOT, IM_IN_TABLE},   {TAG_THEAD, IM_IN_TABLE},    {TAG_COL, IM_IN_COLUMN_GROUP},
    {TAG_TR, IM_IN_TABLE_BODY}, {TAG_TD, IM_IN_ROW},         {TAG_TH, IM_IN_ROW},
};

void template_switch(HtmlParser *p, HtmlToken *t, int32_t mode) {
  template_mode_pop(p);
  template_mode_push(p, mode);
  p->mode = mode;
  reprocess(p, t);
}

// Modes whose end-of-file rules only lead back to in template's.
bool eof_returns_to_template(int32_t mode) {
  return mode == IM_IN_TEMPLATE || mode == IM_IN_BODY || (mode >= IM_IN_TABLE && mode <= IM_IN_CELL);
}

// Closes the open templates in a loop rather than by reprocessing, so that
// deep nesting does not recurse.
void template_eof(HtmlParser *p, HtmlToken *t) {
  while (tag_open(p, TAG_TEMPLATE)) {
    pop_through_tag(p, TAG_TEMPLATE);
    afe_clear_to_marker(p);
    template_mode_pop(p);
    reset_insertion_mode(p);
    if (!eof_returns_to_template(p->mode)) {
      reprocess(p, t);
      return;
    }
  }
  // stop parsing
}

}  // namespace

void mode_in_template(HtmlParser *p, HtmlToken *t) {
  if (t->type == TOKEN_CHARACTERS || t->type == TOKEN_COMMENT || t->type == TOKEN_DOCTYPE) {
    process_in(p, IM_IN_BODY, t);
    return;
  }
  if (is_start_of(t, {TAG_BASE, TAG_BASEFONT, TAG_BGSOUND, TAG_LINK, TAG_META, TAG_NOFRAMES, TAG_SCRIPT,
                      TAG_STYLE, TAG_TEMPLATE, TAG_TITLE}) ||
      is_end(t, TAG_TEMPLATE)) {
    process_in(p, IM_IN_HEAD, t);
    return;
  }
  if (t->type == TOKEN_START_TAG) {
    for (const TemplateSwitch &s : template_switches)
      if (t->tag == s.tag) {
        template_switch(p, t, s.mode);
        return;
      }
    template_switch(p, t, IM_IN_BODY);
    return;
  }
  if (t->type == TOKEN_EOF) template_eof(p, t);
}

// ---- After body and the frameset modes ---------------------------------------------------

// HTML standard 13.2.6.4.19.
void mode_after_body(HtmlParser *p, HtmlToken *t) {
  if (is_ws_run(t) || is_start(t, TAG_HTML)) {
    process_in(p, IM_IN_BODY, t);
    return;
  }
  if (t->type == TOKEN_COMMENT) {
    insert_comment(p, t, p->open[0]);
    return;
  }
  if (t->type == TOKEN_DOCTYPE || t->type == TOKEN_EOF) return;
  if (is_end(t, TAG_HTML)) {
    if (!p->context) p->mode = IM_AFTER_AFTER_BODY;
    return;
  }
  p->mode = IM_IN_BODY;
  reprocess(p, t);
}

// HTML standard 13.2.6.4.20.
void mode_in_frameset(HtmlParser *p, HtmlToken *t) {
  if (is_ws_run(t)) {
    insert_token_text(p, t);
    return;
  }
  if (t->type == TOKEN_COMMENT) {
    insert_comment(p, t, nullptr);
    return;
  }
  if (is_start(t, TAG_HTML)) {
    process_in(p, IM_IN_BODY, t);
  } else if (is_start(t, TAG_FRAMESET)) {
    insert_html_element(p, t);
  } else if (is_end(t, TAG_FRAMESET)) {
    if (p->open_count == 1 && current_is(p, TAG_HTML)) return;
    open_pop(p);
    if (!p->context && !current_is(p, TAG_FRAMESET)) p->mode = IM_AFTER_FRAMESET;
  } else if (is_start(t, TAG_FRAME)) {
    insert_void_element(p, t);
  } else if (is_start(t, TAG_NOFRAMES)) {
    process_in(p, IM_IN_HEAD, t);
  }
}

// HTML standard 13.2.6.4.21.
void mode_after_frameset(HtmlParser *p, HtmlToken *t) {
  if (is_ws_run(t)) {
    insert_token_text(p, t);
  } else if (t->type == TOKEN_COMMENT) {
    insert_comment(p, t, nullptr);
  } else if (is_start(t, TAG_HTML)) {
    process_in(p, IM_IN_BODY, t);
  } else if (is_end(t, TAG_HTML)) {
    p->mode = IM_AFTER_AFTER_FRAMESET;
  } else if (is_start(t, TAG_NOFRAMES)) {
    process_in(p, IM_IN_HEAD, t);
  }
}

// HTML standard 13.2.6.4.22.
void mode_after_after_body(HtmlParser *p, HtmlToken *t) {
  if (t->type == TOKEN_COMMENT) {
    insert_comment(p, t, p->document);
    return;
  }
  if (t->type == TOKEN_DOCTYPE || is_ws_run(t) || is_start(t, TAG_HTML)) {
    process_in(p, IM_IN_BODY, t);
    return;
  }
  if (t->type == TOKEN_EOF) return;
  p->mode = IM_IN_BODY;
  reprocess(p, t);
}

// HTML standard 13.2.6.4.23.
void mode_after_after_frameset(HtmlParser *p, HtmlToken *t) {
  if (t->type == TOKEN_COMMENT) {
    insert_comment(p, t, p->document);
  } else if (t->type == TOKEN_DOCTYPE || is_ws_run(t) || is_start(t, TAG_HTML)) {
    process_in(p, IM_IN_BODY, t);
  } else if (is_start(t, TAG_NOFRAMES)) {
    process_in(p, IM_IN_HEAD, t);
  }
}
