// The back-end runner: record splitting, command lines, whole and streamed output.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "harness.h"
#include "runner.h"

using namespace harness;

namespace {

// Shows the field boundaries as "|" so that a whole record can be compared as one string.
std::string joined(const TabRecord &rec) {
  std::string out;
  for (int i = 0; i < rec.nfields; i++) out += std::string(i ? "|" : "") + rec.field[i];
  return out;
}

TEST(TabSplit, CutsAtTabsKeepingTheRestInTheSixteenthField) {
  struct Case {
    std::string line;
    int fields;
    std::string last;
  } cases[] = {
      {"", 1, ""},
      {"plain", 1, "plain"},
      {"a\tb\t", 3, ""},
      {"w1\tw2\tw3\tw4\tw5\tw6\tw7\tw8\tw9\tw10\tw11\tw12\tw13\tw14\tw15\tw16\tw17\tw18\tw19\tw20", 16,
       "w16\tw17\tw18\tw19\tw20"},
  };
  for (const Case &c : cases) {
    // tab_split writes into its argument, so it gets a copy and the table's text stays whole for
    // the messages.
    std::string line = c.line;
    TabRecord rec;
    tab_split(line.data(), &rec);
    EXPECT_EQ(rec.nfields, c.fields) << c.line;
    EXPECT_EQ(rec.field[rec.nfields - 1], c.last) << c.line;
  }
}

TEST(TabField, NeverFails) {
  std::string line = "key\tvalue";
  TabRecord rec;
  tab_split(line.data(), &rec);
  EXPECT_STREQ(tab_field(&rec, 1), "value");
  EXPECT_STREQ(tab_field(&rec, 2), "");
  EXPECT_STREQ(tab_field(&rec, -1), "");
  EXPECT_STREQ(tab_field(nullptr, 0), "");
}

// A back end that is a small shell script written into a folder.
class Runner : public ::testing::Test {
 protected:
  // Each call rewrites the script and sets the process-wide program and answer file again, so one
  // test can go through several back ends.
  void backend(const std::string &body) {
    program_ = dir_.write("jovinst", "#!/bin/sh\n" + body, 0755);
    installer_set_backend(program_.c_str());
    installer_set_answer_file("/tmp/answer.rc");
  }
  TempDir dir_;
  std::string program_;
};

TEST_F(Runner, OutputShapes) {
  struct Case {
    // The doubled backslashes reach the shell as \t and \n, which its printf turns into a tab and
    // a newline.
    std::string printf_arg;
    std::vector<std::string> rows;
  } cases[] = {
      {"", {}},
      {"a\\tb\\nc", {"a|b", "c"}},
      {"a\\n\\n", {"a", ""}},
      {"x\\n", {"x"}},
  };
  for (const Case &c : cases) {
    backend("printf '" + c.printf_arg + "'\n");
    TabList list;
    EXPECT_EQ(jovinst_run(&list, "describe", nullptr), 0);
    ASSERT_EQ(list.count, static_cast<int>(c.rows.size())) << c.printf_arg;
    for (size_t i = 0; i < c.rows.size(); i++) EXPECT_EQ(joined(list.rows[i]), c.rows[i]);
    // A missing key gives a null record, which tab_field must accept.
    EXPECT_STREQ(tab_field(tab_list_find(&list, "nothing"), 0), "");
    tab_list_free(&list);
    // The list is reset as well as freed, so no pointer to released memory remains.
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.rows, nullptr);
    EXPECT_EQ(list.text, nullptr);
  }
}

TEST_F(Runner, CommandLineKeepsElevenWordsThenTheAnswerFile) {
  backend("for a; do printf '%s\\n' \"$a\"; done\n");
  TabList list;
  // Thirteen words are given; "12" and "13" must be dropped rather than push out the answer file.
  jovinst_run(&list, "verb", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", nullptr);
  std::string all;
  for (int i = 0; i < list.count; i++) all += std::string(list.rows[i].field[0]) + " ";
  EXPECT_EQ(all, "--machine verb 1 2 3 4 5 6 7 8 9 10 11 /tmp/answer.rc ");
  tab_list_free(&list);
}

TEST_F(Runner, LargeOutputGrowsTheBuffer) {
  // The 3000 lines come to 40,890 bytes, so the block has to double from 8192 up to 65,536 and
  // keep its contents each time.
  backend("i=0; while [ $i -lt 3000 ]; do echo \"row$i\tvalue\"; i=$((i+1)); done\n");
  TabList list;
  EXPECT_EQ(jovinst_run(&list, "describe", nullptr), 0);
  ASSERT_EQ(list.count, 3000);
  EXPECT_STREQ(tab_field(tab_list_find(&list, "row2999"), 1), "value");
  tab_list_free(&list);
}

TEST_F(Runner, StatusOfExitExecFailureAndSignal) {
  backend("echo out; exit 3\n");
  // With a null list the output is still read to the end, then dropped, and the exit status comes
  // through.
  EXPECT_EQ(jovinst_run(nullptr, "set", "k", "v", nullptr), 3);
  // The fork succeeds and only the exec fails, so the child's 127 arrives as an ordinary exit
  // status and not as -1.
  installer_set_backend((dir_.path() + "/missing").c_str());
  TabList list;
  EXPECT_EQ(jovinst_run(&list, "describe", nullptr), 127);
  EXPECT_EQ(list.count, 0);
  tab_list_free(&list);
  // A signal gives -1 even though output came first. The list has still been filled and needs
  // freeing.
  backend("echo partial; kill -9 $$\n");
  EXPECT_EQ(jovinst_run(&list, "describe", nullptr), -1);
  tab_list_free(&list);
}

TEST_F(Runner, InputReachesStandardInputAndStandardErrorIsDropped) {
  // The noise goes to standard error; a single row in the result shows that it did not mix with
  // the output.
  backend("read line; echo \"got\t$line\"; echo noise >&2\n");
  TabList list;
  jovinst_run_input(&list, "s3cret\n", "set", "pw", "-", nullptr);
  ASSERT_EQ(list.count, 1);
  EXPECT_STREQ(tab_field(&list.rows[0], 1), "s3cret");
  tab_list_free(&list);
  // With no input given, standard input is /dev/null, so read fails at once instead of waiting.
  backend("if read line; then echo has; else echo none; fi\n");
  jovinst_run(&list, "describe", nullptr);
  EXPECT_STREQ(tab_field(&list.rows[0], 0), "none");
  tab_list_free(&list);
}

TEST_F(Runner, ExecuteStreamsAndTheReadEndIsCloseOnExec) {
  backend("printf 'progress\\t42\\tCopying files\\n'\n");
  int fd;
  pid_t pid = jovinst_execute(&fd);
  ASSERT_GT(pid, 0);
  // Without this flag, any program started during the install would inherit the pipe.
  EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
  LineReader reader{};
  reader.fd = fd;
  TabRecord rec;
  // A fill may deliver only part of a line, so the loop goes on until a complete record comes out.
  bool got = false;
  while (!got && line_reader_fill(&reader)) got = line_reader_next(&reader, &rec);
  ASSERT_TRUE(got);
  EXPECT_EQ(joined(rec), "progress|42|Copying files");
  EXPECT_FALSE(line_reader_fill(&reader));
  close(fd);
}

TEST(LineReader, OverlongLineIsDroppedAndTheNextOneRead) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  // 9000 bytes cannot fit in the 8191 that the reader holds at a time. The short lines before and
  // after show that reading recovers.
  std::string data = "first\n" + std::string(9000, 'x') + "\ninfo\tafter\n";
  // Writing from a child lets the reader drain the pipe meanwhile, so the test does not depend on
  // how much a pipe can hold.
  pid_t writer = fork();
  if (writer == 0) {
    close(p[0]);
    ssize_t ignored = write(p[1], data.data(), data.size());
    (void)ignored;
    _exit(0);
  }
  close(p[1]);
  LineReader reader{};
  reader.fd = p[0];
  std::vector<std::string> lines;
  TabRecord rec;
  while (line_reader_fill(&reader))
    while (line_reader_next(&reader, &rec)) lines.push_back(joined(rec));
  close(p[0]);
  // The count is a minimum because the end of the long line can come out as a line of its own:
  // with full reads, 8191 bytes are dropped and 809 remain before the newline.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines.front(), "first");
  EXPECT_EQ(lines.back(), "info|after");
  for (const std::string &line : lines) EXPECT_LT(line.size(), 8192u);
  EXPECT_EQ(lines.end(), std::find(lines.begin(), lines.end(), std::string(9000, 'x')));
}

}  // namespace
