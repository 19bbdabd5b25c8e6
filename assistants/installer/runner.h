// Runs the installer back end in its machine mode and splits its output into
// tab-separated records.
#pragma once

#include <sys/types.h>

struct TabRecord {
  int nfields;           // 1 to 16
  const char *field[16]; // into the text of the list or the reader's line
};

struct TabList {
  int count;
  TabRecord *rows;
  char *text;  // whole output, cut into fields in place
};

struct LineReader {
  int fd;
  int held;
  char in[8192];
  char line[8192];
};

// The back-end program (searched on PATH when it has no slash); "jovinst" by default.
void installer_set_backend(const char *program);
const char *installer_backend();
// The answer file that ends every command line.
void installer_set_answer_file(const char *path);

// Splits line in place at tabs into rec.
void tab_split(char *line, TabRecord *rec);
// Field i of rec, "" when rec is null or has fewer fields.
const char *tab_field(const TabRecord *rec, int i);
// The first record whose field 0 is key, or null.
const TabRecord *tab_list_find(const TabList *list, const char *key);
void tab_list_free(TabList *list);

// Forks argv (PATH search) with its output on a pipe whose read end goes to
// *fd; standard input is /dev/null, or a pipe fed with input when given.
pid_t spawn_reader(char *const argv[], int *fd, const char *input = nullptr);

// [program, "--machine", verb, args... (at most 11), answer file]; ends at a
// null argument. With a list the output is split into it, else dropped.
// Exit status, or -1 for a failed start, a signal or no status.
int jovinst_run(TabList *list, const char *verb, ...) __attribute__((sentinel));
// The same with input on the back end's standard input.
int jovinst_run_input(TabList *list, const char *input, const char *verb, ...) __attribute__((sentinel));
// Starts "execute" without waiting; the read end goes to *fd. Negative on failure.
pid_t jovinst_execute(int *fd);

// True when a read gave bytes; false at end of file or on an error.
bool line_reader_fill(LineReader *reader);
// Takes the next complete line into rec; false when none is held yet.
bool line_reader_next(LineReader *reader, TabRecord *rec);
