// Only in builds where mimalloc replaces malloc (not under the sanitizers).
// A coloured file keeps several small blocks of the text buffer per run.
// GLib's slice allocator keeps freed blocks apart by size and never hands
// them to another size, which leaves a large file's buffer a tenth bigger
// than the same blocks from malloc. GLib takes its first slices while its
// library initialises; the program's preinit array runs before that.
#include <glib.h>

namespace {

void slices_from_malloc(int, char **, char **) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  g_slice_set_config(G_SLICE_CONFIG_ALWAYS_MALLOC, TRUE);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

__attribute__((section(".preinit_array"), used)) void (*const preinit_slices)(int, char **,
                                                                              char **) = slices_from_malloc;

}  // namespace
