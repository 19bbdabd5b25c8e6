// The pages of plain settings: Panel, Dock, Mouse and keyboard, Screen and
// lock, Windows, Shortcuts, and the pages still to come.
#include <gdk/gdkx.h>
#include <glib/gi18n.h>

#include <string>

#include "files.h"
#include "input.h"
#include "rcxml.h"
#include "rules.h"
#include "ui.h"

namespace {

// One settings row as data. The texts are marked with N_ and translated only when the row is
// built; file, group and key name the record behind the control, and detail may be null.
struct RecordRow {
  const char *section, *title, *detail, *file, *group, *key;
  int min, max, step;  // max 0: a switch
};

// Keep rows of one section next to each other: record_rows compares a title only with the row
// before, so a split group would get its heading twice.
const RecordRow kPanelRows[] = {
    {N_("Panel"), N_("Height"), N_("In pixels"), "panel.conf", "panel", "height", 24, 48, 2},
    {N_("Clock"), N_("Date"), N_("Short date before the time"), "panel.conf", "clock", "date", 0, 0, 0},
    {N_("Clock"), N_("Seconds"), nullptr, "panel.conf", "clock", "seconds", 0, 0, 0},
    {N_("Clock"), N_("Week numbers"), N_("In the calendar"), "panel.conf", "clock", "weeks", 0, 0, 0},
    {N_("Clock"), N_("On the right"), N_("Off: at the center of the panel"), "panel.conf", "clock", "right", 0, 0, 0},
    {N_("Windows"), N_("Window titles"), N_("Off: icons only"), "panel.conf", "windows", "titles", 0, 0, 0},
    {N_("Windows"), N_("Windows of every desktop"), nullptr, "panel.conf", "windows", "all-desktops", 0, 0, 0},
    {N_("Notifications"), N_("Show notifications"), N_("Off: another notification daemon can be used"),
     "panel.conf", "notify", "enabled", 0, 0, 0},
    {N_("Notifications"), N_("Duration"), N_("Seconds on screen, unless the app sets it"), "panel.conf", "notify",
     "timeout", 1, 60, 1},
};

// The Session rows come last because lock_page_build adds its "Lock now" row to the section
// record_rows returns.
const RecordRow kLockRows[] = {
    {N_("Screen"), N_("Turn the screen off after"), N_("Minutes without input, 0 = never"), "lock.conf", "screen",
     "off", 0, 120, 1},
    {N_("Session"), N_("Lock the session after"),
     N_("Minutes without input, 0 = never. Your windows stay open, your password unlocks"), "lock.conf", "lock",
     "idle", 0, 120, 1},
    {N_("Session"), N_("Lock before suspend"), N_("From the logout dialog"), "lock.conf", "lock", "suspend", 0, 0, 0},
};

// Rows in order, a new section whenever the section title changes.
GtkWidget *record_rows(GtkWidget *page, const RecordRow *rows, size_t n, GtkWidget *section = nullptr) {
  // Null at first, so the first row opens a section in any case; the section passed in is returned
  // only when there are no rows.
  const char *current = nullptr;
  for (size_t i = 0; i < n; i++) {
    const RecordRow &r = rows[i];
    if (!current || g_strcmp0(current, r.section) != 0) section = section_add(page, _(r.section));
    current = r.section;
    const SettingRecord *rec = setting_record_find(r.file, r.group, r.key);
    // 24, 48, 2 makes a spin button from 24 to 48 in steps of 2; 0, 0, 0 makes a switch.
    GtkWidget *control = r.max ? record_spin(rec, r.min, r.max, r.step) : record_switch(rec);
    setting_row(section, _(r.title), r.detail ? _(r.detail) : nullptr, control);
  }
  return section;
}

// Null when GDK runs on another backend such as Wayland, or has no display. The callers then go on
// without X.
Display *x_display() {
  GdkDisplay *d = gdk_display_get_default();
  return d && GDK_IS_X11_DISPLAY(d) ? GDK_DISPLAY_XDISPLAY(d) : nullptr;
}

// Stores the choice first and starts or quits the dock only when that worked. After a failure the
// switch goes back, so it shows what is stored.
void dock_switch_changed(GObject *sw, GParamSpec *, gpointer) {
  if (prefs_ui().guard) return;
  bool on = gtk_switch_get_active(GTK_SWITCH(sw));
  if (!prefs_setting_set(*setting_record_find("dock.conf", "dock", "enabled"), SettingMode::boolean, on)) {
    switch_revert(GTK_WIDGET(sw), !on);
    return;
  }
  prefs_spawn(on ? "ombel-dock --daemon" : "ombel-dock --quit");
}

// Input controls: write the LXDE key, then apply at once.
enum InputControl { REPEAT_DELAY, REPEAT_SPEED, POINTER_SPEED, LEFT_HANDED };

// Takes X's side of a change that input_store has already written. Without an X display the stored
// value is all that changes.
void input_apply(bool pointer) {
  Display *dpy = x_display();
  if (!dpy) return;
  if (pointer)
    input_apply_pointer(dpy);
  else
    input_apply_keyboard(dpy);
  // Xlib buffers requests; the flush sends them now instead of with some later call.
  XFlush(dpy);
}

// Turns a control's value into the stored one. The *_stored conversions must stay the inverse of
// what input_page_build uses to place the sliders, or a slider would come back elsewhere the next
// time.
bool input_store(InputControl c, double v) {
  switch (c) {
    case REPEAT_DELAY:
      return lxsession_set("Keyboard", "Delay", repeat_delay_stored(v));
    case REPEAT_SPEED:
      return lxsession_set("Keyboard", "Interval", repeat_speed_stored(v));
    case POINTER_SPEED:
      return lxsession_set("Mouse", "AccFactor", pointer_speed_stored(v));
    default:
      return lxsession_set("Mouse", "LeftHanded", v != 0 ? 1 : 0);
  }
}

// "prefs-shown" holds the last value that was stored, and moves on only after a successful write.
// With 5 stored and a failed move to 6, the slider returns to 5.
void input_scale_changed(GtkRange *range, gpointer data) {
  if (prefs_ui().guard) return;
  auto c = static_cast<InputControl>(GPOINTER_TO_INT(data));
  double *shown = static_cast<double *>(g_object_get_data(G_OBJECT(range), "prefs-shown"));
  double v = gtk_range_get_value(range);
  if (!input_store(c, v)) {
    quiet_value(GTK_WIDGET(range), *shown);
    return;
  }
  *shown = v;
  // Of the three sliders only the pointer speed concerns the mouse; the other two apply the
  // keyboard settings.
  input_apply(c == POINTER_SPEED);
}

// A switch has just two states, so !on is the earlier one and needs no saved copy as the sliders
// do.
void left_handed_changed(GObject *sw, GParamSpec *, gpointer) {
  if (prefs_ui().guard) return;
  bool on = gtk_switch_get_active(GTK_SWITCH(sw));
  if (!input_store(LEFT_HANDED, on)) {
    switch_revert(GTK_WIDGET(sw), !on);
    return;
  }
  input_apply(true);
}

// Serves both touchpad switches: key is the record's name in desktop.conf, given as handler data.
// It must outlive the switch, which the string literals in touchpad_section do.
void touchpad_switch_changed(GObject *sw, GParamSpec *, gpointer key) {
  if (prefs_ui().guard) return;
  bool on = gtk_switch_get_active(GTK_SWITCH(sw));
  const SettingRecord *rec = setting_record_find("desktop.conf", "touchpad", static_cast<const char *>(key));
  if (!prefs_setting_set(*rec, SettingMode::boolean, on)) {
    switch_revert(GTK_WIDGET(sw), !on);
    return;
  }
  touchpad_apply();
}

GtkWidget *input_scale(const char *low, const char *high, double min, double max, double step, double value,
                       InputControl c) {
  GtkWidget *box = scale_row(low, high, min, max, step, value);
  GtkWidget *scale = control_scale(box);
  // Read back from the range rather than copied from value, because the range limits what it is
  // given: a delay of 100 on a scale from 150 to 1000 shows as 150. The scale owns the number and
  // frees it with g_free.
  double *shown = g_new(double, 1);
  *shown = gtk_range_get_value(GTK_RANGE(scale));
  g_object_set_data_full(G_OBJECT(scale), "prefs-shown", shown, g_free);
  g_signal_connect(scale, "value-changed", G_CALLBACK(input_scale_changed), GINT_TO_POINTER(c));
  return box;
}

// The state is set before the handler is connected, so building a page does not store or apply
// anything.
GtkWidget *switch_with(bool on, GCallback handler, gpointer data) {
  GtkWidget *sw = gtk_switch_new();
  gtk_switch_set_active(GTK_SWITCH(sw), on);
  g_signal_connect(sw, "notify::active", handler, data);
  return sw;
}

// Adds nothing when no touchpad is present, so the page goes straight from Mouse to Keyboard.
void touchpad_section(GtkWidget *page) {
  if (!touchpad_present()) return;
  GtkWidget *s = section_add(page, _("Touchpad"));
  setting_row(s, _("Tap to click"), nullptr,
              switch_with(touchpad_tap(), G_CALLBACK(touchpad_switch_changed), const_cast<char *>("tap")));
  setting_row(s, _("Natural scrolling"), _("Content follows the fingers"),
              switch_with(touchpad_natural_scroll(), G_CALLBACK(touchpad_switch_changed),
                          const_cast<char *>("natural-scroll")));
}

// Filled by windows_page_build and kept for corners_changed, so that switching off and on again
// brings back the radius that was read.
CornerSwitch g_corners;

void corners_changed(GObject *sw, GParamSpec *, gpointer) {
  if (!prefs_ui().guard) corners_switch(g_corners, gtk_switch_get_active(GTK_SWITCH(sw)));
}

void follow_changed(GObject *sw, GParamSpec *, gpointer) {
  if (!prefs_ui().guard) follow_mouse_set(gtk_switch_get_active(GTK_SWITCH(sw)));
}

// A null display is fine here: desktops_set still writes the number to rc.xml.
void desktops_changed(GtkSpinButton *spin, gpointer) {
  if (!prefs_ui().guard) desktops_set(x_display(), gtk_spin_button_get_value_as_int(spin));
}

// Key caps cut at every "+", a plain "+" between two.
GtkWidget *key_caps(const char *keys) {
  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
  gchar **parts = g_strsplit(keys, "+", -1);
  for (int i = 0; parts[i]; i++) {
    if (i > 0) gtk_box_pack_start(GTK_BOX(box), gtk_label_new("+"), FALSE, FALSE, 0);
    // Each part is looked up for translation by itself. "Super+L" becomes three labels: Super, a
    // plain + and L.
    GtkWidget *cap = gtk_label_new(_(parts[i]));
    gtk_style_context_add_class(gtk_widget_get_style_context(cap), "keycap");
    gtk_box_pack_start(GTK_BOX(box), cap, FALSE, FALSE, 0);
  }
  g_strfreev(parts);
  control_kind(box, "keys");
  return box;
}

// The user's rc.xml replaces the system one as a whole, the two are not merged. Empty when neither
// can be read.
std::optional<std::string> shortcuts_rc_text() {
  if (auto t = read_file(rcxml_user_path())) return t;
  return read_file(rcxml_system_path());
}

// Handed to shortcut_shown as its test for installed programs.
bool on_path_answer(const char *program) { return program_on_path(program); }

}  // namespace

void panel_page_build() {
  GtkWidget *page = page_add("panel", _("Panel"));
  record_rows(page, kPanelRows, G_N_ELEMENTS(kPanelRows));
}

void dock_page_build() {
  GtkWidget *page = page_add("dock", _("Dock"));
  GtkWidget *s = section_add(page, _("Dock"));
  const SettingRecord *enabled = setting_record_find("dock.conf", "dock", "enabled");
  // Uses its own handler instead of record_switch because the change must also start or quit the
  // dock.
  setting_row(s, _("Show the dock"), _("At the bottom, hidden when a window covers it"),
              switch_with(prefs_setting_get(*enabled, SettingMode::boolean) != 0, G_CALLBACK(dock_switch_changed),
                          nullptr));
  // 32 to 96 in steps of 8 offers nine sizes.
  setting_row(s, _("Icon size"), _("In pixels"), record_spin(setting_record_find("dock.conf", "dock", "size"), 32, 96, 8));
  favorites_section_build(page);
}

void input_page_build() {
  GtkWidget *page = page_add("input", _("Mouse and keyboard"));
  GtkWidget *s = section_add(page, _("Mouse"));
  // The stored speed is converted to the scale's 1 to 10 here and back by input_store; the repeat
  // speed below works the same way, while the delay is shown as stored.
  setting_row(s, _("Pointer speed"), nullptr,
              input_scale(_("Slow"), _("Fast"), 1, 10, 0.5, pointer_speed_shown(lxsession_get("Mouse", "AccFactor")),
                          POINTER_SPEED));
  setting_row(s, _("Left-handed"), _("Swap the left and right buttons"),
              switch_with(lxsession_get("Mouse", "LeftHanded") != 0, G_CALLBACK(left_handed_changed), nullptr));
  touchpad_section(page);
  s = section_add(page, _("Keyboard"));
  setting_row(s, _("Repeat delay"), _("Before a held key repeats"),
              input_scale(_("Short"), _("Long"), 150, 1000, 10, lxsession_get("Keyboard", "Delay"), REPEAT_DELAY));
  setting_row(s, _("Repeat speed"), nullptr,
              input_scale(_("Slow"), _("Fast"), 5, 60, 1, repeat_speed_shown(lxsession_get("Keyboard", "Interval")),
                          REPEAT_SPEED));
  page_note(page, _("The keyboard layout is a system setting: see dorsa."));
}

void lock_page_build() {
  GtkWidget *page = page_add("lock", _("Screen and lock"));
  GtkWidget *s = record_rows(page, kLockRows, G_N_ELEMENTS(kLockRows));
  setting_row(s, _("Lock now"), _("Also with Super+L"), command_button(_("Lock"), "ombel-logout lock"));
}

void windows_page_build() {
  GtkWidget *page = page_add("windows", _("Windows"));
  GtkWidget *s = section_add(page, _("Windows"));
  // Must come before the switch, which shows this state and whose handler changes it.
  g_corners = corners_read();
  setting_row(s, _("Rounded corners"), _("Maximized windows keep square corners"),
              switch_with(g_corners.on, G_CALLBACK(corners_changed), nullptr));
  setting_row(s, _("Focus follows the mouse"), _("A window gets the keyboard when the pointer enters it"),
              switch_with(follow_mouse_read(), G_CALLBACK(follow_changed), nullptr));
  s = section_add(page, _("Desktops"));
  GtkWidget *spin = gtk_spin_button_new_with_range(1, 8, 1);
  // Set before "value-changed" is connected; the other way round, opening the window could write
  // rc.xml and message the window manager.
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(spin), desktops_initial(x_display()));
  g_signal_connect(spin, "value-changed", G_CALLBACK(desktops_changed), nullptr);
  setting_row(s, _("Number of desktops"), _("Shown as buttons in the panel"), spin);
  // Leaves the function, so rows that do not depend on obconf belong above this line.
  if (!program_on_path("obconf")) return;
  s = section_add(page, _("More"));
  setting_row(s, _("Openbox settings"), _("Window themes, title bar, margins…"),
              command_button(_("More options…"), "obconf"));
}

void shortcuts_page_build() {
  GtkWidget *page = page_add("shortcuts", _("Shortcuts"));
  GtkWidget *s = section_add(page, _("Most used"));
  std::optional<std::string> rc = shortcuts_rc_text();
  for (const ShortcutRow &row : shortcut_rows())
    if (shortcut_shown(row, rc ? &*rc : nullptr, on_path_answer))
      setting_row(s, _(row.description), nullptr, key_caps(row.keys));
  page_note(page, _("Super is the key with the Windows logo, between Ctrl and Alt."));
  // Ends the page here when the program is missing; only its own section may follow.
  if (!program_on_path("ombel-welcome")) return;
  s = section_add(page, _("More help"));
  setting_row(s, _("Welcome to Norvane"), _("Where to start, handbook, forum, report a problem"),
              command_button(_("Open"), "ombel-welcome"));
}
