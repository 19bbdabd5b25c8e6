// The worker side of file operations: copy, move, link, trash and delete,
// with conflict questions handed to the main thread.
#include <glib/gi18n-lib.h>
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "diag.h"
#include "files_window.h"
#include "glib/keyfile.h"

namespace {

// Indexed by OpKind in op_kind_verb, so the order here has to follow the values of that enum; an
// index past the end gives an empty string there.
constexpr const char *verbs[] = {"Copying", "Moving", "Linking", "Moving to trash",
                                 "Deleting", "Extracting", "Compressing"};

// The domain is compared too, because error numbers are unique only within one domain. A null
// error matches no code.
bool has_code(const GError *e, int code) {
  return e && e->domain == G_IO_ERROR && e->code == code;
}

// Links are not followed, so a link to a folder is reported as a link. The recursive functions
// rely on this to stay inside the tree they were given.
GFileType type_of(GFile *file, GCancellable *cancellable) {
  return g_file_query_file_type(file, G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, cancellable);
}

// A dangling link counts as present, since the link itself is what gets queried. The answer is
// only a snapshot: the name can be taken before the caller uses it, so callers still handle an
// EXISTS error.
bool absent(GFile *file) {
  return type_of(file, nullptr) == G_FILE_TYPE_UNKNOWN;
}

// Feeds a refusal of our own into the same path as a GIO failure. The code only has to differ from
// CANCELLED, which file_op_record_error drops.
void record_message(FileOp *op, GFile *file, const char *message) {
  GError *e = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_INVALID_ARGUMENT, message);
  file_op_record_error(op, file, e);
  g_error_free(e);
}

// Records a failure and frees it.
void record_and_free(FileOp *op, GFile *file, GError *e) {
  file_op_record_error(op, file, e);
  g_error_free(e);
}

// GIO passes the total so far for this file, hence a store and not an addition. When the file
// ends, its size moves to bytes_done and this counter goes back to zero.
void copy_progress(goffset current, goffset, gpointer data) {
  static_cast<FileOp *>(data)->current_file_bytes.store(current, std::memory_order_relaxed);
}

// The standing answer for all, else a question.
ConflictAnswer answer_for(FileOp *op, GFile *existing, bool is_folder) {
  // The lock is released before asking, because file_op_ask_conflict takes it again and then waits
  // for the main thread.
  op->lock.lock();
  int32_t standing = op->answer_for_all;
  op->lock.unlock();
  if (standing) return ConflictAnswer(standing);
  return file_op_ask_conflict(op, existing, is_folder);
}

// Builds on the name target has now, so a second clash stacks the suffix: "a.txt" becomes "a
// (copy).txt", and if that is taken meanwhile, "a (copy) (copy).txt".
GFile *copy_named(GFile *target) {
  GFile *parent = g_file_get_parent(target);
  GCharPtr base(g_file_get_basename(target));
  GFile *named = unique_copy_name(parent, base.get());
  g_object_unref(parent);
  return named;
}

// Calls each(child, info) for the children of folder (links not followed)
// while not cancelled. False with *error set when the listing failed.
bool each_child(GFile *folder, const char *attributes, GCancellable *cancellable, GError **error,
                const std::function<void(GFile *, GFileInfo *)> &each) {
  GFileEnumerator *children =
      g_file_enumerate_children(folder, attributes, G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, cancellable, error);
  if (!children) return false;
  GFileInfo *info = nullptr;
  // A null info means either the end of the listing or a failure; only the error tells them apart.
  // Stopping on cancellation sets no error by itself, so callers that care must test the
  // cancellable again.
  while (!g_cancellable_is_cancelled(cancellable) &&
         (info = g_file_enumerator_next_file(children, cancellable, error))) {
    GFile *child = g_file_get_child(folder, g_file_info_get_name(info));
    // child and info are released right after the call; a callback that keeps either one needs its
    // own reference.
    each(child, info);
    g_object_unref(child);
    g_object_unref(info);
  }
  g_object_unref(children);
  // With a null error pointer, a listing that breaks off halfway still returns true; only a folder
  // that cannot be opened gives false.
  return !error || !*error;
}

// Replaces *slot by value (a new reference).
void take(GFile **slot, GFile *value) {
  // The new value is worked out from the old one in the callers' argument, before this release, so
  // the old object is still alive when it is needed.
  g_object_unref(*slot);
  *slot = value;
}

// Removes a tree this operation made, quietly and regardless of cancellation.
void remove_created(GFile *item) {
  // The null cancellable matters: this runs after the operation was cancelled, and its own
  // cancellable would stop the listing at once. Children go first, as a folder that is not empty
  // cannot be deleted.
  if (type_of(item, nullptr) == G_FILE_TYPE_DIRECTORY)
    each_child(item, G_FILE_ATTRIBUTE_STANDARD_NAME, nullptr, nullptr,
               [](GFile *child, GFileInfo *) { remove_created(child); });
  g_file_delete(item, nullptr, nullptr);
}

// Copies source to a hidden name beside target, then renames it to target
// (over it with overwrite), so that a failed or cancelled copy leaves no part
// under the final name and the old item as it was.
bool copy_through_hidden(FileOp *op, GFile *source, GFile *target, GFileCopyFlags flags, bool overwrite,
                         GError **error) {
  // The hidden file sits in the target's own folder so that the last step can be a rename within
  // one file system instead of another copy.
  GFile *parent = g_file_get_parent(target);
  GFile *temp = nullptr;
  bool copied = false;
  // Only a clash of the random name is worth another try; any other failure ends the loop. The
  // error is cleared each round because GLib expects it to be null on entry.
  for (int attempt = 0; attempt < 100 && !copied; attempt++) {
    g_clear_error(error);
    g_clear_object(&temp);
    GCharPtr name(g_strdup_printf(".ombel-copy-%08x", g_random_int()));
    temp = g_file_get_child(parent, name.get());
    copied = g_file_copy(source, temp, flags, op->cancellable, copy_progress, op, error);
    if (!copied && !has_code(*error, G_IO_ERROR_EXISTS)) break;
  }
  // Without NO_FALLBACK_FOR_MOVE the rename could turn into a copy and delete, which would expose
  // a partial file under the final name.
  auto move_flags = GFileCopyFlags(G_FILE_COPY_NOFOLLOW_SYMLINKS | G_FILE_COPY_NO_FALLBACK_FOR_MOVE |
                                   (overwrite ? G_FILE_COPY_OVERWRITE : 0));
  // No cancellable is passed: once all bytes are there, the rename is carried through even if the
  // user cancels at that moment.
  bool done = copied && g_file_move(temp, target, move_flags, nullptr, nullptr, nullptr, error);
  // The hidden file is ours if the copy succeeded or failed for a reason other than EXISTS. If all
  // 100 names were taken, temp is a file made by someone else and must stay.
  if (!done && temp && (copied || !has_code(*error, G_IO_ERROR_EXISTS))) g_file_delete(temp, nullptr, nullptr);
  g_clear_object(&temp);
  g_object_unref(parent);
  return done;
}

// A plain copy that never leaves a partial file of its own making behind.
bool copy_new(FileOp *op, GFile *source, GFile *target, GFileCopyFlags flags, GError **error) {
  // Has to be asked before the copy; afterwards a partial file of ours looks the same as one that
  // was there already. EXISTS below likewise means that another file appeared in between, so it is
  // left alone.
  bool was_absent = absent(target);
  if (g_file_copy(source, target, flags, op->cancellable, copy_progress, op, error)) return true;
  if (was_absent && !has_code(*error, G_IO_ERROR_EXISTS)) g_file_delete(target, nullptr, nullptr);
  return false;
}

// A regular file goes through a hidden name (between local folders by
// copy_local_file); a link or a special file appears at once.
bool copy_one(FileOp *op, GFile *source, GFileInfo *info, GFile *target, GFileCopyFlags flags, bool replacing,
              int64_t *size, GError **error) {
  if (g_file_info_get_file_type(info) != G_FILE_TYPE_REGULAR)
    return replacing ? copy_through_hidden(op, source, target, flags, true, error)
                     : copy_new(op, source, target, flags, error);
  GCharPtr from(g_file_get_path(source)), to(g_file_get_path(target));
  if (from && to) return copy_local_file(op, AT_FDCWD, from.get(), to.get(), replacing, size, error);
  // Finds the clash before any bytes are transferred. The rename at the end of copy_through_hidden
  // still refuses an existing target, which covers a file that appears during the copy.
  if (!replacing && !absent(target)) {
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_EXISTS, "Target file exists");
    return false;
  }
  return copy_through_hidden(op, source, target, flags, replacing, error);
}

// A failure here is recorded but does not change the caller's result, since the copy is complete.
// Callers must come here only after a full copy.
void delete_moved_source(FileOp *op, GFile *source) {
  GError *e = nullptr;
  if (!g_file_delete(source, op->cancellable, &e)) record_and_free(op, source, e);
}

bool copy_tree_as(FileOp *op, GFile *source, GFile *target, bool merge, bool move, ConflictAnswer preset);

bool copy_file(FileOp *op, GFile *source, GFile *target_in, GFileInfo *info, bool move,
               ConflictAnswer preset) {
  auto flags = GFileCopyFlags(G_FILE_COPY_NOFOLLOW_SYMLINKS | G_FILE_COPY_ALL_METADATA);
  GFile *target = G_FILE(g_object_ref(target_in));
  bool replacing = preset == ANSWER_REPLACE, ok = false;
  // Known from the query, or once the local copy has opened the file.
  int64_t size = g_file_info_has_attribute(info, G_FILE_ATTRIBUTE_STANDARD_SIZE) ? g_file_info_get_size(info) : 0;
  // Each round is one attempt. An answer to a conflict changes either replacing or target and
  // tries again; everything else leaves the loop. Once replacing is set, EXISTS is treated as a
  // plain failure, so the same question cannot repeat forever.
  for (;;) {
    op->current_file_bytes.store(0, std::memory_order_relaxed);
    GError *e = nullptr;
    ok = copy_one(op, source, info, target, flags, replacing, &size, &e);
    if (ok) break;
    if (has_code(e, G_IO_ERROR_EXISTS) && !replacing) {
      g_error_free(e);
      ConflictAnswer a = answer_for(op, target, false);
      if (a == ANSWER_REPLACE) {
        replacing = true;
        continue;
      }
      if (a == ANSWER_KEEP_BOTH) {
        take(&target, copy_named(target));
        continue;
      }
      // Skip and cancel end up here with ok false and no error recorded. In a move that keeps the
      // source file, and the folder around it as well.
      break;
    }
    record_and_free(op, source, e);
    break;
  }
  // Added for skipped and failed files too, so that the progress still advances by the size that
  // was counted for them in the total.
  op->bytes_done.fetch_add(size, std::memory_order_relaxed);
  op->current_file_bytes.store(0, std::memory_order_relaxed);
  g_object_unref(target);
  if (move && ok) delete_moved_source(op, source);
  return ok;
}

// Makes the folder target (or takes an existing one); false to leave the source.
bool folder_target(FileOp *op, GFile **target, bool merge, ConflictAnswer preset, bool *made) {
  // Repeats until a folder is made, an existing one is accepted or the answer is to leave the
  // source. Failure to create for any reason but EXISTS is recorded and final.
  for (;;) {
    GError *e = nullptr;
    if (g_file_make_directory(*target, op->cancellable, &e)) {
      *made = true;
      return true;
    }
    if (!has_code(e, G_IO_ERROR_EXISTS)) {
      record_and_free(op, *target, e);
      return false;
    }
    g_error_free(e);
    // A link to a folder does not count as a folder here, so nothing is merged through a link.
    bool existing_folder = type_of(*target, op->cancellable) == G_FILE_TYPE_DIRECTORY;
    if (merge && existing_folder) return true;
    ConflictAnswer a = preset ? preset : answer_for(op, *target, existing_folder);
    // The preset answers the first clash only; a clash on the new name is put to the user or to
    // the standing answer.
    preset = ANSWER_NONE;
    if (a == ANSWER_REPLACE && existing_folder) return true;
    if (a != ANSWER_KEEP_BOTH && a != ANSWER_REPLACE) return false;
    // Replace also comes here when the existing item is not a folder: a file is not removed to
    // make room. With a file "docs" in the way, the folder becomes "docs (copy)".
    take(target, copy_named(*target));
  }
}

// Takes name.
void current_name_take(FileOp *op, char *name) {
  // The old string is freed and the pointer swapped under one lock, so a reader holding the lock
  // cannot catch a freed name.
  op->lock.lock();
  g_free(op->current_name);
  op->current_name = name;
  op->lock.unlock();
}

// A new regular file between local folders, by name in the open source
// folder: false with *error when it must take the general way (a conflict)
// or failed.
bool copy_local_child(FileOp *op, int from_folder, const char *name, const std::string &from_dir,
                      const std::string &to, bool move, GError **error) {
  op->current_file_bytes.store(0, std::memory_order_relaxed);
  int64_t size = 0;
  bool ok = copy_local_file(op, from_folder, name, to.c_str(), false, &size, error);
  // Returns before bytes_done is touched, because copy_file takes over this file after a conflict
  // and adds its size itself. Counting here as well would add it twice.
  if (!ok && has_code(*error, G_IO_ERROR_EXISTS)) return false;
  op->bytes_done.fetch_add(size, std::memory_order_relaxed);
  op->current_file_bytes.store(0, std::memory_order_relaxed);
  // Removes the name relative to the open folder, the same place it was read from, and only after
  // the copy succeeded.
  if (ok && move && unlinkat(from_folder, name, 0) != 0) {
    // The copy stands; the source that stays is reported.
    int err = errno;
    GFile *source = g_file_new_for_path((from_dir + "/" + name).c_str());
    record_and_free(op, source, g_error_new(G_IO_ERROR, g_io_error_from_errno(err), "%s", g_strerror(err)));
    g_object_unref(source);
  }
  return ok;
}

// A child of a local folder: regular files are copied by name, without
// objects of their own until one meets a conflict; the rest takes the
// general way.
bool copy_local_entry(FileOp *op, GFile *source, GFile *target, int from_folder, const std::string &from_dir,
                      const std::string &to_dir, const char *name, bool regular, bool move) {
  GError *child_error = nullptr;
  if (regular) {
    current_name_take(op, g_strdup(name));
    if (copy_local_child(op, from_folder, name, from_dir, to_dir + "/" + name, move, &child_error)) return true;
  }
  GFile *child = g_file_get_child(source, name), *child_target = g_file_get_child(target, name);
  bool ok = false;
  // A real failure is final and recorded here. EXISTS is not recorded; it leads to the next
  // branch, where copy_file meets the clash again and asks about it.
  if (child_error && !has_code(child_error, G_IO_ERROR_EXISTS)) {
    record_and_free(op, child, child_error);
  } else if (regular) {
    g_clear_error(&child_error);
    file_op_set_current(op, child);
    // A minimal description stands in for a query. It has no size attribute, so copy_file starts
    // from zero and takes the size from copy_local_file.
    GFileInfo *info = g_file_info_new();
    g_file_info_set_name(info, name);
    g_file_info_set_file_type(info, G_FILE_TYPE_REGULAR);
    ok = copy_file(op, child, child_target, info, move, ANSWER_NONE);
    g_object_unref(info);
  } else {
    ok = copy_tree_as(op, child, child_target, false, move, ANSWER_NONE);
  }
  g_object_unref(child);
  g_object_unref(child_target);
  return ok;
}

// The children of a local folder from its own listing (types from the
// entries); false with *listed false when the folder does not open, so
// that the general way reports it.
bool copy_local_children(FileOp *op, GFile *source, GFile *target, const char *from_dir, const char *to_dir,
                         bool move, bool *listed) {
  // O_NOFOLLOW and O_DIRECTORY make the open fail if the folder was swapped for a link or a file
  // since it was looked at.
  int fd = open(from_dir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  DIR *dir = fd >= 0 ? fdopendir(fd) : nullptr;
  *listed = dir != nullptr;
  if (!dir) {
    // After a successful fdopendir the descriptor belongs to dir and closedir closes it; only when
    // fdopendir fails must it be closed by hand.
    if (fd >= 0) close(fd);
    return false;
  }
  std::string from(from_dir), to(to_dir);
  bool ok = true;
  while (!g_cancellable_is_cancelled(op->cancellable)) {
    struct dirent *e = readdir(dir);
    if (!e) break;
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    bool regular = e->d_type == DT_REG;
    struct stat st;
    // Some file systems do not fill in d_type. If this stat fails too, the entry counts as not
    // regular and copy_tree_as, which queries it again, records the error.
    if (e->d_type == DT_UNKNOWN && fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
      regular = S_ISREG(st.st_mode);
    // The call stands before "&& ok" so that the remaining children are still copied after one has
    // failed. The same order is used in the other loops over children.
    ok = copy_local_entry(op, source, target, fd, from, to, e->d_name, regular, move) && ok;
  }
  closedir(dir);
  return ok;
}

// The children's types come with the listing: a regular file needs no query
// of its own (the copy reads its size and mode from the opened file), and
// between local folders no objects of its own until it meets a conflict.
bool copy_children(FileOp *op, GFile *source, GFile *target, bool move) {
  GCharPtr from_dir(g_file_get_path(source)), to_dir(g_file_get_path(target));
  if (from_dir && to_dir) {
    bool listed = false;
    bool ok = copy_local_children(op, source, target, from_dir.get(), to_dir.get(), move, &listed);
    // Once the folder has been opened, this result stands, even if false. Falling through then
    // would copy the children a second time.
    if (listed) return ok;
  }
  GError *e = nullptr;
  bool ok = true;
  const char *attributes = G_FILE_ATTRIBUTE_STANDARD_NAME "," G_FILE_ATTRIBUTE_STANDARD_TYPE;
  bool listed = each_child(source, attributes, op->cancellable, &e, [&](GFile *child, GFileInfo *info) {
    GFile *child_target = g_file_get_child(target, g_file_info_get_name(info));
    if (g_file_info_get_file_type(info) == G_FILE_TYPE_REGULAR) {
      file_op_set_current(op, child);
      ok = copy_file(op, child, child_target, info, move, ANSWER_NONE) && ok;
    } else {
      ok = copy_tree_as(op, child, child_target, false, move, ANSWER_NONE) && ok;
    }
    g_object_unref(child_target);
  });
  if (!listed) record_and_free(op, source, e);
  return listed && ok;
}

bool copy_folder(FileOp *op, GFile *source, GFile *target_in, GFileInfo *info, bool merge, bool move,
                 ConflictAnswer preset) {
  // A reference of its own, since folder_target may swap target for a new name while the caller's
  // object has to stay valid.
  GFile *target = G_FILE(g_object_ref(target_in));
  bool made = false;
  bool ok = folder_target(op, &target, merge, preset, &made) && copy_children(op, source, target, move);
  // The mode is set after the children: a source folder with mode 0555 would otherwise make the
  // new folder read-only before anything could be written into it. The null cancellable lets this
  // happen after a cancellation too.
  if (made || ok)
    g_file_set_attribute_uint32(target, G_FILE_ATTRIBUTE_UNIX_MODE,
                                g_file_info_get_attribute_uint32(info, G_FILE_ATTRIBUTE_UNIX_MODE),
                                G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, nullptr, nullptr);
  // A listing cut short by cancellation can still leave ok true, so this test has to come before
  // the source folder is deleted.
  if (g_cancellable_is_cancelled(op->cancellable)) {
    // A cancelled copy takes back the folder it made; a move keeps what already moved.
    if (made && !move) remove_created(target);
    g_object_unref(target);
    return false;
  }
  g_object_unref(target);
  if (move && ok) delete_moved_source(op, source);
  return ok;
}

// The general way for one item of any type: it queries the item, then hands it to copy_folder or
// copy_file. Since copy_folder leads back here for its subfolders, the cancellation test applies
// at each level.
bool copy_tree_as(FileOp *op, GFile *source, GFile *target, bool merge, bool move, ConflictAnswer preset) {
  if (g_cancellable_is_cancelled(op->cancellable)) return false;
  GError *e = nullptr;
  GFileInfo *info = g_file_query_info(source, "standard::type,standard::size,unix::mode",
                                      G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, op->cancellable, &e);
  if (!info) {
    record_and_free(op, source, e);
    return false;
  }
  file_op_set_current(op, source);
  bool ok = g_file_info_get_file_type(info) == G_FILE_TYPE_DIRECTORY
                ? copy_folder(op, source, target, info, merge, move, preset)
                : copy_file(op, source, target, info, move, preset);
  g_object_unref(info);
  return ok;
}

bool parent_is(GFile *item, GFile *folder) {
  GFile *parent = g_file_get_parent(item);
  bool same = parent && g_file_equal(parent, folder);
  if (parent) g_object_unref(parent);
  return same;
}

void copy_step(FileOp *op, GFile *item, GFile *target) {
  // Copying into the item's own folder makes a duplicate without asking. This test must come
  // first: target equals item here, and target_inside, which also holds for equal paths, would
  // refuse it.
  if (parent_is(item, op->destination)) {
    GCharPtr base(g_file_get_basename(item));
    GFile *named = unique_copy_name(op->destination, base.get());
    file_op_copy_tree(op, item, named, false, false);
    g_object_unref(named);
  } else if (target_inside(target, item)) {
    record_message(op, item, _("Cannot copy a folder into itself"));
  } else {
    file_op_copy_tree(op, item, target, false, false);
  }
}

void move_fallback(FileOp *op, GFile *item, GFile *target, bool merge, bool replacing) {
  // Moves are not counted up front, because a rename transfers no bytes. The total grows only when
  // an item turns out to need a real copy.
  file_op_count_tree(op, item);
  copy_tree_as(op, item, target, merge, true, replacing ? ANSWER_REPLACE : ANSWER_NONE);
}

void move_step(FileOp *op, GFile *item, GFile *target_in) {
  if (g_file_equal(item, target_in)) return;
  if (target_inside(target_in, item)) {
    record_message(op, item, _("Cannot move a folder into itself"));
    return;
  }
  file_op_set_current(op, item);
  // Without a fallback, GIO reports that it cannot rename instead of copying by itself. The copy
  // then goes through move_fallback, which has progress and conflict questions for each file.
  auto flags = GFileCopyFlags(G_FILE_COPY_NOFOLLOW_SYMLINKS | G_FILE_COPY_NO_FALLBACK_FOR_MOVE);
  GFile *target = G_FILE(g_object_ref(target_in));
  for (;;) {
    GError *e = nullptr;
    bool overwriting = flags & G_FILE_COPY_OVERWRITE;
    if (g_file_move(item, target, flags, op->cancellable, nullptr, nullptr, &e)) break;
    if (has_code(e, G_IO_ERROR_EXISTS) && !overwriting) {
      g_error_free(e);
      bool both = type_of(item, op->cancellable) == G_FILE_TYPE_DIRECTORY &&
                  type_of(target, op->cancellable) == G_FILE_TYPE_DIRECTORY;
      ConflictAnswer a = answer_for(op, target, both);
      // A rename cannot merge two folders, so the contents are copied into the existing one and
      // the source is removed piece by piece.
      if (a == ANSWER_REPLACE && both) {
        move_fallback(op, item, target, true, false);
        break;
      }
      if (a == ANSWER_REPLACE) {
        flags = GFileCopyFlags(flags | G_FILE_COPY_OVERWRITE);
        continue;
      }
      if (a == ANSWER_KEEP_BOTH) {
        GCharPtr base(g_file_get_basename(target));
        take(&target, unique_copy_name(op->destination, base.get()));
        continue;
      }
      break;
    }
    if (has_code(e, G_IO_ERROR_NOT_SUPPORTED) || has_code(e, G_IO_ERROR_WOULD_RECURSE)) {
      g_error_free(e);
      // Passes on an answer of replace that was already given, so the user is not asked again
      // about the same target.
      move_fallback(op, item, target, false, overwriting);
      break;
    }
    record_and_free(op, item, e);
    break;
  }
  g_object_unref(target);
}

void link_step(FileOp *op, GFile *item, GFile *target_in) {
  GCharPtr text(g_file_get_path(item));
  // An item without a local path is linked by its URI text.
  if (!text) text.reset(g_file_get_uri(item));
  GFile *target = G_FILE(g_object_ref(target_in));
  // An existing name is neither replaced nor asked about; the link simply gets a copy name.
  if (!absent(target)) {
    GCharPtr base(g_file_get_basename(item));
    take(&target, unique_copy_name(op->destination, base.get()));
  }
  file_op_set_current(op, item);
  GError *e = nullptr;
  if (!g_file_make_symbolic_link(target, text.get(), op->cancellable, &e)) record_and_free(op, item, e);
  g_object_unref(target);
}

void trash_step(FileOp *op, GFile *item) {
  file_op_set_current(op, item);
  GError *e = nullptr;
  // Taken before the item is trashed, because afterwards it is no longer at its old place to be
  // examined.
  TrashPlan plan = trash_plan(item);
  if (g_file_trash(item, op->cancellable, &e)) {
    // The trash may report success with an information file it could not write.
    if (trash_check(plan) != TrashCheck::Kept)
      record_message(op, item, _("The trash could not record where the item came from"));
    return;
  }
  if (has_code(e, G_IO_ERROR_NOT_SUPPORTED)) {
    g_error_free(e);
    // Not counted as an error: the item is set aside in a list with its own reference, apart from
    // the failures.
    op->untrashable = g_list_append(op->untrashable, g_object_ref(item));
    return;
  }
  record_and_free(op, item, e);
}

void item_step(FileOp *op, GFile *item) {
  GCharPtr base(g_file_get_basename(item));
  // Stays null when the operation has no destination; copy, move and link then do nothing for the
  // item.
  GFile *target = op->destination && base ? g_file_get_child(op->destination, base.get()) : nullptr;
  switch (op->kind) {
    case OP_COPY:
      if (target) copy_step(op, item, target);
      break;
    case OP_MOVE:
      if (target) move_step(op, item, target);
      break;
    case OP_LINK:
      if (target) link_step(op, item, target);
      break;
    case OP_TRASH:
      trash_step(op, item);
      break;
    case OP_DELETE:
      file_op_delete_tree(op, item);
      break;
    case OP_EXTRACT:
      archive_extract(op, item);
      break;
    case OP_COMPRESS:
      break;
  }
  if (target) g_object_unref(target);
}

// The real path of a native file (the longest existing ancestor resolved).
std::string real_path(GFile *file) {
  GCharPtr path(g_file_get_path(file));
  if (!path) return "";
  std::string rest;
  std::string head = path.get();
  // Cuts names off the end until the rest resolves. If /a/link points to /b, then "/a/link/new/x"
  // fails twice, "/a/link" gives "/b", and the result is "/b/new/x".
  for (;;) {
    char resolved[PATH_MAX];
    if (realpath(head.c_str(), resolved)) return std::string(resolved) + rest;
    size_t slash = head.rfind('/');
    if (slash == std::string::npos || head == "/") return path.get();
    rest = head.substr(slash) + rest;
    head = slash ? head.substr(0, slash) : "/";
  }
}

}  // namespace

const char *op_kind_verb(OpKind kind) {
  return kind < G_N_ELEMENTS(verbs) ? verbs[kind] : "";
}

// Equal paths count as inside. Real paths are compared so that a target reached through a link
// back into the folder is caught too; otherwise GFile compares by name.
bool target_inside(GFile *target, GFile *folder) {
  if (g_file_is_native(target) && g_file_is_native(folder)) {
    std::string t = real_path(target), f = real_path(folder);
    // The added slash keeps "/a/bc" from counting as inside "/a/b". The root already ends in one.
    if (!t.empty() && !f.empty()) return t == f || t.starts_with(f == "/" ? f : f + "/");
  }
  return g_file_equal(target, folder) || g_file_has_prefix(target, folder);
}

// Puts the suffix before the extension: "a.jpg" gives "a (copy).jpg", and with n = 2 "a (copy
// 2).jpg". A leading dot is no extension, so ".profile" gives ".profile (copy)".
std::string copy_name(const char *name, int n) {
  std::string s = name;
  size_t dot = s.rfind('.');
  if (dot == 0 || dot == std::string::npos) dot = s.size();
  size_t tar = s.rfind(".tar.");
  // A double ending stays whole if nothing but one more part follows: "a.tar.gz" gives "a
  // (copy).tar.gz", while "a.tar.b.txt" is split at its last dot.
  if (tar != std::string::npos && tar > 0 && s.find('.', tar + 5) == std::string::npos) dot = tar;
  std::string base = s.substr(0, dot), ext = s.substr(dot);
  GCharPtr text(n == 1 ? g_strdup_printf("%s (%s)%s", base.c_str(), _("copy"), ext.c_str())
                       : g_strdup_printf("%s (%s %d)%s", base.c_str(), _("copy"), n, ext.c_str()));
  return text.get();
}

// Counts up from the original name, so suffixes do not pile up within one search. The caller owns
// the result. Nothing is created, so the name is not reserved.
GFile *unique_copy_name(GFile *folder, const char *name) {
  for (int n = 1;; n++) {
    GFile *candidate = g_file_get_child(folder, copy_name(name, n).c_str());
    if (absent(candidate)) return candidate;
    g_object_unref(candidate);
  }
}

void file_op_set_current(FileOp *op, GFile *file) {
  current_name_take(op, g_file_get_basename(file));
}

void file_op_record_error(FileOp *op, GFile *file, const GError *error) {
  // A cancellation is the user's wish, not a failure, so callers can pass on errors without
  // checking for it.
  if (has_code(error, G_IO_ERROR_CANCELLED)) return;
  GCharPtr name(g_file_get_parse_name(file));
  op->lock.lock();
  op->error_count++;
  // Only the first message is kept; later failures just raise the count.
  if (!op->first_error) op->first_error = g_strdup_printf("%s\n%s", name.get(), error->message);
  op->lock.unlock();
}

void file_op_cancel(FileOp *op) {
  g_cancellable_cancel(op->cancellable);
}

// Must run on the worker thread: the dialog comes from an idle callback of the main loop, which
// could not run if that loop's thread were waiting here. existing is only borrowed and stays valid
// because the caller is blocked until the answer arrives.
ConflictAnswer file_op_ask_conflict(FileOp *op, GFile *existing, bool is_folder) {
  op->lock.lock();
  op->question_file = existing;
  op->question_is_folder = is_folder;
  // Reset before the callback is queued and under the lock, so an answer that comes quickly cannot
  // be overwritten.
  op->answer = ANSWER_NONE;
  g_idle_add(conflict_dialog, op);
  // The wait gives up the lock so that the main thread can store the answer, and the condition
  // guards against waking without one.
  op->wake.wait(op->lock, [op] { return op->answer != ANSWER_NONE; });
  auto answer = ConflictAnswer(op->answer);
  op->question_file = nullptr;
  op->lock.unlock();
  if (answer == ANSWER_CANCEL) g_cancellable_cancel(op->cancellable);
  return answer;
}

bool file_op_copy_tree(FileOp *op, GFile *source, GFile *target, bool merge, bool move) {
  return copy_tree_as(op, source, target, merge, move, ANSWER_NONE);
}

bool file_op_delete_tree(FileOp *op, GFile *item) {
  if (g_cancellable_is_cancelled(op->cancellable)) return false;
  file_op_set_current(op, item);
  GError *e = nullptr;
  // An item in the trash is deleted as a whole, without going through its contents.
  if (!is_trash_location(item) && type_of(item, op->cancellable) == G_FILE_TYPE_DIRECTORY) {
    bool ok = true;
    bool listed = each_child(item, G_FILE_ATTRIBUTE_STANDARD_NAME, op->cancellable, &e,
                             [&](GFile *child, GFileInfo *) { ok = file_op_delete_tree(op, child) && ok; });
    if (!listed) record_and_free(op, item, e);
    // If a child is left, deleting the folder would only fail as not empty and add a second error
    // for the same cause.
    if (!listed || !ok) return false;
  }
  if (g_file_delete(item, op->cancellable, &e)) return true;
  record_and_free(op, item, e);
  return false;
}

// The sizes of a local tree, read relative to each folder (links not
// followed, errors silent); a folder the listing says is one is opened
// without a stat of its own.
int64_t count_local_tree(FileOp *op, int at, const char *name, bool folder = false) {
  struct stat st;
  // A name from the listing is looked up relative to the open folder; for the absolute path at the
  // top, at is ignored.
  if (!folder && fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return 0;
  if (!folder && !S_ISDIR(st.st_mode)) return st.st_size;
  int fd = openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  DIR *dir = fd >= 0 ? fdopendir(fd) : nullptr;
  if (!dir) {
    if (fd >= 0) close(fd);
    return 0;
  }
  int64_t total = 0;
  while (struct dirent *e = readdir(dir)) {
    if (g_cancellable_is_cancelled(op->cancellable)) break;
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    // An entry of unknown type is passed as no folder, so the stat in the call decides. Folders
    // add only their contents to the sum, not a size of their own.
    total += count_local_tree(op, dirfd(dir), e->d_name, e->d_type == DT_DIR);
  }
  closedir(dir);
  return total;
}

void file_op_count_tree(FileOp *op, GFile *item) {
  if (GCharPtr path{g_file_get_path(item)}) {
    op->total_bytes.fetch_add(count_local_tree(op, AT_FDCWD, path.get()), std::memory_order_relaxed);
    return;
  }
  GFileInfo *info = g_file_query_info(item, "standard::type,standard::size", G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS,
                                      op->cancellable, nullptr);
  if (!info) return;
  if (g_file_info_get_file_type(info) != G_FILE_TYPE_DIRECTORY) {
    op->total_bytes.fetch_add(g_file_info_get_size(info), std::memory_order_relaxed);
    g_object_unref(info);
    return;
  }
  g_object_unref(info);
  // Errors are ignored because the total only serves progress; a real problem comes up again when
  // the item is copied.
  each_child(item, "standard::name,standard::type,standard::size", op->cancellable, nullptr,
             [&](GFile *child, GFileInfo *child_info) {
               if (g_file_info_get_file_type(child_info) == G_FILE_TYPE_DIRECTORY)
                 file_op_count_tree(op, child);
               else
                 op->total_bytes.fetch_add(g_file_info_get_size(child_info), std::memory_order_relaxed);
             });
}

gpointer file_op_thread(gpointer data) {
  auto *op = static_cast<FileOp *>(data);
  op->item_count.store(g_list_length(op->files), std::memory_order_relaxed);
  if (op->kind == OP_COMPRESS) {
    archive_compress(op);
  } else {
    // All items are counted before the first is copied, so the total is known from the start and
    // does not grow during the copy.
    if (op->kind == OP_COPY)
      for (GList *l = op->files; l; l = l->next) file_op_count_tree(op, G_FILE(l->data));
    for (GList *l = op->files; l && !g_cancellable_is_cancelled(op->cancellable); l = l->next) {
      item_step(op, G_FILE(l->data));
      // Counts items that were dealt with, including skipped and failed ones.
      op->items_done.fetch_add(1, std::memory_order_relaxed);
    }
  }
  // Closed here, while the thread still has the use of op.
  if (op->folder_fd >= 0) close(op->folder_fd);
  op->folder_fd = -1;
  // The last touch of the record: file_op_finish takes the lock first.
  op->lock.lock();
  op->lock.unlock();
  // The main loop may run file_op_finish before this call even returns, so op must not be used
  // after it.
  g_idle_add(file_op_finish, op);
  return nullptr;
}

