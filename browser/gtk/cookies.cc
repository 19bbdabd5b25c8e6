// Cookie rules and clearing for every view of the program.
#include "view.h"

void velt_view_set_cookie_policy(int policy) {
  view_shell_init();
  velt_cookies_policy(policy == 1 ? 1 : policy == 2 ? 2 : 0);
}

void velt_view_clear_cookies(int private_only) {
  view_shell_init();
  velt_cookies_clear(private_only ? 2 : 0);
  shell_forget_logins(private_only);
}
