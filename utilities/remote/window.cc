/*
 * Builds the window with the saved servers on the left and the connection form on the right, and
 * carries data between them. remote_window_get creates the single RemoteWindow and its widgets on
 * the first call, and the callbacks all work on that object. Selecting a row copies its group from
 * w->servers into the form, form_server reads the form back, and the buttons pass control to the
 * command functions. servers_fill reloads w->servers from disk and rebuilds the rows. While
 * w->loading is set, a selection made by the code leaves the form as it is.
 */
#include <glib/gi18n.h>

#include "remote.h"
#include "trim.h"
#include "xdg.h"

static std::string login_name() {
  return g_get_user_name();
}

// Returns a trimmed copy, since the text GTK hands out belongs to the entry and changes with it. A
// field with only blanks therefore reads as empty.
static std::string entry_text(GtkWidget *entry) {
  return trim_space(gtk_entry_get_text(GTK_ENTRY(entry)));
}

// Blocks in a nested main loop until the dialog is closed, so other events are still handled
// meanwhile. The detail may be null.
void remote_error(RemoteWindow *w, const char *title, const char *detail) {
  // Title and detail go through "%s", so a percent sign in a path or message is not taken for a
  // format.
  GtkWidget *d = gtk_message_dialog_new(GTK_WINDOW(w->window), GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                        GTK_BUTTONS_CLOSE, "%s", title);
  // The title is set on the window too, because the program tests find a dialog by its window
  // title.
  gtk_window_set_title(GTK_WINDOW(d), title);
  if (detail) gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(d), "%s", detail);
  gtk_dialog_run(GTK_DIALOG(d));
  gtk_widget_destroy(d);
}

// Reads the fields as they stand now, which may differ from the selected row. Nothing is checked
// here except that the spin button keeps the port between 1 and 65535.
RemoteServer form_server(RemoteWindow *w) {
  RemoteServer s;
  s.host = entry_text(w->host);
  s.user = entry_text(w->user);
  s.port = gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(w->port));
  s.key = entry_text(w->key);
  s.options = entry_text(w->options);
  s.path = entry_text(w->path);
  return s;
}

// A null group, as on_new_server passes, is looked up under the empty name, and the form shows
// whatever server comes back for that.
void form_fill(RemoteWindow *w, const char *group) {
  RemoteServer s = remote_server_from_group(w->servers.get(), group ? group : "", login_name());
  // The flag is shared with servers_fill and is cleared at the end, not restored, so calling this
  // while another step still needs it set would end that step's protection early.
  w->loading = true;
  gtk_entry_set_text(GTK_ENTRY(w->host), s.host.c_str());
  gtk_entry_set_text(GTK_ENTRY(w->user), s.user.c_str());
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(w->port), s.port);
  gtk_entry_set_text(GTK_ENTRY(w->key), s.key.c_str());
  gtk_entry_set_text(GTK_ENTRY(w->options), s.options.c_str());
  gtk_entry_set_text(GTK_ENTRY(w->path), s.path.c_str());
  w->loading = false;
}

static const char *server_icon() {
  GtkIconTheme *theme = gtk_icon_theme_get_default();
  return gtk_icon_theme_has_icon(theme, "ombel-server") ? "ombel-server" : "network-server";
}

// One row for the list, with the icon and the group name. It is shown here because rows are also
// added long after the window's own show_all.
static GtkWidget *server_row(const char *group) {
  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_container_set_border_width(GTK_CONTAINER(box), 6);
  GtkWidget *icon = gtk_image_new_from_icon_name(server_icon(), GTK_ICON_SIZE_DND);
  gtk_image_set_pixel_size(GTK_IMAGE(icon), 32);
  GtkWidget *label = gtk_label_new(group);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
  gtk_widget_set_hexpand(label, TRUE);
  gtk_box_pack_start(GTK_BOX(box), icon, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
  GtkWidget *row = gtk_list_box_row_new();
  gtk_container_add(GTK_CONTAINER(row), box);
  // The row owns a copy of the full name, freed along with it. row_group reads this copy, so
  // shortening the label on screen does no harm.
  g_object_set_data_full(G_OBJECT(row), "group", g_strdup(group), g_free);
  gtk_widget_show_all(row);
  return row;
}

// The string belongs to the row and is valid only as long as the row is. A null row, meaning
// nothing is selected, gives null.
static const char *row_group(GtkListBoxRow *row) {
  return row ? static_cast<const char *>(g_object_get_data(G_OBJECT(row), "group")) : nullptr;
}

// Rebuilds the list from disk, one row per group in file order, and selects the group named by
// select, if any. The old rows are destroyed first, so select must not be a string obtained from
// row_group.
void servers_fill(RemoteWindow *w, const char *select) {
  // GTK returns a new list of the children, so rows can be destroyed while walking it. Only the
  // list's nodes are left to free.
  GList *rows = gtk_container_get_children(GTK_CONTAINER(w->list));
  for (GList *r = rows; r; r = r->next) gtk_widget_destroy(GTK_WIDGET(r->data));
  g_list_free(rows);
  w->servers = servers_load(w->conf, w->legacy, login_name());
  gsize n = 0;
  char **groups = g_key_file_get_groups(w->servers.get(), &n);
  for (gsize i = 0; i < n; i++) {
    GtkWidget *row = server_row(groups[i]);
    gtk_container_add(GTK_CONTAINER(w->list), row);
    if (select && g_strcmp0(select, groups[i]) == 0) {
      // Selecting a row calls on_row_selected at once. With the flag set it skips form_fill, and
      // what the user typed stays in the form.
      w->loading = true;
      gtk_list_box_select_row(GTK_LIST_BOX(w->list), GTK_LIST_BOX_ROW(row));
      w->loading = false;
    }
  }
  g_strfreev(groups);
  // Set here as well as in on_row_selected, because a fill with nothing selected before or after
  // brings no signal. The button must exist by now, so list_side has to run first.
  gtk_widget_set_sensitive(w->forget, gtk_list_box_get_selected_row(GTK_LIST_BOX(w->list)) != nullptr);
}

// The row is null when the selection is cleared. Then only the forget button changes and the form
// keeps its contents.
static void on_row_selected(GtkListBox *, GtkListBoxRow *row, gpointer data) {
  auto *w = static_cast<RemoteWindow *>(data);
  gtk_widget_set_sensitive(w->forget, row != nullptr);
  if (row && !w->loading) form_fill(w, row_group(row));
}

static void on_new_server(GtkButton *, gpointer data) {
  auto *w = static_cast<RemoteWindow *>(data);
  gtk_list_box_unselect_all(GTK_LIST_BOX(w->list));
  form_fill(w, nullptr);
  gtk_widget_grab_focus(w->host);
}

// Removes the group in memory, saves, and rebuilds the rows from the file. If saving fails, the
// error goes to stderr and the list again shows what the file holds. The form is not cleared.
static void on_forget(GtkButton *, gpointer data) {
  auto *w = static_cast<RemoteWindow *>(data);
  // This name lives in the selected row, so it must not be used after servers_fill, which destroys
  // that row.
  const char *group = row_group(gtk_list_box_get_selected_row(GTK_LIST_BOX(w->list)));
  if (!group) return;
  g_key_file_remove_group(w->servers.get(), group, nullptr);
  std::string error;
  if (!servers_save(w->servers.get(), w->conf, &error)) fprintf(stderr, "ombel-remote: %s\n", error.c_str());
  servers_fill(w, nullptr);
}

static void style_install() {
  GtkCssProvider *css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css,
                                  ".section { font-weight: bold; margin-top: 14px; }\n"
                                  ".detail { opacity: 0.65; font-size: 0.9em; }\n"
                                  "#ombel-remote list row { padding: 2px 6px; }\n",
                                  -1, nullptr);
  // Applies to the whole screen, which keeps its own reference to the provider. The priority is
  // below the 700 in form_section, so the override there wins.
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css), 600);
  g_object_unref(css);
}

static GtkWidget *image_button(const char *icon, const char *tooltip, GCallback cb, RemoteWindow *w) {
  GtkWidget *b = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_BUTTON);
  gtk_widget_set_tooltip_text(b, tooltip);
  g_signal_connect(b, "clicked", cb, w);
  return b;
}

// Also sets w->list and w->forget, which servers_fill needs.
static GtkWidget *list_side(RemoteWindow *w) {
  GtkWidget *side = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_set_size_request(side, 230, -1);
  GtkWidget *scroll = gtk_scrolled_window_new(nullptr, nullptr);
  // With no sideways scrolling, a long name has to fit the width, and the label's ellipsis takes
  // care of that.
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  gtk_widget_set_vexpand(scroll, TRUE);
  w->list = gtk_list_box_new();
  GtkWidget *empty = gtk_label_new(_("No saved server"));
  gtk_style_context_add_class(gtk_widget_get_style_context(empty), "dim-label");
  gtk_widget_show(empty);
  gtk_list_box_set_placeholder(GTK_LIST_BOX(w->list), empty);
  // Connected before the list is first filled, so that the first selection made in window_build
  // reaches the form.
  g_signal_connect(w->list, "row-selected", G_CALLBACK(on_row_selected), w);
  gtk_container_add(GTK_CONTAINER(scroll), w->list);
  GtkWidget *bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_style_context_add_class(gtk_widget_get_style_context(bar), "inline-toolbar");
  gtk_box_pack_start(GTK_BOX(bar), image_button("list-add-symbolic", _("New server"), G_CALLBACK(on_new_server), w),
                     FALSE, FALSE, 0);
  w->forget = image_button("list-remove-symbolic", _("Forget this server"), G_CALLBACK(on_forget), w);
  gtk_box_pack_start(GTK_BOX(bar), w->forget, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(side), scroll, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(side), bar, FALSE, FALSE, 0);
  return side;
}

static void add_class(GtkWidget *widget, const char *name) {
  gtk_style_context_add_class(gtk_widget_get_style_context(widget), name);
}

// The form grid, filled row by row.
struct FormGrid {
  GtkWidget *grid;
  // The next free grid row. Each helper attaches its widgets there and then moves it on, so the
  // order of calls is the order on screen.
  int row = 0;
};

// The heading spans both columns. The first one drops its top margin through a provider on that
// label alone, so the other headings keep theirs.
static void form_section(FormGrid &f, const char *text, bool first) {
  GtkWidget *l = gtk_label_new(text);
  gtk_label_set_xalign(GTK_LABEL(l), 0);
  add_class(l, "section");
  if (first) {
    GtkCssProvider *css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, ".section { margin-top: 0; }", -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(l), GTK_STYLE_PROVIDER(css), 700);
    g_object_unref(css);
  }
  gtk_grid_attach(GTK_GRID(f.grid), l, 0, f.row++, 2, 1);
}

// Label and field share a row, so only the second attach advances it. The mnemonic widget makes
// Alt with the underlined letter focus the field. The letters must differ across fields and
// buttons, since GTK only moves the focus between widgets that share one.
static GtkWidget *form_field(FormGrid &f, const char *mnemonic, GtkWidget *field) {
  GtkWidget *l = gtk_label_new_with_mnemonic(mnemonic);
  gtk_label_set_mnemonic_widget(GTK_LABEL(l), field);
  gtk_widget_set_halign(l, GTK_ALIGN_END);
  add_class(l, "dim-label");
  gtk_widget_set_hexpand(field, TRUE);
  gtk_grid_attach(GTK_GRID(f.grid), l, 0, f.row, 1, 1);
  gtk_grid_attach(GTK_GRID(f.grid), field, 1, f.row++, 1, 1);
  return field;
}

static GtkWidget *form_entry(FormGrid &f, const char *mnemonic, const char *placeholder) {
  GtkWidget *e = gtk_entry_new();
  if (placeholder) gtk_entry_set_placeholder_text(GTK_ENTRY(e), placeholder);
  return form_field(f, mnemonic, e);
}

static void form_detail(FormGrid &f, const char *text) {
  GtkWidget *l = gtk_label_new(text);
  gtk_label_set_xalign(GTK_LABEL(l), 0);
  gtk_label_set_line_wrap(GTK_LABEL(l), TRUE);
  // Limits the natural width, so a long hint wraps and does not stretch the window.
  gtk_label_set_max_width_chars(GTK_LABEL(l), 50);
  add_class(l, "detail");
  gtk_grid_attach(GTK_GRID(f.grid), l, 1, f.row++, 1, 1);
}

static GtkWidget *form_buttons(FormGrid &f) {
  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_grid_attach(GTK_GRID(f.grid), box, 1, f.row++, 1, 1);
  return box;
}

// Creates a button with text and icon and packs it from the end of the box. With pixels at 0 the
// icon keeps the size that GTK gives button icons.
static GtkWidget *icon_button(GtkWidget *box, const char *mnemonic, const char *icon, int pixels) {
  GtkWidget *b = gtk_button_new_with_mnemonic(mnemonic);
  GtkWidget *image = gtk_image_new_from_icon_name(icon, GTK_ICON_SIZE_BUTTON);
  if (pixels > 0) gtk_image_set_pixel_size(GTK_IMAGE(image), pixels);
  gtk_button_set_image(GTK_BUTTON(b), image);
  // GTK may hide images on buttons that have text, depending on the settings, so the icon is asked
  // for explicitly.
  gtk_button_set_always_show_image(GTK_BUTTON(b), TRUE);
  gtk_box_pack_end(GTK_BOX(box), b, FALSE, FALSE, 0);
  return b;
}

// Takes a plain GtkWidget because it serves both "activate" of the host entry and "clicked" of the
// button.
static void on_terminal(GtkWidget *, gpointer data) {
  command_open_terminal(static_cast<RemoteWindow *>(data));
}
static void on_send_files(GtkButton *, gpointer data) {
  command_send(static_cast<RemoteWindow *>(data), false);
}
static void on_send_folder(GtkButton *, gpointer data) {
  command_send(static_cast<RemoteWindow *>(data), true);
}
static void on_download(GtkButton *, gpointer data) {
  command_download(static_cast<RemoteWindow *>(data));
}
// The position is ignored, as the key entry has an icon only on its secondary side.
static void on_key_icon(GtkEntry *, GtkEntryIconPosition, GdkEvent *, gpointer data) {
  command_choose_key(static_cast<RemoteWindow *>(data));
}

static void form_server_rows(FormGrid &f, RemoteWindow *w) {
  form_section(f, _("Server"), true);
  w->host = form_entry(f, _("_Host"), _("name or address"));
  g_signal_connect(w->host, "activate", G_CALLBACK(on_terminal), w);
  w->user = form_entry(f, _("_User"), nullptr);
  // User and port start with usable defaults, which remain when there is no saved server.
  // Otherwise the first selection in window_build overwrites them.
  gtk_entry_set_text(GTK_ENTRY(w->user), g_get_user_name());
  w->port = form_field(f, _("_Port"), gtk_spin_button_new_with_range(1, 65535, 1));
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(w->port), 22);
  w->key = form_entry(f, _("SSH _key"), _("optional, default keys otherwise"));
  gtk_entry_set_icon_from_icon_name(GTK_ENTRY(w->key), GTK_ENTRY_ICON_SECONDARY, "document-open-symbolic");
  gtk_entry_set_icon_tooltip_text(GTK_ENTRY(w->key), GTK_ENTRY_ICON_SECONDARY, _("Choose a key"));
  g_signal_connect(w->key, "icon-press", G_CALLBACK(on_key_icon), w);
  w->options = form_entry(f, _("_Options"), _("extra ssh and scp options"));
  form_detail(f, _("The password is asked in the terminal and never saved."));
  GtkWidget *open = icon_button(form_buttons(f), _("Open _Terminal"), "ombel-remote", 20);
  add_class(open, "suggested-action");
  g_signal_connect(open, "clicked", G_CALLBACK(on_terminal), w);
}

static void form_copy_rows(FormGrid &f, RemoteWindow *w) {
  form_section(f, _("Copy Files"), false);
  w->path = form_entry(f, _("_Remote path"), _("empty = home folder"));
  form_detail(f, _("Where files are sent to, or the file or folder to download."));
  GtkWidget *box = form_buttons(f);
  // Packed at the end: the last one packed stands leftmost.
  g_signal_connect(icon_button(box, _("_Download…"), "go-down", 0), "clicked", G_CALLBACK(on_download), w);
  g_signal_connect(icon_button(box, _("Send Fo_lder…"), "folder", 0), "clicked", G_CALLBACK(on_send_folder), w);
  g_signal_connect(icon_button(box, _("_Send Files…"), "go-up", 0), "clicked", G_CALLBACK(on_send_files), w);
}

static GtkWidget *form_grid(RemoteWindow *w) {
  // Only the grid is given and row starts at 0. Both row builders get the same object by
  // reference, so the copy section continues below the server section.
  FormGrid f{gtk_grid_new()};
  gtk_grid_set_row_spacing(GTK_GRID(f.grid), 8);
  gtk_grid_set_column_spacing(GTK_GRID(f.grid), 12);
  gtk_container_set_border_width(GTK_CONTAINER(f.grid), 18);
  gtk_widget_set_hexpand(f.grid, TRUE);
  form_server_rows(f, w);
  form_copy_rows(f, w);
  return f.grid;
}

static void window_build(RemoteWindow *w) {
  style_install();
  w->window = gtk_application_window_new(w->app);
  gtk_widget_set_name(w->window, "ombel-remote");
  gtk_window_set_title(GTK_WINDOW(w->window), _("Remote Connection"));
  gtk_window_set_icon_name(GTK_WINDOW(w->window), "ombel-remote");
  gtk_window_set_default_size(GTK_WINDOW(w->window), 760, -1);
  gtk_window_set_position(GTK_WINDOW(w->window), GTK_WIN_POS_CENTER);
  GtkWidget *header = gtk_header_bar_new();
  gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(header), TRUE);
  gtk_header_bar_set_title(GTK_HEADER_BAR(header), _("Remote Connection"));
  gtk_header_bar_set_subtitle(GTK_HEADER_BAR(header), _("Terminal and file copy over SSH"));
  gtk_window_set_titlebar(GTK_WINDOW(w->window), header);
  GtkWidget *content = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_box_pack_start(GTK_BOX(content), list_side(w), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(content), gtk_separator_new(GTK_ORIENTATION_VERTICAL), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(content), form_grid(w), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(w->window), content);
  // Both sides must exist by now, because this fills w->list and the selection below writes to the
  // form's entries.
  servers_fill(w, nullptr);
  GtkListBoxRow *first = gtk_list_box_get_row_at_index(GTK_LIST_BOX(w->list), 0);
  // Done without w->loading, so on_row_selected loads the first server into the form. With an
  // empty list the defaults stay.
  if (first) gtk_list_box_select_row(GTK_LIST_BOX(w->list), first);
  gtk_widget_show_all(w->window);
  gtk_widget_grab_focus(w->host);
}

// Later calls return the same window and ignore app.
RemoteWindow *remote_window_get(GtkApplication *app) {
  static RemoteWindow *w = nullptr;
  if (!w) {
    w = new RemoteWindow;
    w->app = app;
    // Both paths must be set before window_build, which loads the server list from them.
    w->conf = ombel_user_config("remote.conf");
    w->legacy = xdg_config_home() + "/ferlin/hosts";
    window_build(w);
  }
  return w;
}

// Only the given parts replace form fields, apart from the host, which is always set. With port
// 2222 in the form, "carol@srv" leaves it at 2222, while "carol@srv:x" counts as giving a port and
// sets 22. Key, options and path stay as they are.
void remote_window_apply_arg(RemoteWindow *w, const std::string &arg) {
  RemoteArg a = remote_arg_parse(arg);
  // The form no longer stands for a saved row. Clearing the selection does not clear the fields,
  // so the parts that were not given carry over.
  gtk_list_box_unselect_all(GTK_LIST_BOX(w->list));
  if (a.has_user) gtk_entry_set_text(GTK_ENTRY(w->user), a.user.c_str());
  if (a.has_port) gtk_spin_button_set_value(GTK_SPIN_BUTTON(w->port), a.port);
  gtk_entry_set_text(GTK_ENTRY(w->host), a.host.c_str());
}
