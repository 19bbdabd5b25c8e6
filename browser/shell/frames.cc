// Child frames: until iframes get shells of their own, a page has none.
#include <cstdlib>

#include "core.h"

extern "C" {

int32_t shell_tick_frames(Shell *shell, int32_t *changed) {
  if (shell->frame_damaged && *changed == 0) *changed = 1;
  return -1;
}

int32_t shell_frames_loading(Shell *) {
  return 0;
}

void shell_clear_frames(Shell *shell) {
  for (ShellFrame &f : shell->frames) {
    shell_free(f.shell);
    free(f.pixels);
    free(f.source);
    f = ShellFrame{};
  }
  shell->frame_count = 0;
  shell->focus_frame = nullptr;
  shell->frame_damaged = 0;
}

}  // extern "C"
