// The Login page's lists and its save command.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct ChoiceItem {
  std::string id, label;
};

// Accounts of a password file, in its order: uid 1000 … 65533 and a shell
// that does not contain nologin or end in false.
std::vector<ChoiceItem> login_users(const std::string &passwd_path);
// The session entries of a folder: id KIND/BASE, label the localized Name
// (" (Wayland)" added for that kind), Hidden and NoDisplay ones skipped.
std::vector<ChoiceItem> login_sessions(const std::string &dir, const std::string &kind);
// The item for a stored value: its id, else (for a non-empty value) the id
// whose text after '/' equals it ignoring ASCII case; -1 when none.
int login_match(const std::vector<ChoiceItem> &items, const std::string &value);
// Whether rcS.conf's text sets LOGIN_MANAGER="ombel-dm" at a line start
// after the first.
bool login_manager_is_ombel(const std::optional<std::string> &rcs);
// The save command: ombel-su first unless root, then the program, --dm-set
// and KEY=VALUE for each changed key.
std::vector<std::string> login_save_argv(bool root, const std::string &self,
                                         const std::vector<std::pair<std::string, std::string>> &changed);
