// The view's context menu: history, reload and the copy and paste items
// for what lies under the pointer.
#include <libintl.h>

#include <cstdlib>

#include "view.h"

namespace {

// Builds a fresh context menu for each request, from the shell's history, its selection and what
// it finds under the pointer. The navigation and paste items call back into the view, while each
// copy item carries its own text. A handler of the context menu signal may take over, in which
// case the menu is destroyed unshown; otherwise it pops up and is destroyed from an idle once
// hidden.
const char text_key[] = "velt-text";

void on_back(GtkMenuItem *, VeltView *view) {
  velt_view_go_back(view);
}
void on_forward(GtkMenuItem *, VeltView *view) {
  velt_view_go_forward(view);
}
void on_reload(GtkMenuItem *, VeltView *view) {
  velt_view_reload(view);
}
void on_paste(GtkMenuItem *, VeltView *view) {
  view_paste(view, GDK_SELECTION_CLIPBOARD);
}

void on_copy(GtkMenuItem *item, VeltView *view) {
  const char *text = static_cast<const char *>(g_object_get_data(G_OBJECT(item), text_key));
  view_text_to(view, GDK_SELECTION_CLIPBOARD, text);
}

GtkWidget *add_item(GtkWidget *menu, const char *label, GCallback activate, VeltView *view) {
  GtkWidget *item = gtk_menu_item_new_with_mnemonic(dgettext("velt", label));
  g_signal_connect(item, "activate", activate, view);
  gtk_widget_show(item);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  return item;
}

// A copy item that puts text on CLIPBOARD.
void add_copy(GtkWidget *menu, const char *label, const char *text, VeltView *view) {
  GtkWidget *item = add_item(menu, label, G_CALLBACK(on_copy), view);
  // The item needs its own copy: the link and image buffers live on the stack of
  // view_context_menu, and build_menu frees the selection before the menu is shown. g_free runs
  // when the item goes.
  g_object_set_data_full(G_OBJECT(item), text_key, g_strdup(text), g_free);
}

void add_separator(GtkWidget *menu) {
  GtkWidget *item = gtk_separator_menu_item_new();
  gtk_widget_show(item);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
}

GtkWidget *build_menu(VeltView *view, const char *link, const char *image, bool field) {
  GtkWidget *menu = gtk_menu_new();
  GtkWidget *back = add_item(menu, "_Back", G_CALLBACK(on_back), view);
  gtk_widget_set_sensitive(back, shell_can_go(view->shell, -1) != 0);
  GtkWidget *forward = add_item(menu, "_Forward", G_CALLBACK(on_forward), view);
  gtk_widget_set_sensitive(forward, shell_can_go(view->shell, 1) != 0);
  add_item(menu, "_Reload", G_CALLBACK(on_reload), view);
  char *selection = shell_selection(view->shell);
  // The separator is added only when at least one item will follow it.
  if (*link || *image || field || selection) add_separator(menu);
  if (selection) add_copy(menu, "_Copy", selection, view);
  if (*link) add_copy(menu, "Copy _Link Address", link, view);
  if (*image) add_copy(menu, "Copy _Image Address", image, view);
  if (field) add_item(menu, "_Paste", G_CALLBACK(on_paste), view);
  free(selection);
  return menu;
}

// Releases the reference that menu_hidden took for the idle, after destroying the menu.
gboolean destroy_menu(gpointer menu) {
  gtk_widget_destroy(GTK_WIDGET(menu));
  g_object_unref(menu);
  return G_SOURCE_REMOVE;
}

// Activation comes after the hide, so the menu goes from an idle.
void menu_hidden(GtkWidget *menu, gpointer) {
  // Disconnecting first means a second hide, such as one during destruction, cannot queue another
  // idle.
  g_signal_handlers_disconnect_by_func(menu, reinterpret_cast<gpointer>(menu_hidden), nullptr);
  g_idle_add(destroy_menu, g_object_ref(menu));
}

}  // namespace

void view_context_menu(VeltView *view, const GdkEventButton *event) {
  char link[4096], image[4096];
  int32_t x = static_cast<int32_t>(event->x * view->scale), y = static_cast<int32_t>(event->y * view->scale);
  // One size is passed for both buffers, so link and image must stay equally long.
  bool field = shell_hit(view->shell, x, y, link, image, sizeof link) != 0;
  GtkWidget *menu = build_menu(view, link, image, field);
  gboolean handled = FALSE;
  g_signal_emit(view, view_signals[SIGNAL_CONTEXT_MENU], 0, menu, link, image, &handled);
  // A handler that returns TRUE has dealt with the request itself, so the menu is not used after
  // the signal.
  if (handled) {
    gtk_widget_destroy(menu);
    return;
  }
  gtk_menu_attach_to_widget(GTK_MENU(menu), GTK_WIDGET(view), nullptr);
  g_signal_connect(menu, "hide", G_CALLBACK(menu_hidden), nullptr);
  gtk_menu_popup_at_pointer(GTK_MENU(menu), reinterpret_cast<const GdkEvent *>(event));
}
