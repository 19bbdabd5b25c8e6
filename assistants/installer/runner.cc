/*
 * Runs the back end as a child process and turns its output into records. For a whole run,
 * build_argv lays out the command line, spawn_reader forks and returns the pipe's read end, and
 * run_argv reads to the end, reaps the child and splits the text. jovinst_execute stops after the
 * spawn, leaving its caller to read the pipe, with a LineReader if wanted, and to reap the child.
 * The program and answer file are process-wide settings, so they must be set before a run. Records
 * point into text that is cut in place.
 */
#include "runner.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace {

std::string backend_program = "jovinst";
std::string answer_file;

// Never returns null, so callers use the result unchecked; running out of memory ends the process.
void *grow_or_abort(void *block, size_t size) {
  void *grown = realloc(block, size);
  if (!grown) abort();
  return grown;
}

// Reads fd to its end into a new NUL-terminated block; sets *length.
char *read_all(int fd, size_t *length) {
  char *buf = nullptr;
  size_t size = 0, used = 0;
  for (;;) {
    if (size - used < 4096) {
      // The first pass allocates 8192 bytes, so even empty output has a block to hold the NUL.
      size = size ? size * 2 : 8192;
      buf = static_cast<char *>(grow_or_abort(buf, size));
    }
    // One byte is held back for the closing NUL.
    ssize_t n = read(fd, buf + used, size - used - 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    used += static_cast<size_t>(n);
  }
  buf[used] = '\0';
  *length = used;
  return buf;
}

int wait_status(pid_t pid) {
  int status;
  pid_t r;
  do r = waitpid(pid, &status, 0);
  while (r < 0 && errno == EINTR);
  if (r != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

void append_record(TabList *list, char *line) {
  list->rows = static_cast<TabRecord *>(grow_or_abort(list->rows, sizeof(TabRecord) * (list->count + 1)));
  tab_split(line, &list->rows[list->count++]);
}

// Takes over text, which tab_list_free later releases. A final newline adds no row, but an empty
// line does: "a\n\n" gives "a" and "".
void split_lines(TabList *list, char *text, size_t length) {
  list->text = text;
  char *line = text, *end = text + length;
  while (line < end) {
    char *nl = static_cast<char *>(memchr(line, '\n', static_cast<size_t>(end - line)));
    if (nl) *nl = '\0';
    append_record(list, line);
    if (!nl) break;
    line = nl + 1;
  }
}

// program, "--machine", verb, at most eleven words, the answer file, null.
void build_argv(const char *argv[16], const char *verb, va_list ap) {
  int n = 0;
  argv[n++] = backend_program.c_str();
  argv[n++] = "--machine";
  argv[n++] = verb;
  // Words fill slots 3 to 13, eleven in all, leaving 14 for the answer file and 15 for the null.
  // The count is tested before va_arg, so surplus words are not fetched.
  for (const char *word; n < 14 && (word = va_arg(ap, const char *));) argv[n++] = word;
  argv[n++] = answer_file.c_str();
  argv[n] = nullptr;
}

int run_argv(TabList *list, const char *input, const char *argv[16]) {
  // Old contents are overwritten, not freed, so a list in use must go through tab_list_free first.
  if (list) *list = TabList{};
  int fd;
  pid_t pid = spawn_reader(const_cast<char *const *>(argv), &fd, input);
  if (pid < 0) return -1;
  size_t length;
  // Reading comes before waiting: a child blocked on a full pipe would never exit.
  char *text = read_all(fd, &length);
  close(fd);
  int status = wait_status(pid);
  if (list)
    split_lines(list, text, length);
  else
    free(text);
  return status;
}

void child_setup(int out_pipe[2], int in_pipe[2]) {
  int null_fd = open("/dev/null", O_RDWR);
  dup2(in_pipe[0] >= 0 ? in_pipe[0] : null_fd, STDIN_FILENO);
  dup2(out_pipe[1], STDOUT_FILENO);
  dup2(null_fd, STDERR_FILENO);
  // The child must not keep in_pipe[1], or its own standard input would never reach end of file.
  for (int fd : {out_pipe[0], out_pipe[1], in_pipe[0], in_pipe[1], null_fd})
    if (fd > STDERR_FILENO) close(fd);
}

void close_pair(int p[2]) {
  for (int i = 0; i < 2; i++)
    if (p[i] >= 0) close(p[i]);
}

// Writes input into the child's standard input, then closes it.
void feed_input(int fd, const char *input) {
  // Without this, a child that exits before reading its input would kill the caller; now write
  // fails and the loop ends. The setting stays in force for the whole process.
  signal(SIGPIPE, SIG_IGN);
  size_t left = strlen(input);
  while (left > 0) {
    ssize_t n = write(fd, input, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    input += n;
    left -= static_cast<size_t>(n);
  }
  close(fd);
}

}  // namespace

void installer_set_backend(const char *program) { backend_program = program; }
const char *installer_backend() { return backend_program.c_str(); }
void installer_set_answer_file(const char *path) { answer_file = path; }

void tab_split(char *line, TabRecord *rec) {
  rec->nfields = 0;
  rec->field[rec->nfields++] = line;
  // The count is tested before the search, so once sixteen fields exist no further tab is cut and
  // the last field keeps the rest of the line.
  for (char *p = line; rec->nfields < 16 && (p = strchr(p, '\t'));) {
    *p++ = '\0';
    rec->field[rec->nfields++] = p;
  }
}

const char *tab_field(const TabRecord *rec, int i) {
  if (!rec || i < 0 || i >= rec->nfields) return "";
  return rec->field[i];
}

const TabRecord *tab_list_find(const TabList *list, const char *key) {
  for (int i = 0; list && i < list->count; i++)
    if (strcmp(list->rows[i].field[0], key) == 0) return &list->rows[i];
  return nullptr;
}

void tab_list_free(TabList *list) {
  free(list->rows);
  free(list->text);
  *list = TabList{};
}

pid_t spawn_reader(char *const argv[], int *fd, const char *input) {
  int out_pipe[2] = {-1, -1}, in_pipe[2] = {-1, -1};
  *fd = -1;
  if (pipe(out_pipe) != 0) return -1;
  // Pipe ends that were not opened stay -1, which close_pair skips.
  if (input && pipe(in_pipe) != 0) {
    close_pair(out_pipe);
    return -1;
  }
  pid_t pid = fork();
  if (pid < 0) {
    close_pair(out_pipe);
    close_pair(in_pipe);
    return -1;
  }
  if (pid == 0) {
    child_setup(out_pipe, in_pipe);
    execvp(argv[0], argv);
    // _exit avoids running the parent's exit handlers and flushing its copied stdio buffers in the
    // child.
    _exit(127);
  }
  // While the parent held this write end, its reads would never see end of file.
  close(out_pipe[1]);
  // Keeps programs started later from inheriting the read end.
  fcntl(out_pipe[0], F_SETFD, FD_CLOEXEC);
  if (input) {
    close(in_pipe[0]);
    feed_input(in_pipe[1], input);
  }
  *fd = out_pipe[0];
  return pid;
}

int jovinst_run(TabList *list, const char *verb, ...) {
  const char *argv[16];
  va_list ap;
  va_start(ap, verb);
  build_argv(argv, verb, ap);
  va_end(ap);
  return run_argv(list, nullptr, argv);
}

int jovinst_run_input(TabList *list, const char *input, const char *verb, ...) {
  const char *argv[16];
  va_list ap;
  va_start(ap, verb);
  build_argv(argv, verb, ap);
  va_end(ap);
  return run_argv(list, input, argv);
}

pid_t jovinst_execute(int *fd) {
  const char *argv[] = {backend_program.c_str(), "--machine", "execute", answer_file.c_str(), nullptr};
  return spawn_reader(const_cast<char *const *>(argv), fd);
}

bool line_reader_fill(LineReader *reader) {
  // A full buffer without a newline is thrown away; otherwise the read would ask for zero bytes
  // and its 0 would pass for end of file. Call line_reader_next until it returns false before
  // filling again.
  if (reader->held > 8190 && !memchr(reader->in, '\n', static_cast<size_t>(reader->held))) reader->held = 0;
  ssize_t n;
  do n = read(reader->fd, reader->in + reader->held, static_cast<size_t>(8191 - reader->held));
  while (n < 0 && errno == EINTR);
  if (n <= 0) return false;
  reader->held += static_cast<int>(n);
  return true;
}

bool line_reader_next(LineReader *reader, TabRecord *rec) {
  char *nl = static_cast<char *>(memchr(reader->in, '\n', static_cast<size_t>(reader->held)));
  if (!nl) return false;
  size_t len = static_cast<size_t>(nl - reader->in);
  memcpy(reader->line, reader->in, len);
  reader->line[len] = '\0';
  reader->held -= static_cast<int>(len + 1);
  // The ranges can overlap, hence memmove. The record points into reader->line, so the next line
  // taken overwrites it.
  memmove(reader->in, nl + 1, static_cast<size_t>(reader->held));
  tab_split(reader->line, rec);
  return true;
}
