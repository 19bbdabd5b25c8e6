// Runs the settings back end (DORSA_BIN, else "dorsa") and turns its output
// into a result record. Everything runs on the main loop.
#pragma once

#include <cstdint>

#include "json.h"

// The outcome of one run. Texts are g_malloc'd; json is freed with json_free.
struct BackendResult {
  int32_t exit_code;      // exit status, or -1 (no start, read failure, signal, unreadable reply)
  JsonNode *json;         // parsed standard output, or null
  char *raw_output;       // the whole standard output, or null
  char *message;          // error text for the user, or null
  char *missing_package;  // package the back end asks for, or null
};

// Receives the result exactly once; the runner frees it when the callback
// returns. Set result->json to null to keep the tree.
typedef void (*BackendCallback)(BackendResult *result, void *data);

// Starts one run of the words (null-terminated). input, when given, goes on
// standard input only, else standard input is the null device; action adds
// "--yes" (and "--dry-run" with DORSA_GUI_DRY). With a user the command runs
// through "su USER -c LINE". Words and input are copied before the call
// returns; a start failure calls back before it returns.
void backend_run_as(const char *user, const char *const *words, const char *input, bool action,
                    BackendCallback callback, void *data);
void backend_run(const char *const *words, const char *input, bool action, BackendCallback callback,
                 void *data);
// A query of two words.
void backend_query(const char *word1, const char *word2, BackendCallback callback, void *data);
void backend_result_free(BackendResult *result);

// The sentence shown when the back-end program is not on PATH (a run then
// fails with it as its message), and the test for that.
extern const char backend_absent_text[];
bool backend_absent();

// The package named after "zem-add " in text (new text, g_free), or null.
char *missing_package_from_error(const char *text);

// The argument vector of a run (g_strfreev).
char **backend_argv(const char *user, const char *const *words, bool action);
// The back-end program: DORSA_BIN when set and not empty, else "dorsa". For
// root only an absolute path to a root-owned file that group and others
// cannot write is taken.
const char *backend_program(const char *dorsa_bin, bool as_root);
// Each word shell-quoted, joined with single blanks (g_free).
char *shell_quote_join(const char *const *argv);
// ["su", user, "-c", shell_quote_join(argv)] (g_strfreev).
char **su_argv(const char *user, const char *const *argv);
