#include "password.h"

#include <gtest/gtest.h>

#include "harness.h"

TEST(PasswordHashMatches, RealHashesAndSpecialFields) {
  std::string sha512 = harness::password_hash("sha512", "s3cret pass");
  std::string yescrypt = harness::password_hash("yescrypt", "s3cret pass");
  if (sha512.empty() || yescrypt.empty()) GTEST_SKIP() << "openssl or mkpasswd (package whois) missing";
  ASSERT_EQ(sha512.rfind("$6$", 0), 0u) << sha512;
  ASSERT_EQ(yescrypt.rfind("$y$", 0), 0u) << yescrypt;
  struct Case {
    std::string hash;
    const char *password;
    bool match;
  };
  const Case cases[] = {
      {sha512, "s3cret pass", true},
      {sha512, "s3cret pas", false},
      {sha512, "", false},
      {sha512, nullptr, false},
      {yescrypt, "s3cret pass", true},
      {yescrypt, "S3cret pass", false},
      // Empty hash: no password is required, whatever is typed.
      {"", "", true},
      {"", "anything", true},
      // Locked accounts never match, not even with the right password.
      {"!" + sha512, "s3cret pass", false},
      {"!", "", false},
      {"*", "", false},
      {"*" + yescrypt, "s3cret pass", false},
      // crypt fails on these (null or a failure token): no match.
      {"x", "x", false},
      {"$6$", "", false},
      {"$unknown$salt$hash", "s3cret pass", false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(password_hash_matches(c.hash.c_str(), c.password), c.match)
        << c.hash << " / " << (c.password ? c.password : "(null)");
  EXPECT_FALSE(password_hash_matches(nullptr, "s3cret pass"));
}
