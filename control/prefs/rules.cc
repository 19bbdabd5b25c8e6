/*
 * Answers the settings window's questions about sizes, shortcuts, favorites and autostart entries,
 * and makes the autostart changes. Nothing is cached: each autostart call reads the folders or
 * files again. autostart_names merges the two folders, autostart_load picks one entry for a name,
 * and autostart_entry_shown filters on it. Changes go to the user's folder only, so a system entry
 * is switched off by a user copy that carries Hidden=true. The shortcut test works on a copy of
 * the rc.xml text with its comments blanked.
 */
#include "rules.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <set>

#include "diag.h"
#include "store.h"
#include "trim.h"
#include "xdg.h"

namespace {

// Patterns are plain substrings, and their quotes take part in the match: key="W-F1" does not
// match key="W-F10", and button="Up" does not match button="A-Up". A leading "@" names a program
// to look up instead.
const std::array<ShortcutRow, 11> kShortcutRows = {{
    {"@ombel-dash", nullptr, "Super", "Applications (Dash)"},
    {"@ombel-ctrl", nullptr, "Ctrl+Super", "Quick settings"},
    {"key=\"A-Tab\"", nullptr, "Alt+Tab", "Switch between windows"},
    {"key=\"A-F4\"", nullptr, "Alt+F4", "Close the window"},
    {"key=\"W-d\"", nullptr, "Super+D", "Show the desktop"},
    {"key=\"W-l\"", nullptr, "Super+L", "Lock the screen"},
    {"key=\"Print\"", nullptr, "Print", "Screenshot (with Alt: the window, Shift: an area)"},
    {"key=\"W-F1\"", nullptr, "Super+F1…F4", "Go to desktop 1 to 4"},
    {"key=\"C-A-Left\"", nullptr, "Ctrl+Alt+←/→", "Previous or next desktop"},
    {"button=\"Up\"", "Desktop", "Wheel", "On the desktop: previous or next desktop"},
    {"button=\"A-Up\"", "Frame", "Alt+Wheel", "On a window: previous or next desktop"},
}};

constexpr const char *kCoreIds[] = {"ombel-panel",       "ombel-files-desktop", "ombel-ctrl-daemon",
                                    "ombel-dash-daemon", "ombel-dock-daemon",   "ombel-prefs-apply"};

// A missing key gives a null list, which counts as not found; g_strfreev accepts null. Whole list
// items are compared, not parts of them.
bool list_has(GKeyFile *kf, const char *key, const char *word) {
  gsize n = 0;
  gchar **list = g_key_file_get_string_list(kf, G_KEY_FILE_DESKTOP_GROUP, key, &n, nullptr);
  bool found = list && g_strv_contains(list, word);
  g_strfreev(list);
  return found;
}

// A folder that cannot be opened adds nothing. The suffix alone is 8 characters, so a file named
// just ".desktop" is left out.
void add_desktop_names(const std::string &dir, std::set<std::string> &names) {
  DIR *d = opendir(dir.c_str());
  if (!d) return;
  while (dirent *e = readdir(d)) {
    std::string n = e->d_name;
    if (n.size() > 8 && n.ends_with(".desktop")) names.insert(n);
  }
  closedir(d);
}

// Both flags matter because autostart_toggle saves what is loaded here: without them GLib would
// drop the comments and the names in other languages from the user's copy.
KeyFilePtr load_entry(const std::string &path) {
  KeyFilePtr kf(g_key_file_new());
  if (!g_key_file_load_from_file(kf.get(), path.c_str(),
                                 static_cast<GKeyFileFlags>(G_KEY_FILE_KEEP_COMMENTS | G_KEY_FILE_KEEP_TRANSLATIONS),
                                 nullptr))
    return nullptr;
  return kf;
}

bool delete_file(const std::string &path) {
  if (unlink(path.c_str()) != 0) {
    diag_errno("cannot remove %s", path.c_str());
    return false;
  }
  diag_debug("removed %s", path.c_str());
  return true;
}

}  // namespace

// The limits meet without a jump: a width of 1020 gives 1020 - 60 = 960 and a height of 790 gives
// 790 - 90 = 700, the fixed sizes used above them.
void prefs_default_size(int area_width, int area_height, int *width, int *height) {
  *width = area_width <= 1020 ? area_width - 60 : 960;
  *height = area_height <= 790 ? area_height - 90 : 700;
}

std::span<const ShortcutRow> shortcut_rows() { return kShortcutRows; }

std::string text_without_comments(const std::string &text) {
  std::string out = text;
  size_t pos = 0;
  while ((pos = out.find("<!--", pos)) != std::string::npos) {
    // The search starts after the four opening characters, so the dashes of "<!-->" cannot close
    // their own comment. An unclosed comment is blanked to the end of the text.
    size_t end = out.find("-->", pos + 4);
    end = end == std::string::npos ? out.size() : end + 3;
    std::fill(out.begin() + static_cast<long>(pos), out.begin() + static_cast<long>(end), ' ');
    pos = end;
  }
  return out;
}

bool shortcut_shown(const ShortcutRow &row, const std::string *rc_text, bool (*on_path)(const char *program)) {
  // An "@" row depends on the program alone, so it can show even when there is no rc.xml text.
  if (row.pattern[0] == '@') return on_path(row.pattern + 1);
  if (!rc_text) return false;
  std::string text = text_without_comments(*rc_text);
  if (!row.context) return text.find(row.pattern) != std::string::npos;
  std::string open = std::string("<context name=\"") + row.context + "\">";
  size_t start = text.find(open);
  if (start == std::string::npos) return false;
  size_t end = text.find("</context>", start);
  if (end == std::string::npos) return false;
  // Only the first block of that context is searched. The first hit after its start decides: when
  // it lies past the closing tag, it belongs to a later block and does not count.
  size_t hit = text.find(row.pattern, start);
  return hit != std::string::npos && hit < end;
}

std::string autostart_system_dir() { return "/etc/xdg/autostart"; }
std::string autostart_user_dir() { return xdg_config_home() + "/autostart"; }

bool autostart_core_id(const std::string &file_name) {
  std::string id = file_name.ends_with(".desktop") ? file_name.substr(0, file_name.size() - 8) : file_name;
  for (const char *core : kCoreIds)
    if (id == core) return true;
  return false;
}

std::vector<std::string> autostart_names() {
  std::set<std::string> names;
  add_desktop_names(autostart_system_dir(), names);
  add_desktop_names(autostart_user_dir(), names);
  return {names.begin(), names.end()};
}

// Hidden is not looked at here, so an entry that is switched off still passes and can be switched
// on again.
bool autostart_entry_shown(GKeyFile *kf) {
  const char *g = G_KEY_FILE_DESKTOP_GROUP;
  // An absent OnlyShowIn allows every desktop, while one that is present must name Ombel; hence
  // the separate test for the key.
  if (g_key_file_has_key(kf, g, "OnlyShowIn", nullptr) && !list_has(kf, "OnlyShowIn", "Ombel")) return false;
  if (list_has(kf, "NotShowIn", "Ombel")) return false;
  GCharPtr try_exec(g_key_file_get_string(kf, g, "TryExec", nullptr));
  if (try_exec) {
    GCharPtr found(g_find_program_in_path(try_exec.get()));
    if (!found) return false;
  }
  return g_key_file_has_key(kf, g, "Name", nullptr);
}

// The user's copy replaces the system entry whole; keys are not merged.
KeyFilePtr autostart_load(const std::string &name) {
  if (auto kf = load_entry(autostart_user_dir() + "/" + name)) return kf;
  return load_entry(autostart_system_dir() + "/" + name);
}

bool autostart_toggle(const std::string &name, bool on) {
  std::string user = autostart_user_dir() + "/" + name;
  KeyFilePtr kf = autostart_load(name);
  if (!kf) return false;
  KeyFilePtr sys = load_entry(autostart_system_dir() + "/" + name);
  const char *g = G_KEY_FILE_DESKTOP_GROUP;
  // If the loaded entry is hidden while the system one is not, it must have come from the user's
  // folder, so there is a file to delete. Example: switching a visible system entry off writes a
  // copy with Hidden=true, and switching it on again deletes that copy. In the other cases Hidden
  // is written out, also for entries that exist only in the user's folder.
  if (on && sys && !keyfile_bool(sys.get(), g, "Hidden", false) && keyfile_bool(kf.get(), g, "Hidden", false))
    return delete_file(user);
  g_key_file_set_boolean(kf.get(), g, "Hidden", !on);
  return prefs_keyfile_save(kf.get(), user);
}

std::string autostart_exec_clean(const std::string &commandline) {
  // The blanks before a code go with it, so "foo %f --y" becomes "foo --y" with a single blank.
  GRegex *codes = g_regex_new("\\s*%[a-zA-Z]", GRegexCompileFlags(0), GRegexMatchFlags(0), nullptr);
  GCharPtr out(g_regex_replace_literal(codes, commandline.c_str(), -1, 0, "", GRegexMatchFlags(0), nullptr));
  g_regex_unref(codes);
  return trim_space(out ? out.get() : commandline.c_str());
}

// id becomes the file name as it is, so it needs the .desktop suffix for autostart_names to list
// it. The key file starts empty, so an existing user entry of that name is replaced whole.
bool autostart_add(const std::string &id, const std::string &name, const std::string &comment,
                   const std::string &icon, const std::string &commandline) {
  KeyFilePtr kf(g_key_file_new());
  const char *g = G_KEY_FILE_DESKTOP_GROUP;
  g_key_file_set_string(kf.get(), g, "Type", "Application");
  g_key_file_set_string(kf.get(), g, "Name", name.c_str());
  if (!comment.empty()) g_key_file_set_string(kf.get(), g, "Comment", comment.c_str());
  if (!icon.empty()) g_key_file_set_string(kf.get(), g, "Icon", icon.c_str());
  g_key_file_set_string(kf.get(), g, "Exec", autostart_exec_clean(commandline).c_str());
  g_key_file_set_string(kf.get(), g, "OnlyShowIn", "Ombel;");
  g_key_file_set_string(kf.get(), g, "X-Ombel-Prefs", "true");
  return prefs_keyfile_save(kf.get(), autostart_user_dir() + "/" + id);
}

// A system entry of the same name is not touched and is what autostart_load finds afterwards.
bool autostart_remove(const std::string &name) { return delete_file(autostart_user_dir() + "/" + name); }

bool has_option(const std::string &commandline) {
  size_t blank = commandline.find(' ');
  // The search starts at the first blank itself, so an option right after the program name counts.
  return blank != std::string::npos && commandline.find(" -", blank) != std::string::npos;
}

// dir must not be 0, or the loop would stay on the same index. Hidden ids that are passed over
// keep their places: with b hidden, moving c up in a, b, c gives c, b, a.
bool favorite_move_in(std::vector<std::string> &list, const std::string &id, int dir,
                      bool (*visible)(const std::string &id)) {
  auto it = std::find(list.begin(), list.end(), id);
  if (it == list.end()) return false;
  long i = it - list.begin();
  for (long j = i + dir; j >= 0 && j < static_cast<long>(list.size()); j += dir)
    if (visible(list[static_cast<size_t>(j)])) {
      std::swap(list[static_cast<size_t>(i)], list[static_cast<size_t>(j)]);
      return true;
    }
  return false;
}
