// The crypt comparison of a typed password with a stored hash.
#pragma once

// A hash beginning with '!' or '*' never matches; an empty hash matches any
// password (shadow(5): none is required); otherwise crypt(password, hash)
// must equal the hash, compared in constant time. A null or failure-token
// crypt result is no match.
bool password_hash_matches(const char *hash, const char *password);
