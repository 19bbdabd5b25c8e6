// The preference stores: the desktop's own key files, the touchpad file,
// LXDE's input keys and GTK's settings.ini, read when a page is built and
// written back whole at every change.
#pragma once

#include <glib.h>

#include <span>
#include <string>

#include "glib/keyfile.h"

// One integer or boolean setting. file: a bare name (ombel/NAME under the
// user's configuration folder), an absolute path, or empty when the caller
// fills it in. system_file: the fallback; null means /etc/xdg/ombel/NAME.
struct SettingRecord {
  std::string file;
  const char *system_file;
  const char *group;
  const char *key;
  int default_value;
};

enum class SettingMode { integer, boolean, touchpad };

// Touchpad rows first, then the LXDE rows (their file left empty).
std::span<const SettingRecord> input_records();
// One row for each control of the panel, dock and lock pages.
std::span<const SettingRecord> store_records();
// The row of a table for file (a bare name, or "" for the LXDE rows), group
// and key; null when no row matches.
const SettingRecord *setting_record_find(const std::string &file, const char *group, const char *key);

// <config>/lxsession/LXDE/desktop.conf
std::string lxde_user_file();
// The user's file of a record, and its system file.
std::string setting_user_path(const SettingRecord &rec);
std::string setting_system_path(const SettingRecord &rec);

// path, else fallback (when not empty), else an empty key file; comments kept.
KeyFilePtr prefs_keyfile_load(const std::string &path, const std::string &fallback);
// The same for a writer: a user file that exists but cannot be loaded is
// moved aside to path.bad first, so the save that follows keeps it.
KeyFilePtr prefs_keyfile_load_for_update(const std::string &path, const std::string &fallback);
// Creates the folder (0755, with parents) and replaces the file whole; a
// linked file is replaced at its target. Logs "cannot write PATH" on failure.
bool prefs_write_file(const std::string &path, const std::string &text);
// Called with the path after each failed write (the window's message bar).
void prefs_set_write_failed_hook(void (*hook)(const std::string &path));
bool prefs_keyfile_save(GKeyFile *kf, const std::string &path);

// The value, else the default (touchpad mode: 2 when unset or invalid).
int prefs_setting_get(const SettingRecord &rec, SettingMode mode);
// Loads the user's file (the system file as fallback), sets the key and
// writes the whole key file to the user's file.
bool prefs_setting_set(const SettingRecord &rec, SettingMode mode, int value);

// The LXDE rows through the user's LXDE file.
int lxsession_get(const SettingRecord &rec);
bool lxsession_set(const SettingRecord &rec, int value);
// The LXDE row for group/key (its default), read or written.
int lxsession_get(const char *group, const char *key);
bool lxsession_set(const char *group, const char *key, int value);

// [Settings] KEY of GTK 3's settings.ini, trimmed; fallback when unset or empty.
std::string gtk_setting_get(const char *key, const char *fallback);
bool gtk_setting_set(const char *key, const std::string &value);

// Whether GTK's running theme name (passed in) is a dark one.
bool prefs_theme_is_dark(const std::string &running_theme);

// Starts the command line without waiting; logs "LINE: ERROR" on failure
// (with debug lines on, "run LINE" when it started).
bool prefs_spawn(const std::string &line);
