// Pointer, keys, selection and scrolling of a shell's page: DOM events for
// its scripts, the browser's default actions, and the page selection.
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core.h"
#include "debug.h"

namespace {

// Modifier bits of the flags argument, the same values field_edit takes: Ctrl+Shift arrives as 3.
constexpr int32_t shift_bit = 1, ctrl_bit = 2, alt_bit = 4, meta_bit = 8;
// Pixels of one arrow-key step. Page moves leave this much of the old view visible: a view of 600
// moves by 560.
constexpr int32_t key_scroll_step = 40;

bool is_element(const Node *n) {
  return n && velt_node_get_type(n) == VELT_ELEMENT;
}

bool named(const Node *n, const char *name) {
  return is_element(n) && strcmp(velt_element_name(n), name) == 0;
}

// An absent attribute matches nothing, so an input without a type is neither a check box nor a
// radio here.
bool attr_ci(const Node *n, const char *attr, const char *value) {
  const char *v = velt_element_get_attr(n, attr);
  return v && strcasecmp(v, value) == 0;
}

bool has_attr(const Node *n, const char *attr) {
  return velt_element_get_attr(n, attr) != nullptr;
}

bool is(const char *name, const char *key) {
  return strcmp(name, key) == 0;
}

// A key's text that types something: first byte 32 or more, not 127.
bool printable(const char *text) {
  // The cast matters where char is signed: UTF-8 lead bytes would be negative there and fail the
  // test. The empty string fails too, since its first byte is 0.
  return text && static_cast<unsigned char>(text[0]) >= 32 && text[0] != 127;
}

// Only y is shifted from view to page: at scroll 300 the view row 20 is page row 320. The points
// given to hit tests, events and selections use this.
float page_y(const Shell *shell, int32_t y) {
  return static_cast<float>(y + shell->scroll_y);
}

// The element at the view point, NULL when none.
Node *hit(Shell *shell, int32_t x, int32_t y) {
  return shell->doc ? velt_hit_test(shell->doc, static_cast<float>(x), page_y(shell, y)) : nullptr;
}

int32_t fire(Shell *shell, Node *target, const char *type, const char *detail, int32_t flags, int32_t x,
             int32_t y) {
  return shell_fire_event(shell->doc, target, type, detail, flags, static_cast<float>(x), page_y(shell, y));
}

// A separate road from fire, because shell_fire_event sends 0 for the buttons, while a drag has to
// report the one held.
int32_t fire_buttons(Shell *shell, Node *target, const char *type, int32_t buttons, int32_t x, int32_t y) {
  if (!shell->doc) return 0;
  ScriptEvent event{};
  event.type = type;
  event.x = static_cast<float>(x);
  event.y = page_y(shell, y);
  event.buttons = buttons;
  return velt_script_event(shell->doc, target, &event);
}

// The walk of element_closest: slot, else parent, else shadow host.
Node *walk_up(const Node *n) {
  // The slot comes before the parent, so a slotted node climbs through the shadow tree that
  // displays it and not straight to the host.
  if (Node *slot = velt_assigned_slot(n)) return slot;
  if (Node *parent = velt_node_parent(n)) return parent;
  return velt_shadow_host(n);
}

// The nearest ancestor-or-self element of that name holding attr.
Node *closest_with(Node *node, const char *name, const char *attr) {
  for (Node *n = node; n; n = walk_up(n)) {
    if (!is_element(n)) {
      // A node that is no element is passed over only if it has a shadow host, which is how the
      // walk leaves a shadow tree. Any other one ends the search, even when the walk starts there.
      if (!velt_shadow_host(n)) return nullptr;
      continue;
    }
    if (strcmp(velt_element_name(n), name) == 0 && (!attr || has_attr(n, attr))) return n;
  }
  return nullptr;
}

Node *link_of(Node *node) {
  return closest_with(node, "a", "href");
}

// The reference resolved against the page (the text itself when it does not
// resolve), cut to size.
void put_url(Shell *shell, const char *ref, char *out, size_t size) {
  // The resolved URL is new text and is freed here. A size of 0 leaves out untouched; otherwise
  // snprintf cuts the text and ends it with a NUL.
  char *url = velt_url_resolve(shell->url, ref);
  if (size) snprintf(out, size, "%s", url ? url : ref);
  free(url);
}

void clear(char *out, size_t size) {
  if (size) out[0] = '\0';
}

// The target of key events. Without a focus it searches the document, so callers check doc first.
Node *body_or_focus(Shell *shell) {
  return shell->focus ? shell->focus : find_element(shell->doc, "body");
}

// A focused frame counts only while it has a child shell; without one the keys stay with this
// shell.
ShellFrame *keyboard_frame(Shell *shell) {
  ShellFrame *f = shell->focus_frame;
  return f && f->shell ? f : nullptr;
}

void touch_frame(ShellFrame *f) {
  f->dirty = 1;
  fetch_wake();
}

// --- clicks -----------------------------------------------------------------

// A press while the popup is open: page it, choose a row, or close it.
void click_popup(Shell *shell, int32_t x, int32_t y) {
  if (!popup_inside(shell, x, y)) {
    popup_close(shell);
    return;
  }
  // The strip at the right edge pages instead of choosing: with popup_x 100, popup_w 200 and
  // popup_bar_w 12 it starts at x 287. The upper half of the popup pages up, the lower half down.
  if (x >= shell->popup_x + shell->popup_w - shell->popup_bar_w - 1) {
    int32_t page = shell->popup_h - 2;
    bool up = y < shell->popup_y + shell->popup_h / 2;
    popup_set_scroll(shell, shell->popup_scroll + (up ? -page : page));
    return;
  }
  int32_t row = popup_row_at(shell, x, y);
  // Mask 3 covers group labels (1) and disabled rows (2). A press on them does nothing, and the
  // popup stays open.
  if (row >= 0 && row < shell->popup_count && !(shell->popup_rows[row].flags & 3)) popup_choose(shell, row);
}

// The caret of a pressed text field; Shift extends the field's selection.
void place_caret(Shell *shell, Node *field, int32_t x, int32_t y, int32_t flags) {
  int32_t len = static_cast<int32_t>(strlen(field_value(field)));
  int32_t offset = velt_field_offset(shell->doc, field, static_cast<float>(x), page_y(shell, y));
  // The offset can be negative when the point gives none (shell_select_to tests for that); the
  // clamp turns it into 0.
  offset = std::clamp(offset, 0, len);
  // Focus and anchor are read before shell_set_focus, which overwrites both. With the anchor at 2
  // and a Shift press at 7, that call leaves 7 and 7; putting the anchor back makes the range 2 to
  // 7.
  bool had = shell->focus == field;
  int32_t anchor = shell->anchor;
  shell_set_focus(shell, field, offset);
  if ((flags & shift_bit) && had) {
    shell->anchor = anchor;
    velt_set_focus_range(shell->doc, field, anchor, offset);
  }
}

// A check box or radio change of a press, to undo when "click" is cancelled.
struct Toggle {
  int kind = 0;  // 0 none, 1 check box, 2 radio
  Node *target = nullptr;
  bool was_checked = false;
  Node *previous = nullptr;  // the radio group's choice before the press
};

void set_checked(Node *n, bool on) {
  if (on)
    velt_element_set_attr(n, "checked", "");
  else
    velt_element_remove_attr(n, "checked");
}

// Climbs by parents alone, not through slots or shadow hosts, so a radio group outside a form
// stays within its own tree.
Node *tree_top(Node *n) {
  while (Node *p = velt_node_parent(n)) n = p;
  return n;
}

// Unchecks the target's radio group: the last of them that was checked.
Node *clear_radio_group(Node *target) {
  const char *name = velt_element_get_attr(target, "name");
  Node *previous = nullptr;
  // A radio without a name is a group of its own. Returning the target when it was checked lets
  // undo_toggle leave it checked.
  if (!name) return has_attr(target, "checked") ? target : nullptr;
  Node *scope = form_of(target);
  if (!scope) scope = tree_top(target);
  // The walk includes the target itself. If that was the checked one, it is cleared here and
  // returned as previous, and toggle_control checks it again.
  for (Node *n = scope; n; n = tree_next(n, scope)) {
    if (!named(n, "input") || !attr_ci(n, "type", "radio") || !has_attr(n, "checked")) continue;
    const char *other = velt_element_get_attr(n, "name");
    if (!other || strcmp(other, name) != 0) continue;
    velt_element_remove_attr(n, "checked");
    previous = n;
  }
  return previous;
}

Toggle toggle_control(Node *target) {
  Toggle t;
  // Kind 0 means nothing was changed, and click_page then goes on to the default action.
  if (!named(target, "input") || !has_attr(target, "type") || has_attr(target, "disabled")) return t;
  t.target = target;
  t.was_checked = has_attr(target, "checked");
  if (attr_ci(target, "type", "checkbox")) {
    t.kind = 1;
    set_checked(target, !t.was_checked);
  } else if (attr_ci(target, "type", "radio")) {
    t.kind = 2;
    t.previous = clear_radio_group(target);
    set_checked(target, true);
  }
  return t;
}

void undo_toggle(const Toggle &t) {
  if (t.kind == 1) set_checked(t.target, t.was_checked);
  if (t.kind != 2) return;
  // With A checked and a press on B, previous is A: B is unchecked and A checked again. When the
  // target was already the group's choice, previous equals the target and it simply stays checked.
  if (t.previous != t.target) velt_element_remove_attr(t.target, "checked");
  if (t.previous) set_checked(t.previous, true);
}

// A list box's choice moves to the next enabled option, else the first.
void step_list_box(Shell *shell, Node *select) {
  if (has_attr(select, "disabled")) return;
  PopupRow *rows = nullptr;
  int32_t count = popup_rows(select, &rows);
  int32_t current = popup_row_of(rows, count, select_chosen(select));
  int32_t next = popup_step(rows, count, current, "ArrowDown", 1);
  // When ArrowDown brings no later row, as at the last option, Home wraps the choice round to the
  // start.
  if (next <= current) next = popup_step(rows, count, current, "Home", 1);
  if (next >= 0 && next < count) select_option(shell, select, rows[next].option);
  free(rows);
}

// The first "summary" child of its "details" parent, or NULL.
Node *details_of(Node *summary) {
  Node *details = velt_node_parent(summary);
  if (!named(details, "details")) return nullptr;
  for (Node *c = velt_node_first_child(details); c; c = velt_node_next_sibling(c))
    if (named(c, "summary")) return c == summary ? details : nullptr;
  return nullptr;
}

// A link on the way from the node up to (not including) the summary.
bool link_below(Node *node, const Node *summary) {
  for (Node *n = node; n && n != summary; n = walk_up(n))
    if (named(n, "a") && has_attr(n, "href")) return true;
  return false;
}

bool toggle_details(Shell *shell, Node *target) {
  Node *summary = element_closest(target, "summary");
  Node *details = summary ? details_of(summary) : nullptr;
  // A link inside the summary wins over toggling: false lets default_action go on and follow the
  // link.
  if (!details || link_below(target, summary)) return false;
  if (has_attr(details, "open"))
    velt_element_remove_attr(details, "open");
  else
    velt_element_set_attr(details, "open", "");
  // The event goes out before the relayout, so that the same relayout also covers what its
  // handlers changed in the document.
  shell_fire_event(shell->doc, details, "toggle", nullptr, 0, 0, 0);
  shell_relayout(shell);
  return true;
}

bool submit_button(Shell *shell, Node *target) {
  Node *button = element_closest(target, "button");
  Node *form = button ? form_of(button) : nullptr;
  const char *type = button ? velt_element_get_attr(button, "type") : nullptr;
  // A button without a type submits. Types such as "button" or "reset" give false, and the press
  // may still toggle a details element or follow a link around the button.
  if (!form || (type && strcasecmp(type, "submit") != 0)) return false;
  shell_form_submit(shell, form, button);
  return true;
}

// A "_top" or "_parent" link of a frame: asked of that shell, or refused.
void follow_out_of_frame(Shell *shell, const char *href, bool top) {
  if (starts_ci(href, "javascript:")) return;
  char *url = velt_url_resolve(shell->url, href);
  // The frame may navigate an outer shell only when bit 1 of its sandbox is set and its own URL
  // check accepts the address.
  if (!url || !(shell->sandbox & 1) || !shell_url_allowed(shell, url)) {
    debug(1, "not from this frame: %s", url ? url : href);
    free(url);
    return;
  }
  Shell *dest = top ? top_shell(shell) : shell->parent;
  // The outer shell takes over url, so the old request is freed first and url is not freed here.
  // The parent exists, because follow_link calls this only for a shell that has one.
  free(dest->nav_url);
  dest->nav_url = url;
  dest->nav_replace = 0;
  dest->nav_by_page = 1;
}

// An absent or empty target and the three names below stay in the existing shells; "_blank" or a
// name such as "results" asks for another window.
bool names_other_window(const char *target) {
  return target && *target && strcasecmp(target, "_self") != 0 && strcasecmp(target, "_top") != 0 &&
         strcasecmp(target, "_parent") != 0;
}

void follow_link(Shell *shell, Node *link) {
  const char *href = velt_element_get_attr(link, "href");
  const char *target = velt_element_get_attr(link, "target");
  // The base element's target is looked up only inside a frame, and only when the link has no
  // target attribute of its own.
  if (!target && shell->parent) {
    Node *base = find_element(shell->doc, "base");
    target = base ? velt_element_get_attr(base, "target") : nullptr;
  }
  bool top = target && strcasecmp(target, "_top") == 0;
  if (shell->parent && (top || (target && strcasecmp(target, "_parent") == 0))) {
    follow_out_of_frame(shell, href, top);
    return;
  }
  if (starts_ci(href, "javascript:")) return;
  // Without the host's open_window, a link meant for another window is followed in this shell. In
  // a top-level shell "_top" and "_parent" also end in the plain navigation below.
  if (shell->host.open_window && names_other_window(target)) {
    char *url = velt_url_resolve(shell->url, href);
    if (url)
      shell_open_window(shell, url);
    else
      shell_follow_link(shell, href, 0);
    free(url);
    return;
  }
  shell_follow_link(shell, href, 0);
}

// The browser's action for a press that scripts left alone.
void default_action(Shell *shell, Node *target) {
  // A text field was already handled by place_caret; going on would drop the focus just given.
  if (target && is_text_field(target)) return;
  if (target && is_dropdown_select(target) && !has_attr(target, "disabled")) {
    if (!shell->press_prevented) {
      shell_set_focus(shell, target, 0);
      // This only asks for the popup. shell_click opens it once shell_after_input has run, so that
      // it is built from the page as the scripts left it.
      shell->popup_want = target;
    }
    // Set even when "mousedown" was cancelled: it keeps shell_select_start from beginning a text
    // selection with this press.
    shell->click_taken = 1;
    return;
  }
  // A press on anything but a text field or an enabled drop-down takes the focus away, and
  // shell_set_focus fires "blur" if an element had it.
  shell_set_focus(shell, nullptr, 0);
  if (!target) return;
  Node *form = form_of(target);
  if (named(target, "input") && form &&
      (attr_ci(target, "type", "submit") || attr_ci(target, "type", "image"))) {
    shell_form_submit(shell, form, target);
  } else if (named(target, "select")) {
    // A disabled drop-down also gets here, and step_list_box leaves it unchanged.
    step_list_box(shell, target);
  } else if (!submit_button(shell, target) && !toggle_details(shell, target)) {
    if (Node *link = link_of(target)) follow_link(shell, link);
  }
}

bool media_click(Shell *shell, Node *target, int32_t x, int32_t y) {
  Node *media = element_closest(target, "video");
  if (!media) media = element_closest(target, "audio");
  return media && velt_media_click(media, static_cast<float>(x), page_y(shell, y));
}

// The press in this shell's own page.
void click_page(Shell *shell, int32_t x, int32_t y, int32_t flags) {
  Node *target = hit(shell, x, y);
  Toggle toggle;
  if (target) {
    fire(shell, target, "pointerdown", nullptr, flags, x, y);
    // The result is kept in the shell because it outlives this call: it stops the caret, the popup
    // and the selection a later shell_select_start would begin.
    shell->press_prevented = fire(shell, target, "mousedown", nullptr, flags, x, y);
    // Remembers which document took the press, so that shell_release and the moves of a drag are
    // not sent to a page that replaced it.
    shell->press_doc = shell->doc;
    if (!shell->press_prevented && is_text_field(target)) place_caret(shell, target, x, y, flags);
    // The control changes before "click" fires, so that the handlers see the new state. That is
    // why a cancelled click has to undo it.
    toggle = toggle_control(target);
  }
  // "click" goes out with the press itself; "pointerup" and "mouseup" follow later from
  // shell_release.
  if (target && fire(shell, target, "click", nullptr, flags, x, y)) {
    undo_toggle(toggle);
    if (toggle.kind) shell_relayout(shell);
    return;
  }
  if (toggle.kind) {
    shell_set_focus(shell, nullptr, 0);
    // Pressing a radio that was already checked changes nothing, so no "input" or "change" is
    // fired for it.
    if (!(toggle.kind == 2 && toggle.was_checked)) shell_input_changed(shell, target);
    shell_relayout(shell);
    return;
  }
  // A navigation already asked for, say by a click handler, takes the place of the default action.
  if (shell->nav_url) return;
  if (target && media_click(shell, target, x, y)) return;
  default_action(shell, target);
}

// --- keys -------------------------------------------------------------------

int32_t popup_page(const Shell *shell) {
  // Rows in a view at the average row height, less one so that a row of context stays: 40 rows,
  // popup_h 200 and popup_content_h 800 give 8000 / 801, about 9, so 8. The added 1 prevents a
  // division by zero.
  int32_t page = shell->popup_count * shell->popup_h / (shell->popup_content_h + 1) - 1;
  return std::max(page, 1);
}

int32_t popup_key(Shell *shell, const char *name, const char *text, int32_t flags) {
  // Ctrl and Meta combinations close the popup and count as not used, so that the caller can still
  // act on them.
  if (flags & (ctrl_bit | meta_bit)) {
    popup_close(shell);
    return 0;
  }
  if (is(name, "Escape")) {
    popup_close(shell);
    return 1;
  }
  bool choose = is(name, "Enter") || is(name, "Tab") || is(name, "F4") ||
                (is(name, " ") && !typeahead_space(shell, name));
  // Alt with a vertical arrow takes the highlighted row, as Enter does; Alt with other keys closes
  // the popup without choosing. F4 was accepted above and does not get here.
  if (!choose && (flags & alt_bit)) {
    if (!is(name, "ArrowDown") && !is(name, "ArrowUp")) {
      popup_close(shell);
      return 0;
    }
    choose = true;
  }
  if (choose) {
    popup_choose(shell, shell->popup_hot);
    return 1;
  }
  int32_t hot = shell->popup_hot;
  // Movement keys come first. Text is searched only if the key moved nothing, so a key is not used
  // twice.
  int32_t next = popup_step(shell->popup_rows, shell->popup_count, hot, name, popup_page(shell));
  if (next == hot && printable(text))
    next = typeahead_find(shell, shell->popup_rows, shell->popup_count, hot, text);
  // Only the highlight moves; the select keeps its option until popup_choose. Returning 1 even
  // without a move keeps other keys from the page while the popup is open.
  if (next != hot && next >= 0) popup_highlight(shell, next, 1);
  return 1;
}

// Arrow, page and letter keys move a select's choice without a popup.
void move_choice(Shell *shell, Node *select, const char *name, const char *text) {
  PopupRow *rows = nullptr;
  int32_t count = popup_rows(select, &rows);
  int32_t current = popup_row_of(rows, count, select_chosen(select));
  // Without a popup there is no page of rows to move by, so PageUp and PageDown keep the current
  // row.
  int32_t next =
      is(name, "PageUp") || is(name, "PageDown") ? current : popup_step(rows, count, current, name, 1);
  if (next == current && printable(text)) next = typeahead_find(shell, rows, count, current, text);
  // The row can be -1, as when the select has no matching option; the bounds test keeps it from
  // being used as an index.
  if (next >= 0 && next < count) select_option(shell, select, rows[next].option);
  free(rows);
}

// Keys that ask for a drop-down's popup: 1 asked, 0 not used, -1 neither.
int32_t dropdown_key(Shell *shell, const char *name, int32_t flags) {
  bool want;
  if (is(name, "F4"))
    want = true;
  else if (flags & alt_bit)
    want = is(name, "ArrowDown") || is(name, "ArrowUp");
  else
    want = is(name, "Enter") || (is(name, " ") && !typeahead_space(shell, name));
  if (want) {
    // As with a press, the popup is opened later: shell_key calls popup_open after the key has
    // been handled.
    shell->popup_want = shell->focus;
    return 1;
  }
  // Alt with another key is left unused; without Alt, -1 tells select_key to let the key move the
  // choice.
  return flags & alt_bit ? 0 : -1;
}

int32_t select_key(Shell *shell, const char *name, const char *text, int32_t flags) {
  Node *select = shell->focus;
  if (flags & (ctrl_bit | meta_bit)) return 0;
  if (is(name, "Escape")) {
    shell_set_focus(shell, nullptr, 0);
    return 1;
  }
  // A disabled select swallows its keys, but Escape above can still take the focus away from it.
  if (has_attr(select, "disabled")) return 1;
  if (is_dropdown_select(select)) {
    int32_t asked = dropdown_key(shell, name, flags);
    if (asked >= 0) return asked;
  } else if (flags & alt_bit) {
    return 0;
  }
  move_choice(shell, select, name, text);
  return 1;
}

// The page keys with nothing focused: how each moves the scroll offset.
enum class Move { by, by_view, top, bottom };
// The sign counts only for by and by_view; top and bottom set the offset outright.
const struct {
  const char *name;
  Move move;
  int32_t sign;
} scroll_keys[] = {
    {"ArrowDown", Move::by, 1}, {"ArrowUp", Move::by, -1},     {"PageDown", Move::by_view, 1},
    {" ", Move::by_view, 1},    {"PageUp", Move::by_view, -1}, {"Home", Move::top, 0},
    {"End", Move::bottom, 0},
};

// 2 when the key scrolled, 1 for history, 0 not used.
int32_t page_key(Shell *shell, const char *name, int32_t flags) {
  // Home and End work with the modifiers too, so Ctrl+Home also goes to the top. Other keys with
  // Ctrl, Alt or Meta are left unused.
  if ((flags & (ctrl_bit | alt_bit | meta_bit)) && !is(name, "Home") && !is(name, "End")) return 0;
  for (const auto &k : scroll_keys) {
    if (!is(name, k.name)) continue;
    // The offsets set in this loop may lie outside the page, for example above the top or, for
    // End, at the full content height. unfocused_key relies on shell_apply_scroll to clamp them.
    if (k.move == Move::by) shell->scroll_y += k.sign * key_scroll_step;
    if (k.move == Move::by_view) shell->scroll_y += k.sign * (shell->view_h - key_scroll_step);
    if (k.move == Move::top) shell->scroll_y = 0;
    if (k.move == Move::bottom) shell->scroll_y = shell_px(shell->content_h);
    return 2;
  }
  if (!is(name, "Backspace")) return 0;
  shell_history_go(shell, -1);
  return 1;
}

int32_t unfocused_key(Shell *shell, const char *name, int32_t flags) {
  int32_t result = page_key(shell, name, flags);
  int32_t changed = shell_after_input(shell);
  shell_apply_scroll(shell);
  // A result of 2 promises that the key merely scrolled. If the scripts or a pending action
  // changed something as well, it drops to 1; a key that was not used stays 0.
  return changed && result ? 1 : result;
}

int32_t field_key(Shell *shell, const char *name, const char *text, int32_t flags) {
  Node *focus = shell->focus;
  Node *form = form_of(focus);
  // Enter submits the form without a submitter. In a textarea it goes on to field_edit instead.
  if (is(name, "Enter") && form && !named(focus, "textarea")) {
    shell_form_submit(shell, form, nullptr);
    return 1;
  }
  if (is(name, "Escape")) {
    shell_set_focus(shell, nullptr, 0);
    return 1;
  }
  // Only text fields are edited: typing at a focused button changes nothing.
  int32_t edit = is_text_field(focus)
                     ? field_edit(shell->doc, focus, &shell->anchor, &shell->caret, name, text, flags)
                     : 0;
  // An unused plain key is still reported as taken, while one with Ctrl, Alt or Meta is given back
  // to the caller.
  if (edit == 0) return flags & (ctrl_bit | alt_bit | meta_bit) ? 0 : 1;
  // Needed for a result of 1 as well, where only the caret or selection moved; "input" is reserved
  // for a changed value.
  velt_set_focus_range(shell->doc, focus, shell->anchor, shell->caret);
  if (edit == 2) shell_fire_event(shell->doc, focus, "input", nullptr, 0, 0, 0);
  return 1;
}

int32_t page_keys(Shell *shell, const char *name, const char *text, int32_t flags) {
  // While the popup is open it takes the key first, and the page's scripts get no "keydown".
  if (popup_update(shell)) {
    int32_t result = popup_key(shell, name, text, flags);
    shell_after_input(shell);
    return result;
  }
  if (!shell->doc) return 0;
  // A cancelled "keydown", or a navigation waiting after it, ends the key here. The focus is read
  // again below because a handler may have moved it.
  if (shell_fire_event(shell->doc, body_or_focus(shell), "keydown", name, flags, 0, 0) || shell->nav_url) {
    shell_after_input(shell);
    return 1;
  }
  if (!shell->focus) return unfocused_key(shell, name, flags);
  int32_t result = named(shell->focus, "select") ? select_key(shell, name, text, flags)
                                                 : field_key(shell, name, text, flags);
  shell_after_input(shell);
  return result;
}

// --- selection --------------------------------------------------------------

void word_around(const char *v, int32_t len, int32_t pos, int32_t *anchor, int32_t *caret) {
  auto word_at = [&](int32_t i) { return i < len && word_byte(static_cast<unsigned char>(v[i])); };
  // A position just behind a word counts as inside it: in "foo bar" position 3 is the blank, so
  // pos steps back to 2 and the range is 0 to 3.
  if (!word_at(pos) && pos > 0 && word_at(pos - 1)) --pos;
  // The range grows over bytes of the same kind, so a press between words selects the gap: in "a
  // b" position 2 gives 1 to 3. Line feeds stop it either way.
  bool kind = word_at(pos);
  int32_t a = pos, c = pos;
  while (a > 0 && v[a - 1] != '\n' && word_at(a - 1) == kind) --a;
  while (c < len && v[c] != '\n' && word_at(c) == kind) ++c;
  *anchor = a;
  *caret = c;
}

// A press in the focused text field: word, line or caret selection.
int32_t select_in_field(Shell *shell, int32_t mode) {
  Node *field = shell->focus;
  const char *v = field_value(field);
  int32_t len = static_cast<int32_t>(strlen(v));
  // The value may have become shorter since the caret was set, so the caret is held within it
  // before it is used as an index.
  int32_t pos = std::clamp(shell->caret, 0, len);
  shell->field_drag = 1;
  // Mode 0 keeps the caret the press has placed, 1 takes a word, and 2 or more takes the line in a
  // textarea or the whole value of a one-line field.
  if (mode == 1) {
    word_around(v, len, pos, &shell->anchor, &shell->caret);
  } else if (mode >= 2 && named(field, "textarea")) {
    // The line feed stays out of the range: in "ab\ncd" position 4 gives 3 to 5, the end of the
    // text, as no line feed follows.
    shell->anchor = line_start(v, pos);
    const char *lf = static_cast<const char *>(memchr(v + pos, '\n', static_cast<size_t>(len - pos)));
    shell->caret = lf ? static_cast<int32_t>(lf - v) : len;
  } else if (mode >= 2) {
    shell->anchor = 0;
    shell->caret = len;
  }
  velt_set_focus_range(shell->doc, field, shell->anchor, shell->caret);
  return 1;
}

void selection_points(const Shell *shell, float pts[4]) {
  pts[0] = shell->sel_from[0];
  pts[1] = shell->sel_from[1];
  pts[2] = shell->sel_to[0];
  pts[3] = shell->sel_to[1];
}

double busy_start() {
  return shell_clock();
}

void busy_end(Shell *shell, double start, const char *what) {
  debug_busy(what, shell->url, shell_clock() - start);
}

}  // namespace

extern "C" {

void shell_set_focus(Shell *shell, Node *element, int32_t caret) {
  Node *previous = shell->focus;
  // The new state is complete before any event fires, so handlers of "blur" and "focus" already
  // see the new focus. Both offsets become equal, which drops any range.
  shell->caret = shell->anchor = caret;
  shell->focus = element;
  shell->field_drag = 0;
  if (shell->doc) velt_set_focus(shell->doc, element, caret);
  // Focusing the same element again only moves the caret; no events are fired.
  if (element == previous) return;
  if (previous) shell_fire_event(shell->doc, previous, "blur", nullptr, 0, 0, 0);
  if (element) shell_fire_event(shell->doc, element, "focus", nullptr, 0, 0, 0);
}

Node *element_at(Shell *shell, int32_t x, int32_t y) {
  if (!shell->doc) return nullptr;
  Node *el = hit(shell, x, y);
  return el ? el : find_element(shell->doc, "html");
}

Node *element_closest(Node *node, const char *name) {
  return closest_with(node, name, nullptr);
}

int32_t is_text_field(const Node *node) {
  if (named(node, "textarea")) return 1;
  if (!named(node, "input")) return 0;
  const char *type = velt_element_get_attr(node, "type");
  // An input without a type is a text field, while types outside the list, such as "date" or
  // "checkbox", are not.
  if (!type) return 1;
  for (const char *t : {"text", "search", "email", "url", "password", "number", "tel"})
    if (strcasecmp(type, t) == 0) return 1;
  return 0;
}

int32_t is_dropdown_select(const Node *node) {
  if (!named(node, "select") || has_attr(node, "multiple")) return 0;
  const char *size = velt_element_get_attr(node, "size");
  // Text that is no number reads as 0 and so still means a drop-down; a size of 2 or more makes a
  // list box.
  return !size || strtol(size, nullptr, 10) < 2;
}

void shell_pointer_move(Shell *shell, Node *element, int32_t x, int32_t y, int32_t buttons) {
  fire_buttons(shell, element, "pointermove", buttons, x, y);
  fire_buttons(shell, element, "mousemove", buttons, x, y);
  shell_after_input(shell);
}

int32_t selection_update(Shell *shell) {
  // A selection belongs to the document it was made in. Once the shell shows another one it counts
  // as empty, without having been cleared.
  if (!shell->sel_doc || shell->sel_doc != shell->doc) return 0;
  // A negative count marks the rectangles as stale; whatever changes the selection sets -1, and
  // the next call here computes them again.
  if (shell->sel_rect_count >= 0) return shell->sel_rect_count;
  float pts[4];
  selection_points(shell, pts);
  int32_t n = velt_select(shell->doc, pts, shell->sel_mode, shell->sel_rects, shell->sel_rect_cap);
  // velt_select reports how many rectangles there are, even beyond the capacity. With room for 8
  // and an answer of 20, the buffer grows to 20 times 4 floats and a second call fills it.
  if (n > shell->sel_rect_cap) {
    float *grown =
        static_cast<float *>(realloc(shell->sel_rects, static_cast<size_t>(n) * 4 * sizeof(float)));
    if (!grown) {
      // A failed realloc leaves the old block allocated, so it is freed here. The stored count of
      // 0 prevents another attempt until the selection changes.
      free(shell->sel_rects);
      shell->sel_rects = nullptr;
      shell->sel_rect_cap = 0;
      shell->sel_rect_count = 0;
      return 0;
    }
    shell->sel_rects = grown;
    shell->sel_rect_cap = n;
    n = velt_select(shell->doc, pts, shell->sel_mode, shell->sel_rects, shell->sel_rect_cap);
  }
  shell->sel_rect_count = std::min(n, shell->sel_rect_cap);
  return shell->sel_rect_count;
}

int32_t word_byte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c >= 0x80;
}

// In "foo  bar" from 5 it goes back over the blanks to 3, then over the word to 0.
int32_t word_start(const char *text, int32_t pos) {
  auto word = [&](int32_t i) { return word_byte(static_cast<unsigned char>(text[i])); };
  while (pos > 0 && !word(pos - 1)) --pos;
  while (pos > 0 && word(pos - 1)) --pos;
  return pos;
}

// In "foo  bar" from 3 it passes the blanks to 5, then the word to 8, which is also the end of the
// text.
int32_t word_end(const char *text, int32_t len, int32_t pos) {
  auto word = [&](int32_t i) { return word_byte(static_cast<unsigned char>(text[i])); };
  while (pos < len && !word(pos)) ++pos;
  while (pos < len && word(pos)) ++pos;
  return pos;
}

int32_t utf8_next(const char *text, int32_t len, int32_t pos) {
  if (pos >= len) return len;
  // Steps over the first byte, then over continuation bytes (binary 10xxxxxx), so a two-byte
  // character at 0 gives 2. Text cut within a character stops at len.
  ++pos;
  while (pos < len && (static_cast<unsigned char>(text[pos]) & 0xc0) == 0x80) ++pos;
  return pos;
}

int32_t line_start(const char *text, int32_t pos) {
  while (pos > 0 && text[pos - 1] != '\n') --pos;
  return pos;
}

void shell_click(Shell *shell, int32_t x, int32_t y, int32_t flags) {
  double start = busy_start();
  debug(2, "click %d,%d (scroll %d)", x, y, shell->scroll_y);
  // A count rather than a flag, held above zero until the popup has been opened, so that scripts
  // and requests run by this press fall within it.
  shell->activation += 1;
  // The press state starts afresh here. shell_select_start, shell_select_to and shell_release read
  // it afterwards, so they belong after this call.
  shell->click_taken = 0;
  shell->press_doc = nullptr;
  shell->press_prevented = 0;
  int32_t fx = 0, fy = 0;
  if (popup_update(shell)) {
    click_popup(shell, x, y);
    shell->click_taken = 1;
  } else if (ShellFrame *f = frame_at(shell, x, y, &fx, &fy)) {
    shell_set_focus(shell, nullptr, 0);
    frame_focus(shell, f);
    shell_click(f->shell, fx, fy, flags);
    touch_frame(f);
  } else {
    frame_focus(shell, nullptr);
    click_page(shell, x, y, flags);
  }
  shell_after_input(shell);
  popup_open(shell);
  shell->activation -= 1;
  // The press may have changed the page's height, so the scroll offset is clamped again at the
  // end.
  shell_apply_scroll(shell);
  busy_end(shell, start, "a click");
}

int32_t shell_release(Shell *shell, int32_t x, int32_t y, int32_t flags) {
  if (!shell->press_doc) return 0;
  bool replaced = shell->press_doc != shell->doc;
  // Cleared at once, so that a second release without a new press reports nothing.
  shell->press_doc = nullptr;
  if (replaced) return 1;  // the press's page is gone: nothing to tell, repaint
  // The events go to the element under the release point, which need not be the one that was
  // pressed.
  Node *target = element_at(shell, x, y);
  if (!target) return 0;
  fire(shell, target, "pointerup", nullptr, flags, x, y);
  fire(shell, target, "mouseup", nullptr, flags, x, y);
  return shell_after_input(shell);
}

// Returns 1 over a link with its URL in link, 2 over a text field, else 0. Over a frame the child
// shell answers in its own coordinates.
int32_t shell_hover(Shell *shell, int32_t x, int32_t y, char *link, size_t size) {
  // Repeated calls for the same point still give the answer but fire no move events.
  bool moved = x != shell->hover_x || y != shell->hover_y;
  shell->hover_x = x;
  shell->hover_y = y;
  clear(link, size);
  int32_t fx = 0, fy = 0;
  if (popup_update(shell)) {
    popup_hover(shell, x, y);
    if (popup_inside(shell, x, y)) return 0;
  } else if (ShellFrame *f = frame_at(shell, x, y, &fx, &fy)) {
    return shell_hover(f->shell, fx, fy, link, size);
  }
  if (!shell->doc) return 0;
  Node *el = element_at(shell, x, y);
  int32_t result = is_text_field(el) ? 2 : 0;
  if (Node *a = link_of(el)) {
    put_url(shell, velt_element_get_attr(a, "href"), link, size);
    result = 1;
  }
  if (moved) shell_pointer_move(shell, el, x, y, 0);
  return result;
}

void shell_scroll(Shell *shell, int32_t dy) {
  debug(3, "scroll %+d", dy);
  if (popup_update(shell)) {
    // Over the popup the wheel moves its rows, and the highlight then follows the row now under
    // the pointer. Anywhere else it closes the popup and scrolls what lies beneath.
    if (popup_inside(shell, shell->popup_px, shell->popup_py)) {
      popup_set_scroll(shell, shell->popup_scroll + dy);
      popup_hover(shell, shell->popup_px, shell->popup_py);
      return;
    }
    popup_close(shell);
  }
  int32_t fx = 0, fy = 0;
  if (ShellFrame *f = frame_at(shell, shell->hover_x, shell->hover_y, &fx, &fy)) {
    Shell *child = f->shell;
    int32_t before = child->scroll_y;
    char link[8];
    // The child scrolls at its own hover_x and hover_y, so the pointer has to be told to it first.
    // The link text is not used.
    shell_hover(child, fx, fy, link, sizeof link);
    shell_scroll(child, dy);
    if (child->scroll_y != before) touch_frame(f);
    return;
  }
  Node *scrolled = shell->doc ? velt_scroll_wheel(shell->doc, static_cast<float>(shell->hover_x),
                                                  page_y(shell, shell->hover_y), 0, static_cast<float>(dy))
                              : nullptr;
  if (scrolled) {
    // The element has already scrolled; while the page is loading its scripts are just not told.
    if (shell->load_state != 0) return;
    shell_fire_event(shell->doc, scrolled, "scroll", nullptr, 0, 0, 0);
    shell_after_input(shell);
    return;
  }
  // Added as double, so that a large dy cannot overflow the 32-bit offset before shell_px limits
  // it.
  shell->scroll_y = shell_px(static_cast<double>(shell->scroll_y) + dy);
  shell_apply_scroll(shell);
}

int32_t shell_key(Shell *shell, const char *name, const char *text, int32_t flags) {
  ShellFrame *f = keyboard_frame(shell);
  // The innermost focused frame is asked first, and a key it does not use comes back to this
  // shell. An open popup of this shell goes before its frames.
  if (f && !popup_update(shell) && shell_key(f->shell, name, text, flags)) {
    touch_frame(f);
    return 1;
  }
  double start = busy_start();
  shell->activation += 1;
  debug(2, "key %s%s%s%s", flags & ctrl_bit ? "Ctrl+" : "", flags & alt_bit ? "Alt+" : "",
        flags & shift_bit ? "Shift+" : "", name);
  int32_t result = page_keys(shell, name, text, flags);
  popup_open(shell);
  shell->activation -= 1;
  busy_end(shell, start, "a key");
  return result;
}

int32_t shell_key_up(Shell *shell, const char *name, int32_t flags) {
  // Goes down to the shell that holds the keyboard, stopping at one with an open popup, whose page
  // then gets no "keyup".
  Shell *s = shell;
  while (!popup_update(s) && keyboard_frame(s)) s = keyboard_frame(s)->shell;
  if (!s->doc || popup_update(s)) return 0;
  int32_t cancelled = shell_fire_event(s->doc, body_or_focus(s), "keyup", name, flags, 0, 0);
  shell_after_input(s);
  return cancelled;
}

int32_t shell_select_start(Shell *shell, int32_t x, int32_t y, int32_t mode) {
  int32_t fx = 0, fy = 0;
  if (popup_update(shell) || shell->click_taken || shell->press_prevented || frame_at(shell, x, y, &fx, &fy))
    return 0;
  // Counted before the old selection is dropped: the result has to be 1 also when the only change
  // is that a highlight vanished.
  int32_t had = selection_update(shell);
  shell->sel_doc = nullptr;
  shell->field_drag = 0;
  if (shell->focus && is_text_field(shell->focus) && element_at(shell, x, y) == shell->focus)
    return select_in_field(shell, mode);
  char link[8];
  // Links (1) and text fields (2) start no page selection.
  if (!shell->doc || shell_hover(shell, x, y, link, sizeof link) != 0) return had > 0;
  shell->sel_rect_count = -1;
  shell->sel_doc = shell->doc;
  // Mode 3, the whole document, is left to shell_select_all.
  shell->sel_mode = std::clamp(mode, 0, 2);
  shell->sel_from[0] = shell->sel_to[0] = static_cast<float>(x);
  // The ends are kept in page pixels, so the selection stays with its text when the page scrolls.
  shell->sel_from[1] = shell->sel_to[1] = page_y(shell, y);
  return had > 0 || selection_update(shell) > 0;
}

int32_t shell_select_to(Shell *shell, int32_t x, int32_t y) {
  bool moved = x != shell->hover_x || y != shell->hover_y;
  // A drag sends moves with the primary button held, but only while the pressed document is still
  // shown and the pointer has really moved.
  if (shell->press_doc && shell->press_doc == shell->doc && moved) {
    shell->hover_x = x;
    shell->hover_y = y;
    shell_pointer_move(shell, element_at(shell, x, y), x, y, 1);
  }
  if (popup_update(shell)) return popup_hover(shell, x, y);
  Node *focus = shell->focus;
  if (shell->field_drag && focus && is_text_field(focus)) {
    int32_t offset = velt_field_offset(shell->doc, focus, static_cast<float>(x), page_y(shell, y));
    // No offset, or the same one again, means there is nothing to repaint.
    if (offset < 0 || offset == shell->caret) return 0;
    shell->caret = offset;
    velt_set_focus_range(shell->doc, focus, shell->anchor, shell->caret);
    return 1;
  }
  float px = static_cast<float>(x), py = page_y(shell, y);
  if (!shell->sel_doc || shell->sel_doc != shell->doc || (px == shell->sel_to[0] && py == shell->sel_to[1]))
    return 0;
  shell->sel_to[0] = px;
  shell->sel_to[1] = py;
  // Only marks the rectangles stale; selection_update computes them when they are next asked for,
  // so several moves before that cost one computation.
  shell->sel_rect_count = -1;
  return 1;
}

void shell_select_all(Shell *shell) {
  shell->sel_mode = 3;
  shell->sel_rect_count = -1;
  shell->sel_doc = shell->doc;
}

int32_t shell_select_clear(Shell *shell) {
  // Has to come before sel_doc is cleared, after which the count would be 0.
  int32_t had = selection_update(shell);
  shell->sel_doc = nullptr;
  return had > 0;
}

char *shell_selection(Shell *shell) {
  // The focused frame's selection comes first, then that of the focused text field, then the
  // page's own; an empty one passes the question on.
  if (ShellFrame *f = keyboard_frame(shell))
    if (char *text = shell_selection(f->shell)) return text;
  if (char *text = field_selection(shell)) return text;
  if (selection_update(shell) <= 0) return nullptr;
  float pts[4];
  selection_points(shell, pts);
  return velt_select_text(shell->doc, pts, shell->sel_mode);
}

int32_t shell_hit(Shell *shell, int32_t x, int32_t y, char *link, char *image, size_t size) {
  int32_t fx = 0, fy = 0;
  if (ShellFrame *f = frame_at(shell, x, y, &fx, &fy)) return shell_hit(f->shell, fx, fy, link, image, size);
  clear(link, size);
  clear(image, size);
  if (!shell->doc) return 0;
  Node *el = element_at(shell, x, y);
  Node *a = link_of(el);
  const char *href = a ? velt_element_get_attr(a, "href") : nullptr;
  // A "javascript:" link leaves the text empty. Link and image are found separately, so a linked
  // picture fills both.
  if (href && !starts_ci(href, "javascript:")) put_url(shell, href, link, size);
  Node *img = closest_with(el, "img", "src");
  if (img) put_url(shell, velt_element_get_attr(img, "src"), image, size);
  return is_text_field(el);
}

void shell_visible(Shell *shell, int32_t visible) {
  // Reduced to 0 or 1, so that different non-zero values of visible do not look like a change in
  // the next line.
  int32_t hidden = visible == 0;
  if (shell->hidden == hidden) return;
  shell->hidden = hidden;
  debug(2, "page %s: %s", hidden ? "hidden" : "shown", shell->url);
  // Without a loaded page the state is recorded, but no event is sent.
  if (!shell->doc || shell->load_state != 0) return;
  shell_fire_event(shell->doc, shell->doc, "visibilitychange", hidden ? "hidden" : "visible", 0, 0, 0);
  shell_after_input(shell);
}

void shell_blur(Shell *shell) {
  frame_focus(shell, nullptr);
  popup_close(shell);
  shell_set_focus(shell, nullptr, 0);
}

void shell_focus_out(Shell *shell) {
  // Closes popups down the chain of focused frames, but unlike shell_blur it leaves the focus
  // where it is.
  if (ShellFrame *f = keyboard_frame(shell)) shell_focus_out(f->shell);
  popup_close(shell);
}

}  // extern "C"
