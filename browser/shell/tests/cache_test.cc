// The HTTP cache: dates, lifetimes, what is stored, eviction, and the
// client's use of it against nginx.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cache.h"
#include "fetch_helpers.h"

using namespace fetch_test;

namespace {

time_t fixed_now;
time_t fixed_clock() {
  return fixed_now;
}
int64_t fixed_memory_size = -1;
int64_t fixed_memory() {
  return fixed_memory_size;
}

constexpr time_t nov_1994 = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT

struct CacheTest : ::testing::Test {
  time_t (*saved_clock)(void) = cache_clock;
  int64_t (*saved_memory)(void) = cache_memory;
  void SetUp() override {
    cache_reset();
    fixed_now = nov_1994;
    fixed_memory_size = -1;
    cache_clock = fixed_clock;
    cache_memory = fixed_memory;
  }
  void TearDown() override {
    cache_reset();
    cache_clock = saved_clock;
    cache_memory = saved_memory;
  }
};

// An answer as the HTTP client leaves it: lower-case header lines.
struct Answer {
  NetResponse r{};
  std::string body;
  Answer(const std::string &headers, std::string b = "body", int status = 200) : body(std::move(b)) {
    r.status = status;
    r.headers = headers.empty() ? nullptr : strdup(headers.c_str());
    r.body = strdup(body.c_str());
    r.len = body.size();
    r.addr_class = NET_THIS_MACHINE;
    strcpy(r.content_type, "text/plain");
  }
  ~Answer() { response_free(&r); }
};

int get(const char *key, int level = NET_THIS_MACHINE, int force = 0, std::string *validators = nullptr,
        std::string *body = nullptr) {
  NetResponse r{};
  char v[256];
  int rc = cache_get(key, force, level, &r, v, sizeof v);
  if (validators) *validators = v;
  if (body && r.body) *body = std::string(r.body, r.len);
  response_free(&r);
  return rc;
}

TEST(HttpDate, LayoutsRangesAndTheSixthNumber) {
  const struct {
    const char *value;
    time_t want;
  } cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", nov_1994},
      {"Sunday, 06-Nov-94 08:49:37 GMT", nov_1994},
      {"Sun Nov  6 08:49:37 1994", nov_1994},
      {"sun, 06 NOV 1994 08:49:37 gmt", nov_1994},
      {"Thu, 01 Jan 70 00:00:00 GMT", 0},
      {"Tue, 01 Jan 69 00:00:00 GMT", 3124224000},
      {"Sun, 06 Nov 1994 08:49:37 +0000", -1},
      {"Sun, 06 Nov 1994 08:49:60 GMT", nov_1994 + 23},
      {"Sun, 06 Nov 1994 08:49:61 GMT", -1},
      {"Sun, 06 Nov 1994 08:60:37 GMT", -1},
      {"Sun, 06 Nov 1994 24:49:37 GMT", -1},
      {"Sun, 00 Nov 1994 08:49:37 GMT", -1},
      {"Sun, 32 Nov 1994 08:49:37 GMT", -1},
      {"Sun, 06 Nox 1994 08:49:37 GMT", -1},
      {"Sun, 06 Nov 1994 08:49 GMT", -1},
      {"Sun, 06 Nov 99999999999999999999 08:49:37 GMT", 67767976228726177},
  };
  for (const auto &c : cases) {
    std::string h = std::string("x: 1\r\ndate: ") + c.value + "\r\n";
    EXPECT_EQ(http_date_parse(h.c_str(), "date"), c.want) << c.value;
  }
  EXPECT_EQ(http_date_parse("Date: Sun, 06 Nov 1994 08:49:37 GMT\r\n", "date"), -1);  // names are lower case
  EXPECT_EQ(http_date_parse(nullptr, "date"), -1);
}

TEST(CacheLifetime, EachRule) {
  const time_t now = nov_1994;
  const std::string date = "date: Sun, 06 Nov 1994 08:49:37 GMT\r\n";
  const struct {
    std::string h, e;
    time_t request_time;
    long want;
  } cases[] = {
      {date + "expires: Sun, 06 Nov 1994 08:00:00 GMT\r\n", "", now, 0},
      {date + "expires: Sun, 06 Nov 1994 09:49:37 GMT\r\n", "", now, 3600},
      {date + "expires: never\r\n", "", now, 0},
      {date + "last-modified: Thu, 27 Oct 1994 08:49:37 GMT\r\n", "", now, 86400},
      {date + "last-modified: Wed, 02 Nov 1994 08:49:37 GMT\r\n", "", now, 34560},
      {date + "last-modified: Mon, 07 Nov 1994 08:49:37 GMT\r\n", "", now, 0},
      {date + "cache-control: public, no-store\r\n", "", now, -1},
      {date + "cache-control: max-age=60\r\nage: 10\r\n", "", now, 50},
      {date + "cache-control: max-age=\"30\"\r\n", "", now, 30},
      {date + "cache-control: max-age=60\r\n", "", now + 20, 40},
      {date + "cache-control: max-age=60\r\nage: 5\r\n", "", now + 20, 40},
      {date + "cache-control: max-age=60\r\nage: 70\r\n", "", now, 0},
      {date + "cache-control: no-cache, max-age=60\r\n", "", now, 0},
      {date + "cache-control: private\r\nexpires: Sun, 06 Nov 1994 09:49:37 GMT\r\n", "", now, 3600},
      {date + "cache-control: x-max-age=5, max-age=7\r\n", "", now, 7},
      {date + "cache-control: max-age=99999999999999999999\r\n", "", now, 2147483647},
      {date + "cache-control: max-age=60\r\nage: 99999999999999999999\r\n", "", now, 0},
      // H before E: H's own lines win, E fills what H lacks.
      {date + "cache-control: max-age=5\r\n", "cache-control: max-age=100\r\n", now, 5},
      {date, "cache-control: max-age=100\r\n", now, 100},
      {"", "cache-control: no-store\r\n", now, -1},
      {"cache-control: max-age=100\r\n", "date: Sun, 06 Nov 1994 08:48:37 GMT\r\n", now, 40},
      {"expires: Sun, 06 Nov 1994 09:49:37 GMT\r\n", date + "expires: Sun, 06 Nov 1994 08:59:37 GMT\r\n", now,
       3600},
      // A numeric zone does not parse: now stands in for the date.
      {"date: Sun, 06 Nov 1994 08:00:00 +0000\r\ncache-control: max-age=60\r\n", "", now, 60},
  };
  for (const auto &c : cases)
    EXPECT_EQ(cache_lifetime(c.h.c_str(), c.e.empty() ? nullptr : c.e.c_str(), c.request_time, now), c.want)
        << c.h << "|" << c.e;
}

TEST_F(CacheTest, WhatQualifies) {
  const struct {
    std::string headers;
    int status, login_sent;
    bool stored;
  } cases[] = {
      {"cache-control: max-age=60\r\n", 200, 0, true},
      {"cache-control: max-age=60\r\n", 203, 0, false},
      {"", 200, 0, false},
      {"cache-control: max-age=60\r\n", 200, 1, false},
      {"cache-control: max-age=60\r\nset-cookie: a=1\r\n", 200, 0, false},
      {"cache-control: max-age=60\r\nvary: Cookie\r\n", 200, 0, false},
      {"cache-control: max-age=60\r\nvary: *\r\n", 200, 0, false},
      {"cache-control: max-age=60\r\nvary: Accept-Encoding, ,user-agent\r\nvary: accept-language\r\n", 200, 0,
       true},
      {"cache-control: max-age=60\r\nvary: accept-encoding\r\nvary: origin\r\n", 200, 0, false},
      {"cache-control: no-store\r\n", 200, 0, false},
      {"cache-control: max-age=0\r\n", 200, 0, false},
      {"cache-control: max-age=0\r\netag: \"e\"\r\n", 200, 0, true},
      {"cache-control: no-cache\r\nlast-modified: Sun, 06 Nov 1994 08:49:37 GMT\r\n", 200, 0, true},
      {"cache-control: private, max-age=60\r\n", 200, 0, true},
  };
  int n = 0;
  for (const auto &c : cases) {
    std::string key = "http://o:80 http://o/" + std::to_string(n++);
    Answer a(c.headers, "body", c.status);
    a.r.login_sent = c.login_sent;
    cache_put(key.c_str(), &a.r, fixed_now);
    EXPECT_EQ(get(key.c_str()) != 0, c.stored) << c.headers << c.status << c.login_sent;
  }
}

TEST_F(CacheTest, BudgetFromTheMemorySize) {
  const struct {
    int64_t memory;
    size_t budget;
  } cases[] = {{-1, 0x800000},
               {64 << 20, 0x800000},
               {1LL << 30, 0x1000000},
               {0x10000003FLL, 0x4000000},
               {0x100000040LL, 0x4000000},
               {1LL << 40, 0x4000000}};
  for (const auto &c : cases) {
    cache_reset();
    fixed_memory_size = c.memory;
    Answer fits("cache-control: max-age=60\r\n", std::string(c.budget / 4, 'x'));
    Answer over("cache-control: max-age=60\r\n", std::string(c.budget / 4 + 1, 'x'));
    cache_put("o a", &fits.r, fixed_now);
    cache_put("o b", &over.r, fixed_now);
    EXPECT_EQ(get("o a"), 1) << c.memory;
    EXPECT_EQ(get("o b"), 0) << c.memory;
  }
}

TEST_F(CacheTest, LeastRecentlyUsedGoesFirst) {
  const std::string quarter(0x200000, 'q');  // four of them and their keys pass 8 MiB
  Answer a("cache-control: max-age=60\r\n", quarter);
  for (const char *key : {"o a", "o b", "o c"}) cache_put(key, &a.r, fixed_now);
  EXPECT_EQ(get("o a"), 1);
  cache_put("o d", &a.r, fixed_now);
  EXPECT_EQ(get("o b"), 0);
  EXPECT_EQ(get("o a"), 1);
  EXPECT_EQ(get("o c"), 1);
  EXPECT_EQ(get("o d"), 1);
  uint64_t bytes = 0;
  cache_stats(nullptr, nullptr, nullptr, &bytes);
  EXPECT_EQ(bytes, 3 * (quarter.size() + 3 + strlen("cache-control: max-age=60\r\n") + 272));
  cache_put("o a", &a.r, fixed_now);  // the same key replaces its entry
  cache_stats(nullptr, nullptr, nullptr, &bytes);
  EXPECT_EQ(bytes, 3 * (quarter.size() + 3 + strlen("cache-control: max-age=60\r\n") + 272));
}

TEST_F(CacheTest, ClassFreshnessValidatorsAndStats) {
  Answer local(
      "cache-control: max-age=60\r\netag: \"v1\"\r\nlast-modified: Sun, 06 Nov 1994 08:49:37 GMT\r\n",
      "local");
  local.r.addr_class = NET_LOCAL;
  cache_put("o local", &local.r, fixed_now);
  EXPECT_EQ(get("o local", NET_PUBLIC), 0);
  std::string body;
  EXPECT_EQ(get("o local", NET_LOCAL, 0, nullptr, &body), 1);
  EXPECT_EQ(body, "local");

  std::string v;
  EXPECT_EQ(get("o local", NET_LOCAL, 1, &v), 2);  // forced
  EXPECT_EQ(v, "If-None-Match: \"v1\"\r\nIf-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT\r\n");
  fixed_now += 60;
  EXPECT_EQ(get("o local", NET_LOCAL, 0, &v), 2);  // expired
  char cut[24];
  NetResponse r{};
  EXPECT_EQ(cache_get("o local", 0, NET_LOCAL, &r, cut, sizeof cut), 2);
  EXPECT_STREQ(cut, "If-None-Match: \"v1\"\r\nIf");

  Answer bare("cache-control: max-age=10\r\n", "bare");
  cache_put("o bare", &bare.r, fixed_now);
  fixed_now += 10;
  EXPECT_EQ(get("o bare"), 0);  // stale without validators: removed
  fixed_now -= 10;
  EXPECT_EQ(get("o bare"), 0);

  Answer not_modified("etag: \"v2\"\r\ncache-control: max-age=30\r\n", "", 304);
  not_modified.r.addr_class = NET_PUBLIC;
  ASSERT_EQ(cache_revalidated("o local", &not_modified.r, fixed_now), 0);
  EXPECT_EQ(not_modified.r.status, 200);
  EXPECT_EQ(std::string(not_modified.r.body, not_modified.r.len), "local");
  EXPECT_NE(std::string(not_modified.r.headers).find("etag: \"v1\""),
            std::string::npos);  // stored lines stay
  EXPECT_EQ(get("o local", NET_PUBLIC, 1, &v), 2);
  EXPECT_EQ(v, "If-None-Match: \"v2\"\r\nIf-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT\r\n");
  EXPECT_EQ(get("o local", NET_PUBLIC), 1);
  EXPECT_EQ(cache_revalidated("o none", &not_modified.r, fixed_now), -1);

  uint64_t hits, revalidated, misses;
  cache_stats(&hits, &revalidated, &misses, nullptr);
  EXPECT_EQ(hits, 2u);
  EXPECT_EQ(revalidated, 1u);
  EXPECT_EQ(misses, 3u);
}

TEST_F(CacheTest, DropTakesTheUrlFromEveryPartition) {
  Answer a("cache-control: max-age=60\r\n");
  cache_put("http://a:80 http://x/p", &a.r, fixed_now);
  cache_put("http://b:80 http://x/p", &a.r, fixed_now);
  cache_put("http://b:80 http://x/p2", &a.r, fixed_now);
  cache_drop("http://x/p");
  EXPECT_EQ(get("http://a:80 http://x/p"), 0);
  EXPECT_EQ(get("http://b:80 http://x/p"), 0);
  EXPECT_EQ(get("http://b:80 http://x/p2"), 1);
}

// The client with the cache against nginx: what reaches the server.
struct CacheNginx : ::testing::Test {
  void SetUp() override { cache_reset(); }
  void TearDown() override { cache_reset(); }
};

TEST_F(CacheNginx, WhatReachesTheServer) {
  NEED_NGINX();
  Nginx n("", "",
          "    location /fresh/ { add_header Cache-Control max-age=60; }\n"
          "    location /check/ { add_header Cache-Control max-age=0; }\n"
          "    location /never/ { add_header Cache-Control no-store; }\n"
          "    location /cookie/ { add_header Cache-Control max-age=60; add_header Vary Cookie; }\n"
          "    location /agent/ { add_header Cache-Control max-age=60; add_header Vary \"Accept-Encoding, "
          "User-Agent\"; }\n"
          "    location /post/ { add_header Cache-Control max-age=60; error_page 405 =200 $uri; }\n");
  ASSERT_TRUE(n.ok);
  for (const char *dir : {"fresh", "check", "never", "cookie", "agent", "post"})
    n.dir.write(std::string("www/") + dir + "/f.txt", std::string(dir) + " body");
  for (int i = 0; i < 2; ++i)
    for (const char *dir : {"fresh", "check", "never", "cookie", "agent"}) {
      auto f = fetch(n.url(std::string("/") + dir + "/f.txt"));
      ASSERT_EQ(f->rc, 0) << f->resp.message;
      EXPECT_EQ(f->resp.status, 200) << dir;
      EXPECT_EQ(f->body(), std::string(dir) + " body") << dir;
    }
  EXPECT_TRUE(n.requested("/fresh/f.txt", 1));
  EXPECT_TRUE(n.requested("/check/f.txt", 2));
  EXPECT_TRUE(n.requested("/never/f.txt", 2));
  EXPECT_TRUE(n.requested("/cookie/f.txt", 2));
  EXPECT_TRUE(n.requested("/agent/f.txt", 1));
  std::vector<std::string> check;
  for (const std::string &l : n.log())
    if (l.find("/check/f.txt") != std::string::npos) check.push_back(l);
  ASSERT_EQ(check.size(), 2u);
  EXPECT_NE(check[0].find(" 200 "), std::string::npos) << check[0];
  EXPECT_NE(check[1].find(" 304 "), std::string::npos) << check[1];
  auto no_validator = [](const std::string &l) { return l.size() > 4 && l.substr(l.size() - 4) == " \"-\""; };
  EXPECT_TRUE(no_validator(check[0])) << check[0];
  EXPECT_FALSE(no_validator(check[1])) << check[1];  // If-None-Match was sent
  for (const std::string &l : n.log())
    if (l.find("/cookie/f.txt") != std::string::npos) {
      EXPECT_TRUE(no_validator(l)) << l;
    }

  uint64_t hits, revalidated, misses;
  cache_stats(&hits, &revalidated, &misses, nullptr);
  EXPECT_EQ(hits, 2u);         // fresh and agent
  EXPECT_EQ(revalidated, 1u);  // check
  EXPECT_EQ(misses, 7u);       // all five at first, never and cookie again

  std::string post = n.url("/post/f.txt");
  ASSERT_EQ(fetch(post)->rc, 0);
  ASSERT_EQ(fetch(post)->rc, 0);
  EXPECT_TRUE(n.requested("/post/f.txt", 1));
  auto posted = fetch(post, nullptr, nullptr, "POST", "a=1");
  ASSERT_EQ(posted->resp.status, 200);
  ASSERT_EQ(fetch(post)->rc, 0);
  EXPECT_TRUE(n.requested("/post/f.txt", 2));

  // The entry from this machine is not for a public page's request.
  Request req{};
  std::string fresh = n.url("/fresh/f.txt");
  req.url = fresh.c_str();
  req.flags = 4;
  NetResponse r{};
  EXPECT_EQ(net_fetch(&req, &r), -1);
  EXPECT_STREQ(r.message, "a public page may not reach the local network");
  response_free(&r);
}

}  // namespace
