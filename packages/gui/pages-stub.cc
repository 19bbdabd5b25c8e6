// Placeholder pages: each shows its title until the page itself is built.
#include <glib/gi18n-lib.h>

#include <string>

#include "pages.h"

namespace {

// Builds a plain box with a title and a dim label in place of the Discover and Settings pages. A
// StubPage is attached to its box as object data, so the other functions need only the widget to
// find it through stub_of, and it is deleted together with the box. The remaining functions do
// nothing or answer with FALSE, 0 or null.
struct StubPage {
  GtkWidget *box;
  GtkWidget *count;
  const PackageDb *db;
};

// Gives null for a widget that stub_new did not make.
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
  // From here the box owns the struct and calls stub_free when it is finalized.
  g_object_set_data_full(G_OBJECT(s->box), "zem-stub", s, stub_free);
  return s->box;
}

}  // namespace

GtkWidget *discover_page_new(gboolean, OpenDetailsFunc, PageChangedFunc, PageChangedFunc, gpointer) {
  return stub_new(_("Discover"));
}
// Keeps the pointer, not a copy of the database.
void discover_page_set_db(GtkWidget *page, const PackageDb *db) { stub_of(page)->db = db; }
gboolean discover_page_in_group(GtkWidget *) { return FALSE; }
int32_t discover_page_group_count(GtkWidget *) { return 0; }
void discover_page_back(GtkWidget *) {}
gboolean discover_page_focus(GtkWidget *) { return FALSE; }
void discover_page_set_no_apps_text(GtkWidget *) {}

GtkWidget *settings_page_new(SettingsActionFunc, PageChangedFunc, gpointer) { return stub_new(_("Settings")); }
void settings_page_reload(GtkWidget *) {}
void settings_page_set_sensitive(GtkWidget *, gboolean) {}
// Null means there is no list, which manager_remove_unused treats as an empty one.
const std::vector<UnusedPackage> *settings_page_unused(GtkWidget *) { return nullptr; }
void settings_page_show_mirror_notice(GtkWidget *) {}
void settings_page_hide_mirror_notice(GtkWidget *) {}
GHashTable *settings_page_blocked(GtkWidget *) { return nullptr; }
