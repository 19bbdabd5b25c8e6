// Key presses: the shortcuts, the address and find fields, and the page.
#include <X11/Xatom.h>
#include <X11/keysym.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "settings.h"
#include "xvelt.h"

namespace {

// Turns X key events into a key name, text and modifiers, and routes them. key_press offers a key
// to command_binding, then to clipboard_binding, and last to the holder of xs.bar_focus: 1 the
// address field, 2 the find field, 0 the page. The two fields are input elements in small
// documents of their own; their text is the value attribute and their carets are in xs. After a
// change to a field, toolbar_layout or find_bar_update must run, since they lay the document out,
// place the caret and set the redraw bit.
Node *bar_element(Node *doc, const char *selector) {
  int32_t n = 0;
  Node **found = velt_query(doc, selector, 1, &n);
  Node *e = found && n > 0 ? found[0] : nullptr;
  free(found);
  return e;
}

Node *url_input() { return bar_element(xs.toolbar_doc, "#url"); }
Node *find_input() { return bar_element(xs.findbar_doc, "#find"); }

const char *value_of(Node *input) {
  // A missing element or attribute reads as empty text, so callers need no null check.
  const char *v = input ? velt_element_get_attr(input, "value") : nullptr;
  return v ? v : "";
}

// Counts bytes, not characters, and serves as the caret position after the last one.
int32_t text_len(Node *input) { return static_cast<int32_t>(strlen(value_of(input))); }

// A one-character name in either case.
bool is_letter(const char *name, char lower) {
  return name[0] && !name[1] && (name[0] == lower || name[0] == lower - 'a' + 'A');
}

bool is(const char *name, const char *what) { return strcmp(name, what) == 0; }

// The key's text and keysym; Xutf8LookupString only for presses.
void key_lookup(XKeyEvent *e, char *text, KeySym *sym) {
  // The latin buffer has one spare byte, and text must hold 256 bytes. The keysym comes from this
  // call for presses and releases alike.
  char latin[65];
  int n = XLookupString(e, latin, 64, sym, nullptr);
  text[0] = 0;
  if (xs.xic && e->type == KeyPress) {
    Status status = 0;
    KeySym ignored;
    int m = Xutf8LookupString(xs.xic, e, text, 255, &ignored, &status);
    // On overflow the call returns the length it needs, which may exceed the buffer, so m is used
    // as an index only when the status says text was written.
    text[(status == XLookupChars || status == XLookupBoth) && m > 0 ? m : 0] = 0;
    return;
  }
  std::string utf8 = latin1_to_utf8(latin, n > 0 ? static_cast<size_t>(n) : 0);
  snprintf(text, 256, "%s", utf8.c_str());
}

void status_set(const char *text) { snprintf(xs.status_text, sizeof xs.status_text, "%s", text); }

void zoom_key(const char *name) {
  float z = shell_get_zoom(xs.shell);
  if (is(name, "-"))
    z /= 1.1f;
  else if (is(name, "0"))
    z = static_cast<float>(shell_settings()->zoom) / 100.0f;
  else
    z *= 1.1f;
  shell_zoom(xs.shell, z);
}

void dump_key() {
  char buf[700];
  if (shell_dump(xs.shell, buf, sizeof buf) != 0) snprintf(buf, sizeof buf, "cannot save the page");
  status_set(html_escaped(buf).c_str());
}

void copy_key() {
  if (xs.bar_focus == 1) {
    // The address field copies its whole text, whatever the caret; an empty field leaves the
    // clipboard alone.
    if (url_text()[0]) selection_own(xs.atom_clipboard, url_text());
    return;
  }
  if (xs.bar_focus == 2) return;
  if (char *text = shell_selection(xs.shell)) {
    selection_own(xs.atom_clipboard, text);
    free(text);
  }
}

// A key that a bar field ignores.
bool bar_ignores(const char *name, const char *text) {
  // Without this, pressing Shift to type a capital would end the select-all state in url_key
  // before the letter came. An unidentified key that carries text still passes.
  return is_modifier_name(name) || (is(name, "Unidentified") && !text[0]);
}

void url_set(const char *text) {
  if (Node *input = url_input()) velt_element_set_attr(input, "value", text);
}

void url_key(const char *name, const char *text) {
  if (bar_ignores(name, text)) return;
  Node *input = url_input();
  if (is(name, "Enter")) {
    xs.bar_focus = 0;
    // Copied first, so that shell_go does not depend on the element's attribute while it runs.
    std::string typed = url_text();
    shell_go(xs.shell, typed.c_str());
  } else if (is(name, "Escape")) {
    xs.bar_focus = 0;
    // Leaving the field drops the typed text and shows the page's address again.
    url_set(shell_url(xs.shell));
  } else if (xs.url_select_all) {
    // The first key after select-all decides: printable text replaces everything, Backspace or
    // Delete just empties the field, and a key such as ArrowLeft keeps the text and moves the
    // caret. Bytes of 128 and up start UTF-8 characters and count as printable.
    xs.url_select_all = 0;
    unsigned char first = static_cast<unsigned char>(text[0]);
    bool printable = first >= 32 && first != 127;
    if (printable || is(name, "Backspace") || is(name, "Delete")) {
      url_set("");
      xs.url_caret = 0;
    }
    if (!is(name, "Backspace") && !is(name, "Delete") && input) shell_edit(input, &xs.url_caret, name, text);
  } else if (input) {
    shell_edit(input, &xs.url_caret, name, text);
  }
  // Runs for the Enter and Escape branches as well, because losing the focus must also remove the
  // caret.
  toolbar_layout();
}

void find_key(const char *name, const char *text, int32_t mods) {
  if (bar_ignores(name, text)) return;
  if (is(name, "Enter")) {
    find_run(mods & 1 ? -1 : 1);
    return;
  }
  if (is(name, "Escape")) {
    find_bar_close();
    return;
  }
  Node *input = find_input();
  if (!input || !shell_edit(input, &xs.find_caret, name, text)) return;
  // Moving the caret leaves the search text as it was, so the bar is only laid out again; an edit
  // searches anew.
  if (strncmp(name, "Arrow", 5) == 0 || is(name, "Home") || is(name, "End"))
    find_bar_update();
  else
    find_run(0);
}

void page_key(const char *name, const char *text, int32_t mods) {
  // A focused field in the page gets Escape first; otherwise the key closes the find bar.
  if (is(name, "Escape") && xs.find_open && !shell_field(xs.shell)) {
    find_bar_close();
    return;
  }
  // A result of 2 is the one case that asks for no full repaint.
  if (shell_key(xs.shell, name, text[0] ? text : nullptr, mods) != 2) xs.redraw |= 2;
}

// Bindings 10 to 14, the clipboard ones; true when one matched.
bool clipboard_binding(const char *name, int32_t mods) {
  bool ctrl = mods & 2;
  if (ctrl && is_letter(name, 'v')) {
    // The focus at the time of the key goes along as the target of the paste.
    selection_request(xs.atom_clipboard, xs.bar_focus);
  } else if ((mods & 1) && is(name, "Insert")) {
    // Shift+Insert takes the primary selection, and with Ctrl as well the clipboard.
    selection_request(ctrl ? xs.atom_clipboard : XA_PRIMARY, xs.bar_focus);
  } else if (ctrl && is_letter(name, 'c')) {
    copy_key();
  } else if (ctrl && is_letter(name, 'x') && xs.bar_focus == 0 && shell_field(xs.shell)) {
    if (char *text = shell_cut(xs.shell)) {
      // An empty cut does not take over the clipboard, so its contents stay.
      if (text[0]) selection_own(xs.atom_clipboard, text);
      free(text);
    }
    xs.redraw |= 2;
  } else if (ctrl && is_letter(name, 'a') && xs.bar_focus == 0 && !shell_field(xs.shell)) {
    // Only reached with the page focused and no field active in it; otherwise the key goes on to
    // the field's own handler.
    shell_select_all(xs.shell);
    if (char *text = shell_selection(xs.shell)) {
      selection_own(XA_PRIMARY, text);
      free(text);
    }
    xs.redraw |= 2;
  } else {
    return false;
  }
  return true;
}

// Bindings 1 to 9; true when one matched (*quit for the end).
bool command_binding(const char *name, int32_t mods, int *quit) {
  // The modifier bits are 1 for Shift, 2 for Ctrl and 4 for Alt.
  bool ctrl = mods & 2, shift = mods & 1, alt = mods & 4;
  if (ctrl && (is_letter(name, 'q') || is_letter(name, 'w'))) {
    *quit = 1;
  } else if ((ctrl && is_letter(name, 'l')) || is(name, "F6")) {
    url_bar_focus(1);
  } else if (ctrl && is_letter(name, 'n')) {
    spawn_window("about:velt");
  } else if (ctrl && is_letter(name, 'f')) {
    find_bar_open();
  } else if (is(name, "F3")) {
    // Opening the bar already searches for the text left in the field, and the next line then
    // steps from there.
    if (!xs.find_open) find_bar_open();
    find_run(shift ? -1 : 1);
  } else if (ctrl && shift && is_letter(name, 'j')) {
    if (shell_debug_js(xs.shell) != 0) status_set("no $VELT_DEBUG_JS to run");
    xs.redraw |= 2;
  } else if (is(name, "F12")) {
    dump_key();
  } else if (ctrl && (is(name, "+") || is(name, "=") || is(name, "-") || is(name, "0"))) {
    zoom_key(name);
    xs.redraw |= 2;
  } else if (is(name, "F5") || (ctrl && is_letter(name, 'r'))) {
    shell_reload(xs.shell);
    xs.redraw |= 2;
  } else if (alt && (is(name, "ArrowLeft") || is(name, "ArrowRight"))) {
    shell_history(xs.shell, is(name, "ArrowLeft") ? -1 : 1);
    xs.redraw |= 2;
  } else {
    return false;
  }
  return true;
}

}  // namespace

const char *url_text() { return value_of(url_input()); }

int key_press(XKeyEvent *e) {
  xs.event_time = e->time;
  char text[256];
  KeySym sym = NoSymbol;
  key_lookup(e, text, &sym);
  int32_t mods = x_modifiers(e->state);
  // With Ctrl or Alt held the text may be a control character, such as byte 1 for Ctrl+A, which no
  // field should receive as typing.
  if (mods & 6) text[0] = 0;
  char buf[8];
  const char *name = keysym_to_key_name(sym, text, buf);
  int quit = 0;
  if (command_binding(name, mods, &quit) || clipboard_binding(name, mods)) return quit;
  if (xs.bar_focus == 1)
    url_key(name, text);
  else if (xs.bar_focus == 2)
    find_key(name, text, mods);
  else
    page_key(name, text, mods);
  return 0;
}

void key_release(XKeyEvent *e) {
  if (xs.bar_focus != 0) return;
  char latin[65];
  KeySym sym = NoSymbol;
  int n = XLookupString(e, latin, 64, &sym, nullptr);
  std::string text = latin1_to_utf8(latin, n > 0 ? static_cast<size_t>(n) : 0);
  char buf[8];
  shell_key_up(xs.shell, keysym_to_key_name(sym, text.c_str(), buf), x_modifiers(e->state));
  xs.redraw |= 2;
}

void toolbar_layout() {
  velt_style_document(xs.toolbar_doc, &xs.bar_options);
  velt_layout_document(xs.toolbar_doc, xs.win_w, TOOLBAR_H);
  // A null element takes the caret away when the focus is elsewhere. This follows layout, as the
  // caret needs the new positions.
  velt_set_focus(xs.toolbar_doc, xs.bar_focus == 1 ? url_input() : nullptr, xs.url_caret);
  xs.redraw |= 1;
}

void url_bar_focus(int offer) {
  xs.bar_focus = 1;
  xs.url_select_all = 1;
  shell_blur(xs.shell);
  xs.url_caret = text_len(url_input());
  // A middle click passes 0 here: taking the primary selection now would replace the very text
  // that toolbar_press asks for next.
  if (offer) selection_own(XA_PRIMARY, url_text());
  toolbar_layout();
}

// May be called while the bar is open, as a click in its field does. The field keeps its text
// after closing, so that text is searched for at once.
void find_bar_open() {
  xs.bar_focus = 2;
  xs.find_open = 1;
  shell_blur(xs.shell);
  xs.redraw |= 2;
  xs.find_caret = text_len(find_input());
  find_run(0);
}

// Direction 1 is the next match, -1 the previous one, and 0 a search after the text changed. The
// count and index must be stored before find_bar_update prints them.
void find_run(int32_t direction) {
  xs.find_count = shell_find(xs.shell, value_of(find_input()), direction, &xs.find_index);
  find_bar_update();
  xs.redraw |= 2;
}

void find_bar_update() {
  Node *n = bar_element(xs.findbar_doc, "#n");
  if (n) {
    // The old count is removed first, or each update would add another text node.
    while (Node *child = velt_node_first_child(n)) {
      velt_node_remove(child);
      velt_node_free(child);
    }
    const char *text = value_of(find_input());
    char count[64] = "";
    if (text[0] && xs.find_count > 0)
      snprintf(count, sizeof count, "%d of %d", xs.find_index, xs.find_count);
    else if (text[0])
      snprintf(count, sizeof count, "not found");
    if (count[0]) velt_node_append(n, velt_text_new(xs.findbar_doc, count, strlen(count)));
  }
  velt_style_document(xs.findbar_doc, &xs.bar_options);
  // This size must agree with wanted_box, which paints the bar, and with findbar_w and on_findbar,
  // which test clicks against it.
  velt_layout_document(xs.findbar_doc, xs.win_w < 460 ? xs.win_w : 460, 28);
  velt_set_focus(xs.findbar_doc, xs.bar_focus == 2 ? find_input() : nullptr, xs.find_caret);
  xs.redraw |= 4;
}

void find_bar_close() {
  xs.find_open = 0;
  if (xs.bar_focus == 2) xs.bar_focus = 0;
  int32_t index = 0;
  shell_find(xs.shell, nullptr, 0, &index);
  // Bit 2 is enough, as overlays_paint sees by itself that the box is gone.
  xs.redraw |= 2;
}
