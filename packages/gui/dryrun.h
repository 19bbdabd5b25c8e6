// The dry run of the package tools ("--dorsa": one JSON object a line), its
// reader, and the review's query of what marked changes drag along.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <string>
#include <vector>

struct DryRunAnswer {
  std::string package;  // empty: none
  bool has_package = false;
  std::string action;
  bool has_action = false;
  std::vector<std::string> list;  // under the caller's key
  bool has_list = false;
  std::vector<std::string> essential;
  bool has_essential = false;
  int64_t freed = -1;
};

// One line of the dry run; false when it is not one object of that form.
bool json_line_parse(const char *line, const char *list_key, DryRunAnswer *out);
// "1.5M" -> 1572864; -1 when unreadable.
int64_t size_text_parse(const char *text);
std::string format_size_short(int64_t bytes);
// The first limit names, then " … and N more".
std::string names_join(const std::vector<std::string> &names, const char *separator, size_t limit);
gboolean dryrun_name_is_valid(const char *name);

inline constexpr int dryrun_deadline_ms = 120000;
inline constexpr size_t dryrun_output_cap = 4194304;
// Runs tool "--dorsa" args...; the output read is kept whatever happens.
bool dryrun_run(const std::string &tool, const std::vector<std::string> &args, std::string *output,
                int deadline_ms = dryrun_deadline_ms, size_t cap = dryrun_output_cap);

struct ReviewEntry {
  char name[64];
  bool queued;    // its name is on the command line
  bool answered;
  std::vector<std::string> others;
  int64_t size;  // -1 unknown
  bool noop;
  std::vector<std::string> essential;  // empty: none
  std::vector<std::string> download_names;  // install: what it brings, itself included
};

struct ReviewResult {
  std::vector<ReviewEntry> installs, removals;
  int64_t download_total = -1;
  int64_t freed_total = -1;
  bool install_ok = false, removal_ok = false;
};

inline constexpr size_t dryrun_max_names = 256;
// Fills the queued entries from one dry run; true when it ran well and every
// queued name got an answer.
bool dryrun_query(const std::string &tool, std::vector<ReviewEntry> &entries, const char *list_key,
                  const char *noop_word, bool install);
// The whole query, as the worker runs it.
ReviewResult *review_thread(const std::vector<std::string> &installs, const std::vector<std::string> &removals);
// The freed total of answered removal entries (-1 unknown).
int64_t review_freed_total(const std::vector<ReviewEntry> &removals);

using ReviewDoneFunc = void (*)(ReviewResult *result, gpointer holder);
// The callback owns the result.
void review_query_async(const std::vector<std::string> &installs, const std::vector<std::string> &removals,
                        ReviewDoneFunc done, gpointer holder);

struct UnusedPackage {
  char name[64];
  int64_t freed;
};
// False when the tool cannot tell.
bool autoremove_query(std::vector<UnusedPackage> *out);
