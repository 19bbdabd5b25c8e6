// The player's playlist: M3U files, path expansion, index rules of inserts,
// removals and moves, and the saved state (player.conf, player.m3u).
#pragma once

#include <string>
#include <vector>

#include "engine.h"

struct LoopModeInfo {
  const char *name;
  const char *tooltip;
  const char *icon;
  bool dim;
};
extern const LoopModeInfo loop_modes[3];
// The mode of that name, or fallback.
LoopMode loop_mode_named(const std::string &name, LoopMode fallback);

struct Playlist {
  bool exists = false;  // filled once
  std::vector<std::string> entries;
  int current = -1;
  std::string playlist_file;
  LoopMode loop_mode = LOOP_OFF;
  double volume = 1.0;
  std::string saved_current;  // [player] current as read
};
extern Playlist playlist;

bool is_playlist_path(const std::string &path);
void read_m3u(const std::string &file, std::vector<std::string> *list);
bool write_m3u(const std::string &file, const std::vector<std::string> &entries, bool relative);
// Playlist files give their entries, folders their media files in collate-key order.
std::vector<std::string> expand_paths(const std::vector<std::string> &paths, std::string *playlist_file);

// Index rules. Each returns the new current index.
int insert_entries(std::vector<std::string> *list, int current, int position, const std::vector<std::string> &add,
                   int *inserted_at);
int remove_entry(std::vector<std::string> *list, int current, int index);
// Moves the entry at from to the drop point (0..count); *moved_to gets its new index.
int move_entry(std::vector<std::string> *list, int current, int from, int point, int *moved_to);

// The entry's base name without its extension (a leading dot is kept).
std::string entry_display_name(const std::string &path);

std::string player_conf_path();
std::string player_m3u_path();
void load_player_settings();
void save_player_settings();
// Reads player.m3u: the entries that still exist, current from [player] current.
bool restore_playlist_entries(std::vector<std::string> *entries, int *current);
