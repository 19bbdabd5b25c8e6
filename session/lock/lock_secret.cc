/*
 * Keeps the secrets in fixed buffers inside the object, so no copies are left behind by a growing
 * string.
 */
#include "lock_secret.h"

#include <string.h>
#include <sys/mman.h>

#include "lock_rules.h"

LockSecret::LockSecret() {
  // Without the right to lock memory the secrets stay in pageable memory.
  mlock(this, sizeof *this);
  wipe_all();
}

LockSecret::~LockSecret() {
  wipe_all();
  munlock(this, sizeof *this);
}

bool LockSecret::set_hash(const char *hash) {
  // Zeroing first leaves a NUL after whatever is copied, and no hash at all if the new one is
  // refused.
  wipe_hash();
  size_t n = strlen(hash);
  if (n >= kHashSize) return false;
  memcpy(hash_, hash, n);
  return true;
}

void LockSecret::wipe_hash() {
  explicit_bzero(hash_, sizeof hash_);
}

bool LockSecret::append(std::string_view text) {
  // One byte stays free for the NUL: with 250 bytes typed, 5 more fit and 6 are refused whole.
  if (typed_len_ + text.size() >= kTypedSize) return false;
  memcpy(typed_ + typed_len_, text.data(), text.size());
  typed_len_ += text.size();
  return true;
}

void LockSecret::erase_last_char() {
  size_t keep = lock_utf8_backspace(typed_, typed_len_);
  // Zeroing the removed bytes also keeps the text NUL-terminated.
  explicit_bzero(typed_ + keep, typed_len_ - keep);
  typed_len_ = keep;
}

void LockSecret::clear_typed() {
  explicit_bzero(typed_, sizeof typed_);
  typed_len_ = 0;
}

void LockSecret::wipe_lookup() {
  explicit_bzero(lookup_, sizeof lookup_);
}

void LockSecret::wipe_all() {
  wipe_hash();
  clear_typed();
  wipe_lookup();
}
