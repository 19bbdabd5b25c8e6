// The Settings page: mirrors, blocked packages, the cache, the rollback
// reserve and unused packages. Every change goes to the window as an action.
#include <glib/gi18n-lib.h>

#include <string>
#include <vector>

#include "info-pages.h"
#include "manager-text.h"
#include "settings-load.h"

namespace {

// Builds the widgets once and fills them from a snapshot that a GTask worker loads. User input
// does not alter the system here: handlers pass an action code and an argument through deliver to
// the owner's callback, which is reached only while page->allowed is set. Each finished load
// replaces the snapshot, rebuilds the rows and then tells the owner. The page frees itself when
// its scrolled window is destroyed or, if a load is still out, when that load returns.
const char not_available[] = N_("Not available (needs a newer zem).");

// The numbers are written out because the owner's callback receives them as a plain int32_t.
enum Action : int32_t {
  ACT_USE_MIRROR = 0,
  ACT_ADD_MIRROR = 1,
  ACT_REMOVE_MIRROR = 2,
  ACT_UNBLOCK = 3,
  ACT_CLEAN_CACHE = 4,
  ACT_REMOVE_UNUSED = 5,
  ACT_ROLLBACK = 6
};

void add_class(GtkWidget *w, const char *name) {
  gtk_style_context_add_class(gtk_widget_get_style_context(w), name);
}

// The last gate before the owner, whatever the state of the widgets. The argument may be null, and
// some callers free it right after the call, so a callback that needs it later must copy it.
void deliver(SettingsPage *page, int32_t kind, const char *argument) {
  if (page->allowed && page->action) page->action(kind, argument, page->data);
}

// Aligned to the top so that the caption stays level with the first line of a value that wraps.
GtkWidget *caption(const char *text) {
  GtkWidget *label = gtk_label_new(text);
  add_class(label, "dim");
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_widget_set_valign(label, GTK_ALIGN_START);
  return label;
}

// Starts empty and is filled by the show functions. The text can be selected, so that a path or an
// address can be copied.
GtkWidget *value_label(int width) {
  GtkWidget *label = gtk_label_new(nullptr);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_selectable(GTK_LABEL(label), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(label), width);
  return label;
}

GtkWidget *dim_note(const char *text) {
  GtkWidget *label = gtk_label_new(text);
  add_class(label, "dim");
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  return label;
}

GtkWidget *section_title(const char *text) {
  GtkWidget *label = gtk_label_new(text);
  add_class(label, "zem-section");
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  return label;
}

GtkWidget *grid_new() {
  GtkWidget *grid = gtk_grid_new();
  gtk_grid_set_row_spacing(GTK_GRID(grid), 6);
  gtk_grid_set_column_spacing(GTK_GRID(grid), 12);
  return grid;
}

void grid_row(GtkWidget *grid, int row, const char *text, GtkWidget *value) {
  gtk_grid_attach(GTK_GRID(grid), caption(text), 0, row, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), value, 1, row, 1, 1);
}

GtkWidget *tooltip_button(const char *label, const char *tooltip) {
  GtkWidget *b = gtk_button_new_with_label(label);
  gtk_widget_set_tooltip_text(b, tooltip);
  return b;
}

// --- the mirror controls ---

const char *selected_official(SettingsPage *page) {
  return gtk_combo_box_get_active_id(GTK_COMBO_BOX(page->official_combo));
}

// The official address the main mirror starts with, else the first one.
const std::string *official_for_main(const SettingsSnapshot *s) {
  // The first prefix match in list order wins: with a main mirror "m/x/" and the official entries
  // "k/" and "m/", the second is returned. The pointer leads into the snapshot and ends with it.
  for (const std::string &a : s->official)
    if (g_str_has_prefix(s->main_mirror.c_str(), a.c_str())) return &a;
  return s->official.empty() ? nullptr : &s->official.front();
}

// Unlike official_for_main there is no fallback here, so an address that the combo shows merely
// because it is first in the list does not count as in use.
bool main_starts_with(const SettingsSnapshot *s, const char *address) {
  for (const std::string &a : s->official)
    if (a == address) return g_str_has_prefix(s->main_mirror.c_str(), a.c_str());
  return false;
}

void update_use_button(SettingsPage *page) {
  const char *address = selected_official(page);
  // The order matters: the snapshot and the address are tested for null before main_starts_with
  // reads them. An address the main mirror already starts with leaves the button off, as there is
  // nothing to change.
  bool ok = page->allowed && page->snapshot && address && !main_starts_with(page->snapshot, address) &&
            mirror_url_is_valid(address);
  gtk_widget_set_sensitive(page->use_button, ok);
}

std::string entry_address(SettingsPage *page) {
  // The entry owns its text and g_strstrip edits in place, so it works on a copy. It returns the
  // same pointer it was given, which is why freeing text is right.
  char *text = g_strstrip(g_strdup(gtk_entry_get_text(GTK_ENTRY(page->entry))));
  std::string out = text;
  g_free(text);
  return out;
}

void update_entry(SettingsPage *page) {
  std::string address = entry_address(page);
  bool valid = mirror_url_is_valid(address.c_str());
  gtk_widget_set_sensitive(page->add_button, valid && page->allowed);
  // Looks at the raw text, not the stripped address: an empty entry gets no warning, while one
  // holding only spaces counts as filled in.
  bool warn = !std::string(gtk_entry_get_text(GTK_ENTRY(page->entry))).empty() && !valid;
  // A null icon name removes the icon again.
  gtk_entry_set_icon_from_icon_name(GTK_ENTRY(page->entry), GTK_ENTRY_ICON_SECONDARY,
                                    warn ? "dialog-warning-symbolic" : nullptr);
  gtk_entry_set_icon_tooltip_text(
      GTK_ENTRY(page->entry), GTK_ENTRY_ICON_SECONDARY,
      warn ? _("An http://, https:// or ftp:// address, with letters, digits and - . _ ~ / : % + only")
           : nullptr);
}

void on_entry_changed(GtkEditable *, gpointer data) {
  update_entry(static_cast<SettingsPage *>(data));
}

void add_mirror(SettingsPage *page) {
  std::string address = entry_address(page);
  // Repeats the conditions of the Add button because Enter in the entry also leads here, whether
  // or not the button is sensitive. Returning early also keeps the typed text.
  if (!page->allowed || !mirror_url_is_valid(address.c_str())) return;
  deliver(page, ACT_ADD_MIRROR, address.c_str());
  // Emits "changed", so update_entry runs again for the emptied field. The address delivered above
  // was a separate copy.
  gtk_entry_set_text(GTK_ENTRY(page->entry), "");
}

// Serves both the button's "clicked" and the entry's "activate"; either signal passes its widget
// first, hence the general GtkWidget parameter.
void on_add(GtkWidget *, gpointer data) {
  add_mirror(static_cast<SettingsPage *>(data));
}

void on_use(GtkButton *, gpointer data) {
  auto *page = static_cast<SettingsPage *>(data);
  const char *address = selected_official(page);
  if (address && mirror_url_is_valid(address)) deliver(page, ACT_USE_MIRROR, address);
}

void on_official_changed(GtkComboBox *, gpointer data) {
  update_use_button(static_cast<SettingsPage *>(data));
}

void on_row_button(GtkButton *button, gpointer data) {
  auto *page = static_cast<SettingsPage *>(data);
  // Both values were attached by row_button, so one handler serves the Remove and the Unblock
  // buttons.
  deliver(page, GPOINTER_TO_INT(g_object_get_data(G_OBJECT(button), "zem-act")),
          static_cast<const char *>(g_object_get_data(G_OBJECT(button), "zem-arg")));
}

GtkWidget *row_button(SettingsPage *page, const char *label, int32_t kind, const std::string &argument) {
  GtkWidget *b = gtk_button_new_with_label(label);
  g_object_set_data(G_OBJECT(b), "zem-act", GINT_TO_POINTER(kind));
  // The button keeps its own copy of the argument, freed along with it, so the snapshot can be
  // replaced while the row still exists.
  g_object_set_data_full(G_OBJECT(b), "zem-arg", g_strdup(argument.c_str()), g_free);
  g_signal_connect(b, "clicked", G_CALLBACK(on_row_button), page);
  gtk_widget_set_sensitive(b, page->allowed);
  // Recorded so that settings_page_set_sensitive can reach the button later. These are plain
  // pointers without a reference, so the list must be cleared before the rows are rebuilt.
  page->row_buttons.push_back(b);
  return b;
}

// --- the other sections' controls ---

void on_clean(GtkButton *, gpointer data) {
  auto *page = static_cast<SettingsPage *>(data);
  if (!page->snapshot) return;
  // The snapshot counts in KiB and g_format_size takes bytes: 2048 becomes 2097152 and reads "2.1
  // MB". An unknown size, -1, is passed on as a null argument; a size of 0 is still formatted.
  char *size =
      page->snapshot->cache_size >= 0 ? g_format_size(guint64(page->snapshot->cache_size) * 1024) : nullptr;
  deliver(page, ACT_CLEAN_CACHE, size);
  g_free(size);
}

void on_remove_unused(GtkButton *, gpointer data) {
  auto *page = static_cast<SettingsPage *>(data);
  if (!page->snapshot || page->snapshot->unused.empty()) return;
  // Only the summary text goes along; the packages themselves can be read through
  // settings_page_unused.
  deliver(page, ACT_REMOVE_UNUSED, unused_summary_text(page->snapshot->unused).c_str());
}

// Falls back to "auto" before the first load and when the tool did not report the setting. The
// result may point into the snapshot, so it must not be kept across a load.
const char *loaded_rollback(const SettingsPage *page) {
  return page->snapshot && !page->snapshot->rollback.empty() ? page->snapshot->rollback.c_str() : "auto";
}

void set_rollback_combo(SettingsPage *page) {
  // Setting the active id emits "changed" during the call; the flag makes on_rollback_changed
  // ignore what was not the user's choice.
  page->suppress_rollback = true;
  gtk_combo_box_set_active_id(GTK_COMBO_BOX(page->rollback_combo), loaded_rollback(page));
  page->suppress_rollback = false;
}

void on_rollback_changed(GtkComboBox *combo, gpointer data) {
  auto *page = static_cast<SettingsPage *>(data);
  const char *id = gtk_combo_box_get_active_id(combo);
  if (page->suppress_rollback || !id || !page->snapshot) return;
  // Picking the value already loaded is no change and is not delivered.
  if (g_strcmp0(id, loaded_rollback(page)) == 0) return;
  // The id belongs to the combo, so a copy is taken before the owner's callback runs.
  std::string chosen = id;
  deliver(page, ACT_ROLLBACK, chosen.c_str());
  // Puts the combo back to the loaded value, since delivering a choice does not mean it has taken
  // effect. With "auto" loaded and "no" picked, the owner gets "no" and the combo shows "auto"
  // until a later snapshot reports "no".
  set_rollback_combo(page);
}

void update_cache_controls(SettingsPage *page) {
  const SettingsSnapshot *s = page->snapshot;
  // Only a size known to be 0 rules cleaning out; an unknown size of -1 leaves the button on as
  // long as the directory is known.
  gtk_widget_set_sensitive(page->clean_button,
                           page->allowed && s && s->cache_dir_known && s->cache_size != 0);
}

void update_rollback_controls(SettingsPage *page) {
  // An empty rollback means the tool did not report the setting, so there is nothing to choose
  // from then.
  gtk_widget_set_sensitive(page->rollback_combo,
                           page->allowed && page->snapshot && !page->snapshot->rollback.empty());
}

void update_unused_controls(SettingsPage *page) {
  const SettingsSnapshot *s = page->snapshot;
  // Also off during a load, unlike the other controls, because the list of unused packages is
  // about to be replaced.
  gtk_widget_set_sensitive(page->unused_button, page->allowed && !page->loading && s && !s->unused.empty());
}

// --- the sections ---

GtkWidget *mirrors_section(SettingsPage *page) {
  GtkWidget *grid = grid_new();
  page->main_value = value_label(60);
  grid_row(grid, 0, _("Main mirror"), page->main_value);
  page->official_caption = caption(_("Official mirrors"));
  page->official_box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  page->official_combo = gtk_combo_box_text_new();
  g_signal_connect(page->official_combo, "changed", G_CALLBACK(on_official_changed), page);
  page->use_button = tooltip_button(_("Use"), _("Make this official mirror the main mirror"));
  g_signal_connect(page->use_button, "clicked", G_CALLBACK(on_use), page);
  // not_available is only marked for translation where it is defined; the lookup happens at each
  // use.
  page->official_note = dim_note(_(not_available));
  for (GtkWidget *w : {page->official_combo, page->use_button, page->official_note}) {
    gtk_box_pack_start(GTK_BOX(page->official_box), w, FALSE, FALSE, 0);
    // Keeps the gtk_widget_show_all in settings_page_new from showing these widgets. show_mirrors
    // decides which of them appear once a snapshot is there.
    gtk_widget_set_no_show_all(w, TRUE);
  }
  gtk_widget_set_no_show_all(page->official_caption, TRUE);
  gtk_widget_set_no_show_all(page->official_box, TRUE);
  gtk_grid_attach(GTK_GRID(grid), page->official_caption, 0, 1, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), page->official_box, 1, 1, 1, 1);
  // Stays empty until show_mirrors fills it, one row for each extra mirror or a single note.
  page->extra_grid = grid_new();
  grid_row(grid, 2, _("Extra mirrors"), page->extra_grid);
  GtkWidget *add_row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  page->entry = gtk_entry_new();
  gtk_entry_set_placeholder_text(GTK_ENTRY(page->entry), "https://mirror.example.org/packages/");
  gtk_entry_set_width_chars(GTK_ENTRY(page->entry), 40);
  gtk_entry_set_max_length(GTK_ENTRY(page->entry), 255);
  g_signal_connect(page->entry, "changed", G_CALLBACK(on_entry_changed), page);
  g_signal_connect(page->entry, "activate", G_CALLBACK(on_add), page);
  page->add_button = tooltip_button(_("Add"), _("Add an extra mirror"));
  g_signal_connect(page->add_button, "clicked", G_CALLBACK(on_add), page);
  gtk_box_pack_start(GTK_BOX(add_row), page->entry, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(add_row), page->add_button, FALSE, FALSE, 0);
  gtk_grid_attach(GTK_GRID(grid), add_row, 0, 3, 2, 1);
  return grid;
}

GtkWidget *mirror_bar_new(SettingsPage *page) {
  page->mirror_bar = gtk_info_bar_new();
  gtk_info_bar_set_message_type(GTK_INFO_BAR(page->mirror_bar), GTK_MESSAGE_INFO);
  GtkWidget *text = gtk_label_new(_("The package lists do not include the mirror change yet: refresh them."));
  gtk_label_set_line_wrap(GTK_LABEL(text), TRUE);
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(page->mirror_bar))), text);
  GtkWidget *refresh = gtk_button_new_with_mnemonic(_("_Refresh package lists"));
  gtk_actionable_set_action_name(GTK_ACTIONABLE(refresh), "win.refresh");
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_action_area(GTK_INFO_BAR(page->mirror_bar))), refresh);
  // The order counts: first the children are made visible, then the bar is shut out of later
  // show_all calls, then it alone is hidden. After that, showing the bar is enough to bring up its
  // text and button as well.
  gtk_widget_show_all(page->mirror_bar);
  gtk_widget_set_no_show_all(page->mirror_bar, TRUE);
  gtk_widget_hide(page->mirror_bar);
  return page->mirror_bar;
}

GtkWidget *cache_section(SettingsPage *page) {
  GtkWidget *grid = grid_new();
  page->cache_dir = value_label(60);
  page->cache_size = value_label(30);
  grid_row(grid, 0, _("Directory"), page->cache_dir);
  grid_row(grid, 1, _("Size"), page->cache_size);
  page->clean_button = tooltip_button(_("Clean cache…"), _("Delete the downloaded packages"));
  gtk_widget_set_halign(page->clean_button, GTK_ALIGN_START);
  // Off until show_cache has a snapshot to judge by.
  gtk_widget_set_sensitive(page->clean_button, FALSE);
  g_signal_connect(page->clean_button, "clicked", G_CALLBACK(on_clean), page);
  gtk_grid_attach(GTK_GRID(grid), page->clean_button, 0, 2, 2, 1);
  return grid;
}

GtkWidget *rollback_row(SettingsPage *page) {
  GtkWidget *grid = grid_new();
  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  page->rollback_combo = gtk_combo_box_text_new();
  // The first string of each pair is the id, which must match the values settings_take_info stores
  // in rollback; otherwise set_rollback_combo could not select it. The second is marked here and
  // translated in the loop.
  const char *choices[][2] = {{"auto", N_("Automatic")}, {"yes", N_("Always")}, {"no", N_("Never")}};
  for (const auto &c : choices)
    gtk_combo_box_text_append(GTK_COMBO_BOX_TEXT(page->rollback_combo), c[0], _(c[1]));
  // Done before the handler is connected, so this first selection does not reach
  // on_rollback_changed.
  gtk_combo_box_set_active_id(GTK_COMBO_BOX(page->rollback_combo), "auto");
  gtk_widget_set_sensitive(page->rollback_combo, FALSE);
  g_signal_connect(page->rollback_combo, "changed", G_CALLBACK(on_rollback_changed), page);
  page->rollback_state = dim_note("");
  gtk_box_pack_start(GTK_BOX(box), page->rollback_combo, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), page->rollback_state, FALSE, FALSE, 0);
  grid_row(grid, 0, _("Rollback reserve"), box);
  return grid;
}

// The button is bound to a named window action instead of a handler, so its sensitivity follows
// that action.
GtkWidget *action_button(const char *label, const char *action) {
  GtkWidget *b = gtk_button_new_with_label(label);
  gtk_actionable_set_action_name(GTK_ACTIONABLE(b), action);
  return b;
}

GtkWidget *maintenance_section(SettingsPage *page) {
  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  GtkWidget *grid = grid_new();
  GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  page->unused_value = value_label(40);
  page->unused_button = tooltip_button(
      _("Remove…"), _("Remove the packages installed as dependencies that nothing needs any more"));
  gtk_widget_set_sensitive(page->unused_button, FALSE);
  g_signal_connect(page->unused_button, "clicked", G_CALLBACK(on_remove_unused), page);
  gtk_box_pack_start(GTK_BOX(row), page->unused_value, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), page->unused_button, FALSE, FALSE, 0);
  grid_row(grid, 0, _("Unused packages"), row);
  GtkWidget *buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  // These three do not go through deliver, and settings_page_set_sensitive leaves them alone.
  for (GtkWidget *b :
       {action_button(_("Refresh package lists"), "win.refresh"),
        action_button(_("System check"), "win.doctor"), action_button(_("Last operation"), "win.last-run")})
    gtk_box_pack_start(GTK_BOX(buttons), b, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), grid, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), buttons, FALSE, FALSE, 0);
  return box;
}

// --- showing a snapshot ---

void show_mirrors(SettingsPage *page) {
  const SettingsSnapshot *s = page->snapshot;
  // Three cases: no report from the tool, a report with an empty address, and a real address.
  gtk_label_set_text(GTK_LABEL(page->main_value), !s->main_reported        ? _(not_available)
                                                  : s->main_mirror.empty() ? _("None")
                                                                           : s->main_mirror.c_str());
  GtkComboBoxText *combo = GTK_COMBO_BOX_TEXT(page->official_combo);
  // Emptying and refilling the combo would otherwise run on_official_changed on a half-built list.
  // Blocking matches on both the function and the data, so page must be the pointer used when
  // connecting. The button is brought up to date once, further down.
  g_signal_handlers_block_by_func(combo, reinterpret_cast<gpointer>(on_official_changed), page);
  gtk_combo_box_text_remove_all(combo);
  // The address serves as id and as text, which is why selected_official can return the active id
  // as an address.
  for (const std::string &a : s->official) gtk_combo_box_text_append(combo, a.c_str(), a.c_str());
  if (const std::string *active = official_for_main(s))
    gtk_combo_box_set_active_id(GTK_COMBO_BOX(combo), active->c_str());
  g_signal_handlers_unblock_by_func(combo, reinterpret_cast<gpointer>(on_official_changed), page);
  bool any = !s->official.empty();
  gtk_widget_set_visible(page->official_combo, any);
  gtk_widget_set_visible(page->use_button, any);
  // With official mirrors the row shows the combo and the button. Without them it shows the note
  // if the main mirror was not reported either, and disappears altogether if it was.
  gtk_widget_set_visible(page->official_caption, any || !s->main_reported);
  gtk_widget_set_visible(page->official_box, any || !s->main_reported);
  gtk_widget_set_visible(page->official_note, !any && !s->main_reported);
  update_use_button(page);

  // The rows of the previous snapshot have to go first, as the new ones are attached from row 0
  // again.
  container_clear(page->extra_grid);
  if (!s->main_reported || s->extra.empty()) {
    gtk_grid_attach(GTK_GRID(page->extra_grid),
                    dim_note(!s->main_reported ? _(not_available) : _("No extra mirror.")), 0, 0, 1, 1);
  }
  // Without a reported main mirror the note above stands alone, even if extra mirrors were read.
  for (size_t i = 0; s->main_reported && i < s->extra.size(); i++) {
    const ExtraMirror &m = s->extra[i];
    int row = static_cast<int>(i);
    GtkWidget *label = value_label(30), *address = value_label(50);
    gtk_label_set_text(GTK_LABEL(label), m.label.c_str());
    gtk_label_set_text(GTK_LABEL(address), m.address.c_str());
    // A count of 1 gives "1 package" and 5 gives "5 packages"; 0 or less gives the note. The value
    // is passed twice: once to pick the plural form, once to be printed.
    char *count = m.packages < 1
                      ? g_strdup(_("no package list yet"))
                      : g_strdup_printf(ngettext("%d package", "%d packages", m.packages), m.packages);
    GtkWidget *count_label = dim_note(count);
    g_free(count);
    gtk_grid_attach(GTK_GRID(page->extra_grid), label, 0, row, 1, 1);
    gtk_grid_attach(GTK_GRID(page->extra_grid), address, 1, row, 1, 1);
    gtk_grid_attach(GTK_GRID(page->extra_grid), count_label, 2, row, 1, 1);
    // An address that fails the check is still listed, but gets no Remove button.
    if (mirror_url_is_valid(m.address.c_str()))
      gtk_grid_attach(GTK_GRID(page->extra_grid), row_button(page, _("Remove"), ACT_REMOVE_MIRROR, m.address),
                      3, row, 1, 1);
  }
  // GTK 3 widgets start hidden, so rows added after the page was first shown need this call.
  gtk_widget_show_all(page->extra_grid);
}

void show_blocked(SettingsPage *page) {
  const SettingsSnapshot *s = page->snapshot;
  container_clear(page->blocked_grid);
  if (!s->blocked_available || s->blocked.empty())
    gtk_grid_attach(GTK_GRID(page->blocked_grid),
                    dim_note(!s->blocked_available ? _("Not available.") : _("No package is blocked.")), 0, 0,
                    1, 1);
  // When the query failed the list is empty, so the loop adds nothing below the note.
  for (size_t i = 0; i < s->blocked.size(); i++) {
    const BlockedEntry &b = s->blocked[i];
    GtkWidget *name = value_label(40);
    gtk_label_set_text(GTK_LABEL(name), b.name.c_str());
    gtk_grid_attach(GTK_GRID(page->blocked_grid), name, 0, int(i), 1, 1);
    // Only installed packages can be unblocked from here; the others show a note in the same
    // column.
    GtkWidget *right =
        b.installed ? row_button(page, _("Unblock"), ACT_UNBLOCK, b.name) : dim_note(_("not installed"));
    gtk_grid_attach(GTK_GRID(page->blocked_grid), right, 1, int(i), 1, 1);
  }
  gtk_widget_show_all(page->blocked_grid);
}

void show_cache(SettingsPage *page) {
  const SettingsSnapshot *s = page->snapshot;
  gtk_label_set_text(GTK_LABEL(page->cache_dir),
                     s->cache_dir_known ? s->cache_dir.c_str() : _(not_available));
  // Above 0 is a size in KiB, 0 is an empty cache, and the default of -1 means the tool gave no
  // usable size.
  char *size = s->cache_size > 0 ? g_format_size(guint64(s->cache_size) * 1024)
                                 : g_strdup(s->cache_size == 0 ? _("Empty") : _(not_available));
  gtk_label_set_text(GTK_LABEL(page->cache_size), size);
  g_free(size);
  update_cache_controls(page);
}

void show_rollback(SettingsPage *page) {
  const SettingsSnapshot *s = page->snapshot;
  set_rollback_combo(page);
  update_rollback_controls(page);
  // The order of the tests decides: a missing report comes first, then an active reserve whatever
  // the setting says. What remains for the last text is "auto" or "yes" without an active reserve.
  const char *state = s->rollback.empty()   ? _(not_available)
                      : s->rollback_active  ? _("Kept at the next upgrade")
                      : s->rollback == "no" ? _("Off")
                                            : _("Off on this live system");
  gtk_label_set_text(GTK_LABEL(page->rollback_state), state);
}

void show_unused(SettingsPage *page) {
  const SettingsSnapshot *s = page->snapshot;
  // An empty list is tested before the summary, which would otherwise announce 0 packages.
  std::string text = !s->unused_known    ? _(not_available)
                     : s->unused.empty() ? _("None")
                                         : unused_summary_text(s->unused);
  gtk_label_set_text(GTK_LABEL(page->unused_value), text.c_str());
  update_unused_controls(page);
}

// Must not run while a load is out, because load_finished still holds the page pointer. The
// widgets are not freed here; they go with the scrolled window.
void settings_page_free(SettingsPage *page) {
  delete page->snapshot;
  delete page;
}

// Declared ahead because settings_page_on_loaded can start the next load, which in turn reports
// back to it.
void settings_page_load(SettingsPage *page);

void settings_page_on_loaded(SettingsPage *page, SettingsSnapshot *snapshot) {
  // Cleared before anything else: show_unused reads it for its button, and a reload asked for by
  // the changed callback must start a load rather than wait for this one.
  page->loading = false;
  // The widgets are gone, so nothing may be shown. on_destroy left the page alive for this moment,
  // and both it and the late snapshot are freed here.
  if (page->destroyed) {
    delete snapshot;
    return settings_page_free(page);
  }
  delete page->snapshot;
  page->snapshot = snapshot;
  // Must come before the show functions, which throw away the old rows;
  // settings_page_set_sensitive would otherwise reach buttons that no longer exist.
  page->row_buttons.clear();
  show_mirrors(page);
  show_blocked(page);
  show_cache(page);
  show_rollback(page);
  show_unused(page);
  // Called after everything is shown, so the owner can already ask settings_page_is_blocked and
  // settings_page_unused about the new snapshot.
  if (page->changed) page->changed(page->data);
  // If the callback has just started a load, that load has reset the flag, and no second one is
  // started here.
  if (page->reload_pending) settings_page_load(page);
}

// Runs on the worker thread and gets nothing of the page, so widgets and page fields stay with the
// main thread.
void load_in_thread(GTask *task, gpointer, gpointer, GCancellable *) {
  g_task_return_pointer(task, settings_load_thread(), nullptr);
}

void load_finished(GObject *, GAsyncResult *result, gpointer data) {
  // Takes ownership of the snapshot from the task; settings_page_on_loaded either keeps or deletes
  // it.
  auto *snapshot = static_cast<SettingsSnapshot *>(g_task_propagate_pointer(G_TASK(result), nullptr));
  settings_page_on_loaded(static_cast<SettingsPage *>(data), snapshot);
}

void settings_page_load(SettingsPage *page) {
  page->loading = true;
  // Requests made up to now are covered by the load about to start; only later ones need another.
  page->reload_pending = false;
  gtk_widget_set_sensitive(page->unused_button, FALSE);
  // The page goes along as a plain pointer. It stays valid because on_destroy does not free the
  // page while loading is set.
  GTask *task = g_task_new(nullptr, nullptr, load_finished, page);
  g_task_run_in_thread(task, load_in_thread);
  // Drops only this function's reference; the running task holds its own until the callback is
  // done.
  g_object_unref(task);
}

void on_destroy(GtkWidget *, gpointer data) {
  auto *page = static_cast<SettingsPage *>(data);
  // Tells a load that is still out not to touch the widgets. With none out, nobody else will free
  // the page, so it is done at once.
  page->destroyed = true;
  if (!page->loading) settings_page_free(page);
}

// title may be null, and separator is false for the first section, which has nothing above it to
// be divided from.
void add_section(GtkWidget *box, GtkWidget *title, std::initializer_list<GtkWidget *> parts,
                 bool separator = true) {
  if (separator)
    gtk_box_pack_start(GTK_BOX(box), gtk_separator_new(GTK_ORIENTATION_HORIZONTAL), FALSE, FALSE, 0);
  if (title) gtk_box_pack_start(GTK_BOX(box), title, FALSE, FALSE, 0);
  for (GtkWidget *w : parts) gtk_box_pack_start(GTK_BOX(box), w, FALSE, FALSE, 0);
}

}  // namespace

// Starts no load: the values stay blank until the owner calls settings_page_reload. The page
// belongs to its widget, so the owner must not use the pointer once the scrolled window is
// destroyed.
SettingsPage *settings_page_new(SettingsActionFunc action, PageChangedFunc changed, gpointer data) {
  auto *page = new SettingsPage();
  page->action = action;
  page->changed = changed;
  page->data = data;
  page->scroll = gtk_scrolled_window_new(nullptr, nullptr);
  // No sideways scrolling: long values wrap in their labels instead.
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(page->scroll), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_container_set_border_width(GTK_CONTAINER(box), 24);
  page->blocked_grid = grid_new();
  add_section(box, section_title(_("Mirrors")), {mirrors_section(page), mirror_bar_new(page)}, false);
  add_section(box, section_title(_("Blocked packages")),
              {dim_note(_("A blocked package is held back from upgrades: the Updates page lists it apart and "
                          "\"Upgrade all\" leaves it as it is.")),
               page->blocked_grid});
  add_section(box, section_title(_("Package cache")), {cache_section(page)});
  add_section(
      box, section_title(_("Upgrades")),
      {dim_note(
           _("Before a system upgrade, the versions it replaces can be kept so that tornel can roll a bad "
             "upgrade back offline. Building this reserve is slow on an old computer; on a live system "
             "it would fill the memory, so Automatic leaves it out there.")),
       rollback_row(page)});
  add_section(box, section_title(_("Maintenance")), {maintenance_section(page)});
  gtk_container_add(GTK_CONTAINER(page->scroll), box);
  gtk_widget_show_all(page->scroll);
  // Gives the Add and Use buttons their first state; with no snapshot yet, Use is off.
  update_entry(page);
  update_use_button(page);
  g_signal_connect(page->scroll, "destroy", G_CALLBACK(on_destroy), page);
  return page;
}

GtkWidget *settings_page_widget(SettingsPage *page) {
  return page->scroll;
}

void settings_page_reload(SettingsPage *page) {
  // A running load may have read the old state already, so a further one follows it. Several
  // requests during one load share that follow-up: three calls lead to one more load, not three.
  if (page->loading)
    page->reload_pending = true;
  else
    settings_page_load(page);
}

void settings_page_set_sensitive(SettingsPage *page, gboolean allowed) {
  // Stored first because the update functions below read it, as does row_button for rows built
  // later.
  page->allowed = allowed;
  for (GtkWidget *b : page->row_buttons) gtk_widget_set_sensitive(b, allowed);
  update_use_button(page);
  update_entry(page);
  update_cache_controls(page);
  update_rollback_controls(page);
  update_unused_controls(page);
}

// Returns 1 for a blocked package, 0 for one that is not, and -1 when that is unknown: no snapshot
// yet, a failed query or a null name. Test for 1 explicitly, as -1 counts as true too. Blocked
// packages that are not installed also give 1.
int32_t settings_page_is_blocked(SettingsPage *page, const char *name) {
  if (!page->snapshot || !page->snapshot->blocked_available || !name) return -1;
  for (const BlockedEntry &b : page->snapshot->blocked)
    if (b.name == name) return 1;
  return 0;
}

// Null means unknown, an empty vector means nothing is unused. The pointer leads into the
// snapshot, so it must not be kept past the next finished load.
const std::vector<UnusedPackage> *settings_page_unused(SettingsPage *page) {
  return page->snapshot && page->snapshot->unused_known ? &page->snapshot->unused : nullptr;
}

void settings_page_show_mirror_note(SettingsPage *page, gboolean shown) {
  gtk_widget_set_visible(page->mirror_bar, shown);
}
