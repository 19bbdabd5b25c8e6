// The in body insertion mode (HTML standard 13.2.6.4.7), in the edition where
// select is handled here: start and end tags dispatch through tables by tag.
#include <string.h>

#include <array>
#include <initializer_list>

#include "html/tree.h"

namespace {

using Rule = void (*)(HtmlParser *p, HtmlToken *t);

bool select_context(const HtmlParser *p) {
  return node_is_element(p->context, TAG_SELECT);
}

void reconstruct_and_insert(HtmlParser *p, HtmlToken *t) {
  afe_reconstruct(p);
  insert_html_element(p, t);
}

// ---- Start tags ---------------------------------------------------------------------

void s_ordinary(HtmlParser *p, HtmlToken *t) {
  reconstruct_and_insert(p, t);
}

void s_ignore(HtmlParser *, HtmlToken *) {}

void s_in_head(HtmlParser *p, HtmlToken *t) {
  process_in(p, IM_IN_HEAD, t);
}

void s_html(HtmlParser *p, HtmlToken *t) {
  if (!tag_open(p, TAG_TEMPLATE)) add_missing_attrs(p->open[0], t);
}

bool second_is_body(const HtmlParser *p) {
  return p->open_count > 1 && node_is_element(p->open[1], TAG_BODY);
}

void s_body(HtmlParser *p, HtmlToken *t) {
  if (!second_is_body(p) || tag_open(p, TAG_TEMPLATE)) return;
  p->frameset_ok = 0;
  add_missing_attrs(p->open[1], t);
}

void s_frameset(HtmlParser *p, HtmlToken *t) {
  if (!second_is_body(p) || !p->frameset_ok) return;
  node_detach(p->open[1]);
  while (p->open_count > 1) open_pop(p);
  insert_html_element(p, t);
  p->mode = IM_IN_FRAMESET;
}

void s_block(HtmlParser *p, HtmlToken *t) {
  close_p_in_button_scope(p);
  insert_html_element(p, t);
}

void s_heading(HtmlParser *p, HtmlToken *t) {
  close_p_in_button_scope(p);
  Node *cur = current_node(p);
  if (is_html(cur) && is_heading_tag(cur->tag)) open_pop(p);
  insert_html_element(p, t);
}

void s_pre(HtmlParser *p, HtmlToken *t) {
  close_p_in_button_scope(p);
  insert_html_element(p, t);
  p->ignore_lf = 1;
  p->frameset_ok = 0;
}

void s_form(HtmlParser *p, HtmlToken *t) {
  bool tmpl = tag_open(p, TAG_TEMPLATE);
  if (p->form && !tmpl) return;
  close_p_in_button_scope(p);
  Node *form = insert_html_element(p, t);
  if (!tmpl) p->form = form;
}

// The li, dd and dt rule: closes an open item of the given tags first.
void close_list_item(HtmlParser *p, uint16_t a, uint16_t b) {
  p->frameset_ok = 0;
  for (int32_t i = p->open_count - 1; i >= 0; i--) {
    Node *n = p->open[i];
    if (node_is_element(n, a) || node_is_element(n, b)) {
      generate_implied_end_tags(p, n->tag);
      pop_through_tag(p, n->tag);
      return;
    }
    if (is_special(n) && !node_is_element(n, TAG_ADDRESS) && !node_is_element(n, TAG_DIV) &&
        !node_is_element(n, TAG_P))
      return;
  }
}

void s_li(HtmlParser *p, HtmlToken *t) {
  close_list_item(p, TAG_LI, TAG_LI);
  s_block(p, t);
}

void s_dd_dt(HtmlParser *p, HtmlToken *t) {
  close_list_item(p, TAG_DD, TAG_DT);
  s_block(p, t);
}

void s_plaintext(HtmlParser *p, HtmlToken *t) {
  s_block(p, t);
  p->state = TS_PLAINTEXT;
}

void s_button(HtmlParser *p, HtmlToken *t) {
  if (in_scope(p, TAG_BUTTON, SCOPE_DEFAULT)) {
    generate_implied_end_tags(p, 0);
    pop_through_tag(p, TAG_BUTTON);
  }
  reconstruct_and_insert(p, t);
  p->frameset_ok = 0;
}

void push_formatting(HtmlParser *p, HtmlToken *t) {
  afe_reconstruct(p);
  afe_push(p, insert_html_element(p, t));
}

void s_a(HtmlParser *p, HtmlToken *t) {
  if (Node *a = afe_find_after_marker(p, TAG_A)) {
    adoption_agency(p, t);
    int32_t entry = afe_index(p, a);
    if (entry >= 0) afe_remove_at(p, entry);
    int32_t at = open_index(p, a);
    if (at >= 0) open_remove_at(p, at);
  }
  push_formatting(p, t);
}

void e_other(HtmlParser *p, HtmlToken *t);

void s_nobr(HtmlParser *p, HtmlToken *t) {
  afe_reconstruct(p);
  if (in_scope(p, TAG_NOBR, SCOPE_DEFAULT)) {
    // With no nobr after the last marker the algorithm hands the token to
    // the "any other end tag" rules, which close the open one.
    if (!adoption_agency(p, t)) e_other(p, t);
    afe_reconstruct(p);
  }
  afe_push(p, insert_html_element(p, t));
}

void s_applet(HtmlParser *p, HtmlToken *t) {
  reconstruct_and_insert(p, t);
  afe_push_marker(p);
  p->frameset_ok = 0;
}

void s_table(HtmlParser *p, HtmlToken *t) {
  if (node_docdata(p->document)->quirks != 1) close_p_in_button_scope(p);
  insert_html_element(p, t);
  p->frameset_ok = 0;
  p->mode = IM_IN_TABLE;
}

void s_void_not_ok(HtmlParser *p, HtmlToken *t) {
  afe_reconstruct(p);
  insert_void_element(p, t);
  p->frameset_ok = 0;
}

void s_input(HtmlParser *p, HtmlToken *t) {
  if (select_context(p)) return;
  if (in_scope(p, TAG_SELECT, SCOPE_DEFAULT)) pop_through_tag(p, TAG_SELECT);
  afe_reconstruct(p);
  insert_void_element(p, t);
  const Buf *type = token_attr(t, "type");
  if (!type || !ascii_ieq_str(type->data, type->len, "hidden")) p->frameset_ok = 0;
}

void s_void(HtmlParser *p, HtmlToken *t) {
  insert_void_element(p, t);
}

void s_hr(HtmlParser *p, HtmlToken *t) {
  close_p_in_button_scope(p);
  if (in_scope(p, TAG_SELECT, SCOPE_DEFAULT)) generate_implied_end_tags(p, 0);
  insert_void_element(p, t);
  p->frameset_ok = 0;
}

void s_image(HtmlParser *p, HtmlToken *t) {
  t->tag = TAG_IMG;
  buf_reset(&t->name);
  buf_add(&t->name, "img", 3);
  reprocess(p, t);
}

void s_textarea(HtmlParser *p, HtmlToken *t) {
  insert_html_element(p, t);
  p->ignore_lf = 1;
  p->state = TS_RCDATA;
  p->original_mode = p->mode;
  p->frameset_ok = 0;
  p->mode = IM_TEXT;
}

void s_xmp(HtmlParser *p, HtmlToken *t) {
  close_p_in_button_scope(p);
  afe_reconstruct(p);
  p->frameset_ok = 0;
  parse_raw_text(p, t, TS_RAWTEXT);
}

void s_iframe(HtmlParser *p, HtmlToken *t) {
  p->frameset_ok = 0;
  parse_raw_text(p, t, TS_RAWTEXT);
}

void s_noembed(HtmlParser *p, HtmlToken *t) {
  parse_raw_text(p, t, TS_RAWTEXT);
}

void s_noscript(HtmlParser *p, HtmlToken *t) {
  if (p->scripting)
    parse_raw_text(p, t, TS_RAWTEXT);
  else
    s_ordinary(p, t);
}

void s_select(HtmlParser *p, HtmlToken *t) {
  if (select_context(p)) return;
  if (in_scope(p, TAG_SELECT, SCOPE_DEFAULT)) {
    pop_through_tag(p, TAG_SELECT);
    return;
  }
  reconstruct_and_insert(p, t);
  p->frameset_ok = 0;
}

// option and optgroup: with a select in scope implied end tags close what is
// open, else a current option is popped.
void option_like(HtmlParser *p, HtmlToken *t, uint16_t except) {
  if (in_scope(p, TAG_SELECT, SCOPE_DEFAULT))
    generate_implied_end_tags(p, except);
  else if (current_is(p, TAG_OPTION))
    open_pop(p);
  reconstruct_and_insert(p, t);
}

void s_option(HtmlParser *p, HtmlToken *t) {
  option_like(p, t, TAG_OPTGROUP);
}
void s_optgroup(HtmlParser *p, HtmlToken *t) {
  option_like(p, t, 0);
}

void s_rb_rtc(HtmlParser *p, HtmlToken *t) {
  if (in_scope(p, TAG_RUBY, SCOPE_DEFAULT)) generate_implied_end_tags(p, 0);
  insert_html_element(p, t);
}

void s_rp_rt(HtmlParser *p, HtmlToken *t) {
  if (in_scope(p, TAG_RUBY, SCOPE_DEFAULT)) generate_implied_end_tags(p, TAG_RTC);
  insert_html_element(p, t);
}

// The math and svg start tags: a foreign element, popped at once when self-closing.
void foreign_start(HtmlParser *p, HtmlToken *t, int ns) {
  afe_reconstruct(p);
  insert_element(p, t, ns);
  if (t->self_closing) open_pop(p);
}

void s_math(HtmlParser *p, HtmlToken *t) {
  foreign_start(p, t, VELT_NS_MATHML);
}
void s_svg(HtmlParser *p, HtmlToken *t) {
  foreign_start(p, t, VELT_NS_SVG);
}

// ---- End tags -------------------------------------------------------------------------

// The "any other end tag" rule.
bool same_name(const Node *n, const HtmlToken *t) {
  if (!is_html(n)) return false;
  if (t->tag) return n->tag == t->tag;
  return !n->tag && strlen(n->name) == t->name.len && memcmp(n->name, t->name.data, t->name.len) == 0;
}

void e_other(HtmlParser *p, HtmlToken *t) {
  for (int32_t i = p->open_count - 1; i >= 0; i--) {
    Node *n = p->open[i];
    if (same_name(n, t)) {
      generate_implied_end_tags(p, t->tag);
      pop_through_node(p, n);
      return;
    }
    if (is_special(n)) return;
  }
}

void e_in_head(HtmlParser *p, HtmlToken *t) {
  process_in(p, IM_IN_HEAD, t);
}

void e_body(HtmlParser *p, HtmlToken *) {
  if (in_scope(p, TAG_BODY, SCOPE_DEFAULT)) p->mode = IM_AFTER_BODY;
}

void e_html(HtmlParser *p, HtmlToken *t) {
  if (!in_scope(p, TAG_BODY, SCOPE_DEFAULT)) return;
  p->mode = IM_AFTER_BODY;
  reprocess(p, t);
}

void e_block(HtmlParser *p, HtmlToken *t) {
  if (!in_scope(p, static_cast<uint16_t>(t->tag), SCOPE_DEFAULT)) return;
  generate_implied_end_tags(p, 0);
  pop_through_tag(p, static_cast<uint16_t>(t->tag));
}

void e_form(HtmlParser *p, HtmlToken *) {
  if (tag_open(p, TAG_TEMPLATE)) {
    if (!in_scope(p, TAG_FORM, SCOPE_DEFAULT)) return;
    generate_implied_end_tags(p, 0);
    pop_through_tag(p, TAG_FORM);
    return;
  }
  Node *form = p->form;
  p->form = nullptr;
  if (!form || !node_in_scope(p, form, SCOPE_DEFAULT)) return;
  generate_implied_end_tags(p, 0);
  open_remove_at(p, open_index(p, form));
}

void e_p(HtmlParser *p, HtmlToken *) {
  if (!in_scope(p, TAG_P, SCOPE_BUTTON)) insert_html_tag(p, TAG_P);
  close_p_element(p);
}

void e_li(HtmlParser *p, HtmlToken *) {
  if (!in_scope(p, TAG_LI, SCOPE_LIST_ITEM)) return;
  generate_implied_end_tags(p, TAG_LI);
  pop_through_tag(p, TAG_LI);
}

void e_dd_dt(HtmlParser *p, HtmlToken *t) {
  uint16_t tag = static_cast<uint16_t>(t->tag);
  if (!in_scope(p, tag, SCOPE_DEFAULT)) return;
  generate_implied_end_tags(p, tag);
  pop_through_tag(p, tag);
}

void e_heading(HtmlParser *p, HtmlToken *) {
  if (!heading_in_scope(p)) return;
  generate_implied_end_tags(p, 0);
  pop_through_heading(p);
}

void e_formatting(HtmlParser *p, HtmlToken *t) {
  if (!adoption_agency(p, t)) e_other(p, t);
}

void e_applet(HtmlParser *p, HtmlToken *t) {
  uint16_t tag = static_cast<uint16_t>(t->tag);
  if (!in_scope(p, tag, SCOPE_DEFAULT)) return;
  generate_implied_end_tags(p, 0);
  pop_through_tag(p, tag);
  afe_clear_to_marker(p);
}

// An end tag br acts as a br start tag without attributes.
void e_br(HtmlParser *p, HtmlToken *) {
  afe_reconstruct(p);
  insert_html_tag(p, TAG_BR);
  open_pop(p);
  p->frameset_ok = 0;
}

// ---- Tables by tag ----------------------------------------------------------------------

struct RuleRow {
  std::initializer_list<uint16_t> tags;
  Rule rule;
};

using RuleTable = std::array<Rule, TAG_COUNT>;

RuleTable make_table(Rule fallback, std::initializer_list<RuleRow> rows) {
  RuleTable t;
  t.fill(fallback);
  for (const RuleRow &r : rows)
    for (uint16_t tag : r.tags) t[tag] = r.rule;
  return t;
}

const RuleTable &start_rules() {
  static const RuleTable table = make_table(
      s_ordinary,
      {
          {{TAG_HTML}, s_html},
          {{TAG_BASE, TAG_BASEFONT, TAG_BGSOUND, TAG_LINK, TAG_META, TAG_NOFRAMES, TAG_SCRIPT, TAG_STYLE,
            TAG_TEMPLATE, TAG_TITLE},
           s_in_head},
          {{TAG_BODY}, s_body},
          {{TAG_FRAMESET}, s_frameset},
          {{TAG_ADDRESS, TAG_ARTICLE, TAG_ASIDE,   TAG_BLOCKQUOTE, TAG_CENTER,     TAG_DETAILS, TAG_DIALOG,
            TAG_DIR,     TAG_DIV,     TAG_DL,      TAG_FIELDSET,   TAG_FIGCAPTION, TAG_FIGURE,  TAG_FOOTER,
            TAG_HEADER,  TAG_HGROUP,  TAG_MAIN,    TAG_MENU,       TAG_NAV,        TAG_OL,      TAG_P,
            TAG_SEARCH,  TAG_SECTION, TAG_SUMMARY, TAG_UL},
           s_block},
          {{TAG_H1, TAG_H2, TAG_H3, TAG_H4, TAG_H5, TAG_H6}, s_heading},
          {{TAG_PRE, TAG_LISTING}, s_pre},
          {{TAG_FORM}, s_form},
          {{TAG_LI}, s_li},
          {{TAG_DD, TAG_DT}, s_dd_dt},
          {{TAG_PLAINTEXT}, s_plaintext},
          {{TAG_BUTTON}, s_button},
          {{TAG_A}, s_a},
          {{TAG_B, TAG_BIG, TAG_CODE, TAG_EM, TAG_FONT, TAG_I, TAG_S, TAG_SMALL, TAG_STRIKE, TAG_STRONG,
            TAG_TT, TAG_U},
           push_formatting},
          {{TAG_NOBR}, s_nobr},
          {{TAG_APPLET, TAG_MARQUEE, TAG_OBJECT}, s_applet},
          {{TAG_TABLE}, s_table},
          {{TAG_AREA, TAG_BR, TAG_EMBED, TAG_IMG, TAG_KEYGEN, TAG_WBR}, s_void_not_ok},
          {{TAG_INPUT}, s_input},
          {{TAG_PARAM, TAG_SOURCE, TAG_TRACK}, s_void},
          {{TAG_HR}, s_hr},
          {{TAG_IMAGE}, s_image},
          {{TAG_TEXTAREA}, s_textarea},
          {{TAG_XMP}, s_xmp},
          {{TAG_IFRAME}, s_iframe},
          {{TAG_NOEMBED}, s_noembed},
          {{TAG_NOSCRIPT}, s_noscript},
          {{TAG_SELECT}, s_select},
          {{TAG_OPTION}, s_option},
          {{TAG_OPTGROUP}, s_optgroup},
          {{TAG_RB, TAG_RTC}, s_rb_rtc},
          {{TAG_RP, TAG_RT}, s_rp_rt},
          {{TAG_MATH}, s_math},
          {{TAG_SVG}, s_svg},
          {{TAG_CAPTION, TAG_COL, TAG_COLGROUP, TAG_FRAME, TAG_HEAD, TAG_TBODY, TAG_TD, TAG_TFOOT, TAG_TH,
            TAG_THEAD, TAG_TR},
           s_ignore},
      });
  return table;
}

const RuleTable &end_rules() {
  static const RuleTable table = make_table(
      e_other,
      {
          {{TAG_TEMPLATE}, e_in_head},
          {{TAG_BODY}, e_body},
          {{TAG_HTML}, e_html},
          {{TAG_ADDRESS, TAG_ARTICLE, TAG_ASIDE,  TAG_BLOCKQUOTE, TAG_BUTTON,   TAG_CENTER,     TAG_DETAILS,
            TAG_DIALOG,  TAG_DIR,     TAG_DIV,    TAG_DL,         TAG_FIELDSET, TAG_FIGCAPTION, TAG_FIGURE,
            TAG_FOOTER,  TAG_HEADER,  TAG_HGROUP, TAG_LISTING,    TAG_MAIN,     TAG_MENU,       TAG_NAV,
            TAG_OL,      TAG_PRE,     TAG_SEARCH, TAG_SECTION,    TAG_SELECT,   TAG_SUMMARY,    TAG_UL},
           e_block},
          {{TAG_FORM}, e_form},
          {{TAG_P}, e_p},
          {{TAG_LI}, e_li},
          {{TAG_DD, TAG_DT}, e_dd_dt},
          {{TAG_H1, TAG_H2, TAG_H3, TAG_H4, TAG_H5, TAG_H6}, e_heading},
          {{TAG_A, TAG_B, TAG_BIG, TAG_CODE, TAG_EM, TAG_FONT, TAG_I, TAG_NOBR, TAG_S, TAG_SMALL, TAG_STRIKE,
            TAG_STRONG, TAG_TT, TAG_U},
           e_formatting},
          {{TAG_APPLET, TAG_MARQUEE, TAG_OBJECT}, e_applet},
          {{TAG_BR}, e_br},
      });
  return table;
}

void body_characters(HtmlParser *p, HtmlToken *t) {
  if (is_nul_run(t)) return;
  afe_reconstruct(p);
  insert_token_text(p, t);
  if (!is_ws_run(t)) p->frameset_ok = 0;
}

}  // namespace

void mode_in_body(HtmlParser *p, HtmlToken *t) {
  switch (t->type) {
    case TOKEN_CHARACTERS:
      body_characters(p, t);
      break;
    case TOKEN_COMMENT:
      insert_comment(p, t, nullptr);
      break;
    case TOKEN_START_TAG:
      start_rules()[t->tag](p, t);
      break;
    case TOKEN_END_TAG:
      end_rules()[t->tag](p, t);
      break;
    case TOKEN_EOF:
      if (p->template_count) process_in(p, IM_IN_TEMPLATE, t);
      break;
  }
}
