// The window's style sheet and the Recent files menu.
#include <glib/gi18n.h>

#include "app.h"
#include "document.h"
#include "edit_text.h"

static std::string accent_colour() {
  // The colours come from the window's own style context, so the window must exist before this
  // runs.
  GtkStyleContext *style = gtk_widget_get_style_context(edit.win.window);
  GdkRGBA c;
  if (gtk_style_context_lookup_color(style, "theme_selected_bg_color", &c) ||
      gtk_style_context_lookup_color(style, "selected_bg_color", &c))
    return accent_hex(c.red, c.green, c.blue);
  return "#fcaf3e";
}

void edit_css_update() {
  PangoFontDescription *font = pango_font_description_from_string(edit.settings.font.c_str());
  const char *family = pango_font_description_get_family(font);
  // Pango stores sizes multiplied by PANGO_SCALE. A font text without a size gives 0 here, which
  // the next statement turns into 10.
  int size = pango_font_description_get_size(font) / PANGO_SCALE;
  std::string css = edit_css_text(family ? family : "Monospace", size < 1 ? 10 : size,
                                  pango_font_description_get_size_is_absolute(font), accent_colour());
  // family points into font, so the description is freed only after the style text is built.
  pango_font_description_free(font);
  gtk_css_provider_load_from_data(edit.win.css, css.c_str(), -1, nullptr);
}

void recent_add(GFile *file) {
  char *path = g_file_get_path(file);
  // A file without a local path gives null and does not enter the list.
  if (!path) return;
  recent_list_add(edit.settings.recent, path);
  g_free(path);
  recent_menu_rebuild();
  edit_config_save();
}

// The label shows display names; the target is the file's URI, which is
// UTF-8 whatever bytes the path holds.
static void recent_item_add(const std::string &path) {
  GFile *file = g_file_new_for_path(path.c_str());
  char *base = g_filename_display_basename(path.c_str());
  std::string label = recent_label(base, short_parent_path(file));
  g_free(base);
  char *uri = g_file_get_uri(file);
  g_object_unref(file);
  GMenuItem *item = g_menu_item_new(label.c_str(), nullptr);
  g_menu_item_set_action_and_target_value(item, "win.open-recent", g_variant_new_string(uri));
  g_free(uri);
  g_menu_append_item(edit.win.recent_menu, item);
  // The menu copies the item's attributes when it is appended, so this reference can go.
  g_object_unref(item);
}

void recent_menu_rebuild() {
  g_menu_remove_all(edit.win.recent_menu);
  // A path that is no regular file now is left out of the menu but stays in the settings, so it
  // shows again at a later rebuild once the file is back.
  for (const std::string &path : edit.settings.recent)
    if (g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR)) recent_item_add(path);
  if (g_menu_model_get_n_items(G_MENU_MODEL(edit.win.recent_menu)) == 0)
    g_menu_append(edit.win.recent_menu, _("No recent file"), "win.none");
}
