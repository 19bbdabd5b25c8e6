// The steps shorthand grammars share; within the css module only.
#pragma once

#include <string>

#include "css/props.h"

// A run of component values [start, end); start -1 when none.
struct Span {
  int32_t start = -1;
  int32_t end = -1;
};

inline bool has_span(const Span &s) {
  return s.start >= 0;
}

// One value of the longhand's grammar at the cursor; its span remembered.
bool try_longhand(int32_t prop, CssCursor *cur, Span *span);
// Candidates tried in turn, each at most once, until none matches or the
// value is used up; false when none matched.
bool any_order(CssCursor *cur, const int32_t *candidates, int32_t count, Span *spans);
// The longhand parsed from exactly the span, else its initial value.
void set_from_span(Svec *out, int32_t prop, CssValue *items, const Span &span);
void set_initial(Svec *out, int32_t prop);
// The longhand set to a keyword of its list (lower case).
void set_keyword(Svec *out, int32_t prop, const char *name);
// The longhand of a text kind set to the text (copied).
void set_text(Svec *out, int32_t prop, const char *text, size_t len);
// CSS text of values [start, end) without the white space around them.
std::string span_text(const CssValue *items, int32_t start, int32_t end);
// A url token, or a url(), image-set() or *gradient() function.
bool is_image(const CssValue *v);

// The layered and template grammars.
bool parse_background(int32_t shorthand, CssCursor *cur, Svec *out);
bool parse_animation(int32_t shorthand, CssCursor *cur, Svec *out);
bool parse_grid_template(int32_t shorthand, CssCursor *cur, Svec *out);
