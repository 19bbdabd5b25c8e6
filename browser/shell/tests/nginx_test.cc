// The HTTP client against nginx, with curl as the reference client.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <string>
#include <thread>

#include "fetch_helpers.h"

using namespace fetch_test;

namespace {

// Loops until pool_take has nothing left to give; the connections it hands over are neither used
// nor put back here. The time passed in lies 1000 seconds ahead of the real clock.
void drain_pool() {
  NetConn c;
  while (pool_take("", NET_THIS_MACHINE, time(nullptr) + 1000, &c)) {
  }
}

TEST(Nginx, GzipChunkedMatchesCurlAndKeepsTheConnection) {
  NEED_NGINX();
  Nginx n;
  ASSERT_TRUE(n.ok) << read_file(n.dir.path() + "/error.log").value_or("");
  auto f = fetch(n.url("/big.txt"));
  ASSERT_EQ(f->rc, 0) << f->resp.message;
  EXPECT_NE(f->headers().find("content-encoding: gzip\r\n"), std::string::npos) << f->headers();
  EXPECT_NE(f->headers().find("transfer-encoding: chunked\r\n"), std::string::npos) << f->headers();
  // The --compressed option makes curl ask for an encoded body and decode it, so its output is
  // comparable with the decoded body of our fetch.
  RunResult curl = run_program({"curl", "-s", "--compressed", n.url("/big.txt")});
  EXPECT_EQ(curl.out, n.text);
  EXPECT_EQ(f->body(), curl.out);
  EXPECT_STREQ(f->resp.content_type, "text/plain");
  auto again = fetch(n.url("/big.txt"));
  EXPECT_EQ(again->body(), n.text);
  drain_pool();
  // Three requests were made, two of ours and one by curl. nginx logs a request only once it is
  // finished, so the last line can appear after the client already has its body.
  ASSERT_TRUE(wait_until([&] { return n.log().size() >= 3; }));
  // Our lines are picked out by the exact quoted encoding list, which curl's line must not
  // contain. The text before the first space is then compared, and it has to be equal when both
  // fetches used one connection.
  std::vector<std::string> ours;
  for (const std::string &l : n.log())
    if (l.find("\"gzip, deflate\"") != std::string::npos) ours.push_back(l.substr(0, l.find(' ')));
  ASSERT_EQ(ours.size(), 2u);
  EXPECT_EQ(ours[0], ours[1]);
}

TEST(Nginx, HeadNoContentAndNotModifiedReuseTheConnection) {
  NEED_NGINX();
  Nginx n;
  ASSERT_TRUE(n.ok);
  // The replies to HEAD, 204 and 304 end after their headers. A client that waited for a body
  // would stall or swallow the start of the next reply, so the ordinary 5000 byte download at the
  // end shows that the stream is still in step.
  auto head = fetch(n.url("/big.txt"), nullptr, nullptr, "HEAD");
  EXPECT_EQ(head->resp.status, 200);
  EXPECT_EQ(head->resp.len, 0u);
  auto none = fetch(n.url("/204"));
  EXPECT_EQ(none->resp.status, 204);
  auto same = fetch(n.url("/304.txt"), "If-Modified-Since: Thu, 01 Jan 2099 00:00:00 GMT");
  EXPECT_EQ(same->resp.status, 304);
  EXPECT_EQ(same->resp.len, 0u);
  auto last = fetch(n.url("/dl/file.bin"));
  EXPECT_EQ(last->resp.len, 5000u);
  drain_pool();
  ASSERT_TRUE(wait_until([&] { return n.log().size() >= 4; }));
  auto log = n.log();
  for (const std::string &l : log) EXPECT_EQ(l.substr(0, l.find(' ')), log[0].substr(0, log[0].find(' '))) << l;
}

// The path is a template in the style of mkstemp; after a spooled fetch it names the real file.
// Both fd and length start at -1 because 0 is a valid value for each.
FetchSpool make_spool(const TempDir &d) {
  FetchSpool s{};
  snprintf(s.path, sizeof s.path, "%s/spool-XXXXXX", d.path().c_str());
  s.fd = -1;
  s.length = -1;
  return s;
}

TEST(Nginx, AttachmentGoesToTheSpool) {
  NEED_NGINX();
  Nginx n;
  ASSERT_TRUE(n.ok);
  TempDir d;
  FetchSpool spool = make_spool(d);
  auto f = fetch(n.url("/dl/file.bin"), nullptr, nullptr, nullptr, nullptr, &spool);
  ASSERT_EQ(f->rc, 0) << f->resp.message;
  // These tests see three end states: 0 when the spool was not used, 2 when the file is complete
  // and 3 after a cancel.
  EXPECT_EQ(spool.state, 2);
  EXPECT_EQ(spool.length, 5000);
  EXPECT_EQ(spool.received, 5000);
  EXPECT_EQ(spool.fd, -1);
  EXPECT_EQ(f->resp.len, 0u);
  struct stat st;
  ASSERT_EQ(stat(spool.path, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(read_file(spool.path).value_or(""), std::string(5000, 'd'));
  ASSERT_NE(spool.headers, nullptr);
  EXPECT_NE(std::string(spool.headers).find("Content-Disposition: attachment\r\n"), std::string::npos);
  // The header text is a heap block that the caller has to free.
  free(spool.headers);

  FetchSpool shown = make_spool(d);
  auto text = fetch(n.url("/big.txt"), nullptr, nullptr, nullptr, nullptr, &shown);
  EXPECT_EQ(shown.state, 0);  // shown inline: stays in memory
  EXPECT_EQ(text->body(), n.text);
  drain_pool();
}

TEST(Nginx, CancelDuringARateLimitedTransfer) {
  NEED_NGINX();
  Nginx n;
  ASSERT_TRUE(n.ok);
  TempDir d;
  FetchSpool spool = make_spool(d);
  // fetch blocks this thread, so the cancel has to come from another one. The fields are plain
  // integers shared with the running transfer, hence atomic_ref. The store happens even if the ten
  // second wait runs out, so the fetch is still told to stop.
  std::thread canceller([&] {
    wait_until([&] { return std::atomic_ref<int64_t>(spool.received).load() > 0; }, 10000ms);
    std::atomic_ref<int>(spool.cancel).store(1);
  });
  auto f = fetch(n.url("/slow/file.bin"), nullptr, nullptr, nullptr, nullptr, &spool);
  // Joining comes before the plain reads of the spool below, and before the spool that the thread
  // holds by reference goes out of scope.
  canceller.join();
  EXPECT_EQ(f->rc, -1);
  EXPECT_STREQ(f->resp.message, "cancelled");
  EXPECT_EQ(spool.state, 3);
  EXPECT_LT(spool.received, 200000);
  // A cancelled transfer leaves no partial file behind.
  EXPECT_NE(access(spool.path, F_OK), 0);
  free(spool.headers);
}

// Over TLS (test CA as the system trust, in a mount namespace) Brotli is offered.
TEST(Nginx, TlsOffersBrotli) {
  NEED_NGINX();
  if (!is_root()) GTEST_SKIP() << "binding the trust store needs root";
  TempDir pki;
  RunOptions o;
  o.cwd = pki.path();
  // Makes a throwaway CA, then a server key and a certificate signed by that CA for the DNS name
  // localhost, the host used in the URL below. The relative file names land in pki through the
  // working directory, and -e stops the script at the first command that fails.
  RunResult made = run_program(
      {"sh", "-ec",
       "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out ca.pem "
       "-days 1 -subj '/CN=Velt Test CA' -addext basicConstraints=critical,CA:TRUE "
       "-addext keyUsage=critical,keyCertSign 2>/dev/null\n"
       "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout s.key -out s.csr "
       "-subj /CN=localhost 2>/dev/null\n"
       "printf 'subjectAltName=DNS:localhost\\n' > s.ext\n"
       "openssl x509 -req -in s.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 1 -out s.pem -extfile s.ext "
       "2>/dev/null\n"},
      o);
  ASSERT_TRUE(made.exited(0)) << made.err;
  Nginx n(pki.path() + "/s.pem", pki.path() + "/s.key");
  ASSERT_TRUE(n.ok);
  // The bind mount is visible only inside the namespace, so the fetch runs there in a separate
  // probe program and not in this process.
  MountNamespace ns;
  ns.bind(pki.path() + "/ca.pem", "/etc/ssl/certs/ca-certificates.crt");
  RunOptions po;
  po.timeout = 30000ms;
  po.env = Env::inherit().set("PROBE_REPEAT", "2");
  RunResult r = ns.run({SHELL_PROBE, "fetch", "https://localhost:" + n.tls_port + "/big.txt"}, po);
  EXPECT_NE(r.out.find("rc 0 status 200"), std::string::npos) << r.out << r.err;
  EXPECT_NE(r.out.find(n.text), std::string::npos);
  EXPECT_NE(r.out.find("earlier rc 0\n"), std::string::npos) << r.out;
  // Two lines must be present before log[1] is read; they come from the probe's repeated fetch.
  ASSERT_TRUE(wait_until([&] { return n.log().size() >= 2; }));
  auto log = n.log();
  EXPECT_NE(log[1].find("\"gzip, deflate, br\""), std::string::npos) << log[1];
  // The pooled TLS connection (its session tickets read) served the second request.
  EXPECT_EQ(log[0].substr(0, log[0].find(' ')), log[1].substr(0, log[1].find(' '))) << log[0] << "\n" << log[1];
}

}  // namespace
