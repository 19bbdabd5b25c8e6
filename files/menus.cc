// The item and background menus: their tables, building and popping up,
// and the Open With submenu.
#include <glib/gi18n-lib.h>

#include <cstring>

#include "diag.h"
#include "files_window.h"
#include "glib/keyfile.h"

namespace {

constexpr guint C = GDK_CONTROL_MASK, S = GDK_SHIFT_MASK, A = GDK_MOD1_MASK;
constexpr int open_with_max = 12;

void free_paths(GList *paths) {
  g_list_free_full(paths, reinterpret_cast<GDestroyNotify>(gtk_tree_path_free));
}

void act_open(FilesWindow *w) {
  item_activate(w, false);
}
void act_open_new(FilesWindow *w) {
  item_activate(w, true);
}
void act_extract(FilesWindow *w) {
  GList *files = selection_files(w);
  file_op_start(w, OP_EXTRACT, files, nullptr);
  g_list_free_full(files, g_object_unref);
}
void act_compress(FilesWindow *w) {
  compress_popover(w);
}
void act_paste_into(FilesWindow *w) {
  GList *files = selection_files(w);
  if (files) clipboard_paste(w, G_FILE(files->data));
  g_list_free_full(files, g_object_unref);
}
void act_folder_properties(FilesWindow *w) {
  GList *files = g_list_prepend(nullptr, w->current_folder);
  properties_dialog(w, files);
  g_list_free(files);
}

const MenuRow item_rows[] = {
    {ROW_ITEM, N_("_Open"), WHEN_ALWAYS, GDK_KEY_Return, 0, act_open},
    {ROW_ITEM, N_("Open in New _Window"), WHEN_ALL_FOLDERS, 0, 0, act_open_new},
    {ROW_OPEN_WITH, N_("Open _With"), WHEN_NOT_ALL_FOLDERS, 0, 0, nullptr},
    {ROW_ITEM, N_("E_xtract Here"), WHEN_ALL_EXTRACTABLE, 0, 0, act_extract},
    {ROW_ITEM, N_("Compr_ess…"), WHEN_NATIVE, 0, 0, act_compress},
    {ROW_SEPARATOR, nullptr, WHEN_ALWAYS, 0, 0, nullptr},
    {ROW_ITEM, N_("Cu_t"), WHEN_ALWAYS, GDK_KEY_x, C, selection_cut},
    {ROW_ITEM, N_("_Copy"), WHEN_ALWAYS, GDK_KEY_c, C, selection_copy},
    {ROW_ITEM, N_("_Paste Into Folder"), WHEN_ONE_FOLDER, 0, 0, act_paste_into},
    {ROW_SEPARATOR, nullptr, WHEN_ALWAYS, 0, 0, nullptr},
    {ROW_ITEM, N_("Rena_me…"), WHEN_ONE_ITEM, GDK_KEY_F2, 0, rename_start},
    {ROW_ITEM, N_("Move to T_rash"), WHEN_ALWAYS, GDK_KEY_Delete, 0, selection_trash},
    {ROW_SEPARATOR, nullptr, WHEN_ALWAYS, 0, 0, nullptr},
    {ROW_ITEM, N_("_Properties"), WHEN_ALWAYS, GDK_KEY_Return, A, selection_properties},
};

const MenuRow item_trash_rows[] = {
    {ROW_ITEM, N_("_Restore"), WHEN_ALWAYS, 0, 0, trash_restore},
    {ROW_SEPARATOR, nullptr, WHEN_ALWAYS, 0, 0, nullptr},
    {ROW_ITEM, N_("_Delete Permanently"), WHEN_ALWAYS, GDK_KEY_Delete, 0, selection_delete_permanently},
    {ROW_SEPARATOR, nullptr, WHEN_ALWAYS, 0, 0, nullptr},
    {ROW_ITEM, N_("_Properties"), WHEN_ALWAYS, GDK_KEY_Return, A, selection_properties},
};

const MenuRow background_rows[] = {
    {ROW_ITEM, N_("New _Folder…"), WHEN_ALWAYS, GDK_KEY_N, C | S, new_folder_start},
    {ROW_ITEM, N_("New _Empty File…"), WHEN_ALWAYS, 0, 0, new_file_start},
    {ROW_ITEM, N_("_Paste"), WHEN_ALWAYS, GDK_KEY_v, C, paste_here},
    {ROW_SEPARATOR, nullptr, WHEN_ALWAYS, 0, 0, nullptr},
    {ROW_ITEM, N_("Select _All"), WHEN_ALWAYS, GDK_KEY_a, C, select_all},
    {ROW_CHECK_HIDDEN, N_("Show _Hidden Files"), WHEN_ALWAYS, GDK_KEY_h, C, nullptr},
    {ROW_SEPARATOR, nullptr, WHEN_ALWAYS, 0, 0, nullptr},
    {ROW_ITEM, N_("Open _Terminal Here"), WHEN_ALWAYS, GDK_KEY_F4, 0, open_terminal_here},
    {ROW_ITEM, N_("Open as _Root"), WHEN_SU, 0, 0, files_open_elevated},
    {ROW_ITEM, N_("_Properties"), WHEN_ALWAYS, 0, 0, act_folder_properties},
};

void act_desktop_add(FilesWindow *w) {
  MenuFacts f = menu_facts(w);
  openbox_desktops_change(f.desktops + 1);
}
void act_desktop_remove(FilesWindow *w) {
  MenuFacts f = menu_facts(w);
  openbox_desktops_change(f.desktops - 1);
}

const MenuRow desktop_rows[] = {
    {ROW_ITEM, N_("New _Folder…"), WHEN_ALWAYS, GDK_KEY_N, C | S, new_folder_start},
    {ROW_ITEM, N_("New _Empty File…"), WHEN_ALWAYS, 0, 0, new_file_start},
    {ROW_ITEM, N_("_Paste"), WHEN_ALWAYS, GDK_KEY_v, C, paste_here},
    {ROW_ITEM, N_("Select _All"), WHEN_ALWAYS, GDK_KEY_a, C, select_all},
    {ROW_SEPARATOR, nullptr, WHEN_ALWAYS, 0, 0, nullptr},
    {ROW_ITEM, N_("Open _Terminal Here"), WHEN_ALWAYS, GDK_KEY_F4, 0, open_terminal_here},
    {ROW_SEPARATOR, nullptr, WHEN_OPENBOX, 0, 0, nullptr},
    {ROW_ITEM, N_("Add a _Desktop"), WHEN_ADD_DESKTOP, 0, 0, act_desktop_add},
    {ROW_ITEM, N_("_Remove a Desktop"), WHEN_REMOVE_DESKTOP, 0, 0, act_desktop_remove},
    {ROW_SEPARATOR, nullptr, WHEN_ALWAYS, 0, 0, nullptr},
    {ROW_ITEM, N_("Desktop _Background…"), WHEN_ALWAYS, 0, 0, desktop_background_prefs},
    {ROW_ITEM, N_("Take a _Screenshot…"), WHEN_SHOT, 0, 0, take_screenshot},
};

const MenuRow background_trash_rows[] = {
    {ROW_ITEM, N_("_Empty Trash"), WHEN_ALWAYS, 0, 0, trash_empty},
};

struct MenuTableEntry {
  const MenuRow *rows;
  size_t count;
};
const MenuTableEntry menu_tables[] = {
    {item_rows, G_N_ELEMENTS(item_rows)},
    {item_trash_rows, G_N_ELEMENTS(item_trash_rows)},
    {background_rows, G_N_ELEMENTS(background_rows)},
    {background_trash_rows, G_N_ELEMENTS(background_trash_rows)},
    {desktop_rows, G_N_ELEMENTS(desktop_rows)},
};

void item_activated(GtkMenuItem *item, gpointer window) {
  auto handler = reinterpret_cast<void (*)(FilesWindow *)>(g_object_get_data(G_OBJECT(item), "ombel-handler"));
  if (handler) handler(static_cast<FilesWindow *>(window));
}

void hidden_toggled(GtkCheckMenuItem *item, gpointer) {
  view_hidden_set(gtk_check_menu_item_get_active(item));
}

void menu_deactivated(GtkMenuShell *menu, gpointer) {
  popup_destroy_idle(GTK_WIDGET(menu));
}

void accel_show(GtkWidget *item, guint key, guint mods) {
  GtkWidget *child = gtk_bin_get_child(GTK_BIN(item));
  if (key && GTK_IS_ACCEL_LABEL(child)) gtk_accel_label_set_accel(GTK_ACCEL_LABEL(child), key, GdkModifierType(mods));
}

// The label an entry shows: its own, else the first label inside it.
std::string entry_label(GtkWidget *item) {
  const char *label = gtk_menu_item_get_label(GTK_MENU_ITEM(item));
  if (label && *label) return label;
  GtkWidget *child = gtk_bin_get_child(GTK_BIN(item));
  if (!GTK_IS_CONTAINER(child)) return "";
  std::string found;
  GList *children = gtk_container_get_children(GTK_CONTAINER(child));
  for (GList *c = children; c && found.empty(); c = c->next)
    if (GTK_IS_LABEL(c->data)) found = gtk_label_get_text(GTK_LABEL(c->data));
  g_list_free(children);
  return found;
}

// The applications for a content type, at most open_with_max.
GList *open_with_apps(const char *type) {
  if (!type) return nullptr;
  GList *apps = g_app_info_get_recommended_for_type(type);
  if (!apps) apps = g_app_info_get_all_for_type(type);
  GList *cut = g_list_nth(apps, open_with_max);
  if (cut) {
    cut->prev->next = nullptr;
    cut->prev = nullptr;
    g_list_free_full(cut, g_object_unref);
  }
  return apps;
}

void app_entry_activated(GtkMenuItem *item, gpointer window) {
  auto *w = static_cast<FilesWindow *>(window);
  auto *app = static_cast<GAppInfo *>(g_object_get_data(G_OBJECT(item), "ombel-app"));
  GList *files = selection_files(w);
  if (app) app_launch_files(w, app, files);
  g_list_free_full(files, g_object_unref);
}

void other_app_activated(GtkMenuItem *, gpointer window) {
  auto *w = static_cast<FilesWindow *>(window);
  GList *files = selection_files(w);
  if (files) open_with_dialog(w, files);
  g_list_free_full(files, g_object_unref);
}

GtkWidget *app_entry(FilesWindow *w, GAppInfo *app) {
  GtkWidget *item = gtk_menu_item_new();
  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  GIcon *icon = g_app_info_get_icon(app);
  gtk_container_add(GTK_CONTAINER(box), icon ? gtk_image_new_from_gicon(icon, GTK_ICON_SIZE_MENU) : gtk_image_new());
  gtk_container_add(GTK_CONTAINER(box), gtk_label_new(g_app_info_get_name(app)));
  gtk_container_add(GTK_CONTAINER(item), box);
  g_object_set_data_full(G_OBJECT(item), "ombel-app", g_object_ref(app), g_object_unref);
  g_signal_connect(item, "activate", G_CALLBACK(app_entry_activated), w);
  return item;
}

GtkWidget *open_with_submenu(FilesWindow *w, const char *type) {
  GtkWidget *menu = gtk_menu_new();
  GList *apps = open_with_apps(type);
  for (GList *a = apps; a; a = a->next) gtk_menu_shell_append(GTK_MENU_SHELL(menu), app_entry(w, G_APP_INFO(a->data)));
  if (apps) menu_append_separator(menu);
  g_list_free_full(apps, g_object_unref);
  GtkWidget *other = gtk_menu_item_new_with_mnemonic(_("Other _Application…"));
  g_signal_connect(other, "activate", G_CALLBACK(other_app_activated), w);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), other);
  return menu;
}

// The fast content type of the first selected non-folder (newly allocated).
char *first_file_type(FilesWindow *w) {
  GList *paths = selection_paths(w);
  char *type = nullptr;
  for (GList *p = paths; p && !type; p = p->next) {
    GtkTreeIter row;
    gboolean is_dir = FALSE;
    GFileInfo *info = nullptr;
    if (!gtk_tree_model_get_iter(w->filter, &row, static_cast<GtkTreePath *>(p->data))) continue;
    gtk_tree_model_get(w->filter, &row, COL_IS_DIR, &is_dir, COL_INFO, &info, -1);
    const char *t = info && !is_dir ? g_file_info_get_attribute_string(info, "standard::fast-content-type") : nullptr;
    if (t) type = g_strdup(t);
    if (info) g_object_unref(info);
  }
  free_paths(paths);
  return type;
}

void menu_fill(FilesWindow *w, GtkWidget *menu, MenuTable table, const MenuFacts &facts) {
  for (const MenuRow *row : menu_rows(table, facts)) {
    if (row->kind == ROW_SEPARATOR) {
      menu_append_separator(menu);
    } else if (row->kind == ROW_CHECK_HIDDEN) {
      GtkWidget *item = gtk_check_menu_item_new_with_mnemonic(_(row->label));
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), files_settings.show_hidden);
      accel_show(item, row->key, row->mods);
      g_signal_connect(item, "toggled", G_CALLBACK(hidden_toggled), w);
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    } else if (row->kind == ROW_OPEN_WITH) {
      GtkWidget *item = gtk_menu_item_new_with_mnemonic(_(row->label));
      GCharPtr type(first_file_type(w));
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), open_with_submenu(w, type.get()));
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    } else {
      menu_append_item(menu, _(row->label), row->key, row->mods, row->handler, w);
    }
  }
}

void selection_kinds(FilesWindow *w, MenuFacts &f) {
  GList *paths = selection_paths(w);
  f.selected = int(g_list_length(paths));
  f.all_folders = f.all_extractable = f.selected > 0;
  for (GList *p = paths; p; p = p->next) {
    GtkTreeIter row;
    gboolean is_dir = FALSE;
    GFile *file = nullptr;
    if (!gtk_tree_model_get_iter(w->filter, &row, static_cast<GtkTreePath *>(p->data))) continue;
    gtk_tree_model_get(w->filter, &row, COL_IS_DIR, &is_dir, COL_FILE, &file, -1);
    f.all_folders = f.all_folders && is_dir;
    f.all_extractable = f.all_extractable && !is_dir && file && archive_can_extract(file);
    if (file) g_object_unref(file);
  }
  f.one_folder = f.selected == 1 && f.all_folders;
  free_paths(paths);
}

}  // namespace

bool menu_condition_holds(MenuCondition when, const MenuFacts &f) {
  switch (when) {
    case WHEN_ALWAYS:
      return true;
    case WHEN_ALL_FOLDERS:
      return f.all_folders;
    case WHEN_NOT_ALL_FOLDERS:
      return !f.all_folders;
    case WHEN_ALL_EXTRACTABLE:
      return f.all_extractable;
    case WHEN_NATIVE:
      return f.native;
    case WHEN_ONE_ITEM:
      return f.selected == 1;
    case WHEN_ONE_FOLDER:
      return f.one_folder;
    case WHEN_SU:
      return f.su;
    case WHEN_OPENBOX:
      return f.openbox;
    case WHEN_ADD_DESKTOP:
      return f.openbox && f.desktops < 8;
    case WHEN_REMOVE_DESKTOP:
      return f.openbox && f.desktops > 1;
    case WHEN_SHOT:
      return f.shot;
  }
  return false;
}

std::vector<const MenuRow *> menu_rows(MenuTable table, const MenuFacts &facts) {
  std::vector<const MenuRow *> rows;
  const MenuTableEntry &t = menu_tables[table];
  for (size_t i = 0; i < t.count; i++)
    if (menu_condition_holds(t.rows[i].when, facts)) rows.push_back(&t.rows[i]);
  return rows;
}

MenuFacts menu_facts(FilesWindow *w) {
  MenuFacts f;
  f.desktop = w->desktop;
  f.trash = w->current_folder && is_trash_location(w->current_folder);
  f.native = w->current_folder && g_file_is_native(w->current_folder);
  f.su = ombel_su_available();
  selection_kinds(w, f);
  if (w->desktop) desktop_menu_facts(f);
  return f;
}

void menu_append_item(GtkWidget *menu, const char *label, guint key, guint mods, void (*handler)(FilesWindow *),
                      FilesWindow *w) {
  GtkWidget *item = gtk_menu_item_new_with_mnemonic(label);
  accel_show(item, key, mods);
  if (handler) {
    g_object_set_data(G_OBJECT(item), "ombel-handler", reinterpret_cast<gpointer>(handler));
    g_signal_connect(item, "activate", G_CALLBACK(item_activated), w);
  } else {
    gtk_widget_set_sensitive(item, FALSE);
  }
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
}

void menu_append_separator(GtkWidget *menu) {
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
}

std::string menu_entries_text(GtkWidget *menu) {
  std::string text;
  GList *children = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList *c = children; c; c = c->next) {
    auto *item = GTK_WIDGET(c->data);
    if (!text.empty()) text += '|';
    if (GTK_IS_SEPARATOR_MENU_ITEM(item)) {
      text += '-';
      continue;
    }
    if (!gtk_widget_get_sensitive(item)) text += '!';
    if (GTK_IS_CHECK_MENU_ITEM(item))
      text += gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item)) ? "[x] " : "[ ] ";
    text += entry_label(item);
    GtkWidget *sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item));
    if (sub) text += ">{" + menu_entries_text(sub) + "}";
  }
  g_list_free(children);
  return text;
}

void menu_popup(FilesWindow *w, GtkWidget *menu, GdkEventButton *event) {
  gtk_menu_attach_to_widget(GTK_MENU(menu), w->window, nullptr);
  g_signal_connect(menu, "deactivate", G_CALLBACK(menu_deactivated), nullptr);
  gtk_widget_show_all(menu);
  if (event) {
    gtk_menu_popup_at_pointer(GTK_MENU(menu), reinterpret_cast<GdkEvent *>(event));
  } else {
    GtkWidget *view = view_widget(w);
    gtk_menu_popup_at_widget(GTK_MENU(menu), view, GDK_GRAVITY_CENTER, GDK_GRAVITY_NORTH_WEST, nullptr);
  }
  if (diag_debug_on()) diag_debug("menu %s", menu_entries_text(menu).c_str());
}

void item_menu_popup(FilesWindow *w, GdkEventButton *event) {
  MenuFacts facts = menu_facts(w);
  GtkWidget *menu = gtk_menu_new();
  menu_fill(w, menu, facts.trash ? MENU_ITEM_TRASH : MENU_ITEM, facts);
  menu_popup(w, menu, event);
}

void background_menu_popup(FilesWindow *w, GdkEventButton *event) {
  MenuFacts facts = menu_facts(w);
  MenuTable table = facts.desktop ? MENU_DESKTOP : facts.trash ? MENU_BACKGROUND_TRASH : MENU_BACKGROUND;
  GtkWidget *menu = gtk_menu_new();
  menu_fill(w, menu, table, facts);
  menu_popup(w, menu, event);
}

void right_click_menu(FilesWindow *w, GtkTreePath *path, GdkEventButton *event) {
  if (!path)
    unselect_all(w);
  else if (!path_is_selected(w, path))
    select_only(w, path);
  if (path)
    item_menu_popup(w, event);
  else
    background_menu_popup(w, event);
}

void context_menu_popup(FilesWindow *w, GdkEventButton *event) {
  GList *paths = selection_paths(w);
  if (paths)
    item_menu_popup(w, event);
  else
    background_menu_popup(w, event);
  free_paths(paths);
}

void selection_properties(FilesWindow *w) {
  GList *files = selection_files(w);
  if (files) properties_dialog(w, files);
  g_list_free_full(files, g_object_unref);
}

void selection_delete(FilesWindow *w, bool permanent) {
  GList *files = selection_files(w);
  confirm_delete(w, files, permanent);
  g_list_free_full(files, g_object_unref);
}

void selection_trash(FilesWindow *w) {
  selection_delete(w, false);
}
void selection_delete_permanently(FilesWindow *w) {
  selection_delete(w, true);
}
void selection_cut(FilesWindow *w) {
  clipboard_copy_selection(w, true);
}
void selection_copy(FilesWindow *w) {
  clipboard_copy_selection(w, false);
}
void paste_here(FilesWindow *w) {
  clipboard_paste(w, w->current_folder);
}
void new_folder_start(FilesWindow *w) {
  new_item_start(w, NAME_NEW_FOLDER);
}
void new_file_start(FilesWindow *w) {
  new_item_start(w, NAME_NEW_FILE);
}
