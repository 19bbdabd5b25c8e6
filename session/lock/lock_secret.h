// The locker's secrets: the hash copy, the typed password and the key-lookup
// buffer, in one fixed block that is locked in memory and wiped with
// explicit_bzero.
#pragma once

#include <cstddef>
#include <string_view>

class LockSecret {
 public:
  static constexpr size_t kHashSize = 384;  // crypt's CRYPT_OUTPUT_SIZE
  static constexpr size_t kTypedSize = 256;
  static constexpr size_t kLookupSize = 32;

  LockSecret();
  ~LockSecret();
  LockSecret(const LockSecret &) = delete;
  LockSecret &operator=(const LockSecret &) = delete;

  // Copies the hash; false (and nothing kept) when it does not fit.
  bool set_hash(const char *hash);
  const char *hash() const { return hash_; }
  void wipe_hash();

  // The typed text, NUL-terminated, at most kTypedSize - 1 bytes.
  const char *typed() const { return typed_; }
  size_t typed_len() const { return typed_len_; }
  // Appends text while the password stays below kTypedSize bytes.
  bool append(std::string_view text);
  // Removes the last UTF-8 character (its continuation bytes and lead byte).
  void erase_last_char();
  void clear_typed();

  char *lookup() { return lookup_; }
  void wipe_lookup();

  void wipe_all();

 private:
  char hash_[kHashSize];
  char typed_[kTypedSize];
  char lookup_[kLookupSize];
  size_t typed_len_ = 0;
};
