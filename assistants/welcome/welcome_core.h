// ombel-welcome without a display: the tables, the text rules and the
// arithmetic of the window.
#pragma once

#include <string>
#include <vector>

struct WelcomeEntry {
  const char *title, *subtitle, *icon, *command, *program;
  bool live_only;
};
struct WelcomeLink {
  const char *title, *subtitle, *icon, *address, *local;
};
extern const WelcomeEntry welcome_entries[6];
extern const WelcomeLink welcome_links[2];

// U+AC00..U+D7A3, U+1100..U+11FF, U+3130..U+318F.
bool is_hangul(unsigned c);
// text with U+2060 between two neighbours that are not white space when one is Hangul.
std::string welcome_hangul_join(const std::string &text);
// The release-notes address on the site, the name percent-encoded; "" when the
// name does not begin with a digit.
std::string welcome_release_notes_uri(const std::string &site, const std::string &release);
// "index.html" in folder/<lang> for the first language that has it, else in folder; "" when none.
std::string welcome_handbook_lookup(const std::string &folder, const std::vector<std::string> &languages);
// The release name: the file trimmed, "dravel" when unreadable or empty.
std::string welcome_release_name(const std::string &path = "/etc/norvane-release");
// The n-th tile of a section: column n % 2, row n / 2.
void welcome_grid_place(int n, int *column, int *row);
// The scrolled window's minimum content height; work_height < 0: no monitor.
int welcome_height_cap(int natural, int work_height);
