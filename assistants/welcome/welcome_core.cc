/*
 * Holds the window's fixed tables and works out its texts, addresses, file paths and sizes from
 * plain arguments, using GLib but no widgets. The functions keep no state between calls and can be
 * called in any order. The release name read from the file is meant to feed the release-notes
 * address, where the fallback "dravel" fails the digit test and so yields no address. The local
 * path of a link is a folder for the handbook lookup, which turns it into a page or an empty
 * string.
 */
#include "welcome_core.h"

#include <glib.h>

#include <algorithm>

#include "trim.h"

#ifndef WELCOME_FORUM_URI
// A build may define its own address. It should have no slash at the end, as the link table
// appends one.
#define WELCOME_FORUM_URI "https://forum.norvane.example"
#endif
#ifndef WELCOME_DOCS_URI
#define WELCOME_DOCS_URI "https://docs.norvane.example"
#endif

// The tests address rows by index, so a new or moved row shifts them. The command is the full
// line, while the last name is the program it depends on.
const WelcomeEntry welcome_entries[6] = {
    {"Install software", "Browse and add thousands of packages", "zem", "jovbox su zem-gui", "zem-gui", false},
    {"Settings", "Network, users, language, hardware... Quick settings: Ctrl+Super", "dorsa-gui",
     "jovbox su dorsa-gui", "dorsa-gui", false},
    {"Install Norvane", "Copy this live system to a disk or a USB key", "ombel-install", "jovbox su jovinst-gtk",
     "jovinst-gtk", true},
    {"Terminal", "The command line, su for admin tasks", "ombel-terminal", "terminal", "terminal", false},
    {"Report a problem", "Something broken? Tell us in two clicks", "brodix-report", "brodix-report-gtk",
     "brodix-report-gtk", false},
    {"Manage files", "Browse and open files", "ombel-files", "ombel-files", "ombel-files", false},
};

// A null local path marks a link that has only its web address.
const WelcomeLink welcome_links[2] = {
    {"Forum", "Ask questions, help each other", "ombel-forum", WELCOME_FORUM_URI "/", nullptr},
    {"Documentation", "Handbook, guides and how-tos", "ombel-help", WELCOME_DOCS_URI "/",
     "/usr/share/doc/norvane-handbook/handbook"},
};

// The ranges are the composed syllables, the Jamo and the compatibility Jamo.
bool is_hangul(unsigned c) {
  return (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0x1100 && c <= 0x11FF) || (c >= 0x3130 && c <= 0x318F);
}

std::string welcome_hangul_join(const std::string &text) {
  // The GLib calls below need valid UTF-8. Validation also rejects an embedded zero byte, so the
  // loop reaches the end of the text.
  if (!g_utf8_validate(text.c_str(), text.size(), nullptr)) return text;
  std::string out;
  gunichar prev = 0;
  for (const char *p = text.c_str(); *p; p = g_utf8_next_char(p)) {
    gunichar c = g_utf8_get_char(p);
    // prev is 0 before the first character, so no joiner leads the text. The joiner forbids a line
    // break at its place, which leaves the spaces as the places to wrap.
    if (prev && !g_unichar_isspace(prev) && !g_unichar_isspace(c) && (is_hangul(prev) || is_hangul(c)))
      out += "\u2060";
    out.append(p, g_utf8_next_char(p) - p);
    prev = c;
  }
  return out;
}

std::string welcome_release_notes_uri(const std::string &site, const std::string &release) {
  if (release.empty() || !g_ascii_isdigit(release[0])) return "";
  // No extra characters are allowed through and non-ASCII is escaped too. The result is allocated
  // by GLib and is freed once it has been copied into the address.
  char *name = g_uri_escape_string(release.c_str(), nullptr, FALSE);
  std::string uri = site + "/en/doc/releases/" + name + "/relnotes.en.html";
  g_free(name);
  return uri.size() > 127 ? uri.substr(0, 127) : uri;
}

// Follows symbolic links; a directory of that name does not count.
static bool regular(const std::string &path) {
  return g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR);
}

std::string welcome_handbook_lookup(const std::string &folder, const std::vector<std::string> &languages) {
  for (const std::string &lang : languages)
    if (regular(folder + "/" + lang + "/index.html")) return folder + "/" + lang + "/index.html";
  return regular(folder + "/index.html") ? folder + "/index.html" : "";
}

std::string welcome_release_name(const std::string &path) {
  // An unreadable file is treated like an empty one, so both end in the fallback.
  std::string name = read_trimmed_file(path).value_or("");
  return name.empty() ? "dravel" : name;
}

// Fills two columns row by row: tile 5 lands in column 1, row 2. n counts from 0 and both pointers
// must be valid.
void welcome_grid_place(int n, int *column, int *row) {
  *column = n % 2;
  *row = n / 2;
}

int welcome_height_cap(int natural, int work_height) {
  if (work_height < 0) return natural;
  // The two branches meet without a jump: 481 gives 201 and 480 gives 200. Content that needs less
  // keeps its natural height.
  return std::min(natural, work_height >= 481 ? work_height - 280 : 200);
}
