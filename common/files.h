// Whole-file reads and atomic whole-file writes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The whole file, or nullopt (errno set) when it cannot be read.
std::optional<std::string> read_file(const std::string &path);

// Writes data to a temporary file in the same folder, flushes it, then renames
// it over path, so readers see the old or the new file and never a part.
// Creates missing parent folders. mode applies to a new file; an existing
// file keeps its mode and, where the process may, its owner and group.
// False (errno set) on failure, leaving path untouched.
bool save_file_atomic(const std::string &path, std::string_view data, unsigned mode = 0644);
// save_file_atomic on the file that a symbolic link at path names (path
// itself when it is no link or the link dangles), so that a linked file stays
// a link.
bool save_file_atomic_at_target(const std::string &path, std::string_view data, unsigned mode = 0644);
// A user's document: as save_file_atomic_at_target, but the folder must
// exist and a new file gets new_file_mode().
bool save_document_atomic(const std::string &path, std::string_view data);
// What a new file gets: 0666 less the umask.
unsigned new_file_mode();
