// The per-file loop of velt-dump's modes that print one line per FILE.
#pragma once

#include <stdio.h>

#include <optional>
#include <string>

#include "diag.h"
#include "document/buf.h"
#include "files.h"

// Calls line(out, text) for every FILE from argv[first] on and prints what it
// appended and a line feed. A file that cannot be read gets a diagnostic and
// makes the status 1; the others are still printed.
template <typename Line>
int print_file_lines(int argc, char **argv, int first, Line line) {
  int status = 0;
  for (int i = first; i < argc; i++) {
    std::optional<std::string> text = read_file(argv[i]);
    if (!text) {
      diag_errno("%s", argv[i]);
      status = 1;
      continue;
    }
    Buf out = {};
    line(&out, *text);
    buf_putc(&out, '\n');
    fwrite(out.data, 1, out.len, stdout);
    buf_free(&out);
  }
  return fflush(stdout) == 0 ? status : 1;
}
