#include "dash_logic.h"

#include <libintl.h>

#include <algorithm>
#include <cmath>
#include <cstring>

const DashCategory DASH_CATEGORIES[DASH_CATEGORY_COUNT] = {
    {nullptr, "All"},
    {DASH_FAVORITES_KEY, "Favorites"},
    {"AudioVideo", "Multimedia"},
    {"Network", "Internet"},
    {"Office", "Office"},
    {"Graphics", "Graphics"},
    {"Game", "Games"},
    {"Utility", "Accessories"},
    {"System", "System"},
    {"Settings", "Preferences"},
    {"Development", "Development"},
};

std::string dash_casefold(std::string_view text) {
  gchar *folded = g_utf8_casefold(text.data(), static_cast<gssize>(text.size()));
  std::string out = folded;
  g_free(folded);
  return out;
}

std::vector<std::string> dash_query_words(std::string_view text) {
  std::string folded = dash_casefold(text);
  std::vector<std::string> words;
  size_t start = 0;
  while (start <= folded.size()) {
    size_t end = folded.find_first_of(" \t", start);
    if (end == std::string::npos) end = folded.size();
    std::string word = folded.substr(start, end - start);
    if (word.find_first_not_of('-') != std::string::npos) words.push_back(std::move(word));
    start = end + 1;
  }
  return words;
}

bool dash_category_matches(const char *key, const DashAppView &app, const FavoriteSet &favorites) {
  if (!key) return true;
  if (!strcmp(key, DASH_FAVORITES_KEY)) return favorites.count(app.id) > 0;
  if (!app.categories) return !strcmp(key, "Utility");
  return app.categories->find(key) != std::string::npos;
}

bool dash_query_matches(const std::vector<std::string> &words, const std::string &search) {
  return std::all_of(words.begin(), words.end(),
                     [&](const std::string &w) { return search.find(w) != std::string::npos; });
}

bool dash_filter(const DashAppView &app, const char *key, const std::vector<std::string> &words,
                 const FavoriteSet &favorites) {
  return dash_category_matches(key, app, favorites) && dash_query_matches(words, app.search);
}

std::string dash_package_query(std::string_view text) {
  size_t start = text.find_first_not_of("- \t");
  if (start == std::string_view::npos) return "";
  text.remove_prefix(start);
  size_t end = text.find_last_not_of(" \t\n\r\f\v");
  return std::string(text.substr(0, end + 1));
}

int dash_columns(bool mapped, int width, int current) {
  if (!mapped || width < 200) return current;
  return std::min(width / 136, 12);
}

bool is_hangul(gunichar c) {
  return (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0x1100 && c <= 0x11FF) || (c >= 0x3130 && c <= 0x318F);
}

std::string dash_tile_label(std::string_view name) {
  static const char kJoiner[] = "\u2060";
  std::string out;
  gunichar prev = 0;
  for (const char *p = name.data(), *end = p + name.size(); p < end;) {
    gunichar c = g_utf8_get_char_validated(p, end - p);
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) return std::string(name);
    bool joins =
        prev && !g_unichar_isspace(prev) && !g_unichar_isspace(c) && (is_hangul(prev) || is_hangul(c));
    if (joins) out += kJoiner;
    const char *next = g_utf8_next_char(p);
    out.append(p, next);
    prev = c;
    p = next;
  }
  return out;
}

std::string dash_count_text(int count) {
  const char *format = ngettext("%d application", "%d applications", static_cast<unsigned long>(count));
  char buf[128];
  snprintf(buf, sizeof buf, format, count);
  return buf;
}

DashOptions dash_parse_args(const std::vector<std::string> &args) {
  DashOptions o;
  for (const std::string &a : args) popup_flag(a, o);
  return o;
}

DashRequest dash_request(const DashOptions &o) {
  if (o.quit) return DashRequest::quit;
  if (o.hide) return DashRequest::hide;
  if (o.show) return DashRequest::show;
  if (o.toggle) return DashRequest::toggle;
  return DashRequest::activate;
}

bool dash_args_have_daemon(int argc, char **argv) { return args_have_daemon(argc, argv); }

bool dash_activate_toggles(bool daemon, bool shown) {
  return !daemon || shown;
}
