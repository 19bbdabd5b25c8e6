// The preferences window's application.
#pragma once

const char *prefs_usage();
// Runs the single-instance application on the command line; its status.
int prefs_run(int argc, char **argv);
