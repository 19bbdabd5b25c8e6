// The keyboard shortcuts and About dialogs.
#include <glib/gi18n.h>

#include "image.h"

namespace {

// Unused key slots are null. A row with four keys has no null after them, so readers must stop at
// the array's end as well as at a null.
struct ShortcutRow {
  const char *keys[4];  // none: a heading, or with no text a new column
  const char *text;
};

// Rows appear in this order, top to bottom and then column by column. N_ only marks a text for
// translators; the lookup happens through _() when the labels are built, once the locale is known.
const ShortcutRow shortcut_table[] = {
    {{}, N_("Images")},
    {{"→", "Space", "Page Down"}, N_("Next image")},
    {{"←", "Backspace", "Page Up"}, N_("Previous image")},
    {{"Home", "End"}, N_("First and last image")},
    {{"Ctrl+wheel"}, N_("Previous and next image")},
    {{}, N_("Zoom")},
    {{"+", "−", "Wheel"}, N_("Zoom in and out")},
    {{"0"}, N_("Best fit")},
    {{"1"}, N_("Normal size")},
    {{"←", "→", "↑", "↓"}, N_("Move a zoomed image")},
    {{}, N_("View")},
    {{"F", "F11"}, N_("Fullscreen")},
    {{"S", "F5"}, N_("Slideshow")},
    {{"Esc"}, N_("Leave the fullscreen or the slideshow")},
    {{"F1"}, N_("Keyboard shortcuts")},
    {{"Q", "Ctrl+Q"}, N_("Quit")},
    {{}, nullptr},
    {{}, N_("Edit")},
    {{"E"}, N_("Edit mode")},
    {{"M"}, N_("Selection tool")},
    {{"D"}, N_("Pencil")},
    {{"I"}, N_("Color picker")},
    {{"[", "]"}, N_("Pencil width")},
    {{"R", "Shift+R"}, N_("Rotate right and left")},
    {{"H", "V"}, N_("Flip horizontally and vertically")},
    {{"Enter"}, N_("Crop to the selection")},
    {{"Ctrl+Z"}, N_("Undo")},
    {{}, N_("File")},
    {{"Ctrl+O"}, N_("Open images")},
    {{"Ctrl+S"}, N_("Save")},
    {{"Ctrl+Shift+S"}, N_("Save as")},
    {{"Ctrl+N"}, N_("Selection as a new image")},
    {{"Ctrl+C"}, N_("Copy the selection or the image")},
    {{"Delete"}, N_("Move to the trash")},
};

// The container owns the grid, so the returned pointer is only for adding rows. Top alignment
// keeps a shorter column from being centered or stretched beside a taller one.
GtkWidget *new_column(GtkWidget *columns) {
  GtkWidget *grid = gtk_grid_new();
  gtk_grid_set_row_spacing(GTK_GRID(grid), 5);
  gtk_grid_set_column_spacing(GTK_GRID(grid), 14);
  gtk_widget_set_valign(grid, GTK_ALIGN_START);
  gtk_container_add(GTK_CONTAINER(columns), grid);
  return grid;
}

void add_heading(GtkWidget *grid, int row, const char *text) {
  GtkWidget *label = gtk_label_new(_(text));
  PangoAttrList *attrs = pango_attr_list_new();
  pango_attr_list_insert(attrs, pango_attr_weight_new(PangoWeight(700)));
  gtk_label_set_attributes(GTK_LABEL(label), attrs);
  // The label holds its own reference to the list, so the one made here must be released.
  pango_attr_list_unref(attrs);
  gtk_widget_set_halign(label, GTK_ALIGN_START);
  // The first heading of a column gets no space above it, which lines up the tops of all columns.
  gtk_widget_set_margin_top(label, row == 0 ? 0 : 12);
  gtk_widget_set_margin_bottom(label, 2);
  // Spans both grid columns, so a long heading does not widen the key column.
  gtk_grid_attach(GTK_GRID(grid), label, 0, row, 2, 1);
}

// Puts the keys in the first grid column and the description in the second. The key names are
// shown as written in the table; only the description is translated.
void add_keys(GtkWidget *grid, int row, const ShortcutRow &r) {
  GtkWidget *keys = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
  for (const char *k : r.keys) {
    if (!k) break;
    GtkWidget *key = gtk_label_new(k);
    gtk_style_context_add_class(gtk_widget_get_style_context(key), "ombel-key");
    gtk_container_add(GTK_CONTAINER(keys), key);
  }
  gtk_grid_attach(GTK_GRID(grid), keys, 0, row, 1, 1);
  GtkWidget *text = gtk_label_new(_(r.text));
  gtk_widget_set_halign(text, GTK_ALIGN_START);
  gtk_grid_attach(GTK_GRID(grid), text, 1, row, 1, 1);
}

}  // namespace

// Walks the table once, with row counting within the current grid. An empty row starts a new grid
// and sets the count back to 0.
void show_shortcuts() {
  GtkWidget *dialog =
      GTK_WIDGET(g_object_new(GTK_TYPE_DIALOG, "use-header-bar", TRUE, "title", _("Keyboard Shortcuts"),
                              "transient-for", image.window, "modal", TRUE, "resizable", FALSE, nullptr));
  GtkWidget *columns = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 36);
  gtk_container_set_border_width(GTK_CONTAINER(columns), 18);
  GtkWidget *grid = new_column(columns);
  int row = 0;
  for (const ShortcutRow &r : shortcut_table) {
    // This case must come first: a row without keys or text would otherwise reach add_heading with
    // a null text.
    if (!r.keys[0] && !r.text) {
      grid = new_column(columns);
      row = 0;
    } else if (!r.keys[0]) {
      add_heading(grid, row++, r.text);
    } else {
      add_keys(grid, row++, r);
    }
  }
  gtk_container_add(GTK_CONTAINER(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), columns);
  // The dialog is not run in a nested loop. This function returns at once, and a response, closing
  // the window included, destroys the dialog.
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show_all(dialog);
}

void show_about() {
  gtk_show_about_dialog(GTK_WINDOW(image.window), "program-name", _("Ombel Image"), "logo-icon-name",
                        "ombel-image", "comments", _("View and edit images"), nullptr);
}
