// Helpers of the zem-gui core tests: the main loop, the path table and the
// scripted fakes.
#pragma once

#include <glib.h>

#include <fstream>
#include <functional>
#include <string>

#include <algorithm>
#include <cstring>
#include <vector>

#include "harness.h"
#include "pkgdb.h"
#include "text-cut.h"
#include "zem-paths.h"

// Iterates the default main context until done() holds or ms pass.
inline bool loop_until(const std::function<bool()> &done, int ms = 10000) {
  gint64 end = g_get_monotonic_time() + gint64(ms) * 1000;
  while (!done()) {
    if (g_get_monotonic_time() > end) return false;
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
  return true;
}

// Runs the main loop for ms, whatever happens.
inline void loop_for(int ms) {
  loop_until([] { return false; }, ms);
}

inline std::string fake_path(const std::string &name) {
  return std::string(ZEM_TEST_FAKES) + "/" + name;
}

inline std::string slurp_file(const std::string &path) {
  std::ifstream f(path);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

inline void write_file(const std::string &path, const std::string &content) {
  std::ofstream(path) << content;
}

// Puts the path table back when a test ends.
class PathsGuard {
 public:
  PathsGuard() : saved_(zem_paths()) {}
  ~PathsGuard() { zem_paths() = saved_; }

 private:
  ZemPaths saved_;
};

// A fake of the listing tool (and of the upgrade tool) in a fakes folder,
// named by the path table; rows go into files beside it.
class FakeBackend {
 public:
  FakeBackend() {
    fakes_.add_script("zem-ls", slurp_file(fake_path("zem-ls")));
    fakes_.add_script("zem-up", slurp_file(fake_path("zem-up")));
    zem_paths().list_tool = fakes_.dir() + "/zem-ls";
    zem_paths().upgrade_tool = fakes_.dir() + "/zem-up";
  }
  // form: mirror, installed, apps, featured, files-NAME, check, help.
  void answer(const std::string &form, const std::string &rows, int status = 0) {
    const char *ext = form == "check" || form == "help" ? ".out" : ".rows";
    write_file(fakes_.dir() + "/" + form + ext, rows);
    write_file(fakes_.dir() + "/" + form + ".status", std::to_string(status));
  }
  harness::FakeCommands &fakes() { return fakes_; }

 private:
  PathsGuard guard_;
  harness::FakeCommands fakes_;
};

// A package table built from records (sorted here), an update check and
// application entries.
class Table {
 public:
  Table(std::vector<PackageRecord> records, const char *check = nullptr,
        std::vector<const char *> apps = {}) {
    pkgdb_init(&db);
    std::sort(records.begin(), records.end(), [](const PackageRecord &a, const PackageRecord &b) {
      return pkg_name_compare(a.name, b.name) < 0;
    });
    db.records.items =
        static_cast<PackageRecord *>(g_memdup2(records.data(), records.size() * sizeof records[0]));
    db.records.count = db.records.capacity = static_cast<int32_t>(records.size());
    for (const PackageRecord &r : records) db.installed_count += r.installed != 0;
    if (check) pkgdb_set_updates(&db, update_check_parse(check, strlen(check)));
    for (const char *package : apps) {
      AppEntry e{g_strdup(package), g_strdup(package), g_strdup(""), 0};
      g_array_append_val(db.apps, e);
      g_hash_table_insert(db.app_index, g_strdup(package), GINT_TO_POINTER(db.apps->len));
    }
  }
  ~Table() { pkgdb_reset(&db); }
  PackageDb db;
};

inline PackageRecord rec(const char *name, const char *category, int installed,
                         const char *description = "a package") {
  PackageRecord r{};
  copy_field(r.name, name);
  copy_field(r.version, "1.0");
  copy_field(r.category, category);
  copy_field(r.description, description);
  r.installed = installed;
  return r;
}
