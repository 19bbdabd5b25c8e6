// Starting a command line without a shell and without waiting for it.
#pragma once

#include <string>

// Splits line into words by the shell's quoting rules (GLib's parser) and
// starts it, searched on PATH, in the background; the child is reaped by
// GLib. False with the error's text in *error when it cannot be parsed or
// started.
bool spawn_line_async(const std::string &line, std::string *error = nullptr);

#include <optional>
#include <vector>

// Runs argv (argv[0] searched on PATH) and waits for it, with its error output
// and standard input on /dev/null and LC_ALL=C added to its environment, so
// that its output is the untranslated one. Its standard output when it ended
// with status 0, else nullopt.
std::optional<std::string> spawn_capture(const std::vector<std::string> &argv);
