// The clock texts, the timer delay, the first weekday and the month grid.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <map>

#include "clock_logic.h"
#include "harness.h"

namespace {

// Sets the locale (and UTC) for one test and restores C after it.
class InLocale {
 public:
  // setlocale returns null for a locale that is not installed and leaves the current one in place,
  // so ok() has to be asked before any text is compared. tzset makes the C library pick up the new
  // TZ.
  explicit InLocale(const char *name) {
    setenv("TZ", "UTC", 1);
    tzset();
    ok_ = setlocale(LC_ALL, name) != nullptr;
  }
  ~InLocale() { setlocale(LC_ALL, "C"); }
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
};

// Declares the guard in the caller's own scope, so the locale lasts to the end of that block.
// GTEST_SKIP returns from the enclosing function, so this belongs straight in a test body; being
// several statements, it cannot be the body of an if without braces.
#define NEED_LOCALE(loc, name) \
  InLocale loc(name);          \
  if (!loc.ok()) GTEST_SKIP() << name << " is not installed (scripts/setup makes it)"

// 2025-03-04 15:07:09 UTC.
constexpr time_t MARCH_4 = 1741100829;

TEST(ClockText, EnglishAndGermanLocales) {
  NEED_LOCALE(us, "en_US.UTF-8");
  ASSERT_TRUE(clock_uses_12h());
  PanelSettings s;
  EXPECT_EQ(clock_text(s, MARCH_4, clock_uses_12h()), "Tue 4 Mar   3:07 PM");
  s.clock_seconds = true;
  EXPECT_EQ(clock_text(s, MARCH_4, clock_uses_12h()), "Tue 4 Mar   3:07:09 PM");
  s.clock_date = false;
  EXPECT_EQ(clock_text(s, MARCH_4, clock_uses_12h()), "3:07:09 PM");

  NEED_LOCALE(de, "de_DE.UTF-8");
  EXPECT_FALSE(clock_uses_12h());
  PanelSettings d;
  std::string text = clock_text(d, MARCH_4, clock_uses_12h());
  EXPECT_EQ(text, "Di 4 M\u00e4r   15:07");
  EXPECT_EQ(text.substr(text.size() - 5), "15:07");
}

TEST(ClockText, FormatWinsAndShowsMarkupLiterally) {
  InLocale c("C");
  PanelSettings s;
  s.clock_format = "<b>%d.%m. %H:%M</b> & co";
  s.clock_date = true;
  EXPECT_EQ(clock_text(s, MARCH_4, false), "&lt;b&gt;04.03. 15:07&lt;/b&gt; &amp; co");
  // Each %Y grows to four bytes, so fourteen of them already bring the 200 letters to 256, one
  // past the limit tested below. The result is then empty, not cut short.
  s.clock_format =
      std::string(200, 'x') + "%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y";
  EXPECT_EQ(clock_text(s, MARCH_4, false), "");
}

TEST(StrftimeUtf8, LengthsAndEncodings) {
  InLocale c("C.UTF-8");
  EXPECT_EQ(strftime_utf8(MARCH_4, ""), "");
  EXPECT_EQ(strftime_utf8(MARCH_4, "%p"), "PM");
  // 255 bytes fit, 256 do not.
  EXPECT_EQ(strftime_utf8(MARCH_4, std::string(255, 'a').c_str()).size(), 255u);
  EXPECT_EQ(strftime_utf8(MARCH_4, std::string(256, 'a').c_str()), "");
  // Bytes that are not UTF-8 in a UTF-8 locale are made valid.
  EXPECT_EQ(strftime_utf8(MARCH_4, "%Y \xff"), "2025 \xef\xbf\xbd");

  // In this locale strftime writes the a-umlaut as the single byte E4. The expected text holds its
  // two UTF-8 bytes, so the result must be converted from the locale's own encoding.
  NEED_LOCALE(latin1, "de_DE.ISO-8859-1");
  EXPECT_EQ(strftime_utf8(MARCH_4, "%B"), "M\u00e4rz");
}

// The delay is the time left in the period plus 20 ms, with fractions of a millisecond dropped: 1
// us into a second leaves 999.999 ms, which gives 1019. Exactly on a boundary a whole period is
// waited, 60020 and not 20.
TEST(ClockTimer, DelayTo20MsAfterTheNextFullPeriod) {
  struct Case {
    int period;
    long long now_us;
    long delay;
  } cases[] = {
      {60, 0, 60020},
      {60, 1741100820000000LL, 60020},  // on a full minute
      {60, 1741100829000000LL, 51020},  // 9 s into it
      {60, 1741100879999000LL, 21},     // 1 ms before the next
      {1, 1741100829500000LL, 520},
      {1, 1741100829000001LL, 1019},
  };
  for (const Case &c : cases) EXPECT_EQ(clock_delay_ms(c.period, c.now_us), c.delay) << c.now_us;
}

// Sunday is 0. The result is the weekday of the origin date plus the first weekday minus 1: a
// Sunday origin with 7 gives 0 + 7 - 1 = 6, a Monday origin with 1 gives 1 + 1 - 1 = 1.
TEST(WeekStart, FromOriginAndFirstWeekday) {
  EXPECT_EQ(week_start_from(19971130, 1), 0);  // Sunday origin, first day Sunday
  EXPECT_EQ(week_start_from(19971130, 2), 1);  // Monday
  EXPECT_EQ(week_start_from(19971130, 7), 6);  // Saturday
  EXPECT_EQ(week_start_from(19971201, 1), 1);  // Monday origin
  {
    // The inner block ends this guard before the German one starts. A skip in here leaves the
    // whole test, so German is not checked either.
    NEED_LOCALE(us, "en_US.UTF-8");
    EXPECT_EQ(week_start(), 0);
  }
  NEED_LOCALE(de, "de_DE.UTF-8");
  EXPECT_EQ(week_start(), 1);
}

// Counted in months from zero, January 2025 is 2025 x 12 + 0 = 24300; 13 less is 24287 = 2023 x 12
// + 11, which is December 2023.
TEST(MonthAdd, CarriesIntoTheYear) {
  struct Case {
    YearMonth from;
    int n;
    YearMonth to;
  } cases[] = {
      {{2025, 1}, -1, {2024, 12}},  {{2025, 3}, 12, {2026, 3}}, {{2025, 12}, 1, {2026, 1}},
      {{2025, 1}, -13, {2023, 12}}, {{2025, 6}, 0, {2025, 6}},  {{2025, 2}, -26, {2022, 12}},
  };
  for (const Case &c : cases) {
    YearMonth got = month_add(c.from, c.n);
    EXPECT_EQ(got, c.to) << c.from.year << "-" << c.from.month << " + " << c.n << " gave " << got.year << "-"
                         << got.month;
  }
}

// Returns a pointer into the vector, valid while that is alive and unchanged, or null when no cell
// has this place, as at the corner above the week numbers.
const CalendarCell *cell_at(const std::vector<CalendarCell> &cells, int row, int col) {
  for (const CalendarCell &c : cells)
    if (c.row == row && c.col == col) return &c;
  return nullptr;
}

bool has_class(const CalendarCell *c, const char *name) {
  for (const std::string &s : c->classes)
    if (s == name) return true;
  return false;
}

// The week numbers `ncal -w -M` prints below February 2021.
std::vector<int> ncal_weeks() {
  harness::RunOptions ro;
  ro.env.set("LC_ALL", "C");
  harness::RunResult r = harness::run_program({"ncal", "-w", "-M", "2", "2021"}, ro);
  std::vector<int> weeks;
  if (!r.exited(0)) return weeks;
  // With trailing blanks and newlines trimmed, the last newline left is the one before the row of
  // week numbers. For empty output npos + 1 wraps to 0, and the list stays empty.
  std::string last = r.out.substr(0, r.out.find_last_not_of(" \n") + 1);
  last = last.substr(last.find_last_of('\n') + 1);
  for (char *p = last.data(); *p;) {
    char *end;
    long v = strtol(p, &end, 10);
    if (end == p) break;
    weeks.push_back(static_cast<int>(v));
    p = end;
  }
  return weeks;
}

TEST(CalendarGrid, February2021FromMondayWithWeeks) {
  NEED_LOCALE(de, "de_DE.UTF-8");
  std::vector<CalendarCell> cells = calendar_cells({2021, 2}, 1, true, {2021, 2, 10});
  EXPECT_EQ(cells.size(), 7u + 6u * 8u);
  // Weekday row from column 1: Monday first.
  ASSERT_NE(cell_at(cells, 0, 1), nullptr);
  EXPECT_EQ(cell_at(cells, 0, 1)->text, "Mo");
  EXPECT_EQ(cell_at(cells, 0, 7)->text, "So");
  EXPECT_TRUE(has_class(cell_at(cells, 0, 1), "wday"));
  EXPECT_EQ(cell_at(cells, 0, 0), nullptr);
  // 1 February is a Monday: the first day cell.
  EXPECT_EQ(cell_at(cells, 1, 1)->text, "1");
  EXPECT_FALSE(has_class(cell_at(cells, 1, 1), "other"));
  // Row 2 starts with Monday the 8th in column 1, so the 10th is in column 3.
  EXPECT_TRUE(has_class(cell_at(cells, 2, 3), "today"));
  EXPECT_EQ(cell_at(cells, 2, 3)->text, "10");
  // Rows 5 and 6 are March.
  for (int row : {5, 6})
    for (int col = 1; col <= 7; col++) {
      EXPECT_TRUE(has_class(cell_at(cells, row, col), "other")) << row << "," << col;
      EXPECT_TRUE(has_class(cell_at(cells, row, col), "day"));
    }
  EXPECT_EQ(cell_at(cells, 5, 1)->text, "1");
  EXPECT_EQ(cell_at(cells, 6, 7)->text, "14");
  // ISO weeks of each row's Monday.
  std::vector<int> weeks;
  for (int row = 1; row <= 6; row++) {
    EXPECT_TRUE(has_class(cell_at(cells, row, 0), "week"));
    weeks.push_back(std::stoi(cell_at(cells, row, 0)->text));
  }
  EXPECT_EQ(weeks, (std::vector<int>{5, 6, 7, 8, 9, 10}));
  std::vector<int> ncal = ncal_weeks();
  if (ncal.empty()) GTEST_SKIP() << "ncal is not installed";
  // February 2021 fills exactly four Monday weeks, so ncal's shorter list is compared with the
  // first rows.
  EXPECT_EQ(std::vector<int>(weeks.begin(), weeks.begin() + static_cast<long>(ncal.size())), ncal);
}

TEST(CalendarGrid, SundayStartAndTitle) {
  NEED_LOCALE(us, "en_US.UTF-8");
  std::vector<CalendarCell> cells = calendar_cells({2021, 2}, 0, false, {2025, 1, 1});
  EXPECT_EQ(cells.size(), 7u + 42u);
  EXPECT_EQ(cell_at(cells, 0, 0)->text, "Sun");
  EXPECT_EQ(cell_at(cells, 0, 6)->text, "Sat");
  // 31 January opens the grid.
  EXPECT_EQ(cell_at(cells, 1, 0)->text, "31");
  EXPECT_TRUE(has_class(cell_at(cells, 1, 0), "other"));
  EXPECT_EQ(cell_at(cells, 1, 1)->text, "1");
  for (const CalendarCell &c : cells) EXPECT_FALSE(has_class(&c, "today"));
  EXPECT_EQ(calendar_title({2021, 2}), "February 2021");
  EXPECT_EQ(calendar_weekday_text(MARCH_4), "Tuesday");
  EXPECT_EQ(calendar_date_text(MARCH_4), "4 March 2025");
  // Weeks with a Sunday start: the Monday after each row's start.
  std::vector<CalendarCell> with_weeks = calendar_cells({2025, 1}, 0, true, {2025, 1, 1});
  // The row itself starts on Sunday 29 December, which still belongs to ISO week 52.
  EXPECT_EQ(cell_at(with_weeks, 1, 0)->text, "1");  // Monday 30 December 2024: ISO week 1 of 2025
  EXPECT_EQ(cell_at(with_weeks, 1, 1)->text, "29");
}

}  // namespace
