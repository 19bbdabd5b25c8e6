#include "glib/group_run.h"

#include <gio/gio.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

struct GroupRun {
  GSubprocess *process = nullptr;
  GroupRunDone done = nullptr;
  void *data = nullptr;
  GOutputStream *out = nullptr, *err = nullptr;  // memory streams the pipes are spliced into
  int pending = 3;                               // both outputs and the exit
  std::string error;
};

namespace {

void child_setup(gpointer) {
  setpgid(0, 0);
}

std::string text_of(GOutputStream *stream) {
  auto *memory = G_MEMORY_OUTPUT_STREAM(stream);
  const char *data = static_cast<const char *>(g_memory_output_stream_get_data(memory));
  gsize size = g_memory_output_stream_get_data_size(memory);
  char *valid = g_utf8_make_valid(data ? data : "", static_cast<gssize>(size));
  std::string out = valid;
  g_free(valid);
  return out;
}

void run_finish(GroupRun *run) {
  GroupRunResult result;
  result.out = text_of(run->out);
  result.err = text_of(run->err);
  result.error = run->error;
  if (result.error.empty() && g_subprocess_get_if_exited(run->process)) {
    result.exited = true;
    result.status = g_subprocess_get_exit_status(run->process);
  }
  run->done(result, run->data);
  g_object_unref(run->out);
  g_object_unref(run->err);
  g_object_unref(run->process);
  delete run;
}

void step_done(GroupRun *run, GError *error) {
  if (error && run->error.empty()) run->error = error->message;
  if (error) g_error_free(error);
  if (--run->pending == 0) run_finish(run);
}

void spliced(GObject *source, GAsyncResult *res, gpointer data) {
  GError *error = nullptr;
  g_output_stream_splice_finish(G_OUTPUT_STREAM(source), res, &error);
  step_done(static_cast<GroupRun *>(data), error);
}

void waited(GObject *source, GAsyncResult *res, gpointer data) {
  GError *error = nullptr;
  g_subprocess_wait_finish(G_SUBPROCESS(source), res, &error);
  step_done(static_cast<GroupRun *>(data), error);
}

// A child that reads no input closes its end: that is no failure.
void input_written(GObject *source, GAsyncResult *res, gpointer bytes) {
  g_output_stream_write_all_finish(G_OUTPUT_STREAM(source), res, nullptr, nullptr);
  g_output_stream_close(G_OUTPUT_STREAM(source), nullptr, nullptr);
  g_bytes_unref(static_cast<GBytes *>(bytes));
}

void output_collect(GroupRun *run, GInputStream *pipe, GOutputStream **into) {
  *into = g_memory_output_stream_new_resizable();
  g_output_stream_splice_async(*into, pipe,
                               static_cast<GOutputStreamSpliceFlags>(G_OUTPUT_STREAM_SPLICE_CLOSE_SOURCE |
                                                                     G_OUTPUT_STREAM_SPLICE_CLOSE_TARGET),
                               G_PRIORITY_DEFAULT, nullptr, spliced, run);
}

}  // namespace

GroupRun *group_run_start(const std::vector<std::string> &argv, const std::string &cwd,
                          const std::vector<std::pair<std::string, std::string>> &vars,
                          const std::string &input, GroupRunDone done, void *data, std::string *error) {
  // A child that leaves its input unread must not end this process.
  signal(SIGPIPE, SIG_IGN);
  GSubprocessLauncher *launcher = g_subprocess_launcher_new(static_cast<GSubprocessFlags>(
      G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_PIPE));
  if (!cwd.empty()) g_subprocess_launcher_set_cwd(launcher, cwd.c_str());
  for (const auto &[name, value] : vars)
    g_subprocess_launcher_setenv(launcher, name.c_str(), value.c_str(), TRUE);
  g_subprocess_launcher_set_child_setup(launcher, child_setup, nullptr, nullptr);
  std::vector<const char *> args;
  for (const std::string &a : argv) args.push_back(a.c_str());
  args.push_back(nullptr);
  GError *err = nullptr;
  GSubprocess *process = g_subprocess_launcher_spawnv(launcher, args.data(), &err);
  g_object_unref(launcher);
  if (!process) {
    if (error) *error = err->message;
    g_error_free(err);
    return nullptr;
  }
  auto *run = new GroupRun;
  run->process = process;
  run->done = done;
  run->data = data;
  GBytes *bytes = g_bytes_new(input.data(), input.size());
  GOutputStream *in = g_subprocess_get_stdin_pipe(process);
  g_output_stream_write_all_async(in, g_bytes_get_data(bytes, nullptr), g_bytes_get_size(bytes),
                                  G_PRIORITY_DEFAULT, nullptr, input_written, bytes);
  output_collect(run, g_subprocess_get_stdout_pipe(process), &run->out);
  output_collect(run, g_subprocess_get_stderr_pipe(process), &run->err);
  g_subprocess_wait_async(process, nullptr, waited, run);
  return run;
}

void group_run_kill(GroupRun *run) {
  const char *id = g_subprocess_get_identifier(run->process);
  if (id)
    kill(-static_cast<pid_t>(atoi(id)), SIGKILL);
  else
    g_subprocess_force_exit(run->process);
}
