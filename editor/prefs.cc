// The Preferences dialog, the help and the About dialog.
#include <glib/gi18n.h>

#include "app.h"
#include "diag.h"
#include "document.h"

namespace {

// One check box of the dialog. The pointer to member names the setting, so one handler serves all
// rows.
struct CheckRow {
  const char *label;
  bool EditSettings::*field;
  bool gap;  // a 10 px space above
};

// Static storage matters: each box keeps the address of its row for on_check_toggled. N_ only
// marks the text, and check_rows_add looks up its translation.
const CheckRow check_rows[] = {
    {N_("Insert _spaces for Tab"), &EditSettings::spaces, true},
    {N_("_Wrap lines"), &EditSettings::wrap, false},
    {N_("Line _numbers"), &EditSettings::line_numbers, false},
    {N_("Open Markdown files in the _view"), &EditSettings::view_markdown, true},
    {N_("Markdown _outline"), &EditSettings::outline, false},
    {N_("_Reopen the last files when started without any"), &EditSettings::session, true},
};

// The name must be that of an action of the window. Setting the state this way does not activate
// the action, so no second change follows; the floating variant is taken over by the action.
void action_state_set(const char *name, GVariant *state) {
  GAction *action = g_action_map_lookup_action(G_ACTION_MAP(edit.win.window), name);
  g_simple_action_set_state(G_SIMPLE_ACTION(action), state);
}

// Two of the six check boxes, view_markdown and session, have no state set here.
void boolean_states_set() {
  const EditSettings &s = edit.settings;
  action_state_set("wrap", g_variant_new_boolean(s.wrap));
  action_state_set("line-numbers", g_variant_new_boolean(s.line_numbers));
  action_state_set("spaces", g_variant_new_boolean(s.spaces));
  action_state_set("outline", g_variant_new_boolean(s.outline));
}

// Writes through the row's member pointer, then sets all four action states again whichever box it
// was, so the window's actions agree with the dialog before the settings are applied.
void on_check_toggled(GtkToggleButton *box, gpointer row) {
  edit.settings.*static_cast<const CheckRow *>(row)->field = gtk_toggle_button_get_active(box);
  boolean_states_set();
  settings_apply_all();
}

void on_font_set(GtkFontButton *button, gpointer) {
  char *font = gtk_font_chooser_get_font(GTK_FONT_CHOOSER(button));
  if (!font) return;
  // The setting takes a copy, so the string from GTK can be freed at once.
  edit.settings.font = font;
  g_free(font);
  edit_css_update();
  edit_config_save();
}

void on_tab_width_changed(GtkSpinButton *spin, gpointer) {
  edit.settings.tab_width = gtk_spin_button_get_value_as_int(spin);
  // The action's state is a string, so a width of 8 is passed as "8"; a state of another variant
  // type would not be accepted.
  char *width = g_strdup_printf("%d", edit.settings.tab_width);
  action_state_set("tab-width", g_variant_new_string(width));
  g_free(width);
  settings_apply_all();
}

GtkWidget *row_label(const char *mnemonic, GtkWidget *target) {
  GtkWidget *label = gtk_label_new_with_mnemonic(mnemonic);
  gtk_label_set_xalign(GTK_LABEL(label), 0.0);
  gtk_label_set_mnemonic_widget(GTK_LABEL(label), target);
  return label;
}

void font_row_add(GtkGrid *grid) {
  GtkWidget *font = gtk_font_button_new_with_font(edit.settings.font.c_str());
  gtk_widget_set_hexpand(font, TRUE);
  g_signal_connect(font, "font-set", G_CALLBACK(on_font_set), nullptr);
  gtk_grid_attach(grid, row_label(_("_Font"), font), 0, 0, 1, 1);
  gtk_grid_attach(grid, font, 1, 0, 1, 1);
}

void tab_width_row_add(GtkGrid *grid) {
  GtkWidget *spin = gtk_spin_button_new_with_range(1, 16, 1);
  // Set before the handler is connected, so that filling the dialog does not count as a change.
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(spin), edit.settings.tab_width);
  gtk_widget_set_halign(spin, GTK_ALIGN_START);
  g_signal_connect(spin, "value-changed", G_CALLBACK(on_tab_width_changed), nullptr);
  gtk_grid_attach(grid, row_label(_("_Tab width"), spin), 0, 1, 1, 1);
  gtk_grid_attach(grid, spin, 1, 1, 1, 1);
}

void check_rows_add(GtkGrid *grid) {
  // Rows 0 and 1 hold the font and the tab width, so the boxes go from row 2 to row 7, each across
  // both columns.
  int top = 2;
  for (const CheckRow &row : check_rows) {
    GtkWidget *box = gtk_check_button_new_with_mnemonic(_(row.label));
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(box), edit.settings.*row.field);
    if (row.gap) gtk_widget_set_margin_top(box, 10);
    g_signal_connect(box, "toggled", G_CALLBACK(on_check_toggled), const_cast<CheckRow *>(&row));
    gtk_grid_attach(grid, box, 0, top++, 2, 1);
  }
}

}  // namespace

void prefs_dialog_run() {
  GtkWidget *dialog = gtk_dialog_new_with_buttons(
      _("Preferences"), GTK_WINDOW(edit.win.window),
      static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT |
                                  GTK_DIALOG_USE_HEADER_BAR),
      nullptr, nullptr);
  gtk_window_set_default_size(GTK_WINDOW(dialog), 440, -1);
  GtkWidget *grid = gtk_grid_new();
  gtk_grid_set_row_spacing(GTK_GRID(grid), 10);
  gtk_grid_set_column_spacing(GTK_GRID(grid), 24);
  gtk_container_set_border_width(GTK_CONTAINER(grid), 24);
  font_row_add(GTK_GRID(grid));
  tab_width_row_add(GTK_GRID(grid));
  check_rows_add(GTK_GRID(grid));
  gtk_container_add(GTK_CONTAINER(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), grid);
  gtk_widget_show_all(dialog);
  if (debug_enabled()) diag("preferences");
  // Changes take effect from the handlers while the dialog is open, so the response is not needed.
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

void help_open() {
  std::string path = help_file_choose(help_folder(), g_get_language_names());
  if (!g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR)) {
    edit_error_dialog(_("The help is not installed"), path.c_str());
    return;
  }
  GFile *file = g_file_new_for_path(path.c_str());
  // The flag is up only during this call, so that document_open sees it and later openings do not.
  edit.help_mode = true;
  document_open(file, 0, 0, true);
  edit.help_mode = false;
  g_object_unref(file);
}

void about_dialog_show() {
  gtk_show_about_dialog(GTK_WINDOW(edit.win.window), "program-name", _("Ombel Edit"), "version",
                        OMBEL_EDIT_VERSION, "logo-icon-name", "ombel-edit", nullptr);
}
