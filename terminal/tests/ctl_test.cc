// The control protocol without a socket: request lines, JSON strings, the
// clean-up of reply texts, the activity words and the socket folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "ctl.h"
#include "ctl_proto.h"
#include "harness.h"

using namespace harness;

namespace {

TEST(TermCtlRequest, Lines) {
  std::optional<CtlRequest> r = ctl_parse_request("read caller=3 json=0 foo=1 lines=-1 pane=2 pane=4");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->command, "read");
  EXPECT_EQ(r->caller, 3);
  EXPECT_EQ(r->lines, -1);
  EXPECT_EQ(r->pane, 4);  // the last one wins
  EXPECT_EQ(r->text, std::nullopt);
  r = ctl_parse_request("notify caller=2 text=a b=c");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->text, "a b=c");
  EXPECT_EQ(r->caller, 2);
  // Words past the twelfth are not read.
  r = ctl_parse_request("ls a b c d e f g h i j k json=1");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->json, 0);
  EXPECT_EQ(ctl_parse_request("ls a b c d e f g h i j json=1")->json, 1);
  for (const char *bad : {"", "read caller=x", "read json=2", "read lines=-2", "wait timeout=86401",
                          "read pane=2147483648", "read last=", "read caller=1.5", " ls"})
    EXPECT_EQ(ctl_parse_request(bad), std::nullopt) << bad;
  EXPECT_EQ(ctl_parse_request("wait timeout=86400 idle=0 run=1 wait=1")->timeout, 86400);
  EXPECT_EQ(ctl_parse_request("bogus")->command, "bogus");
}

TEST(TermCtlRequest, ReadTakesAtMostAHundredThousandLines) {
  const struct {
    int asked, taken;
  } cases[] = {{0, 200}, {-1, 0}, {1, 1}, {99999, 99999}, {100000, 100000}, {100001, 100000}, {INT_MAX, 100000}};
  for (const auto &c : cases) EXPECT_EQ(ctl_read_lines(c.asked), c.taken) << c.asked;
  EXPECT_EQ(ctl_read_lines(ctl_parse_request("read lines=2147483647")->lines), 100000);
}

TEST(TermCtlText, JsonStringsAndSanitising) {
  struct Case {
    std::optional<std::string> in;
    const char *json;
  } cases[] = {
      {std::nullopt, "null"},
      {"", "\"\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"l1\nl2\tt", "\"l1\\nl2\\tt\""},
      {"\x01\x08\x0b\x1f\x7f", "\"\\u0001\\u0008\\u000b\\u001f\\u007f\""},
      {"grüße", "\"grüße\""},
      {"a\xff" "b", "\"a\xef\xbf\xbd" "b\""},
  };
  for (const Case &c : cases) EXPECT_EQ(json_string(c.in), c.json);
  EXPECT_EQ(ctl_sanitize("a\tb\x1b[0m\x7f\nc"), "a b [0m  c");
}

TEST(TermCtlText, MaskedTextsAndActivity) {
  EXPECT_EQ(ctl_masked_text("PASSWORD=abcd1234\ntoken=zzzz9999", true),
            "PASSWORD=[REDACTED]\ntoken=[REDACTED]\n[jovterm: 2 secret(s) redacted]\n");
  EXPECT_EQ(ctl_masked_text("PASSWORD=abcd1234", false), "PASSWORD=abcd1234\n");
  EXPECT_EQ(ctl_masked_text("", true), "");
  struct Case {
    PaneActivity a;
    const char *words;
  } cases[] = {
      {{(3 << 8) + 1, true, 2, 50}, "exited 3"},
      {{9 + 1, false, 0, 0}, "exited 137"},
      {{0, true, 2, 50}, "bell"},
      {{0, false, 2, 50}, "done 1"},
      {{0, false, 0, 7}, "idle 7s"},
      {{0, false, 0, 1}, "busy"},
  };
  for (const Case &c : cases) EXPECT_EQ(ctl_activity(c.a), c.words);
}

TEST(TermCtlText, EventLines) {
  EXPECT_EQ(ctl_event_text("close", 2, -1, -1, std::nullopt, false), "close 2\n");
  EXPECT_EQ(ctl_event_text("exit", 1, 130, -1, std::nullopt, false), "exit 1 130\n");
  EXPECT_EQ(ctl_event_text("notify", 1, -1, -1, "a\tb=c", false), "notify 1 a b=c\n");
  // A block's line always has its seconds, -1 when unknown.
  EXPECT_EQ(ctl_event_text("block", 3, 0, -1, "make", true), "block 3 0 -1 make\n");
  EXPECT_EQ(ctl_event_text("block", 3, 0, 12, "make", true), "block 3 0 12 make\n");
  EXPECT_EQ(ctl_event_json("block", 1, 1, 0, "false"),
            "{\"event\":\"block\",\"pane\":1,\"exit\":1,\"seconds\":0,\"text\":\"false\"}\n");
  EXPECT_EQ(ctl_event_json("block", 1, 1, -1, "x"), "{\"event\":\"block\",\"pane\":1,\"exit\":1,\"text\":\"x\"}\n");
  EXPECT_EQ(ctl_event_json("close", 2, -1, -1, std::nullopt), "{\"event\":\"close\",\"pane\":2}\n");
}

// XDG_RUNTIME_DIR pointed at a fixture folder.
class TermCtlDir : public testing::Test {
 protected:
  TermCtlDir() {
    for (const char *v : {"XDG_RUNTIME_DIR", "XDG_CACHE_HOME"})
      if (const char *old = getenv(v)) saved_.emplace_back(v, old);
    setenv("XDG_RUNTIME_DIR", run_.path().c_str(), 1);
  }
  ~TermCtlDir() override {
    unsetenv("XDG_RUNTIME_DIR");
    unsetenv("XDG_CACHE_HOME");
    for (auto &[k, v] : saved_) setenv(k.c_str(), v.c_str(), 1);
  }
  static mode_t mode_of(const std::string &p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }
  TempDir run_;
  std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(TermCtlDir, FolderRules) {
  std::string dir = run_.path() + "/jovterm";
  EXPECT_EQ(ctl_socket_dir(), dir);
  EXPECT_EQ(ctl_socket_path(dir, 42), dir + "/42.sock");
  ASSERT_TRUE(ctl_dir_ready(dir));
  EXPECT_EQ(mode_of(dir), 0700u);
  // Group and other bits are taken away.
  chmod(dir.c_str(), 0755);
  EXPECT_TRUE(ctl_dir_ready(dir));
  EXPECT_EQ(mode_of(dir), 0700u);
  // A symbolic link to a good folder does not count.
  std::string link = run_.path() + "/linked";
  ASSERT_EQ(symlink(dir.c_str(), link.c_str()), 0);
  EXPECT_FALSE(ctl_dir_ready(link));
  if (geteuid() == 0) {
    std::string foreign = run_.path() + "/foreign";
    ASSERT_TRUE(ctl_dir_ready(foreign));
    ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(ctl_dir_ready(foreign));
  }
  // No runtime folder: the cache folder.
  setenv("XDG_RUNTIME_DIR", (run_.path() + "/missing").c_str(), 1);
  setenv("XDG_CACHE_HOME", (run_.path() + "/cache").c_str(), 1);
  EXPECT_EQ(ctl_socket_dir(), run_.path() + "/cache/jovterm");
  // Too long for a socket path.
  std::string deep = run_.path() + "/" + std::string(100, 'd');
  ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
  setenv("XDG_RUNTIME_DIR", deep.c_str(), 1);
  EXPECT_EQ(ctl_socket_dir(), "/tmp/jovterm-" + std::to_string(getuid()));
}

TEST_F(TermCtlDir, StaleSocketsGo) {
  std::string dir = run_.path() + "/jovterm";
  ASSERT_TRUE(ctl_dir_ready(dir));
  std::string live = run_.write("jovterm/" + std::to_string(getpid()) + ".sock", "");
  std::string init = run_.write("jovterm/1.sock", "");
  std::string gone = run_.write("jovterm/999999.sock", "");
  std::string junk = run_.write("jovterm/junk.sock", "");
  std::string other = run_.write("jovterm/notes.txt", "");
  ctl_remove_stale(dir);
  EXPECT_EQ(access(live.c_str(), F_OK), 0);
  EXPECT_EQ(access(other.c_str(), F_OK), 0);
  for (const std::string &p : {init, gone, junk}) EXPECT_NE(access(p.c_str(), F_OK), 0) << p;
  EXPECT_EQ(ctl_socket_pid("123.sock"), 123);
  EXPECT_EQ(ctl_socket_pid("12a.sock"), 0);
  EXPECT_EQ(ctl_socket_pid(".sock"), 0);
  EXPECT_FALSE(ctl_pid_live(1));
  EXPECT_TRUE(ctl_pid_live(getpid()));
}

}  // namespace

namespace {

// The words after "ctl" as the request line they send.
std::optional<std::string> line_of(std::vector<std::string> words, int caller = 0, std::string *refusal = nullptr) {
  std::vector<char *> argv;
  for (std::string &w : words) argv.push_back(w.data());
  std::string ignored;
  std::optional<CtlCall> c =
      ctl_build_call(static_cast<int>(argv.size()), argv.data(), caller, refusal ? refusal : &ignored);
  if (!c) return std::nullopt;
  return c->line;
}

TEST(TermCtlClient, RequestLines) {
  struct Case {
    std::vector<std::string> words;
    const char *line;
  } cases[] = {
      {{"ls"}, "ls caller=0 json=0\n"},
      {{"events", "--json"}, "events caller=0 json=1\n"},
      {{"read"}, "read caller=0 pane=0 lines=0 last=0 timeout=600 idle=0 json=0\n"},
      {{"read", "-a"}, "read caller=0 pane=0 lines=-1 last=0 timeout=600 idle=0 json=0\n"},
      {{"read", "-l", "-p", "3", "-n", "50", "-j"}, "read caller=0 pane=3 lines=50 last=1 timeout=600 idle=0 json=1\n"},
      {{"wait", "--idle", "-s", "3"}, "wait caller=0 pane=0 lines=0 last=0 timeout=600 idle=3 json=0\n"},
      {{"wait", "-s", "3"}, "wait caller=0 pane=0 lines=0 last=0 timeout=600 idle=0 json=0\n"},
      {{"wait", "-i"}, "wait caller=0 pane=0 lines=0 last=0 timeout=600 idle=5 json=0\n"},
      {{"blocks", "-t", "9"}, "blocks caller=0 pane=0 lines=0 last=0 timeout=9 idle=0 json=0\n"},
      {{"notify", "build", "done\tnow"}, "notify caller=0 text=build done now\n"},
      {{"notify"}, "notify caller=0 text=\n"},
      {{"send", "-w", "make"}, "send caller=0 pane=0 run=1 wait=1 timeout=600 json=0 text=make\n"},
      {{"send", "--", "-rf"}, "send caller=0 pane=0 run=0 wait=0 timeout=600 json=0 text=-rf\n"},
      {{"send", "-r", "-p", "2", "-t", "30", "ls", "-l"}, "send caller=0 pane=2 run=1 wait=0 timeout=30 json=0 text=ls -l\n"},
  };
  for (const Case &c : cases) EXPECT_EQ(line_of(c.words), c.line) << c.words[0];
  EXPECT_EQ(line_of({"ls"}, 7), "ls caller=7 json=0\n");
  std::string long_text(300, 'x');
  EXPECT_EQ(line_of({"notify", long_text}), "notify caller=0 text=" + std::string(200, 'x') + "\n");
}

TEST(TermCtlClient, UsageErrorsAndRefusedTexts) {
  std::vector<std::vector<std::string>> bad = {
      {"read", "-n", "0"}, {"read", "-n"},        {"read", "-n", "100001"}, {"ls", "-x"},  {"events", "x"},
      {"send"},            {"send", "-r"},        {"send", "-x", "ls"},     {"bogus"},     {"wait", "-s", "0"},
      {"read", "-p", "0"}, {"wait", "-t", "86401"}, {"blocks", "extra"},
  };
  for (const auto &words : bad) {
    std::string refusal;
    EXPECT_EQ(line_of(words, 0, &refusal), std::nullopt) << words[0] << " " << (words.size() > 1 ? words[1] : "");
    EXPECT_EQ(refusal, "");
  }
  std::string refusal;
  EXPECT_EQ(line_of({"send", "a\tb"}, 0, &refusal), std::nullopt);
  EXPECT_EQ(refusal, "control character (one line, no Enter)");
  setenv("JOVTERM_PANE", "abc", 1);
  EXPECT_EQ(ctl_caller_from_env(), 0);
  setenv("JOVTERM_PANE", "12", 1);
  EXPECT_EQ(ctl_caller_from_env(), 12);
  setenv("JOVTERM_PANE", "0", 1);
  EXPECT_EQ(ctl_caller_from_env(), 0);
  unsetenv("JOVTERM_PANE");
}

}  // namespace
