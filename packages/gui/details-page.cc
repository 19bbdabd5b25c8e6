// The details page: one package with its descriptions, details, files,
// last operations and the action that fits it.
#include <glib/gi18n-lib.h>

#include <string>

#include "history.h"
#include "info-pages.h"
#include "manager-text.h"
#include "web-open.h"

namespace {

// Used twice: ask_history requests this many entries, and details_page_on_history builds no more
// rows than this, so changing it here keeps the two in step.
const int32_t history_rows = 10;

void add_class(GtkWidget *w, const char *name) {
  gtk_style_context_add_class(gtk_widget_get_style_context(w), name);
}

// Wrapping falls back from whole words to single characters, so a long address or name without
// spaces cannot force the page wider.
GtkWidget *value_label() {
  GtkWidget *label = gtk_label_new(nullptr);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
  gtk_label_set_selectable(GTK_LABEL(label), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(label), 80);
  return label;
}

// Sets the no-show-all flag and hands the same widget back, so the builders can nest the call. The
// gtk_widget_show_all in details_page_new then skips the widget with its whole subtree, and it
// stays hidden until code shows it directly.
GtkWidget *hidden_until_shown(GtkWidget *w) {
  gtk_widget_set_no_show_all(w, TRUE);
  return w;
}

// Returning TRUE tells GTK that the link was handled. Otherwise the label's default handler would
// open the address as well, going around the choices made in open_web_site.
gboolean on_activate_link(GtkLabel *label, const char *uri, gpointer) {
  open_web_site(GTK_WIDGET(label), uri);
  return TRUE;
}

// The button is visible before a package has been shown, hence the check of shown, which keeps the
// still empty record from reaching the callback. The kind passed on is the one details_page_show
// chose: 0 to install, 1 to remove, 2 to upgrade.
void on_action_clicked(GtkButton *, gpointer data) {
  auto *page = static_cast<DetailsPage *>(data);
  if (page->shown && page->action) page->action(page->record.name, page->kind, page->action_data);
}

// Ticking asks for the mark that fits the page's kind, unticking asks for 0, which stands for no
// mark. The change to the cart is left to the callback.
void on_mark_toggled(GtkToggleButton *button, gpointer data) {
  auto *page = static_cast<DetailsPage *>(data);
  if (!page->shown || !page->mark) return;
  page->mark(page->record.name, gtk_toggle_button_get_active(button) ? details_mark_for_kind(page->kind) : 0,
             page->mark_data);
  // The tick is read back from the cart, so the button shows what the cart holds even if the
  // callback did not set the mark asked for.
  details_page_refresh_mark(page);
}

// The blocked field has three states: -1 for unknown, 0 for not blocked and 1 for blocked. Unknown
// must be filtered out, because negating -1 gives 0 and would ask for an unblock. The field itself
// changes when details_page_set_blocked reports the new state, not here.
void on_block_clicked(GtkButton *, gpointer data) {
  auto *page = static_cast<DetailsPage *>(data);
  if (page->shown && page->block && page->blocked >= 0)
    page->block(page->record.name, !page->blocked, page->block_data);
}

// The signal fires on closing as well as on opening, so the current state decides. The file list
// is thereby read on demand, not for packages whose list stays closed.
void on_files_expanded(GObject *, GParamSpec *, gpointer data) {
  auto *page = static_cast<DetailsPage *>(data);
  if (gtk_expander_get_expanded(GTK_EXPANDER(page->files_expander))) details_page_load_files(page);
}

// The struct can outlive its widgets. From here on the widget pointers in it must not be used, and
// the destroyed flag is what tells late history answers to leave them alone.
void on_destroy(GtkWidget *, gpointer data) {
  auto *page = static_cast<DetailsPage *>(data);
  page->destroyed = TRUE;
  // Else the last history answer still out frees the page.
  if (page->history_out == 0) g_free(page);
}

// Travels with one history request and is freed by on_history. The request number is the page's
// counter at the time of asking, which ties the answer to the package shown then.
struct HistoryCall {
  DetailsPage *page;
  int32_t request;
};

// A request raises history_out once and its answer lowers it once, so zero on a destroyed page
// means that no other call still points to it. With two answers out at destruction, the first
// lowers 2 to 1 and is ignored by details_page_on_history, the second reaches 0 and frees the
// page.
void on_history(GPtrArray *entries, gpointer data) {
  auto *call = static_cast<HistoryCall *>(data);
  DetailsPage *page = call->page;
  page->history_out--;
  if (page->destroyed && page->history_out == 0)
    g_free(page);
  else
    details_page_on_history(page, call->request, entries);
  g_free(call);
}

// Texts go to the left and take the spare width, buttons go to the right. Badges, check button and
// block button start hidden because their state depends on a package that is not known yet.
GtkWidget *header_new(DetailsPage *page) {
  GtkWidget *header = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 24);
  GtkWidget *left = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
  page->title = value_label();
  add_class(page->title, "pkg-title");
  GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  page->subtitle = gtk_label_new(nullptr);
  add_class(page->subtitle, "dim");
  gtk_label_set_ellipsize(GTK_LABEL(page->subtitle), PANGO_ELLIPSIZE_END);
  page->status_badge = hidden_until_shown(gtk_label_new(nullptr));
  page->blocked_badge = hidden_until_shown(gtk_label_new(_("Blocked")));
  gtk_widget_set_tooltip_text(page->blocked_badge, _("Held back from upgrades"));
  for (GtkWidget *badge : {page->status_badge, page->blocked_badge}) {
    add_class(badge, "badge");
    gtk_widget_set_valign(badge, GTK_ALIGN_CENTER);
  }
  for (GtkWidget *w : {page->subtitle, page->status_badge, page->blocked_badge})
    gtk_box_pack_start(GTK_BOX(row), w, FALSE, FALSE, 0);
  page->short_description = value_label();
  for (GtkWidget *w : {page->title, row, page->short_description})
    gtk_box_pack_start(GTK_BOX(left), w, FALSE, FALSE, 0);

  GtkWidget *right = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
  gtk_widget_set_valign(right, GTK_ALIGN_START);
  page->action_button = gtk_button_new_with_label("");
  gtk_widget_set_size_request(page->action_button, 140, -1);
  gtk_button_set_always_show_image(GTK_BUTTON(page->action_button), TRUE);
  g_signal_connect(page->action_button, "clicked", G_CALLBACK(on_action_clicked), page);
  page->mark_button = hidden_until_shown(gtk_check_button_new_with_label(""));
  // The handler id is kept so that details_page_refresh_mark can silence on_mark_toggled while it
  // sets the tick itself.
  page->mark_handler = g_signal_connect(page->mark_button, "toggled", G_CALLBACK(on_mark_toggled), page);
  page->block_button = hidden_until_shown(gtk_button_new_with_label(""));
  gtk_button_set_relief(GTK_BUTTON(page->block_button), GTK_RELIEF_NONE);
  gtk_widget_set_halign(page->block_button, GTK_ALIGN_START);
  add_class(page->block_button, "dim");
  g_signal_connect(page->block_button, "clicked", G_CALLBACK(on_block_clicked), page);
  for (GtkWidget *w : {page->action_button, page->mark_button, page->block_button})
    gtk_box_pack_start(GTK_BOX(right), w, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(header), left, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(header), right, FALSE, FALSE, 0);
  return header;
}

GtkWidget *details_grid_new(DetailsPage *page) {
  GtkWidget *grid = gtk_grid_new();
  gtk_grid_set_row_spacing(GTK_GRID(grid), 6);
  gtk_grid_set_column_spacing(GTK_GRID(grid), 12);
  // The order must match the DETAILS_ row constants, since set_detail uses one index for caption
  // and value. N_ merely marks the strings for extraction; the lookup happens in the loop. A
  // further row also needs a larger loop bound and room in the page's two arrays.
  const char *captions[] = {N_("Web site"), N_("Tags"), N_("Size"), N_("Depends"), N_("Provides")};
  for (int i = 0; i < 5; i++) {
    page->captions[i] = hidden_until_shown(gtk_label_new(_(captions[i])));
    add_class(page->captions[i], "dim");
    gtk_label_set_xalign(GTK_LABEL(page->captions[i]), 1);
    gtk_widget_set_halign(page->captions[i], GTK_ALIGN_END);
    gtk_widget_set_valign(page->captions[i], GTK_ALIGN_START);
    page->values[i] = hidden_until_shown(value_label());
    gtk_grid_attach(GTK_GRID(grid), page->captions[i], 0, i, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), page->values[i], 1, i, 1, 1);
  }
  g_signal_connect(page->values[DETAILS_WEB_SITE], "activate-link", G_CALLBACK(on_activate_link), page);
  return grid;
}

GtkWidget *files_expander_new(DetailsPage *page) {
  page->files_expander = hidden_until_shown(gtk_expander_new(_("Installed files")));
  page->files_view = gtk_text_view_new();
  gtk_text_view_set_editable(GTK_TEXT_VIEW(page->files_view), FALSE);
  gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(page->files_view), FALSE);
  gtk_text_view_set_monospace(GTK_TEXT_VIEW(page->files_view), TRUE);
  GtkWidget *scroll = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_AUTOMATIC, GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scroll), GTK_SHADOW_IN);
  gtk_widget_set_size_request(scroll, -1, 240);
  gtk_widget_set_margin_top(scroll, 6);
  gtk_container_add(GTK_CONTAINER(scroll), page->files_view);
  gtk_container_add(GTK_CONTAINER(page->files_expander), scroll);
  // The expander's no-show-all flag shields its contents from the page-wide gtk_widget_show_all
  // too, so they are shown here. Without this the opened expander would be empty.
  gtk_widget_show_all(scroll);
  g_signal_connect(page->files_expander, "notify::expanded", G_CALLBACK(on_files_expanded), page);
  return page->files_expander;
}

GtkWidget *history_box_new(DetailsPage *page) {
  page->history_box = hidden_until_shown(gtk_box_new(GTK_ORIENTATION_VERTICAL, 6));
  GtkWidget *label = gtk_label_new(_("History"));
  add_class(label, "zem-section");
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  page->history_grid = gtk_grid_new();
  gtk_grid_set_row_spacing(GTK_GRID(page->history_grid), 4);
  gtk_grid_set_column_spacing(GTK_GRID(page->history_grid), 12);
  gtk_box_pack_start(GTK_BOX(page->history_box), label, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(page->history_box), page->history_grid, FALSE, FALSE, 0);
  // The box stays hidden, but its children must already be visible so that showing the box alone
  // is enough later.
  gtk_widget_show(label);
  gtk_widget_show(page->history_grid);
  return page->history_box;
}

// A grid row: shown with its text, or hidden when the text is empty.
void set_detail(DetailsPage *page, int32_t row, const std::string &text, bool markup = false) {
  // Plain text is not parsed, so angle brackets in package data appear as they are. A caller that
  // passes markup as true must have escaped the text itself.
  GtkLabel *label = GTK_LABEL(page->values[row]);
  if (markup)
    gtk_label_set_markup(label, text.c_str());
  else
    gtk_label_set_text(label, text.c_str());
  gtk_widget_set_visible(page->captions[row], !text.empty());
  gtk_widget_set_visible(page->values[row], !text.empty());
}

// Text that is not valid UTF-8 is replaced by an empty string, which hides the row. An address
// accepted by uri_is_web becomes a link, escaped so that an ampersand or quote in it cannot break
// the markup; other text is shown without a link.
void show_web_site(DetailsPage *page, const char *site) {
  std::string text = g_utf8_validate(site, -1, nullptr) ? site : "";
  if (uri_is_web(text.c_str())) {
    char *markup = g_markup_printf_escaped("<a href=\"%s\">%s</a>", text.c_str(), text.c_str());
    set_detail(page, DETAILS_WEB_SITE, markup, true);
    g_free(markup);
  } else {
    set_detail(page, DETAILS_WEB_SITE, text);
  }
}

void show_details(DetailsPage *page) {
  PackageDetails d;
  pkg_read_details(page->record.name, &d);
  show_web_site(page, d.web_site);
  set_detail(page, DETAILS_TAGS, d.tags);
  set_detail(page, DETAILS_SIZE, details_size_text(d.size));
  set_detail(page, DETAILS_DEPENDS, d.depends);
  set_detail(page, DETAILS_PROVIDES, d.provide);
}

// An update takes precedence over the installed state, so an installed package with an update
// shows just the update text. With neither, the badge is hidden.
void show_badge(DetailsPage *page, const UpdateEntry *update) {
  GtkWidget *badge = page->status_badge;
  GtkStyleContext *style = gtk_widget_get_style_context(badge);
  // The same label serves one package after another, so both classes are dropped first; otherwise
  // the style of the previous state would remain.
  gtk_style_context_remove_class(style, "badge-update");
  gtk_style_context_remove_class(style, "badge-installed");
  if (update) {
    char *text = update->kind == UPDATE_NEW_BUILD
                     ? g_strdup(_("New build available"))
                     : g_strdup_printf(_("Update to %s"), update->available_version);
    gtk_label_set_text(GTK_LABEL(badge), text);
    g_free(text);
    gtk_style_context_add_class(style, "badge-update");
  } else if (page->record.installed) {
    gtk_label_set_text(GTK_LABEL(badge), _("Installed"));
    gtk_style_context_add_class(style, "badge-installed");
  }
  gtk_widget_set_visible(badge, update || page->record.installed);
}

// The long text is allocated by the reader and freed here. A null or empty result hides the label,
// so no gap is left on the page.
void show_descriptions(DetailsPage *page) {
  gtk_label_set_text(GTK_LABEL(page->short_description), page->record.description);
  char *text = pkg_read_description(page->record.name);
  gtk_label_set_text(GTK_LABEL(page->long_description), text ? text : "");
  gtk_widget_set_visible(page->long_description, text && *text);
  g_free(text);
}

// The table is indexed by page->kind, so its order must stay install, remove, upgrade. Going from
// a removable package to an upgradable one moves the index from 1 to 2 and swaps the red style for
// the suggested one.
void show_action(DetailsPage *page) {
  const struct {
    const char *label, *icon, *style;
  } actions[] = {{N_("Install"), "list-add-symbolic", "suggested-action"},
                 {N_("Remove"), "list-remove-symbolic", "destructive-action"},
                 {N_("Upgrade"), "software-update-available-symbolic", "suggested-action"}};
  const auto &a = actions[page->kind];
  GtkButton *button = GTK_BUTTON(page->action_button);
  gtk_button_set_label(button, _(a.label));
  gtk_button_set_image(button, gtk_image_new_from_icon_name(a.icon, GTK_ICON_SIZE_BUTTON));
  GtkStyleContext *style = gtk_widget_get_style_context(page->action_button);
  gtk_style_context_remove_class(style, "suggested-action");
  gtk_style_context_remove_class(style, "destructive-action");
  gtk_style_context_add_class(style, a.style);
  gtk_widget_set_sensitive(page->action_button, page->allowed);
}

// An open list stays open when the same installed package is shown again, and is closed for a
// different one. The old text is cleared either way, so files of another package cannot linger.
void show_files_expander(DetailsPage *page, bool same) {
  GtkExpander *expander = GTK_EXPANDER(page->files_expander);
  bool installed = page->record.installed != 0;
  gtk_widget_set_visible(page->files_expander, installed);
  if (!(same && installed)) gtk_expander_set_expanded(expander, FALSE);
  gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(page->files_view)), "", 0);
  // An expander that stays open sends no notification, so the list has to be reloaded here. It
  // relies on details_page_show having reset files_loaded before.
  if (gtk_expander_get_expanded(expander)) details_page_load_files(page);
}

// Raising the counter makes answers to earlier requests stale. For the same package the old rows
// stay visible until the new answer arrives, which avoids flicker; for another one they are hidden
// at once.
void ask_history(DetailsPage *page, bool same) {
  page->history_request++;
  if (!same) gtk_widget_hide(page->history_box);
  auto *call = g_new0(HistoryCall, 1);
  *call = {page, page->history_request};
  // Counted before the load starts, so that on_history finds its own request in the count however
  // early it runs.
  page->history_out++;
  history_load_async(page->record.name, history_rows, on_history, call);
}

}  // namespace

// The zeroed struct means no package shown, no cart and no callbacks for marks and blocking. Just
// the fields whose starting value is not zero need setting, such as blocked, where 0 would claim a
// known state.
DetailsPage *details_page_new(PackageActionFunc action, gpointer data) {
  auto *page = g_new0(DetailsPage, 1);
  page->action = action;
  page->action_data = data;
  page->allowed = TRUE;
  page->blocked = -1;
  page->scroll = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(page->scroll), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_container_set_border_width(GTK_CONTAINER(box), 24);
  page->long_description = hidden_until_shown(value_label());
  for (GtkWidget *w :
       {header_new(page), gtk_separator_new(GTK_ORIENTATION_HORIZONTAL), page->long_description,
        details_grid_new(page), files_expander_new(page), history_box_new(page)})
    gtk_box_pack_start(GTK_BOX(box), w, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(page->scroll), box);
  gtk_widget_show_all(page->scroll);
  g_signal_connect(page->scroll, "destroy", G_CALLBACK(on_destroy), page);
  return page;
}

GtkWidget *details_page_widget(DetailsPage *page) {
  return page->scroll;
}

// The page keeps the cart pointer without freeing it, so the cart must stay valid as long as the
// page may refresh its mark.
void details_page_attach_cart(DetailsPage *page, Cart *cart, TickMarkFunc mark, gpointer data) {
  page->cart = cart;
  page->mark = mark;
  page->mark_data = data;
  details_page_refresh_mark(page);
}

// Nothing is redrawn here: the block button can appear at the next details_page_refresh_block,
// once the state is known too.
void details_page_set_block_callback(DetailsPage *page, BlockFunc block, gpointer data) {
  page->block = block;
  page->block_data = data;
}

// An unknown name leaves the page as it was, with the previous package still shown. Otherwise the
// record and kind are set first, because the helpers below read them from the page.
void details_page_show(DetailsPage *page, const PackageDb *db, const char *name) {
  const PackageRecord *record = pkgdb_find(db, name);
  if (!record) return;
  // Must be worked out before the record is overwritten, or the comparison would match for
  // whatever package is passed.
  bool same = page->shown && g_strcmp0(page->record.name, record->name) == 0;
  page->record = *record;
  page->shown = TRUE;
  page->files_loaded = FALSE;
  const UpdateEntry *update = pkgdb_update_for(db, record->name);
  // An update wins over the installed flag, so an installed package with an update gets 2 and not
  // 1.
  page->kind = update ? 2 : record->installed ? 1 : 0;
  char *title = g_markup_escape_text(record->name, -1);
  gtk_label_set_markup(GTK_LABEL(page->title), title);
  g_free(title);
  char *category = category_label(record->category);
  char *subtitle = g_strdup_printf("%s  ·  %s", record->version, category);
  gtk_label_set_text(GTK_LABEL(page->subtitle), subtitle);
  g_free(subtitle);
  g_free(category);
  show_badge(page, update);
  show_descriptions(page);
  show_details(page);
  show_files_expander(page, same);
  ask_history(page, same);
  show_action(page);
  details_page_refresh_mark(page);
  // The block state belonged to the previous content, so it returns to unknown and the badge and
  // button vanish until details_page_set_blocked delivers a fresh one.
  page->blocked = -1;
  details_page_refresh_block(page);
  if (!same)
    gtk_adjustment_set_value(gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(page->scroll)), 0);
}

// The returned name belongs to the page's record, so it should not be held across a later
// details_page_show.
const char *details_page_package(DetailsPage *page) {
  return page->shown ? page->record.name : nullptr;
}

// The choice is remembered in allowed, because show_action and details_page_refresh_block apply it
// again when they redraw the buttons.
void details_page_set_sensitive(DetailsPage *page, gboolean allowed) {
  page->allowed = allowed;
  gtk_widget_set_sensitive(page->action_button, allowed && page->shown);
  gtk_widget_set_sensitive(page->block_button, allowed);
}

void details_page_set_blocked(DetailsPage *page, int32_t state) {
  page->blocked = state;
  details_page_refresh_block(page);
}

// With a mark in the cart, the label names that mark and the box is ticked. With 0, the label
// names the mark that ticking would set, and the box is empty.
void details_page_refresh_mark(DetailsPage *page) {
  bool visible = page->cart && page->shown;
  gtk_widget_set_visible(page->mark_button, visible);
  if (!visible) return;
  int32_t mark = cart_get_mark(page->cart, page->record.name);
  gtk_button_set_label(GTK_BUTTON(page->mark_button),
                       details_mark_label(mark ? mark : details_mark_for_kind(page->kind)));
  // Setting the tick from code also emits "toggled". Without the block, on_mark_toggled would call
  // the mark callback as if the user had clicked, and then come back here.
  g_signal_handler_block(page->mark_button, page->mark_handler);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(page->mark_button), mark != 0);
  g_signal_handler_unblock(page->mark_button, page->mark_handler);
}

// Reads the list at most once per details_page_show. The flag is set even if the result is null or
// empty, so reopening the expander does not repeat the read; the placeholder text stands in for
// the list.
void details_page_load_files(DetailsPage *page) {
  if (!page->shown || page->files_loaded) return;
  page->files_loaded = TRUE;
  char **files = pkg_read_file_list(page->record.name);
  std::string text;
  for (char **f = files; f && *f; f++) text += std::string(*f) + "\n";
  if (!files || !*files) text = _("(no file list)");
  g_strfreev(files);
  gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(page->files_view)), text.c_str(), -1);
}

// Answers can arrive late or out of order. If package A was request 1 and package B is request 2,
// an answer carrying 1 no longer matches the counter and is dropped, so A's history cannot appear
// under B.
void details_page_on_history(DetailsPage *page, int32_t request, GPtrArray *entries) {
  if (page->destroyed || request != page->history_request) return;
  container_clear(page->history_grid);
  // A null array counts as no rows, which hides the whole box below, heading included.
  guint rows = entries ? MIN(entries->len, guint(history_rows)) : 0;
  for (guint i = 0; i < rows; i++) {
    auto *e = static_cast<HistoryEntry *>(g_ptr_array_index(entries, i));
    GtkWidget *date = gtk_label_new(history_date_text(e).c_str());
    add_class(date, "dim");
    gtk_label_set_xalign(GTK_LABEL(date), 0);
    gtk_grid_attach(GTK_GRID(page->history_grid), date, 0, i, 1, 1);
    if (const char *icon = history_action_icon(e->action))
      gtk_grid_attach(GTK_GRID(page->history_grid), gtk_image_new_from_icon_name(icon, GTK_ICON_SIZE_MENU), 1,
                      i, 1, 1);
    GtkWidget *action = gtk_label_new(history_action_label(e->action));
    gtk_label_set_xalign(GTK_LABEL(action), 0);
    gtk_grid_attach(GTK_GRID(page->history_grid), action, 2, i, 1, 1);
  }
  gtk_widget_show_all(page->history_grid);
  gtk_widget_set_visible(page->history_box, rows > 0);
}

// The badge needs an installed package and state 1. The button also needs a callback and a known
// state, so at -1 both are hidden, and at 0 just the button shows.
void details_page_refresh_block(DetailsPage *page) {
  bool installed = page->shown && page->record.installed;
  gtk_widget_set_visible(page->blocked_badge, installed && page->blocked == 1);
  bool button = installed && page->block && page->blocked >= 0;
  gtk_widget_set_visible(page->block_button, button);
  if (!button) return;
  bool blocked = page->blocked == 1;
  gtk_button_set_label(GTK_BUTTON(page->block_button), blocked ? _("Unblock upgrades") : _("Block upgrades"));
  gtk_widget_set_tooltip_text(page->block_button, blocked
                                                      ? _("Let the next upgrades update this package again")
                                                      : _("Hold this package back from upgrades"));
  gtk_widget_set_sensitive(page->block_button, page->allowed);
}

// gtk_container_get_children returns a separate list, so destroying a child, which takes it out of
// the container, does not disturb the walk. The list itself is freed here, its widgets are not
// touched again.
void container_clear(GtkWidget *container) {
  GList *children = gtk_container_get_children(GTK_CONTAINER(container));
  for (GList *c = children; c; c = c->next) gtk_widget_destroy(GTK_WIDGET(c->data));
  g_list_free(children);
}

// Results other than OPEN_USER_UNKNOWN end here without a message. In that one case the address
// goes to the clipboard and a modal dialog explains why; gtk_dialog_run keeps the caller waiting
// until it is closed.
void open_web_site(GtkWidget *widget, const char *address) {
  if (open_uri_as_user(address) != OPEN_USER_UNKNOWN) return;
  gtk_clipboard_set_text(gtk_widget_get_clipboard(widget, GDK_SELECTION_CLIPBOARD), address, -1);
  GtkWidget *top = gtk_widget_get_toplevel(widget);
  // For a widget outside a window, GTK returns its topmost ancestor, which need not be a window,
  // so both checks are needed before the cast. A null parent is accepted by the dialog.
  GtkWindow *parent = gtk_widget_is_toplevel(top) && GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
  GtkWidget *dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_CLOSE,
                                             "%s", _("Web site not opened"));
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog),
                                           _("No browser is started as administrator, and the user who "
                                             "launched this program is unknown. The address was "
                                             "copied to the clipboard:\n\n%s"),
                                           address);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}
