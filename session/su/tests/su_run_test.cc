// The tries of one program run against the fake back ends on a real
// pseudo-terminal, with the window replaced by a scripted answerer.
#include "su_run.h"

#include <gtest/gtest.h>

#include <deque>

#include "diag.h"
#include "su_world.h"

namespace {

FakeBackend mode(const char *m) {
  FakeBackend fb;
  fb.mode = m;
  return fb;
}

struct Asked {
  SuBackend backend;
  bool retry;
};

// Answers the prompts from a list: a password, or "" for Cancel.
struct Answerer {
  std::deque<std::string> answers;
  std::vector<Asked> asked;
  SuAsk ask() {
    return [this](SuBackend backend, bool retry, SuSecret &password) {
      asked.push_back({backend, retry});
      if (answers.empty() || answers.front().empty()) return SuAnswer::cancel;
      password.assign(answers.front().data(), answers.front().size());
      answers.pop_front();
      return SuAnswer::ok;
    };
  }
};

class SuRun : public ::testing::Test {
 protected:
  void SetUp() override { diag_init("ombel-su", nullptr); }
  SuRunContext context(std::vector<std::string> cmd) {
    SuRunContext ctx;
    ctx.cmd = std::move(cmd);
    ctx.env = {"PATH=" + world.path(), "HOME=" + dir.path(), "XDG_CONFIG_HOME=/nowhere"};
    ctx.ask = answerer.ask();
    return ctx;
  }
  SuWorld world;
  harness::TempDir dir;
  Answerer answerer;
};

TEST_F(SuRun, RightPasswordRunsTheCommand) {
  world.backend("doas");
  world.backend("su");
  answerer.answers = {"secret"};
  std::string mark = dir.path() + "/ran";
  EXPECT_EQ(su_run(context({"sh", "-c", "touch \"$1\"; exit 5", "sh", mark})), 5);
  ASSERT_EQ(answerer.asked.size(), 1u);
  EXPECT_EQ(answerer.asked[0].backend, SuBackend::doas);
  EXPECT_FALSE(answerer.asked[0].retry);
  EXPECT_EQ(world.call_file(0, "password"), "secret");
  EXPECT_EQ(harness::file_text(mark), "");
  EXPECT_EQ(access(mark.c_str(), F_OK), 0);
  auto calls = world.all_calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].argv[0], "doas");
  EXPECT_EQ(calls[0].env.count("XDG_CONFIG_HOME"), 0u);
  EXPECT_EQ(calls[0].env["XDG_RUNTIME_DIR"], "/run/user/0");
}

TEST_F(SuRun, ThreeWrongPasswordsEndTheRun) {
  world.backend("su");
  answerer.answers = {"a", "b", "c", "secret"};
  EXPECT_EQ(su_run(context({"true"})), 1);
  ASSERT_EQ(answerer.asked.size(), 3u);
  EXPECT_FALSE(answerer.asked[0].retry);
  EXPECT_TRUE(answerer.asked[1].retry);
  EXPECT_TRUE(answerer.asked[2].retry);
  EXPECT_EQ(world.calls("su").size(), 3u);
  EXPECT_EQ(world.call_file(2, "password"), "c");
}

TEST_F(SuRun, WrongPasswordMessagesOfBothSuKinds) {
  for (const char *failure : {"su: incorrect password", "su: Authentication failure"}) {
    SuWorld w;
    w.backend("su", {"prompt", "secret", failure});
    Answerer a;
    a.answers = {"bad", "secret"};
    SuRunContext ctx = context({"sh", "-c", "exit 4"});
    ctx.env[0] = "PATH=" + w.path();
    ctx.ask = a.ask();
    EXPECT_EQ(su_run(ctx), 4) << failure;
    ASSERT_EQ(a.asked.size(), 2u) << failure;
    EXPECT_TRUE(a.asked[1].retry);
  }
}

TEST_F(SuRun, RefusalSwitchesToSuWithoutUsingATry) {
  world.backend("doas", mode("refuse"));
  world.backend("su");
  answerer.answers = {"x", "y", "secret"};
  EXPECT_EQ(su_run(context({"sh", "-c", "exit 3"})), 3);
  ASSERT_EQ(answerer.asked.size(), 3u);
  for (const Asked &a : answerer.asked) EXPECT_EQ(a.backend, SuBackend::su);
  EXPECT_FALSE(answerer.asked[0].retry);
  auto calls = world.all_calls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].argv[0], "doas");
  EXPECT_EQ(calls[1].argv, (std::vector<std::string>{"su", "-c", "'sh' '-c' 'exit 3'"}));
}

TEST_F(SuRun, CancelTerminatesTheBackend) {
  world.backend("doas");
  answerer.answers = {""};
  EXPECT_EQ(su_run(context({"true"})), 1);
  EXPECT_EQ(answerer.asked.size(), 1u);
  EXPECT_TRUE(harness::wait_until([&] { return world.call_has(0, "sigterm"); }, harness::Millis(5000)));
}

TEST_F(SuRun, NoDisplayCancels) {
  world.backend("su");
  SuRunContext ctx = context({"true"});
  ctx.ask = [](SuBackend, bool, SuSecret &) { return SuAnswer::no_display; };
  testing::internal::CaptureStderr();
  EXPECT_EQ(su_run(ctx), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ombel-su: cannot open display\n");
  EXPECT_TRUE(harness::wait_until([&] { return world.call_has(0, "sigterm"); }, harness::Millis(5000)));
}

TEST_F(SuRun, NoPromptNoWindow) {
  world.backend("doas", mode("nopass"));
  EXPECT_EQ(su_run(context({"sh", "-c", "exit 6"})), 6);
  EXPECT_TRUE(answerer.asked.empty());
}

// A command whose output looks like a back end's message is not run again.
TEST_F(SuRun, CommandMessagesAreNotTakenForTheBackend) {
  world.backend("doas", mode("nopass"));
  std::string count = dir.path() + "/count";
  std::string cmd = "echo x >> \"$1\"; echo working; echo 'doas: archive broken'; exit 1";
  testing::internal::CaptureStderr();
  EXPECT_EQ(su_run(context({"sh", "-c", cmd, "sh", count})), 1);
  std::string first_err = testing::internal::GetCapturedStderr();
  EXPECT_NE(first_err.find("doas: archive broken"), std::string::npos) << first_err;
  EXPECT_EQ(harness::file_text(count), "x\n");

  world.backend("doas");
  answerer.answers = {"secret", "secret"};
  cmd = "echo y >> \"$1\"; echo unpacking; echo 'tar: incorrect password'; exit 1";
  testing::internal::CaptureStderr();
  EXPECT_EQ(su_run(context({"sh", "-c", cmd, "sh", count})), 1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(harness::file_text(count), "x\ny\n");
  EXPECT_EQ(answerer.asked.size(), 1u);
  EXPECT_NE(err.find("tar: incorrect password"), std::string::npos);
  EXPECT_EQ(err.find("secret"), std::string::npos);
}

TEST_F(SuRun, FailureWithoutPromptPrintsTheLog) {
  world.backend("doas", mode("nopass"));
  testing::internal::CaptureStderr();
  EXPECT_EQ(su_run(context({"nosuch-command"})), 127);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("nosuch-command"), std::string::npos);
}

TEST_F(SuRun, MissingBackendExits127) {
  SuRunContext ctx = context({"true"});
  ctx.env[0] = "PATH=" + dir.path();  // neither doas nor su
  EXPECT_EQ(su_run(ctx), 127);
  EXPECT_TRUE(answerer.asked.empty());
}

TEST(SuSecretBuf, WipesAndCuts) {
  SuSecret s;
  s.assign("abc", 3);
  EXPECT_EQ(std::string(s.data(), s.size()), "abc");
  s.wipe();
  EXPECT_EQ(s.size(), 0u);
  EXPECT_EQ(std::string(s.data(), 3), std::string(3, '\0'));
  std::string big(SuSecret::capacity + 10, 'x');
  s.assign(big.data(), big.size());
  EXPECT_EQ(s.size(), SuSecret::capacity);
}

}  // namespace
