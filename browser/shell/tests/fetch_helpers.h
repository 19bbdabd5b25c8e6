// Fixtures shared by the HTTP client's tests.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "files.h"
#include "harness.h"
#include "net.h"

namespace fetch_test {

using namespace harness;

// The canned-answer server and the raw requests it saw.
struct RawServer {
  TempDir dir;
  std::unique_ptr<Process> proc;
  std::string port;
  RawServer() {
    std::string port_file = dir.path() + "/port";
    proc = std::make_unique<Process>(
        std::vector<std::string>{"python3", SHELL_RAWSERVER, port_file, dir.path() + "/log"});
    EXPECT_TRUE(wait_until([&] { return read_file(port_file).has_value(); })) << proc->err();
    port = read_file(port_file).value_or("");
  }
  std::string url(const std::string &path) const { return "http://127.0.0.1:" + port + path; }
  struct Seen {
    int conn;
    std::string raw;
  };
  std::vector<Seen> requests() const {
    std::vector<Seen> out;
    std::ifstream in(dir.path() + "/log");
    std::string line;
    while (std::getline(in, line)) {
      auto j = nlohmann::json::parse(line);
      std::string latin = j["raw"].get<std::string>(), raw;
      // JSON holds the Latin-1 code points as UTF-8; back to bytes.
      for (size_t i = 0; i < latin.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(latin[i]);
        if (c >= 0xc0 && i + 1 < latin.size()) {
          raw += static_cast<char>(((c & 0x1f) << 6) | (latin[++i] & 0x3f));
        } else {
          raw += static_cast<char>(c);
        }
      }
      out.push_back({j["conn"].get<int>(), raw});
    }
    return out;
  }
};

inline bool have(const char *program) {
  return run_program({"sh", "-c", std::string("command -v ") + program}).exited(0);
}

// nginx on free loopback ports with a generated configuration; the access
// log names the connection of every request.
struct Nginx {
  TempDir dir;
  std::string port = free_port(), tls_port = free_port();
  std::unique_ptr<Process> proc;
  bool ok = false;
  std::string text;
  // locations: more lines for the plain server block.
  explicit Nginx(const std::string &cert = "", const std::string &key = "",
                 const std::string &locations = "") {
    std::string d = dir.path();
    std::string big;
    for (int i = 0; i < 4000; ++i) big += "line " + std::to_string(i) + " of a text that gzip shrinks well\n";
    text = big;
    dir.write("www/big.txt", big);
    dir.write("www/dl/file.bin", std::string(5000, 'd'));
    dir.write("www/slow/file.bin", std::string(200000, 's'));
    dir.write("www/304.txt", "x");
    std::string tls;
    if (!cert.empty())
      tls = "  server { listen 127.0.0.1:" + tls_port + " ssl; server_name localhost; ssl_certificate " +
            cert + "; ssl_certificate_key " + key + "; root " + d + "/www; }\n";
    dir.write("nginx.conf",
              "daemon off;\nmaster_process off;\nworker_processes 1;\npid " + d + "/nginx.pid;\nerror_log " +
                  d +
                  "/error.log;\nevents { worker_connections 64; }\nhttp {\n"
                  "  log_format conn '$connection $request $status \"$http_accept_encoding\" $remote_user "
                  "\"$http_if_none_match\"';\n"
                  "  access_log " +
                  d +
                  "/access.log conn;\n"
                  "  client_body_temp_path " +
                  d + "/tmp-body;\n  proxy_temp_path " + d +
                  "/tmp-proxy;\n"
                  "  fastcgi_temp_path " +
                  d + "/tmp-fcgi;\n  uwsgi_temp_path " + d +
                  "/tmp-uwsgi;\n"
                  "  scgi_temp_path " +
                  d +
                  "/tmp-scgi;\n"
                  "  default_type application/octet-stream;\n  types { text/plain txt; text/html html; "
                  "text/css css; image/png png; font/woff2 woff2; }\n"
                  "  gzip on;\n  gzip_types text/plain;\n  gzip_min_length 1;\n  keepalive_timeout 30;\n"
                  "  server {\n    listen 127.0.0.1:" +
                  port + ";\n    root " + d +
                  "/www;\n"
                  "    location = /204 { return 204; }\n"
                  "    location = /304.txt { if_modified_since before; }\n"
                  "    location /dl/ { add_header Content-Disposition attachment; }\n"
                  "    location /slow/ { limit_rate 20k; add_header Content-Disposition attachment; }\n" +
                  locations + "  }\n" + tls + "}\n");
    proc = std::make_unique<Process>(std::vector<std::string>{"nginx", "-p", d, "-c", d + "/nginx.conf"});
    ok = wait_until([&] {
      NetResponse r{};
      int fd = conn_open("127.0.0.1", port.c_str(), NET_THIS_MACHINE, nullptr, &r);
      if (fd >= 0) close(fd);
      return fd >= 0;
    });
  }
  std::string url(const std::string &path) const { return "http://127.0.0.1:" + port + path; }
  // The access log's lines that name this request path.
  size_t requests(const std::string &path) const {
    size_t n = 0;
    for (const std::string &l : log())
      if (l.find(" GET " + path + " HTTP/") != std::string::npos) ++n;
    return n;
  }
  // nginx logs after it answered: waits for that many, then says whether no more came.
  bool requested(const std::string &path, size_t times) const {
    wait_until([&] { return requests(path) >= times; });
    return requests(path) == times;
  }
  std::vector<std::string> log() const {
    std::vector<std::string> lines;
    std::istringstream in(read_file(dir.path() + "/access.log").value_or(""));
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
};

#define NEED_NGINX() \
  if (!have("nginx") || !have("curl")) GTEST_SKIP() << "nginx and curl are needed"

// One in-process fetch.
struct Fetched {
  int rc = -1;
  NetResponse resp{};
  std::string body() const { return resp.body ? std::string(resp.body, resp.len) : ""; }
  std::string headers() const { return resp.headers ? resp.headers : ""; }
  ~Fetched() { response_free(&resp); }
};

inline std::unique_ptr<Fetched> fetch(const std::string &url, const char *headers = nullptr,
                                      const char *page = nullptr, const char *method = nullptr,
                                      const char *body = nullptr, FetchSpool *spool = nullptr) {
  auto f = std::make_unique<Fetched>();
  Request req{};
  req.url = url.c_str();
  req.headers = headers;
  req.page_url = page;
  req.method = method;
  req.body = body;
  req.body_len = body ? strlen(body) : 0;
  f->resp.spool = spool;
  f->rc = net_fetch(&req, &f->resp);
  return f;
}

// shell_probe's fetch in a process of its own (plug-ins, locale, logins).
inline RunResult probe_fetch(const std::string &url, Env env) {
  RunOptions o;
  o.env = std::move(env);
  o.timeout = 30000ms;
  return run_program({SHELL_PROBE, "fetch", url}, o);
}

}  // namespace fetch_test
