/*
 * Shows the captured picture scaled down, with a name and folder to save it under, and buttons to
 * retake, copy, open or save it. preview_window_new builds the window on first use and refills it
 * on later ones, so the widgets in shot.preview stay valid while the window is hidden. Saving and
 * opening both go through save_screenshot, where an empty path means that nothing was saved and
 * the window stays up. Leaving goes through close_preview, which hides the window and decides
 * whether the program may end.
 */
#include <glib/gi18n.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "capture.h"

namespace {

// Needs the label made by preview_build.
void status(const char *text) { gtk_label_set_text(GTK_LABEL(shot.preview.status), text); }

// The user's Pictures folder; ~/Pictures when user-dirs.dirs names none.
std::string pictures_dir() {
  const char *p = g_get_user_special_dir(G_USER_DIRECTORY_PICTURES);
  return p ? p : std::string(g_get_home_dir()) + "/Pictures";
}

std::string chosen_folder() {
  char *folder = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(shot.preview.folder));
  // The chooser returns null when no folder is selected; the default then applies. The string
  // copies the path, so folder can be freed.
  std::string out = folder ? folder : default_folder(g_get_home_dir(), pictures_dir());
  g_free(folder);
  return out;
}

bool replace_ok(const std::string &path) {
  // A free path needs no question. Otherwise only the Replace button counts as yes; Escape or
  // closing the dialog gives another response and so refuses.
  if (!g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) return true;
  char *base = g_path_get_basename(path.c_str());
  GtkWidget *q = gtk_message_dialog_new(GTK_WINDOW(shot.preview.window), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                        GTK_BUTTONS_NONE, _("A file named \"%s\" already exists. Replace it?"), base);
  g_free(base);
  gtk_dialog_add_buttons(GTK_DIALOG(q), _("_Cancel"), GTK_RESPONSE_CANCEL, _("_Replace"), GTK_RESPONSE_ACCEPT, nullptr);
  bool yes = gtk_dialog_run(GTK_DIALOG(q)) == GTK_RESPONSE_ACCEPT;
  gtk_widget_destroy(q);
  return yes;
}

// Saves as the name and folder say; the path, or "" when nothing was saved.
std::string save_screenshot() {
  std::string name = gtk_entry_get_text(GTK_ENTRY(shot.preview.name));
  if (name.empty()) {
    status(_("Please enter a file name."));
    return "";
  }
  // The temporary strings behind both c_str calls live until the end of this statement, long
  // enough for g_build_filename to copy them.
  char *joined = g_build_filename(chosen_folder().c_str(), name_with_extension(name).c_str(), nullptr);
  std::string path = joined;
  g_free(joined);
  // The user has just refused, so the status line stays as it is.
  if (!replace_ok(path)) return "";
  GError *error = nullptr;
  // A failure here is shown in the window so that another name or folder can be tried, while
  // capture_done exits when its output file fails.
  if (!save_capture(shot.capture, path, &error)) {
    char *text = g_strdup_printf(_("Cannot save: %s"), error->message);
    status(text);
    g_free(text);
    g_error_free(error);
    return "";
  }
  return path;
}

void on_save(GtkButton *, gpointer) {
  std::string path = save_screenshot();
  if (path.empty()) return;
  printf("%s\n", path.c_str());
  // The program may stay alive to serve the clipboard, and a piped stdout would hold the path back
  // until exit.
  fflush(stdout);
  close_preview();
}

void on_copy(GtkButton *, gpointer) {
  copy_to_clipboard();
  status(_("Copied to the clipboard."));
}

void on_retake(GtkButton *, gpointer) {
  // Hidden first, to keep the preview out of the next picture. options_dialog returns only after
  // an answer; on cancel, no_capture shows this window again.
  gtk_widget_hide(shot.preview.window);
  options_dialog();
}

void launch(GAppInfo *app, const std::string &path) {
  GFile *file = g_file_new_for_path(path.c_str());
  // A one-element list on the stack is enough, since the launch only reads it; it must not be
  // passed to g_list_free.
  GList files = {file, nullptr, nullptr};
  GError *error = nullptr;
  if (g_app_info_launch(app, &files, nullptr, &error)) {
    // The preview closes only after a successful launch; on an error it stays open with the
    // message.
    close_preview();
  } else {
    status(error->message);
    g_error_free(error);
  }
  g_object_unref(file);
}

// The application is chosen before anything is written, so cancelling the chooser leaves no file
// behind.
void on_open_with(GtkButton *, gpointer) {
  GtkWidget *chooser =
      gtk_app_chooser_dialog_new_for_content_type(GTK_WINDOW(shot.preview.window), GTK_DIALOG_MODAL, "image/png");
  gtk_app_chooser_dialog_set_heading(GTK_APP_CHOOSER_DIALOG(chooser), _("Save the screenshot and open it with:"));
  GAppInfo *app = nullptr;
  if (gtk_dialog_run(GTK_DIALOG(chooser)) == GTK_RESPONSE_OK)
    app = gtk_app_chooser_get_app_info(GTK_APP_CHOOSER(chooser));
  // The app info is a reference of its own, so it outlives the chooser and is released at the end.
  gtk_widget_destroy(chooser);
  if (!app) return;
  std::string path = save_screenshot();
  // A refused or failed save launches nothing.
  if (!path.empty()) launch(app, path);
  g_object_unref(app);
}

gboolean on_preview_delete(GtkWidget *, GdkEvent *, gpointer) {
  close_preview();
  // TRUE stops GTK from destroying the window, which would leave dangling pointers in
  // shot.preview.
  return TRUE;
}

gboolean on_preview_key(GtkWidget *, GdkEventKey *event, gpointer) {
  if (event->keyval != GDK_KEY_Escape) return FALSE;
  close_preview();
  return TRUE;
}

GtkWidget *icon_button(const char *label, const char *icon, GCallback clicked) {
  GtkWidget *b = gtk_button_new_with_mnemonic(label);
  gtk_button_set_image(GTK_BUTTON(b), gtk_image_new_from_icon_name(icon, GTK_ICON_SIZE_BUTTON));
  // Without this, the desktop's settings may hide images on buttons that have a label.
  gtk_button_set_always_show_image(GTK_BUTTON(b), TRUE);
  g_signal_connect(b, "clicked", clicked, nullptr);
  return b;
}

GtkWidget *right_label(const char *text, bool mnemonic) {
  GtkWidget *l = mnemonic ? gtk_label_new_with_mnemonic(text) : gtk_label_new(text);
  gtk_label_set_xalign(GTK_LABEL(l), 1);
  return l;
}

GtkWidget *fields_grid() {
  Preview &p = shot.preview;
  GtkWidget *grid = gtk_grid_new();
  gtk_grid_set_row_spacing(GTK_GRID(grid), 8);
  gtk_grid_set_column_spacing(GTK_GRID(grid), 10);
  GtkWidget *name_label = right_label(_("_Name:"), true);
  p.name = gtk_entry_new();
  gtk_widget_set_hexpand(p.name, TRUE);
  // Enter in the name field presses the default button, which buttons_row sets to Save.
  gtk_entry_set_activates_default(GTK_ENTRY(p.name), TRUE);
  gtk_label_set_mnemonic_widget(GTK_LABEL(name_label), p.name);
  p.folder = gtk_file_chooser_button_new(_("Save in folder"), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
  // Set only when the window is built, so a folder picked by the user survives a retake.
  gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(p.folder), default_folder(g_get_home_dir(), pictures_dir()).c_str());
  gtk_grid_attach(GTK_GRID(grid), name_label, 0, 0, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), p.name, 1, 0, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), right_label(_("Folder:"), false), 0, 1, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), p.folder, 1, 1, 1, 1);
  return grid;
}

// Needs shot.preview.window to exist already, because Save is made its default button.
GtkWidget *buttons_row() {
  GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_box_pack_start(GTK_BOX(row), icon_button(_("_Retake"), "view-refresh", G_CALLBACK(on_retake)), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), icon_button(_("_Copy"), "edit-copy", G_CALLBACK(on_copy)), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), icon_button(_("_Open with..."), "document-open", G_CALLBACK(on_open_with)), FALSE,
                     FALSE, 0);
  GtkWidget *save = icon_button(_("_Save"), "document-save", G_CALLBACK(on_save));
  gtk_style_context_add_class(gtk_widget_get_style_context(save), "suggested-action");
  // GTK accepts a widget as the window's default only if this is set first.
  gtk_widget_set_can_default(save, TRUE);
  gtk_box_pack_end(GTK_BOX(row), save, FALSE, FALSE, 0);
  gtk_window_set_default(GTK_WINDOW(shot.preview.window), save);
  return row;
}

void preview_build() {
  Preview &p = shot.preview;
  p.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_set_name(p.window, "ombel-shot");
  gtk_window_set_title(GTK_WINDOW(p.window), _("Screenshot"));
  gtk_window_set_icon_name(GTK_WINDOW(p.window), "ombel-shot");
  // A window that cannot be resized follows its content, so it also shrinks when a later picture
  // is smaller.
  gtk_window_set_resizable(GTK_WINDOW(p.window), FALSE);
  gtk_window_set_position(GTK_WINDOW(p.window), GTK_WIN_POS_CENTER);
  g_signal_connect(p.window, "delete-event", G_CALLBACK(on_preview_delete), nullptr);
  g_signal_connect(p.window, "key-press-event", G_CALLBACK(on_preview_key), nullptr);
  int sw, sh;
  screen_size(&sw, &sh);
  // The limits must be set before preview_fill computes its scale from them.
  preview_caps(sw, sh, &shot.preview_max_width, &shot.preview_max_height);
  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 14);
  gtk_container_set_border_width(GTK_CONTAINER(box), 22);
  GtkWidget *frame = gtk_frame_new(nullptr);
  p.image = gtk_image_new();
  gtk_container_add(GTK_CONTAINER(frame), p.image);
  p.status = gtk_label_new("");
  gtk_style_context_add_class(gtk_widget_get_style_context(p.status), "dim-label");
  gtk_label_set_xalign(GTK_LABEL(p.status), 0);
  gtk_box_pack_start(GTK_BOX(box), frame, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), fields_grid(), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), p.status, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), buttons_row(), FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(p.window), box);
}

void preview_fill() {
  Preview &p = shot.preview;
  int w = gdk_pixbuf_get_width(shot.capture), h = gdk_pixbuf_get_height(shot.capture);
  // The 1.0 keeps small pictures from being enlarged. With limits of 720 and 450, a 1920x1080
  // picture gets min(1, 0.375, 0.417) and is shown at 720x405.
  double scale = std::min({1.0, static_cast<double>(shot.preview_max_width) / w,
                           static_cast<double>(shot.preview_max_height) / h});
  // A thin strip could round down to zero: 5000x4 at scale 0.144 has a height of 0.576, which is
  // raised to 1.
  GdkPixbuf *small = gdk_pixbuf_scale_simple(shot.capture, std::max(1, static_cast<int>(w * scale)),
                                             std::max(1, static_cast<int>(h * scale)), GDK_INTERP_BILINEAR);
  gtk_image_set_from_pixbuf(GTK_IMAGE(p.image), small);
  // The image widget holds its own reference.
  g_object_unref(small);
  std::string name = default_name(_("Screenshot"), time(nullptr));
  // Runs at each showing, so the name gets the current time and replaces the text in the field.
  gtk_entry_set_text(GTK_ENTRY(p.name), name.c_str());
  char *size = g_strdup_printf(_("%d × %d pixels"), w, h);
  status(size);
  g_free(size);
}

}  // namespace

void preview_window_new() {
  if (!shot.preview.window) preview_build();
  preview_fill();
  gtk_widget_show_all(shot.preview.window);
  gtk_window_present(GTK_WINDOW(shot.preview.window));
  // Focus comes before the selection, because an entry may select all its text when it gets the
  // focus.
  gtk_widget_grab_focus(shot.preview.name);
  int chars = gtk_entry_get_text_length(GTK_ENTRY(shot.preview.name));
  // Leaves the last four characters unselected, the length of an ending like .png, so typing
  // replaces just the stem: 14 characters select 0 to 10. The lower bound matters because a
  // negative end would select everything.
  gtk_editable_select_region(GTK_EDITABLE(shot.preview.name), 0, std::max(0, chars - 4));
}
