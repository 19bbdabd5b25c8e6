// Find in page: the search text, the current match and the count.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core.h"

extern "C" {

void find_refresh(Shell *shell) {
  shell->find_count = 0;
  if (!shell->find_text || !shell->doc) return;
  shell->find_index = shell->find_index < 1 ? 1 : shell->find_index;
  float *r = shell->find_rect;
  int n = velt_find(shell->doc, shell->find_text, shell->find_index - 1, &r[0], &r[1], &r[2], &r[3]);
  if (n > 0 && n < shell->find_index) {
    shell->find_index = n;
    velt_find(shell->doc, shell->find_text, n - 1, &r[0], &r[1], &r[2], &r[3]);
  }
  shell->find_count = n > 0 ? n : 0;
}

int32_t shell_find(Shell *shell, const char *text, int32_t step, int32_t *index) {
  if (index) *index = 0;
  if (!text || !*text) {
    free(shell->find_text);
    shell->find_text = nullptr;
    shell->find_index = shell->find_count = 0;
    return 0;
  }
  if (!shell->find_text || strcmp(text, shell->find_text) != 0) {
    free(shell->find_text);
    shell->find_text = copy_text(text);
    shell->find_index = 1;
    step = 1;
  } else if (step != 0 && shell->find_count > 0) {
    shell->find_index += step;
    if (shell->find_index < 1) shell->find_index = shell->find_count;
    if (shell->find_index > shell->find_count) shell->find_index = 1;
  }
  find_refresh(shell);
  if (shell->find_count == 0) return 0;
  if (index) *index = shell->find_index;
  const float *r = shell->find_rect;
  if (step != 0 && (r[1] < shell->scroll_y || r[1] + r[3] > shell->scroll_y + shell->view_h)) {
    shell->scroll_y = shell_px(r[1]) - shell->view_h / 3;
    shell_apply_scroll(shell);
  }
  return shell->find_count;
}

}  // extern "C"
