// GLib key files: owned handles, whole-file load and atomic save.
#pragma once

#include <glib.h>

#include <memory>
#include <string>

struct KeyFileFree {
  void operator()(GKeyFile *kf) const { g_key_file_free(kf); }
};
using KeyFilePtr = std::unique_ptr<GKeyFile, KeyFileFree>;

struct GFreeDeleter {
  void operator()(void *p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

// Loads path (keeping comments). Null when it is missing or malformed; the
// reason goes to *error when given.
KeyFilePtr keyfile_load(const std::string &path, std::string *error = nullptr);
// For a writer that rewrites path whole: loads it keeping comments. A file
// that exists but cannot be loaded is moved aside to path + ".bad" (replacing
// an older one) with one diagnostic line, so that the save that follows keeps
// the user's text; the result is then empty, as for a missing file.
KeyFilePtr keyfile_load_for_update(const std::string &path);
// Loads the user's ombel/<name>, else the system default /etc/xdg/ombel/<name>.
// Always returns a key file: an empty one when neither can be read.
KeyFilePtr keyfile_load_ombel(const char *name);
// Writes the whole key file atomically. False (errno set) on failure.
bool keyfile_save(GKeyFile *kf, const std::string &path);

// Typed reads with a default for a missing or malformed key.
std::string keyfile_string(GKeyFile *kf, const char *group, const char *key, const char *fallback);
int keyfile_int(GKeyFile *kf, const char *group, const char *key, int fallback);
bool keyfile_bool(GKeyFile *kf, const char *group, const char *key, bool fallback);
