// Placeholder pages: each shows its title (the details page its package),
// until the page itself is built.
#include <glib/gi18n-lib.h>

#include <string>

#include "pages.h"

namespace {

struct StubPage {
  GtkWidget *box;
  GtkWidget *count;
  const PackageDb *db;
  std::string package;  // Details only
};

StubPage *stub_of(GtkWidget *page) { return static_cast<StubPage *>(g_object_get_data(G_OBJECT(page), "zem-stub")); }

void stub_free(gpointer data) { delete static_cast<StubPage *>(data); }

GtkWidget *stub_new(const char *title) {
  auto *s = new StubPage{};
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
const std::vector<UnusedPackage> *settings_page_unused(GtkWidget *) { return nullptr; }
void settings_page_show_mirror_notice(GtkWidget *) {}
void settings_page_hide_mirror_notice(GtkWidget *) {}
GHashTable *settings_page_blocked(GtkWidget *) { return nullptr; }

GtkWidget *history_page_new(OpenDetailsFunc, gpointer) { return stub_new(_("History")); }
void history_page_mark_stale(GtkWidget *) {}
void history_page_reload(GtkWidget *) {}
gboolean history_page_focus(GtkWidget *) { return FALSE; }
