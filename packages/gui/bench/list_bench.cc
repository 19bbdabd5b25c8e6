// Prints how long Browse takes to fill with a large table and to filter it
// by a search text. Needs a display (run it under xvfb-run without one).
//   zem-list-bench [ROWS]   (default 60000)
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>

#include "pages.h"
#include "text-cut.h"

namespace {

const char *const sections[] = {"libs", "libdevel", "utils", "net", "localization", "fonts", "games", ""};

void fill_table(PackageDb *db, int rows) {
  pkgdb_init(db);
  db->records.items = g_new0(PackageRecord, rows);
  db->records.count = db->records.capacity = rows;
  for (int i = 0; i < rows; i++) {
    PackageRecord &r = db->records.items[i];
    char *name = g_strdup_printf("%s%06d", i % 3 ? "lib" : "tool", i);
    char *description = g_strdup_printf("Package number %d of the benchmark list", i);
    copy_field(r.name, name);
    copy_field(r.version, "1.0");
    copy_field(r.category, sections[i % 8]);
    copy_field(r.description, description);
    r.installed = i % 5 == 0;
    g_free(name);
    g_free(description);
  }
}

double seconds_since(gint64 start) { return double(g_get_monotonic_time() - start) / 1e6; }

}  // namespace

int main(int argc, char **argv) {
  int rows = argc > 1 ? atoi(argv[1]) : 60000;
  if (rows <= 0 || !gtk_init_check(nullptr, nullptr)) {
    fprintf(stderr, "zem-list-bench: needs a display and a positive row count\n");
    return 1;
  }
  PackageDb db;
  fill_table(&db, rows);
  BrowsePage *page = browse_page_new(BROWSE_ALL, 1 | 2, nullptr, nullptr, nullptr);
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_container_add(GTK_CONTAINER(window), browse_page_widget(page));
  gtk_widget_show_all(window);
  gint64 start = g_get_monotonic_time();
  browse_page_set_db(page, &db);
  printf("fill %d rows: %.3f s\n", rows, seconds_since(start));
  start = g_get_monotonic_time();
  browse_page_set_db(page, &db);
  printf("refill %d rows: %.3f s\n", rows, seconds_since(start));
  for (const char *text : {"tool00", "number 1", "zzz", ""}) {
    start = g_get_monotonic_time();
    browse_page_set_search(page, text);
    printf("search '%s' -> %d rows: %.3f s\n", text, browse_page_row_count(page), seconds_since(start));
  }
  gtk_widget_destroy(window);
  pkgdb_reset(&db);
  return 0;
}
