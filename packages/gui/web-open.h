// Opens a package's web site with "gio open"; as root, as the user who
// started the program, never as root.
#pragma once

#include <glib.h>
#include <sys/types.h>

#include <string>
#include <vector>

// http:// or https:// (any case), something after it, and no control byte,
// blank or DEL anywhere.
bool uri_is_web(const char *address);

// The identity the child takes before "gio" runs.
struct TargetUser {
  uid_t uid;
  gid_t gid;
  std::vector<gid_t> groups;
};

// Looks up PKEXEC_UID, SUDO_UID, DOAS_USER and USER in that order: the first
// set, not empty, naming an account other than root. False when none.
bool invoking_user(TargetUser *user, std::string *name, std::string *home);

// The child environment for the account.
char **target_environment(const TargetUser &user, const std::string &name, const std::string &home);

// Runs in the child before the exec: groups, gid, uid, then checks that root
// cannot come back; on failure one line on standard error and status 127.
void drop_privileges_child_setup(gpointer target);

enum OpenResult : int { OPEN_STARTED = 0, OPEN_NOT_WEB = 1, OPEN_USER_UNKNOWN = 2, OPEN_FAILED = 3 };
int open_uri_as_user(const char *address);
