// The Discover page: featured applications as cards, the application groups
// as tiles, and a group's applications as cards sorted by name.
#include <glib/gi18n-lib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "discover-text.h"
#include "info-pages.h"

namespace {

// Groups are numbered 0 to 7, and index 8 is used for the tile that browses all packages. Do not
// confuse this constant with page->group_count, which is a label.
const int32_t group_count = 8;
// The number sign sets tile keys apart from package names in on_child_activated: a group tile has
// a key such as "#3", and this one has no number.
const char all_key[] = "#all";

// A themed icon name and the standard name used when the current icon theme lacks it.
struct TileRow {
  const char *icon, *fallback;
};

// Indexed by group number, so the order must follow the groups, with the row for the tile that
// browses all packages last, at index group_count.
const TileRow tile_icons[] = {{"ombel-cat-internet", "applications-internet"},
                              {"ombel-cat-multimedia", "applications-multimedia"},
                              {"ombel-cat-graphics", "applications-graphics"},
                              {"ombel-cat-office", "applications-office"},
                              {"ombel-cat-games", "applications-games"},
                              {"ombel-cat-development", "applications-development"},
                              {"ombel-cat-accessories", "applications-accessories"},
                              {"ombel-cat-system", "applications-system"},
                              {"ombel-cat-all", "applications-other"}};

void add_class(GtkWidget *w, const char *name) {
  gtk_style_context_add_class(gtk_widget_get_style_context(w), name);
}

// The string belongs to the widget and is freed with it. Copy it before doing something that may
// rebuild the cards.
const char *key_of(GtkWidget *child) {
  return static_cast<const char *>(g_object_get_data(G_OBJECT(child), "zem-key"));
}

// Stores a private copy that GObject frees with the child or when a new key is set, so the caller
// keeps ownership of what it passed.
void set_key(GtkWidget *child, const char *key) {
  g_object_set_data_full(G_OBJECT(child), "zem-key", g_strdup(key), g_free);
}

// Copies before freeing, so value may point into the old string. A null value empties the slot, as
// g_strdup returns null for null.
void replace(char **slot, const char *value) {
  char *copy = g_strdup(value);
  g_free(*slot);
  *slot = copy;
}

// The monotonic clock counts microseconds, so a difference of 2500 gives 2.5, and changes of the
// system time do not affect it.
double elapsed_ms(gint64 since) {
  return (g_get_monotonic_time() - since) / 1000.0;
}

// ngettext picks the plural form for n in the user's language, so the number has to be passed both
// for the choice and for the text.
std::string applications_text(int n) {
  char *text = g_strdup_printf(ngettext("%d application", "%d applications", n), n);
  std::string out = text;
  g_free(text);
  return out;
}

// The shown children of a flow box, in order.
std::vector<GtkWidget *> shown_children(GtkWidget *flow) {
  // Visibility here is the child's own flag, not that of its parents. Tiles of empty groups are
  // left out, so positions in this vector match what the user can step through, not the group
  // numbers.
  std::vector<GtkWidget *> out;
  GList *children = gtk_container_get_children(GTK_CONTAINER(flow));
  for (GList *c = children; c; c = c->next)
    if (gtk_widget_get_visible(GTK_WIDGET(c->data))) out.push_back(GTK_WIDGET(c->data));
  g_list_free(children);
  return out;
}

int32_t position_in(const std::vector<GtkWidget *> &children, GtkWidget *child) {
  auto it = std::find(children.begin(), children.end(), child);
  return it == children.end() ? -1 : static_cast<int32_t>(it - children.begin());
}

// A null key finds nothing, which lets callers pass a remembered key that was never set or has
// been cleared.
GtkWidget *find_key(GtkWidget *flow, const char *key) {
  if (!key) return nullptr;
  for (GtkWidget *child : shown_children(flow))
    if (g_strcmp0(key_of(child), key) == 0) return child;
  return nullptr;
}

GtkWidget *first_shown(GtkWidget *flow) {
  std::vector<GtkWidget *> children = shown_children(flow);
  return children.empty() ? nullptr : children.front();
}

// The result tells whether there was a widget to focus, not whether GTK really moved the focus to
// it.
bool take_focus(GtkWidget *child) {
  if (!child) return false;
  gtk_widget_grab_focus(child);
  return true;
}

}  // namespace

// The colour follows the package name when a record is given, so it does not depend on which
// display name is used; without a record the display name decides.
GtkWidget *letter_tile_new(const char *display_name, const PackageRecord *record) {
  std::string letter = letter_tile_letter(display_name);
  GtkWidget *label = gtk_label_new(letter.c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0.5);
  add_class(label, "zem-tile");
  char *colour = g_strdup_printf("zem-tile-%u", letter_tile_colour(record ? record->name : display_name));
  add_class(label, colour);
  g_free(colour);
  return label;
}

// The tile spans three rows on the left; name, description and a line for badge and package name
// share the column beside it. The card keeps the package name as its key, which is what activation
// opens and what restoring the focus searches for.
GtkWidget *discover_card_new(const PackageRecord *record, const char *display_name, gboolean show_package) {
  GtkWidget *child = gtk_flow_box_child_new();
  add_class(child, "zem-card");
  GtkWidget *grid = gtk_grid_new();
  gtk_grid_set_column_spacing(GTK_GRID(grid), 12);
  gtk_grid_set_row_spacing(GTK_GRID(grid), 2);
  GtkWidget *tile = letter_tile_new(display_name, record);
  gtk_widget_set_valign(tile, GTK_ALIGN_START);
  gtk_grid_attach(GTK_GRID(grid), tile, 0, 0, 1, 3);
  GtkWidget *name = gtk_label_new(display_name);
  add_class(name, "zem-card-name");
  gtk_label_set_xalign(GTK_LABEL(name), 0);
  gtk_label_set_ellipsize(GTK_LABEL(name), PANGO_ELLIPSIZE_END);
  gtk_label_set_width_chars(GTK_LABEL(name), 9);
  // A small natural width stops long names from widening the card. The label still grows into the
  // free space through hexpand and is cut with an ellipsis where that ends.
  gtk_label_set_max_width_chars(GTK_LABEL(name), 10);
  gtk_widget_set_hexpand(name, TRUE);
  gtk_grid_attach(GTK_GRID(grid), name, 1, 0, 1, 1);
  GtkWidget *description = gtk_label_new(record->description);
  add_class(description, "dim");
  gtk_label_set_xalign(GTK_LABEL(description), 0);
  gtk_label_set_yalign(GTK_LABEL(description), 0);
  gtk_label_set_line_wrap(GTK_LABEL(description), TRUE);
  gtk_label_set_line_wrap_mode(GTK_LABEL(description), PANGO_WRAP_WORD_CHAR);
  // The limit of two lines works together with wrapping and the ellipsis set around it; GTK
  // ignores it without both.
  gtk_label_set_lines(GTK_LABEL(description), 2);
  gtk_label_set_ellipsize(GTK_LABEL(description), PANGO_ELLIPSIZE_END);
  gtk_label_set_max_width_chars(GTK_LABEL(description), 10);
  gtk_widget_set_valign(description, GTK_ALIGN_FILL);
  gtk_widget_set_vexpand(description, TRUE);
  gtk_grid_attach(GTK_GRID(grid), description, 1, 1, 1, 1);
  GtkWidget *line = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  if (record->installed) {
    GtkWidget *badge = gtk_label_new(_("Installed"));
    add_class(badge, "badge");
    add_class(badge, "badge-installed");
    gtk_widget_set_valign(badge, GTK_ALIGN_CENTER);
    gtk_box_pack_start(GTK_BOX(line), badge, FALSE, FALSE, 0);
  }
  if (show_package) {
    GtkWidget *package = gtk_label_new(record->name);
    add_class(package, "dim");
    add_class(package, "zem-card-pkg");
    gtk_label_set_ellipsize(GTK_LABEL(package), PANGO_ELLIPSIZE_MIDDLE);
    gtk_box_pack_end(GTK_BOX(line), package, FALSE, FALSE, 0);
  }
  gtk_grid_attach(GTK_GRID(grid), line, 1, 2, 1, 1);
  gtk_container_add(GTK_CONTAINER(child), grid);
  char *tooltip = g_strdup_printf("%s %s", record->name, record->version);
  gtk_widget_set_tooltip_text(child, tooltip);
  g_free(tooltip);
  set_key(child, record->name);
  // Cards are mostly added after the page's own gtk_widget_show_all has run, so a card has to make
  // itself visible.
  gtk_widget_show_all(child);
  return child;
}

namespace {

// An open group takes precedence, then the front view if there is an application or a featured
// entry, and last the empty view. Callers must have updated group, all_count and db before.
void discover_page_update_stack(DiscoverPage *page) {
  bool featured = page->db && pkgdb_featured_count(page->db) > 0;
  const char *name = page->group >= 0 ? "group" : page->all_count > 0 || featured ? "front" : "empty";
  gtk_stack_set_visible_child_name(GTK_STACK(page->stack), name);
}

gboolean on_cards_shown(gpointer data) {
  auto *page = static_cast<DiscoverPage *>(data);
  // The source ends with this call, so its id is cleared; otherwise on_destroy would try to remove
  // a source that no longer exists.
  page->debug_idle = 0;
  fprintf(stderr, "discover: cards shown after %.1f ms\n", elapsed_ms(page->build_start));
  return G_SOURCE_REMOVE;
}

// Pairs an application with its collation key, computed once so that sorting need not derive it
// again for each comparison.
struct GroupCard {
  const AppEntry *app;
  std::string key;
};

// Rebuilds the cards of page->group, which must be set before the call. With no database the loop
// is skipped and the view ends up without cards and with a count of zero.
void discover_group_fill(DiscoverPage *page) {
  page->build_start = g_get_monotonic_time();
  container_clear(page->group_flow);
  std::vector<GroupCard> cards;
  for (int i = 0; page->db && i < pkgdb_app_count(page->db); i++) {
    const AppEntry *app = pkgdb_app_at(page->db, i);
    if (app->group != page->group) continue;
    // Plain byte comparison of these keys gives the order of the user's locale, which comparing
    // the names themselves would not.
    char *key = g_utf8_collate_key(app->name, -1);
    cards.push_back({app, key});
    g_free(key);
  }
  // A stable sort keeps applications with equal names in database order, so they do not change
  // places from one refill to the next.
  std::stable_sort(cards.begin(), cards.end(),
                   [](const GroupCard &a, const GroupCard &b) { return a.key < b.key; });
  for (size_t i = 0; i < cards.size(); i++) {
    const PackageRecord *record = pkgdb_find(page->db, cards[i].app->package);
    if (!record) continue;
    // After sorting, equal names are neighbours, so looking one step each way is enough. For the
    // keys A, A, B the first matches its successor, the second its predecessor, and both show
    // their package name; B does not.
    bool same = (i > 0 && cards[i - 1].key == cards[i].key) ||
                (i + 1 < cards.size() && cards[i + 1].key == cards[i].key);
    gtk_container_add(GTK_CONTAINER(page->group_flow), discover_card_new(record, cards[i].app->name, same));
  }
  gtk_label_set_text(GTK_LABEL(page->group_title), app_group_label(page->group));
  gtk_label_set_text(GTK_LABEL(page->group_count), applications_text(static_cast<int>(cards.size())).c_str());
  if (g_getenv("ZEM_GUI_DEBUG")) {
    fprintf(stderr, "discover: %d cards built in %.1f ms\n", static_cast<int>(cards.size()),
            elapsed_ms(page->build_start));
    // A refill may come before the earlier callback has run. That one is dropped, so the time
    // printed belongs to the latest build and a single id has to be tracked.
    if (page->debug_idle) g_source_remove(page->debug_idle);
    // In GLib a larger number means a lower priority, and 300 ranks below the default idle
    // priority of 200, so other work that is ready goes first.
    page->debug_idle = g_idle_add_full(300, on_cards_shown, page, nullptr);
  }
}

GtkAdjustment *group_adjustment(DiscoverPage *page) {
  return gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(page->group_scroll));
}

// Runs from the idle loop because freshly added cards have no size yet, and GTK clamps a scroll
// value to the adjustment's current range. Set straight after the refill, the position could be
// cut short.
gboolean restore_group_scroll(gpointer data) {
  auto *page = static_cast<DiscoverPage *>(data);
  page->restore_idle = 0;
  gtk_adjustment_set_value(group_adjustment(page), page->saved_scroll);
  return G_SOURCE_REMOVE;
}

// Clearing group_key makes the focus start at the first card, not at one remembered from another
// group. The stack must switch before discover_page_focus, which looks at the visible view to
// decide where the focus goes.
void open_group(DiscoverPage *page, int32_t group) {
  page->group = group;
  replace(&page->group_key, nullptr);
  discover_group_fill(page);
  gtk_adjustment_set_value(group_adjustment(page), 0);
  discover_page_update_stack(page);
  if (page->changed) page->changed(page->data);
  discover_page_focus(page);
}

void on_child_activated(GtkFlowBox *flow, GtkFlowBoxChild *child, gpointer data) {
  auto *page = static_cast<DiscoverPage *>(data);
  const char *key = key_of(GTK_WIDGET(child));
  if (!key) return;
  // Copied because the callbacks below may rebuild the cards, which would free the key along with
  // its widget.
  std::string k = key;
  if (k == all_key) {
    // The tile is remembered before the view changes, so that the focus can return to it when the
    // front view comes back.
    replace(&page->front_key, k.c_str());
    if (page->browse_all) page->browse_all(page->data);
  } else if (k[0] == '#') {
    replace(&page->front_key, k.c_str());
    // Skipping the number sign leaves the digits, so "#3" opens group 3.
    open_group(page, atoi(k.c_str() + 1));
  } else {
    // The two views remember their focus separately, so opening a package from a group does not
    // overwrite the tile that led into it.
    replace(GTK_WIDGET(flow) == page->group_flow ? &page->group_key : &page->front_key, k.c_str());
    if (page->open) page->open(k.c_str(), page->data);
  }
}

// Bridges the two flow boxes of the front view, as GTK's own arrow handling works within one box.
// Returning FALSE leaves the key to GTK, which is the case with a modifier held, without focus,
// for other keys and when the target is negative.
gboolean on_key_press(GtkWidget *widget, GdkEventKey *event, gpointer data) {
  auto *page = static_cast<DiscoverPage *>(data);
  if (event->state & gtk_accelerator_get_default_mod_mask()) return FALSE;
  // This is the direct child of the flow box that holds the focus, the same kind of widget that
  // shown_children lists, so position_in can find it.
  GtkWidget *focus = gtk_container_get_focus_child(GTK_CONTAINER(widget));
  if (!focus) return FALSE;
  bool down = event->keyval == GDK_KEY_Down || event->keyval == GDK_KEY_KP_Down;
  bool up = event->keyval == GDK_KEY_Up || event->keyval == GDK_KEY_KP_Up;
  std::vector<GtkWidget *> cards = shown_children(page->featured_flow),
                           tiles = shown_children(page->categories_flow);
  int32_t cards_n = static_cast<int32_t>(cards.size()), tiles_n = static_cast<int32_t>(tiles.size());
  if (down && widget == page->featured_flow) {
    int32_t target = discover_down_target(position_in(cards, focus), cards_n, tiles_n);
    if (target >= 0) return take_focus(tiles[target]);
  } else if (up && widget == page->categories_flow) {
    int32_t target = discover_up_target(position_in(tiles, focus), cards_n);
    if (target >= 0) return take_focus(cards[target]);
  }
  return FALSE;
}

// Scrolls a newly focused card into view. GTK also emits the signal with a null child when the
// focus leaves, and then there is nothing to do.
void on_focus_child(GtkContainer *flow, GtkWidget *child, gpointer) {
  auto *adj = static_cast<GtkAdjustment *>(g_object_get_data(G_OBJECT(flow), "zem-vadj"));
  GtkWidget *parent = gtk_widget_get_parent(GTK_WIDGET(flow));
  if (!child || !adj || !parent) return;
  int x = 0, y = 0;
  if (!gtk_widget_translate_coordinates(child, parent, 0, 0, &x, &y)) return;
  int height = gtk_widget_get_allocated_height(child);
  // The position is relative to the scrolled content, and a margin of 6 is added at both ends. A
  // card at 300 with height 100 asks for the range 294 to 406, and the view moves no further than
  // needed to include it.
  gtk_adjustment_clamp_page(adj, y - 6, y + height + 6);
}

// The scroll argument must be the window that will contain the flow box, because its adjustment is
// stored here for on_focus_child. Equal minimum and maximum fix the layout at three cards per
// line.
GtkWidget *discover_flow_box_new(DiscoverPage *page, GtkWidget *scroll) {
  GtkWidget *flow = gtk_flow_box_new();
  GtkFlowBox *box = GTK_FLOW_BOX(flow);
  gtk_flow_box_set_selection_mode(box, GTK_SELECTION_NONE);
  gtk_flow_box_set_homogeneous(box, TRUE);
  gtk_flow_box_set_activate_on_single_click(box, TRUE);
  gtk_flow_box_set_min_children_per_line(box, 3);
  gtk_flow_box_set_max_children_per_line(box, 3);
  gtk_flow_box_set_row_spacing(box, 12);
  gtk_flow_box_set_column_spacing(box, 12);
  gtk_widget_set_valign(flow, GTK_ALIGN_START);
  g_object_set_data(G_OBJECT(flow), "zem-vadj",
                    gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroll)));
  g_signal_connect_after(flow, "set-focus-child", G_CALLBACK(on_focus_child), page);
  g_signal_connect(flow, "child-activated", G_CALLBACK(on_child_activated), page);
  g_signal_connect(flow, "key-press-event", G_CALLBACK(on_key_press), page);
  return flow;
}

GtkWidget *section_label(const char *text) {
  GtkWidget *label = gtk_label_new(text);
  add_class(label, "zem-section");
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_widget_set_no_show_all(label, TRUE);
  return label;
}

// Index group_count makes the tile that browses all packages, with a fixed second line. The others
// get an empty label, which show_tiles fills with the number of applications.
GtkWidget *category_tile_new(DiscoverPage *page, int32_t index) {
  GtkWidget *child = gtk_flow_box_child_new();
  add_class(child, "zem-cat-tile");
  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  const TileRow &row = tile_icons[index];
  const char *icon =
      gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), row.icon) ? row.icon : row.fallback;
  GtkWidget *image = gtk_image_new_from_icon_name(icon, GTK_ICON_SIZE_DIALOG);
  gtk_image_set_pixel_size(GTK_IMAGE(image), 48);
  bool all = index == group_count;
  GtkWidget *label = gtk_label_new(all ? _("Browse all") : app_group_label(index));
  page->tile_counts[index] = gtk_label_new(all ? _("All packages") : "");
  add_class(page->tile_counts[index], "dim");
  for (GtkWidget *w : {image, label, page->tile_counts[index]})
    gtk_box_pack_start(GTK_BOX(box), w, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(child), box);
  // The contents are made visible, but the tile itself is kept out of gtk_widget_show_all. It
  // appears when show_tiles finds something to count.
  gtk_widget_show_all(box);
  gtk_widget_set_no_show_all(child, TRUE);
  char *key = all ? g_strdup(all_key) : g_strdup_printf("#%d", index);
  set_key(child, key);
  g_free(key);
  return child;
}

GtkWidget *front_new(DiscoverPage *page) {
  GtkWidget *scroll = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_widget_set_valign(box, GTK_ALIGN_START);
  add_class(box, "zem-discover");
  page->featured_label = section_label(_("Featured"));
  page->featured_flow = discover_flow_box_new(page, scroll);
  gtk_widget_set_margin_bottom(page->featured_flow, 12);
  page->categories_label = section_label(_("Categories"));
  page->categories_flow = discover_flow_box_new(page, scroll);
  // The bound is inclusive: nine tiles for eight groups, so the page's tiles and tile_counts need
  // room for group_count + 1 entries.
  for (int32_t i = 0; i <= group_count; i++) {
    page->tiles[i] = category_tile_new(page, i);
    gtk_container_add(GTK_CONTAINER(page->categories_flow), page->tiles[i]);
  }
  // Both sections stay hidden through the page's first gtk_widget_show_all; fill_featured and
  // show_tiles decide on them once there is data.
  for (GtkWidget *flow : {page->featured_flow, page->categories_flow}) gtk_widget_set_no_show_all(flow, TRUE);
  for (GtkWidget *w :
       {page->featured_label, page->featured_flow, page->categories_label, page->categories_flow})
    gtk_box_pack_start(GTK_BOX(box), w, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(scroll), box);
  return scroll;
}

GtkWidget *group_new(DiscoverPage *page) {
  GtkWidget *outer = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkWidget *bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  add_class(bar, "zem-toolbar");
  add_class(bar, "zem-discover-bar");
  page->group_title = gtk_label_new(nullptr);
  add_class(page->group_title, "zem-section");
  page->group_count = gtk_label_new(nullptr);
  add_class(page->group_count, "dim");
  gtk_box_pack_start(GTK_BOX(bar), page->group_title, FALSE, FALSE, 0);
  gtk_box_pack_end(GTK_BOX(bar), page->group_count, FALSE, FALSE, 0);
  page->group_scroll = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(page->group_scroll), GTK_POLICY_NEVER,
                                 GTK_POLICY_AUTOMATIC);
  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_set_valign(box, GTK_ALIGN_START);
  add_class(box, "zem-discover");
  page->group_flow = discover_flow_box_new(page, page->group_scroll);
  gtk_box_pack_start(GTK_BOX(box), page->group_flow, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(page->group_scroll), box);
  // The bar is packed outside the scrolled window, so title and count stay in place while the
  // cards scroll.
  gtk_box_pack_start(GTK_BOX(outer), bar, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(outer), page->group_scroll, TRUE, TRUE, 0);
  return outer;
}

// The button is built for an administrator alone; otherwise page->refresh_button stays null, and
// code using it must check. Its sensitivity follows the "win.refresh" action of the window.
GtkWidget *empty_new(DiscoverPage *page, gboolean admin) {
  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_widget_set_halign(box, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(box, GTK_ALIGN_CENTER);
  page->empty_label =
      gtk_label_new(_("The application list is not available yet: refresh the package lists."));
  gtk_label_set_line_wrap(GTK_LABEL(page->empty_label), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(page->empty_label), 60);
  gtk_label_set_justify(GTK_LABEL(page->empty_label), GTK_JUSTIFY_CENTER);
  add_class(page->empty_label, "dim");
  gtk_box_pack_start(GTK_BOX(box), page->empty_label, FALSE, FALSE, 0);
  if (admin) {
    page->refresh_button = gtk_button_new_with_mnemonic(_("_Refresh package lists"));
    gtk_actionable_set_action_name(GTK_ACTIONABLE(page->refresh_button), "win.refresh");
    gtk_widget_set_halign(page->refresh_button, GTK_ALIGN_CENTER);
    gtk_box_pack_start(GTK_BOX(box), page->refresh_button, FALSE, FALSE, 0);
  }
  return box;
}

void on_destroy(GtkWidget *, gpointer data) {
  auto *page = static_cast<DiscoverPage *>(data);
  // Pending idle callbacks hold the page pointer, so they are removed before the struct is freed.
  // A nonzero id means that the source has not run yet.
  if (page->restore_idle) g_source_remove(page->restore_idle);
  if (page->debug_idle) g_source_remove(page->debug_idle);
  g_free(page->front_key);
  g_free(page->group_key);
  g_free(page);
}

// The key of the focused card or tile when the focus is in this page.
char *focused_key(DiscoverPage *page) {
  // The caller frees the result. It is null when the focus is elsewhere, for instance in another
  // page or on the refresh button.
  GtkWidget *top = gtk_widget_get_toplevel(page->stack);
  GtkWidget *focus = GTK_IS_WINDOW(top) ? gtk_window_get_focus(GTK_WINDOW(top)) : nullptr;
  if (!focus || !GTK_IS_FLOW_BOX_CHILD(focus) || !gtk_widget_is_ancestor(focus, page->stack)) return nullptr;
  return g_strdup(key_of(focus));
}

// The two totals count different things: groups count application entries, all_count counts
// packages. A package with two entries in valid groups adds 2 to the groups but 1 to all_count,
// since just one of them is the entry that pkgdb_app_of_package returns.
void count_applications(DiscoverPage *page) {
  std::fill(page->group_counts, page->group_counts + group_count, 0);
  page->all_count = 0;
  for (int i = 0; page->db && i < pkgdb_app_count(page->db); i++) {
    const AppEntry *app = pkgdb_app_at(page->db, i);
    if (app->group >= 0 && app->group < group_count) page->group_counts[app->group]++;
    if (pkgdb_app_of_package(page->db, app->package) == app) page->all_count++;
  }
}

void fill_featured(DiscoverPage *page) {
  container_clear(page->featured_flow);
  for (const FeaturedCard &c : featured_cards(page->db))
    gtk_container_add(
        GTK_CONTAINER(page->featured_flow),
        discover_card_new(pkgdb_find(page->db, c.package.c_str()), c.display_name.c_str(), c.show_package));
  bool any = pkgdb_featured_count(page->db) > 0;
  gtk_widget_set_visible(page->featured_label, any);
  gtk_widget_set_visible(page->featured_flow, any);
}

// Uses the numbers from count_applications, which must run first. Groups without applications lose
// their tile, and without applications the heading and the whole section disappear.
void show_tiles(DiscoverPage *page) {
  for (int32_t g = 0; g < group_count; g++) {
    gtk_label_set_text(GTK_LABEL(page->tile_counts[g]), applications_text(page->group_counts[g]).c_str());
    gtk_widget_set_visible(page->tiles[g], page->group_counts[g] > 0);
  }
  bool any = page->all_count > 0;
  for (GtkWidget *w : {page->tiles[group_count], page->categories_label, page->categories_flow})
    gtk_widget_set_visible(w, any);
}

// Rebuilds the open group; true when it had to close.
bool refill_group(DiscoverPage *page) {
  if (page->group < 0) return false;
  if (page->group_counts[page->group] == 0) {
    page->group = -1;
    container_clear(page->group_flow);
    return true;
  }
  // While a restore is pending the adjustment may still show an interim position, so the value
  // saved earlier is kept. Two quick refills therefore end at the place where the user was before
  // the first.
  if (!page->restore_idle) page->saved_scroll = gtk_adjustment_get_value(group_adjustment(page));
  discover_group_fill(page);
  if (!page->restore_idle) page->restore_idle = g_idle_add(restore_group_scroll, page);
  return false;
}

}  // namespace

DiscoverPage *discover_page_new(gboolean admin, OpenDetailsFunc open_details, PageChangedFunc view_changed,
                                PageChangedFunc show_browse, gpointer data) {
  auto *page = g_new0(DiscoverPage, 1);
  // Zero is a real group, so the zeroed struct would claim that group 0 is open; -1 stands for the
  // front view.
  page->group = -1;
  page->open = open_details;
  page->changed = view_changed;
  page->browse_all = show_browse;
  page->data = data;
  page->stack = gtk_stack_new();
  gtk_stack_add_named(GTK_STACK(page->stack), front_new(page), "front");
  gtk_stack_add_named(GTK_STACK(page->stack), group_new(page), "group");
  gtk_stack_add_named(GTK_STACK(page->stack), empty_new(page, admin), "empty");
  gtk_widget_show_all(page->stack);
  // Done after gtk_widget_show_all, as a GtkStack does not switch to a child that is not visible.
  gtk_stack_set_visible_child_name(GTK_STACK(page->stack), "front");
  g_signal_connect(page->stack, "destroy", G_CALLBACK(on_destroy), page);
  return page;
}

GtkWidget *discover_page_widget(DiscoverPage *page) {
  return page->stack;
}

// The database pointer is kept for later fills, so it must stay valid until the next call replaces
// it. Counting comes first, because the tiles and the check whether an open group has become empty
// depend on the new numbers.
void discover_page_set_db(DiscoverPage *page, const PackageDb *db) {
  // Taken before the rebuild, which destroys the focused card and the key stored on it.
  char *key = focused_key(page);
  page->db = db;
  count_applications(page);
  fill_featured(page);
  show_tiles(page);
  bool closed = refill_group(page);
  discover_page_update_stack(page);
  if (key) {
    // The view that is open now receives the key. If the group had to close, a card's key goes to
    // the front view, and when it is not found there the focus falls to the first card or tile.
    // Without a key the focus stays where it is, outside this page.
    replace(page->group >= 0 ? &page->group_key : &page->front_key, key);
    discover_page_focus(page);
    g_free(key);
  }
  // Reported last, so the callback already sees the front view and the new counts.
  if (closed && page->changed) page->changed(page->data);
}

void discover_page_set_no_apps_text(DiscoverPage *page) {
  gtk_label_set_text(
      GTK_LABEL(page->empty_label),
      _("The mirror does not provide an application list yet. All the packages can be found in Browse."));
  // Hiding the button also makes discover_page_focus pass over it in the empty view.
  if (page->refresh_button) gtk_widget_hide(page->refresh_button);
}

// Returns FALSE when no group is open, so the caller can handle the step back itself. front_key is
// left alone: it still names the tile that opened the group, ready for a following
// discover_page_focus.
gboolean discover_page_back(DiscoverPage *page) {
  if (page->group < 0) return FALSE;
  page->group = -1;
  container_clear(page->group_flow);
  discover_page_update_stack(page);
  if (page->changed) page->changed(page->data);
  return TRUE;
}

gboolean discover_page_in_group(DiscoverPage *page) {
  return page->group >= 0;
}

int32_t discover_page_group_count(DiscoverPage *page) {
  return page->group >= 0 ? page->group_counts[page->group] : 0;
}

// Tries the remembered card or tile first and then the first one shown, featured cards before
// categories. FALSE means that the visible view has nothing to focus, for example an empty view
// without a usable refresh button.
gboolean discover_page_focus(DiscoverPage *page) {
  const char *shown = gtk_stack_get_visible_child_name(GTK_STACK(page->stack));
  if (g_strcmp0(shown, "empty") == 0) {
    GtkWidget *b = page->refresh_button;
    return b && gtk_widget_get_visible(b) && gtk_widget_is_sensitive(b) && take_focus(b);
  }
  if (page->group >= 0) {
    GtkWidget *child = find_key(page->group_flow, page->group_key);
    return take_focus(child ? child : first_shown(page->group_flow));
  }
  GtkWidget *child = find_key(page->featured_flow, page->front_key);
  if (!child) child = find_key(page->categories_flow, page->front_key);
  // The section is checked as well, because shown_children looks at the flags of the children and
  // would list cards inside a hidden flow box.
  if (!child && gtk_widget_get_visible(page->featured_flow)) child = first_shown(page->featured_flow);
  if (!child && gtk_widget_get_visible(page->categories_flow)) child = first_shown(page->categories_flow);
  return take_focus(child);
}
