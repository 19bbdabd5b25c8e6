/*
 * Reads and writes single settings in key files on disk, without keeping any file loaded between
 * calls. A read resolves the record's user and system paths, loads one of them and falls back to a
 * default. A write loads the same way, changes one key and saves the whole file to the user's path
 * through prefs_write_file. The LXDE and GTK functions go through the same loading and saving with
 * their own paths. The only state that changes is the write-failed hook, which must be set before
 * the writes it should report.
 */
#include "store.h"

#include <array>
#include <cstring>

#include "diag.h"
#include "files.h"
#include "glib/spawn.h"
#include "trim.h"
#include "xdg.h"

namespace {

constexpr const char *kLxdeSystem = "/etc/xdg/lxsession/LXDE/desktop.conf";
constexpr const char *kGtkSystem = "/etc/xdg/gtk-3.0/settings.ini";

// The LXDE rows cannot hold their path, since it depends on the user's configuration folder;
// with_lxde_file fills it in at each use. The touchpad default 2 is neither off (0) nor on (1).
const std::array<SettingRecord, 8> kInputRecords = {{
    {"desktop.conf", nullptr, "touchpad", "natural-scroll", 2},
    {"desktop.conf", nullptr, "touchpad", "tap", 2},
    {"", kLxdeSystem, "Keyboard", "Beep", 1},
    {"", kLxdeSystem, "Keyboard", "Interval", 30},
    {"", kLxdeSystem, "Keyboard", "Delay", 500},
    {"", kLxdeSystem, "Mouse", "LeftHanded", 0},
    {"", kLxdeSystem, "Mouse", "AccThreshold", 10},
    {"", kLxdeSystem, "Mouse", "AccFactor", 20},
}};

const std::array<SettingRecord, 14> kStoreRecords = {{
    {"dock.conf", nullptr, "dock", "size", 48},
    {"dock.conf", nullptr, "dock", "enabled", 1},
    {"lock.conf", nullptr, "lock", "suspend", 1},
    {"lock.conf", nullptr, "lock", "idle", 10},
    {"lock.conf", nullptr, "screen", "off", 10},
    {"panel.conf", nullptr, "notify", "timeout", 5},
    {"panel.conf", nullptr, "notify", "enabled", 1},
    {"panel.conf", nullptr, "windows", "all-desktops", 0},
    {"panel.conf", nullptr, "windows", "titles", 1},
    {"panel.conf", nullptr, "clock", "right", 0},
    {"panel.conf", nullptr, "clock", "weeks", 0},
    {"panel.conf", nullptr, "clock", "seconds", 0},
    {"panel.conf", nullptr, "clock", "date", 1},
    {"panel.conf", nullptr, "panel", "height", 30},
}};

bool same(const char *a, const char *b) { return std::strcmp(a, b) == 0; }

// The result points into a static table, so it stays valid and must not be freed.
const SettingRecord *find_in(std::span<const SettingRecord> rows, const std::string &file, const char *group,
                             const char *key) {
  for (const auto &r : rows)
    if (r.file == file && same(r.group, group) && same(r.key, key)) return &r;
  return nullptr;
}

// Works on a copy because the tables are constant. Any file the record already names is
// overwritten.
SettingRecord with_lxde_file(const SettingRecord &rec) {
  SettingRecord r = rec;
  r.file = lxde_user_file();
  return r;
}

// A group and key without a row still work, with the default 0. The record then holds the caller's
// pointers, which must live as long as it does.
SettingRecord lxde_record(const char *group, const char *key) {
  if (const SettingRecord *r = find_in(kInputRecords, "", group, key)) return with_lxde_file(*r);
  return {lxde_user_file(), kLxdeSystem, group, key, 0};
}

void (*g_write_failed)(const std::string &path) = nullptr;

}  // namespace

std::span<const SettingRecord> input_records() { return kInputRecords; }
std::span<const SettingRecord> store_records() { return kStoreRecords; }

const SettingRecord *setting_record_find(const std::string &file, const char *group, const char *key) {
  if (const SettingRecord *r = find_in(kStoreRecords, file, group, key)) return r;
  return find_in(kInputRecords, file, group, key);
}

std::string lxde_user_file() { return xdg_config_home() + "/lxsession/LXDE/desktop.conf"; }

std::string setting_user_path(const SettingRecord &rec) {
  if (!rec.file.empty() && rec.file[0] == '/') return rec.file;
  return ombel_user_config(rec.file);
}

// A record's own system_file goes first; only the records without one get the path built from
// file.
std::string setting_system_path(const SettingRecord &rec) {
  if (rec.system_file) return rec.system_file;
  return ombel_system_config(rec.file);
}

// One file supplies everything: once the user's file loads, a key missing from it is not looked up
// in the fallback. The result is never null, so callers use it unchecked.
KeyFilePtr prefs_keyfile_load(const std::string &path, const std::string &fallback) {
  if (auto kf = keyfile_load(path)) return kf;
  if (!fallback.empty())
    if (auto kf = keyfile_load(fallback)) return kf;
  return KeyFilePtr(g_key_file_new());
}

KeyFilePtr prefs_keyfile_load_for_update(const std::string &path, const std::string &fallback) {
  if (auto kf = keyfile_load(path)) return kf;
  // Called only for its effect on the disk; its result is dropped. The values then come from the
  // fallback, so the first save carries the system file's other keys into the user's file.
  keyfile_load_for_update(path);  // moves an unreadable file aside
  return prefs_keyfile_load(fallback, "");
}

bool prefs_write_file(const std::string &path, const std::string &text) {
  size_t slash = path.rfind('/');
  // A bare file name or a file directly under the root has no folder to create.
  if (slash != std::string::npos && slash > 0) make_dirs(path.substr(0, slash), 0755);
  if (save_file_atomic_at_target(path, text)) {
    diag_debug("wrote %s", path.c_str());
    return true;
  }
  diag("cannot write %s", path.c_str());
  // The hook runs after the log line, and the caller still gets false.
  if (g_write_failed) g_write_failed(path);
  return false;
}

// There is one hook at a time: a new one replaces the last, and null turns it off.
void prefs_set_write_failed_hook(void (*hook)(const std::string &path)) { g_write_failed = hook; }

bool prefs_keyfile_save(GKeyFile *kf, const std::string &path) {
  gsize len = 0;
  GCharPtr data(g_key_file_to_data(kf, &len, nullptr));
  return prefs_write_file(path, std::string(data.get(), len));
}

// Integer mode takes the record's default when the key gives no value. The two other modes differ
// only in their answer for a missing or invalid key.
int prefs_setting_get(const SettingRecord &rec, SettingMode mode) {
  KeyFilePtr kf = prefs_keyfile_load(setting_user_path(rec), setting_system_path(rec));
  if (mode == SettingMode::integer) return keyfile_int(kf.get(), rec.group, rec.key, rec.default_value);
  GError *err = nullptr;
  gboolean v = g_key_file_get_boolean(kf.get(), rec.group, rec.key, &err);
  // GLib returns FALSE for a missing key as well as for a stored false; only the error tells them
  // apart.
  if (!err) return v ? 1 : 0;
  g_error_free(err);
  return mode == SettingMode::touchpad ? 2 : rec.default_value;
}

// Outside integer mode every value but 0 is stored as true. The touchpad's 2 is therefore an
// answer for reading only and cannot be written back as unset.
bool prefs_setting_set(const SettingRecord &rec, SettingMode mode, int value) {
  std::string user = setting_user_path(rec);
  KeyFilePtr kf = prefs_keyfile_load_for_update(user, setting_system_path(rec));
  if (mode == SettingMode::integer)
    g_key_file_set_integer(kf.get(), rec.group, rec.key, value);
  else
    g_key_file_set_boolean(kf.get(), rec.group, rec.key, value != 0);
  return prefs_keyfile_save(kf.get(), user);
}

// The record's file is replaced, so a row straight from input_records can be passed.
int lxsession_get(const SettingRecord &rec) {
  return prefs_setting_get(with_lxde_file(rec), SettingMode::integer);
}

bool lxsession_set(const SettingRecord &rec, int value) {
  return prefs_setting_set(with_lxde_file(rec), SettingMode::integer, value);
}

int lxsession_get(const char *group, const char *key) { return lxsession_get(lxde_record(group, key)); }

bool lxsession_set(const char *group, const char *key, int value) {
  return lxsession_set(lxde_record(group, key), value);
}

namespace {

std::string gtk_user_file() { return xdg_config_home() + "/gtk-3.0/settings.ini"; }

}  // namespace

// fallback must not be null, because it is turned into a string. A value made only of blanks
// counts as empty.
std::string gtk_setting_get(const char *key, const char *fallback) {
  KeyFilePtr kf = prefs_keyfile_load(gtk_user_file(), kGtkSystem);
  std::string v = trim_space(keyfile_string(kf.get(), "Settings", key, ""));
  return v.empty() ? fallback : v;
}

bool gtk_setting_set(const char *key, const std::string &value) {
  std::string user = gtk_user_file();
  KeyFilePtr kf = prefs_keyfile_load_for_update(user, kGtkSystem);
  g_key_file_set_string(kf.get(), "Settings", key, value.c_str());
  return prefs_keyfile_save(kf.get(), user);
}

// A prefix test that minds upper and lower case, so longer names that begin this way are dark too.
bool prefs_theme_is_dark(const std::string &running_theme) {
  return running_theme.starts_with("Norvane-Dark");
}

// True says only that the program was started; how it ends is not reported here.
bool prefs_spawn(const std::string &line) {
  std::string error;
  if (spawn_line_async(line, &error)) {
    diag_debug("run %s", line.c_str());
    return true;
  }
  diag("%s: %s", line.c_str(), error.c_str());
  return false;
}
