// Select popups and find in page.
#include "core.h"

extern "C" {

// Least forms until the popup lands: nothing opens and no rows are found.
void popup_open(Shell *shell) { shell->popup_want = nullptr; }

int32_t popup_update(Shell *) { return 0; }

void popup_close(Shell *) {}

void popup_choose(Shell *, int32_t) {}

void popup_highlight(Shell *, int32_t, int32_t) {}

int32_t popup_hover(Shell *, int32_t, int32_t) { return 0; }

void popup_set_scroll(Shell *, int32_t) {}

int32_t popup_inside(Shell *, int32_t, int32_t) { return 0; }

int32_t popup_row_at(Shell *, int32_t, int32_t) { return -1; }

void popup_damage_add(Shell *) {}

int32_t popup_rows(Node *, PopupRow **rows) {
  *rows = nullptr;
  return 0;
}

int32_t popup_row_of(const PopupRow *, int32_t, const Node *) { return -1; }

int32_t popup_step(const PopupRow *, int32_t, int32_t current, const char *, int32_t) { return current; }

Node *select_chosen(Node *) { return nullptr; }

int32_t select_option(Shell *, Node *, Node *) { return 0; }

int32_t typeahead_find(Shell *, const PopupRow *, int32_t, int32_t current, const char *) { return current; }

int32_t typeahead_space(Shell *, const char *) { return 0; }

void find_refresh(Shell *) {}

// Least form until find in page lands: no matches.
int32_t shell_find(Shell *, const char *, int32_t, int32_t *index) {
  *index = 0;
  return 0;
}

}  // extern "C"
