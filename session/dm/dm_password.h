// Password checks against the shadow and password databases with crypt.
#pragma once

#include <optional>
#include <string>

// The user's hash: the shadow entry's when there is one, else the password
// database's field. nullopt for an unknown user or a missing field.
std::optional<std::string> dm_password_hash(const char *user);

bool check_password(const char *user, const char *password);
