// Buttons and pointer motion: the toolbar, the find bar, the scrollbar and
// the page with its clicks, selections and links.
#include <X11/Xatom.h>
#include <time.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "xvelt.h"

namespace {

const int32_t bar_zone = 10;  // the scrollbar's px at the right edge

double now_seconds_mono() {
  // The monotonic clock does not jump when the system time is set, so gaps between clicks stay
  // true.
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

int32_t findbar_w() {
  return xs.win_w < 460 ? xs.win_w : 460;
}

bool on_findbar(int32_t x, int32_t y) {
  return xs.find_open && y >= xs.win_h - 28 && x < findbar_w();
}

// The id of the element at the point, walking up from the hit.
Node *hit_with(Node *doc, int32_t x, int32_t y, const char *name) {
  for (Node *n = velt_hit_test(doc, static_cast<float>(x), static_cast<float>(y)); n;
       n = velt_node_parent(n)) {
    const char *en = velt_node_get_type(n) == VELT_ELEMENT ? velt_element_name(n) : nullptr;
    if (en && strcmp(en, name) == 0) return n;
  }
  return nullptr;
}

// The thumb's top and length when a scrollbar exists.
bool thumb(int32_t *top, int32_t *length, int32_t *content, int32_t *view_h) {
  int32_t scroll;
  shell_view(xs.shell, &scroll, content, view_h);
  return scrollbar_thumb(scroll, *content, *view_h, top, length);
}

bool in_bar_zone(int32_t x) {
  int32_t top, length, content, view_h;
  return x >= xs.win_w - bar_zone && thumb(&top, &length, &content, &view_h);
}

void toolbar_action(Node *b) {
  const char *id = velt_element_get_attr(b, "id");
  if (id && strcmp(id, "back") == 0)
    shell_history(xs.shell, -1);
  else if (id && strcmp(id, "fwd") == 0)
    shell_history(xs.shell, 1);
  else if (id && strcmp(id, "reload") == 0)
    shell_reload(xs.shell);
  else if (id && strcmp(id, "settings") == 0)
    shell_load(xs.shell, "about:settings");
  xs.redraw |= 2;
}

// A click in the focused field moves the caret to the pointer.
void url_caret_place(Node *input, int32_t x, int32_t y) {
  int32_t at = velt_field_offset(xs.toolbar_doc, input, static_cast<float>(x), static_cast<float>(y));
  // A negative offset means no position was found, and caret and select-all state stay as they
  // were.
  if (at < 0) return;
  xs.url_caret = at;
  xs.url_select_all = 0;
}

// A button acts when the release comes over the button that was pressed.
void toolbar_press(int32_t button, int32_t x, int32_t y) {
  if (Node *b = hit_with(xs.toolbar_doc, x, y, "button")) {
    xs.bar_focus = 0;
    // A button without an id has no action, so its press is not remembered.
    xs.bar_pressed = velt_element_get_attr(b, "id") ? b : nullptr;
  } else if (Node *input = hit_with(xs.toolbar_doc, x, y, "input")) {
    // The first click selects the whole address through url_bar_focus; only a further left click
    // places the caret.
    if (xs.bar_focus == 1 && button == 1)
      url_caret_place(input, x, y);
    else
      url_bar_focus(button == 1);
  } else {
    xs.bar_focus = 0;
  }
  toolbar_layout();
  // Asked for after the focus is set, so the paste goes to the address field.
  if (button == 2 && xs.bar_focus == 1) selection_request(XA_PRIMARY, 1);
}

void toolbar_release(int32_t x, int32_t y) {
  Node *pressed = xs.bar_pressed;
  // Cleared whatever happens next, so a press released elsewhere leaves nothing behind.
  xs.bar_pressed = nullptr;
  if (y >= 0 && y < TOOLBAR_H && hit_with(xs.toolbar_doc, x, y, "button") == pressed) toolbar_action(pressed);
}

void findbar_press(int32_t button, int32_t x, int32_t y) {
  // The bar's document starts at its own top, so y is made relative: in a window 700 high, 680
  // becomes 680 - 672 = 8.
  if (hit_with(xs.findbar_doc, x, y - (xs.win_h - 28), "input")) find_bar_open();
  if (button == 2 && xs.bar_focus == 2) selection_request(XA_PRIMARY, 2);
}

// A press in the scrollbar zone; false when there is no scrollbar there.
bool scrollbar_press(int32_t x, int32_t y) {
  int32_t top, length, content, view_h;
  if (x < xs.win_w - bar_zone || !thumb(&top, &length, &content, &view_h)) return false;
  int32_t part = scrollbar_part(y, top, length);
  // A click beside the thumb moves by a view less 40 px, so some of the old content stays visible:
  // 560 for a view of 600.
  if (part < 0)
    shell_scroll(xs.shell, 40 - view_h);
  else if (part > 0)
    shell_scroll(xs.shell, view_h - 40);
  else
    xs.thumb_drag = y - top;
  return true;
}

void middle_press(int32_t x, int32_t py, int32_t mods) {
  char link[4096];
  if (shell_hover(xs.shell, x, py, link, sizeof link) == 1 && link[0]) {
    // A page's link opens a window only where the page itself could go.
    if (shell_may_open(xs.shell, link)) spawn_window(link);
    return;
  }
  // The click comes first because it may focus a field, and only then is there a place to paste.
  shell_click(xs.shell, x, py, mods);
  if (shell_field(xs.shell)) selection_request(XA_PRIMARY, 0);
}

void left_press(int32_t x, int32_t y, int32_t py, int32_t mods) {
  double t = now_seconds_mono();
  xs.click_count = click_count_next(xs.click_time, xs.click_x, xs.click_y, xs.click_count, t, x, y);
  xs.click_time = t;
  xs.click_x = x;
  xs.click_y = y;
  xs.selecting = 1;
  // Shift with a single click extends an existing selection; if there is none to extend, the press
  // goes on as a normal click.
  if (xs.click_count == 1 && (mods & 1) && shell_select_to(xs.shell, x, py)) return;
  // Only the first press of a series clicks, so a double click on a link does not follow it twice.
  // The count less one, 0 to 2, picks the kind of selection below.
  if (xs.click_count == 1) shell_click(xs.shell, x, py, mods);
  shell_select_start(xs.shell, x, py, xs.click_count - 1);
}

void page_press(int32_t button, int32_t x, int32_t y, int32_t mods) {
  if (xs.bar_focus != 0) {
    xs.bar_focus = 0;
    toolbar_layout();
    // Lays the find bar out again, so that its caret disappears with the focus.
    if (xs.find_open) find_bar_update();
  }
  // Returns before bit 2 is set, which leaves the repaint free to use the scroll blit.
  if (button == 1 && scrollbar_press(x, y)) return;
  xs.redraw |= 2;
  if (button == 2)
    middle_press(x, y - TOOLBAR_H, mods);
  else
    left_press(x, y, y - TOOLBAR_H, mods);
}

void cursor_set(int32_t kind) {
  // Kinds outside 0 to 2 fall back to the first cursor instead of indexing past the array.
  XDefineCursor(xs.display, xs.window, xs.cursors[kind < 0 || kind > 2 ? 0 : kind]);
}

void hover(int32_t x, int32_t y) {
  // Cleared on each move, so a link's address goes away when the pointer leaves it.
  xs.status_text[0] = 0;
  if (y < TOOLBAR_H) {
    cursor_set(hit_with(xs.toolbar_doc, x, y, "input")    ? 2
               : hit_with(xs.toolbar_doc, x, y, "button") ? 1
                                                          : 0);
    return;
  }
  if (on_findbar(x, y)) {
    cursor_set(hit_with(xs.findbar_doc, x, y - (xs.win_h - 28), "input") ? 2 : 0);
    return;
  }
  if (in_bar_zone(x)) {
    cursor_set(0);
    return;
  }
  char link[4096];
  // If the shell writes no link, the buffer still reads as empty.
  link[0] = 0;
  int32_t kind = shell_hover(xs.shell, x, y - TOOLBAR_H, link, sizeof link);
  cursor_set(kind);
  // The status box escapes its text itself.
  if (kind == 1 && link[0]) snprintf(xs.status_text, sizeof xs.status_text, "%s", link);
}

}  // namespace

int32_t click_count_next(double last_t, int32_t last_x, int32_t last_y, int32_t count, double t, int32_t x,
                         int32_t y) {
  if (count > 0 && t - last_t < 0.4 && std::abs(x - last_x) <= 4 && std::abs(y - last_y) <= 4)
    return count % 3 + 1;
  return 1;
}

int32_t scrollbar_part(int32_t y, int32_t top, int32_t length) {
  if (y < top) return -1;
  if (y >= top + length) return 1;
  return 0;
}

int32_t thumb_scroll(int32_t y, int32_t grab, int32_t content, int32_t view_h, int32_t length) {
  // Prevents a division by zero when the thumb fills its track.
  if (view_h <= length) return 0;
  // Reverses scrollbar_thumb: with view_h 600, content 2400 and length 150, a thumb top 225 below
  // the toolbar gives 225 * 1800 / 450 = 900. A pointer beyond the track gives a value outside the
  // scroll range.
  return static_cast<int32_t>(
      std::trunc(static_cast<double>(y - grab - TOOLBAR_H) * (content - view_h) / (view_h - length)));
}

void button_press(XButtonEvent *e) {
  xs.event_time = e->time;
  int32_t x = e->x, y = e->y, mods = x_modifiers(e->state) & ~4;
  switch (e->button) {
    case 4:
    case 5:
      // No redraw bit is set, so page_scroll_or_all can try the blit.
      shell_scroll(xs.shell, e->button == 4 ? -60 : 60);
      return;
    case 8:
    case 9:
      shell_history(xs.shell, e->button == 8 ? -1 : 1);
      xs.redraw |= 2;
      return;
    case 1:
    case 2:
      break;
    default:
      return;
  }
  int32_t button = static_cast<int32_t>(e->button);
  if (y < TOOLBAR_H)
    toolbar_press(button, x, y);
  else if (on_findbar(x, y))
    findbar_press(button, x, y);
  else
    page_press(button, x, y, mods);
}

void button_release(XButtonEvent *e) {
  // Wheel steps send releases too, and one during a drag must not end the drag or the selection.
  if (e->button >= 4 && e->button <= 7) return;
  xs.event_time = e->time;
  // A press that began on a toolbar button ends there, and the page never sees this release.
  if (xs.bar_pressed) {
    toolbar_release(e->x, e->y);
    return;
  }
  shell_release(xs.shell, e->x, e->y - TOOLBAR_H, x_modifiers(e->state) & ~4);
  xs.redraw |= 2;
  xs.thumb_drag = -1;
  if (xs.selecting) {
    if (char *text = shell_selection(xs.shell)) {
      // The primary selection is taken over only when a selection was being made and gave text.
      selection_own(XA_PRIMARY, text);
      free(text);
    }
  }
  xs.selecting = 0;
}

void pointer_motion(XMotionEvent *e) {
  int32_t x = e->x, y = e->y, py = y - TOOLBAR_H;
  if (xs.selecting) {
    // Beyond the page's edge the distance sets the step: 15 px above it scrolls up by 15.
    // Scrolling comes first, so the selection then reaches the newly shown content.
    if (py < 0)
      shell_scroll(xs.shell, py);
    else if (y > xs.win_h)
      shell_scroll(xs.shell, y - xs.win_h);
    if (shell_select_to(xs.shell, x, py)) xs.redraw |= 2;
    return;
  }
  if (xs.thumb_drag >= 0) {
    int32_t top, length, content, view_h;
    // The thumb is measured anew on each move, because the page may change its height during the
    // drag.
    if (thumb(&top, &length, &content, &view_h))
      shell_scroll_to(xs.shell, thumb_scroll(y, xs.thumb_drag, content, view_h, length));
    return;
  }
  hover(x, y);
}
