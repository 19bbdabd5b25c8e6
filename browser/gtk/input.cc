// Keys and the pointer: GDK events into the shell's input calls.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "view.h"

namespace {

// Turns GDK key, pointer, scroll and focus events into shell calls, scaling positions to device
// pixels and packing modifiers into a small bit mask. A key press goes to the input method first,
// then to the view's shortcuts, then to the page under its DOM name. Repaints and ticks are mostly
// queued as idles, while drag selection and focus loss repaint at once. view->selecting ties a
// primary press to the drag that extends the selection and to the release that publishes it.
struct KeyName {
  guint keyval;
  const char *name;
};

// DOM key names of the keys that do not type a character.
const KeyName key_names[] = {
    {GDK_KEY_Return, "Enter"},
    {GDK_KEY_KP_Enter, "Enter"},
    {GDK_KEY_Tab, "Tab"},
    {GDK_KEY_ISO_Left_Tab, "Tab"},
    {GDK_KEY_BackSpace, "Backspace"},
    {GDK_KEY_Escape, "Escape"},
    {GDK_KEY_Delete, "Delete"},
    {GDK_KEY_KP_Delete, "Delete"},
    {GDK_KEY_Insert, "Insert"},
    {GDK_KEY_Home, "Home"},
    {GDK_KEY_KP_Home, "Home"},
    {GDK_KEY_End, "End"},
    {GDK_KEY_KP_End, "End"},
    {GDK_KEY_Page_Up, "PageUp"},
    {GDK_KEY_KP_Page_Up, "PageUp"},
    {GDK_KEY_Page_Down, "PageDown"},
    {GDK_KEY_KP_Page_Down, "PageDown"},
    {GDK_KEY_Left, "ArrowLeft"},
    {GDK_KEY_KP_Left, "ArrowLeft"},
    {GDK_KEY_Up, "ArrowUp"},
    {GDK_KEY_KP_Up, "ArrowUp"},
    {GDK_KEY_Right, "ArrowRight"},
    {GDK_KEY_KP_Right, "ArrowRight"},
    {GDK_KEY_Down, "ArrowDown"},
    {GDK_KEY_KP_Down, "ArrowDown"},
    {GDK_KEY_Shift_L, "Shift"},
    {GDK_KEY_Shift_R, "Shift"},
    {GDK_KEY_Control_L, "Control"},
    {GDK_KEY_Control_R, "Control"},
    {GDK_KEY_Caps_Lock, "CapsLock"},
    {GDK_KEY_Num_Lock, "NumLock"},
    {GDK_KEY_Alt_L, "Alt"},
    {GDK_KEY_Alt_R, "Alt"},
    {GDK_KEY_Meta_L, "Meta"},
    {GDK_KEY_Meta_R, "Meta"},
    {GDK_KEY_Super_L, "Meta"},
    {GDK_KEY_Super_R, "Meta"},
    {GDK_KEY_Mode_switch, "AltGraph"},
    {GDK_KEY_ISO_Level3_Shift, "AltGraph"},
};

// The key's DOM name into out (8 bytes at least); false when it has none.
bool key_name(guint keyval, char *out, size_t size) {
  for (const KeyName &k : key_names)
    if (k.keyval == keyval) {
      g_strlcpy(out, k.name, size);
      return true;
    }
  // The function key values are consecutive, so the offset gives the number: F5 is GDK_KEY_F1 + 4,
  // and 4 + 1 prints "F5".
  if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F12) {
    g_snprintf(out, size, "F%u", keyval - GDK_KEY_F1 + 1);
    return true;
  }
  gunichar c = gdk_keyval_to_unicode(keyval);
  // Control characters and DEL have a code point but type nothing, so they count as keys without a
  // name.
  if (c == 0 || c < 32 || c == 127) return false;
  // g_unichar_to_utf8 returns the byte count and adds no terminator: U+00E9 takes two bytes, so
  // the zero goes to out[2]. It ignores size, hence the minimum buffer asked for above.
  out[g_unichar_to_utf8(c, out)] = 0;
  return true;
}

// Control, Alt and Super or Meta, in the bits of view_modifiers. Shift (1) is left out because a
// shifted key still types.
const int no_text_mods = 2 | 4 | 8;

// The modifiers must match exactly, so Ctrl+Shift+V is not Ctrl+V. Lowering the key value keeps
// shortcuts working under Caps Lock.
bool is_key(const GdkEventKey *event, int mods, int want_mods, guint keyval) {
  return mods == want_mods && gdk_keyval_to_lower(event->keyval) == keyval;
}

// Runs from the main loop once the clipboard owner has answered. By then the shell may be gone,
// and text is null when there was none to paste; the reference taken in paste_from is dropped
// either way.
void paste_arrived(GtkClipboard *, const gchar *text, gpointer data) {
  VeltView *view = static_cast<VeltView *>(data);
  if (text && view->shell) {
    if (shell_paste(view->shell, text)) {
      view->changed = 1;
      view_queue_repaint(view);
    }
    view_queue_tick(view);
  }
  g_object_unref(view);
}

void paste_from(VeltView *view, GdkAtom selection) {
  GtkClipboard *clipboard = gtk_widget_get_clipboard(GTK_WIDGET(view), selection);
  // The request is asynchronous, so it carries its own reference to keep the view alive until
  // paste_arrived.
  gtk_clipboard_request_text(clipboard, paste_arrived, g_object_ref(view));
}

// The selection's text to CLIPBOARD or PRIMARY: false when there is none.
bool selection_to(VeltView *view, GdkAtom where) {
  char *text = shell_selection(view->shell);
  if (text) view_text_to(view, where, text);
  free(text);
  return text != nullptr;
}

bool cut_to_clipboard(VeltView *view) {
  char *text = shell_cut(view->shell);
  if (!text) return false;
  view_text_to(view, GDK_SELECTION_CLIPBOARD, text);
  free(text);
  view->changed = 1;
  view_queue_repaint(view);
  view_queue_tick(view);
  return true;
}

// The view's own shortcuts: -1 when the key is not one of them.
int shortcut(VeltView *view, GdkEventKey *event, int mods) {
  // A result of 0 or 1 ends the key's handling and becomes the event's return value. Ctrl+C with
  // no selection gives 0: the page never sees the key, but GTK may pass it on to a parent widget.
  bool field = shell_field(view->shell) != nullptr;
  if (field && is_key(event, mods, 2, GDK_KEY_v)) return paste_from(view, GDK_SELECTION_CLIPBOARD), 1;
  if (field && mods == 1 && (event->keyval == GDK_KEY_Insert || event->keyval == GDK_KEY_KP_Insert))
    return paste_from(view, GDK_SELECTION_PRIMARY), 1;
  if (is_key(event, mods, 2, GDK_KEY_c)) return selection_to(view, GDK_SELECTION_CLIPBOARD);
  if (field && is_key(event, mods, 2, GDK_KEY_x)) return cut_to_clipboard(view);
  // Inside a field Ctrl+A falls through to -1, so the shell receives it as an ordinary key.
  if (!field && is_key(event, mods, 2, GDK_KEY_a)) return velt_view_select_all(view), 1;
  return -1;
}

// Here 0 means the shell did not use the key, 1 also marks the page as changed, and other values
// only need a repaint. The tick is queued in all cases.
void after_key(VeltView *view, int32_t used) {
  if (used == 1) view->changed = 1;
  if (used) view_queue_repaint(view);
  view_queue_tick(view);
}

gboolean key_press(GtkWidget *widget, GdkEventKey *event) {
  VeltView *view = VELT_VIEW(widget);
  int mods = view_modifiers(event->state);
  // Keys held with Control, Alt or Super bypass the input method, so that it cannot swallow
  // shortcuts.
  if (!(mods & no_text_mods) && gtk_im_context_filter_keypress(view->im_context, event)) return TRUE;
  if (!view->shell) return FALSE;
  int taken = shortcut(view, event, mods);
  if (taken >= 0) return taken;
  char name[16];
  if (!key_name(event->keyval, name, sizeof name)) return FALSE;
  // Counts characters, not bytes: "a" and a two-byte letter are passed on as text, while "Enter"
  // is sent with an empty text. A modifier in no_text_mods empties it too.
  bool one_char = g_utf8_strlen(name, -1) == 1;
  int32_t used = shell_key(view->shell, name, one_char && !(mods & no_text_mods) ? name : "", mods);
  after_key(view, used);
  return used != 0;
}

gboolean key_release(GtkWidget *widget, GdkEventKey *event) {
  VeltView *view = VELT_VIEW(widget);
  if (gtk_im_context_filter_keypress(view->im_context, event)) return TRUE;
  char name[16];
  if (!view->shell || !key_name(event->keyval, name, sizeof name)) return FALSE;
  shell_key_up(view->shell, name, view_modifiers(event->state));
  view_queue_repaint(view);
  view_queue_tick(view);
  return TRUE;
}

// Widget units to device pixels, cut toward zero: 10.6 at scale 2 becomes 21.
int32_t device(VeltView *view, double v) {
  return static_cast<int32_t>(v * view->scale);
}

// GDK sends the plain presses as well, so press_primary has already run for this click. A double
// click selects with unit 1 and a triple click with unit 2; selecting follows the shell's answer,
// so a refused start leaves no drag behind.
bool multi_press(VeltView *view, GdkEventButton *event) {
  if (event->button != 1) return false;
  int unit = event->type == GDK_2BUTTON_PRESS ? 1 : 2;
  view->selecting = shell_select_start(view->shell, device(view, event->x), device(view, event->y), unit);
  view->full_repaint = 1;
  view_queue_repaint(view);
  return true;
}

bool over_link(VeltView *view, int32_t x, int32_t y, char *link, size_t size) {
  return shell_hover(view->shell, x, y, link, size) == 1;
}

void press_primary(VeltView *view, int32_t x, int32_t y, int mods) {
  char link[4096];
  // Ctrl+click on a link returns before selecting is set, so the release that follows leaves
  // PRIMARY alone.
  if ((mods & 2) && over_link(view, x, y, link, sizeof link)) {
    view_open_new(view, link);
    return;
  }
  // Shift extends the current selection to the pointer. When the shell cannot do that, the press
  // is handled as a plain click that starts a new selection.
  if (!((mods & 1) && shell_select_to(view->shell, x, y))) {
    shell_click(view->shell, x, y, mods);
    shell_select_start(view->shell, x, y, 0);
  }
  view->selecting = 1;
  view->full_repaint = 1;
}

void press_middle(VeltView *view, int32_t x, int32_t y, int mods) {
  char link[4096];
  if (over_link(view, x, y, link, sizeof link)) {
    view_open_new(view, link);
    return;
  }
  // The click goes first, so that shell_field is asked about the state after it and the paste can
  // land in a field just clicked.
  shell_click(view->shell, x, y, mods);
  if (shell_field(view->shell)) paste_from(view, GDK_SELECTION_PRIMARY);
}

gboolean button_press(GtkWidget *widget, GdkEventButton *event) {
  VeltView *view = VELT_VIEW(widget);
  if (!view->shell) return FALSE;
  if (event->type == GDK_2BUTTON_PRESS || event->type == GDK_3BUTTON_PRESS) return multi_press(view, event);
  if (event->type != GDK_BUTTON_PRESS) return FALSE;
  gtk_widget_grab_focus(widget);
  int32_t x = device(view, event->x), y = device(view, event->y);
  int mods = view_modifiers(event->state);
  switch (event->button) {
    case 1:
      press_primary(view, x, y, mods);
      break;
    case 2:
      press_middle(view, x, y, mods);
      break;
    case 3:
      view_context_menu(view, event);
      break;
    case 8:
      shell_history(view->shell, -1);
      break;
    case 9:
      shell_history(view->shell, 1);
      break;
    default:
      return FALSE;
  }
  view_queue_repaint(view);
  view_queue_tick(view);
  return TRUE;
}

gboolean button_release(GtkWidget *widget, GdkEventButton *event) {
  VeltView *view = VELT_VIEW(widget);
  if (!view->shell || event->button < 1 || event->button > 3) return FALSE;
  shell_release(view->shell, device(view, event->x), device(view, event->y), view_modifiers(event->state));
  view_queue_repaint(view);
  view_queue_tick(view);
  // Only the end of a selecting press publishes to PRIMARY, which a middle click pastes from. With
  // nothing selected, selection_to leaves the old contents in place.
  if (event->button == 1 && view->selecting) {
    view->selecting = 0;
    selection_to(view, GDK_SELECTION_PRIMARY);
  }
  return TRUE;
}

// A drag above or below the view scrolls the page along.
void drag_select(VeltView *view, GdkEventMotion *event) {
  // The scroll grows with the distance outside the view: at scale 2, y = -15 scrolls by -30, and y
  // = 620 in a view 600 high scrolls by 40. Scrolling comes before shell_select_to, so the
  // selection's end is found at the new position.
  if (event->y < 0) shell_scroll(view->shell, device(view, event->y));
  if (event->y > view->height) shell_scroll(view->shell, device(view, event->y - view->height));
  if (shell_select_to(view->shell, device(view, event->x), device(view, event->y))) {
    view->full_repaint = 1;
    view_repaint(view);
  } else if (event->y < 0 || event->y > view->height) {
    view_queue_repaint(view);
  }
}

void cursor_set(VeltView *view, int kind) {
  GdkWindow *window = gtk_widget_get_window(GTK_WIDGET(view));
  // Without a window cursor_kind is left as it was, so a later motion event still sets the cursor.
  if (kind == view->cursor_kind || !window) return;
  view->cursor_kind = kind;
  const char *name = kind == 1 ? "pointer" : kind == 2 ? "text" : "default";
  GdkCursor *cursor = gdk_cursor_new_from_name(gdk_window_get_display(window), name);
  gdk_window_set_cursor(window, cursor);
  // The GdkWindow holds its own reference to the cursor.
  if (cursor) g_object_unref(cursor);
}

void link_hovered(VeltView *view, const char *link) {
  // A null hover_link counts as empty, so moving over plain page content emits nothing; listeners
  // hear only of changes.
  if (g_strcmp0(view->hover_link ? view->hover_link : "", link) == 0) return;
  g_free(view->hover_link);
  view->hover_link = g_strdup(link);
  g_signal_emit(view, view_signals[SIGNAL_LINK_HOVERED], 0, link);
}

gboolean motion_notify(GtkWidget *widget, GdkEventMotion *event) {
  VeltView *view = VELT_VIEW(widget);
  if (!view->shell) return FALSE;
  // The button mask is tested too, so a release that never arrived does not leave the pointer
  // dragging.
  if (view->selecting && (event->state & GDK_BUTTON1_MASK)) {
    drag_select(view, event);
    return TRUE;
  }
  char link[4096];
  int kind = shell_hover(view->shell, device(view, event->x), device(view, event->y), link, sizeof link);
  cursor_set(view, kind);
  link_hovered(view, link);
  view_queue_tick(view);
  return TRUE;
}

gboolean leave_notify(GtkWidget *widget, GdkEventCrossing *) {
  link_hovered(VELT_VIEW(widget), "");
  return FALSE;
}

gboolean scroll_event(GtkWidget *widget, GdkEventScroll *event) {
  VeltView *view = VELT_VIEW(widget);
  if (!view->shell) return FALSE;
  double px = 0;
  if (event->direction == GDK_SCROLL_UP) {
    px = -60;
  } else if (event->direction == GDK_SCROLL_DOWN) {
    px = 60;
  } else if (event->direction == GDK_SCROLL_SMOOTH) {
    // Smooth deltas come in fractions, and the part below one unit is carried over. Two deltas of
    // 0.33 give 19.8, which scrolls 19 and keeps 0.8, then 20.6, which scrolls 20 and keeps 0.6.
    // Truncation works alike in both directions.
    double total = event->delta_y * 60 + view->scroll_rest;
    px = std::trunc(total);
    view->scroll_rest = total - px;
    if (px == 0) return TRUE;
  } else {
    return FALSE;
  }
  shell_scroll(view->shell, static_cast<int32_t>(px) * view->scale);
  view_queue_repaint(view);
  return TRUE;
}

gboolean focus_in(GtkWidget *widget, GdkEventFocus *) {
  gtk_im_context_focus_in(VELT_VIEW(widget)->im_context);
  return FALSE;
}

gboolean focus_out(GtkWidget *widget, GdkEventFocus *) {
  VeltView *view = VELT_VIEW(widget);
  gtk_im_context_focus_out(view->im_context);
  if (view->shell) {
    shell_focus_out(view->shell);
    view_repaint(view);
  }
  return FALSE;
}

}  // namespace

// Shift is 1, Control 2, Alt 4 and Super or Meta 8, so Ctrl+Shift gives 3. Caps Lock and Num Lock
// are dropped, which the exact comparisons in shortcut rely on.
int view_modifiers(guint state) {
  int mods = 0;
  if (state & GDK_SHIFT_MASK) mods |= 1;
  if (state & GDK_CONTROL_MASK) mods |= 2;
  if (state & GDK_MOD1_MASK) mods |= 4;
  if (state & (GDK_SUPER_MASK | GDK_META_MASK | GDK_MOD4_MASK)) mods |= 8;
  return mods;
}

void view_paste(VeltView *view, GdkAtom selection) {
  paste_from(view, selection);
}

void view_im_commit(GtkIMContext *, const char *text, VeltView *view) {
  if (!view->shell) return;
  // Committed text may hold several characters, and each is sent as its own key press with no
  // modifiers. A character of n bytes is copied out and terminated, since the shell takes strings.
  for (const char *p = text; *p; p = g_utf8_next_char(p)) {
    char ch[8];
    size_t n = static_cast<size_t>(g_utf8_next_char(p) - p);
    memcpy(ch, p, n);
    ch[n] = 0;
    after_key(view, shell_key(view->shell, ch, ch, 0));
  }
}

void view_input_class_init(GtkWidgetClass *wc) {
  wc->button_press_event = button_press;
  wc->button_release_event = button_release;
  wc->scroll_event = scroll_event;
  wc->motion_notify_event = motion_notify;
  wc->key_press_event = key_press;
  wc->key_release_event = key_release;
  wc->leave_notify_event = leave_notify;
  wc->focus_in_event = focus_in;
  wc->focus_out_event = focus_out;
}
