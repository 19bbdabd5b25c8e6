// App keys over the fixture desktop entries.
#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>

#include <set>

#include "appkeys.h"
#include "fixture_apps.h"

namespace {

std::string id_of(const AppKeys &k, const char *key) {
  GAppInfo *info = app_keys_lookup(k, key);
  return info && g_app_info_get_id(info) ? g_app_info_get_id(info) : "";
}

TEST(AppKeys, KeysOfTheFixtureEntries) {
  fixture_apps_dir();
  GList *infos = g_app_info_get_all();
  ASSERT_EQ(g_list_length(infos), 8u);
  AppKeys k;
  app_keys_build(&k, infos);
  g_list_free_full(infos, g_object_unref);
  std::set<std::string> keys;
  for (const auto &[key, info] : k.keys) keys.insert(key);
  const std::set<std::string> expected = {
      "cat",  "webby", "webbywin",     "runner", "script",          "hidden-tool", "shared-hidden", "sharedwin", "true",
      "shared", "sleep", "viewer-one-long", "viewer", "tac", "vw", "head", "abc"};
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(id_of(k, "sh"), "");  // an interpreter is nobody's key
  EXPECT_EQ(id_of(k, "yes"), "");  // hidden entries give no executable key
  EXPECT_EQ(id_of(k, "sharedwin"), "sharedwin.desktop");  // the shown entry replaces the hidden one
  EXPECT_EQ(id_of(k, "viewer"), "vw.desktop");  // the shorter id wins the name word
  EXPECT_EQ(id_of(k, "script"), "runner.desktop");
  EXPECT_EQ(id_of(k, "webbywin"), "webby.desktop");
}

}  // namespace
