/*
 * Builds one shared home and display on the first gtk_world_ready() call and frees both in gtest's
 * global teardown; gtk_world_home() may be called only between the two.
 */
#include "gtk_world.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>

namespace {

harness::TempHome *home = nullptr;
harness::XDisplay *display = nullptr;

// The display and home go once every test has run (GTK itself stays).
class GtkWorldTeardown : public ::testing::Environment {
 public:
  void TearDown() override {
    delete display;
    display = nullptr;
    delete home;
    home = nullptr;
  }
};
const auto *gtk_world_teardown = ::testing::AddGlobalTestEnvironment(new GtkWorldTeardown);

}  // namespace

void gtk_world_ready() {
  if (display) return;
  home = new harness::TempHome;
  harness::Env env = home->env();
  // GTK reads its environment as it starts, so the variables must be set before gtk_init_check().
  for (const auto &[k, v] : env.vars()) setenv(k.c_str(), v.c_str(), 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  display = new harness::XDisplay;
  display->export_env();
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  g_object_set(gtk_settings_get_default(), "gtk-theme-name", "Adwaita", nullptr);
}

harness::TempHome &gtk_world_home() {
  return *home;
}
