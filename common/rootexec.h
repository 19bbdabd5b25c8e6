// Whether a program named by the environment may be run by root.
#pragma once

// An absolute path to a regular file owned by root that group and others
// cannot write.
bool root_may_run(const char *path);
