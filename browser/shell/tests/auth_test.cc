// Logins: the store, the challenge reader, the page about:auth and its form.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "net.h"
#include "settings.h"

namespace {

bool stored(const char *url, int private_) {
  char origin[300];
  if (url_origin(url, origin) != 0) return false;
  pthread_mutex_lock(&login_mutex);
  bool found = auth_lookup(origin, private_) != nullptr;
  pthread_mutex_unlock(&login_mutex);
  return found;
}

struct LoginStore : ::testing::Test {
  void SetUp() override {
    net_auth_clear(0);
    net_auth_clear(1);
  }
  void TearDown() override { SetUp(); }
};

TEST_F(LoginStore, SeventeenthOriginPushesOutTheOldest) {
  for (int i = 0; i < 17; ++i)
    ASSERT_EQ(net_auth_set(("http://h" + std::to_string(i) + ".test/").c_str(), "u", "p", 0), 0);
  EXPECT_FALSE(stored("http://h0.test/", 0));
  EXPECT_TRUE(stored("http://h1.test/", 0));
  EXPECT_TRUE(stored("http://h16.test/", 0));
  ASSERT_EQ(net_auth_set("http://h1.test/other", "u2", "p", 0), 0);  // in place: nothing pushed out
  EXPECT_TRUE(stored("http://h2.test/", 0));
  EXPECT_EQ(net_auth_set("http://h1.test/", "a:b", "p", 0), -1);
}

TEST_F(LoginStore, PrivateAndNormalApart) {
  ASSERT_EQ(net_auth_set("https://s.test/", "u", "p", 0), 0);
  ASSERT_EQ(net_auth_set("https://s.test/", "u", "p", 2), 0);
  net_auth_clear(0);
  EXPECT_FALSE(stored("https://s.test/", 0));
  EXPECT_TRUE(stored("https://s.test/", 1));
  net_auth_forget("https://s.test/x", 2);
  EXPECT_FALSE(stored("https://s.test/", 1));
}

TEST(BasicChallenge, RealmsAndSchemes) {
  const struct {
    const char *headers;
    int found;
    const char *realm;
  } cases[] = {
      {"www-authenticate: Digest realm=\"A\", Basic realm=\"B\"\r\n", 1, "B"},
      {"www-authenticate: Digest realm=\"A\", nonce=\"basic\"\r\n", 0, ""},
      {"www-authenticate: Digest realm=\"A\"\r\nwww-authenticate: basic realm=bare, x\r\n", 1, "bare"},
      {"www-authenticate: Basic realm=\"a\tb\"\r\n", 1, "a b"},
      {"www-authenticate: Basic\r\n", 1, ""},
      {"www-authenticate: Basicx realm=\"x\"\r\n", 0, ""},
      {"x-www-authenticate: Basic realm=\"x\"\r\n", 0, ""},
      {"www-authenticate: Basic realm=\"unclosed\r\nnext: y\r\n", 1, "unclosed"},
  };
  for (const auto &c : cases) {
    char realm[64] = "junk";
    EXPECT_EQ(net_auth_basic(c.headers, realm, sizeof realm), c.found) << c.headers;
    EXPECT_STREQ(realm, c.realm) << c.headers;
  }
  char small[4];
  EXPECT_EQ(net_auth_basic("www-authenticate: Basic realm=\"longer\"\r\n", small, sizeof small), 1);
  EXPECT_STREQ(small, "lon");
}

TEST(LoginPage, ByteForByte) {
  char *page = auth_page("http://example.test/a?b", "Test <Realm>", "Wrong user name or password.");
  std::string want =
      std::string("<!DOCTYPE html><html><head><meta charset=utf-8><title>Log in</title>") + settings_style +
      "</head><body><main><h1>Log in</h1><p class=said>Wrong user name or password.</p>"
      "<section><p><b>example.test</b> asks for a user name and a password.</p>"
      "<p class=hint>The server says: <code>Test &lt;Realm&gt;</code></p>"
      "<p class=said>This connection is not encrypted: the password goes over the network as it "
      "is.</p>"
      "<form method=post action=\"about:auth\"><p><label>User name<input type=text name=user>"
      "</label></p><p><label>Password<input type=password name=password></label></p><p>"
      "<button class=go type=submit name=login value=1>Log in</button> <button type=submit "
      "name=cancel value=1>Cancel</button></p></form></section><p class=hint>Kept in memory until "
      "the browser closes, sent to this server only.</p></main></body></html>";
  EXPECT_EQ(page, want);
  free(page);
}

TEST(LoginPage, WarningOnlyForPlainHttpToOtherHosts) {
  const struct {
    const char *url;
    bool warned;
  } cases[] = {{"http://example.test/", true},   {"HTTP://example.test/", true},
               {"https://example.test/", false}, {"http://localhost:8080/", false},
               {"http://LOCALHOST/", false},     {"http://127.0.0.1:99/", false},
               {"http://127./", true},           {"http://127/", true},
               {"http://localhost.test/", true}};
  for (const auto &c : cases) {
    char *page = auth_page(c.url, "", nullptr);
    EXPECT_EQ(std::string(page).find("not encrypted") != std::string::npos, c.warned) << c.url;
    EXPECT_EQ(std::string(page).find("server says"), std::string::npos);
    free(page);
  }
  char *none = auth_page(nullptr, "", nullptr);
  EXPECT_NE(std::string(none).find("<p>No page is asking for a login.</p></main>"), std::string::npos);
  free(none);
}

TEST(LoginForm, Fields) {
  const struct {
    const char *body;
    int result;
    const char *user, *password;
  } cases[] = {
      {"user=a+b%21&password=p%3Dq&login=1", 1, "a b!", "p=q"},
      {"user=a&password=p&cancel=1", 0, nullptr, nullptr},
      {"cancel", 0, nullptr, nullptr},
      {"user=a&login=1", -1, nullptr, nullptr},
      {"password=p", -1, nullptr, nullptr},
      {"user=first&user=second&password&x=y", 1, "first", ""},
      {"", -1, nullptr, nullptr},
  };
  for (const auto &c : cases) {
    char *user = reinterpret_cast<char *>(1), *password = reinterpret_cast<char *>(1);
    EXPECT_EQ(auth_form(c.body, &user, &password), c.result) << c.body;
    if (c.user) {
      EXPECT_STREQ(user, c.user);
      EXPECT_STREQ(password, c.password);
    } else {
      EXPECT_EQ(user, nullptr);
      EXPECT_EQ(password, nullptr);
    }
    free(user);
    free(password);
  }
}

TEST(LoginPage, Address) {
  EXPECT_EQ(auth_url("about:auth"), 1);
  EXPECT_EQ(auth_url("ABOUT:AUTH?x"), 1);
  EXPECT_EQ(auth_url("about:auth#y"), 1);
  EXPECT_EQ(auth_url("about:author"), 0);
  EXPECT_EQ(auth_url("about:aut"), 0);
}

}  // namespace
