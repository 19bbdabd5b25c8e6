// Runs the queries with the built-in path table (the fixed system paths) and
// prints what they gave, one fact a line. Tests run it inside a mount
// namespace that puts fakes and a fixture database at those paths.
#include <glib.h>

#include <cstdio>

#include <cstring>

#include "pkgdb.h"
#include "web-open.h"

namespace {

struct Probe {
  PackageDb db;
  GMainLoop *loop;
};

void on_updates(UpdateCheck *check, gboolean success, gpointer data);

void on_loaded(PackageDb *db, gboolean success, gpointer data) {
  printf("load %d records %d mirror %d installed %d apps %d featured %d\n", success, db->records.count,
         db->mirror_count, db->installed_count, pkgdb_app_count(db), pkgdb_featured_count(db));
  updates_check_async(on_updates, data);
}

void on_updates(UpdateCheck *check, gboolean success, gpointer data) {
  auto *p = static_cast<Probe *>(data);
  printf("updates %d upgradable %d held %d\n", success, check ? check->upgradable : -1,
         check ? check->held_back : -1);
  pkgdb_set_updates(&p->db, check);
  g_main_loop_quit(p->loop);
}

void print_readers(const char *name) {
  PackageDetails d;
  pkg_read_details(name, &d);
  char *text = pkg_read_description(name);
  char **files = pkg_read_file_list(name);
  printf("details %s found %d site %s size %s\n", name, d.found, d.web_site, d.size);
  printf("description %s %s\n", name, text ? text : "(none)");
  for (char **f = files; f && *f; f++) printf("file %s %s\n", name, *f);
  g_free(text);
  g_strfreev(files);
}

}  // namespace

int main(int argc, char **argv) {
  // --open-uri ADDRESS: the opener's result, as a number.
  if (argc == 3 && strcmp(argv[1], "--open-uri") == 0) {
    printf("open %d\n", open_uri_as_user(argv[2]));
    return 0;
  }
  Probe p;
  pkgdb_init(&p.db);
  p.loop = g_main_loop_new(nullptr, FALSE);
  pkgdb_load_async(&p.db, on_loaded, &p);
  g_main_loop_run(p.loop);
  for (int i = 1; i < argc; i++) print_readers(argv[i]);
  g_main_loop_unref(p.loop);
  pkgdb_reset(&p.db);
  return 0;
}
