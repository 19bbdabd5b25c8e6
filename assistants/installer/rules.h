// The wizard's rules without a display: steps and groups from the describe
// rows, the summary lines of a plan, the locale fallback and cut copies.
#pragma once

#include "text_printf.h"

#include <string>
#include <vector>

#include "runner.h"

constexpr int kMaxStepKey = 63;
constexpr int kMaxMessage = 1023;
constexpr int kMaxGroup = 8;

// Keys of the steps in describe order, "summary" last.
std::vector<std::string> wizard_steps(const TabList *describe);
// The fields of the step whose row is key: one row, or the run of text and
// password rows it starts (at most eight).
std::vector<const TabRecord *> wizard_group(const TabList *describe, const std::string &key);
// key moved back to the first text or password row of its run.
std::string wizard_group_start(const TabList *describe, const std::string &key);
// Place of key in steps, 0 when absent.
int step_index(const std::vector<std::string> &steps, const std::string &key);
// index + delta clamped to the list.
int step_move(const std::vector<std::string> &steps, int index, int delta);
// Whether describe speaks the protocol: a "mode" row and a first row of 8 fields.
bool describe_usable(const TabList *describe);

struct SummaryLine {
  std::string text;
  bool warning;
};
// One line per plan row; "No bootloader installed" when no loader and not writefs.
std::vector<SummaryLine> summary_lines(const TabList *plan, const TabList *modes, const std::string &root_uuid,
                                       bool writefs);

// LANGUAGE from LC_ALL, LC_MESSAGES, then LANG, cut at "." or "@" (63 bytes).
std::string language_from(const char *lc_all, const char *lc_messages, const char *lang);
// setlocale from the environment, falling back to C.UTF-8, then en_US.UTF-8,
// and then setting LANGUAGE when unset.
void locale_fallback();

// src cut to at most max bytes, at a whole UTF-8 character.
std::string cut_utf8(const std::string &src, size_t max);

// The back end to run: value when it is a root-owned regular file that only
// root can write, given by an absolute path; else "jovinst" (one line said).
std::string backend_from_env(const char *value);
