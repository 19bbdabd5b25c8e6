// Page readiness: the first layout of a new page and the start of its scripts.
#include "core.h"

extern "C" {

void shell_page_ready(Shell *shell) {
  shell->load_state = 0;
  velt_node_free(shell->prev_doc);
  shell->prev_doc = nullptr;
}

void shell_start_scripts(Shell *shell) {
  shell->load_state = 0;
}

}  // extern "C"
