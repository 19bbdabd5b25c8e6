// Pointer, keys, selection and scrolling of a shell's page.
#include "core.h"

extern "C" {

// Entry points declared for the front ends; their behaviour follows.
void shell_click(Shell *, int32_t, int32_t, int32_t) {}
int32_t shell_release(Shell *, int32_t, int32_t, int32_t) { return 0; }
int32_t shell_hover(Shell *, int32_t, int32_t, char *link, size_t size) {
  if (size) link[0] = '\0';
  return 0;
}
void shell_scroll(Shell *, int32_t) {}
int32_t shell_key(Shell *, const char *, const char *, int32_t) { return 0; }
int32_t shell_key_up(Shell *, const char *, int32_t) { return 0; }
int32_t shell_select_start(Shell *, int32_t, int32_t, int32_t) { return 0; }
int32_t shell_select_to(Shell *, int32_t, int32_t) { return 0; }
void shell_select_all(Shell *) {}
int32_t shell_select_clear(Shell *) { return 0; }
char *shell_selection(Shell *) { return nullptr; }
int32_t shell_hit(Shell *, int32_t, int32_t, char *link, char *image, size_t size) {
  if (size) link[0] = image[0] = '\0';
  return 0;
}
void shell_visible(Shell *, int32_t) {}
void shell_blur(Shell *shell) { popup_close(shell); }
void shell_focus_out(Shell *shell) { popup_close(shell); }
void shell_set_focus(Shell *, Node *, int32_t) {}
Node *element_at(Shell *, int32_t, int32_t) { return nullptr; }
Node *element_closest(Node *, const char *) { return nullptr; }
int32_t is_text_field(const Node *) { return 0; }
int32_t is_dropdown_select(const Node *) { return 0; }
void shell_pointer_move(Shell *, Node *, int32_t, int32_t, int32_t) {}
int32_t selection_update(Shell *) { return 0; }
int32_t word_byte(unsigned char) { return 0; }
int32_t word_start(const char *, int32_t pos) { return pos; }
int32_t word_end(const char *, int32_t, int32_t pos) { return pos; }
int32_t utf8_next(const char *, int32_t, int32_t pos) { return pos; }
int32_t line_start(const char *, int32_t pos) { return pos; }

}  // extern "C"
