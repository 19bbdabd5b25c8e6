#include "dm_password.h"

#include <pwd.h>
#include <shadow.h>
#include <string.h>

#include "password.h"

std::optional<std::string> dm_password_hash(const char *user) {
  if (!user) return std::nullopt;
  struct passwd *pw = getpwnam(user);
  if (!pw) return std::nullopt;
  if (struct spwd *sp = getspnam(user)) {
    if (!sp->sp_pwdp) return std::nullopt;
    return std::string(sp->sp_pwdp);
  }
  if (!pw->pw_passwd) return std::nullopt;
  return std::string(pw->pw_passwd);
}

bool check_password(const char *user, const char *password) {
  std::optional<std::string> hash = dm_password_hash(user);
  if (!hash) return false;
  bool ok = password_hash_matches(hash->c_str(), password);
  explicit_bzero(hash->data(), hash->size());
  return ok;
}
