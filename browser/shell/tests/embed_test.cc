// Whether an answer may be shown inside frames: one table of header lines,
// document URL, ancestors (nearest first) and the answer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net.h"

namespace {

struct FrameCase {
  std::string headers;
  const char *doc;
  std::vector<std::string> ancestors;
  int want;
};

std::string csp(const std::string &value) {
  return "content-security-policy: " + value + "\r\n";
}

const FrameCase frame_cases[] = {
    {"", "http://a.test/", {"http://b.test/"}, 1},
    {csp("frame-ancestors 'self'"), "http://a.test/", {"http://b.test/"}, 0},
    {csp("frame-ancestors 'SELF'"), "http://a.test/", {"http://a.test/top"}, 1},
    {csp("frame-ancestors *"), "http://a.test/", {"http://b.test/"}, 1},
    {csp("frame-ancestors *"), "http://a.test/", {"file:///tmp/x.html"}, 0},
    {csp("frame-ancestors 'none'"), "http://a.test/", {"http://a.test/"}, 0},
    {csp("frame-ancestors 'none'"), "http://a.test/", {}, 1},
    {csp("frame-ancestors"), "http://a.test/", {"http://a.test/"}, 0},
    {csp("frame-ancestors *.example.test"), "http://d.test/", {"http://a.example.test/"}, 1},
    {csp("frame-ancestors *.example.test"), "http://d.test/", {"https://b.a.EXAMPLE.test/"}, 1},
    {csp("frame-ancestors *.example.test"), "http://d.test/", {"http://example.test/"}, 0},
    {csp("frame-ancestors http://h"), "http://d.test/", {"https://h/"}, 1},
    {csp("frame-ancestors http://h"), "http://d.test/", {"https://h:8443/"}, 0},
    {csp("frame-ancestors https://h"), "http://d.test/", {"http://h/"}, 0},
    {csp("frame-ancestors https://h"), "http://d.test/", {"https://H:443/x"}, 1},
    {csp("frame-ancestors h"), "http://d.test/", {"https://h/"}, 1},
    {csp("frame-ancestors h"), "http://d.test/", {"ftp://h/"}, 0},
    {csp("frame-ancestors ftp://h"), "http://d.test/", {"ftp://h:80/"}, 1},
    {csp("frame-ancestors h:8080/some/path"), "http://d.test/", {"http://h:8080/"}, 1},
    {csp("frame-ancestors h:8080"), "http://d.test/", {"http://h:8081/"}, 0},
    {csp("frame-ancestors h:*"), "http://d.test/", {"http://h:8081/"}, 1},
    {csp("frame-ancestors h:80"), "http://d.test/", {"https://h/"}, 1},
    {csp("frame-ancestors h:12345678"), "http://d.test/", {"http://h:1234567/"}, 0},
    {csp("frame-ancestors https://:443"), "http://d.test/", {"https://h/"}, 0},
    {csp("frame-ancestors http:"), "http://d.test/", {"https://x/"}, 1},
    {csp("frame-ancestors HTTPS:"), "http://d.test/", {"https://x/"}, 1},
    {csp("frame-ancestors https:"), "http://d.test/", {"http://x/"}, 0},
    {csp("frame-ancestors\thttps://x.test 'self'"), "http://a.test/", {"http://a.test/"}, 1},
    {csp("frame-ancestors https://x.test"), "http://a.test/", {"https://x.test/", "https://y.test/"}, 0},
    {csp("frame-ancestors *") + "x-frame-options: DENY\r\n", "http://a.test/", {"http://b.test/"}, 1},
    {csp("default-src 'self'") + "x-frame-options: DENY\r\n", "http://a.test/", {"http://a.test/"}, 0},
    {csp("default-src 'self', frame-ancestors 'none'"), "http://a.test/", {"http://a.test/"}, 0},
    {csp("script-src *; Frame-Ancestors 'self'"), "http://a.test/", {"http://b.test/"}, 0},
    {csp("frame-ancestors *") + csp("frame-ancestors 'self'"), "http://a.test/", {"http://b.test/"}, 0},
    {"x-frame-options: SAMEORIGIN\r\n", "http://a.test/", {"http://a.test/", "http://b.test/"}, 0},
    {"x-frame-options: sameorigin\r\n", "http://a.test/f", {"http://a.test/", "http://a.test:80/"}, 1},
    {"x-frame-options: DENY\r\n", "http://a.test/", {}, 0},
    {"x-frame-options: ALLOW-FROM http://b.test/\r\n", "http://a.test/", {"http://b.test/"}, 1},
    {"x-frame-options: other\r\nX-Frame-Options: other, deny\r\n", "http://a.test/", {"http://a.test/"}, 0},
    {"HTTP/1.1 200 OK\r\nContent-Security-Policy: frame-ancestors 'none'\r\n\r\n",
     "http://a.test/",
     {"http://a.test/"},
     0},
};

TEST(FrameEmbedding, TableOfHeadersAndAncestors) {
  for (const FrameCase &c : frame_cases) {
    std::vector<const char *> list;
    for (const std::string &a : c.ancestors) list.push_back(a.c_str());
    EXPECT_EQ(net_framable(c.headers.c_str(), c.doc, list.data(), static_cast<int>(list.size())), c.want)
        << c.headers << " in " << (c.ancestors.empty() ? "(none)" : c.ancestors[0]);
  }
}

TEST(FrameEmbedding, SourceExpressionIsReadToItsLength) {
  const char text[] = "*.example.test'self'";
  EXPECT_EQ(csp_source_matches(text, 14, "http://a.example.test/", "http://d.test/"), 1);
  EXPECT_EQ(csp_source_matches(text + 14, 6, "http://d.test/x", "http://d.test/"), 1);
  EXPECT_EQ(csp_source_matches("'unsafe-inline'", 15, "http://d.test/", "http://d.test/"), 0);
  EXPECT_EQ(csp_source_matches("*", 1, "not a url", "http://d.test/"), 0);
}

}  // namespace
