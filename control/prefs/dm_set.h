// ombel-prefs --dm-set KEY=VALUE...: the automatic-login keys of the login
// daemon's configuration, written as root.
#pragma once

#include <string>

// Whether one argument may be written: autologin-user or autologin-session,
// a value of at most 64 letters, digits, . _ - /, and a non-empty user that
// is an account with a user id from 1000 up.
bool dm_set_arg_ok(const std::string &arg);
// The mode's exit status: 0 written, 1 not root or the file unreadable or
// unwritable, 2 an argument refused.
int dm_set_keys(int argc, char **argv);
