// In-process GTK: theme icons with the link emblem, the menu model, the
// message boxes and the file window's widgets and actions, under Xvfb.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "files_window.h"
#include "glib/keyfile.h"
#include "gtk_world.h"
#include "harness.h"
// Last: Xlib's macros clash with the test framework's names.
#include <gdk/gdkx.h>

namespace {

using namespace files_test;


// Green is the plain icon and red the emblem in the fixture theme. The expected emblem sizes fit a
// third of the icon, rounded down, but at least 10: 64 gives 21, 24 gives 8 and so 10, 30 gives
// 10, 96 gives 32.
TEST_F(FilesGtk, LinkEmblemSizeAndCorner) {
  icon_cache_clear();
  GIcon *icon = g_themed_icon_new("image-x-generic");
  struct Case {
    int size, emblem;
  };
  for (Case c : {Case{64, 21}, Case{24, 10}, Case{30, 10}, Case{96, 32}}) {
    GdkPixbuf *p = file_icon_lookup(icon, c.size, true);
    ASSERT_EQ(gdk_pixbuf_get_width(p), c.size);
    ASSERT_EQ(gdk_pixbuf_get_height(p), c.size);
    // First row and column of the emblem in the bottom right corner: 43 for size 64. The probes at
    // 44 and 63 must be red and those at 41 green. They stay off the border itself, and the last
    // two show that the emblem covers neither the whole bottom nor the whole right edge.
    int edge = c.size - c.emblem;
    EXPECT_TRUE(pixel_is(p, c.size - 1, c.size - 1, red)) << c.size;
    EXPECT_TRUE(pixel_is(p, edge + 1, edge + 1, red)) << c.size;
    EXPECT_TRUE(pixel_is(p, edge - 2, edge - 2, green)) << c.size;
    EXPECT_TRUE(pixel_is(p, edge - 2, c.size - 1, green)) << c.size;
    EXPECT_TRUE(pixel_is(p, c.size - 1, edge - 2, green)) << c.size;
    g_object_unref(p);
  }
  // The same icon at the same size was just looked up with the emblem, so a green corner also
  // shows that the cache keeps the two variants apart.
  GdkPixbuf *plain = file_icon_lookup(icon, 64, false);
  EXPECT_TRUE(pixel_is(plain, 63, 63, green));
  g_object_unref(plain);
  g_object_unref(icon);
}

// An icon name the theme lacks and a null icon both give the blue fallback, at the requested size,
// instead of null.
TEST_F(FilesGtk, UnknownIconFallsBackAndLookupsAreCached) {
  icon_cache_clear();
  GIcon *unknown = g_themed_icon_new("no-such-icon-anywhere");
  GdkPixbuf *p = file_icon_lookup(unknown, 48, false);
  EXPECT_EQ(gdk_pixbuf_get_width(p), 48);
  EXPECT_TRUE(pixel_is(p, 10, 10, blue));
  GdkPixbuf *none = file_icon_lookup(nullptr, 48, false);
  EXPECT_TRUE(pixel_is(none, 10, 10, blue));
  GdkPixbuf *again = file_icon_lookup(unknown, 48, false);
  // Comparing pointers shows that the second lookup came from the cache. The size of 2 below then
  // stands for one entry for the unknown icon and one for null, with nothing added by the repeat.
  EXPECT_EQ(again, p);
  EXPECT_EQ(icon_cache_size(), 2u);
  // A lookup hands out a reference of its own, so p and again are both released although they are
  // the same pixbuf.
  for (GdkPixbuf *x : {p, none, again}) g_object_unref(x);
  g_object_unref(unknown);
}

TEST_F(FilesGtk, ThemeChangeEmptiesTheCacheAndRefreshesRows) {
  // Has to come before the theme is switched: the test itself does nothing more to refresh the row
  // than pump the main loop.
  icons_follow_theme();
  icon_cache_clear();
  // A bare record with a store is enough here; no widgets are built. That is also why the end uses
  // files_record_free and not gtk_widget_destroy.
  FilesWindow *w = files_record_new();
  w->store = folder_model_new(nullptr);
  GFileInfo *info = g_file_info_new();
  GIcon *unknown = g_themed_icon_new("no-such-icon-anywhere");
  g_file_info_set_icon(info, unknown);
  g_file_info_set_is_symlink(info, FALSE);
  GtkTreeIter row;
  folder_model_insert_with_values(w->store, &row, COL_INFO, info, -1);
  // The row must be refreshed through the window list, since the theme change is not told about
  // this record in any other way in this test.
  files_window_list_add(w);
  row_icons_set(w, &row);
  EXPECT_EQ(icon_cache_size(), 2u);  // the grid size and 24

  set_theme("OmbelFixture2");
  // The cache size alone proves nothing, as it was already 2 before the switch. The yellow pixel
  // shows that the row holds the new theme's picture, and the size shows that the old entries are
  // gone.
  EXPECT_TRUE(harness::wait_until([&] {
    pump();
    return icon_cache_size() == 2 && [&] {
      GdkPixbuf *p = nullptr;
      gtk_tree_model_get(GTK_TREE_MODEL(w->store), &row, COL_ICON_SMALL, &p, -1);
      // The column may be empty at some moment during the refresh, so a null picture counts as not
      // ready yet.
      bool ok = p && pixel_is(p, 5, 5, yellow);
      if (p) g_object_unref(p);
      return ok;
    }();
  }));
  set_theme("OmbelFixture");
  // The condition is false on purpose: this pumps the main loop for 300 ms, so the change back to
  // the first theme is handled before the record is freed and the next test starts.
  harness::wait_until(
      [&] {
        pump();
        return false;
      },
      harness::Millis(300));
  files_record_free(w);
  g_object_unref(info);
  g_object_unref(unknown);
}

// Picture of the first row in the given column, or null when there is no row or no picture. The
// pointer is borrowed: it is good only until the row's picture is replaced or the store is freed.
GdkPixbuf *row_image(FilesWindow *w, int column) {
  GtkTreeIter row;
  GdkPixbuf *p = nullptr;
  if (gtk_tree_model_get_iter_first(GTK_TREE_MODEL(w->store), &row))
    gtk_tree_model_get(GTK_TREE_MODEL(w->store), &row, column, &p, -1);
  if (p) g_object_unref(p);  // the store keeps it
  return p;
}

// A file window follows the icon size setting, while the desktop gives 48 for settings of both 96
// and 128. A thumbnail keeps its shape inside that square: 128 x 64 becomes 64 x 32 at size 64 and
// 48 x 24 on the desktop. The small picture is 24 wide in all four cases.
TEST_F(FilesGtk, RowIconSizes) {
  struct Case {
    bool desktop;
    int icon_size;
    bool thumb;
    int big_w, big_h;
  };
  const Case cases[] = {{false, 96, false, 96, 96},
                        {true, 96, false, 48, 48},
                        {false, 64, true, 64, 32},
                        {true, 128, true, 48, 24}};
  GdkPixbuf *thumb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 128, 64);
  for (const Case &c : cases) {
    files_settings.icon_size = c.icon_size;
    FilesWindow *w = files_record_new();
    w->desktop = c.desktop;
    w->store = folder_model_new(nullptr);
    GtkTreeIter row;
    // No COL_INFO is given, so the cases without a thumbnail have no icon of their own either;
    // their sizes are still expected to be exact.
    folder_model_insert_with_values(w->store, &row, COL_THUMB, c.thumb ? thumb : nullptr, -1);
    row_icons_set(w, &row);
    EXPECT_EQ(gdk_pixbuf_get_width(row_image(w, COL_ICON)), c.big_w) << c.desktop << c.icon_size << c.thumb;
    EXPECT_EQ(gdk_pixbuf_get_height(row_image(w, COL_ICON)), c.big_h) << c.desktop << c.icon_size << c.thumb;
    EXPECT_EQ(gdk_pixbuf_get_width(row_image(w, COL_ICON_SMALL)), 24);
    files_record_free(w);
  }
  g_object_unref(thumb);
  // The settings are global and outlive the test, so they are put back to their defaults for the
  // tests that follow.
  files_settings = FilesSettings();
}

// What the store reads back from a row's info (icon, link flag, content type)
// survives the sharing; rows differing in any of them get infos of their own.
TEST_F(FilesGtk, RowInfosAreSharedOnlyBetweenEqualRows) {
  // Builds a new info and a new icon object on each call. A null type leaves the content type
  // attribute out altogether, which is not the same as an empty one; the untyped row depends on
  // that.
  auto full = [](const char *icon, bool link, const char *type) {
    GFileInfo *info = g_file_info_new();
    g_file_info_set_name(info, "some name");
    g_file_info_set_size(info, 1234);
    GIcon *gicon = g_themed_icon_new(icon);
    g_file_info_set_icon(info, gicon);
    g_object_unref(gicon);
    g_file_info_set_is_symlink(info, link);
    if (type) g_file_info_set_attribute_string(info, G_FILE_ATTRIBUTE_STANDARD_FAST_CONTENT_TYPE, type);
    return info;
  };
  // Equal in content but separate objects, down to their icons. They can only share if the icons
  // are compared by value, not by pointer.
  GFileInfo *a = full("text-x-generic", false, "text/plain"), *b = full("text-x-generic", false, "text/plain");
  GFileInfo *link = full("text-x-generic", true, "text/plain"), *typed = full("text-x-generic", false, "text/x-csrc");
  GFileInfo *untyped = full("text-x-generic", false, nullptr), *other = full("image-x-generic", false, "text/plain");
  GFileInfo *bare = g_file_info_new();
  GFileInfo *shared = row_info_shared(a);
  EXPECT_EQ(row_info_shared(b), shared);
  // Collects the results so far. Each further info differs from the first in one respect, or has
  // nothing set at all, and must get a result that is not among the earlier ones; that checks them
  // against each other too, not only against the first.
  std::vector<GFileInfo *> distinct{shared};
  for (GFileInfo *i : {link, typed, untyped, other, bare}) {
    GFileInfo *s = row_info_shared(i);
    EXPECT_EQ(std::count(distinct.begin(), distinct.end(), s), 0);
    distinct.push_back(s);
  }
  EXPECT_TRUE(g_icon_equal(g_file_info_get_icon(shared), g_file_info_get_icon(a)));
  EXPECT_FALSE(g_file_info_get_is_symlink(shared));
  EXPECT_TRUE(g_file_info_get_is_symlink(row_info_shared(link)));
  EXPECT_STREQ(g_file_info_get_attribute_string(shared, G_FILE_ATTRIBUTE_STANDARD_FAST_CONTENT_TYPE), "text/plain");
  // Asks for the presence of the attribute, because a getter returning null would not tell a
  // missing type from one that was lost in some other way.
  EXPECT_FALSE(g_file_info_has_attribute(row_info_shared(untyped), G_FILE_ATTRIBUTE_STANDARD_FAST_CONTENT_TYPE));
  // Sharing must not fill in defaults: what was absent in the info stays absent.
  GFileInfo *none = row_info_shared(bare);
  EXPECT_FALSE(g_file_info_has_attribute(none, G_FILE_ATTRIBUTE_STANDARD_ICON));
  EXPECT_FALSE(g_file_info_has_attribute(none, G_FILE_ATTRIBUTE_STANDARD_IS_SYMLINK));
  // The link emblem still follows the row's shared info.
  icon_cache_clear();
  FilesWindow *w = files_record_new();
  w->store = folder_model_new(nullptr);
  GtkTreeIter row;
  folder_model_insert_with_values(w->store, &row, COL_INFO, row_info_shared(link), -1);
  row_icons_set(w, &row);
  GIcon *icon = g_file_info_get_icon(link);
  // The lookup returns the cached pixbuf for this icon, at 24 and with the emblem. The row holding
  // the very same pointer means that the link flag was read from the shared info.
  GdkPixbuf *linked = file_icon_lookup(icon, 24, true);
  EXPECT_EQ(row_image(w, COL_ICON_SMALL), linked);
  g_object_unref(linked);
  files_record_free(w);
  // Only the seven infos made above are released. What row_info_shared returned is treated as
  // borrowed.
  for (GFileInfo *i : {a, b, link, typed, untyped, other, bare}) g_object_unref(i);
}

// Labels and actions of a menu model, section by section.
std::vector<std::vector<std::string>> menu_items(GMenuModel *menu) {
  // Gives one list per top-level entry, each item as "label -> action" with "::target" added when
  // the target is a string. An entry without a section gives an empty list, so list numbers stay
  // equal to positions in the menu.
  std::vector<std::vector<std::string>> sections;
  for (int i = 0; i < g_menu_model_get_n_items(menu); i++) {
    GMenuModel *section = g_menu_model_get_item_link(menu, i, G_MENU_LINK_SECTION);
    std::vector<std::string> items;
    for (int j = 0; section && j < g_menu_model_get_n_items(section); j++) {
      // A getter leaves its pointer alone when the attribute is missing or not a string, so they
      // must start as null; g_free accepts null.
      char *label = nullptr, *action = nullptr, *target = nullptr;
      g_menu_model_get_item_attribute(section, j, G_MENU_ATTRIBUTE_LABEL, "s", &label);
      g_menu_model_get_item_attribute(section, j, G_MENU_ATTRIBUTE_ACTION, "s", &action);
      g_menu_model_get_item_attribute(section, j, G_MENU_ATTRIBUTE_TARGET, "s", &target);
      items.push_back(std::string(label ? label : "") + " -> " + (action ? action : "") +
                      (target ? std::string("::") + target : ""));
      g_free(label);
      g_free(action);
      g_free(target);
    }
    if (section) g_object_unref(section);
    sections.push_back(items);
  }
  return sections;
}

// Checks the whole menu text with ombel-su available, then the two conditions that remove the root
// item, one at a time.
TEST_F(FilesGtk, MenuModelSections) {
  harness::FakeCommands fakes;
  fakes.add("ombel-su");
  // Copied into a string because the pointer from getenv may not survive the setenv calls below,
  // and the value is needed again at the end.
  std::string path = getenv("PATH");
  // The menu looks for ombel-su on PATH, so the folder with the fake command goes in front of the
  // real entries.
  setenv("PATH", (fakes.dir() + ":" + path).c_str(), 1);
  GMenuModel *menu = files_menu_model();
  auto sections = menu_items(menu);
  using V = std::vector<std::string>;
  ASSERT_EQ(sections.size(), 6u);
  EXPECT_EQ(sections[0], (V{"Zoom Out -> win.zoom-out", "Zoom In -> win.zoom-in"}));
  EXPECT_EQ(sections[1], (V{"New _Folder… -> win.new-folder", "New _Empty File… -> win.new-file",
                            "New _Window -> win.new-window", "Open _Terminal Here -> win.terminal",
                            "Open as _Root -> win.root"}));
  EXPECT_EQ(sections[2], (V{"Add to _Bookmarks -> win.bookmark", "Connect to _Server… -> win.connect"}));
  EXPECT_EQ(sections[3], (V{"Show _Hidden Files -> win.hidden"}));
  EXPECT_EQ(sections[4], (V{"Sort by _Name -> win.sort::name", "Sort by _Size -> win.sort::size",
                            "Sort by _Date -> win.sort::mtime", "Sort by _Type -> win.sort::type",
                            "_Reversed Order -> win.reverse"}));
  EXPECT_EQ(sections[5], (V{"_About Ombel Files -> win.about"}));
  char *hint = nullptr, *icon = nullptr;
  // The hint belongs to the section entry in the outer menu and makes the popover draw the zoom
  // items as a row of buttons. The icon name below belongs to an item inside that section.
  EXPECT_TRUE(g_menu_model_get_item_attribute(menu, 0, "display-hint", "s", &hint));
  EXPECT_STREQ(hint, "horizontal-buttons");
  GMenuModel *zoom = g_menu_model_get_item_link(menu, 0, G_MENU_LINK_SECTION);
  EXPECT_TRUE(g_menu_model_get_item_attribute(zoom, 1, "verb-icon", "s", &icon));
  EXPECT_STREQ(icon, "zoom-in-symbolic");
  g_free(hint);
  g_free(icon);
  g_object_unref(zoom);
  g_object_unref(menu);

  // Without ombel-su on the path, or as root, there is no root item.
  files_set_root(true);
  menu = files_menu_model();
  EXPECT_EQ(menu_items(menu)[1].size(), 4u);
  g_object_unref(menu);
  // Back to an ordinary user, so that in the next check only the missing command can remove the
  // item.
  files_set_root(false);
  setenv("PATH", "/nonexistent", 1);
  menu = files_menu_model();
  EXPECT_EQ(menu_items(menu)[1].size(), 4u);
  g_object_unref(menu);
  // PATH belongs to the whole process; later tests and the programs they start need the real one.
  setenv("PATH", path.c_str(), 1);
}

// The buttons of the dialog's button row, in order.
std::vector<GtkWidget *> action_buttons(GtkWidget *dialog) {
  // GTK has no plain way to ask for the button row, so it is reached as the parent of any button
  // with one of these responses. A dialog that uses none of the three gives an empty list, which
  // the size checks of the callers then report.
  GtkWidget *any = nullptr;
  for (int response : {GTK_RESPONSE_CANCEL, GTK_RESPONSE_CLOSE, GTK_RESPONSE_ACCEPT})
    if (!any) any = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response);
  if (!any) return {};
  GtkWidget *area = gtk_widget_get_parent(any);
  GList *children = gtk_container_get_children(GTK_CONTAINER(area));
  std::vector<GtkWidget *> buttons;
  for (GList *c = children; c; c = c->next) buttons.push_back(GTK_WIDGET(c->data));
  // Frees the list only; the buttons stay the dialog's and are gone once it is destroyed.
  g_list_free(children);
  return buttons;
}

// The order and the default matter: Enter activates the default button, so a key pressed without
// reading must end in Cancel and not in the deletion. The destructive style belongs to the second
// button alone.
TEST_F(FilesGtk, ConfirmDestructiveHasCancelFirstAndAsDefault) {
  GtkWidget *dialog = confirm_destructive_new(nullptr, "Permanently delete “notes.txt”?",
                                              "Deleted items cannot be recovered.", "_Delete");
  auto buttons = action_buttons(dialog);
  ASSERT_EQ(buttons.size(), 2u);
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(buttons[0])), "_Cancel");
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(buttons[1])), "_Delete");
  EXPECT_TRUE(gtk_style_context_has_class(gtk_widget_get_style_context(buttons[1]), "destructive-action"));
  EXPECT_FALSE(gtk_style_context_has_class(gtk_widget_get_style_context(buttons[0]), "destructive-action"));
  EXPECT_EQ(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL), buttons[0]);
  shot(dialog, "confirm");
  EXPECT_TRUE(gtk_widget_has_default(buttons[0]));
  gtk_widget_destroy(dialog);
}

// The short statement goes to the main text and the reason to the secondary text, while the title
// stays the program's name. The single button must be one that action_buttons can find by its
// response.
TEST_F(FilesGtk, ErrorDialogAndAbout) {
  GtkWidget *dialog =
      error_dialog_new(nullptr, "Could not open a terminal", "Text ended before matching quote");
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "Ombel Files");
  EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(dialog)));
  auto buttons = action_buttons(dialog);
  ASSERT_EQ(buttons.size(), 1u);
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(buttons[0])), "_Close");
  char *text = nullptr, *secondary = nullptr;
  // g_object_get returns copies of string properties, so both are freed here.
  g_object_get(dialog, "text", &text, "secondary-text", &secondary, nullptr);
  EXPECT_STREQ(text, "Could not open a terminal");
  EXPECT_STREQ(secondary, "Text ended before matching quote");
  g_free(text);
  g_free(secondary);
  shot(dialog, "error");
  gtk_widget_destroy(dialog);

  GtkWidget *about = about_dialog_new(nullptr);
  EXPECT_STREQ(gtk_about_dialog_get_program_name(GTK_ABOUT_DIALOG(about)), "Ombel Files");
  shot(about, "about");
  gtk_widget_destroy(about);
}


// Depth-first search that returns the first widget of the type, the starting widget included, or
// null. The result is borrowed. A window does not list its title bar among its children, so that
// is searched separately when nothing else matched; the menu button is looked for from the window
// in this way.
GtkWidget *find_child(GtkWidget *widget, GType type) {
  if (G_TYPE_CHECK_INSTANCE_TYPE(widget, type)) return widget;
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GtkWidget *found = nullptr;
  GList *children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList *c = children; c && !found; c = c->next) found = find_child(GTK_WIDGET(c->data), type);
  g_list_free(children);
  if (!found && GTK_IS_WINDOW(widget) && gtk_window_get_titlebar(GTK_WINDOW(widget)))
    found = find_child(gtk_window_get_titlebar(GTK_WINDOW(widget)), type);
  return found;
}

// The caller owns the returned variant and must unref it. An action without a state gives null.
GVariant *state_of(FilesWindow *w, const char *action) {
  return g_action_group_get_action_state(G_ACTION_GROUP(w->window), action);
}

TEST_F(FilesGtk, StartupTables) {
  test_app();
  // With TRUE the atom is looked up but not created, so the comparison is with an atom that
  // already exists.
  EXPECT_EQ(files_clipboard_atom(), gdk_atom_intern("x-special/gnome-copied-files", TRUE));
  // Starts at a number no target uses here, so the 0 expected for the URI list cannot be a
  // leftover.
  guint info = 99;
  ASSERT_NE(files_drag_targets(), nullptr);
  EXPECT_TRUE(gtk_target_list_find(files_drag_targets(), gdk_atom_intern("text/uri-list", FALSE), &info));
  EXPECT_EQ(info, 0u);
  // The two info numbers are how a drag handler tells the formats apart: 0 for a URI list, 1 for
  // plain text.
  EXPECT_TRUE(gtk_target_list_find(files_drag_targets(), gdk_atom_intern("UTF8_STRING", FALSE), &info));
  EXPECT_EQ(info, 1u);
  EXPECT_TRUE(image_mime_known("image/png"));
  EXPECT_FALSE(image_mime_known("text/plain"));
  // A type without a useful description gives an empty string, never null in these cases:
  // EXPECT_STREQ tells the two apart.
  GCharPtr plain(type_description("text/plain")), unknown(type_description("application/octet-stream")),
      empty(type_description(""));
  EXPECT_STRNE(plain.get(), "");
  EXPECT_STREQ(unknown.get(), "");
  EXPECT_STREQ(empty.get(), "");
}

TEST_F(FilesGtk, StyleSheetParsesWithTwentyRules) {
  GtkCssProvider *css = gtk_css_provider_new();
  GError *error = nullptr;
  // The error is only read when the load fails, because the test framework evaluates the streamed
  // text on failure alone.
  EXPECT_TRUE(gtk_css_provider_load_from_data(css, files_style_sheet, -1, &error)) << error->message;
  if (error) g_error_free(error);
  g_object_unref(css);
  std::string text = files_style_sheet;
  size_t rules = 0;
  // One closing brace per rule, which holds as long as the sheet has no nested blocks. Adding or
  // removing a rule means changing the number below as well.
  for (char c : text) rules += c == '}';
  EXPECT_EQ(rules, 20u);
  // Matches the rule letter for letter, so even a change of spacing in it fails the test.
  EXPECT_NE(text.find("#ombel-files .ombel-root { padding: 4px; font-weight: bold; background: #c01c28; "
                      "color: #ffffff; }"),
            std::string::npos);
}

// First the actions as a new window offers them, then a change made in one window and read in
// another. The window has to be made after the settings are filled in, because its action states
// start from them.
TEST_F(FilesGtk, WindowActionsAndStatesFromSettings) {
  test_app();
  files_settings.show_hidden = true;
  files_settings.sort = SORT_MTIME;
  files_settings.sort_reversed = false;
  FilesWindow *w = files_window_new(nullptr);
  GActionGroup *group = G_ACTION_GROUP(w->window);
  const char *stateless[] = {"new-folder", "new-file", "new-window", "terminal", "root",
                             "zoom-in",    "zoom-out", "about",      "connect",  "bookmark"};
  for (const char *name : stateless) {
    EXPECT_TRUE(g_action_group_has_action(group, name)) << name;
    // No state type and no parameter type means a plain command; a menu would draw an action with
    // a boolean state as a check item.
    EXPECT_EQ(g_action_group_get_action_state_type(group, name), nullptr) << name;
    EXPECT_EQ(g_action_group_get_action_parameter_type(group, name), nullptr) << name;
  }
  GVariant *hidden = state_of(w, "hidden"), *sort = state_of(w, "sort"), *reverse = state_of(w, "reverse");
  EXPECT_TRUE(g_variant_get_boolean(hidden));
  EXPECT_STREQ(g_variant_get_string(sort, nullptr), "mtime");
  EXPECT_FALSE(g_variant_get_boolean(reverse));
  // The sort action takes a string, which is what lets one action serve the four sort items of the
  // menu as radio choices.
  EXPECT_TRUE(
      g_variant_type_equal(g_action_group_get_action_parameter_type(group, "sort"), G_VARIANT_TYPE_STRING));
  for (GVariant *v : {hidden, sort, reverse}) g_variant_unref(v);
  // Without a location the window opens the home folder, shown under the name Home.
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(w->window)), "Home");

  // A change made in one window reaches the settings and every window.
  FilesWindow *other = files_window_new(nullptr);
  g_action_group_change_action_state(group, "hidden", g_variant_new_boolean(FALSE));
  g_action_group_change_action_state(group, "sort", g_variant_new_string("type"));
  g_action_group_change_action_state(group, "reverse", g_variant_new_boolean(TRUE));
  // An unknown sort name must be ignored. It comes last, so the type order set just before would
  // be lost if it were taken.
  g_action_group_change_action_state(group, "sort", g_variant_new_string("bogus"));
  EXPECT_FALSE(files_settings.show_hidden);
  EXPECT_EQ(files_settings.sort, SORT_TYPE);
  EXPECT_TRUE(files_settings.sort_reversed);
  // These are the other window's states, though the changes went to the first window's group only.
  hidden = state_of(other, "hidden"), sort = state_of(other, "sort"), reverse = state_of(other, "reverse");
  EXPECT_FALSE(g_variant_get_boolean(hidden));
  EXPECT_STREQ(g_variant_get_string(sort, nullptr), "type");
  EXPECT_TRUE(g_variant_get_boolean(reverse));
  for (GVariant *v : {hidden, sort, reverse}) g_variant_unref(v);
  gtk_widget_destroy(other->window);
  gtk_widget_destroy(w->window);
  files_settings = FilesSettings();
}

// Given a file instead of a folder, the window opens the folder that holds it and keeps the file's
// name for selection once the load is done. After that come the parts that are hidden at first,
// the search toggle, the menu and the view switch.
TEST_F(FilesGtk, WindowLayoutAndFileLocation) {
  test_app();
  files_settings.sidebar = 250;
  std::string dir = home->home() + "/Pictures";
  std::string file = home->write("Pictures/cat.png", "x");
  GFile *location = g_file_new_for_path(file.c_str());
  FilesWindow *w = files_window_new(location);
  g_object_unref(location);
  GCharPtr current(g_file_get_path(w->current_folder));
  EXPECT_EQ(current.get(), dir);
  EXPECT_STREQ(w->select_after_load, "cat.png");
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(w->window)), "Pictures");
  EXPECT_EQ(gtk_paned_get_position(GTK_PANED(w->paned)), 250);
  // These three parts take room only when there is something to tell: running operations, a folder
  // with nothing to show, the trash.
  EXPECT_FALSE(gtk_widget_get_visible(w->ops_box));
  EXPECT_FALSE(gtk_widget_get_visible(w->empty_label));
  EXPECT_FALSE(gtk_widget_get_visible(w->trash_bar));
  EXPECT_STREQ(gtk_stack_get_visible_child_name(GTK_STACK(w->view_stack)), "grid");
  EXPECT_STREQ(gtk_stack_get_visible_child_name(GTK_STACK(w->title_stack)), "bar");
  // The stack page and view_widget must name the same view, as the rest of the tests reach the
  // rows and the focus through view_widget.
  EXPECT_EQ(view_widget(w), w->grid_view);
  EXPECT_STREQ(gtk_widget_get_name(w->window), "ombel-files");
  GtkPlacesSidebar *side = GTK_PLACES_SIDEBAR(w->places_sidebar);
  EXPECT_TRUE(gtk_places_sidebar_get_show_desktop(side));
  EXPECT_TRUE(gtk_places_sidebar_get_show_trash(side));
  EXPECT_FALSE(gtk_places_sidebar_get_show_recent(side));
  EXPECT_FALSE(gtk_places_sidebar_get_show_other_locations(side));
  EXPECT_FALSE(gtk_places_sidebar_get_local_only(side));

  // The search toggle and the search bar follow each other.
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w->search_button), TRUE);
  // The link is tried in both directions: the button opens the bar here, and closing the bar below
  // must release the button.
  EXPECT_TRUE(gtk_search_bar_get_search_mode(GTK_SEARCH_BAR(w->search_bar)));
  gtk_search_bar_set_search_mode(GTK_SEARCH_BAR(w->search_bar), FALSE);
  EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w->search_button)));
  shot(w->window, "window");

  // The menu as a user opens it.
  GtkWidget *menu_button = find_child(w->window, GTK_TYPE_MENU_BUTTON);
  ASSERT_NE(menu_button, nullptr);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(menu_button), TRUE);
  GtkPopover *popover = gtk_menu_button_get_popover(GTK_MENU_BUTTON(menu_button));
  ASSERT_NE(popover, nullptr);
  // The popover is mapped from the main loop some time after the button is set, so the picture has
  // to wait for it.
  EXPECT_TRUE(harness::wait_until([&] {
    pump();
    return gtk_widget_get_mapped(GTK_WIDGET(popover));
  }));
  shot(w->window, "menu");
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(menu_button), FALSE);

  // The view switch shows the list and offers the grid.
  gtk_button_clicked(GTK_BUTTON(gtk_widget_get_ancestor(w->view_switch_image, GTK_TYPE_BUTTON)));
  EXPECT_STREQ(gtk_stack_get_visible_child_name(GTK_STACK(w->view_stack)), "list");
  EXPECT_EQ(view_widget(w), w->list_view);
  // The name returned by the image is borrowed, so it is not freed.
  const char *icon = nullptr;
  gtk_image_get_icon_name(GTK_IMAGE(w->view_switch_image), &icon, nullptr);
  // The icon names the view that a click leads to, not the one being shown.
  EXPECT_STREQ(icon, "view-grid-symbolic");
  // Taken before the window goes, because the record must not be read afterwards. Looking the
  // number up then shows that the window has left the list.
  int32_t id = w->id;
  gtk_widget_destroy(w->window);
  EXPECT_EQ(files_window_find(id), nullptr);
  files_settings = FilesSettings();
}

// Nothing exists at the path, so it cannot be known to be a file: the location itself becomes the
// current folder and no name is kept for selection, unlike the picture in the test above.
TEST_F(FilesGtk, MissingLocationOpensAsAFolder) {
  test_app();
  std::string missing = home->home() + "/gone/away";
  GFile *location = g_file_new_for_path(missing.c_str());
  FilesWindow *w = files_window_new(location);
  EXPECT_TRUE(g_file_equal(w->current_folder, location));
  EXPECT_EQ(w->select_after_load, nullptr);
  g_object_unref(location);
  gtk_widget_destroy(w->window);
}


// A file window on dir once its load has ended and its status is shown.
FilesWindow *window_on(const std::string &dir) {
  // Returns without waiting, so the load may still be running; callers that look at rows or the
  // status call settled first.
  test_app();
  GFile *location = g_file_new_for_path(dir.c_str());
  FilesWindow *w = files_window_new(location);
  g_object_unref(location);
  return w;
}


std::string status_of(FilesWindow *w) {
  // The text is brought up to date from an idle callback, pending while status_idle is set, so it
  // is only meaningful once the main loop has run.
  return gtk_label_get_text(GTK_LABEL(w->status_label));
}

// A hidden label reads as an empty string, so one comparison covers both its visibility and its
// text.
std::string empty_of(FilesWindow *w) {
  return gtk_widget_get_visible(w->empty_label) ? gtk_label_get_text(GTK_LABEL(w->empty_label)) : "";
}

// Reads the filter model and not the store: the names come in the order shown, without hidden
// files or rows a search leaves out. Before a filter exists the list is empty.
std::vector<std::string> shown_names(FilesWindow *w) {
  std::vector<std::string> names;
  GtkTreeIter row;
  for (bool ok = w->filter && gtk_tree_model_get_iter_first(w->filter, &row); ok;
       ok = gtk_tree_model_iter_next(w->filter, &row)) {
    char *name = nullptr;
    // The model returns a copy of the name, so it is freed after it has been added.
    gtk_tree_model_get(w->filter, &row, COL_NAME, &name, -1);
    names.push_back(name);
    g_free(name);
  }
  return names;
}

// The content is of no interest, but the length must be exact because the status line is compared
// with sums of these sizes.
void write_bytes(const std::string &path, size_t n) {
  ASSERT_TRUE(g_file_set_contents(path.c_str(), std::string(n, 'x').c_str(), gssize(n), nullptr));
}

// A folder of files of 1000, 2000 and 3000 bytes, two folders, a report, a
// hidden file, a backup file and (with_picture) a picture.
std::string sample_folder(const std::string &name, bool with_picture) {
  // Without the picture this makes eight entries, six of them shown by default: two folders, three
  // .bin files and the report. The numbers 6 and 8 in the tests below count on that, so a new
  // entry here changes them.
  std::string dir = home->home() + "/" + name;
  for (const char *sub : {"docs", "music"}) g_mkdir_with_parents((dir + "/" + sub).c_str(), 0755);
  write_bytes(dir + "/a.bin", 1000);
  write_bytes(dir + "/b.bin", 2000);
  write_bytes(dir + "/c.bin", 3000);
  write_bytes(dir + "/report.pdf", 10);
  write_bytes(dir + "/.secret", 1);
  write_bytes(dir + "/notes~", 1);
  if (!with_picture) return dir;
  // A picture twice as wide as high and far larger than a thumbnail, so scaling has to take place
  // and its proportions can be checked.
  GdkPixbuf *pic = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 1000, 500);
  gdk_pixbuf_fill(pic, 0x2050d0ff);
  gdk_pixbuf_save(pic, (dir + "/pic.png").c_str(), "png", nullptr, nullptr);
  g_object_unref(pic);
  return dir;
}

// The number and its unit are joined by a no-break space, as GLib's size formatting does; with an
// ordinary space the comparison would fail while looking the same.
std::string kb(const char *number) {
  return std::string(number) + "\u00a0kB";
}

// Bell, newline and tab each become one U+FFFD in names and in the title, which keeps a name on
// one line.
TEST_F(FilesGtk, ControlCharactersAreShownAsReplacementsButKeptInTheFiles) {
  std::string dir = home->home() + "/ctl\adir";
  g_mkdir_with_parents(dir.c_str(), 0755);
  write_bytes(dir + "/new\nline.txt", 1);
  write_bytes(dir + "/tab\tname", 1);
  FilesWindow *w = window_on(dir);
  ASSERT_TRUE(settled(w));
  using V = std::vector<std::string>;
  EXPECT_EQ(shown_names(w), (V{"new\uFFFDline.txt", "tab\uFFFDname"}));
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(w->window)), "ctl\uFFFDdir");
  GtkTreeIter row;
  ASSERT_TRUE(gtk_tree_model_get_iter_first(w->filter, &row));
  GFile *file = nullptr;
  // The row's GFile keeps the true name, newline included. Operations must use this and not the
  // shown name, which matches no file.
  gtk_tree_model_get(w->filter, &row, COL_FILE, &file, -1);
  GCharPtr base(g_file_get_basename(file));
  EXPECT_STREQ(base.get(), "new\nline.txt");
  g_object_unref(file);
  gtk_widget_destroy(w->window);
}

// A size saved on a larger screen must not open a window beyond the edges. The work area leaves
// out panels, so it can be smaller than the monitor; width and height are both cut down to it.
TEST_F(FilesGtk, SavedSizeLargerThanTheScreenOpensAtTheWorkArea) {
  files_settings.width = 99999;
  files_settings.height = 99999;
  FilesWindow *w = window_on(home->home());
  GdkRectangle area;
  gdk_monitor_get_workarea(gdk_display_get_monitor(gdk_display_get_default(), 0), &area);
  int width = 0, height = 0;
  gtk_window_get_default_size(GTK_WINDOW(w->window), &width, &height);
  EXPECT_EQ(width, area.width);
  EXPECT_EQ(height, area.height);
  gtk_widget_destroy(w->window);
  files_settings = FilesSettings();
}

// Follows one window through load, selection, sorting, search and hidden files. The status text is
// set later from the main loop, so settled runs before the checks that depend on it.
TEST_F(FilesGtk, FolderLoadSelectionStatusSortSearchAndHidden) {
  std::string dir = sample_folder("sample", false);
  FilesWindow *w = window_on(dir);
  ASSERT_TRUE(settled(w));
  EXPECT_EQ(status_of(w), "6 items");
  EXPECT_EQ(empty_of(w), "");
  using V = std::vector<std::string>;
  // Folders come before files, with names ascending inside each group. The row numbers used below
  // refer to this order.
  EXPECT_EQ(shown_names(w), (V{"docs", "music", "a.bin", "b.bin", "c.bin", "report.pdf"}));

  select_all(w);
  ASSERT_TRUE(settled(w));
  EXPECT_EQ(status_of(w), "6 items selected");  // folders among them: no size
  unselect_all(w);
  // Rows 2 to 4 are the three .bin files: 1000 + 2000 + 3000 = 6000 bytes, shown as 6.0 kB with
  // 1000 bytes to the kB.
  select_range(w, 2, 4);
  ASSERT_TRUE(settled(w));
  EXPECT_EQ(status_of(w), "3 items selected (" + kb("6.0") + ")");
  select_range(w, 0, 0);
  ASSERT_TRUE(settled(w));
  EXPECT_EQ(status_of(w), "“docs” selected");
  unselect_all(w);

  // Size descending: folders first, in descending name order.
  view_sort_set(SORT_SIZE, true);
  EXPECT_EQ(shown_names(w), (V{"music", "docs", "c.bin", "b.bin", "a.bin", "report.pdf"}));
  EXPECT_TRUE(gtk_tree_view_column_get_sort_indicator(w->list_columns[SORT_SIZE]));
  EXPECT_FALSE(gtk_tree_view_column_get_sort_indicator(w->list_columns[SORT_NAME]));
  EXPECT_EQ(gtk_tree_view_column_get_sort_order(w->list_columns[SORT_SIZE]), GTK_SORT_DESCENDING);
  // Header clicks: another column sorts ascending, the same one again descending.
  gtk_tree_view_column_clicked(w->list_columns[SORT_NAME]);
  EXPECT_EQ(files_settings.sort, SORT_NAME);
  EXPECT_FALSE(files_settings.sort_reversed);
  gtk_tree_view_column_clicked(w->list_columns[SORT_NAME]);
  EXPECT_TRUE(files_settings.sort_reversed);
  EXPECT_EQ(shown_names(w), (V{"music", "docs", "report.pdf", "c.bin", "b.bin", "a.bin"}));
  // Back to ascending names, the order the rest of the test starts from.
  view_sort_set(SORT_NAME, false);

  // Upper-case search text finds the lower-case name and selects it.
  gtk_search_bar_set_search_mode(GTK_SEARCH_BAR(w->search_bar), TRUE);
  gtk_entry_set_text(GTK_ENTRY(w->search_entry), "REP");
  // The search is applied from the main loop after the text changes, so the wait is for the
  // pattern to exist and for no status update to be pending.
  ASSERT_TRUE(harness::wait_until([&] {
    pump();
    return w->search_pattern && !w->status_idle;
  }));
  EXPECT_EQ(shown_names(w), V{"report.pdf"});
  // Nothing was clicked: the status names the file with its size because the match found was
  // selected by the search.
  EXPECT_EQ(status_of(w), "“report.pdf” (10 bytes)");
  gtk_entry_set_text(GTK_ENTRY(w->search_entry), "zzz");
  // The pattern is already set from the search before, so the earlier condition could be true at
  // once. Waiting for the label's text shows that the new search has been applied.
  ASSERT_TRUE(harness::wait_until([&] {
    pump();
    return empty_of(w) == "No results";
  }));
  // Closing the search bar empties the entry and shows everything again.
  gtk_search_bar_set_search_mode(GTK_SEARCH_BAR(w->search_bar), FALSE);
  // Both halves are needed: the pattern can be gone while the status still counts the filtered
  // rows.
  ASSERT_TRUE(harness::wait_until([&] {
    pump();
    return !w->search_pattern && status_of(w) == "6 items";
  }));

  // Hidden covers the dot file and the backup file ending in a tilde, so six items become eight.
  // No reload is asked for here.
  view_hidden_set(true);
  ASSERT_TRUE(settled(w));
  EXPECT_EQ(status_of(w), "8 items");
  EXPECT_EQ(shown_names(w).size(), 8u);
  view_hidden_set(false);
  ASSERT_TRUE(settled(w));
  EXPECT_EQ(status_of(w), "6 items");
  gtk_widget_destroy(w->window);
  files_settings = FilesSettings();
}

// Covers the zoom steps with their column widths, the thumbnail on disk and in its row, and the
// selection when the view changes.
TEST_F(FilesGtk, ZoomWidthsAndTheThumbnailInTheGrid) {
  std::string dir = sample_folder("zoom", true);
  files_settings.icon_size = 32;
  FilesWindow *w = window_on(dir);
  ASSERT_TRUE(settled(w));
  std::vector<int> widths;
  for (int i = 0; i < 5; i++) {
    // Recorded before the step, so the five widths belong to the sizes 32, 48, 64, 96 and 128.
    // They fit the size plus 48, with 88 as the least: 32 gives 88 instead of 80, and 128 gives
    // 176.
    widths.push_back(gtk_icon_view_get_item_width(GTK_ICON_VIEW(w->grid_view)));
    g_action_group_activate_action(G_ACTION_GROUP(w->window), "zoom-in", nullptr);
  }
  EXPECT_EQ(widths, (std::vector<int>{88, 96, 112, 144, 176}));
  EXPECT_EQ(files_settings.icon_size, 128);  // zoom in at 128 changes nothing
  // Written straight into the settings, so the grid still has the width for 128. The next step
  // must go from 96 down to 64 and bring the width to 112.
  files_settings.icon_size = 96;
  view_zoom(0);
  EXPECT_EQ(files_settings.icon_size, 64);
  EXPECT_EQ(gtk_icon_view_get_item_width(GTK_ICON_VIEW(w->grid_view)), 112);

  // The picture gets its 128 x 64 cache entry and its thumbnail in the row.
  GtkTreeIter row;
  GdkPixbuf *thumb = nullptr;
  // Thumbnails arrive some time after the rows. The row is looked up by name on each pass and the
  // previous reference is dropped first, so nothing leaks however many passes it takes.
  ASSERT_TRUE(harness::wait_until([&] {
    pump();
    if (thumb) g_object_unref(thumb);
    thumb = nullptr;
    if (name_rows_lookup(w, "pic.png", &row))
      gtk_tree_model_get(GTK_TREE_MODEL(w->store), &row, COL_THUMB, &thumb, -1);
    return thumb != nullptr;
  }));
  g_object_unref(thumb);
  GCharPtr uri(g_strdup_printf("file://%s/pic.png", dir.c_str()));
  // The cache file is found from the picture's URI. It must hold the picture fitted into 128 x
  // 128: 1000 x 500 becomes 128 x 64.
  GdkPixbuf *entry = gdk_pixbuf_new_from_file(thumbnail_cache_path(uri.get()).c_str(), nullptr);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(entry), 128);
  EXPECT_EQ(gdk_pixbuf_get_height(entry), 64);
  g_object_unref(entry);
  harness::Image grid = shot(w->window, "grid");
  EXPECT_FALSE(grid.empty());

  view_switch(w, true);
  EXPECT_EQ(view_widget(w), w->list_view);
  // Selected in the list view, to be found again in the grid below; the two are separate widgets
  // with selections of their own.
  select_range(w, 2, 3);
  harness::Image list = shot(w->window, "list");
  EXPECT_FALSE(list.empty());
  // The selection moves with the view.
  view_switch(w, false);
  GList *paths = selection_paths(w);
  // Exactly the two rows, with the lower index first; the checks take the list in that order
  // without sorting it.
  ASSERT_EQ(g_list_length(paths), 2u);
  EXPECT_EQ(gtk_tree_path_get_indices(static_cast<GtkTreePath *>(paths->data))[0], 2);
  EXPECT_EQ(gtk_tree_path_get_indices(static_cast<GtkTreePath *>(paths->next->data))[0], 3);
  g_list_free_full(paths, reinterpret_cast<GDestroyNotify>(gtk_tree_path_free));
  gtk_widget_destroy(w->window);
  files_settings = FilesSettings();
}

// What a test can see of one path bar button. The defaulted comparison covers all three fields, so
// whole bars can be compared as vectors.
struct PathButton {
  std::string label, icon;
  bool current;
  bool operator==(const PathButton &) const = default;
};

// Lets the test framework print a bar in readable form when two of them differ.
std::ostream &operator<<(std::ostream &out, const PathButton &b) {
  return out << "[" << b.label << "|" << b.icon << (b.current ? "|current" : "") << "]";
}

// Reads the bar from its widgets: a button holds a box with a label, an image or both, and the
// part that is missing stays an empty string.
std::vector<PathButton> path_buttons(FilesWindow *w) {
  std::vector<PathButton> out;
  GList *buttons = gtk_container_get_children(GTK_CONTAINER(w->path_bar));
  for (GList *b = buttons; b; b = b->next) {
    GtkStyleContext *style = gtk_widget_get_style_context(GTK_WIDGET(b->data));
    PathButton pb{"", "", gtk_style_context_has_class(style, "current") != FALSE};
    GtkWidget *box = gtk_bin_get_child(GTK_BIN(b->data));
    GList *parts = gtk_container_get_children(GTK_CONTAINER(box));
    for (GList *p = parts; p; p = p->next) {
      if (GTK_IS_LABEL(p->data)) pb.label = gtk_label_get_text(GTK_LABEL(p->data));
      if (GTK_IS_IMAGE(p->data)) {
        const char *icon = nullptr;
        gtk_image_get_icon_name(GTK_IMAGE(p->data), &icon, nullptr);
        pb.icon = icon ? icon : "";
      }
    }
    g_list_free(parts);
    // Checked on the way for each button: a click on the bar must not take the keyboard focus away
    // from the files.
    EXPECT_FALSE(gtk_widget_get_focus_on_click(GTK_WIDGET(b->data)));
    out.push_back(pb);
  }
  g_list_free(buttons);
  return out;
}

TEST_F(FilesGtk, PathBarKeepsTheTipAndSelectsTheChildAfterGoingUp) {
  std::string c = home->home() + "/a/b/c";
  g_mkdir_with_parents(c.c_str(), 0755);
  FilesWindow *w = window_on(c);
  ASSERT_TRUE(settled(w));
  using B = std::vector<PathButton>;
  // The bar starts at Home for folders below it, so the parts of the path above the home folder
  // are not shown.
  EXPECT_EQ(path_buttons(w), (B{{"Home", "user-home-symbolic", false}, {"a", "", false}, {"b", "", false},
                                {"c", "", true}}));
  files_go_up(w);
  files_go_up(w);
  ASSERT_TRUE(settled(w));
  // The bar still ends in c after going up twice; only the current mark has moved to a, so one
  // click can lead down again.
  EXPECT_EQ(path_buttons(w), (B{{"Home", "user-home-symbolic", false}, {"a", "", true}, {"b", "", false},
                                {"c", "", false}}));
  // The folder just left is selected in its parent. The second step came from b, so b is the one,
  // not c.
  EXPECT_EQ(status_of(w), "“b” selected");
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(w->window)), "a");
  // History: back twice, forward once; a new navigation empties the forward list.
  files_history_back(w);
  files_history_back(w);
  // Read without waiting for the load: the current folder changes at once, and the rows follow
  // later.
  GCharPtr now(g_file_get_path(w->current_folder));
  EXPECT_EQ(now.get(), c);
  EXPECT_TRUE(gtk_widget_get_sensitive(w->forward_button));
  EXPECT_FALSE(gtk_widget_get_sensitive(w->back_button));
  // The visits were c, b, a, so going back twice ends at c and one step forward at b. Navigating
  // home from there leaves c and b to go back to, the two counted below, and drops a from the
  // forward list.
  files_history_forward(w);
  GFile *home_dir_file = home_folder();
  files_navigate(w, home_dir_file, true);
  g_object_unref(home_dir_file);
  EXPECT_EQ(w->forward_list, nullptr);
  EXPECT_FALSE(gtk_widget_get_sensitive(w->forward_button));
  EXPECT_EQ(g_list_length(w->back_list), 2u);
  // Home is an ancestor of the tip: the way down to c stays offered.
  EXPECT_EQ(path_buttons(w).size(), 4u);
  EXPECT_TRUE(path_buttons(w)[0].current);
  gtk_widget_destroy(w->window);

  harness::TempDir outside("ombel-files-bar");
  std::string z = outside.path() + "/w/x/y/z";
  g_mkdir_with_parents(z.c_str(), 0755);
  // The expected bar depends on how deep the temporary folder lies. Two slashes mean two elements
  // below the root; with the root and w, x, y, z that makes seven.
  int depth = 0;
  for (char ch : outside.path()) depth += ch == '/';
  ASSERT_EQ(depth, 2) << outside.path();  // so root ... z is seven elements
  w = window_on(z);
  ASSERT_TRUE(settled(w));
  // Seven elements are too many for the bar, so the two between the root and the last four are
  // replaced by one "…" button, which leaves six.
  EXPECT_EQ(path_buttons(w), (B{{"", "drive-harddisk-symbolic", false}, {"…", "", false}, {"w", "", false},
                                {"x", "", false}, {"y", "", false}, {"z", "", true}}));
  gtk_widget_destroy(w->window);
}

// One window goes through an empty folder and typed locations, a second one through a missing
// folder and the trash.
TEST_F(FilesGtk, EmptyMissingAndTypedLocations) {
  std::string empty = home->home() + "/empty";
  g_mkdir_with_parents(empty.c_str(), 0755);
  FilesWindow *w = window_on(empty);
  ASSERT_TRUE(settled(w));
  EXPECT_EQ(empty_of(w), "Folder is empty");
  EXPECT_EQ(status_of(w), "0 items");

  // A file typed by its bare name stays in the folder and selects it.
  write_bytes(empty + "/only.txt", 5);
  location_entry_show(w, nullptr);
  EXPECT_STREQ(gtk_stack_get_visible_child_name(GTK_STACK(w->title_stack)), "entry");
  gtk_entry_set_text(GTK_ENTRY(w->location_entry), "only.txt");
  location_entry_activate(w);
  ASSERT_TRUE(settled(w));
  EXPECT_EQ(status_of(w), "“only.txt” (5 bytes)");
  EXPECT_STREQ(gtk_stack_get_visible_child_name(GTK_STACK(w->title_stack)), "bar");
  EXPECT_EQ(w->back_list, nullptr);  // the same folder: a load, no history

  // Nothing there: the entry stays open and is marked.
  location_entry_show(w, "~/nowhere");
  location_entry_activate(w);
  EXPECT_STREQ(gtk_stack_get_visible_child_name(GTK_STACK(w->title_stack)), "entry");
  EXPECT_TRUE(gtk_style_context_has_class(gtk_widget_get_style_context(w->location_entry), "error"));
  location_entry_hide(w);
  // Closing the entry takes the mark away, so it does not show on the next location typed.
  EXPECT_FALSE(gtk_style_context_has_class(gtk_widget_get_style_context(w->location_entry), "error"));
  gtk_widget_destroy(w->window);

  w = window_on(home->home() + "/not/there");
  ASSERT_TRUE(settled(w));
  // The label that says an empty folder is empty also carries the reason when a folder cannot be
  // read. The text searched for is the system's English message, so the tests need an untranslated
  // environment.
  EXPECT_NE(empty_of(w), "");
  EXPECT_NE(empty_of(w).find("No such file"), std::string::npos) << empty_of(w);
  // A folder that could not be loaded has nothing to watch.
  EXPECT_EQ(w->folder_monitor, nullptr);
  EXPECT_FALSE(gtk_widget_get_visible(w->trash_bar));

  // The trash shows its bar; Empty Trash is sensitive only with something to act on.
  GFile *trash = g_file_new_for_uri("trash:///");
  files_navigate(w, trash, true);
  g_object_unref(trash);
  ASSERT_TRUE(settled(w));
  EXPECT_TRUE(gtk_widget_get_visible(w->trash_bar));
  // Compared with the status and not with a fixed value, so the check holds whether or not the
  // trash of the test system has something in it.
  EXPECT_EQ(gtk_widget_get_sensitive(w->empty_trash_button), status_of(w) != "0 items");
  gtk_search_bar_set_search_mode(GTK_SEARCH_BAR(w->search_bar), TRUE);
  gtk_entry_set_text(GTK_ENTRY(w->search_entry), "x");
  ASSERT_TRUE(harness::wait_until([&] {
    pump();
    return w->search_pattern && !w->status_idle;
  }));
  // During a search the rows no longer tell whether the trash is empty, so the button has to be
  // usable even when nothing matches.
  EXPECT_TRUE(gtk_widget_get_sensitive(w->empty_trash_button));
  files_history_back(w);
  ASSERT_TRUE(settled(w));
  EXPECT_FALSE(gtk_widget_get_visible(w->trash_bar));
  gtk_widget_destroy(w->window);
}


int selected_count(FilesWindow *w) {
  GList *paths = selection_paths(w);
  // The list and its paths belong to the caller, so both are freed after counting.
  int n = int(g_list_length(paths));
  g_list_free_full(paths, reinterpret_cast<GDestroyNotify>(gtk_tree_path_free));
  return n;
}

// Keys depend on what is open and where the focus is: the same Escape closes three things in turn,
// and Ctrl+A means the files or the text. The steps build on each other, so their order matters.
TEST_F(FilesGtk, KeysEscapeOrderEntryAndTextFields) {
  std::string dir = sample_folder("keys", false);
  FilesWindow *w = window_on(dir);
  ASSERT_TRUE(settled(w));
  // Text fields keep Ctrl+A for themselves, so the focus must be on the view before the first key.
  gtk_widget_grab_focus(view_widget(w));
  press_key(w, GDK_KEY_a, GDK_CONTROL_MASK);
  EXPECT_EQ(selected_count(w), 6);
  press_key(w, GDK_KEY_f, GDK_CONTROL_MASK);
  EXPECT_TRUE(gtk_search_bar_get_search_mode(GTK_SEARCH_BAR(w->search_bar)));
  press_key(w, GDK_KEY_l, GDK_CONTROL_MASK);
  EXPECT_STREQ(gtk_stack_get_visible_child_name(GTK_STACK(w->title_stack)), "entry");
  GCharPtr parse(g_file_get_parse_name(w->current_folder));
  // Ctrl+L opens the entry already filled with the current location, ready to be edited.
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(w->location_entry)), parse.get());
  // Escape: the entry, then the search bar, then the selection.
  press_key(w, GDK_KEY_Escape);
  EXPECT_STREQ(gtk_stack_get_visible_child_name(GTK_STACK(w->title_stack)), "bar");
  EXPECT_TRUE(gtk_search_bar_get_search_mode(GTK_SEARCH_BAR(w->search_bar)));
  EXPECT_EQ(selected_count(w), 6);
  press_key(w, GDK_KEY_Escape);
  EXPECT_FALSE(gtk_search_bar_get_search_mode(GTK_SEARCH_BAR(w->search_bar)));
  EXPECT_EQ(selected_count(w), 6);
  // Closing the search returns the focus to the view, which the next Escape needs in order to
  // reach the selection.
  EXPECT_EQ(gtk_window_get_focus(GTK_WINDOW(w->window)), view_widget(w));
  press_key(w, GDK_KEY_Escape);
  EXPECT_EQ(selected_count(w), 0);

  // Ctrl+A in the search entry is left to the entry (its text), not the items.
  press_key(w, GDK_KEY_f, GDK_CONTROL_MASK);
  gtk_widget_grab_focus(w->search_entry);
  EXPECT_EQ(gtk_window_get_focus(GTK_WINDOW(w->window)), w->search_entry);
  // Built by hand and given to the handler directly, because its return value is the point: FALSE
  // leaves the key to the focused entry. Fields not set here stay zero.
  GdkEventKey ctrl_a = {};
  ctrl_a.type = GDK_KEY_PRESS;
  ctrl_a.keyval = GDK_KEY_a;
  ctrl_a.state = GDK_CONTROL_MASK;
  EXPECT_FALSE(files_key_press(w->window, &ctrl_a, w));
  EXPECT_EQ(selected_count(w), 0);
  search_close(w);

  // "/" and "~" open the entry with their text; Ctrl+2 and Ctrl+1 switch views;
  // Ctrl+H shows hidden files; BackSpace goes up.
  press_key(w, GDK_KEY_asciitilde, GDK_SHIFT_MASK);
  // The tilde gets a slash added, so a name below the home folder can be typed right after it.
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(w->location_entry)), "~/");
  location_entry_hide(w);
  // The view must have the focus again, or the slash would be ordinary text.
  gtk_widget_grab_focus(view_widget(w));
  press_key(w, GDK_KEY_slash);
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(w->location_entry)), "/");
  press_key(w, GDK_KEY_Escape);
  press_key(w, GDK_KEY_2, GDK_CONTROL_MASK);
  EXPECT_EQ(view_widget(w), w->list_view);
  press_key(w, GDK_KEY_1, GDK_CONTROL_MASK);
  EXPECT_EQ(view_widget(w), w->grid_view);
  press_key(w, GDK_KEY_h, GDK_CONTROL_MASK);
  EXPECT_TRUE(files_settings.show_hidden);
  ASSERT_TRUE(settled(w));
  EXPECT_EQ(status_of(w), "8 items");
  press_key(w, GDK_KEY_H, GDK_CONTROL_MASK | GDK_SHIFT_MASK);  // not Ctrl+H
  EXPECT_TRUE(files_settings.show_hidden);
  press_key(w, GDK_KEY_h, GDK_CONTROL_MASK);
  EXPECT_FALSE(files_settings.show_hidden);
  press_key(w, GDK_KEY_BackSpace);
  ASSERT_TRUE(settled(w));
  GCharPtr now(g_file_get_path(w->current_folder));
  EXPECT_EQ(now.get(), home->home());
  // BackSpace goes up like files_go_up and likewise selects the folder that was left.
  EXPECT_EQ(status_of(w), "“keys” selected");
  gtk_widget_destroy(w->window);
  files_settings = FilesSettings();
}

// Sends made-up button events to the grid, aimed at the middle of the item with this index. The
// type chooses the first event, and release adds a button release after it; without it a test can
// look at the state between press and release.
void click(FilesWindow *w, int index, guint state, guint button = 1, bool release = true,
           GdkEventType type = GDK_BUTTON_PRESS) {
  GdkRectangle r = {0, 0, 2, 2};  // index -1: a corner of the view
  if (index >= 0) {
    GtkTreePath *path = gtk_tree_path_new_from_indices(index, -1);
    // The rectangle is known only for an item that has been laid out, so the grid has to be
    // realized by then.
    bool found = gtk_icon_view_get_cell_rect(GTK_ICON_VIEW(w->grid_view), path, nullptr, &r);
    gtk_tree_path_free(path);
    ASSERT_TRUE(found) << index;
  }
  // GDK_NOTHING marks the place of a release that was not asked for and is skipped.
  for (GdkEventType t : {type, release ? GDK_BUTTON_RELEASE : GDK_NOTHING}) {
    if (t == GDK_NOTHING) continue;
    GdkEvent *ev = gdk_event_new(t);
    // gdk_event_free drops the event's window, so the event needs a reference of its own.
    ev->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(w->grid_view)));
    ev->button.x = r.x + r.width / 2.0;
    ev->button.y = r.y + r.height / 2.0;
    ev->button.button = button;
    ev->button.state = state;
    // GTK asks events for their device, and one made by gdk_event_new has none.
    gdk_event_set_device(ev, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
    gtk_widget_event(w->grid_view, ev);
    gdk_event_free(ev);
  }
  pump();
}

std::vector<int> selected_indexes(FilesWindow *w) {
  std::vector<int> out;
  GList *paths = selection_paths(w);
  // The grid is a flat list, so the first index of a path is the whole position. The order is the
  // one selection_paths gives.
  for (GList *p = paths; p; p = p->next) out.push_back(gtk_tree_path_get_indices(static_cast<GtkTreePath *>(p->data))[0]);
  g_list_free_full(paths, reinterpret_cast<GDestroyNotify>(gtk_tree_path_free));
  return out;
}

// Indexes follow the default order of the sample folder: 0 docs, 1 music, 2 a.bin, 3 b.bin, 4
// c.bin, 5 report.pdf. The steps build on the selection and the anchor left by the step before.
TEST_F(FilesGtk, PointerRulesOnTheGrid) {
  std::string dir = sample_folder("pointer", false);
  FilesWindow *w = window_on(dir);
  ASSERT_TRUE(settled(w));
  shot(w->window, "pointer");
  using V = std::vector<int>;
  click(w, 2, 0);
  EXPECT_EQ(selected_indexes(w), V{2});
  // The plain click before set the anchor at 2, so Shift selects from there to 4.
  click(w, 4, GDK_SHIFT_MASK);
  EXPECT_EQ(selected_indexes(w), (V{2, 3, 4}));
  // A press on an item that is already selected changes nothing yet: it may be the start of a drag
  // of the whole selection.
  click(w, 3, GDK_CONTROL_MASK, 1, false);
  EXPECT_EQ(selected_indexes(w), (V{2, 3, 4}));  // unselected on release
  click(w, 3, GDK_CONTROL_MASK, 1, true, GDK_BUTTON_RELEASE);
  EXPECT_EQ(selected_indexes(w), (V{2, 4}));
  // Item 5 was not selected, so Ctrl adds it, and it becomes the anchor for the Shift click that
  // follows.
  click(w, 5, GDK_CONTROL_MASK);
  EXPECT_EQ(selected_indexes(w), (V{2, 4, 5}));
  // The new range replaces the selection instead of adding to it, so 2 drops out.
  click(w, 3, GDK_SHIFT_MASK);  // from the anchor 5
  EXPECT_EQ(selected_indexes(w), (V{3, 4, 5}));
  click(w, 4, 0, 1, false);
  EXPECT_EQ(selected_indexes(w), (V{3, 4, 5}));  // the only selection on release
  click(w, 4, 0, 1, true, GDK_BUTTON_RELEASE);
  EXPECT_EQ(selected_indexes(w), V{4});
  // Button 3 on an item outside the selection makes it the only one, so a menu would act on what
  // is under the pointer. The repeat shows that a selected item stays selected.
  click(w, 2, 0, 3);
  EXPECT_EQ(selected_indexes(w), V{2});
  click(w, 2, 0, 3);
  EXPECT_EQ(selected_indexes(w), V{2});
  // A double click on the folder docs enters it; button 8 goes back.
  click(w, 0, 0);
  // GDK reports a double click as a separate event after the ordinary presses, so a plain click
  // comes first.
  click(w, 0, 0, 1, false, GDK_2BUTTON_PRESS);
  GCharPtr inside(g_file_get_basename(w->current_folder));
  EXPECT_STREQ(inside.get(), "docs");
  // The folder docs is empty and has no item to aim at, so the click goes to a corner of the view.
  click(w, -1, 0, 8, false);
  GCharPtr back(g_file_get_basename(w->current_folder));
  EXPECT_STREQ(back.get(), "pointer");

  // Ctrl+scroll zooms the grid (smooth deltas too) and scrolls the list.
  auto scroll = [&](GtkWidget *view, GdkScrollDirection direction, double dy) {
    GdkEvent *ev = gdk_event_new(GDK_SCROLL);
    ev->scroll.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(view)));
    ev->scroll.direction = direction;
    ev->scroll.delta_y = dy;
    ev->scroll.state = GDK_CONTROL_MASK;
    gdk_event_set_device(ev, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
    gtk_widget_event(view, ev);
    gdk_event_free(ev);
  };
  files_settings.icon_size = 64;
  scroll(w->grid_view, GDK_SCROLL_UP, 0);
  EXPECT_EQ(files_settings.icon_size, 96);
  // Two smooth steps of 1.0 downwards are two steps of zoom: 96 to 64 to 48. The width below
  // follows as 48 + 48 = 96.
  scroll(w->grid_view, GDK_SCROLL_SMOOTH, 1.0);
  scroll(w->grid_view, GDK_SCROLL_SMOOTH, 1.0);
  EXPECT_EQ(files_settings.icon_size, 48);
  EXPECT_EQ(gtk_icon_view_get_item_width(GTK_ICON_VIEW(w->grid_view)), 96);
  view_switch(w, true);
  shot(w->window, "list-mode");
  scroll(w->list_view, GDK_SCROLL_UP, 0);
  // In the list view the same event must leave the icon size alone.
  EXPECT_EQ(files_settings.icon_size, 48);
  gtk_widget_destroy(w->window);
  files_settings = FilesSettings();
}
}  // namespace
