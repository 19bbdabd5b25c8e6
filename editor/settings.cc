/*
 * Turns editor settings and session state into key file entries and back, each in its own group.
 * Reading starts from default-built structs and replaces fields with what the file holds, so a
 * file that can't be loaded yields defaults, and numbers are forced into range on the way in.
 * Writing loads the existing file for update, sets only its own group's keys and saves through one
 * shared helper. Session entries are strings of path, line and column, built and taken apart by a
 * matching pair of functions.
 */
#include "settings.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "glib/keyfile.h"
#include "xdg.h"

namespace {

constexpr const char *group_edit = "edit";
constexpr const char *group_session = "session";

bool has_key(GKeyFile *kf, const char *group, const char *key) {
  return g_key_file_has_key(kf, group, key, nullptr);
}

// A present value that does not parse reads 0 (GLib answers 0 with an error).
int read_int(GKeyFile *kf, const char *key) {
  GError *err = nullptr;
  int value = g_key_file_get_integer(kf, group_edit, key, &err);
  // Needed after a failed read, which allocates the error; does nothing when err is still null.
  g_clear_error(&err);
  return value;
}

bool read_bool(GKeyFile *kf, const char *key) {
  GError *err = nullptr;
  gboolean value = g_key_file_get_boolean(kf, group_edit, key, &err);
  g_clear_error(&err);
  return value;
}

// For settings whose default may be true: a missing key leaves out alone, where read_bool alone
// would turn it to false.
void read_bool_if_present(GKeyFile *kf, const char *key, bool &out) {
  if (has_key(kf, group_edit, key)) out = read_bool(kf, key);
}

// The key file's list form read by hand, for values GLib refuses as not
// UTF-8 (file names need not be): items end at an unescaped ";", and
// \s \n \t \r \\ \; stand for their characters.
std::vector<std::string> raw_list(const char *value) {
  std::vector<std::string> items;
  std::string item;
  for (const char *p = value; *p; p++) {
    if (*p == ';') {
      items.push_back(item);
      // A backslash that ends the value has nothing to escape and is kept as it is. The value
      // a\;b;c gives the items "a;b" and "c".
      item.clear();
    } else if (*p == '\\' && p[1]) {
      char c = *++p;
      item += c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
    } else {
      item += *p;
    }
  }
  // The last item needs no closing ";", and a value that ends in one adds no empty item.
  if (!item.empty()) items.push_back(item);
  return items;
}

void read_recent(GKeyFile *kf, std::vector<std::string> &recent) {
  gsize n = 0;
  char **list = g_key_file_get_string_list(kf, group_edit, "recent", &n, nullptr);
  recent.clear();
  std::vector<std::string> items(list, list + (list ? n : 0));
  g_strfreev(list);
  // A null list means either a missing key or a refused value. The raw value tells them apart: it
  // is null only in the first case, and recent then stays empty.
  if (!list) {
    GCharPtr value(g_key_file_get_value(kf, group_edit, "recent", nullptr));
    if (value) items = raw_list(value.get());
  }
  for (const std::string &item : items)
    if (recent.size() < edit_recent_max) recent.push_back(item);
}

std::string folder_of(const std::string &path) {
  GCharPtr dir(g_path_get_dirname(path.c_str()));
  return dir.get();
}

// The folder comes first, open to its owner only; if it can't be made, the save is not tried.
// error may be null when the caller wants no message.
bool save_whole(GKeyFile *kf, const std::string &path, std::string *error) {
  if (!make_dirs(folder_of(path), 0700) || !keyfile_save(kf, path)) {
    if (error) *error = "Could not write " + path + ": " + strerror(errno);
    return false;
  }
  return true;
}

// Decimal conversion of the leading digits, 0 when there are none.
int leading_number(const char *text) {
  long value = strtol(text, nullptr, 10);
  // Negative numbers become 0 and huge ones INT_MAX, so the cast to int can't wrap.
  return static_cast<int>(std::clamp(value, 0L, static_cast<long>(INT_MAX)));
}

}  // namespace

std::string edit_config_path() {
  return std::string(g_get_user_config_dir()) + "/ombel/edit.conf";
}

int tab_width_clamp(long width) {
  return static_cast<int>(std::clamp(width, 1L, 16L));
}

int tab_width_parse(const char *text) {
  long value = 0;
  // Stops once value passes 16, so a long run of digits can't overflow: "120" goes 1, 12, 120 and
  // clamps to 16. Empty text or a leading non-digit leaves 0, which clamps to 1.
  for (const char *p = text; *p >= '0' && *p <= '9' && value <= 16; p++) value = value * 10 + (*p - '0');
  return tab_width_clamp(value);
}

void edit_settings_read(GKeyFile *kf, EditSettings &s) {
  GCharPtr font(g_key_file_get_string(kf, group_edit, "font", nullptr));
  s.font = font && *font ? font.get() : edit_default_font;
  if (has_key(kf, group_edit, "tab-width")) s.tab_width = tab_width_clamp(read_int(kf, "tab-width"));
  s.spaces = read_bool(kf, "spaces");
  s.wrap = read_bool(kf, "wrap");
  read_bool_if_present(kf, "line-numbers", s.line_numbers);
  read_bool_if_present(kf, "outline", s.outline);
  read_bool_if_present(kf, "markdown-view", s.view_markdown);
  s.session = read_bool(kf, "session");
  int width = read_int(kf, "width"), height = read_int(kf, "height");
  // Width and height are taken together or not at all: 800 by 100 changes neither. Missing keys
  // read 0 and so fail the test too.
  if (width > 200 && height > 150) {
    s.width = width;
    s.height = height;
  }
  read_recent(kf, s.recent);
}

EditSettings edit_config_load(const std::string &path) {
  EditSettings s;
  if (KeyFilePtr kf = keyfile_load(path)) edit_settings_read(kf.get(), s);
  return s;
}

void edit_settings_store(GKeyFile *kf, const EditSettings &s) {
  g_key_file_set_string(kf, group_edit, "font", s.font.c_str());
  g_key_file_set_integer(kf, group_edit, "tab-width", s.tab_width);
  g_key_file_set_boolean(kf, group_edit, "spaces", s.spaces);
  g_key_file_set_boolean(kf, group_edit, "wrap", s.wrap);
  g_key_file_set_boolean(kf, group_edit, "line-numbers", s.line_numbers);
  g_key_file_set_boolean(kf, group_edit, "outline", s.outline);
  g_key_file_set_boolean(kf, group_edit, "markdown-view", s.view_markdown);
  g_key_file_set_boolean(kf, group_edit, "session", s.session);
  g_key_file_set_integer(kf, group_edit, "width", s.width);
  g_key_file_set_integer(kf, group_edit, "height", s.height);
  // These pointers borrow from s.recent, which must stay unchanged until the call below has copied
  // the strings.
  std::vector<const char *> recent;
  for (const std::string &path : s.recent) recent.push_back(path.c_str());
  g_key_file_set_string_list(kf, group_edit, "recent", recent.data(), recent.size());
}

bool edit_config_write(const std::string &path, const EditSettings &settings, std::string *error) {
  KeyFilePtr kf = keyfile_load_for_update(path);
  edit_settings_store(kf.get(), settings);
  return save_whole(kf.get(), path, error);
}

void recent_list_add(std::vector<std::string> &recent, const std::string &path) {
  // Removing the path first moves a known one to the front instead of listing it twice; the cut
  // below then drops the oldest entries.
  std::erase(recent, path);
  recent.insert(recent.begin(), path);
  if (recent.size() > edit_recent_max) recent.resize(edit_recent_max);
}

std::string session_entry_format(const std::string &path, int line, int column) {
  GCharPtr text(g_strdup_printf("%s:%d:%d", path.c_str(), line, column));
  return text.get();
}

SessionEntry session_entry_parse(const std::string &entry) {
  SessionEntry e;
  e.path = entry;
  size_t colon = e.path.rfind(':');
  if (colon == std::string::npos) return e;
  e.column = leading_number(e.path.c_str() + colon + 1);
  e.path.resize(colon);
  colon = e.path.rfind(':');
  if (colon == std::string::npos) return e;
  e.line = leading_number(e.path.c_str() + colon + 1);
  e.path.resize(colon);
  return e;
}

SessionState edit_session_read(const std::string &path) {
  SessionState state;
  KeyFilePtr kf = keyfile_load(path);
  if (!kf) return state;
  gsize n = 0;
  char **files = g_key_file_get_string_list(kf.get(), group_session, "files", &n, nullptr);
  for (gsize i = 0; files && i < n; i++) state.files.emplace_back(files[i]);
  g_strfreev(files);
  // A missing or unreadable number reads 0.
  state.current = g_key_file_get_integer(kf.get(), group_session, "current", nullptr);
  return state;
}

bool edit_session_write(const std::string &path, const SessionState &state) {
  // Starting from the loaded file lets the edit group's keys stay beside the session's.
  KeyFilePtr kf = keyfile_load_for_update(path);
  std::vector<const char *> files;
  for (const std::string &f : state.files) files.push_back(f.c_str());
  g_key_file_set_string_list(kf.get(), group_session, "files", files.data(), files.size());
  g_key_file_set_integer(kf.get(), group_session, "current", state.current);
  return save_whole(kf.get(), path, nullptr);
}
