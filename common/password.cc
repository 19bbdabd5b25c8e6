#include "password.h"

#include <crypt.h>
#include <string.h>

#include <memory>

namespace {

struct CryptData {
  crypt_data data;
  ~CryptData() { explicit_bzero(&data, sizeof data); }
};

// Equal bytes, in time that depends only on the lengths.
bool same_text(const char *a, const char *b) {
  size_t n = strlen(a);
  if (n != strlen(b)) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < n; i++) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace

bool password_hash_matches(const char *hash, const char *password) {
  if (!hash) return false;
  if (hash[0] == '!' || hash[0] == '*') return false;
  if (hash[0] == '\0') return true;
  if (!password) return false;
  auto cd = std::make_unique<CryptData>();
  const char *result = crypt_r(password, hash, &cd->data);
  // libxcrypt reports failure with null or a token beginning with '*'.
  if (!result || result[0] == '*') return false;
  return same_text(result, hash);
}
