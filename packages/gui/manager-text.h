// The package manager window's texts and rules that need no widgets.
#pragma once

#include <cstdint>
#include <string>

#include "pkgdb.h"

enum Mark : int32_t { MARK_NONE = 0, MARK_INSTALL = 1, MARK_REMOVE = 2, MARK_UPGRADE = 3 };

// Whether name may take mark (0 clears) in the cart.
bool mark_allowed(const PackageDb *db, bool admin, const char *name, int32_t mark);

struct SummaryFacts {
  bool admin;
  bool checking;
  bool check_failed;
  int32_t updates;
  int32_t held_back;
  const char *total_size;    // empty when the check gave none
  const char *space_needed;  // empty when the check gave none
};
// The Updates page's summary line.
std::string updates_summary_text(const SummaryFacts &facts);

enum SubtitlePage : int32_t { SUBTITLE_BROWSE, SUBTITLE_INSTALLED, SUBTITLE_GROUP };
// "%d packages shown" and the like.
std::string subtitle_count_text(SubtitlePage page, int32_t n);

// An http://, https:// or ftp:// address of letters, digits and "-._~/:%+".
bool mirror_url_is_valid(const char *address);

// The details page's size row: "A to download, B on disk" from "A B",
// "A on disk" from one word, "" from blanks.
std::string details_size_text(const char *size);
// The mark a package of that kind (0 not installed, 1 installed, 2 with an
// update) takes, and the check button's label for a mark.
int32_t details_mark_for_kind(int32_t kind);
const char *details_mark_label(int32_t mark);
