#include "ctl_send.h"

// Proposals are not offered yet.
void ctl_send(CtlConn *c, const CtlRequest &, PaneTree *, const TermConfig *) {
  ctl_reply(c, "ERR send is off (send=true in [ai], jovterm.conf)\n");
}
