/*
 * Writes a fixed set of desktop entries into a temporary folder on first use and points the XDG
 * variables at it, so GIO sees these applications instead of the machine's own.
 */
#include "fixture_apps.h"

#include <cstdlib>
#include <string>

#include "harness.h"

namespace {

struct Entry {
  const char *file, *body;
};
// Exec programs must exist, or GIO leaves the entry out.
const Entry entries[] = {
    {"webby.desktop", "Name=Webby Browser\nExec=cat %u\nStartupWMClass=WebbyWin\n"},
    {"runner.desktop", "Name=Script Runner\nExec=sh -c true\n"},
    {"hidden-tool.desktop", "Name=Hidden Tool\nExec=yes\nNoDisplay=true\n"},
    {"shared-hidden.desktop", "Name=Hidden Share\nExec=tail\nNoDisplay=true\nStartupWMClass=Sharedwin\n"},
    {"sharedwin.desktop", "Name=Shared\nExec=true\nComment=The shown one\n"},
    {"viewer-one-long.desktop", "Name=Viewer One\nExec=sleep\n"},
    {"vw.desktop", "Name=Viewer Two\nExec=tac\n"},
    {"abc.desktop", "Name=Abc Def\nExec=head\n"},
};


// The static pointer makes the folder once, and both public functions share it for the rest of the
// process.
harness::TempDir *fixture_folder() {
  static harness::TempDir *dir = [] {
    auto *d = new harness::TempDir("ombel-mon-apps");
    for (const Entry &e : entries)
      d->write(std::string("data/applications/") + e.file, std::string("[Desktop Entry]\nType=Application\n") + e.body);
    // Creates an otherwise empty home folder, so no user entries join the fixture ones.
    d->write("home/.keep", "");
    return d;
  }();
  return dir;
}

}  // namespace

const char *fixture_apps_data() {
  // Static, because callers keep the pointer returned by c_str.
  static std::string data = fixture_folder()->path() + "/data";
  return data.c_str();
}

const char *fixture_apps_dir() {
  setenv("XDG_DATA_DIRS", fixture_apps_data(), 1);
  setenv("XDG_DATA_HOME", (fixture_folder()->path() + "/home").c_str(), 1);
  return fixture_apps_data();
}
