// Placeholder pages: each shows its title and what it holds, until the page
// itself is built.
#include <glib/gi18n-lib.h>

#include <string>

#include "pages.h"

namespace {

struct StubPage {
  GtkWidget *box;
  GtkWidget *count;
  GtkWidget *toolbar;  // Updates only
  int32_t mode;
  const PackageDb *db;
  int32_t rows;
  std::string package;  // Details only
};

StubPage *stub_of(GtkWidget *page) { return static_cast<StubPage *>(g_object_get_data(G_OBJECT(page), "zem-stub")); }

void stub_free(gpointer data) { delete static_cast<StubPage *>(data); }

GtkWidget *stub_new(const char *title, int32_t mode = 0) {
  auto *s = new StubPage{};
  s->mode = mode;
  s->box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  GtkWidget *label = gtk_label_new(title);
  gtk_style_context_add_class(gtk_widget_get_style_context(label), "zem-section");
  s->count = gtk_label_new(nullptr);
  gtk_style_context_add_class(gtk_widget_get_style_context(s->count), "dim");
  gtk_widget_set_margin_top(label, 24);
  gtk_box_pack_start(GTK_BOX(s->box), label, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(s->box), s->count, FALSE, FALSE, 0);
  g_object_set_data_full(G_OBJECT(s->box), "zem-stub", s, stub_free);
  return s->box;
}

void show_count(StubPage *s, int32_t n) {
  char *text = g_strdup_printf(ngettext("%d package", "%d packages", n), n);
  gtk_label_set_text(GTK_LABEL(s->count), text);
  g_free(text);
}

}  // namespace

GtkWidget *discover_page_new(gboolean, OpenDetailsFunc, PageChangedFunc, PageChangedFunc, gpointer) {
  return stub_new(_("Discover"));
}
void discover_page_set_db(GtkWidget *page, const PackageDb *db) { stub_of(page)->db = db; }
gboolean discover_page_in_group(GtkWidget *) { return FALSE; }
int32_t discover_page_group_count(GtkWidget *) { return 0; }
void discover_page_back(GtkWidget *) {}
gboolean discover_page_focus(GtkWidget *) { return FALSE; }
void discover_page_set_no_apps_text(GtkWidget *) {}

GtkWidget *browse_page_new(int32_t mode, int32_t, OpenDetailsFunc, PageChangedFunc, gpointer) {
  return stub_new(mode == BROWSE_INSTALLED ? C_("navigation", "Installed") : _("Browse"), mode);
}

void browse_page_set_db(GtkWidget *page, const PackageDb *db) {
  StubPage *s = stub_of(page);
  s->db = db;
  s->rows = s->mode == BROWSE_INSTALLED ? db->installed_count : db->records.count;
  show_count(s, s->rows);
}
void browse_page_refresh_marks(GtkWidget *) {}
void browse_page_set_search(GtkWidget *, const char *) {}
void browse_page_set_empty_text(GtkWidget *, const char *) {}
int32_t browse_page_row_count(GtkWidget *page) { return stub_of(page)->rows; }
void browse_page_select_first(GtkWidget *) {}
gboolean browse_page_focus(GtkWidget *) { return FALSE; }
void browse_page_refresh_ticks(GtkWidget *) {}
void browse_page_attach_cart(GtkWidget *, Cart *, int32_t) {}

GtkWidget *updates_page_new(OpenDetailsFunc, gpointer) {
  GtkWidget *page = stub_new(_("Updates"));
  StubPage *s = stub_of(page);
  s->toolbar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_style_context_add_class(gtk_widget_get_style_context(s->toolbar), "zem-toolbar");
  gtk_box_pack_start(GTK_BOX(page), s->toolbar, FALSE, FALSE, 0);
  gtk_box_reorder_child(GTK_BOX(page), s->toolbar, 0);
  return page;
}

void updates_page_set_db(GtkWidget *page, const PackageDb *db) {
  StubPage *s = stub_of(page);
  s->db = db;
  const UpdateCheck *check = pkgdb_updates(db);
  s->rows = check ? static_cast<int32_t>(check->entries->len) : 0;
  char *text = g_strdup_printf(ngettext("%d held back", "%d held back", updates_page_held_count(page)),
                               updates_page_held_count(page));
  gtk_label_set_text(GTK_LABEL(s->count), text);
  g_free(text);
}
void updates_page_set_search(GtkWidget *, const char *) {}
void updates_page_set_empty_text(GtkWidget *, const char *) {}
int32_t updates_page_held_count(GtkWidget *page) {
  const PackageDb *db = stub_of(page)->db;
  const UpdateCheck *check = db ? pkgdb_updates(db) : nullptr;
  return check ? check->held_back : 0;
}
int32_t updates_page_row_count(GtkWidget *page) { return stub_of(page)->rows; }
gboolean updates_page_focus(GtkWidget *) { return FALSE; }
void updates_page_refresh_ticks(GtkWidget *) {}
void updates_page_attach_cart(GtkWidget *, Cart *) {}
GtkWidget *updates_page_toolbar(GtkWidget *page) { return stub_of(page)->toolbar; }

GtkWidget *details_page_new(PackageActionFunc, gpointer) { return stub_new(_("Details")); }
void details_page_show(GtkWidget *page, const PackageDb *db, const char *name) {
  StubPage *s = stub_of(page);
  s->db = db;
  s->package = name;
  const PackageRecord *r = pkgdb_find(db, name);
  std::string text = r ? std::string(r->name) + " " + r->version : name;
  gtk_label_set_text(GTK_LABEL(s->count), text.c_str());
}
const char *details_page_package(GtkWidget *page) {
  StubPage *s = stub_of(page);
  return s->package.empty() ? nullptr : s->package.c_str();
}
void details_page_set_sensitive(GtkWidget *, gboolean) {}
void details_page_set_blocked(GtkWidget *, gboolean) {}
void details_page_refresh_mark(GtkWidget *) {}
void details_page_attach_cart(GtkWidget *, Cart *) {}
void details_page_set_block_callback(GtkWidget *, BlockFunc, gpointer) {}

GtkWidget *settings_page_new(SettingsActionFunc, PageChangedFunc, gpointer) { return stub_new(_("Settings")); }
void settings_page_reload(GtkWidget *) {}
void settings_page_set_sensitive(GtkWidget *, gboolean) {}
void settings_page_unused(GtkWidget *) {}
GHashTable *settings_page_blocked(GtkWidget *) { return nullptr; }

GtkWidget *history_page_new(OpenDetailsFunc, gpointer) { return stub_new(_("History")); }
void history_page_mark_stale(GtkWidget *) {}
void history_page_reload(GtkWidget *) {}
gboolean history_page_focus(GtkWidget *) { return FALSE; }
