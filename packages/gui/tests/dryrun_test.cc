// The dry run: its line reader, sizes, the runner's bounds and the review's
// query against fakes of the package tools.
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "dryrun.h"
#include "support.h"

namespace {

// These tests take the dry run from its smallest parts upwards: the reader of one JSON line, the
// helpers for sizes and names, the runner that starts a tool under limits, and then the queries
// for installs, removals and unused packages. The query tests run fake zem-add and zem-rm scripts
// and read sizes from a packages.info file, so both have to be written before the query starts.
// Throughout, a size or total of -1 means unknown, which is kept apart from a real 0.
struct Parsed {
  bool ok;
  DryRunAnswer a;
};
// The key names the one list to collect: deps_to_install for installs, reverse_deps for removals.
// The answer is returned even when the line is refused, so callers look at ok first.
Parsed parse(const std::string &line, const char *key = "deps_to_install") {
  Parsed p;
  p.ok = json_line_parse(line.c_str(), key, &p.a);
  return p;
}

TEST(JsonLine, Rules) {
  // Blanks around the tokens are allowed, the unquoted c1.0 is taken as text, and keys the reader
  // does not use are skipped.
  Parsed p = parse(R"( {"package":"foo" , "action":"install","deps_to_install":["a", "b",c1.0],"x":[1,2],"y":null} )");
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.a.package, "foo");
  EXPECT_EQ(p.a.action, "install");
  EXPECT_EQ(p.a.list, (std::vector<std::string>{"a", "b", "c1.0"}));
  EXPECT_FALSE(p.a.has_essential);
  EXPECT_EQ(p.a.freed, -1);

  EXPECT_TRUE(parse("{}").ok);
  // An object without a package is still a good line, so has_package has to be checked separately
  // from ok.
  EXPECT_FALSE(parse("{}").a.has_package);
  // A name that is too long comes back empty and is not cut short, since a cut name could be that
  // of another package. 256 characters still fit.
  EXPECT_EQ(parse("{\"package\":\"" + std::string(300, 'a') + "\"}").a.package, "");
  EXPECT_EQ(parse("{\"package\":\"" + std::string(256, 'a') + "\"}").a.package, std::string(256, 'a'));
  EXPECT_EQ(parse(R"({"package":"caf\u00e9\n\"q\"\/"})").a.package, "caf?\n\"q\"/");
  EXPECT_EQ(parse("{\"package\":\"caf\xc3\xa9\"}").a.package, "caf\xc3\xa9");
  // Only plain digits count as a size: no sign, fraction, exponent or quotes. 15 digits are
  // accepted and 16 are not, which stays far below the limit of int64_t.
  struct Freed {
    const char *value;
    int64_t freed;
  } freed[] = {{"123", 123}, {"1e5", -1}, {"1.5", -1}, {"\"12\"", -1}, {"123456789012345", 123456789012345},
               {"1234567890123456", -1}, {"-5", -1}, {"null", -1}};
  for (const Freed &f : freed)
    EXPECT_EQ(parse(std::string("{\"freed_size_bytes\":") + f.value + "}", "reverse_deps").a.freed, f.freed)
        << f.value;
  // The last of a repeated key wins, also when it is of another kind.
  EXPECT_EQ(parse(R"({"package":"a","package":"b"})").a.package, "b");
  EXPECT_FALSE(parse(R"({"package":"a","package":null})").a.has_package);
  EXPECT_EQ(parse(R"({"essential":["x"],"essential":[]})", "reverse_deps").a.essential.size(), 0u);
  // An object as a value and a list within a list are proper JSON, but the reader takes flat lines
  // only and refuses them with the broken ones.
  for (const char *bad : {"", "[]", "{", "{} x", R"({"a":{"b":1}})", R"({"a":[[1]]})", R"({"a":"\x"})",
                          R"({"a":"\u12"})", R"({"a":"open)", R"({"a":})", R"({"a":1,})", R"({a:1})",
                          R"({"a":[1,]})", R"({"a":"b" "c":1})", R"({"a":tr ue})"})
    EXPECT_FALSE(parse(bad).ok) << bad;
}

// Every line the reader takes, jq reads with the same package, action and list.
TEST(JsonLine, AgreesWithJq) {
  if (!harness::run_program({"jq", "--version"}).exited(0)) GTEST_SKIP() << "jq is not installed";
  const char *lines[] = {
      R"({"package":"foo","action":"install","deps_to_install":["a","b"]})",
      R"({ "deps_to_install" : [ ] , "package" : "bar" })",
      "{\"package\":\"t\\tab\",\"action\":\"already-installed\",\"deps_to_install\":[\"x\",\"y z\"],\"n\":12}",
      R"({"package":"q\"uote","deps_to_install":["\\back","sl\/ash"],"other":[1,true,null]})",
      "{\"package\":\"caf\xc3\xa9\",\"deps_to_install\":[\"\xe2\x86\x92\"]}",
      R"({"package":"a","package":"b","action":"x","action":"y"})",
  };
  for (const char *line : lines) {
    Parsed p = parse(line);
    ASSERT_TRUE(p.ok) << line;
    harness::RunOptions o;
    o.stdin_data = std::string(line) + "\n";
    // The filter prints the package, the action and each list item on lines of their own. A
    // missing action becomes an empty line, as it is an empty string on our side: the second
    // sample gives "bar" and a blank line.
    harness::RunResult jq =
        harness::run_program({"jq", "-r", "[.package, .action // \"\"] + .deps_to_install | .[]"}, o);
    ASSERT_TRUE(jq.exited(0)) << line << jq.err;
    std::string ours = p.a.package + "\n" + p.a.action + "\n";
    for (const std::string &n : p.a.list) ours += n + "\n";
    EXPECT_EQ(ours, jq.out) << line;
  }
}

TEST(DryRunText, SizesAndNames) {
  // Only the first word counts, so "2k 5M" is 2 * 1024 = 2048. A fraction is allowed, 1.5 *
  // 1048576 = 1572864, and half a byte becomes 1. A size without a number, with an unknown unit or
  // too large gives -1.
  struct Size {
    const char *text;
    int64_t bytes;
  } sizes[] = {{"1.5M", 1572864}, {" 12", 12},     {"3K", 3072},   {"2k 5M", 2048}, {"1G", 1073741824},
               {"7B", 7},         {"1e3", 1000},   {"0.5", 1},     {"12Q", -1},     {"-1", -1},
               {"M", -1},         {"", -1},        {"2e15", -1},   {"1\t2", 1},     {"0x10", -1}};
  for (const Size &s : sizes) EXPECT_EQ(size_text_parse(s.text), s.bytes) << s.text;
  // Units step by 1024: 1536 / 1024 is shown as 1.5K, while anything below 1024 stays in whole
  // bytes.
  EXPECT_EQ(format_size_short(1536), "1.5K");
  EXPECT_EQ(format_size_short(1023), "1023B");
  EXPECT_EQ(format_size_short(1048576), "1.0M");
  EXPECT_EQ(format_size_short(1073741824), "1.0G");
  std::vector<std::string> six = {"a", "b", "c", "d", "e", "f"};
  // The limit is on the names shown: four of the six are listed and the other two only counted.
  EXPECT_EQ(names_join(six, ", ", 4), "a, b, c, d … and 2 more");
  EXPECT_EQ(names_join({"a", "b"}, " ", 4), "a b");
  EXPECT_EQ(names_join({}, " ", 4), "");
  for (const char *ok : {"foo", "libc6", "a+b.c_d-e"}) EXPECT_TRUE(dryrun_name_is_valid(ok)) << ok;
  // A leading dash would read as an option on a command line, and names that end like a package
  // file are refused as well.
  for (const char *bad : {"-x", "a.deb", "b.rpm", "c.zem", "d.jovpkg", ".", "..", "a b", ""})
    EXPECT_FALSE(dryrun_name_is_valid(bad)) << bad;
  EXPECT_TRUE(dryrun_name_is_valid(std::string(63, 'n').c_str()));
  EXPECT_FALSE(dryrun_name_is_valid(std::string(64, 'n').c_str()));
}

TEST(DryRunRun, BoundsAndStandardInput) {
  std::string out;
  // More than the cap: an overrun, and the tool is killed.
  EXPECT_FALSE(dryrun_run(fake_path("big-printer"), {}, &out));
  // Even a run that fails for too much output must not leave more than the cap in the string.
  EXPECT_LE(out.size(), dryrun_output_cap);

  // A sleeping grandchild outlives its parent's output: the group is killed at the deadline.
  harness::TempDir tmp;
  std::string pid_file = tmp.path() + "/pid";
  EXPECT_FALSE(dryrun_run(fake_path("sleepy-grandchild"), {pid_file}, &out, 1000));
  pid_t grandchild = static_cast<pid_t>(atoi(slurp_file(pid_file).c_str()));
  // atoi() gives 0 for an empty file, and kill() with 0 would address the test's own process
  // group, so the test stops here in that case.
  ASSERT_GT(grandchild, 0);
  // Signal 0 only asks whether the process exists. A killed process still exists until it is
  // reaped, hence the wait for ESRCH.
  EXPECT_TRUE(harness::wait_until([&] { return kill(grandchild, 0) != 0 && errno == ESRCH; }));

  // End of file at once; its own group; the arguments after "--dorsa".
  ASSERT_TRUE(dryrun_run(fake_path("stdin-probe"), {"a", "b"}, &out, 10000));
  std::istringstream lines(out);
  std::string pid, pgid, args;
  lines >> pid >> pgid;
  // The first getline() takes what is left of the line with the two numbers, the second reads the
  // arguments.
  std::getline(lines, args);
  std::getline(lines, args);
  // A process whose id equals its group id leads the group, so killing that group also reaches the
  // tool's children.
  EXPECT_EQ(pid, pgid) << out;
  EXPECT_EQ(args, "--dorsa a b");

  // The child inherits this variable. It is removed right after the run so that later fakes do not
  // exit with 3.
  setenv("EXIT_STATUS", "3", 1);
  EXPECT_FALSE(dryrun_run(fake_path("stdin-probe"), {}, &out, 10000));
  unsetenv("EXIT_STATUS");
  EXPECT_NE(out.find("--dorsa"), std::string::npos) << "the output is kept";
  EXPECT_FALSE(dryrun_run(tmp.path() + "/missing", {}, &out));
}

// Fakes of zem-add and zem-rm that answer from a file of lines, and a
// packages.info fixture, all through the path table.
class Review : public ::testing::Test {
 protected:
  // The members are built before this body runs, so the directories exist when their paths are
  // stored.
  Review() {
    zem_paths().add_tool = fakes_.dir() + "/zem-add";
    zem_paths().remove_tool = fakes_.dir() + "/zem-rm";
    zem_paths().database = db_.path();
  }
  // The lines go into a file that the script prints, so their quotes need no escaping for the
  // shell. A second call for the same tool replaces its answer.
  void answer(const std::string &tool, const std::string &lines, int status = 0) {
    fakes_.add_script(tool, "cat \"$dir/" + tool + ".lines\"\nexit " + std::to_string(status) + "\n");
    write_file(fakes_.dir() + "/" + tool + ".lines", lines);
  }
  // The fields are separated by tabs, with the package name first and the download size seventh.
  void info(const std::string &lines) { db_.write("packages.info", lines); }
  PathsGuard guard_;
  harness::FakeCommands fakes_;
  harness::TempDir db_;
};

// Gives the first entry of that name, or null. The pointer refers into the vector, so it is of no
// use once the result has been replaced.
const ReviewEntry *entry(const std::vector<ReviewEntry> &entries, const char *name) {
  for (const ReviewEntry &e : entries)
    if (strcmp(e.name, name) == 0) return &e;
  return nullptr;
}

TEST_F(Review, InstallsAndTheirDownloads) {
  answer("zem-add",
         "{\"package\":\"foo\",\"action\":\"install\",\"deps_to_install\":[\"foo\",\"liba\",\"libb\"]}\n"
         "{\"package\":\"bar\",\"action\":\"install\",\"deps_to_install\":[\"bar\",\"liba\"]}\n"
         "{\"package\":\"have\",\"action\":\"already-installed\",\"deps_to_install\":[]}\n"
         "not json\n"
         "{\"package\":\"foo\",\"action\":\"install\",\"deps_to_install\":[\"ignored\"]}\n");
  // The first value wins twice here: "1M 3M" counts as 1M, and libb has the 2K of its first line,
  // not 9M.
  info("foo\ta\tb\tc\td\te\t1M 3M\n"
       "liba\ta\tb\tc\td\te\t512K\n"
       "libb\ta\tb\tc\td\te\t2K\n"
       "libb\ta\tb\tc\td\te\t9M\n"
       "bar\ta\tb\tc\td\te\t1K\n");
  // foo is asked for twice but goes to the tool once. The result belongs to the caller, hence the
  // unique_ptr.
  std::unique_ptr<ReviewResult> r(review_thread({"foo", "bar", "have", "foo"}, {}));
  EXPECT_TRUE(r->install_ok);
  const ReviewEntry *foo = entry(r->installs, "foo");
  // The tool lists foo among its own dependencies; the entry keeps only the others.
  EXPECT_EQ(foo->others, (std::vector<std::string>{"liba", "libb"}));
  EXPECT_EQ(foo->size, 1048576 + 524288 + 2048);
  EXPECT_EQ(entry(r->installs, "bar")->size, 1024 + 524288);
  EXPECT_TRUE(entry(r->installs, "have")->noop);
  // liba is part of the size of both foo and bar. Adding the two entries would count its 524288
  // bytes twice, so the total goes by package.
  EXPECT_EQ(r->download_total, 1048576 + 524288 + 2048 + 1024) << "each package counted once";
  EXPECT_TRUE(r->installs[3].answered) << "a repeated name shares the first one's answer";
  auto calls = fakes_.calls("zem-add");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].argv, (std::vector<std::string>{"zem-add", "--dorsa", "foo", "bar", "have"}));
  EXPECT_EQ(calls[0].stdin_data, "");
  EXPECT_TRUE(fakes_.calls("zem-rm").empty());

  info("foo\ta\tb\tc\td\te\t1M\n");  // liba and libb have no size now
  r.reset(review_thread({"foo"}, {}));
  // One missing size makes the whole sum unknown, because a partial sum would look like a smaller
  // download.
  EXPECT_EQ(entry(r->installs, "foo")->size, -1);
  EXPECT_EQ(r->download_total, -1);
}

TEST_F(Review, OnlyValidNamesReachTheCommandLine) {
  std::string lines;
  // None of these three may reach the tool: a leading dash, a package file's name, and a name one
  // character over the limit.
  std::vector<std::string> names = {"-x", "a.deb", std::string(64, 'n')};
  for (int i = 0; i < 300; i++) {
    std::string n = "p" + std::to_string(i);
    names.push_back(n);
    lines += "{\"package\":\"" + n + "\",\"deps_to_install\":[\"" + n + "\"]}\n";
  }
  answer("zem-add", lines);
  info("");
  std::unique_ptr<ReviewResult> r(review_thread(names, {}));
  auto calls = fakes_.calls("zem-add");
  ASSERT_EQ(calls.size(), 1u);
  std::vector<std::string> argv = calls[0].argv;
  // The tool's name and "--dorsa" come first, then at most 256 package names. The fake answers for
  // all 300, but p256 was not asked about and must stay unanswered.
  ASSERT_EQ(argv.size(), 2u + 256u);
  EXPECT_EQ(argv[2], "p0");
  EXPECT_EQ(argv.back(), "p255");
  EXPECT_FALSE(entry(r->installs, "p256")->answered);
  EXPECT_EQ(r->download_total, -1);
  EXPECT_TRUE(r->install_ok) << "every queued name was answered";
}

TEST_F(Review, RemovalsAndTheFreedTotal) {
  answer("zem-rm",
         "{\"package\":\"a\",\"reverse_deps\":[\"x\",\"y\"],\"freed_size_bytes\":3000}\n"
         "{\"package\":\"b\",\"reverse_deps\":[\"y\"],\"freed_size_bytes\":2000}\n"
         "{\"package\":\"c\",\"reverse_deps\":[],\"freed_size_bytes\":100}\n"
         "{\"package\":\"sys\",\"reverse_deps\":[],\"essential\":[\"libc6\",\"-bad\"]}\n"
         "{\"package\":\"gone\",\"action\":\"not-installed\",\"reverse_deps\":[]}\n");
  std::unique_ptr<ReviewResult> r(review_thread({}, {"a", "b", "c", "sys", "gone"}));
  EXPECT_TRUE(r->removal_ok);
  // Adding 3000 and 2000 would count y twice, and the share of y is not known, so there is no
  // total.
  EXPECT_EQ(r->freed_total, -1) << "a and b both take y";
  EXPECT_EQ(entry(r->removals, "sys")->essential, std::vector<std::string>{"libc6"});
  // Removing a package that is not installed frees a known 0 bytes, not an unknown amount.
  EXPECT_EQ(entry(r->removals, "gone")->size, 0);
  EXPECT_TRUE(entry(r->removals, "gone")->noop);
  EXPECT_TRUE(fakes_.calls("zem-add").empty());

  // Inside a larger removal's list a removal counts once, through it.
  std::vector<ReviewEntry> walk = r->removals;
  walk.erase(walk.begin() + 1);  // without b
  // The tool gave no size for sys, and that alone would keep the total at -1. With 0 in its place
  // the sum is 3000 + 100.
  for (ReviewEntry &e : walk)
    if (!strcmp(e.name, "sys")) e.size = 0;
  EXPECT_EQ(review_freed_total(walk), 3000 + 100);
  // x is already in the list of a, so its 500 bytes are part of the 3000 and the total must not
  // change.
  ReviewEntry inner{};
  strcpy(inner.name, "x");
  inner.answered = true;
  inner.size = 500;
  walk.push_back(inner);
  EXPECT_EQ(review_freed_total(walk), 3000 + 100);

  answer("zem-rm", "{\"package\":\"a\",\"reverse_deps\":[],\"freed_size_bytes\":5}\n", 1);
  r.reset(review_thread({}, {"a", "b"}));
  EXPECT_FALSE(r->removal_ok) << "a failing tool and an unanswered name";
  EXPECT_TRUE(entry(r->removals, "a")->answered) << "its lines still count";
  EXPECT_EQ(r->freed_total, -1);
}

TEST_F(Review, UnusedPackages) {
  // This help text does not mention --autoremove, so the query has to give up without trying the
  // option.
  fakes_.add("zem-rm", {"Usage: zem-rm [--raw] PACKAGE...\n", "", 0});
  std::vector<UnusedPackage> unused;
  EXPECT_FALSE(autoremove_query(&unused));
  ASSERT_EQ(fakes_.calls("zem-rm").size(), 1u) << "only the help";
  fakes_.add_script("zem-rm",
                    "case \"$1\" in --help) echo '  --autoremove  remove unused packages' ;;\n"
                    "*) printf '%s\\n' '{\"package\":\"old\",\"action\":\"would-remove\",\"freed_size_bytes\":42}' "
                    "'{\"package\":\"keep\",\"action\":\"stays\"}' '{\"package\":\"-x\",\"action\":\"would-remove\"}' "
                    "'{\"package\":\"odd\",\"action\":\"would-remove\",\"freed_size_bytes\":1.5}' ;; esac\n");
  ASSERT_TRUE(autoremove_query(&unused));
  // Of the four answers, "keep" has another action and "-x" is not a valid name. "odd" stays
  // although its size of 1.5 is no whole number; only the size is unknown.
  ASSERT_EQ(unused.size(), 2u);
  EXPECT_STREQ(unused[0].name, "old");
  EXPECT_EQ(unused[0].freed, 42);
  EXPECT_STREQ(unused[1].name, "odd");
  EXPECT_EQ(unused[1].freed, -1);
  auto calls = fakes_.calls("zem-rm");
  // One call for the help in the first query, then the help and the dry run in the second.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[2].argv, (std::vector<std::string>{"zem-rm", "--dorsa", "--autoremove", "--dry-run"}));
}

}  // namespace
