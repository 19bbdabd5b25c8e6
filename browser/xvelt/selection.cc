// The X selections PRIMARY and CLIPBOARD: offering this window's text and
// pasting others' text into the page or a bar field.
#include <X11/Xatom.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "xvelt.h"

namespace {

// Keeps this program's own copies of the text it offers as PRIMARY and CLIPBOARD, answers other
// clients from them, and carries pasted text the other way. selection_own stores the copy that
// selection_answer later reads, until selection_clear drops it. Pasting takes two steps:
// selection_request notes the target in xs.paste_target and asks for the text, then
// selection_arrived reads the property and hands it to paste_text, which goes by that note. The
// copies are malloc'd and owned here.
char **kept_copy(Atom which) {
  if (which == XA_PRIMARY) return &xs.primary_text;
  if (which == xs.atom_clipboard) return &xs.clipboard_text;
  return nullptr;
}

char *copy_or_abort(const char *text, size_t n) {
  char *copy = static_cast<char *>(malloc(n + 1));
  if (!copy) abort();
  memcpy(copy, text, n);
  copy[n] = 0;
  return copy;
}

// The data of the answer on the requestor's property; false for none.
bool answer_data(const XSelectionRequestEvent &e, const char *text, Atom property) {
  Display *d = xs.display;
  if (e.target == xs.atom_targets) {
    // Xlib takes format 32 data as an array of long, even where a long has 64 bits, so the atoms
    // must not be packed into 32-bit integers.
    long atoms[3] = {static_cast<long>(xs.atom_targets), static_cast<long>(xs.atom_utf8), static_cast<long>(XA_STRING)};
    XChangeProperty(d, e.requestor, property, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char *>(atoms),
                    3);
    return true;
  }
  if (e.target == xs.atom_utf8) {
    XChangeProperty(d, e.requestor, property, xs.atom_utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(text), static_cast<int>(strlen(text)));
    return true;
  }
  if (e.target == XA_STRING) {
    // STRING means Latin-1, so a requestor that asks for it gets converted bytes, not the kept
    // UTF-8.
    std::string latin = utf8_to_latin1(text);
    XChangeProperty(d, e.requestor, property, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(latin.data()), static_cast<int>(latin.size()));
    return true;
  }
  return false;
}

void bar_insert(Node *doc, const char *selector, int32_t *caret, const char *text) {
  int32_t n = 0;
  Node **found = velt_query(doc, selector, 1, &n);
  Node *input = found && n > 0 ? found[0] : nullptr;
  // Only the array is released here; the node belongs to the document and is used below.
  free(found);
  if (input) shell_edit(input, caret, "", bar_text(text).c_str());
}

}  // namespace

void selection_own(Atom which, const char *text) {
  char **kept = kept_copy(which);
  if (!kept) return;
  free(*kept);
  *kept = copy_or_abort(text, strlen(text));
  // The event's time, not CurrentTime: the server ignores a claim older than the last change of
  // owner.
  XSetSelectionOwner(xs.display, which, xs.window, xs.event_time);
}

void selection_clear(XSelectionClearEvent *e) {
  char **kept = kept_copy(e->selection);
  if (!kept) return;
  free(*kept);
  *kept = nullptr;
}

// The reply starts as a refusal, with property None, and turns into a success only once the data
// is on the requestor's property. It is sent in both cases, because the requestor waits for it.
void selection_answer(XSelectionRequestEvent *e) {
  XSelectionEvent reply{};
  reply.type = SelectionNotify;
  reply.display = e->display;
  reply.requestor = e->requestor;
  reply.selection = e->selection;
  reply.target = e->target;
  reply.time = e->time;
  reply.property = None;
  // Old clients may send None as the property; the convention is then to use the target atom as
  // its name.
  Atom property = e->property != None ? e->property : e->target;
  char **kept = kept_copy(e->selection);
  if (kept && *kept && answer_data(*e, *kept, property)) reply.property = property;
  XSendEvent(xs.display, e->requestor, False, 0, reinterpret_cast<XEvent *>(&reply));
  XFlush(xs.display);
}

void selection_request(Atom which, int32_t target) {
  xs.paste_target = target;
  XConvertSelection(xs.display, which, xs.atom_utf8, xs.atom_selection, xs.window, xs.event_time);
}

void selection_arrived(XSelectionEvent *e) {
  if (e->property == None) return;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char *data = nullptr;
  // The length counts units of four bytes, so one call reads up to 262144 bytes. True deletes the
  // property once it has been read to its end.
  if (XGetWindowProperty(xs.display, xs.window, e->property, 0, 0x10000, True, AnyPropertyType, &type, &format,
                         &count, &after, &data) != Success)
    return;
  std::string text;
  bool usable = data && format == 8 && (type == xs.atom_utf8 || type == XA_STRING);
  if (usable && type == xs.atom_utf8)
    text.assign(reinterpret_cast<char *>(data), count);
  else if (usable)
    text = latin1_to_utf8(reinterpret_cast<char *>(data), count);
  if (data) XFree(data);
  // Bytes after a NUL would be lost anyway: the text ends there.
  if (usable) paste_text(text.c_str());
}

void paste_text(const char *text) {
  // Target 0 is the page, 1 the address field and 2 the find field. The answer comes some time
  // after the request, so a bar takes the text only if it still has the focus.
  if (xs.paste_target == 0) {
    shell_paste(xs.shell, text);
    xs.redraw |= 2;
  } else if (xs.paste_target == 1 && xs.bar_focus == 1) {
    // With the whole address selected the paste replaces it: the value is emptied and the caret
    // set to 0 before the insertion, which starts from that caret.
    if (xs.url_select_all) {
      int32_t n = 0;
      Node **found = velt_query(xs.toolbar_doc, "#url", 1, &n);
      if (found && n > 0) velt_element_set_attr(found[0], "value", "");
      free(found);
      xs.url_caret = 0;
      xs.url_select_all = 0;
    }
    bar_insert(xs.toolbar_doc, "#url", &xs.url_caret, text);
    toolbar_layout();
  } else if (xs.paste_target == 2 && xs.bar_focus == 2) {
    bar_insert(xs.findbar_doc, "#find", &xs.find_caret, text);
    find_run(0);
  }
}
