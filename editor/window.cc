// The window: header bar, menu, notebook, panel, find bar and status bar;
// its keys, and quitting.
#include <glib/gi18n.h>

#include "app.h"
#include "diag.h"
#include "document.h"

namespace {

// Builds the editor window and keeps its widgets in the shared edit.win, where the callbacks find
// them. window_build sets the order: menu models first, then the window, its header and its body,
// and showing them last. Buttons and menu items name "win." actions instead of calling code, so
// the window has to carry those actions for them to work. A close request and window_quit both
// pass through window_closing, which can refuse; once the window is destroyed, window_destroyed
// resets edit.win.
GtkWidget *button_for_action(const char *mnemonic, const char *tooltip, const char *action) {
  GtkWidget *b = gtk_button_new_with_mnemonic(mnemonic);
  gtk_widget_set_tooltip_text(b, tooltip);
  gtk_actionable_set_action_name(GTK_ACTIONABLE(b), action);
  return b;
}

// Returns a new reference that the caller must drop. edit.win.tools_menu has to exist already,
// because it is linked in as a live submenu: entries added to it later show up without rebuilding
// this menu.
GMenu *main_menu_create() {
  GMenu *menu = g_menu_new();
  GMenu *file = g_menu_new(), *search = g_menu_new(), *edits = g_menu_new(), *prefs = g_menu_new(),
        *help = g_menu_new();
  g_menu_append(file, _("Save _As…"), "win.save-as");
  // Decided once, when the menu is built; a later change in can_edit_elevated() does not add or
  // remove the item.
  if (can_edit_elevated()) g_menu_append(file, _("Edit as _Root"), "win.root");
  g_menu_append(search, _("_Find…"), "win.find");
  g_menu_append(search, _("Find and Re_place…"), "win.replace");
  g_menu_append(search, _("_Go to Line…"), "win.goto");
  g_menu_append(edits, _("Toggle _Comment"), "win.comment");
  g_menu_append_submenu(edits, _("_Tools"), G_MENU_MODEL(edit.win.tools_menu));
  g_menu_append(prefs, _("_Preferences…"), "win.prefs");
  g_menu_append(help, _("_Help"), "win.help");
  g_menu_append(help, _("_About"), "win.about");
  // Each group becomes an unnamed section, which GTK sets apart with a separator. The parent menu
  // holds its own reference to a section, so the local one is released here.
  for (GMenu *section : {file, search, edits, prefs, help}) {
    g_menu_append_section(menu, nullptr, G_MENU_MODEL(section));
    g_object_unref(section);
  }
  return menu;
}

void header_start_pack(GtkHeaderBar *header) {
  GtkWidget *linked = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_style_context_add_class(gtk_widget_get_style_context(linked), "linked");
  gtk_box_pack_start(GTK_BOX(linked), button_for_action(_("_Open"), _("Open a file (Ctrl+O)"), "win.open"),
                     FALSE, FALSE, 0);
  GtkWidget *recent = gtk_menu_button_new();
  gtk_widget_set_tooltip_text(recent, _("Recent files"));
  // The button shares the model in edit.win.recent_menu, so changing that menu's content is enough
  // to update the button; replacing the pointer would not be.
  gtk_menu_button_set_menu_model(GTK_MENU_BUTTON(recent), G_MENU_MODEL(edit.win.recent_menu));
  gtk_box_pack_start(GTK_BOX(linked), recent, FALSE, FALSE, 0);
  gtk_header_bar_pack_start(header, linked);
  GtkWidget *tab = gtk_button_new_from_icon_name("tab-new-symbolic", GTK_ICON_SIZE_BUTTON);
  gtk_widget_set_tooltip_text(tab, _("New tab (Ctrl+N)"));
  gtk_actionable_set_action_name(GTK_ACTIONABLE(tab), "win.new");
  gtk_header_bar_pack_start(header, tab);
}

void header_end_pack(GtkHeaderBar *header) {
  GtkWidget *menu = gtk_menu_button_new();
  gtk_button_set_image(GTK_BUTTON(menu),
                       gtk_image_new_from_icon_name("open-menu-symbolic", GTK_ICON_SIZE_BUTTON));
  GMenu *model = main_menu_create();
  gtk_menu_button_set_menu_model(GTK_MENU_BUTTON(menu), G_MENU_MODEL(model));
  // The menu button keeps its own reference to the model.
  g_object_unref(model);
  // pack_end fills from the right edge inwards: the menu button ends up outermost, Save to its
  // left and View to the left of Save.
  gtk_header_bar_pack_end(header, menu);
  gtk_header_bar_pack_end(header, button_for_action(_("_Save"), _("Save (Ctrl+S)"), "win.save"));
  edit.win.view_button = button_for_action(_("_View"), _("Markdown view or source (Ctrl+E)"), "win.view");
  // Keeps the button hidden through the gtk_widget_show_all in window_build; it appears only when
  // shown explicitly.
  gtk_widget_set_no_show_all(edit.win.view_button, TRUE);
  gtk_header_bar_pack_end(header, edit.win.view_button);
}

GtkWidget *header_title_create() {
  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_set_valign(box, GTK_ALIGN_CENTER);
  edit.win.title_label = gtk_label_new(_("Ombel Edit"));
  edit.win.subtitle_label = gtk_label_new("");
  gtk_style_context_add_class(gtk_widget_get_style_context(edit.win.title_label), "title");
  gtk_style_context_add_class(gtk_widget_get_style_context(edit.win.subtitle_label), "subtitle");
  gtk_style_context_add_class(gtk_widget_get_style_context(edit.win.subtitle_label), "dim-label");
  for (GtkWidget *label : {edit.win.title_label, edit.win.subtitle_label}) {
    gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
    gtk_box_pack_start(GTK_BOX(box), label, FALSE, FALSE, 0);
  }
  // An empty subtitle would still take up a line, so the label stays out of show_all and the title
  // is centred alone until the subtitle is shown.
  gtk_widget_set_no_show_all(edit.win.subtitle_label, TRUE);
  return box;
}

GtkWidget *header_create() {
  GtkWidget *header = gtk_header_bar_new();
  gtk_header_bar_set_custom_title(GTK_HEADER_BAR(header), header_title_create());
  gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(header), TRUE);
  header_start_pack(GTK_HEADER_BAR(header));
  header_end_pack(GTK_HEADER_BAR(header));
  return header;
}

// With expand, the text is left-aligned and may be cut with an ellipsis, so a long message cannot
// force the window wider. Without it, the label asks for the full width of its text.
GtkWidget *dim_label(bool expand) {
  GtkWidget *label = gtk_label_new("");
  gtk_style_context_add_class(gtk_widget_get_style_context(label), "dim-label");
  if (expand) {
    gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
    gtk_label_set_xalign(GTK_LABEL(label), 0.0);
  }
  return label;
}

void flat_button_setup(GtkWidget *button, const char *tooltip) {
  gtk_button_set_relief(GTK_BUTTON(button), GTK_RELIEF_NONE);
  // A click leaves the keyboard focus where it was, for instance in the text being edited.
  gtk_widget_set_focus_on_click(button, FALSE);
  gtk_widget_set_tooltip_text(button, tooltip);
}

void position_clicked(GtkButton *, gpointer) {
  // The name has no "win." prefix here: the window itself is the action group, and the prefix only
  // matters when a widget looks an action up by name.
  g_action_group_activate_action(G_ACTION_GROUP(edit.win.window), "goto", nullptr);
}

GtkWidget *statusbar_create() {
  EditWindow &w = edit.win;
  GtkWidget *bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 14);
  gtk_widget_set_name(bar, "statusbar");
  gtk_widget_set_margin_start(bar, 8);
  gtk_widget_set_margin_end(bar, 8);
  w.message_label = dim_label(true);
  gtk_box_pack_start(GTK_BOX(bar), w.message_label, TRUE, TRUE, 0);
  w.mode_label = dim_label(false);
  w.eol_label = dim_label(false);
  w.encoding_label = dim_label(false);
  w.tab_label = dim_label(false);
  w.syntax_button = gtk_menu_button_new();
  w.syntax_label = gtk_label_new(_("Plain Text"));
  gtk_container_add(GTK_CONTAINER(w.syntax_button), w.syntax_label);
  flat_button_setup(w.syntax_button, _("Syntax highlighting"));
  w.position_button = gtk_button_new_with_label("");
  flat_button_setup(w.position_button, _("Go to line (Ctrl+L)"));
  g_signal_connect(w.position_button, "clicked", G_CALLBACK(position_clicked), nullptr);
  // The popovers are given the buttons made above, so both buttons have to exist before these two
  // calls.
  goto_popover_create(w.position_button);
  syntax_popover_create(w.syntax_button);
  // Packed from the right, so the list reads backwards on screen: mode_label is at the far right
  // and position_button is the leftmost of the group, next to the expanding message.
  for (GtkWidget *end :
       {w.mode_label, w.eol_label, w.encoding_label, w.tab_label, w.syntax_button, w.position_button})
    gtk_box_pack_end(GTK_BOX(bar), end, FALSE, FALSE, 0);
  return bar;
}

// Brings everything that depends on the current document up to date after a tab change. A page
// without a document is ignored, which leaves title and status bar as they were.
void page_switched(GtkNotebook *, GtkWidget *page, guint, gpointer) {
  Document *doc = document_of_page(page);
  if (!doc) return;
  window_title_update();
  status_bar_update();
  changed_marks_schedule(doc);
  syntax_button_update();
  view_button_update();
  search_page_switched();
}

// The property changes both when the window gains and when it loses the focus; only gaining it
// schedules the marks. There may be no current document, so that is checked first.
void on_active_changed(GtkWindow *window, GParamSpec *, gpointer) {
  Document *doc = current_document();
  if (doc && gtk_window_is_active(window)) changed_marks_schedule(doc);
}

void pages_changed(GtkNotebook *, GtkWidget *, guint, gpointer) {
  tabs_visibility_update();
}

GtkWidget *notebook_create() {
  GtkWidget *nb = gtk_notebook_new();
  gtk_notebook_set_scrollable(GTK_NOTEBOOK(nb), TRUE);
  gtk_notebook_set_show_border(GTK_NOTEBOOK(nb), FALSE);
  // GTK changes the current page in the signal's default handler. Connecting after it means that
  // code asking for the current page from page_switched gets the new one, not the one being left.
  g_signal_connect_after(nb, "switch-page", G_CALLBACK(page_switched), nullptr);
  g_signal_connect(nb, "page-added", G_CALLBACK(pages_changed), nullptr);
  g_signal_connect(nb, "page-removed", G_CALLBACK(pages_changed), nullptr);
  return nb;
}

GtkWidget *body_create() {
  EditWindow &w = edit.win;
  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  w.notebook = notebook_create();
  gtk_box_pack_start(GTK_BOX(box), w.notebook, TRUE, TRUE, 0);
  w.panel = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_set_name(w.panel, "panel");
  // The panel takes no room until it is shown explicitly; show_all passes over it and its content.
  gtk_widget_set_no_show_all(w.panel, TRUE);
  gtk_box_pack_start(GTK_BOX(box), w.panel, FALSE, FALSE, 0);
  // A revealer starts closed, so the find bar inside can be shown with the rest of the window and
  // still stay out of sight.
  w.find_revealer = gtk_revealer_new();
  gtk_revealer_set_transition_type(GTK_REVEALER(w.find_revealer), GTK_REVEALER_TRANSITION_TYPE_SLIDE_UP);
  gtk_container_add(GTK_CONTAINER(w.find_revealer), find_bar_create());
  gtk_box_pack_start(GTK_BOX(box), w.find_revealer, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), statusbar_create(), FALSE, FALSE, 0);
  return box;
}

// Selects the tab at index, wrapping around both ends.
void tab_select_wrapped(int index) {
  GtkNotebook *nb = GTK_NOTEBOOK(edit.win.notebook);
  int n = gtk_notebook_get_n_pages(nb);
  // The second modulo handles negative values, as % keeps the sign in C++. With three tabs, -1
  // gives -1, then 2, the last tab; 3 gives 0, the first. An empty notebook is skipped, which also
  // avoids dividing by zero.
  if (n > 0) gtk_notebook_set_current_page(nb, ((index % n) + n) % n);
}

// Runs before GTK passes the key to accelerators and the focused widget, so TRUE keeps the key
// from the text view and FALSE lets it through.
gboolean window_key_press(GtkWidget *, GdkEventKey *event, gpointer) {
  // The mask drops Caps Lock, Num Lock and mouse button bits; without it the exact comparisons
  // below would fail while Num Lock is on.
  GdkModifierType mods = static_cast<GdkModifierType>(event->state & gtk_accelerator_get_default_mod_mask());
  GtkNotebook *nb = GTK_NOTEBOOK(edit.win.notebook);
  int current = gtk_notebook_get_current_page(nb);
  if (mods == GDK_CONTROL_MASK && event->keyval == GDK_KEY_Tab) {
    tab_select_wrapped(current + 1);
    return TRUE;
  }
  // With Shift held, the Tab key normally arrives as ISO_Left_Tab, not as Tab.
  if (mods == (GDK_CONTROL_MASK | GDK_SHIFT_MASK) && event->keyval == GDK_KEY_ISO_Left_Tab) {
    tab_select_wrapped(current - 1);
    return TRUE;
  }
  // Alt+3 gives index 2, the third tab. If there is no such tab the key is still consumed, so it
  // does nothing elsewhere.
  if (mods == GDK_MOD1_MASK && event->keyval >= GDK_KEY_1 && event->keyval <= GDK_KEY_9) {
    int index = static_cast<int>(event->keyval - GDK_KEY_1);
    if (index < gtk_notebook_get_n_pages(nb)) gtk_notebook_set_current_page(nb, index);
    return TRUE;
  }
  // Escape is taken only while the find bar is open; otherwise it goes on to the focused widget.
  if (mods == 0 && event->keyval == GDK_KEY_Escape && find_bar_open()) {
    search_bar_close();
    return TRUE;
  }
  return FALSE;
}

void window_size_remember() {
  GtkWindow *window = GTK_WINDOW(edit.win.window);
  // A maximized window keeps the size stored earlier, so the next start does not open a normal
  // window as large as the screen.
  if (!gtk_window_is_maximized(window))
    gtk_window_get_size(window, &edit.settings.width, &edit.settings.height);
  edit_config_save();
}

// Writes the size and the session, then closes the tabs. True when every
// tab was closed; otherwise the window keeps at least one tab.
bool window_closing() {
  window_size_remember();
  // Has to come before close_all_documents, which leaves no tabs behind when it succeeds.
  edit_session_save();
  if (close_all_documents()) return true;
  if (gtk_notebook_get_n_pages(GTK_NOTEBOOK(edit.win.notebook)) == 0) document_new();
  return false;
}

// GTK reads TRUE as "keep the window", hence the negation: when every tab was closed this returns
// FALSE and the default handler destroys the window.
gboolean window_delete(GtkWidget *, GdkEvent *, gpointer) {
  return !window_closing();
}

void window_destroyed(GtkWidget *, gpointer) {
  tools_quit();
  // A timer left running would fire after the widgets are gone.
  if (edit.win.status_timer) g_source_remove(edit.win.status_timer);
  g_clear_object(&edit.win.recent_menu);
  g_clear_object(&edit.win.tools_menu);
  g_clear_object(&edit.win.css);
  // Clears all the widget pointers at once. This handler runs before GTK destroys the window's
  // children, so signals they send while going find null pointers; find_bar_open and
  // tabs_visibility_update test for that.
  edit.win = EditWindow{};
}

void style_provider_create() {
  edit.win.css = gtk_css_provider_new();
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(edit.win.css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

GtkWidget *window_create(GtkApplication *app) {
  GtkWidget *window = gtk_application_window_new(app);
  gtk_widget_set_name(window, "ombel-edit");
  gtk_window_set_title(GTK_WINDOW(window), _("Ombel Edit"));
  gtk_window_set_icon_name(GTK_WINDOW(window), "ombel-edit");
  // The size that window_size_remember stored; it is only a default, which the window manager may
  // override.
  gtk_window_set_default_size(GTK_WINDOW(window), edit.settings.width, edit.settings.height);
  g_signal_connect(window, "delete-event", G_CALLBACK(window_delete), nullptr);
  g_signal_connect(window, "key-press-event", G_CALLBACK(window_key_press), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(window_destroyed), nullptr);
  g_signal_connect(window, "notify::is-active", G_CALLBACK(on_active_changed), nullptr);
  return window;
}

}  // namespace

// The syntax folders, the user's first; scanned at the first build only.
static void syntaxes_scan() {
  // An empty result does not count as scanned: the next build would try again.
  if (!edit.syntaxes.empty()) return;
  const std::vector<std::string> folders = syntax_folders();
  for (const std::string &folder : folders) syntax_scan_folder(folder, edit.syntaxes);
  if (debug_enabled())
    diag("%u syntaxes (%s, %s, nano)", unsigned(edit.syntaxes.size()), folders[0].c_str(),
         folders[1].c_str());
}

// The order matters. header_create puts both menu models into widgets, so they are created first,
// and the widgets marked no_show_all must carry that mark before the final show_all.
void window_build(GtkApplication *app) {
  EditWindow &w = edit.win;
  syntaxes_scan();
  w.recent_menu = g_menu_new();
  w.tools_menu = g_menu_new();
  style_provider_create();
  w.window = window_create(app);
  edit_css_update();
  window_actions_add(GTK_APPLICATION_WINDOW(w.window));
  tool_actions_add(GTK_APPLICATION_WINDOW(w.window));
  edit_tools_reload();
  w.header = header_create();
  gtk_window_set_titlebar(GTK_WINDOW(w.window), w.header);
  recent_menu_rebuild();
  gtk_container_add(GTK_CONTAINER(w.window), body_create());
  output_panel_build();
  gtk_widget_show_all(w.window);
}

// Reads the state the revealer is heading for, so the answer is already false while the closing
// animation still runs. It is also false when there is no window.
bool find_bar_open() {
  return edit.win.find_revealer && gtk_revealer_get_reveal_child(GTK_REVEALER(edit.win.find_revealer));
}

void tabs_visibility_update() {
  if (!edit.win.notebook) return;  // the window is going
  GtkNotebook *nb = GTK_NOTEBOOK(edit.win.notebook);
  // A single tab needs no tab strip; it appears with the second page.
  gtk_notebook_set_show_tabs(nb, gtk_notebook_get_n_pages(nb) > 1);
}

// gtk_widget_destroy sends no delete-event, so window_closing is called here directly and runs
// just once.
void window_quit() {
  if (window_closing()) gtk_widget_destroy(edit.win.window);
}
