// Building the shell's own pages: a page buffer over NetBuf and the
// translated texts of the text domain "velt".
#pragma once

#include "net.h"

#ifdef __cplusplus
extern "C" {
#endif

// Appends n bytes; a full buffer grows to twice length + n + 1. A NUL
// always follows the data; allocation failure aborts.
void page_add(NetBuf *page, const char *bytes, size_t n);
void page_text(NetBuf *page, const char *text);
// Appends text with '"', '&', '<' and '>' as character references.
void page_escaped(NetBuf *page, const char *text);
// The translation of msgid in the text domain "velt".
const char *page_tr(const char *msgid);

#ifdef __cplusplus
}
#endif
