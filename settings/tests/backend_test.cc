// The back-end runner against a fake dorsa (and a fake su) first on PATH.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "backend.h"
#include "harness.h"

namespace {

// The fake answers by its words.
const char fake_dorsa[] = R"(
case "$*" in
  "empty --json") ;;
  "plain --json"|"plain --json --yes") echo "just some text" ;;
  "blank --json") printf '  \n\t\n' ;;
  "ok --json"|"ok now --json") echo '{"state":"on","level":"40"}' ;;
  "pkg --json") printf '%s\n' '{"error":"needs zem-add iw-tools"}' 'plain last line' >&2; exit 1 ;;
  "emptymsg --json") echo '{"message":"","error":"the device is busy"}' >&2; exit 2 ;;
  "both --json") printf '%s\n' '{"message":"Cannot connect.","error":"zem-add wpa-tools missing"}' '{broken' >&2; exit 1 ;;
  "text --json") printf '  first line\nsee zem-add cups-filters+x now \n' >&2; exit 4 ;;
  "code --json") exit 3 ;;
  "badutf --json") printf '{"a":"\377"}' ;;
  "nul --json") printf '{"a":1}\000' ;;
  "baderr --json") printf '{"error":"caf\351 down"}\n' >&2; exit 1 ;;
  "killed --json") kill -9 $$ ;;
  "slow --json") sleep 0.6; echo '{"n":1}' ;;
  "fast --json") echo '{"n":2}' ;;
  "stdin --json"|"stdin --json --yes") echo "{\"s\":\"$(readlink /proc/$$/fd/0)\"}" ;;
  "sigpipe --json") m=$(sed -n 's/^SigIgn:[[:space:]]*//p' /proc/$$/status); echo "{\"n\":$(( 0x$m >> 12 & 1 ))}" ;;
  *) echo '{"ok":true}' ;;
esac
)";

// Saves and restores the variables the runner reads.
class BackendTest : public ::testing::Test {
 protected:
  // Changes the test process's own environment, which the runner reads. The old values are saved
  // first, and a variable that was not set is kept as nullopt, apart from one that was set but
  // empty.
  void SetUp() override {
    for (const char *var : {"PATH", "DORSA_BIN", "DORSA_GUI_DRY"}) {
      const char *value = getenv(var);
      saved_.push_back({var, value ? std::optional<std::string>(value) : std::nullopt});
    }
    fakes_.add_script("dorsa", fake_dorsa);
    // The folder with the fakes comes first on this PATH, so a plain "dorsa" finds the script
    // added above.
    setenv("PATH", fakes_.env().get("PATH")->c_str(), 1);
    unsetenv("DORSA_BIN");
    unsetenv("DORSA_GUI_DRY");
  }
  // Runs after a failed assertion too, so a test may change these variables freely. Those that did
  // not exist before are removed rather than set to an empty text.
  void TearDown() override {
    for (auto &[var, value] : saved_) value ? setenv(var.c_str(), value->c_str(), 1) : unsetenv(var.c_str());
  }

  harness::FakeCommands fakes_;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// What a callback saw.
struct Seen {
  // Counted rather than flagged, so that a second callback for the same run is noticed.
  int calls = 0;
  int exit_code = 0;
  bool json = false;
  // Stays nullopt when the result's pointer is null, which lets the tests tell "no message" from
  // an empty one.
  std::optional<std::string> message, package, raw;
  JsonNode *kept = nullptr;
  std::vector<int> order;  // "n" of each reply
};

// Copies the texts instead of keeping the result's pointers, so that a Seen can be read after the
// callback has returned. A tree without a number "n" adds 0 to the order.
void remember(BackendResult *r, void *data) {
  auto *seen = static_cast<Seen *>(data);
  seen->calls++;
  seen->exit_code = r->exit_code;
  seen->json = r->json != nullptr;
  if (r->message) seen->message = r->message;
  if (r->missing_package) seen->package = r->missing_package;
  if (r->raw_output) seen->raw = r->raw_output;
  if (r->json) seen->order.push_back(static_cast<int>(json_get_number(r->json, "n", 0)));
}

// Turns the default main context without blocking, so the time limit holds even when no event
// comes. The clock counts microseconds: 10000 ms become 10000000. The condition is asked once more
// at the end, so a change in the last turn still counts.
bool iterate_until(const std::function<bool()> &done, int ms = 10000) {
  gint64 end = g_get_monotonic_time() + ms * 1000;
  while (!done() && g_get_monotonic_time() < end) g_main_context_iteration(nullptr, FALSE), g_usleep(1000);
  return done();
}

// Takes the words by value because it appends the null that ends the list. The callback writes
// into the local Seen, so the function waits for it before returning. A callback made during the
// call itself is fine: the wait then ends at once.
Seen run_words(std::vector<const char *> words, bool action = false, const char *input = nullptr,
               const char *user = nullptr) {
  Seen seen;
  words.push_back(nullptr);
  backend_run_as(user, words.data(), input, action, remember, &seen);
  EXPECT_TRUE(iterate_until([&] { return seen.calls > 0; }));
  EXPECT_EQ(seen.calls, 1);
  return seen;
}

TEST_F(BackendTest, ResultRules) {
  // Shared by two cases that exit with 0 but print unusable data: plain text in answer to a query,
  // and a null byte after the JSON. Both are reported with exit code -1.
  const std::string unreadable =
      "Dorsa returned data this window cannot read. Please report it on the Norvane forum.";
  // In "both", the message comes from "message" while the package comes from "error". In "pkg",
  // the JSON line counts although a plain line follows it. "text" has no JSON, so its whole error
  // output is used, with the blanks at both ends removed.
  const struct {
    const char *word;
    // Decides the "plain" cases: a query needs JSON and fails, while an action that exits with 0
    // may print any text.
    bool action;
    // -1 stands for a run without a usable exit code, such as "killed", as well as for unreadable
    // data.
    int exit_code;
    bool json;
    std::optional<std::string> message, package;
  } cases[] = {
      {"empty", false, 0, false, std::nullopt, std::nullopt},
      {"blank", false, 0, false, std::nullopt, std::nullopt},
      {"ok", false, 0, true, std::nullopt, std::nullopt},
      {"plain", false, -1, false, unreadable, std::nullopt},
      {"plain", true, 0, false, std::nullopt, std::nullopt},
      {"pkg", false, 1, false, "needs zem-add iw-tools", "iw-tools"},
      {"emptymsg", false, 2, false, "the device is busy", std::nullopt},
      {"both", false, 1, false, "Cannot connect.", "wpa-tools"},
      {"text", false, 4, false, "first line\nsee zem-add cups-filters+x now", "cups-filters+x"},
      {"code", false, 3, false, "dorsa: exit code 3", std::nullopt},
      {"badutf", false, 0, true, std::nullopt, std::nullopt},
      {"nul", false, -1, false, unreadable, std::nullopt},
      {"baderr", false, 1, false, "caf\xEF\xBF\xBD down", std::nullopt},
      {"killed", false, -1, false, "dorsa: exit code -1", std::nullopt},
  };
  // The word picks the branch in the fake script and also labels a failed check.
  for (const auto &c : cases) {
    Seen seen = run_words({c.word}, c.action);
    EXPECT_EQ(seen.exit_code, c.exit_code) << c.word;
    EXPECT_EQ(seen.json, c.json) << c.word;
    EXPECT_EQ(seen.message, c.message) << c.word;
    EXPECT_EQ(seen.package, c.package) << c.word;
  }
}

// Declared ahead because the next test uses it before its definition.
void keep_tree(BackendResult *r, void *data);

// The fake prints the single byte 0xFF, which is never valid UTF-8. The reply must still parse,
// with that byte replaced by U+FFFD, whose three bytes are EF BF BD.
TEST_F(BackendTest, InvalidUtf8BecomesReplacementCharacters) {
  JsonNode *kept = nullptr;
  backend_query("badutf", nullptr, keep_tree, &kept);
  ASSERT_TRUE(iterate_until([&] { return kept != nullptr; }));
  EXPECT_STREQ(json_get_string(kept, "a"), "\xEF\xBF\xBD");
  json_free(kept);
}

TEST_F(BackendTest, KeepsRawOutput) {
  Seen seen = run_words({"ok"});
  // The raw text is the output exactly as printed, including the line feed that echo adds.
  EXPECT_EQ(seen.raw, "{\"state\":\"on\",\"level\":\"40\"}\n");
}

void keep_tree(BackendResult *r, void *data) {
  *static_cast<JsonNode **>(data) = r->json;
  // Clearing the pointer tells the runner that the tree now belongs to the callback. Otherwise
  // both sides would free it.
  r->json = nullptr;
}

TEST_F(BackendTest, CallbackMayKeepTheTree) {
  JsonNode *kept = nullptr;
  backend_query("ok", "now", keep_tree, &kept);
  // The tree is read after the callback has returned, and the test must free it itself.
  ASSERT_TRUE(iterate_until([&] { return kept != nullptr; }));
  EXPECT_STREQ(json_get_string(kept, "state"), "on");
  json_free(kept);
}

// A variable that is set but empty must act like one that is not set, not like a program with an
// empty name.
TEST_F(BackendTest, EmptyDorsaBinRunsDorsaFromPath) {
  setenv("DORSA_BIN", "", 1);
  run_words({"ok"});
  ASSERT_EQ(fakes_.calls("dorsa").size(), 1u);
}

// Without the back end on PATH every run fails at once with one plain
// sentence, for queries, actions and runs as another user alike.
TEST_F(BackendTest, AbsentBackEndSaysSoInOneSentence) {
  harness::TempDir empty("no-dorsa");
  // Replaces PATH as a whole, so su cannot be found either.
  setenv("PATH", empty.path().c_str(), 1);
  EXPECT_TRUE(backend_absent());
  for (bool action : {false, true}) {
    Seen seen = run_words({"wifi", "status"}, action);
    EXPECT_EQ(seen.exit_code, -1);
    EXPECT_EQ(seen.message, "The settings tool dorsa is not installed.");
  }
  // The sentence must name dorsa here too, not the su that would have started it.
  Seen as_user = run_words({"user", "list"}, false, nullptr, "nobody");
  EXPECT_EQ(as_user.message, "The settings tool dorsa is not installed.");
  // With PATH put back the answer must change at once, so the check cannot rest on a remembered
  // result.
  setenv("PATH", fakes_.env().get("PATH")->c_str(), 1);
  EXPECT_FALSE(backend_absent());
}

TEST_F(BackendTest, DorsaBinChoosesTheProgram) {
  harness::FakeAnswer answer;
  answer.out = "{\"n\":5}";
  fakes_.add("other-dorsa", answer);
  // A full path, while the ordinary fake stays reachable on PATH; its empty call list below shows
  // that the variable wins.
  setenv("DORSA_BIN", (fakes_.dir() + "/other-dorsa").c_str(), 1);
  Seen seen = run_words({"ok"});
  EXPECT_EQ(seen.order, std::vector<int>{5});
  ASSERT_EQ(fakes_.calls("other-dorsa").size(), 1u);
  EXPECT_EQ(fakes_.calls("other-dorsa")[0].argv, (std::vector<std::string>{"other-dorsa", "ok", "--json"}));
  EXPECT_TRUE(fakes_.calls("dorsa").empty());
}

// The second argument says whether the window runs as root. If so, a choice that fails a check
// falls back to plain "dorsa"; otherwise the given path is returned as it is, even a relative one.
TEST_F(BackendTest, RootTakesOnlyARootOwnedProtectedProgram) {
  harness::TempDir dir("dorsa-bin");
  std::string writable = dir.write("group-writable", "#!/bin/sh\n", 0775);
  // Sets the exact mode, since the umask may have taken the group's write bit at creation: 0775
  // under umask 022 gives 0755.
  chmod(writable.c_str(), 0775);
  std::string self_owned = dir.write("protected", "#!/bin/sh\n", 0755);
  EXPECT_STREQ(backend_program(nullptr, true), "dorsa");
  EXPECT_STREQ(backend_program("", false), "dorsa");
  EXPECT_STREQ(backend_program("relative/dorsa", false), "relative/dorsa");
  EXPECT_STREQ(backend_program("relative/dorsa", true), "dorsa");
  EXPECT_STREQ(backend_program("/no/such/dorsa", true), "dorsa");
  EXPECT_STREQ(backend_program(writable.c_str(), false), writable.c_str());
  EXPECT_STREQ(backend_program(writable.c_str(), true), "dorsa");
  EXPECT_STREQ(backend_program("/bin/sh", true), "/bin/sh");
  EXPECT_STREQ(backend_program(dir.path().c_str(), true), "dorsa");  // not a file
  // Files made by root belong to root, so the same file is first accepted and then refused once
  // its owner changes. For an ordinary user the file is already owned by someone other than root,
  // and the last check holds without chown.
  if (harness::is_root()) {
    EXPECT_STREQ(backend_program(self_owned.c_str(), true), self_owned.c_str());
    ASSERT_EQ(chown(self_owned.c_str(), 65534, 65534), 0);
  }
  EXPECT_STREQ(backend_program(self_owned.c_str(), true), "dorsa");  // owned by someone else
}

TEST_F(BackendTest, ActionCommandLineAndInput) {
  // The blank, the dollar sign and the line feed must reach standard input byte for byte, with no
  // shell in between.
  const char *secret = "pass word $x\n";
  run_words({"wifi", "connect", "Home Net"}, true, secret);
  // Set but empty: the presence of the variable is enough to add "--dry-run" after the other
  // words.
  setenv("DORSA_GUI_DRY", "", 1);
  run_words({"sound", "volume", "40"}, true);
  auto calls = fakes_.calls("dorsa");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].argv, (std::vector<std::string>{"dorsa", "wifi", "connect", "Home Net", "--json", "--yes"}));
  EXPECT_EQ(calls[0].stdin_data, secret);
  EXPECT_EQ(calls[1].argv,
            (std::vector<std::string>{"dorsa", "sound", "volume", "40", "--json", "--yes", "--dry-run"}));
  EXPECT_EQ(calls[1].stdin_data, "");
}

// The dry-run variable is set on purpose: a query changes nothing, so it gets neither "--yes" nor
// "--dry-run".
TEST_F(BackendTest, QueryHasNoActionWords) {
  setenv("DORSA_GUI_DRY", "1", 1);
  Seen seen;
  backend_query("wifi", "status", remember, &seen);
  ASSERT_TRUE(iterate_until([&] { return seen.calls > 0; }));
  ASSERT_EQ(fakes_.calls("dorsa").size(), 1u);
  EXPECT_EQ(fakes_.calls("dorsa")[0].argv, (std::vector<std::string>{"dorsa", "wifi", "status", "--json"}));
}

TEST_F(BackendTest, UserRunsThroughSu) {
  // This su hands its third argument to a real shell, so the quoting is truly undone. An
  // unexpected argument order gives exit code 9, which the check for 0 below would catch.
  fakes_.add_script("su", "[ \"$2\" = -c ] || exit 9\nexec sh -c \"$3\"\n");
  // Each word after the first two would be split, expanded or lost if it were not quoted; the
  // empty one would vanish altogether.
  std::vector<const char *> words = {"display", "set", "Two words", "it's", "\"quoted\"", "$HOME", "a\\b", "*", ""};
  Seen seen = run_words(words, true, nullptr, "alice");
  EXPECT_EQ(seen.exit_code, 0);
  auto su = fakes_.calls("su");
  ASSERT_EQ(su.size(), 1u);
  ASSERT_EQ(su[0].argv.size(), 4u);
  EXPECT_EQ(su[0].argv[1], "alice");
  EXPECT_EQ(su[0].argv[2], "-c");
  auto dorsa = fakes_.calls("dorsa");
  ASSERT_EQ(dorsa.size(), 1u);
  std::vector<std::string> expected = {"dorsa"};
  // run_words ended its own copy with null, so this list still holds just the words.
  expected.insert(expected.end(), words.begin(), words.end());
  expected.insert(expected.end(), {"--json", "--yes"});
  EXPECT_EQ(dorsa[0].argv, expected);
}

// Plain words are quoted as well, and an empty word becomes a pair of quotes so that it keeps its
// place. The caller frees the line with g_free and the su list with g_strfreev.
TEST(ShellQuote, JoinsQuotedWords) {
  const char *argv[] = {"file-manager", "a b", "", nullptr};
  char *line = shell_quote_join(argv);
  EXPECT_STREQ(line, "'file-manager' 'a b' ''");
  g_free(line);
  char **su = su_argv("bob", argv);
  ASSERT_EQ(g_strv_length(su), 4u);
  EXPECT_STREQ(su[0], "su");
  EXPECT_STREQ(su[3], "'file-manager' 'a b' ''");
  g_strfreev(su);
}

TEST_F(BackendTest, StartFailureCallsBackDuringTheCall) {
  harness::TempDir empty("dorsa-nopath");
  setenv("PATH", empty.path().c_str(), 1);
  Seen seen;
  const char *words[] = {"ok", nullptr};
  backend_run(words, "secret", true, remember, &seen);
  // The main context was not turned, so the callback ran before backend_run returned. Callers must
  // have their data ready before they start a run.
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.exit_code, -1);
  ASSERT_TRUE(seen.message);
  EXPECT_NE(seen.message->find("dorsa"), std::string::npos) << *seen.message;
}

// The slow run starts first but sleeps 0.6 seconds, so the fast one answers first and the order is
// 2, 1. Runs are not queued behind each other.
TEST_F(BackendTest, RepliesComeInTheOrderRunsEnd) {
  Seen seen;
  const char *slow[] = {"slow", nullptr}, *fast[] = {"fast", nullptr};
  backend_run(slow, nullptr, false, remember, &seen);
  backend_run(fast, nullptr, false, remember, &seen);
  ASSERT_TRUE(iterate_until([&] { return seen.calls == 2; }));
  EXPECT_EQ(seen.order, (std::vector<int>{2, 1}));
}

TEST_F(BackendTest, StandardInputIsAPipeOnlyForAText) {
  // The fake's reply holds the target of its own standard input link, so the raw output shows what
  // it was given.
  auto fd0 = [](const Seen &seen) { return seen.raw.value_or(""); };
  EXPECT_NE(fd0(run_words({"stdin"})).find("/dev/null"), std::string::npos);
  // An empty text still counts as input and gets a pipe; a null one gives /dev/null.
  EXPECT_NE(fd0(run_words({"stdin"}, true, "")).find("pipe:"), std::string::npos);
}

// The runner ignores SIGPIPE for its own writes; the back end must not inherit that.
TEST_F(BackendTest, ChildrenKeepTheDefaultSigpipe) {
  // Writes an input first, so that the runner has already set SIGPIPE to ignored when the next
  // child starts. An ignored signal stays ignored across exec unless it is reset.
  run_words({"ok"}, true, "input");
  Seen seen = run_words({"sigpipe"});
  // Signal n is bit n-1 in the SigIgn mask, so SIGPIPE, 13, is bit 12. An ignored SIGPIPE gives
  // 0x1000 >> 12 & 1 = 1, the default gives 0.
  EXPECT_EQ(seen.order, std::vector<int>{0});
}

// The name begins right after "zem-add" and one blank, and ends at the first character that cannot
// belong to it. So ";rest" is cut off, a second blank gives an empty name and thus null, and the
// first of two hints wins.
TEST(MissingPackage, FromErrorText) {
  const struct {
    const char *text;
    const char *package;
  } cases[] = {
      {nullptr, nullptr},
      {"", nullptr},
      {"no hint", nullptr},
      {"zem-add", nullptr},
      {"zem-add ", nullptr},
      {"zem-add  two", nullptr},
      {"run zem-add iw-tools first", "iw-tools"},
      {"zem-add lib_x.y+z-1;rest", "lib_x.y+z-1"},
      {"zem-add a zem-add b", "a"},
      {"zem-add é", nullptr},
      // Names the package manager would read as an option or a folder give none.
      {"zem-add --purge x", nullptr},
      {"zem-add -x", nullptr},
      {"zem-add .", nullptr},
      {"zem-add ..", nullptr},
      {"zem-add ..x", "..x"},
      {"zem-add x-", "x-"},
  };
  for (const auto &c : cases) {
    char *got = missing_package_from_error(c.text);
    EXPECT_STREQ(got, c.package) << (c.text ? c.text : "(none)");
    g_free(got);
  }
}

}  // namespace
