// The HTTP road against a canned-answer loopback server.
#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <time.h>

#include <string>

#include "fetch_helpers.h"

using namespace fetch_test;

namespace {

// Closes whatever a test left in the process-wide pool.
void drain_pool() {
  NetConn c;
  while (pool_take("", NET_THIS_MACHINE, time(nullptr) + 1000, &c)) {
  }
}

struct Http : ::testing::Test {
  RawServer server;
  ~Http() override { drain_pool(); }
  std::string last_raw() const {
    auto r = server.requests();
    return r.empty() ? "" : r.back().raw;
  }
};

TEST_F(Http, RequestTextInOrder) {
  RunResult r = probe_fetch(server.url("/p"), Env::inherit().set("LANG", "de_DE.UTF-8").unset("LC_ALL").unset("LC_MESSAGES"));
  EXPECT_NE(r.out.find("rc 0 status 200"), std::string::npos) << r.out << r.err;
  std::string want = "GET /p HTTP/1.1\r\nHost: 127.0.0.1:" + server.port +
                     "\r\nUser-Agent: Mozilla/5.0 (X11; Linux) Velt/0.1\r\nAccept-Encoding: gzip, deflate\r\n"
                     "Accept: text/html,application/xhtml+xml,*/*;q=0.8\r\n"
                     "Accept-Language: de-DE,de;q=0.9,en;q=0.8\r\n\r\n";
  EXPECT_EQ(last_raw(), want);
}

TEST_F(Http, PageExtraLinesFiltered) {
  std::string page = server.url("/page");
  std::string lines = "Cookie: x\nSec-Foo: y\nHost: h\nOrigin: http://evil\nX-Ok: 1\nOrigin: http://127.0.0.1:" +
                      server.port + "\nAccept: a/b";
  auto f = fetch(server.url("/p"), lines.c_str(), page.c_str());
  ASSERT_EQ(f->rc, 0) << f->resp.message;
  std::string raw = last_raw();
  for (const char *gone : {"Cookie:", "Sec-Foo", "Host: h\r", "evil"})
    EXPECT_EQ(raw.find(gone), std::string::npos) << gone << "\n" << raw;
  EXPECT_NE(raw.find("\r\nX-Ok: 1\r\nOrigin: http://127.0.0.1:" + server.port + "\r\nAccept: a/b\r\n"), std::string::npos)
      << raw;
  EXPECT_EQ(raw.find("Accept: text/html"), std::string::npos) << raw;
}

TEST_F(Http, BodiesAndMethods) {
  auto post = fetch(server.url("/echo"), nullptr, nullptr, nullptr, "a=1");
  EXPECT_EQ(post->body(), "POST a=1");
  EXPECT_NE(last_raw().find("\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: 3\r\n\r\na=1"),
            std::string::npos);
  auto put = fetch(server.url("/echo"), nullptr, nullptr, "PUT");
  EXPECT_EQ(put->body(), "PUT ");
  EXPECT_NE(last_raw().find("\r\nContent-Length: 0\r\n\r\n"), std::string::npos);
  auto typed = fetch(server.url("/echo"), "Content-Type: text/x", nullptr, nullptr, "b");
  EXPECT_EQ(last_raw().find("urlencoded"), std::string::npos);
}

TEST_F(Http, Framing) {
  struct {
    const char *path;
    int status;
    std::string body;
    int truncated;
  } cases[] = {
      {"/interim", 200, "hi", 0},
      {"/slowhead", 200, "hi", 0},
      {"/extra", 200, "0123456789", 0},
      {"/chunked", 200, "hello", 0},
      {"/cut", 200, std::string(40, 'x'), 1},
      {"/twolengths", 200, "abcdefgh", 0},
      {"/bigchunk", 200, "abcxx", 1},  // reading stops at once; the rest is kept
  };
  for (auto &c : cases) {
    auto f = fetch(server.url(c.path));
    EXPECT_EQ(f->rc, 0) << c.path << " " << f->resp.message;
    EXPECT_EQ(f->resp.status, c.status) << c.path;
    EXPECT_EQ(f->body(), c.body) << c.path;
    EXPECT_EQ(f->resp.truncated, c.truncated) << c.path;
    EXPECT_EQ(f->resp.body[f->resp.len], '\0');
    EXPECT_EQ(f->resp.addr_class, NET_THIS_MACHINE);
  }
  for (const char *path : {"/nothttp", "/longstatus"}) {
    auto bad = fetch(server.url(path));
    EXPECT_EQ(bad->rc, -1) << path;
    EXPECT_STREQ(bad->resp.message, "not HTTP") << path;
  }
}

TEST_F(Http, BareLineFeedsReadAsCrlf) {
  auto crlf = fetch(server.url("/crlf"));
  ASSERT_EQ(crlf->rc, 0) << crlf->resp.message;
  auto lf = fetch(server.url("/lf"));
  ASSERT_EQ(lf->rc, 0) << lf->resp.message;
  EXPECT_EQ(lf->resp.status, 200);
  EXPECT_EQ(lf->body(), "hello world");
  EXPECT_EQ(lf->body(), crlf->body());
  EXPECT_EQ(lf->headers(), crlf->headers());
  EXPECT_STREQ(lf->resp.content_type, "text/html");
  EXPECT_STREQ(lf->resp.charset, "utf-8");
  EXPECT_EQ(lf->resp.truncated, 0);
  auto mixed = fetch(server.url("/lfmixed"));
  EXPECT_EQ(mixed->rc, 0) << mixed->resp.message;
  EXPECT_EQ(mixed->body(), "abc");
  auto r = server.requests();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[1].conn, r[0].conn);  // both chunked answers ended exactly
  EXPECT_EQ(r[2].conn, r[1].conn);
}

TEST_F(Http, KeepAliveOnlyForExactMessages) {
  fetch(server.url("/p"));
  fetch(server.url("/q"));      // same connection
  fetch(server.url("/extra"));  // still the same; 2 bytes too many
  fetch(server.url("/p"));      // so this one needs a new one
  fetch(server.url("/chunked"));
  fetch(server.url("/p"));
  auto r = server.requests();
  ASSERT_EQ(r.size(), 6u);
  EXPECT_EQ(r[1].conn, r[0].conn);
  EXPECT_EQ(r[2].conn, r[0].conn);
  EXPECT_NE(r[3].conn, r[2].conn);
  EXPECT_EQ(r[4].conn, r[3].conn);
  EXPECT_EQ(r[5].conn, r[4].conn);  // chunked with nothing after the last chunk
}

TEST_F(Http, PooledConnectionRepeatedOnceFreshOneNot) {
  auto first = fetch(server.url("/once"));
  EXPECT_EQ(first->body(), "first");
  auto again = fetch(server.url("/once"));  // the pooled connection closes: repeated on a new one
  EXPECT_EQ(again->rc, 0) << again->resp.message;
  EXPECT_EQ(again->body(), "first");
  auto r = server.requests();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[1].conn, r[0].conn);
  EXPECT_NE(r[2].conn, r[1].conn);
  drain_pool();
  auto silent = fetch(server.url("/silent"));
  EXPECT_EQ(silent->rc, -1);
  EXPECT_STREQ(silent->resp.message, "no response");
  EXPECT_EQ(server.requests().size(), 4u);  // a fresh connection is not repeated
}

TEST_F(Http, Redirects) {
  auto post = fetch(server.url("/r302"), nullptr, nullptr, nullptr, "a=1");
  EXPECT_EQ(post->body(), "GET ");
  EXPECT_EQ(std::string(post->resp.url), server.url("/echo"));
  EXPECT_EQ(last_raw().find("Content-Length"), std::string::npos);
  auto keep = fetch(server.url("/r307"), nullptr, nullptr, nullptr, "a=1");
  EXPECT_EQ(keep->body(), "POST a=1");
  std::string page = server.url("/page");
  auto cross = fetch(server.url("/x307"), nullptr, page.c_str(), "PUT", "z");
  EXPECT_EQ(cross->rc, -1);
  EXPECT_STREQ(cross->resp.message, "bad redirection");
  auto cross_post = fetch(server.url("/x307"), "X-Mine: 1", page.c_str(), nullptr, "z");
  EXPECT_EQ(cross_post->body(), "POST z");
  EXPECT_EQ(last_raw().find("X-Mine"), std::string::npos);  // dropped for another origin

  size_t before = server.requests().size();
  auto chain = fetch(server.url("/chain/0"));
  EXPECT_EQ(chain->rc, 0);
  EXPECT_EQ(chain->resp.status, 302);
  EXPECT_EQ(chain->resp.len, 0u);
  ASSERT_NE(chain->resp.body, nullptr);  // an empty body, still NUL-terminated
  EXPECT_EQ(chain->resp.body[0], '\0');
  EXPECT_EQ(std::string(chain->resp.url), server.url("/chain/10"));
  EXPECT_EQ(server.requests().size() - before, 10u);

  auto empty = fetch(server.url("/emptylocation"));  // not a redirect, and no body
  EXPECT_EQ(empty->rc, 0);
  EXPECT_EQ(empty->resp.status, 302);
  ASSERT_NE(empty->resp.body, nullptr);
  EXPECT_EQ(empty->resp.body[0], '\0');
  EXPECT_EQ(std::string(empty->resp.url), server.url("/emptylocation"));
}

TEST_F(Http, ContentDecoding) {
  auto deflate = fetch(server.url("/deflate"));
  EXPECT_EQ(deflate->rc, 0);
  std::string want;
  for (int i = 0; i < 50; ++i) want += "raw deflate body ";
  EXPECT_EQ(deflate->body(), want);
  auto br = fetch(server.url("/br"));
  want.clear();
  for (int i = 0; i < 50; ++i) want += "brotli body ";
  EXPECT_EQ(br->body(), want);
  auto bomb = fetch(server.url("/bomb"));
  EXPECT_EQ(bomb->rc, -1);
  EXPECT_STREQ(bomb->resp.message, "body too large");
}

TEST_F(Http, HeadersRebuiltAndTypeRead) {
  auto f = fetch(server.url("/typed"));
  EXPECT_EQ(f->headers(), "content-type: text/html; charset=\"koi8-r\"\r\ncontent-length: 1\r\n");
  EXPECT_STREQ(f->resp.content_type, "text/html");
  EXPECT_STREQ(f->resp.charset, "koi8-r");
}

TEST_F(Http, CookieJarAndLogins) {
  TempDir d;
  std::string log = d.path() + "/jar";
  Env env = Env::inherit().set("PROBE_EXT_DIR", SHELL_PLUGIN_DIR).set("FAKE_JAR_LOG", log);
  RunResult r = probe_fetch(server.url("/cookies"), env);
  EXPECT_NE(r.out.find("rc 0 status 200"), std::string::npos) << r.out << r.err;
  EXPECT_NE(last_raw().find("\r\nCookie: jar=1\r\n"), std::string::npos) << last_raw();
  EXPECT_EQ(read_file(log).value_or(""), "get " + server.url("/cookies") + " " + server.url("/cookies") + " 0\n" +
                                             "set " + server.url("/cookies") + " a=1; Path=/ 0\n" +
                                             "set " + server.url("/cookies") + " b=2 0\n");
  unlink(log.c_str());
  probe_fetch(server.url("/cookies"), Env(env).set("PROBE_FLAGS", "1"));
  EXPECT_FALSE(read_file(log).has_value());  // no cookie calls at all under bit 1
  EXPECT_EQ(last_raw().find("Cookie:"), std::string::npos);

  Env login = Env::inherit().set("PROBE_LOGIN", server.url("/"));
  RunResult own = probe_fetch(server.url("/p"), login);
  EXPECT_NE(own.out.find("login 1"), std::string::npos) << own.out;
  EXPECT_NE(last_raw().find("\r\nAuthorization: Basic dXNlcjpwYXNzIHdvcmQ=\r\n"), std::string::npos) << last_raw();
  RunResult other = probe_fetch(server.url("/p"), Env(login).set("PROBE_PAGE", "http://other.test/"));
  EXPECT_NE(other.out.find("login 0"), std::string::npos) << other.out;
  EXPECT_EQ(last_raw().find("Authorization"), std::string::npos);
  probe_fetch(server.url("/p"), Env(login).set("PROBE_FLAGS", "1"));
  EXPECT_EQ(last_raw().find("Authorization"), std::string::npos);
}

TEST_F(Http, SpoolCutShortFailsAndRemovesTheFile) {
  TempDir d;
  FetchSpool spool{};
  snprintf(spool.path, sizeof spool.path, "%s/spool-XXXXXX", d.path().c_str());
  spool.fd = -1;
  spool.length = -1;
  // A download: 40 of 100 bytes, then the close.
  auto f = fetch(server.url("/cutdl"), nullptr, nullptr, nullptr, nullptr, &spool);
  EXPECT_EQ(f->rc, -1);
  EXPECT_STREQ(f->resp.message, "download cut");
  EXPECT_EQ(spool.state, 3);
  EXPECT_EQ(spool.fd, -1);
  EXPECT_EQ(spool.received, 40);
  EXPECT_EQ(spool.length, 100);
  EXPECT_STRNE(spool.path + strlen(spool.path) - 6, "XXXXXX");
  EXPECT_NE(access(spool.path, F_OK), 0);
  free(spool.headers);
}

}  // namespace

namespace {

double now_s() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The limits as the browser starts with them again after each case.
struct Limits : Http {
  ~Limits() override {
    net_limits(60, 1024, 10);
    net_download_reserve(1LL << 30);
  }
};

// A server that sends one byte every 50 ms: held past the overall deadline,
// or below the minimum rate, the fetch fails with the network error.
TEST_F(Limits, SlowAnswersEndAtTheDeadlineOrTheRate) {
  net_limits(1, 1, 100);
  double t0 = now_s();
  auto f = fetch(server.url("/trickle"));
  double took = now_s() - t0;
  EXPECT_EQ(f->rc, -1) << "the whole answer takes 3 s";
  EXPECT_STREQ(f->resp.message, "timed out");
  EXPECT_GE(took, 0.9);

  net_limits(60, 100, 1);  // 20 bytes a second is below 100 in a second
  f = fetch(server.url("/trickle"));
  EXPECT_EQ(f->rc, -1);
  EXPECT_STREQ(f->resp.message, "timed out");

  net_limits(60, 1, 1);  // within both limits the answer arrives whole
  f = fetch(server.url("/trickle"));
  EXPECT_EQ(f->rc, 0) << f->resp.message;
  EXPECT_EQ(f->resp.len, 60u);
}

TEST_F(Limits, AtMostTenInterimAnswers) {
  auto ten = fetch(server.url("/continues/10"));
  EXPECT_EQ(ten->rc, 0) << ten->resp.message;
  EXPECT_EQ(ten->resp.status, 200);
  EXPECT_EQ(std::string(ten->resp.body, ten->resp.len), "final");
  auto flood = fetch(server.url("/continues/11"));
  EXPECT_EQ(flood->rc, -1);
  EXPECT_STREQ(flood->resp.message, "too many interim answers");
}

long long free_bytes(const std::string &dir) {
  struct statvfs v;
  return statvfs(dir.c_str(), &v) == 0 ? static_cast<long long>(v.f_bavail) * static_cast<long long>(v.f_frsize)
                                       : -1;
}

// An endless download stops where the spool's file system would keep less
// than the reserve free; one announcing more than there is is refused at
// once. Neither leaves its spool file.
TEST_F(Limits, DownloadsKeepTheReserveFree) {
  TempDir d;
  long long before = free_bytes(d.path());
  ASSERT_GT(before, 64LL << 20);
  net_download_reserve(before - (4LL << 20));
  struct Case {
    const char *path;
    long long most;  // the most bytes the spool may have taken
  } cases[] = {{"/endless", 8LL << 20}, {"/announced", 0}};
  for (const Case &c : cases) {
    FetchSpool spool{};
    snprintf(spool.path, sizeof spool.path, "%s/dl-XXXXXX", d.path().c_str());
    spool.fd = -1;
    spool.length = -1;
    auto f = fetch(server.url(c.path), nullptr, nullptr, nullptr, nullptr, &spool);
    EXPECT_EQ(f->rc, -1) << c.path;
    EXPECT_STREQ(f->resp.message, "not enough free space") << c.path;
    EXPECT_EQ(spool.state, 3) << c.path;
    EXPECT_LE(spool.received, c.most) << c.path;
    EXPECT_NE(access(spool.path, F_OK), 0) << c.path;
    free(spool.headers);
  }
}

}  // namespace
