#include "backend.h"

#include <gio/gio.h>
#include <glib/gi18n-lib.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "diag.h"
#include "rootexec.h"
#include "shellword.h"

namespace {

// One run in flight: the outputs are gathered, the input written and the
// process waited for; the result is made when all of them are done.
struct BackendRun {
  GSubprocess *process;
  BackendCallback callback;
  void *data;
  bool action;
  char *input;  // the runner's copy, wiped before it is freed
  size_t input_length;
  GOutputStream *out, *err;  // memory streams
  int pending;
  GError *error;  // the first failed read or wait
};

void wipe_input(BackendRun *run) {
  if (!run->input) return;
  explicit_bzero(run->input, run->input_length);
  g_free(run->input);
  run->input = nullptr;
}

void deliver(BackendCallback callback, void *data, BackendResult *result) {
  callback(result, data);
  backend_result_free(result);
}

void deliver_error(BackendCallback callback, void *data, const char *message) {
  BackendResult *result = g_new0(BackendResult, 1);
  result->exit_code = -1;
  result->message = g_strdup(message);
  deliver(callback, data, result);
}

// A failed write of the input must not kill the program.
void ignore_sigpipe() {
  struct sigaction old;
  if (sigaction(SIGPIPE, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) signal(SIGPIPE, SIG_IGN);
}

// The message and package from the JSON lines of standard error, last line first.
void error_from_json_lines(BackendResult *result, const char *err) {
  char **lines = g_strsplit(err, "\n", -1);
  for (int i = static_cast<int>(g_strv_length(lines)) - 1; i >= 0 && !result->message; i--) {
    if (lines[i][0] != '{') continue;
    JsonNode *line = json_parse(lines[i]);
    if (!line) continue;
    const char *message = json_get_string(line, "message");
    const char *error = json_get_string(line, "error");
    if (message && *message) result->message = g_strdup(message);
    else if (error && *error) result->message = g_strdup(error);
    if (!result->missing_package) result->missing_package = missing_package_from_error(error);
    json_free(line);
  }
  g_strfreev(lines);
}

void error_from_stderr(BackendResult *result, const char *err) {
  error_from_json_lines(result, err);
  if (!result->message) {
    char *trimmed = g_strstrip(g_strdup(err));
    if (*trimmed) result->message = trimmed;
    else {
      g_free(trimmed);
      result->message = g_strdup_printf(_("dorsa: exit code %d"), result->exit_code);
    }
  }
  if (!result->missing_package) result->missing_package = missing_package_from_error(err);
}

bool blank(const char *text) {
  for (; *text; text++)
    if (!g_ascii_isspace(*text)) return false;
  return true;
}

void fill_result(BackendResult *result, GSubprocess *process, char *out, const char *err, bool action) {
  result->exit_code = g_subprocess_get_if_exited(process) ? g_subprocess_get_exit_status(process) : -1;
  result->raw_output = out;
  if (*out) result->json = json_parse(out);
  if (result->exit_code != 0) error_from_stderr(result, err);
  else if (!action && !result->json && !blank(out)) {
    result->exit_code = -1;
    result->message =
        g_strdup(_("Dorsa returned data this window cannot read. Please report it on the Norvane forum."));
  }
}

// The output gathered in a memory stream as valid UTF-8: invalid bytes (NUL
// included) become U+FFFD, so one odd network name does not spoil a reply.
char *output_text(GOutputStream *stream) {
  auto *memory = G_MEMORY_OUTPUT_STREAM(stream);
  gsize size = g_memory_output_stream_get_data_size(memory);
  const char *data = static_cast<const char *>(g_memory_output_stream_get_data(memory));
  if (size == 0) return g_strdup("");
  return g_utf8_make_valid(data, static_cast<gssize>(size));
}

BackendResult *make_result(BackendRun *run) {
  BackendResult *result = g_new0(BackendResult, 1);
  if (run->error) {
    result->exit_code = -1;
    result->message = g_strdup(run->error->message);
    return result;
  }
  char *err = output_text(run->err);
  fill_result(result, run->process, output_text(run->out), err, run->action);
  g_free(err);
  return result;
}

void run_free(BackendRun *run) {
  wipe_input(run);
  g_object_unref(run->out);
  g_object_unref(run->err);
  g_object_unref(run->process);
  if (run->error) g_error_free(run->error);
  g_free(run);
}

// One part of the run is done; the last one makes the result.
void step_done(BackendRun *run, GError *error) {
  if (error && !run->error) run->error = error;
  else if (error) g_error_free(error);
  if (--run->pending > 0) return;
  deliver(run->callback, run->data, make_result(run));
  run_free(run);
}

void output_read(GObject *stream, GAsyncResult *async, gpointer user) {
  GError *error = nullptr;
  g_output_stream_splice_finish(G_OUTPUT_STREAM(stream), async, &error);
  step_done(static_cast<BackendRun *>(user), error);
}

void process_waited(GObject *process, GAsyncResult *async, gpointer user) {
  GError *error = nullptr;
  g_subprocess_wait_finish(G_SUBPROCESS(process), async, &error);
  step_done(static_cast<BackendRun *>(user), error);
}

// A back end that does not read its input is no failure of the run.
void input_written(GObject *stream, GAsyncResult *async, gpointer user) {
  auto *run = static_cast<BackendRun *>(user);
  g_output_stream_write_all_finish(G_OUTPUT_STREAM(stream), async, nullptr, nullptr);
  g_output_stream_close(G_OUTPUT_STREAM(stream), nullptr, nullptr);
  wipe_input(run);
  step_done(run, nullptr);
}

void gather_output(BackendRun *run, GInputStream *pipe, GOutputStream *into) {
  auto flags = static_cast<GOutputStreamSpliceFlags>(G_OUTPUT_STREAM_SPLICE_CLOSE_SOURCE |
                                                     G_OUTPUT_STREAM_SPLICE_CLOSE_TARGET);
  g_output_stream_splice_async(into, pipe, flags, G_PRIORITY_DEFAULT, nullptr, output_read, run);
}

void start_io(BackendRun *run) {
  run->out = g_memory_output_stream_new_resizable();
  run->err = g_memory_output_stream_new_resizable();
  run->pending = run->input ? 4 : 3;
  gather_output(run, g_subprocess_get_stdout_pipe(run->process), run->out);
  gather_output(run, g_subprocess_get_stderr_pipe(run->process), run->err);
  g_subprocess_wait_async(run->process, nullptr, process_waited, run);
  if (run->input)
    g_output_stream_write_all_async(g_subprocess_get_stdin_pipe(run->process), run->input, run->input_length,
                                    G_PRIORITY_DEFAULT, nullptr, input_written, run);
}

// A run whose program is not there: said in plain words, not as a spawn error.
void deliver_absent(BackendCallback callback, void *data) {
  deliver_error(callback, data, _(backend_absent_text));
}

}  // namespace

const char backend_absent_text[] = N_("The settings tool dorsa is not installed.");

bool backend_absent() { return find_program(backend_program(g_getenv("DORSA_BIN"), geteuid() == 0)).empty(); }

const char *backend_program(const char *dorsa_bin, bool as_root) {
  if (!dorsa_bin || !*dorsa_bin) return "dorsa";
  if (as_root && !root_may_run(dorsa_bin)) {
    static bool told = false;
    if (!told) diag("DORSA_BIN ignored as root: %s is not a root-owned file only root can write", dorsa_bin);
    told = true;
    return "dorsa";
  }
  return dorsa_bin;
}

char *shell_quote_join(const char *const *argv) {
  std::string line;
  for (size_t i = 0; argv && argv[i]; i++) {
    char *quoted = g_shell_quote(argv[i]);
    if (i) line += ' ';
    line += quoted;
    g_free(quoted);
  }
  return g_strdup(line.c_str());
}

char **su_argv(const char *user, const char *const *argv) {
  char **vector = g_new0(char *, 5);
  vector[0] = g_strdup("su");
  vector[1] = g_strdup(user);
  vector[2] = g_strdup("-c");
  vector[3] = shell_quote_join(argv);
  return vector;
}

char **backend_argv(const char *user, const char *const *words, bool action) {
  std::vector<const char *> argv{backend_program(g_getenv("DORSA_BIN"), geteuid() == 0)};
  for (size_t i = 0; words && words[i]; i++) argv.push_back(words[i]);
  argv.push_back("--json");
  if (action) {
    argv.push_back("--yes");
    if (g_getenv("DORSA_GUI_DRY")) argv.push_back("--dry-run");
  }
  argv.push_back(nullptr);
  if (user) return su_argv(user, argv.data());
  return g_strdupv(const_cast<char **>(argv.data()));
}

void backend_run_as(const char *user, const char *const *words, const char *input, bool action,
                    BackendCallback callback, void *data) {
  if (backend_absent()) return deliver_absent(callback, data);
  char **argv = backend_argv(user, words, action);
  auto flags = static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_PIPE |
                                             (input ? G_SUBPROCESS_FLAGS_STDIN_PIPE : 0));
  GError *error = nullptr;
  GSubprocess *process = g_subprocess_newv(argv, flags, &error);
  g_strfreev(argv);
  if (!process) {
    deliver_error(callback, data, error->message);
    g_error_free(error);
    return;
  }
  ignore_sigpipe();
  BackendRun *run = g_new0(BackendRun, 1);
  *run = {process, callback, data, action, g_strdup(input), input ? strlen(input) : 0, nullptr, nullptr, 0, nullptr};
  start_io(run);
}

void backend_run(const char *const *words, const char *input, bool action, BackendCallback callback,
                 void *data) {
  backend_run_as(nullptr, words, input, action, callback, data);
}

void backend_query(const char *word1, const char *word2, BackendCallback callback, void *data) {
  const char *words[] = {word1, word2, nullptr};
  backend_run(words, nullptr, false, callback, data);
}

void backend_result_free(BackendResult *result) {
  if (!result) return;
  json_free(result->json);
  g_free(result->raw_output);
  g_free(result->message);
  g_free(result->missing_package);
  g_free(result);
}

char *missing_package_from_error(const char *text) {
  const char *found = text ? strstr(text, "zem-add ") : nullptr;
  if (!found) return nullptr;
  const char *start = found + strlen("zem-add ");
  size_t n = 0;
  while (start[n] && (g_ascii_isalnum(start[n]) || strchr("-_.+", start[n]))) n++;
  // Only a name the package manager takes as a package, never as an option.
  std::string name(start, n);
  if (name.empty() || name[0] == '-' || name == "." || name == "..") return nullptr;
  return g_strdup(name.c_str());
}
