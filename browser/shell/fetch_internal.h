// Shared between the entry, the HTTP road and content decoding.
#pragma once

#include <string>

#include "net.h"

// Sets the message (cut to 255 bytes), releases body and headers; -1.
int net_fail(NetResponse *resp, const char *message);
int net_http(const Request *req, NetResponse *resp);
// Decodes the body by its Content-Encoding value; -1 with message set.
int net_decode(NetResponse *resp, const char *encoding);
// Writes all n bytes (through EINTR): false on an error.
bool net_write_all(int fd, const char *p, size_t n);
