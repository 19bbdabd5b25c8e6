/*
 * Asks for a delay and a capture mode, then starts the capture or reports a cancel. options_dialog
 * runs the window in a nested main loop, and each handler ends that loop through options_answer.
 * The answer travels in shot.dialog_response: 0 is cancel, and a mode is stored as its index plus
 * one.
 */
#include <glib/gi18n.h>

#include <ctime>

#include "capture.h"

namespace {

// The options dialog's nested loop and its answer.
struct OptionsRun {
  // Lives on the stack of options_dialog, which destroys the window before returning, so the
  // handlers never see a dead pointer.
  GMainLoop *loop = nullptr;
  GtkWidget *window = nullptr, *spin = nullptr;
};

void options_answer(OptionsRun *run, int response) {
  shot.dialog_response = response;
  // A further answer before the loop has returned only overwrites the response.
  if (g_main_loop_is_running(run->loop)) g_main_loop_quit(run->loop);
}

void on_mode(GtkButton *button, gpointer data) {
  options_answer(static_cast<OptionsRun *>(data),
                 1 + GPOINTER_TO_INT(g_object_get_data(G_OBJECT(button), "ombel-shot-mode")));
}

void on_cancel(GtkButton *, gpointer data) { options_answer(static_cast<OptionsRun *>(data), 0); }

gboolean on_delete(GtkWidget *, GdkEvent *, gpointer data) {
  // Returning TRUE below keeps GTK from destroying the window, whose spin button options_dialog
  // still has to read.
  options_answer(static_cast<OptionsRun *>(data), 0);
  return TRUE;
}

gboolean on_options_key(GtkWidget *, GdkEventKey *event, gpointer data) {
  if (event->keyval != GDK_KEY_Escape) return FALSE;
  options_answer(static_cast<OptionsRun *>(data), 0);
  return TRUE;
}

struct ModeDef {
  const char *label, *icon;
};
// The index is cast to CaptureMode, so the order must follow its values. N_ only marks the labels;
// mode_button translates them when the window is built.
const ModeDef mode_defs[] = {
    {N_("_Screen"), "ombel-shot-screen"}, {N_("_Window"), "ombel-shot-window"}, {N_("_Area"), "ombel-shot-area"}};

GtkWidget *mode_button(OptionsRun *run, int mode) {
  GtkWidget *button = gtk_button_new();
  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
  GtkWidget *icon = gtk_image_new_from_icon_name(mode_defs[mode].icon, GTK_ICON_SIZE_DND);
  gtk_image_set_pixel_size(GTK_IMAGE(icon), 32);
  GtkWidget *label = gtk_label_new_with_mnemonic(_(mode_defs[mode].label));
  // The label sits in a box inside the button, so its mnemonic has to be tied to the button by
  // hand.
  gtk_label_set_mnemonic_widget(GTK_LABEL(label), button);
  gtk_box_pack_start(GTK_BOX(box), icon, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(box), label, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(button), box);
  gtk_widget_set_size_request(button, 160, 90);
  g_object_set_data(G_OBJECT(button), "ombel-shot-mode", GINT_TO_POINTER(mode));
  g_signal_connect(button, "clicked", G_CALLBACK(on_mode), run);
  return button;
}

GtkWidget *delay_row(OptionsRun *run) {
  GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 10);
  run->spin = gtk_spin_button_new_with_range(0, 60, 1);
  // Starts from the last delay, so a retake keeps it; the range clamps a value such as 90 to 60.
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(run->spin), shot.delay_seconds);
  gtk_box_pack_start(GTK_BOX(row), gtk_label_new(_("Delay:")), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), run->spin, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), gtk_label_new(_("seconds")), FALSE, FALSE, 0);
  return row;
}

GtkWidget *options_window(OptionsRun *run) {
  GtkWidget *w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_set_name(w, "ombel-shot");
  gtk_window_set_title(GTK_WINDOW(w), _("Take a Screenshot"));
  gtk_window_set_icon_name(GTK_WINDOW(w), "ombel-shot");
  gtk_window_set_resizable(GTK_WINDOW(w), FALSE);
  gtk_window_set_position(GTK_WINDOW(w), GTK_WIN_POS_CENTER);
  if (shot.preview.window) gtk_window_set_transient_for(GTK_WINDOW(w), GTK_WINDOW(shot.preview.window));
  g_signal_connect(w, "delete-event", G_CALLBACK(on_delete), run);
  g_signal_connect(w, "key-press-event", G_CALLBACK(on_options_key), run);
  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 16);
  gtk_container_set_border_width(GTK_CONTAINER(box), 24);
  gtk_box_pack_start(GTK_BOX(box), delay_row(run), FALSE, FALSE, 0);
  GtkWidget *modes = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 14);
  gtk_box_set_homogeneous(GTK_BOX(modes), TRUE);
  GtkWidget *focus = nullptr;
  // The bound must match the number of entries in mode_defs.
  for (int mode = 0; mode < 3; mode++) {
    GtkWidget *b = mode_button(run, mode);
    if (mode == shot.capture_mode) focus = b;
    gtk_box_pack_start(GTK_BOX(modes), b, TRUE, TRUE, 0);
  }
  gtk_box_pack_start(GTK_BOX(box), modes, FALSE, FALSE, 0);
  GtkWidget *cancel = gtk_button_new_with_mnemonic(_("_Cancel"));
  gtk_widget_set_halign(cancel, GTK_ALIGN_END);
  g_signal_connect(cancel, "clicked", G_CALLBACK(on_cancel), run);
  gtk_box_pack_start(GTK_BOX(box), cancel, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(w), box);
  // The last used mode gets the focus instead of the delay field, so one key press repeats it.
  if (focus) gtk_window_set_focus(GTK_WINDOW(w), focus);
  gtk_widget_show_all(w);
  return w;
}

}  // namespace

void options_dialog() {
  OptionsRun run;
  run.loop = g_main_loop_new(nullptr, FALSE);
  shot.dialog_response = 0;
  run.window = options_window(&run);
  g_main_loop_run(run.loop);
  // Read before the window and its spin button are destroyed; the delay is kept even on cancel.
  shot.delay_seconds = gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(run.spin));
  gtk_widget_destroy(run.window);
  g_main_loop_unref(run.loop);
  if (shot.dialog_response == 0) {
    no_capture();
    return;
  }
  // Undoes the shift made in on_mode: response 3 becomes mode 2, the area entry.
  shot.capture_mode = static_cast<CaptureMode>(shot.dialog_response - 1);
  schedule_capture(true);
}
