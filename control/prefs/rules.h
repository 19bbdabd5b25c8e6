// The window's pure rules: its default size, the Shortcuts page's table and
// test, and the Startup page's autostart entries.
#pragma once

#include <glib.h>

#include "glib/keyfile.h"

#include <span>
#include <string>
#include <vector>

// The default window size for a work area.
void prefs_default_size(int area_width, int area_height, int *width, int *height);

struct ShortcutRow {
  const char *pattern;
  const char *context;  // Openbox context, or null
  const char *keys;
  const char *description;
};
std::span<const ShortcutRow> shortcut_rows();
// Whether a row is shown for the rc.xml text (comments skipped); on_path
// answers for the program of an "@" pattern.
bool shortcut_shown(const ShortcutRow &row, const std::string *rc_text, bool (*on_path)(const char *program));
// The text with every comment span blanked out (same length).
std::string text_without_comments(const std::string &text);

// Autostart: the system folder and the user's.
std::string autostart_system_dir();
std::string autostart_user_dir();
bool autostart_core_id(const std::string &file_name);
// The .desktop names of both folders, byte-sorted, each once.
std::vector<std::string> autostart_names();
// Whether an entry is listed: OnlyShowIn/NotShowIn for Ombel, TryExec on
// PATH, a Name.
bool autostart_entry_shown(GKeyFile *kf);
// The user's copy, else the system entry; null when neither loads.
KeyFilePtr autostart_load(const std::string &name);
// The switch of entry name turned on or off: deletes the user's copy when it
// only hid a visible system entry, else writes Hidden to the user's copy.
bool autostart_toggle(const std::string &name, bool on);
// The command line without its field codes ("\\s*%[a-zA-Z]"), trimmed.
std::string autostart_exec_clean(const std::string &commandline);
// A new user entry id for an application (comment and icon may be empty).
bool autostart_add(const std::string &id, const std::string &name, const std::string &comment,
                   const std::string &icon, const std::string &commandline);
bool autostart_remove(const std::string &name);

// " -" somewhere after the command line's first blank.
bool has_option(const std::string &commandline);

// Swaps id with the next id in direction dir (-1 up, +1 down) that visible
// accepts; false when id is missing or no such id lies that way.
bool favorite_move_in(std::vector<std::string> &list, const std::string &id, int dir,
                      bool (*visible)(const std::string &id));
