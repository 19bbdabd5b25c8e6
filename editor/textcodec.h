// A document's bytes to its text and back: the buffer always holds UTF-8 with
// LF line ends; TextFormat remembers how the file was written.
#pragma once

#include <glib.h>

#include <cstddef>
#include <string>

struct TextFormat {
  bool crlf = false;    // the first line ended in CR LF
  bool latin1 = false;  // the bytes were not UTF-8 and were read as ISO-8859-1
  bool bom = false;     // the file began with the UTF-8 byte-order mark EF BB BF
};

// Fails (G_IO_ERROR_INVALID_DATA, "This is not a text file.") on a zero
// byte, or with the conversion's error. Sets the flags of format on success;
// latin1 is cleared before the conversion is tried. A leading byte-order mark
// is not part of the text.
bool text_decode(const char *bytes, size_t length, TextFormat &format, std::string &text, GError **error);

// The bytes that write text back: the byte-order mark first when bom, a CR
// before every LF when crlf, then ISO-8859-1 when latin1. Text outside ISO-8859-1 is written as UTF-8 and
// latin1 is cleared; *fell_back tells the caller.
std::string text_encode(const std::string &text, TextFormat &format, bool *fell_back);
