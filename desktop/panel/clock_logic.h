// The clock's and the calendar's pure rules: locale-aware time texts, the
// timer delay, the first day of the week and the month grid.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "panel_config.h"

// strftime in local time into at most 255 bytes, then from the locale's
// encoding to UTF-8 (made valid when that fails). Empty or too long: "".
std::string strftime_utf8(time_t t, const char *format);
// Whether the locale's time format uses a 12-hour clock.
bool clock_uses_12h();

// The clock label's markup at t.
std::string clock_text(const PanelSettings &s, time_t t, bool twelve_hour);
// Milliseconds until 20 ms after the next full period (1 s or 60 s).
long clock_delay_ms(int period_s, long long now_us);

// 0 (Sunday) .. 6 from the locale's week-origin date and first-weekday
// number; week_start() reads them from the current locale.
int week_start_from(unsigned week_origin, int first_weekday);
int week_start();

struct YearMonth {
  int year = 1970, month = 1;  // month 1..12
  bool operator==(const YearMonth &) const = default;
};
// n months later (earlier when negative), carrying into the year.
YearMonth month_add(YearMonth ym, int n);

struct CalendarDate {
  int year = 1970, month = 1, day = 1;
};

// One label of the grid at its row and column, with its style classes.
struct CalendarCell {
  int row = 0, col = 0;
  std::string text;
  std::vector<std::string> classes;
};
// The month title ("%B %Y") and the cells: the weekday row, then six rows
// of days from week_start, with ISO week numbers in column 0 when weeks.
std::string calendar_title(YearMonth shown);
std::vector<CalendarCell> calendar_cells(YearMonth shown, int week_start, bool weeks, CalendarDate today);
// Today's weekday ("%A") and date ("%-d %B %Y") labels.
std::string calendar_weekday_text(time_t t);
std::string calendar_date_text(time_t t);
