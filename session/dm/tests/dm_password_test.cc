#include <gtest/gtest.h>
#include <sys/stat.h>

#include "dm_password.h"
#include "harness.h"

namespace {

struct Hashes {
  std::string sha512, yescrypt;
};

const Hashes &hashes() {
  static const Hashes h{harness::password_hash("sha512", "s3cret pass"),
                        harness::password_hash("yescrypt", "s3cret pass")};
  return h;
}

// check_password reads the real databases: run it in a namespace over
// fixture /etc/passwd and /etc/shadow.
TEST(DmCheckPassword, LooksUpShadowThenPasswd) {
  if (!harness::is_root()) GTEST_SKIP() << "needs root for the mount namespace";
  const Hashes &h = hashes();
  if (h.sha512.empty() || h.yescrypt.empty()) GTEST_SKIP() << "openssl or mkpasswd (package whois) missing";
  harness::TempDir dir;
  std::string passwd = dir.write("passwd",
                                 "root:x:0:0:root:/root:/bin/sh\n"
                                 "alice:x:1001:1001::/home/alice:/bin/sh\n"
                                 "bob:x:1002:1002::/home/bob:/bin/sh\n"
                                 "carol:x:1003:1003::/home/carol:/bin/sh\n"
                                 "dave:x:1004:1004::/home/dave:/bin/sh\n"
                                 "erin:x:1005:1005::/home/erin:/bin/sh\n"
                                 "frank:" +
                                     h.sha512 +
                                     ":1006:1006::/home/frank:/bin/sh\n"
                                     "ghost:x:1007:1007::/home/ghost:/bin/sh\n");
  std::string shadow = dir.write("shadow",
                                 "root:*:19000:0:99999:7:::\n"
                                 "alice:" +
                                     h.sha512 +
                                     ":19000:0:99999:7:::\n"
                                     "bob:" +
                                     h.yescrypt +
                                     ":19000:0:99999:7:::\n"
                                     "carol::19000:0:99999:7:::\n"
                                     "dave:!" +
                                     h.sha512 +
                                     ":19000:0:99999:7:::\n"
                                     "erin:*:19000:0:99999:7:::\n"
                                     "nobodyhere:" +
                                     h.sha512 + ":19000:0:99999:7:::\n",
                                 0600);
  harness::MountNamespace ns;
  ns.bind(passwd, "/etc/passwd").bind(shadow, "/etc/shadow");
  struct Case {
    const char *user, *password;
    bool match;
  };
  const Case cases[] = {
      {"alice", "s3cret pass", true},
      {"alice", "wrong", false},
      {"bob", "s3cret pass", true},
      {"bob", "", false},
      {"carol", "", true},
      {"carol", "typed anyway", true},
      {"dave", "s3cret pass", false},
      {"erin", "", false},
      // No shadow entry: the password database's own field.
      {"frank", "s3cret pass", true},
      {"frank", "nope", false},
      // Only "x" in passwd and no shadow line: no hash to match.
      {"ghost", "x", false},
      // In shadow but not in passwd, and not at all.
      {"nobodyhere", "s3cret pass", false},
      {"mallory", "", false},
  };
  std::string driver = harness::build_dir() + "/tests/dm_test_driver";
  for (const Case &c : cases) {
    harness::RunOptions opts;
    opts.stdin_data = std::string(c.password) + "\n";
    harness::RunResult r = ns.run({driver, "check-password", c.user}, opts);
    ASSERT_TRUE(r.exited(0)) << r.err;
    EXPECT_EQ(r.out, c.match ? "yes\n" : "no\n") << c.user << " / " << c.password;
  }
}

}  // namespace
