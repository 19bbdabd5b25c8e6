// Linked into every test program of a sanitized build: leaks that belong to
// libraries (fontconfig keeps its cache for the life of the process) are not
// reported, neither in the test nor in the programs it starts.
#include <cstdlib>

extern "C" const char *__lsan_default_suppressions();
extern "C" const char *__lsan_default_suppressions() { return OMBEL_LSAN_SUPPRESSIONS; }

namespace {

struct ChildSanitizerEnv {
  ChildSanitizerEnv() { setenv("LSAN_OPTIONS", "suppressions=" OMBEL_LSAN_FILE ":print_suppressions=0", 0); }
} child_sanitizer_env;

}  // namespace
