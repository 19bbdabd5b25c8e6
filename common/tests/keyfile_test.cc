#include "glib/keyfile.h"

#include <gtest/gtest.h>

#include "files.h"
#include "harness.h"

TEST(KeyFile, TypedReadsFallBackOnMissingOrMalformed) {
  harness::TempDir d;
  std::string p = d.write("dock.conf", "# comment\n[dock]\nsize=48\nautohide=true\nbad=abc\nname=Dock\n");
  KeyFilePtr kf = keyfile_load(p);
  ASSERT_TRUE(kf);
  EXPECT_EQ(keyfile_int(kf.get(), "dock", "size", 0), 48);
  EXPECT_EQ(keyfile_int(kf.get(), "dock", "bad", 7), 7);
  EXPECT_EQ(keyfile_int(kf.get(), "dock", "missing", 9), 9);
  EXPECT_TRUE(keyfile_bool(kf.get(), "dock", "autohide", false));
  EXPECT_TRUE(keyfile_bool(kf.get(), "dock", "bad", true));
  EXPECT_EQ(keyfile_string(kf.get(), "dock", "name", ""), "Dock");
  EXPECT_EQ(keyfile_string(kf.get(), "nogroup", "name", "def"), "def");
}

TEST(KeyFile, SaveRoundTripKeepsComments) {
  harness::TempDir d;
  std::string p = d.write("panel.conf", "# keep me\n[panel]\nheight=30\n");
  KeyFilePtr kf = keyfile_load(p);
  ASSERT_TRUE(kf);
  g_key_file_set_integer(kf.get(), "panel", "height", 36);
  ASSERT_TRUE(keyfile_save(kf.get(), p));
  std::string text = read_file(p).value();
  EXPECT_NE(text.find("# keep me"), std::string::npos);
  EXPECT_NE(text.find("height=36"), std::string::npos);
}

TEST(KeyFile, MalformedFileIsReported) {
  harness::TempDir d;
  std::string p = d.write("broken.conf", "no group line\n");
  std::string why;
  EXPECT_FALSE(keyfile_load(p, &why));
  EXPECT_FALSE(why.empty());
  EXPECT_FALSE(keyfile_load(d.path() + "/missing.conf"));
}

TEST(KeyFile, OmbelFileFromUserThenSystem) {
  harness::TempHome h;
  setenv("XDG_CONFIG_HOME", h.config().c_str(), 1);
  h.write(".config/ombel/t.conf", "[g]\nk=user\n");
  KeyFilePtr kf = keyfile_load_ombel("t.conf");
  EXPECT_EQ(keyfile_string(kf.get(), "g", "k", ""), "user");
  KeyFilePtr none = keyfile_load_ombel("absent-ombel-file.conf");
  ASSERT_TRUE(none);
  EXPECT_EQ(keyfile_string(none.get(), "g", "k", "fallback"), "fallback");
  unsetenv("XDG_CONFIG_HOME");
}

TEST(KeyFile, LoadForUpdateMovesOnlyABrokenFileAside) {
  struct Case {
    const char *name;
    const char *text;  // null: no file
    const char *old_bad;
    bool moved;
    const char *value;  // [g] k once loaded
  };
  const Case cases[] = {
      {"missing", nullptr, nullptr, false, ""},
      {"valid", "# c\n[g]\nk=v\n", "older", false, "v"},
      {"junk line among keys", "[g]\nk=v\njunk here\nl=w\n", nullptr, true, ""},
      {"older .bad replaced", "no group\n", "older", true, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    harness::TempDir d;
    std::string p = d.path() + "/x.conf", bad = p + ".bad";
    if (c.text) d.write("x.conf", c.text);
    if (c.old_bad) d.write("x.conf.bad", c.old_bad);
    KeyFilePtr kf = keyfile_load_for_update(p);
    ASSERT_TRUE(kf);
    EXPECT_EQ(keyfile_string(kf.get(), "g", "k", ""), c.value);
    if (c.moved) {
      EXPECT_EQ(read_file(bad).value_or(""), c.text);
      EXPECT_FALSE(read_file(p));
    } else {
      EXPECT_EQ(read_file(bad).value_or(""), c.old_bad ? c.old_bad : "");
      EXPECT_EQ(read_file(p).value_or(""), c.text ? c.text : "");
    }
  }
}
