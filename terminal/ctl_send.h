// The send request: a command proposed for a pane, which the user confirms.
#pragma once

#include "ctl_proto.h"
#include "ctl_server.h"

// Answers the request on the connection, now or once the user decided.
void ctl_send(CtlConn *c, const CtlRequest &r, PaneTree *tree, const TermConfig *cfg);
