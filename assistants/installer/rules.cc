/*
 * Turns the back end's tab-separated rows into what a wizard displays: step keys in order, the
 * fields that share a page, and the sentences that sum up a plan. The step functions share one
 * grouping rule: consecutive shown text and password rows form a run, and rows that are not shown
 * do not break it. Returned field pointers still belong to the TabList passed in, which must
 * outlive them. The remaining functions choose a locale, shorten text and pick the program to run.
 * No state is kept here between calls, though locale_fallback changes the process's locale and
 * environment.
 */
#include "rules.h"

#include <libintl.h>
#include <locale.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

#include "diag.h"
#include "rootexec.h"

namespace {

// Only the exact text "1" counts; a row too short to have field 3 reads as "" and is treated as
// hidden.
bool shown(const TabRecord &row) { return strcmp(tab_field(&row, 3), "1") == 0; }

bool is_textual(const TabRecord &row) {
  const char *kind = tab_field(&row, 1);
  return strcmp(kind, "text") == 0 || strcmp(kind, "password") == 0;
}

// With duplicate keys the first row wins; a null list gives -1 like an unknown key.
int row_of(const TabList *describe, const std::string &key) {
  for (int i = 0; describe && i < describe->count; i++)
    if (key == describe->rows[i].field[0]) return i;
  return -1;
}

// The previous shown row before i, or -1.
int previous_shown(const TabList *describe, int i) {
  while (--i >= 0)
    if (shown(describe->rows[i])) return i;
  return -1;
}

const char *nonempty(const char *a, const char *b) { return *a ? a : b; }

// The detail sits in a different field for each kind: the row format, /dev/vdb1, ext4, new gives
// "/dev/vdb1 (new)". An empty detail leaves the bare name, without parentheses.
std::string part_text(const TabRecord *row, const char *kind) {
  const char *detail = "";
  if (strcmp(kind, "format") == 0 || strcmp(kind, "clean") == 0) detail = tab_field(row, 3);
  if (strcmp(kind, "home") == 0) detail = tab_field(row, 2);
  if (!*detail) return tab_field(row, 1);
  return text_printf("%s (%s)", tab_field(row, 1), detail);
}

// An unknown mode and a mode with an empty label both end as "", so the raw value is displayed
// instead.
const char *mode_label(const TabList *modes, const char *value) {
  return nonempty(tab_field(tab_list_find(modes, value), 1), value);
}

struct PlanContext {
  const TabList *modes;
  // Held by reference, so the string must outlive the context.
  const std::string &root_uuid;
  std::string other_fs;  // file system of the last non-root "format" row
};

// The line of one plan row; empty text for none.
SummaryLine plan_line(const TabRecord *row, PlanContext &ctx) {
  const char *kind = tab_field(row, 0);
  const char *f1 = tab_field(row, 1), *f2 = tab_field(row, 2);
  std::string p = part_text(row, kind);
  if (!strcmp(kind, "mode")) return {text_printf(gettext("Mode: %s"), mode_label(ctx.modes, f1)), false};
  if (!strcmp(kind, "erase")) return {text_printf(gettext("Whole disk erased: %s"), f1), true};
  if (!strcmp(kind, "write"))
    return {text_printf(gettext("System written to: %s, the former one kept as %s"), f1, f2), false};
  if (!strcmp(kind, "compress")) return {text_printf(gettext("Compression: %s"), f1), false};
  if (!strcmp(kind, "source"))
    return {*f2 ? text_printf(gettext("From media: %s (%s)"), f1, f2) : text_printf(gettext("From media: %s"), f1), false};
  if (!strcmp(kind, "format")) {
    if (ctx.root_uuid == f1) return {text_printf(gettext("To the partition: %s, formatted as %s"), p.c_str(), f2), false};
    // This row gets no line of its own. Its file system is kept for a later "home" row, so the
    // order of the plan rows matters.
    ctx.other_fs = f2;
    return {"", false};
  }
  if (!strcmp(kind, "clean") || !strcmp(kind, "upgrade"))
    return {text_printf(gettext("To the partition: %s, not formatted"), p.c_str()), false};
  if (!strcmp(kind, "home"))
    return {ctx.other_fs.empty() ? text_printf(gettext("/home on: %s, not formatted"), p.c_str())
                                 : text_printf(gettext("/home on: %s, formatted as %s"), p.c_str(), ctx.other_fs.c_str()),
            false};
  if (!strcmp(kind, "hostname")) return {text_printf(gettext("Hostname: %s"), f1), false};
  if (!strcmp(kind, "user")) return {text_printf(gettext("User login: %s"), f1), false};
  if (!strcmp(kind, "bootloader"))
    return {!strcmp(f2, "syslinux") ? text_printf(gettext("Bootloader: Syslinux on %s (BIOS)"), f1)
                                    : text_printf(gettext("Bootloader: GRUB2 on %s (%s)"), f1, f2),
            false};
  if (!strcmp(kind, "liveboot")) return {gettext("Boot entry: live/rescue"), false};
  if (!strcmp(kind, "webboot")) return {gettext("Boot entry: web boot"), false};
  if (!strcmp(kind, "winboot")) return {text_printf(gettext("Boot entry: Windows on %s"), f1), false};
  // An unknown kind gives empty text, which summary_lines drops.
  return {"", false};
}

}  // namespace

std::vector<std::string> wizard_steps(const TabList *describe) {
  std::vector<std::string> steps;
  // Stopping at 63 keeps the list at 64 entries or fewer once "summary" is added.
  for (int i = 0; describe && i < describe->count && steps.size() < 63; i++) {
    const TabRecord &row = describe->rows[i];
    if (!shown(row) || strlen(row.field[0]) > kMaxStepKey) continue;
    // Looking past hidden rows keeps a run whole: for f4, hidden, f5 the previous shown row of f5
    // is f4, so f5 opens no new step.
    int prev = previous_shown(describe, i);
    if (is_textual(row) && prev >= 0 && is_textual(describe->rows[prev])) continue;
    steps.push_back(row.field[0]);
  }
  steps.push_back("summary");
  return steps;
}

std::vector<const TabRecord *> wizard_group(const TabList *describe, const std::string &key) {
  std::vector<const TabRecord *> fields;
  int i = row_of(describe, key);
  if (i < 0) return fields;
  fields.push_back(&describe->rows[i]);
  if (!is_textual(describe->rows[i])) return fields;
  // Collects forward from key only; a key in the middle of a run must first go through
  // wizard_group_start to get the whole page. The limit counts the first row too.
  for (int j = i + 1; j < describe->count && fields.size() < kMaxGroup; j++) {
    const TabRecord &row = describe->rows[j];
    if (!shown(row)) continue;
    if (!is_textual(row)) break;
    fields.push_back(&row);
  }
  return fields;
}

std::string wizard_group_start(const TabList *describe, const std::string &key) {
  int i = row_of(describe, key);
  if (i < 0 || !is_textual(describe->rows[i])) return key;
  // Steps back one shown row at a time until the row before is of another kind or there is none.
  // From f6 this ends at f1.
  for (int prev; (prev = previous_shown(describe, i)) >= 0 && is_textual(describe->rows[prev]);) i = prev;
  return describe->rows[i].field[0];
}

int step_index(const std::vector<std::string> &steps, const std::string &key) {
  for (size_t i = 0; i < steps.size(); i++)
    if (steps[i] == key) return static_cast<int>(i);
  return 0;
}

// Needs a list with at least one entry, which wizard_steps ensures by adding "summary". With three
// steps, index 2 and delta 1 give 3, cut back to 2.
int step_move(const std::vector<std::string> &steps, int index, int delta) {
  int last = static_cast<int>(steps.size()) - 1;
  int next = index + delta;
  return next < 0 ? 0 : next > last ? last : next;
}

bool describe_usable(const TabList *describe) {
  // The count is tested first because rows[0] does not exist in an empty list.
  return describe->count > 0 && describe->rows[0].nfields >= 8 && tab_list_find(describe, "mode");
}

std::vector<SummaryLine> summary_lines(const TabList *plan, const TabList *modes, const std::string &root_uuid,
                                       bool writefs) {
  std::vector<SummaryLine> lines;
  // One context serves the whole loop, since a "home" line depends on what an earlier "format" row
  // left in it.
  PlanContext ctx{modes, root_uuid, {}};
  for (int i = 0; i < plan->count; i++) {
    SummaryLine line = plan_line(&plan->rows[i], ctx);
    if (!line.text.empty()) lines.push_back(line);
  }
  if (!tab_list_find(plan, "bootloader") && !writefs) lines.push_back({gettext("No bootloader installed"), true});
  return lines;
}

std::string language_from(const char *lc_all, const char *lc_messages, const char *lang) {
  // An empty variable counts as unset, so the next one is tried.
  const char *source = lc_all && *lc_all ? lc_all : lc_messages && *lc_messages ? lc_messages : lang;
  if (!source) return "";
  std::string value(source, strcspn(source, ".@"));
  return value.substr(0, 63);
}

void locale_fallback() {
  // When the environment's locale works, LANGUAGE is left untouched.
  if (setlocale(LC_ALL, "")) return;
  if (!setlocale(LC_ALL, "C.UTF-8")) setlocale(LC_ALL, "en_US.UTF-8");
  if (getenv("LANGUAGE")) return;
  // gettext consults LANGUAGE before the locale's name, so the language asked for can outlast the
  // fallback locale.
  std::string language = language_from(getenv("LC_ALL"), getenv("LC_MESSAGES"), getenv("LANG"));
  if (!language.empty()) setenv("LANGUAGE", language.c_str(), 1);
}

std::string cut_utf8(const std::string &src, size_t max) {
  if (src.size() <= max) return src;
  // src[end] is the first byte to be dropped. If it is a continuation byte, the cut would split a
  // character, so end moves back to that character's lead byte, which is dropped as well.
  size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(src[end]) & 0xC0) == 0x80) end--;
  return src.substr(0, end);
}

std::string backend_from_env(const char *value) {
  if (!value || !*value) return "jovinst";
  // Only a value that is set but refused is reported; null or empty quietly means the default.
  if (root_may_run(value)) return value;
  diag("JOVINST ignored: %s is not a root-owned file only root can write", value);
  return "jovinst";
}
