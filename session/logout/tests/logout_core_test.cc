/*
 * Checks the rules of logout_core without opening a window or running a command. Tables of inputs
 * and expected results cover the parser, the response codes, the pid rules and the lock.conf
 * setting, while the suspend vectors are compared word by word. Only the lock.conf test touches
 * the environment and files, and it does so in a temporary home.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "harness.h"
#include "logout_core.h"

using Argv = std::vector<std::string>;

// Each row gives the arguments and the whole expected LogoutArgs, so a flag that is set by
// accident fails as well as one that is missing. The "5" and "EXIT" rows pin down that lock has no
// digit and that words are case-sensitive.
TEST(LogoutCore, WordParser) {
  struct Case {
    Argv args;
    LogoutAction action;
    bool force, dry_run, help, bad;
  };
  const Case cases[] = {
      {{}, LogoutAction::None, false, false, false, false},
      {{"exit"}, LogoutAction::Exit, false, false, false, false},
      {{"logout"}, LogoutAction::Exit, false, false, false, false},
      {{"4"}, LogoutAction::Exit, false, false, false, false},
      {{"reboot"}, LogoutAction::Reboot, false, false, false, false},
      {{"3"}, LogoutAction::Reboot, false, false, false, false},
      {{"halt"}, LogoutAction::Halt, false, false, false, false},
      {{"shutdown"}, LogoutAction::Halt, false, false, false, false},
      {{"poweroff"}, LogoutAction::Halt, false, false, false, false},
      {{"2"}, LogoutAction::Halt, false, false, false, false},
      {{"lock"}, LogoutAction::Lock, false, false, false, false},
      {{"suspend"}, LogoutAction::Suspend, false, false, false, false},
      // Any order; the last action word wins.
      {{"--dry-run", "exit", "-f", "reboot"}, LogoutAction::Reboot, true, true, false, false},
      {{"2", "--force", "--dry-run"}, LogoutAction::Halt, true, true, false, false},
      {{"lock", "suspend", "4"}, LogoutAction::Exit, false, false, false, false},
      {{"-h"}, LogoutAction::None, false, false, true, false},
      {{"exit", "--help"}, LogoutAction::Exit, false, false, true, false},
      {{"foo"}, LogoutAction::None, false, false, false, true},
      {{"--bogus"}, LogoutAction::None, false, false, false, true},
      {{"-"}, LogoutAction::None, false, false, false, true},
      {{"1"}, LogoutAction::None, false, false, false, true},
      {{"5"}, LogoutAction::None, false, false, false, true},
      {{"EXIT"}, LogoutAction::None, false, false, false, true},
  };
  for (const Case &c : cases) {
    LogoutArgs a = logout_parse_args(c.args);
    // Only the first argument labels a failure, so rows that begin with the same word look alike
    // in the output.
    std::string what = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(a.action, c.action) << what;
    EXPECT_EQ(a.force, c.force) << what;
    EXPECT_EQ(a.dry_run, c.dry_run) << what;
    EXPECT_EQ(a.help, c.help) << what;
    EXPECT_EQ(a.bad, c.bad) << what;
  }
}

// The words are part of the DRY-RUN line that the screen tests compare. Lock and suspend are the
// two actions that run without a question.
TEST(LogoutCore, ActionRules) {
  EXPECT_STREQ(logout_action_word(LogoutAction::Exit), "exit");
  EXPECT_STREQ(logout_action_word(LogoutAction::Reboot), "reboot");
  EXPECT_STREQ(logout_action_word(LogoutAction::Halt), "halt");
  EXPECT_STREQ(logout_action_word(LogoutAction::Lock), "lock");
  EXPECT_STREQ(logout_action_word(LogoutAction::Suspend), "suspend");
  EXPECT_TRUE(logout_needs_confirm(LogoutAction::Exit));
  EXPECT_TRUE(logout_needs_confirm(LogoutAction::Reboot));
  EXPECT_TRUE(logout_needs_confirm(LogoutAction::Halt));
  EXPECT_FALSE(logout_needs_confirm(LogoutAction::Lock));
  EXPECT_FALSE(logout_needs_confirm(LogoutAction::Suspend));
  // Indexed by the response code: 0 and 1 give None, 2 to 6 the five actions, and 7 lies just past
  // the end.
  const LogoutAction responses[] = {LogoutAction::None,    LogoutAction::None, LogoutAction::Halt,
                                    LogoutAction::Reboot,  LogoutAction::Exit, LogoutAction::Lock,
                                    LogoutAction::Suspend, LogoutAction::None};
  for (int r = 0; r < 8; r++) EXPECT_EQ(logout_action_of_response(r), responses[r]) << r;
  // GTK's own dialog responses are negative; such a value must not turn into an action.
  EXPECT_EQ(logout_action_of_response(-4), LogoutAction::None);
}

// Only a whole number above 1 names a process: 0 and -1 would signal a
// process group or everything within reach.
TEST(LogoutCore, PidRules) {
  struct Case {
    const char *value;
    pid_t pid;
  };
  // " 42" is accepted because strtol skips leading blanks, while "42x" fails on what follows the
  // number. The twenty-digit value overflows long and is caught through errno.
  const Case cases[] = {
      {nullptr, 0}, {"", 0},        {"0", 0},   {"1", 0},    {"-1", 0},  {"-42", 0},
      {"2", 2},     {"4242", 4242}, {"42x", 0}, {" 42", 42}, {"abc", 0}, {"99999999999999999999", 0},
  };
  for (const Case &c : cases) EXPECT_EQ(logout_pid_value(c.value), c.pid) << (c.value ? c.value : "(unset)");
  EXPECT_EQ(logout_session_pid("4242", "ombel-session\n"), 4242);
  // One letter more before the newline is another program's name, so the pid is refused.
  EXPECT_EQ(logout_session_pid("4242", "ombel-sessionx\n"), 0);
  EXPECT_EQ(logout_session_pid("4242", "bash\n"), 0);
  EXPECT_EQ(logout_session_pid("4242", ""), 0);
  // A matching name does not rescue a bad pid: both conditions must hold.
  EXPECT_EQ(logout_session_pid("1", "ombel-session\n"), 0);
  EXPECT_EQ(logout_session_pid(nullptr, "ombel-session\n"), 0);
}

// Covers the four combinations of locking and root. The locker stands in front of the whole
// command, and "doas -n" comes between it and the helper when the caller is not root.
TEST(LogoutCore, SuspendVectors) {
  EXPECT_EQ(logout_suspend_argv(false, true), (Argv{"/usr/libexec/ombel-ctrl-helper", "suspend"}));
  EXPECT_EQ(logout_suspend_argv(true, true),
            (Argv{"ombel-lock", "/usr/libexec/ombel-ctrl-helper", "suspend"}));
  EXPECT_EQ(logout_suspend_argv(false, false),
            (Argv{"doas", "-n", "/usr/libexec/ombel-ctrl-helper", "suspend"}));
  EXPECT_EQ(logout_suspend_argv(true, false),
            (Argv{"ombel-lock", "doas", "-n", "/usr/libexec/ombel-ctrl-helper", "suspend"}));
}

// [lock] suspend: a missing key, a value that is not a boolean and no file
// all mean locking first.
TEST(LogoutCore, LockBeforeSuspend) {
  harness::TempHome home;
  struct Case {
    const char *text;
    bool lock;
  };
  const Case cases[] = {
      {nullptr, true},
      {"[lock]\nsuspend=false\n", false},
      {"[lock]\nsuspend=true\n", true},
      {"[lock]\nidle=5\n", true},
      {"[lock]\nsuspend=maybe\n", true},
      {"[screen]\nsuspend=false\n", true},
  };
  harness::Env env = home.env();
  // logout_lock_before_suspend reads the environment of this very process, so the temporary home
  // is set here and not passed to a child. The variables stay set after the test.
  for (const auto &[k, v] : env.vars()) setenv(k.c_str(), v.c_str(), 1);
  bool system_file = access("/etc/xdg/ombel/lock.conf", F_OK) == 0;
  for (const Case &c : cases) {
    if (!c.text && system_file) continue;  // this machine's defaults would answer
    // Every row uses the same path, so each write replaces the file of the row before; the row
    // without text removes it instead.
    std::string path = home.config() + "/ombel/lock.conf";
    if (c.text)
      home.write(".config/ombel/lock.conf", c.text);
    else
      unlink(path.c_str());
    EXPECT_EQ(logout_lock_before_suspend(), c.lock) << (c.text ? c.text : "(no file)");
  }
}
