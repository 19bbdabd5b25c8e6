// Counters and generated text: the ::before text of #t on small pages.
#include <gtest/gtest.h>

#include <string>

#include "layout_fixture.h"

namespace {

// Only the first text box of the generated box is read, so a case whose content has several parts
// passes only if they were joined into one text.
std::string before_text(const LaidOut &p) {
  const Box *b = p.box("t");
  // A missing box gives a marker that no case wants, which keeps it apart from a generated box
  // without text, whose result is an empty string.
  if (!b || !b->first || b->first->pseudo != 'b') return "(no ::before)";
  const Box *t = b->first->first;
  return t ? std::string(t->text, t->text_len) : "";
}

struct CounterCase {
  const char *name;
  const char *css;   // rules besides #t::before
  const char *content;
  const char *body;  // holds #t
  const char *want;
};

// Declared as an array so that sizeof counts the 47 characters and the final NUL, 48 in all. The
// first case spells the same name out again, so keep the two in step.
const char long_name[] = "n1234567890123456789012345678901234567890123456";  // 47 bytes, the kept length

// Letters count in base 26 without a zero digit: 703 = 676 + 26 + 1 gives AAA. In the nested case
// each div resets its own s to 0 and adds 2, so counters() joins two levels of 2; a second reset
// by a sibling replaces the first and leaves just 6. Non-ASCII results are written as UTF-8 bytes.
const CounterCase counter_cases[] = {
    {"name cut at 47 bytes", "#t{counter-reset:n1234567890123456789012345678901234567890123456XYZ 7}",
     "counter(n1234567890123456789012345678901234567890123456)", "<p id=t></p>", "7"},
    {"value clamped", "#t{counter-reset:c 99999999999}", "counter(c)", "<p id=t></p>", "2147483647"},
    {"increment leaving the range", "#t{counter-reset:c 2147483647;counter-increment:c}", "counter(c)",
     "<p id=t></p>", "2147483647"},
    {"negative increment", "#t{counter-reset:c 2;counter-increment:c -5}", "counter(c)", "<p id=t></p>", "-3"},
    {"set after reset", "#t{counter-reset:c 1;counter-set:c 9}", "counter(c)", "<p id=t></p>", "9"},
    {"increment of a new counter", "#t{counter-increment:fresh}", "counter(fresh)", "<p id=t></p>", "1"},
    {"missing counter", "", "counter(x) counters(y, '.')", "<p id=t></p>", "00"},
    {"visible to following siblings", "#r{counter-reset:s 4}", "counter(s)", "<p id=r></p><p id=t></p>", "4"},
    {"gone with the parent's scope", "#r{counter-reset:s 4}", "counter(s)", "<div><p id=r></p></div><p id=t></p>",
     "0"},
    {"reset again in the same scope", "#r{counter-reset:s 4} #q{counter-reset:s 6}", "counters(s, '/')",
     "<p id=r></p><p id=q></p><p id=t></p>", "6"},
    {"nested counters", "div{counter-reset:s;counter-increment:s 2}", "counters(s, '-', upper-roman)",
     "<div><div><p id=t></p></div></div>", "II-II"},
    {"roman", "#t{counter-reset:c 1994}", "counter(c, lower-roman)", "<p id=t></p>", "mcmxciv"},
    {"roman from 4000 is decimal", "#t{counter-reset:c 4000}", "counter(c, upper-roman)", "<p id=t></p>", "4000"},
    {"letters", "#t{counter-reset:c 703}", "counter(c, upper-alpha) counter(c, lower-latin)", "<p id=t></p>",
     "AAAaaa"},
    {"letters below 1 are decimal", "#t{counter-reset:c 0}", "counter(c, lower-alpha)", "<p id=t></p>", "0"},
    {"leading zero", "#t{counter-reset:c 5}", "counter(c, decimal-leading-zero)", "<p id=t></p>", "05"},
    {"bullets and none", "#t{counter-reset:c 5}", "counter(c, disc) counter(c, square) counter(c, none)",
     "<p id=t></p>", "\xe2\x80\xa2\xe2\x96\xaa"},
    {"quotes do not nest", "", "open-quote open-quote 'q' close-quote", "<p id=t></p>",
     "\xe2\x80\x9c\xe2\x80\x9cq\xe2\x80\x9d"},
    {"attr", "", "attr(title) '|' attr(missing)", "<p id=t title=T></p>", "T|"},
    {"unknown values are ignored", "", "url(x.png) 'a' 3", "<p id=t></p>", "a"},
};

TEST(LayoutCounters, GeneratedTextOfEachCase) {
  ASSERT_EQ(sizeof long_name, 48u);
  for (const CounterCase &c : counter_cases) {
    std::string page = std::string("<style>") + c.css + " #t::before{content:" + c.content + "}</style>" + c.body;
    LaidOut p(page);
    EXPECT_EQ(before_text(p), c.want) << c.name;
    // The search for "counter" also matches counters() and counter-reset, so the flag must be 1
    // for a use in either string and 0 for the attr and quote cases.
    EXPECT_EQ(p.layout()->uses_counters, std::string(c.content).find("counter") != std::string::npos ||
                                             std::string(c.css).find("counter") != std::string::npos)
        << c.name;
  }
}

TEST(LayoutCounters, EmptyContentStillGivesAGeneratedBox) {
  LaidOut p("<style>#t::before{content:url(x.png)}</style><p id=t>x</p>");
  const Box *b = p.box("t");
  // Stops here on a missing box, because the lines below dereference b->first.
  ASSERT_TRUE(b && b->first);
  EXPECT_EQ(b->first->pseudo, 'b');
  EXPECT_EQ(b->first->first, nullptr);
  EXPECT_TRUE(b->first->flags & BOX_GENERATED);
  EXPECT_EQ(p.layout()->uses_counters, 0);
}

}  // namespace
