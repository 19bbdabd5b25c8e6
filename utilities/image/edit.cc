// Editing: edit mode and its bar, the tools, the operations, undo and saving.
#include <glib/gi18n.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include <sys/stat.h>

#include "diag.h"
#include "files.h"
#include "glib/keyfile.h"
#include "image.h"

namespace {

// The position here is the value kept in image.tool: 0 selects, 1 draws, 2 picks a color.
// tool_press and tool_motion compare with those numbers, so a change of order must be made there
// too.
const char *const tool_names[] = {"select", "pencil", "picker"};

// Declared early because the action callbacks below call them before their definitions.
bool save_image();
void save_image_as();
void save_selection_as_new();
void copy_image();
void undo();
void revert();

// Receives the requested state, not the current one. set_edit_mode stores the accepted value in
// the action itself.
void act_edit(GSimpleAction *, GVariant *value, gpointer) {
  set_edit_mode(g_variant_get_boolean(value));
}
void act_tool(GSimpleAction *, GVariant *value, gpointer) {
  set_tool_by_name(g_variant_get_string(value, nullptr));
}
void act_rotate_left(GSimpleAction *, GVariant *, gpointer) {
  rotate_image(false);
}
void act_rotate_right(GSimpleAction *, GVariant *, gpointer) {
  rotate_image(true);
}
void act_flip_h(GSimpleAction *, GVariant *, gpointer) {
  flip_image(true);
}
void act_flip_v(GSimpleAction *, GVariant *, gpointer) {
  flip_image(false);
}
void act_crop(GSimpleAction *, GVariant *, gpointer) {
  crop_to_selection();
}
void act_save(GSimpleAction *, GVariant *, gpointer) {
  save_image();
}
void act_save_as(GSimpleAction *, GVariant *, gpointer) {
  save_image_as();
}
void act_revert(GSimpleAction *, GVariant *, gpointer) {
  revert();
}
void act_undo(GSimpleAction *, GVariant *, gpointer) {
  undo();
}
void act_new(GSimpleAction *, GVariant *, gpointer) {
  save_selection_as_new();
}
void act_copy(GSimpleAction *, GVariant *, gpointer) {
  copy_image();
}

// Must hold before current_path is called, which indexes the list without a check of its own.
bool has_current() {
  return image.current_index >= 0 && size_t(image.current_index) < image.image_list.size();
}
const std::string &current_path() {
  return image.image_list[image.current_index];
}

// Edit bar ----------------------------------------------------------------

struct BarItem {
  const char *icon;  // or the label of a plain button
  bool labelled;
  const char *tip;
  const char *action;
};

// Builds a button that is driven by its action alone. A "::" in the action name introduces a
// string target, as in "win.tool::select"; such a button is a toggle, and GTK shows it pressed
// while the action's state equals the target.
GtkWidget *bar_button(const BarItem &item) {
  bool toggle = strstr(item.action, "::") != nullptr;
  GtkWidget *b = toggle ? gtk_toggle_button_new() : gtk_button_new();
  if (item.labelled)
    gtk_button_set_label(GTK_BUTTON(b), _(item.icon));
  else
    gtk_button_set_image(GTK_BUTTON(b), gtk_image_new_from_icon_name(item.icon, GTK_ICON_SIZE_BUTTON));
  gtk_button_set_relief(GTK_BUTTON(b), GTK_RELIEF_NONE);
  // With the next line, keeps keyboard focus from moving to the button on a click or through Tab.
  gtk_widget_set_focus_on_click(b, FALSE);
  gtk_widget_set_can_focus(b, FALSE);
  gtk_widget_set_tooltip_text(b, _(item.tip));
  gtk_actionable_set_detailed_action_name(GTK_ACTIONABLE(b), item.action);
  return b;
}

const BarItem tool_items[] = {
    {"edit-select-all-symbolic", false, N_("Selection: drag over the image (M)"), "win.tool::select"},
    {"document-edit-symbolic", false, N_("Pencil (D)"), "win.tool::pencil"},
    {"color-select-symbolic", false, N_("Color picker (I)"), "win.tool::picker"},
};
const BarItem transform_items[] = {
    {"object-rotate-left-symbolic", false, N_("Rotate left (Shift+R)"), "win.rotate-left"},
    {"object-rotate-right-symbolic", false, N_("Rotate right (R)"), "win.rotate-right"},
    {"object-flip-horizontal-symbolic", false, N_("Flip horizontally (H)"), "win.flip-h"},
    {"object-flip-vertical-symbolic", false, N_("Flip vertically (V)"), "win.flip-v"},
};
const BarItem selection_items[] = {
    {N_("Crop"), true, N_("Keep the selection only (Enter)"), "win.crop"},
    {N_("New Image"), true, N_("Save the selection as a new image (Ctrl+N)"), "win.new"},
};
// These are packed from the far end, so the first item, Save, sits outermost and Undo comes before
// it.
const BarItem end_items[] = {
    {"document-save-symbolic", false, N_("Save (Ctrl+S)"), "win.save"},
    {"edit-undo-symbolic", false, N_("Undo (Ctrl+Z)"), "win.undo"},
};

void add_items(GtkWidget *bar, const BarItem *items, size_t n) {
  for (size_t i = 0; i < n; i++) gtk_box_pack_start(GTK_BOX(bar), bar_button(items[i]), FALSE, FALSE, 0);
}

void add_separator(GtkWidget *bar) {
  gtk_box_pack_start(GTK_BOX(bar), gtk_separator_new(GTK_ORIENTATION_VERTICAL), FALSE, FALSE, 4);
}

GdkRGBA pencil_rgba() {
  const double *c = image.settings.pencil;
  return GdkRGBA{c[0], c[1], c[2], c[3]};
}

void on_color_set(GtkColorButton *button, gpointer) {
  GdkRGBA rgba;
  gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(button), &rgba);
  image.settings.pencil[0] = rgba.red;
  image.settings.pencil[1] = rgba.green;
  image.settings.pencil[2] = rgba.blue;
  // The pencil is always opaque when its color comes from the chooser.
  image.settings.pencil[3] = 1.0;
  image.settings_dirty = true;
}

void on_width_changed(GtkSpinButton *spin, gpointer) {
  int w = gtk_spin_button_get_value_as_int(spin);
  // set_pencil_width writes the value back to the spin button, which can emit this signal again.
  // The comparison ends that round trip and avoids marking the settings changed for nothing.
  if (w != image.settings.pencil_width) set_pencil_width(w);
}

void add_pencil_controls(GtkWidget *bar) {
  GdkRGBA rgba = pencil_rgba();
  image.color_button = gtk_color_button_new_with_rgba(&rgba);
  gtk_widget_set_tooltip_text(image.color_button, _("Pencil color"));
  gtk_widget_set_focus_on_click(image.color_button, FALSE);
  g_signal_connect(image.color_button, "color-set", G_CALLBACK(on_color_set), nullptr);
  gtk_box_pack_start(GTK_BOX(bar), image.color_button, FALSE, FALSE, 4);
  image.width_spin = gtk_spin_button_new_with_range(1, 200, 1);
  // Set before the handler is connected, so showing the stored width does not count as a change by
  // the user.
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(image.width_spin), image.settings.pencil_width);
  gtk_entry_set_width_chars(GTK_ENTRY(image.width_spin), 3);
  gtk_widget_set_can_focus(image.width_spin, FALSE);
  gtk_widget_set_tooltip_text(image.width_spin, _("Pencil width, in pixels ([ and ])"));
  g_signal_connect(image.width_spin, "value-changed", G_CALLBACK(on_width_changed), nullptr);
  gtk_box_pack_start(GTK_BOX(bar), image.width_spin, FALSE, FALSE, 0);
}

// Called once, by set_edit_mode, when edit mode is first turned on. Afterwards image.edit_bar is
// set, and update_edit_bar only shows or hides the bar.
void build_edit_bar() {
  GtkWidget *bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 2);
  gtk_style_context_add_class(gtk_widget_get_style_context(bar), "editbar");
  add_items(bar, tool_items, G_N_ELEMENTS(tool_items));
  add_pencil_controls(bar);
  add_separator(bar);
  add_items(bar, transform_items, G_N_ELEMENTS(transform_items));
  add_separator(bar);
  add_items(bar, selection_items, G_N_ELEMENTS(selection_items));
  GtkWidget *plugins = gtk_menu_button_new();
  gtk_button_set_label(GTK_BUTTON(plugins), _("Plugins"));
  gtk_button_set_relief(GTK_BUTTON(plugins), GTK_RELIEF_NONE);
  gtk_widget_set_focus_on_click(plugins, FALSE);
  gtk_widget_set_tooltip_text(plugins, _("Run a plugin on the selection, else on the image"));
  gtk_menu_button_set_menu_model(GTK_MENU_BUTTON(plugins), G_MENU_MODEL(image.plugins_menu));
  gtk_box_pack_start(GTK_BOX(bar), plugins, FALSE, FALSE, 0);
  for (const BarItem &item : end_items) gtk_box_pack_end(GTK_BOX(bar), bar_button(item), FALSE, FALSE, 0);
  gtk_widget_show_all(bar);
  gtk_box_pack_start(GTK_BOX(image.vbox), bar, FALSE, FALSE, 0);
  // Packing adds the bar after the existing children; this moves it to the top of the window's
  // box.
  gtk_box_reorder_child(GTK_BOX(image.vbox), bar, 0);
  image.edit_bar = bar;
}

// Tools -------------------------------------------------------------------

void pencil_line_to(double x, double y) {
  // Draws from the last point to this one, in image coordinates, straight onto the working
  // surface. There is no undo step here: tool_press takes the snapshot before the stroke starts.
  cairo_t *cr = cairo_create(image.working_surface);
  const double *c = image.settings.pencil;
  cairo_set_source_rgba(cr, c[0], c[1], c[2], c[3]);
  cairo_set_line_width(cr, image.settings.pencil_width);
  // Round caps make a segment of zero length show as a dot, which is what a click without movement
  // draws. They also cover the joints, since each motion is stroked as a separate line.
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_move_to(cr, image.last_x, image.last_y);
  cairo_line_to(cr, x, y);
  cairo_stroke(cr);
  cairo_destroy(cr);
  // The end of this segment is the start of the next one.
  image.last_x = x;
  image.last_y = y;
  redraw_view();
}

void set_clipboard_text(const std::string &text) {
  GtkClipboard *cb = gtk_widget_get_clipboard(image.window, GDK_SELECTION_CLIPBOARD);
  // A length of -1 tells GTK to read up to the terminating null.
  gtk_clipboard_set_text(cb, text.c_str(), -1);
}

void pick_color(int x, int y) {
  unsigned rgb;
  // Outside the image nothing changes: the pencil, the clipboard and the last picked color all
  // stay.
  if (!pick_pixel(image.working_surface, x, y, &rgb)) return;
  // Splits 0xRRGGBB into fractions: 0x336699 gives 0.2, 0.4 and 0.6, and the text "#336699". The
  // top shift needs no mask because pick_pixel fills only the low 24 bits.
  image.settings.pencil[0] = (rgb >> 16) / 255.0;
  image.settings.pencil[1] = (rgb >> 8 & 0xff) / 255.0;
  image.settings.pencil[2] = (rgb & 0xff) / 255.0;
  image.picked_color =
      GCharPtr(g_strdup_printf("#%02x%02x%02x", rgb >> 16, rgb >> 8 & 0xff, rgb & 0xff)).get();
  // The button exists only after the edit bar has been built. Setting its color from code does not
  // emit "color-set", so on_color_set is not run in turn.
  if (image.color_button) {
    GdkRGBA rgba = pencil_rgba();
    gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(image.color_button), &rgba);
  }
  set_clipboard_text(image.picked_color);
  image.settings_dirty = true;
  diag_debug("picked %s at %d,%d", image.picked_color.c_str(), x, y);
  queue_status_update();
}

void pick_at_pointer(double wx, double wy) {
  double x, y;
  window_to_image(image.view, wx, wy, &x, &y);
  // Rounds down rather than toward zero. At -0.4 a plain cast would give 0 and pick the edge
  // pixel, while floor gives -1, which pick_pixel refuses.
  pick_color(int(std::floor(x)), int(std::floor(y)));
}

// Turns the drag's start and current point into a rectangle with a positive size, whichever way
// the drag goes. From x 50 back to x 20 the result is sel_x 20 and sel_w 30.
void selection_to(double wx, double wy) {
  int ex, ey;
  window_to_image_clamped(image.view, wx, wy, &ex, &ey);
  image.sel_x = std::min(image.start_x, ex);
  image.sel_y = std::min(image.start_y, ey);
  image.sel_w = std::abs(ex - image.start_x);
  image.sel_h = std::abs(ey - image.start_y);
  // A drag with no width or no height leaves no selection, so the crop and save paths that test
  // this flag never get an empty one.
  image.has_selection = image.sel_w != 0 && image.sel_h != 0;
  redraw_overlay();
  queue_status_update();
}

// Saving ------------------------------------------------------------------

// Writes beside the file a link names, keeping an existing file's mode.
bool write_image_bytes(const std::string &path, const gchar *data, gsize len, GError **error) {
  if (save_file_atomic_at_target(path, std::string_view(data, len), new_file_mode())) return true;
  // Kept at once, because the calls that build the message may change errno.
  int saved = errno;
  g_set_error(error, G_FILE_ERROR, g_file_error_from_errno(saved), "%s: %s", path.c_str(), g_strerror(saved));
  return false;
}

// Encodes the whole region in memory before anything is written, so an encoding failure leaves an
// existing file as it was.
bool encode_and_write(const std::string &path, const std::string &format, int x, int y, int w, int h,
                      GError **error) {
  // These two formats are written without alpha; region_to_pixbuf blends transparent parts over
  // white instead.
  bool flatten = format == "jpeg" || format == "bmp";
  GdkPixbuf *pb = region_to_pixbuf(image.working_surface, !flatten, x, y, w, h);
  if (!pb) {
    g_set_error_literal(error, G_FILE_ERROR, G_FILE_ERROR_NOMEM, _("Not enough memory for this image."));
    return false;
  }
  gchar *data = nullptr;
  gsize len = 0;
  bool ok = format == "jpeg"
                ? gdk_pixbuf_save_to_buffer(pb, &data, &len, "jpeg", error, "quality", "90", nullptr)
                : gdk_pixbuf_save_to_buffer(pb, &data, &len, format.c_str(), error, nullptr);
  g_object_unref(pb);
  if (ok) ok = write_image_bytes(path, data, len, error);
  // Runs on failure as well: data is then still null, or holds a buffer whose writing failed, and
  // g_free accepts both.
  g_free(data);
  return ok;
}

// Saves part of the working surface in the format that the name's ending selects, and shows any
// error itself. Callers only need the result to decide whether to go on.
bool save_surface_region(const std::string &path, int x, int y, int w, int h) {
  std::string format = writable_format_for_path(path);
  if (format.empty()) {
    show_error(_("This file type cannot be written."), _("Use a name ending in .png or .jpg."));
    return false;
  }
  GError *error = nullptr;
  bool ok = encode_and_write(path, format, x, y, w, h, &error);
  diag_debug("save %s as %s, %dx%d: %s", path.c_str(), format.c_str(), w, h, ok ? "ok" : "FAILED");
  if (!ok) show_error(_("The image cannot be saved."), error ? error->message : nullptr);
  g_clear_error(&error);
  return ok;
}

// Returns an empty string when the user cancels or the choice has no local file name. The dialog
// opens in the current image's folder, so has_current must hold first.
std::string ask_save_path(const char *title, const std::string &suggested) {
  GtkFileChooserNative *chooser = gtk_file_chooser_native_new(
      title, GTK_WINDOW(image.window), GTK_FILE_CHOOSER_ACTION_SAVE, _("_Save"), _("_Cancel"));
  GtkFileChooser *fc = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
  GCharPtr folder(g_path_get_dirname(current_path().c_str()));
  gtk_file_chooser_set_current_folder(fc, folder.get());
  gtk_file_chooser_set_current_name(fc, suggested.c_str());
  std::string path;
  // Runs a nested main loop and returns only when the dialog is closed.
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
    GCharPtr chosen(gtk_file_chooser_get_filename(fc));
    if (chosen) path = chosen.get();
  }
  g_object_unref(chooser);
  return path;
}

// Writes first and updates the state only on success, so a failed save leaves the image marked as
// modified.
bool save_to(const std::string &path) {
  if (!save_surface_region(path, 0, 0, image.image_width, image.image_height)) return false;
  image.modified = false;
  image.loaded_scaled = false;
  // Every stored snapshot now differs from the file just written. Without this, an undo could
  // bring back an old "unmodified" flag, and confirm_discard would let the change go without
  // asking.
  image.undo.mark_all_modified();
  // The written file becomes the current one, also when it was saved under a new name.
  image.current_index = insert_path(path);
  queue_status_update();
  return true;
}

bool save_as_asked() {
  std::string path = ask_save_path(_("Save the image as"), derived_file_name(current_path(), ""));
  return !path.empty() && save_to(path);
}

// Overwrites the current file only if its format can be written and loaded_scaled is not set;
// otherwise asks for a name. confirm_discard relies on the result: false means nothing was saved,
// whether through an error or a cancelled dialog.
bool save_image() {
  if (!image.working_surface || !has_current()) return false;
  if (!writable_format_for_path(current_path()).empty() && !image.loaded_scaled)
    return save_to(current_path());
  return save_as_asked();
}

void save_image_as() {
  if (image.working_surface && has_current()) save_as_asked();
}

// Unlike save_to, leaves current_index and the modified flag alone: the new file joins the list,
// but the edited image stays open and still counts as unsaved.
void save_selection_as_new() {
  if (!image.has_selection || !has_current()) return;
  std::string path =
      ask_save_path(_("Save the selection as a new image"), derived_file_name(current_path(), "-part"));
  if (path.empty() || !save_surface_region(path, image.sel_x, image.sel_y, image.sel_w, image.sel_h)) return;
  insert_path(path);
  queue_status_update();
}

void copy_image() {
  if (!image.working_surface) return;
  // Alpha is kept here, and the region is the selection if there is one, else the whole image.
  GdkPixbuf *pb =
      image.has_selection
          ? region_to_pixbuf(image.working_surface, true, image.sel_x, image.sel_y, image.sel_w, image.sel_h)
          : region_to_pixbuf(image.working_surface, true, 0, 0, image.image_width, image.image_height);
  if (!pb) return;
  gtk_clipboard_set_image(gtk_widget_get_clipboard(image.window, GDK_SELECTION_CLIPBOARD), pb);
  // The clipboard keeps what it needs of the pixbuf, so the reference made here is released.
  g_object_unref(pb);
}

void undo() {
  UndoSnapshot snap;
  // With an empty history nothing below runs, so the present surface is not destroyed without a
  // replacement.
  if (!image.undo.pop(snap)) return;
  cairo_surface_destroy(image.working_surface);
  // The popped snapshot's surface now belongs to image; the stack no longer frees it.
  image.working_surface = snap.surface;
  // The size is held twice, in image and in its view, and both must match the surface. Undoing a
  // crop or a rotation changes it.
  image.image_width = image.view.image_width = cairo_image_surface_get_width(snap.surface);
  image.image_height = image.view.image_height = cairo_image_surface_get_height(snap.surface);
  image.modified = snap.modified;
  // Selection coordinates refer to the surface just dropped and could lie outside the restored
  // one.
  image.drawing = image.selecting = image.has_selection = false;
  diag_debug("undo, now %dx%d, %u left", image.image_width, image.image_height, unsigned(image.undo.size()));
  refresh_view();
}

void revert() {
  // Loads the current list entry again; an unmodified image has nothing to revert.
  if (image.modified) load_image(image.current_index);
}

}  // namespace

// Fields are name, activate handler, parameter type, initial state and state-change handler.
// "edit" and "tool" have no activate handler, so GIO handles activation itself: it flips the
// boolean, or takes the parameter as the requested state, and calls the last handler.
const GActionEntry edit_actions[] = {
    {"edit", nullptr, nullptr, "false", act_edit, {}},
    {"rotate-left", act_rotate_left, nullptr, nullptr, nullptr, {}},
    {"rotate-right", act_rotate_right, nullptr, nullptr, nullptr, {}},
    {"flip-h", act_flip_h, nullptr, nullptr, nullptr, {}},
    {"flip-v", act_flip_v, nullptr, nullptr, nullptr, {}},
    {"crop", act_crop, nullptr, nullptr, nullptr, {}},
    {"save", act_save, nullptr, nullptr, nullptr, {}},
    {"save-as", act_save_as, nullptr, nullptr, nullptr, {}},
    {"revert", act_revert, nullptr, nullptr, nullptr, {}},
    {"undo", act_undo, nullptr, nullptr, nullptr, {}},
    {"new", act_new, nullptr, nullptr, nullptr, {}},
    {"copy", act_copy, nullptr, nullptr, nullptr, {}},
    {"tool", nullptr, "s", "'select'", act_tool, {}},
};
const size_t edit_action_count = G_N_ELEMENTS(edit_actions);

// Returns true when the caller may replace or close the image. That holds at once if there is
// nothing to save, after Discard, and after a save that succeeded.
bool confirm_discard() {
  if (!image.modified || !image.working_surface || !has_current()) return true;
  GCharPtr name(g_filename_display_basename(current_path().c_str()));
  GtkWidget *d = gtk_message_dialog_new(GTK_WINDOW(image.window), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                        GTK_BUTTONS_NONE, _("Save the changes to “%s”?"), name.get());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(d), "%s",
                                           _("They are lost if you do not save them."));
  gtk_dialog_add_buttons(GTK_DIALOG(d), _("_Discard"), GTK_RESPONSE_REJECT, _("_Cancel"), GTK_RESPONSE_CANCEL,
                         _("_Save"), GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(d), GTK_RESPONSE_ACCEPT);
  int response = gtk_dialog_run(GTK_DIALOG(d));
  gtk_widget_destroy(d);
  // A failed save, or a cancelled name dialog inside it, returns false and so stops the caller
  // too.
  if (response == GTK_RESPONSE_ACCEPT) return save_image();
  // Covers Cancel as well as closing the dialog by Escape or the window frame.
  if (response != GTK_RESPONSE_REJECT) return false;
  // Cleared so that a second call for the same image does not ask again.
  image.modified = false;
  return true;
}

// Leaving edit mode drops the selection, which also ends a drag in progress. The bar is built
// before update_edit_bar, since that call does nothing without one.
void set_edit_mode(bool on) {
  image.edit_mode = on;
  if (!on) image.selecting = image.has_selection = false;
  if (on && !image.edit_bar) build_edit_bar();
  update_edit_bar();
  update_tool_cursor();
  set_action_state("edit", g_variant_new_boolean(on));
  redraw_view();
  queue_status_update();
}

void update_edit_bar() {
  // Fullscreen hides the bar without ending edit mode, so this must run when either flag changes.
  if (image.edit_bar) gtk_widget_set_visible(image.edit_bar, image.edit_mode && !image.fullscreen);
}

// An unknown name matches nothing and leaves the tool and the action state as they are.
void set_tool_by_name(const char *name) {
  for (int kind = 0; kind < 3; kind++)
    if (g_strcmp0(name, tool_names[kind]) == 0) {
      image.tool = kind;
      // A stroke or drag begun with the previous tool must not continue under the new one.
      image.drawing = image.selecting = false;
      set_action_state("tool", g_variant_new_string(name));
      update_tool_cursor();
    }
}

void set_pencil_width(int width) {
  // The same limits as the spin button's range. Stored before the button is updated, so that
  // on_width_changed finds equal values and stops.
  image.settings.pencil_width = std::clamp(width, 1, 200);
  image.settings_dirty = true;
  if (image.width_spin)
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(image.width_spin), image.settings.pencil_width);
}

void clear_selection() {
  image.selecting = image.has_selection = false;
  redraw_overlay();
  queue_status_update();
}

// For edits that change the working surface in place: call it before the first change, and do not
// edit if it returns false. The stack takes over the copy.
bool snapshot_for_undo() {
  cairo_surface_t *copy = copy_surface(image.working_surface);
  if (cairo_surface_status(copy) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(copy);
    return false;
  }
  image.undo.push(copy, image.modified);
  return true;
}

// Ends every edit except a pencil stroke, in one of two ways. With a new surface, the old one
// moves to the undo stack without being copied, and image takes the new one. With null, the caller
// has already changed the surface in place after snapshot_for_undo.
void commit_edit(cairo_surface_t *new_surface) {
  stop_animation();
  if (new_surface) {
    image.undo.push(image.working_surface, image.modified);
    image.working_surface = new_surface;
    image.image_width = image.view.image_width = cairo_image_surface_get_width(new_surface);
    image.image_height = image.view.image_height = cairo_image_surface_get_height(new_surface);
  }
  cairo_surface_mark_dirty(image.working_surface);
  // Set after the push above, which has to record the flag as it was before this edit.
  image.modified = true;
  image.selecting = image.has_selection = false;
  diag_debug("edited, now %dx%d", image.image_width, image.image_height);
  refresh_view();
}

// Null (with the message shown) when the new surface cannot be made.
cairo_surface_t *checked(cairo_surface_t *s) {
  // Cairo reports a failed creation through an error surface, not a null pointer, and that surface
  // too must be destroyed.
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) return s;
  cairo_surface_destroy(s);
  show_error(_("Not enough memory for this image."), nullptr);
  return nullptr;
}

void crop_to_selection() {
  if (!image.working_surface || !image.has_selection) return;
  cairo_surface_t *s =
      checked(crop_surface(image.working_surface, image.sel_x, image.sel_y, image.sel_w, image.sel_h));
  if (!s) return;
  // Reached only once the cropped surface exists, so a failure leaves the view as it was.
  fit_view();
  commit_edit(s);
}

void rotate_image(bool right) {
  if (!image.working_surface) return;
  // Needs no snapshot: the rotation is a new surface, and commit_edit keeps the old one for undo.
  if (cairo_surface_t *s = checked(rotate_surface(image.working_surface, right))) commit_edit(s);
}

void flip_image(bool horizontal) {
  // The flip works in place, so without a snapshot it could not be undone and is not started.
  if (!image.working_surface || !snapshot_for_undo()) return;
  flip_surface(image.working_surface, horizontal);
  commit_edit(nullptr);
}

// Starts the current tool's action at the pointer. The pencil takes one snapshot for each press,
// so a single undo removes the whole stroke, however many segments tool_motion adds.
void tool_press(GdkEventButton *event) {
  if (image.tool == 1) {
    double x, y;
    window_to_image(image.view, event->x, event->y, &x, &y);
    stop_animation();
    // The snapshot records the modified flag, so it must come before the flag is set. If it fails,
    // drawing is not turned on here.
    if (snapshot_for_undo()) {
      image.drawing = image.modified = true;
      image.last_x = x;
      image.last_y = y;
      queue_status_update();
    }
    // The last point was just set to this one, so this draws a single dot.
    if (image.drawing) pencil_line_to(x, y);
  } else if (image.tool == 2) {
    pick_at_pointer(event->x, event->y);
  } else {
    image.selecting = true;
    // The old selection goes at once; a new one appears only when selection_to finds a drag with
    // some area.
    image.has_selection = false;
    window_to_image_clamped(image.view, event->x, event->y, &image.start_x, &image.start_y);
    redraw_overlay();
    queue_status_update();
  }
}

// Continues what tool_press began. A pencil or selection drag needs its flag from the press, while
// the picker takes a new sample for each motion it is given.
void tool_motion(GdkEventMotion *event) {
  if (image.edit_mode && image.tool == 1 && image.drawing) {
    double x, y;
    window_to_image(image.view, event->x, event->y, &x, &y);
    pencil_line_to(x, y);
  } else if (image.edit_mode && image.tool == 2) {
    pick_at_pointer(event->x, event->y);
  } else if (image.selecting) {
    selection_to(event->x, event->y);
  }
}

void tool_release() {
  // The finished selection stays: only the drag ends, and has_selection is not touched.
  image.drawing = image.selecting = false;
}

void free_undo() {
  image.undo.clear();
}
