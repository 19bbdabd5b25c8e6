/*
 * Runs the back end program as a child process in four ways: waiting for its end, calling back at
 * its end, starting it without reading it, or handing over its output line by line. Each way goes
 * through start, which takes the program from helper.program, so that field must be set before the
 * first call. In the asynchronous ways a small heap record or the child object itself travels as
 * callback data, and the last callback releases it.
 */
#include <gio/gio.h>
#include <unistd.h>

#include "helper.h"

namespace {

// The pointers are borrowed from helper.program and args, so the vector is usable only while both
// stay unchanged. The closing null ends the list for g_subprocess_newv.
std::vector<const char *> argv_of(const std::vector<std::string> &args) {
  std::vector<const char *> argv{helper.program.c_str()};
  for (const std::string &a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  return argv;
}

GSubprocess *start(const std::vector<std::string> &args, GSubprocessFlags flags) {
  GError *error = nullptr;
  GSubprocess *p = g_subprocess_newv(argv_of(args).data(), flags, &error);
  if (!p) {
    g_warning("%s: %s", helper.program.c_str(), error->message);
    g_error_free(error);
  }
  return p;
}

// Child output can hold any bytes, while GTK labels and text views need valid UTF-8, so bad
// sequences are replaced here. Null or empty output gives "".
std::string valid_text(GBytes *bytes) {
  if (!bytes) return "";
  gsize size;
  const char *data = static_cast<const char *>(g_bytes_get_data(bytes, &size));
  char *valid = g_utf8_make_valid(data ? data : "", static_cast<gssize>(size));
  std::string out = valid;
  g_free(valid);
  return out;
}

struct AsyncRun {
  RunDone done;
  gpointer data;
};

void communicated(GObject *source, GAsyncResult *result, gpointer user) {
  auto *run = static_cast<AsyncRun *>(user);
  GSubprocess *p = G_SUBPROCESS(source);
  GBytes *out = nullptr;
  bool ok = g_subprocess_communicate_finish(p, result, &out, nullptr, nullptr);
  // The exit status may be read only after a normal exit, so the order of these tests matters; a
  // child killed by a signal counts as failed.
  ok = ok && g_subprocess_get_if_exited(p) && g_subprocess_get_exit_status(p) == 0;
  std::string text = valid_text(out);
  if (out) g_bytes_unref(out);
  g_object_unref(p);
  run->done(ok, text, run->data);
  delete run;
}

struct AutoRun {
  GDataInputStream *in;
  void (*line)(const char *);
  void (*done)();
  GSubprocess *process;
};

// Handles one line and then asks for the next, so a single read is pending at a time. A null line
// means the end of the output or a failed read; both release the record after done has run.
void auto_line(GObject *source, GAsyncResult *result, gpointer user) {
  auto *run = static_cast<AutoRun *>(user);
  char *line = g_data_input_stream_read_line_finish_utf8(G_DATA_INPUT_STREAM(source), result, nullptr, nullptr);
  if (!line) {
    g_object_unref(run->in);
    g_object_unref(run->process);
    run->done();
    delete run;
    return;
  }
  run->line(line);
  g_free(line);
  g_data_input_stream_read_line_async(run->in, G_PRIORITY_DEFAULT, nullptr, auto_line, run);
}

}  // namespace

// The JOVHELPER variable wins unchecked, then an executable file one level above this program's
// folder, then the bare name.
std::string helper_program() {
  const char *chosen = g_getenv("JOVHELPER");
  if (chosen) return chosen;
  char *exe = g_file_read_link("/proc/self/exe", nullptr);
  std::string beside;
  if (exe) {
    char *dir = g_path_get_dirname(exe);
    beside = std::string(dir) + "/../jovhelper";
    g_free(dir);
    g_free(exe);
  }
  if (!beside.empty() && g_file_test(beside.c_str(), G_FILE_TEST_IS_REGULAR) && access(beside.c_str(), X_OK) == 0)
    return beside;
  return "jovhelper";
}

bool helper_run_sync(const std::vector<std::string> &args, std::string *output) {
  // Cleared first, so a child that cannot start leaves no old text behind.
  if (output) output->clear();
  GSubprocess *p = start(args, static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                                                              G_SUBPROCESS_FLAGS_STDERR_MERGE));
  if (!p) return false;
  GBytes *out = nullptr;
  bool ok = g_subprocess_communicate(p, nullptr, nullptr, &out, nullptr, nullptr);
  ok = ok && g_subprocess_get_if_exited(p) && g_subprocess_get_exit_status(p) == 0;
  if (output) *output = valid_text(out);
  if (out) g_bytes_unref(out);
  g_object_unref(p);
  return ok;
}

void helper_run_async(const std::vector<std::string> &args, RunDone done, gpointer data) {
  GSubprocess *p = start(args, static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                                                              G_SUBPROCESS_FLAGS_STDERR_MERGE));
  if (!p) return;
  g_subprocess_communicate_async(p, nullptr, nullptr, communicated, new AsyncRun{done, data});
}

void helper_launch(const std::string &id) {
  GSubprocess *p = start({"launch", id}, static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_SILENCE |
                                                                        G_SUBPROCESS_FLAGS_STDERR_SILENCE));
  // The reference is held until the child ends, and the callback drops it.
  if (p) g_subprocess_wait_async(p, nullptr, [](GObject *s, GAsyncResult *, gpointer) { g_object_unref(s); }, nullptr);
}

void helper_auto(void (*line)(const char *), void (*done)()) {
  GSubprocess *p = start({"auto"}, static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                                                                  G_SUBPROCESS_FLAGS_STDERR_SILENCE));
  if (!p) return;
  auto *run = new AutoRun{g_data_input_stream_new(g_subprocess_get_stdout_pipe(p)), line, done, p};
  g_data_input_stream_read_line_async(run->in, G_PRIORITY_DEFAULT, nullptr, auto_line, run);
}
