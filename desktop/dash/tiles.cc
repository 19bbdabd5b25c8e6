// One tile per application: icon, two-line label, click, favourites menu
// and drag source.
#include <libintl.h>

#include "app_icon.h"
#include "dash.h"

#define _(s) gettext(s)

namespace {

constexpr int kIconSize = 48;

// The tile's picture, or null when none can be had.
GdkPixbuf *tile_picture(const DashApp &app) {
  return app_icon_picture(app.icon, kIconSize);
}

GtkWidget *tile_label(const DashApp &app) {
  std::string text = dash_tile_label(app.name);
  GtkWidget *label = gtk_label_new(text.c_str());
  GtkLabel *l = GTK_LABEL(label);
  gtk_label_set_ellipsize(l, PANGO_ELLIPSIZE_END);
  gtk_label_set_max_width_chars(l, 14);
  gtk_label_set_line_wrap(l, TRUE);
  gtk_label_set_line_wrap_mode(l, PANGO_WRAP_WORD_CHAR);
  gtk_label_set_lines(l, 2);
  gtk_label_set_justify(l, GTK_JUSTIFY_CENTER);
  return label;
}

void on_tile_clicked(GtkButton *, gpointer app) {
  dash_launch(static_cast<DashApp *>(app)->info);
}

gboolean destroy_menu_idle(gpointer menu) {
  gtk_widget_destroy(GTK_WIDGET(menu));
  return G_SOURCE_REMOVE;
}

void on_menu_done(GtkMenuShell *menu, gpointer) {
  g_idle_add(destroy_menu_idle, menu);
  gtk_widget_grab_focus(dash.search);
}

void on_favorite_toggle(GtkMenuItem *, gpointer app) {
  const std::string &id = static_cast<DashApp *>(app)->id;
  if (!dash.favorites.erase(id)) dash.favorites.insert(id);
  favorites_write_set(dash.favorites);
  dash_refresh();
}

void favorites_menu(DashApp *app, GdkEvent *event) {
  bool favorite = dash.favorites.count(app->id) > 0;
  GtkWidget *menu = gtk_menu_new();
  GtkWidget *item =
      gtk_menu_item_new_with_label(favorite ? _("Remove from favorites") : _("Add to favorites"));
  g_signal_connect(item, "activate", G_CALLBACK(on_favorite_toggle), app);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  gtk_widget_show_all(menu);
  gtk_menu_attach_to_widget(GTK_MENU(menu), app->tile, nullptr);
  g_signal_connect(menu, "deactivate", G_CALLBACK(on_menu_done), nullptr);
  gtk_menu_popup_at_pointer(GTK_MENU(menu), event);
}

gboolean on_tile_press(GtkWidget *, GdkEventButton *event, gpointer app) {
  if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_SECONDARY) return FALSE;
  favorites_menu(static_cast<DashApp *>(app), reinterpret_cast<GdkEvent *>(event));
  return TRUE;
}

void on_drag_begin(GtkWidget *, GdkDragContext *ctx, gpointer picture) {
  if (picture) gtk_drag_set_icon_pixbuf(ctx, GDK_PIXBUF(picture), kIconSize / 2, kIconSize / 2);
}

void on_drag_data_get(GtkWidget *, GdkDragContext *, GtkSelectionData *data, guint, guint, gpointer app) {
  const std::string &id = static_cast<DashApp *>(app)->id;
  gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8,
                         reinterpret_cast<const guchar *>(id.data()), static_cast<gint>(id.size()));
}

void drag_source(DashApp *app, GdkPixbuf *picture) {
  static const GtkTargetEntry targets[] = {{const_cast<gchar *>("text/plain"), 0, 0}};
  gtk_drag_source_set(app->tile, GDK_BUTTON1_MASK, targets, 1, GDK_ACTION_COPY);
  if (picture)
    g_object_set_data_full(G_OBJECT(app->tile), "dash-picture", g_object_ref(picture), g_object_unref);
  g_signal_connect(app->tile, "drag-begin", G_CALLBACK(on_drag_begin), picture);
  g_signal_connect(app->tile, "drag-data-get", G_CALLBACK(on_drag_data_get), app);
}

GtkWidget *tile_image(GdkPixbuf *picture) {
  GtkWidget *image = picture ? gtk_image_new_from_pixbuf(picture)
                             : gtk_image_new_from_icon_name("application-x-executable", GTK_ICON_SIZE_DIALOG);
  gtk_image_set_pixel_size(GTK_IMAGE(image), kIconSize);
  gtk_widget_set_size_request(image, kIconSize, kIconSize);
  gtk_widget_set_halign(image, GTK_ALIGN_CENTER);
  return image;
}

void tile_build(DashApp *app) {
  GtkWidget *b = gtk_button_new();
  app->tile = GTK_WIDGET(g_object_ref_sink(b));
  gtk_button_set_relief(GTK_BUTTON(b), GTK_RELIEF_NONE);
  gtk_widget_set_size_request(b, 128, 120);
  gtk_widget_set_can_focus(b, FALSE);
  gtk_style_context_add_class(gtk_widget_get_style_context(b), "tile");
  gtk_widget_set_tooltip_text(b, app->description.empty() ? app->name.c_str() : app->description.c_str());
  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  gtk_container_set_border_width(GTK_CONTAINER(box), 8);
  GdkPixbuf *picture = tile_picture(*app);
  gtk_box_pack_start(GTK_BOX(box), tile_image(picture), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), tile_label(*app), FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(b), box);
  gtk_widget_show_all(b);
  g_signal_connect(b, "clicked", G_CALLBACK(on_tile_clicked), app);
  g_signal_connect(b, "button-press-event", G_CALLBACK(on_tile_press), app);
  drag_source(app, picture);
  if (picture) g_object_unref(picture);
}

}  // namespace

void dash_tiles_build() {
  for (auto &app : dash.apps) tile_build(app.get());
}

void dash_tiles_clear() {
  gtk_container_foreach(
      GTK_CONTAINER(dash.grid),
      [](GtkWidget *w, gpointer grid) { gtk_container_remove(GTK_CONTAINER(grid), w); }, dash.grid);
}
