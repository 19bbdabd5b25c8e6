// The wizard's rules: steps, groups, the plan's summary and the locale.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>
#include <sys/stat.h>

#include <string>

#include "harness.h"
#include "rules.h"

namespace {

// A list made from text lines, as a run would leave it.
struct Rows {
  // Every line must end in a newline, since the result of strchr is used without a test. The text
  // is duplicated on the heap because tab_list_free calls free on it.
  explicit Rows(const std::string &text) {
    list.count = 0;
    list.rows = nullptr;
    list.text = strdup(text.c_str());
    char *line = list.text;
    while (*line) {
      char *nl = strchr(line, '\n');
      *nl = '\0';
      list.rows = static_cast<TabRecord *>(realloc(list.rows, sizeof(TabRecord) * (list.count + 1)));
      tab_split(line, &list.rows[list.count++]);
      line = nl + 1;
    }
  }
  // Frees the rows and the text, so a Rows must not be copied: both copies would free the same
  // blocks.
  ~Rows() { tab_list_free(&list); }
  TabList list;
};

// Seven tabs make eight fields, the fewest describe_usable accepts in a first row.
std::string row(const std::string &key, const std::string &kind, const std::string &shown = "1") {
  return key + "\t" + kind + "\tx\t" + shown + "\tvalue\tTitle " + key + "\t\t\n";
}

// Odd numbers are text and even ones password, so the run mixes both kinds. The hidden row after
// f4 lies inside the run to show that it neither splits it nor takes one of the eight places.
std::string ten_fields() {
  std::string text = row("mode", "choice") + row("disk", "choice");
  for (int i = 1; i <= 10; i++) {
    text += row("f" + std::to_string(i), i % 2 ? "text" : "password");
    if (i == 4) text += row("hidden", "text", "0");
  }
  return text + row("root_uuid", "text", "0");
}

TEST(WizardSteps, RunsOfNameFieldsAreOneGroupOfEight) {
  Rows d(ten_fields());
  std::vector<std::string> steps = wizard_steps(&d.list);
  // Ten fields yield one step, named after the first of them.
  EXPECT_EQ(steps, (std::vector<std::string>{"mode", "disk", "f1", "summary"}));
  std::vector<const TabRecord *> group = wizard_group(&d.list, "f1");
  ASSERT_EQ(group.size(), 8u);
  // Had the hidden row been counted, the eighth entry would be f7.
  EXPECT_STREQ(group.back()->field[0], "f8");
  EXPECT_EQ(wizard_group(&d.list, "disk").size(), 1u);
  // f6 lies beyond the hidden row, so the walk back has to pass over it to reach f1.
  EXPECT_EQ(wizard_group_start(&d.list, "f6"), "f1");
  EXPECT_EQ(wizard_group_start(&d.list, "disk"), "disk");
  EXPECT_EQ(step_index(steps, "f1"), 2);
  // f6 is inside a group and not a step of its own, so it is reported as absent, which is 0.
  EXPECT_EQ(step_index(steps, "f6"), 0);
}

TEST(WizardSteps, OverlongKeysAreLeftOutAndMovesClamp) {
  // The two long keys lie on either side of the limit: 64 bytes is left out, 63 is kept.
  Rows d(row("mode", "choice") + row(std::string(64, 'k'), "choice") + row(std::string(63, 'k'), "choice"));
  std::vector<std::string> steps = wizard_steps(&d.list);
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_EQ(steps[1], std::string(63, 'k'));
  // The raw targets are -1, 3 and 2 in a list whose last index is 2, so the first two are clamped
  // and the third is not.
  EXPECT_EQ(step_move(steps, 0, -1), 0);
  EXPECT_EQ(step_move(steps, 2, 1), 2);
  EXPECT_EQ(step_move(steps, 1, 1), 2);
}

TEST(WizardSteps, ProtocolVersion) {
  // The first row has seven fields while the "mode" row has eight, so the refusal comes from the
  // first row's width alone.
  Rows seven("first\ttext\tx\t1\tv\tT\t\nmode\tchoice\tx\t1\tinstall\tMode\t\t\n");
  EXPECT_FALSE(describe_usable(&seven.list));
  Rows no_mode(row("disk", "choice"));
  EXPECT_FALSE(describe_usable(&no_mode.list));
  // "mode" may stand in any row.
  Rows good(row("disk", "choice") + row("mode", "choice"));
  EXPECT_TRUE(describe_usable(&good.list));
  Rows empty("");
  EXPECT_FALSE(describe_usable(&empty.list));
}

// Folds the warning flag into the text as a leading "!", so one comparison checks wording, order
// and flag together.
std::vector<std::string> texts(const std::vector<SummaryLine> &lines) {
  std::vector<std::string> out;
  for (const SummaryLine &l : lines) out.push_back((l.warning ? "!" : "") + l.text);
  return out;
}

TEST(SummaryLines, EveryPlanKind) {
  Rows modes("install\tInstall (erase the disk)\nwritefs\t\n");
  // The second "format" row gets no line but supplies the xfs of the "home" line. The "clean" row
  // leaves field 2 empty because its detail is read from field 3. "mystery" must vanish without a
  // trace.
  Rows plan(
      "mode\tinstall\nerase\t/dev/vdb\nformat\t/dev/vdb1\text4\tnew\nformat\t/dev/vdb2\txfs\nhome\t/dev/vdb2\n"
      "hostname\tbox\nuser\tann\nwrite\t/dev/sdb\t/old\ncompress\tzstd\nsource\t/dev/sr0\tDVD\nsource\t/dev/sr1\n"
      "clean\t/dev/vdb3\t\tkept\nupgrade\t/dev/vdb4\nliveboot\nwebboot\nwinboot\t/dev/sda1\nmystery\tx\n");
  // The third argument is matched against field 1 of the "format" rows, so /dev/vdb1 is treated as
  // the root here.
  EXPECT_EQ(texts(summary_lines(&plan.list, &modes.list, "/dev/vdb1", false)),
            (std::vector<std::string>{"Mode: Install (erase the disk)", "!Whole disk erased: /dev/vdb",
                                      "To the partition: /dev/vdb1 (new), formatted as ext4",
                                      "/home on: /dev/vdb2, formatted as xfs", "Hostname: box", "User login: ann",
                                      "System written to: /dev/sdb, the former one kept as /old",
                                      "Compression: zstd", "From media: /dev/sr0 (DVD)", "From media: /dev/sr1",
                                      "To the partition: /dev/vdb3 (kept), not formatted",
                                      "To the partition: /dev/vdb4, not formatted", "Boot entry: live/rescue",
                                      "Boot entry: web boot", "Boot entry: Windows on /dev/sda1",
                                      "!No bootloader installed"}));
}

// Covers what the long plan cannot: both loader wordings, a mode whose label is empty, a "home"
// row with no "format" row before it, and writefs, which suppresses the warning about a missing
// loader.
TEST(SummaryLines, LoadersHomesAndModes) {
  Rows modes("install\tInstall\nwritefs\t\n");
  struct Case {
    std::string plan;
    bool writefs;
    std::vector<std::string> lines;
  } cases[] = {
      {"bootloader\t/dev/sda\tsyslinux\n", false, {"Bootloader: Syslinux on /dev/sda (BIOS)"}},
      {"bootloader\t/dev/sda\tefi\n", false, {"Bootloader: GRUB2 on /dev/sda (efi)"}},
      {"mode\twritefs\n", true, {"Mode: writefs"}},
      {"home\t/dev/vdb2\tkeep\n", true, {"/home on: /dev/vdb2 (keep), not formatted"}},
  };
  for (const Case &c : cases) {
    Rows plan(c.plan);
    EXPECT_EQ(texts(summary_lines(&plan.list, &modes.list, "/dev/vdb1", c.writefs)), c.lines) << c.plan;
  }
}

TEST(Locale, LanguageFromTheFirstSetVariable) {
  struct Case {
    const char *all, *messages, *lang, *want;
  } cases[] = {
      {"de_DE.UTF-8", "fr_FR", "it_IT", "de_DE"},
      {"", "fr_FR@euro", "it_IT", "fr_FR"},
      {nullptr, "", "pt_BR.UTF-8@x", "pt_BR"},
      {nullptr, nullptr, nullptr, ""},
  };
  for (const Case &c : cases) EXPECT_EQ(language_from(c.all, c.messages, c.lang), c.want);
  // Without a "." or "@" to cut at, 80 bytes are reduced to the limit of 63.
  EXPECT_EQ(language_from(nullptr, nullptr, std::string(80, 'a').c_str()).size(), 63u);
}

TEST(Locale, FallbackSetsLanguageOnlyWhenTheEnvironmentFails) {
  // LANGUAGE must be unset first, since locale_fallback leaves an existing value alone.
  unsetenv("LANGUAGE");
  setenv("LC_ALL", "xx_NOPE.UTF-8@odd", 1);
  locale_fallback();
  EXPECT_STREQ(getenv("LANGUAGE"), "xx_NOPE");
  unsetenv("LANGUAGE");
  // The "C" locale always exists, so setlocale succeeds and the function returns before it reaches
  // LANGUAGE.
  setenv("LC_ALL", "C", 1);
  locale_fallback();
  EXPECT_EQ(getenv("LANGUAGE"), nullptr);
  unsetenv("LC_ALL");
}

TEST(CutUtf8, StopsAtAWholeCharacter) {
  EXPECT_EQ(cut_utf8("abc", 5), "abc");
  // Byte 3 is the second half of a two-byte character, so the cut moves back to 2 and the whole
  // character goes.
  EXPECT_EQ(cut_utf8("ab\xc3\xa9", 3), "ab");
  // Here byte 4 is "z", the start of a character, so the cut stays where it is.
  EXPECT_EQ(cut_utf8("ab\xc3\xa9z", 4), "ab\xc3\xa9");
  // Two three-byte characters: the cut at 5 falls inside the second and moves back over two bytes
  // to 3.
  EXPECT_EQ(cut_utf8("\xe2\x82\xac\xe2\x82\xac", 5), "\xe2\x82\xac");
}

TEST(BackendFromEnv, OnlyRootOwnedFilesOthersCannotWrite) {
  harness::TempDir dir;
  std::string good = dir.write("good", "#!/bin/sh\n", 0755);
  std::string open = dir.write("open", "#!/bin/sh\n", 0755);
  // chmod sets the mode exactly, whatever the umask is.
  chmod(open.c_str(), 0777);
  // Only root creates files that root owns, so the accepting case cannot be tested as another
  // user.
  if (geteuid() == 0) {
    EXPECT_EQ(backend_from_env(good.c_str()), good);
  }
  EXPECT_EQ(backend_from_env(open.c_str()), "jovinst");
  EXPECT_EQ(backend_from_env("relative/jovinst"), "jovinst");
  EXPECT_EQ(backend_from_env((dir.path() + "/missing").c_str()), "jovinst");
  EXPECT_EQ(backend_from_env(""), "jovinst");
  EXPECT_EQ(backend_from_env(nullptr), "jovinst");
}

}  // namespace
