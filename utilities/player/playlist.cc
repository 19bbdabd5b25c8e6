/*
 * Turns files, folders and M3U playlists into one flat list of paths, keeps the current index
 * right while that list is edited, and carries list and settings over to the next run. The same
 * M3U reader and writer serve playlists the user opens and the saved state. load_player_settings
 * has to run before restore_playlist_entries, which looks for the saved_current path it read among
 * the restored entries. The index functions touch just the list passed in and return an index that
 * the caller must store.
 */
#include "playlist.h"

#include <gio/gio.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "diag.h"
#include "files.h"
#include "glib/keyfile.h"
#include "xdg.h"

// Indexed by LoopMode, so the rows must stay in the order of the enum. The names are also what
// player.conf stores: a renamed mode would no longer be found in an old file and would fall back
// to off.
const LoopModeInfo loop_modes[3] = {
    {"off", "Loop: off", "media-playlist-repeat-symbolic", true},
    {"list", "Loop: all files", "media-playlist-repeat-symbolic", false},
    {"file", "Loop: this file", "media-playlist-repeat-song-symbolic", false},
};

Playlist playlist;

LoopMode loop_mode_named(const std::string &name, LoopMode fallback) {
  for (int i = 0; i < 3; i++)
    if (name == loop_modes[i].name) return (LoopMode)i;
  return fallback;
}

bool is_playlist_path(const std::string &path) {
  g_autofree char *low = g_ascii_strdown(path.c_str(), -1);
  return g_str_has_suffix(low, ".m3u") || g_str_has_suffix(low, ".m3u8");
}

// One line of a playlist as a path, or "" when it is skipped.
static std::string m3u_entry(std::string line, const std::string &folder) {
  // A line that is not valid UTF-8 is taken as ISO-8859-1, so the byte E9 becomes é.
  if (!g_utf8_validate(line.data(), (gssize)line.size(), nullptr)) {
    g_autofree char *conv = g_convert(line.data(), (gssize)line.size(), "UTF-8", "ISO-8859-1", nullptr, nullptr, nullptr);
    if (!conv) return "";
    line = conv;
  }
  // Stripping also removes the carriage return that a CRLF file leaves at the end of the line.
  g_autofree char *t = g_strstrip(g_strdup(line.c_str()));
  std::string s = t;
  if (s.empty() || s[0] == '#') return "";
  std::string path;
  // The URI form is percent-decoded (a%20b.ogg becomes "a b.ogg"); lines with another scheme are
  // skipped below.
  if (s.rfind("file://", 0) == 0) {
    g_autofree char *p = g_filename_from_uri(s.c_str(), nullptr, nullptr);
    if (!p) return "";
    path = p;
  } else if (s.find("://") != std::string::npos) {
    return "";
  } else if (s[0] == '/') {
    path = s;
  } else {
    // Backslashes are turned just in relative lines, so sub\song.ogg is found in sub/. An absolute
    // path keeps them, as they are legal in a file name.
    std::replace(s.begin(), s.end(), '\\', '/');
    path = folder + "/" + s;
  }
  // Playlists inside playlists are dropped, so reading never recurses and a list that names itself
  // cannot loop.
  return is_playlist_path(path) ? "" : path;
}

// Appends to the list and keeps what is there, which lets expand_paths collect several sources in
// one vector. An unreadable file leaves the list as it was.
void read_m3u(const std::string &file, std::vector<std::string> *list) {
  auto text = read_file(file);
  if (!text) {
    diag("%s: cannot read", file.c_str());
    return;
  }
  std::string s = *text;
  // With the byte order mark left in place the first line would not start with '#' and would pass
  // for a file name.
  if (s.rfind("\xEF\xBB\xBF", 0) == 0) s.erase(0, 3);
  g_autofree char *folder = g_path_get_dirname(file.c_str());
  size_t start = 0;
  // A last line without a newline sets end to the size and start one past it, which ends the loop.
  // Text that ends in a newline gives one more, empty line, which m3u_entry skips.
  while (start <= s.size()) {
    size_t end = s.find('\n', start);
    if (end == std::string::npos) end = s.size();
    std::string e = m3u_entry(s.substr(start, end - start), folder);
    if (!e.empty()) list->push_back(e);
    start = end + 1;
  }
}

bool write_m3u(const std::string &file, const std::vector<std::string> &entries, bool relative) {
  g_autofree char *folder = g_path_get_dirname(file.c_str());
  // The closing slash keeps out siblings that merely begin alike: for a playlist in /m/lists,
  // /m/listsx/d.ogg stays absolute.
  std::string prefix = std::string(folder) + "/";
  std::string text = "#EXTM3U\n";
  for (const std::string &e : entries)
    text += (relative && e.rfind(prefix, 0) == 0 ? e.substr(prefix.size()) : e) + "\n";
  if (!save_file_atomic(file, text)) {
    diag("%s: %s", file.c_str(), strerror(errno));
    return false;
  }
  return true;
}

// Judges by the name alone and reads no data, so an empty file called a.ogg passes. Playlists are
// excluded by name because their own content type can begin with audio/.
static bool is_media_name(const char *name) {
  g_autofree char *type = g_content_type_guess(name, nullptr, 0, nullptr);
  g_autofree char *mime = type ? g_content_type_get_mime_type(type) : nullptr;
  const char *m = mime ? mime : type;
  return m && (g_str_has_prefix(m, "audio/") || g_str_has_prefix(m, "video/")) && !is_playlist_path(name);
}

// Does not descend into subfolders. False means the folder could not be opened; one without media
// gives true and adds nothing.
static bool add_folder(const std::string &folder, std::vector<std::string> *out) {
  GDir *dir = g_dir_open(folder.c_str(), 0, nullptr);
  if (!dir) return false;
  std::vector<std::pair<std::string, std::string>> found;  // key, path
  while (const char *name = g_dir_read_name(dir)) {
    if (!is_media_name(name)) continue;
    // This key compares digits as numbers, so a2.ogg sorts before a10.ogg.
    g_autofree char *key = g_utf8_collate_key_for_filename(name, -1);
    found.emplace_back(key, folder + "/" + name);
  }
  g_dir_close(dir);
  std::sort(found.begin(), found.end());
  for (auto &f : found) out->push_back(f.second);
  return true;
}

std::vector<std::string> expand_paths(const std::vector<std::string> &paths, std::string *playlist_file) {
  std::vector<std::string> out;
  for (const std::string &p : paths) {
    if (is_playlist_path(p) && g_file_test(p.c_str(), G_FILE_TEST_IS_REGULAR)) {
      read_m3u(p, &out);
      // Set just when the playlist is the sole argument; in a mix of paths the list no longer
      // stands for one file.
      if (paths.size() == 1 && playlist_file) *playlist_file = p;
    } else if (!(g_file_test(p.c_str(), G_FILE_TEST_IS_DIR) && add_folder(p, &out))) {
      // A missing path or a folder that cannot be opened is kept as an entry, not dropped.
      out.push_back(p);
    }
  }
  return out;
}

int insert_entries(std::vector<std::string> *list, int current, int position, const std::vector<std::string> &add,
                   int *inserted_at) {
  int n = (int)list->size();
  // A position outside 0..n means the end.
  int at = position >= 0 && position <= n ? position : n;
  list->insert(list->begin() + at, add.begin(), add.end());
  if (inserted_at) *inserted_at = at;
  // An entry at the insert point moves up too: current 2, two entries put in at 2, gives 4. A
  // current of -1 stays -1, since at is never negative.
  return current >= at ? current + (int)add.size() : current;
}

// The index must lie inside the list; it is not checked here.
int remove_entry(std::vector<std::string> *list, int current, int index) {
  list->erase(list->begin() + index);
  if (index < current) return current - 1;
  // Removing the current entry leaves the index on the one that followed it. The size is already
  // reduced here: of three entries, removing index 2 leaves size 2, nothing follows, and the
  // result is -1.
  if (index == current && index >= (int)list->size()) return -1;
  return current;
}

int move_entry(std::vector<std::string> *list, int current, int from, int point, int *moved_to) {
  int n = (int)list->size();
  if (point < 0 || point > n) point = n;
  // The point counts gaps in the list before the removal. Taking out an earlier entry shifts the
  // gap down by one: from 1 to point 3 lands at 2, and from 1 to point 2 changes nothing.
  int to = from >= point ? point : point - 1;
  std::string e = (*list)[from];
  list->erase(list->begin() + from);
  list->insert(list->begin() + to, e);
  if (moved_to) *moved_to = to;
  if (current == from) return to;
  // The moved entry jumped over the current one, which slides one place the other way: with
  // current 2, a move from 0 to 3 gives 1.
  if (from < current && to >= current) return current - 1;
  if (from > current && to <= current) return current + 1;
  return current;
}

std::string entry_display_name(const std::string &path) {
  g_autofree char *base = g_path_get_basename(path.c_str());
  std::string s = base;
  size_t dot = s.rfind('.');
  if (dot != std::string::npos && dot > 0) s.erase(dot);
  return s;
}

std::string player_conf_path() { return ombel_user_config("player.conf"); }
std::string player_m3u_path() { return ombel_user_config("player.m3u"); }

void load_player_settings() {
  KeyFilePtr kf = keyfile_load(player_conf_path());
  if (!kf) return;
  GError *err = nullptr;
  double v = g_key_file_get_double(kf.get(), "player", "volume", &err);
  // A missing or malformed volume keeps the present value; a number outside 0..1 is clamped.
  if (err) g_clear_error(&err); else playlist.volume = std::clamp(v, 0.0, 1.0);
  playlist.loop_mode = loop_mode_named(keyfile_string(kf.get(), "player", "loop", "off"), LOOP_OFF);
  playlist.saved_current = keyfile_string(kf.get(), "player", "current", "");
}

void save_player_settings() {
  std::string conf = player_conf_path();
  KeyFilePtr kf = keyfile_load_for_update(conf);
  if (!kf) kf.reset(g_key_file_new());
  // The live volume is the engine's; playlist.volume holds what load_player_settings read.
  g_key_file_set_double(kf.get(), "player", "volume", engine.volume);
  g_key_file_set_string(kf.get(), "player", "loop", loop_modes[playlist.loop_mode].name);
  int cur = playlist.current;
  // Without a valid current entry the key is removed, so that an old path is not picked up at the
  // next restore.
  if (cur >= 0 && cur < (int)playlist.entries.size())
    g_key_file_set_string(kf.get(), "player", "current", playlist.entries[cur].c_str());
  else
    g_key_file_remove_key(kf.get(), "player", "current", nullptr);
  g_autofree char *dir = g_path_get_dirname(conf.c_str());
  g_mkdir_with_parents(dir, 0755);
  if (!keyfile_save(kf.get(), conf)) diag("%s: %s", conf.c_str(), strerror(errno));
  // An empty list deletes player.m3u, or the previous entries would come back.
  if (!playlist.entries.empty())
    write_m3u(player_m3u_path(), playlist.entries, false);
  else
    g_unlink(player_m3u_path().c_str());
}

// Returns false with both outputs untouched when player.m3u is missing. When none of its files
// exist it also returns false, but has then cleared the entries and set current to 0.
bool restore_playlist_entries(std::vector<std::string> *entries, int *current) {
  std::string m3u = player_m3u_path();
  if (!g_file_test(m3u.c_str(), G_FILE_TEST_EXISTS)) return false;
  std::vector<std::string> all;
  read_m3u(m3u, &all);
  entries->clear();
  *current = 0;
  for (const std::string &e : all)
    if (g_file_test(e.c_str(), G_FILE_TEST_EXISTS)) {
      // The size before the push is the index in the filtered list: saved as second after a
      // vanished file, an entry comes back as 0. Of duplicates the last one wins, and without a
      // match current stays 0.
      if (e == playlist.saved_current) *current = (int)entries->size();
      entries->push_back(e);
    }
  return !entries->empty();
}
