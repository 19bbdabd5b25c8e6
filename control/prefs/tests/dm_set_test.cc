// ombel-prefs --dm-set: the automatic-login keys of /etc/ombel/dm.conf,
// with a fixture password database.
#include <gtest/gtest.h>

#include "prefs_world.h"

using namespace harness;

namespace {

// The fixture mixes comment lines, the two keys the tool may write and a vt key it refuses, so one
// text can show both what changes and what must survive.
const char kDmConf[] =
    "# The login manager\n[dm]\n# automatic login\nautologin-user=old\nautologin-session=x11/old\nvt=7\n";

class DmSet : public ::testing::Test, public PrefsWorld {
 protected:
  // The whole etc_ folder stands in for /etc/ombel, while just the one passwd file covers
  // /etc/passwd. conf() therefore reads from outside the namespace what the tool wrote inside it.
  DmSet() {
    etc_.write("dm.conf", kDmConf);
    passwd_.write("passwd",
                  "root:x:0:0:root:/root:/bin/sh\ndaemon:x:1:1:daemon:/usr/sbin:/usr/sbin/nologin\n"
                  "tester:x:1000:1000:Tester:/home/tester:/bin/sh\n");
    ns.bind(etc_.path(), "/etc/ombel").bind(passwd_.path() + "/passwd", "/etc/passwd");
  }
  RunResult dm_set(std::vector<std::string> args) const {
    args.insert(args.begin(), {bin_path("ombel-prefs"), "--dm-set"});
    return run(args, env());
  }
  std::string conf() const { return read_file(etc_.path() + "/dm.conf").value_or("<missing>"); }

  TempDir etc_, passwd_;
};

TEST_F(DmSet, WritesTheAcceptedKeysAndKeepsComments) {
  if (!is_root()) GTEST_SKIP() << "needs root";
  RunResult r = dm_set({"autologin-user=tester", "autologin-session=x11/ombel"});
  EXPECT_TRUE(r.exited(0)) << r.err;
  EXPECT_EQ(r.err, "");
  std::string text = conf();
  for (const char *line : {"# The login manager\n", "# automatic login\nautologin-user=tester\n",
                           "\nautologin-session=x11/ombel\n", "\nvt=7\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << " in " << text;
  // This call works on the file the first one wrote. An empty value clears the user but keeps the
  // key's line.
  r = dm_set({"autologin-user="});
  EXPECT_TRUE(r.exited(0)) << r.err;
  EXPECT_NE(conf().find("\nautologin-user=\n"), std::string::npos) << conf();
}

TEST_F(DmSet, RefusesTheFirstBadArgumentWithoutWriting) {
  if (!is_root()) GTEST_SKIP() << "needs root";
  // In order: an account with a nologin shell, a name absent from the passwd fixture, a key that
  // may not be written, a session with a space, and a key without "=".
  for (const char *bad : {"autologin-user=daemon", "autologin-user=nobody-here", "vt=8", "autologin-session=x11/a b",
                          "autologin-session"}) {
    // A good argument comes first, so a tool that wrote while still checking would change the
    // session and fail the comparison with kDmConf.
    RunResult r = dm_set({"autologin-session=x11/ombel", bad});
    EXPECT_TRUE(r.exited(2)) << bad;
    EXPECT_EQ(r.err, std::string("ombel-prefs: refused: ") + bad + "\n");
    EXPECT_EQ(conf(), kDmConf);
  }
}

TEST_F(DmSet, NeedsRootAndTheFile) {
  if (!is_root()) GTEST_SKIP() << "needs root";
  RunOptions o;
  o.env = env();
  RunResult r = run_as_nobody({bin_path("ombel-prefs"), "--dm-set", "autologin-user="}, o);
  EXPECT_TRUE(r.exited(1));
  EXPECT_EQ(r.err, "");
  TempDir empty;
  MountNamespace bare;
  // Binding an empty folder hides any dm.conf of the host, so the read is sure to fail.
  bare.bind(empty.path(), "/etc/ombel");
  r = bare.run({bin_path("ombel-prefs"), "--dm-set", "autologin-user="}, o);
  EXPECT_TRUE(r.exited(1));
  EXPECT_EQ(r.err, "ombel-prefs: cannot read /etc/ombel/dm.conf\n");
}

}  // namespace

namespace {

TEST(PrefsAutostart, EntryAppliesTheInputSettings) {
  std::string path = share_path("autostart/ombel-prefs-apply.desktop");
  std::string text = read_file(path).value_or("");
  EXPECT_NE(text.find("\nExec=ombel-prefs --apply\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nOnlyShowIn=Ombel;\n"), std::string::npos) << text;
  auto problems = desktop_entry_problems(path);
  // No value means the validator could not run, whereas an empty list means it found nothing. The
  // text checks above come first so that they run either way.
  if (!problems) GTEST_SKIP() << "desktop-file-validate missing";
  for (const std::string &line : *problems) ADD_FAILURE() << line;
}

}  // namespace
