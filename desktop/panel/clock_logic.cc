/*
 * Turns times, dates and settings into the texts and grid cells that the clock and calendar
 * display, without touching any widget. Formatting runs through strftime_utf8, and clock texts are
 * escaped afterwards because they are shown as markup. Day arithmetic is done on GDate values,
 * which are turned into a time only where a name has to be formatted. Apart from the locale and
 * time zone, results depend on the arguments alone, so callers pass in the current time and
 * today's date.
 */
#include "clock_logic.h"

#include <glib.h>
#include <langinfo.h>
#include <libintl.h>

#include <memory>

#define _(s) gettext(s)

namespace {

std::string markup_escaped(const std::string &text) {
  std::unique_ptr<char, decltype(&g_free)> e(g_markup_escape_text(text.c_str(), -1), g_free);
  return e.get();
}

// Noon of a day in local time, clear of daylight-saving edges.
time_t local_noon(const GDate *date) {
  struct tm tm = {};
  tm.tm_year = g_date_get_year(date) - 1900;
  tm.tm_mon = g_date_get_month(date) - 1;
  tm.tm_mday = g_date_get_day(date);
  tm.tm_hour = 12;
  // Lets mktime work out whether daylight saving applies on that day.
  tm.tm_isdst = -1;
  return mktime(&tm);
}

// "%a" up to its first "." and at most 3 characters.
std::string short_weekday(const GDate *date) {
  std::string name = strftime_utf8(local_noon(date), "%a");
  // Without a dot, find returns npos and the whole name is kept. The cut after it counts
  // characters, not bytes, so a multi-byte letter is never split.
  name = name.substr(0, name.find('.'));
  if (g_utf8_strlen(name.c_str(), -1) > 3)
    name.resize(static_cast<size_t>(g_utf8_offset_to_pointer(name.c_str(), 3) - name.c_str()));
  return name;
}

CalendarCell day_cell(const GDate *d, int row, int col, YearMonth shown, CalendarDate today) {
  CalendarCell c{row, col, std::to_string(g_date_get_day(d)), {"day"}};
  int y = g_date_get_year(d), m = g_date_get_month(d), day = g_date_get_day(d);
  // Today wins over a neighbouring month: seen from another month's grid, it is still marked
  // "today" and not "other".
  if (y == today.year && m == today.month && day == today.day)
    c.classes.push_back("today");
  else if (y != shown.year || m != shown.month)
    c.classes.push_back("other");
  return c;
}

}  // namespace

std::string strftime_utf8(time_t t, const char *format) {
  struct tm tm;
  if (!format || !*format || !localtime_r(&t, &tm)) return "";
  char buf[256];
  size_t n = strftime(buf, sizeof buf, format, &tm);
  // strftime returns 0 when the text does not fit, and the buffer's content is then undefined.
  if (n == 0) return "";
  char *utf8 = g_locale_to_utf8(buf, static_cast<gssize>(n), nullptr, nullptr, nullptr);
  if (!utf8) utf8 = g_utf8_make_valid(buf, static_cast<gssize>(n));
  std::string out = utf8;
  g_free(utf8);
  return out;
}

bool clock_uses_12h() {
  std::string fmt = nl_langinfo(T_FMT);
  for (const char *conversion : {"%p", "%r", "%I", "%l"})
    if (fmt.find(conversion) != std::string::npos) return true;
  return false;
}

// A custom format replaces the whole text, so the seconds, date and 12-hour choices count only
// without one.
std::string clock_text(const PanelSettings &s, time_t t, bool twelve_hour) {
  if (s.clock_format) return markup_escaped(strftime_utf8(t, s.clock_format->c_str()));
  const char *time_format = twelve_hour ? (s.clock_seconds ? "%-l:%M:%S %p" : "%-l:%M %p")
                                        : (s.clock_seconds ? "%H:%M:%S" : "%H:%M");
  std::string time_text = markup_escaped(strftime_utf8(t, time_format));
  if (!s.clock_date) return time_text;
  std::string date_text = markup_escaped(strftime_utf8(t, _("%a %-d %b")));
  return date_text + "   " + time_text;
}

// 12.5 s into a minute with a 60 s period gives 47500 + 20 = 47520 ms. The extra 20 ms make up for
// the division rounding down, so the tick does not land just before the change and show the old
// time.
long clock_delay_ms(int period_s, long long now_us) {
  long long period_us = static_cast<long long>(period_s) * 1000000;
  return static_cast<long>((period_us - now_us % period_us) / 1000 + 20);
}

int week_start_from(unsigned week_origin, int first_weekday) {
  // first_weekday counts from 1, and adding 6 takes that 1 off modulo 7. A Sunday origin with 2
  // gives 8 % 7 = 1, Monday; a Monday origin with 1 gives the same.
  return ((week_origin == 19971130 ? 0 : 1) + first_weekday + 6) % 7;
}

int week_start() {
  // glibc gives the week-origin date (YYYYMMDD) as a number in the pointer's place.
  union {
    const char *text;
    unsigned word;
  } origin;
  origin.text = nl_langinfo(_NL_TIME_WEEK_1STDAY);
  // The first byte is the number itself, not a digit character.
  int first = nl_langinfo(_NL_TIME_FIRST_WEEKDAY)[0];
  return week_start_from(origin.word, first);
}

YearMonth month_add(YearMonth ym, int n) {
  // Counts months from zero so the year carries by division. January 2024 less one is 24288 - 1 =
  // 24287, which gives year 2023, remainder 11, so December.
  long months = static_cast<long>(ym.year) * 12 + (ym.month - 1) + n;
  long year = months / 12, month = months % 12;
  if (month < 0) {
    month += 12;
    year--;
  }
  return {static_cast<int>(year), static_cast<int>(month) + 1};
}

std::string calendar_title(YearMonth shown) {
  GDate *first = g_date_new_dmy(1, static_cast<GDateMonth>(shown.month), static_cast<GDateYear>(shown.year));
  std::string title = strftime_utf8(local_noon(first), _("%B %Y"));
  g_date_free(first);
  return title;
}

std::vector<CalendarCell> calendar_cells(YearMonth shown, int w, bool weeks, CalendarDate today) {
  GDate start;
  g_date_clear(&start, 1);
  g_date_set_dmy(&start, 1, static_cast<GDateMonth>(shown.month), static_cast<GDateYear>(shown.year));
  int weekday = g_date_get_weekday(&start) % 7;  // GDate: Monday 1 .. Sunday 7
  // Steps back to the first day of the week on or before the 1st. With weeks from Monday (1), a
  // 1st on a Wednesday goes back 2 days and one on a Sunday goes back 6.
  g_date_subtract_days(&start, static_cast<guint>((weekday - w + 7) % 7));
  int first_col = weeks ? 1 : 0;
  std::vector<CalendarCell> cells;
  GDate d = start;
  for (int i = 0; i < 7; i++, g_date_add_days(&d, 1))
    cells.push_back({0, first_col + i, short_weekday(&d), {"wday"}});
  // Six rows always suffice: at most 6 leading days plus 31 make 37, more than five rows hold. The
  // fixed number keeps the grid's height steady.
  for (int row = 1; row <= 6; row++) {
    if (weeks) {
      GDate monday = start;
      // ISO weeks run from Monday, so the row's number is taken from its Monday: 0 days in for w =
      // 1, 1 for Sunday, 2 for Saturday.
      g_date_add_days(&monday, static_cast<guint>((8 - w) % 7 + 7 * (row - 1)));
      cells.push_back({row, 0, std::to_string(g_date_get_iso8601_week_of_year(&monday)), {"week"}});
    }
    for (int i = 0; i < 7; i++) {
      GDate day = start;
      g_date_add_days(&day, static_cast<guint>(7 * (row - 1) + i));
      cells.push_back(day_cell(&day, row, first_col + i, shown, today));
    }
  }
  return cells;
}

std::string calendar_weekday_text(time_t t) {
  return strftime_utf8(t, "%A");
}

std::string calendar_date_text(time_t t) {
  return strftime_utf8(t, _("%-d %B %Y"));
}
