#include "textcodec.h"

#include <gio/gio.h>

#include <cstring>

namespace {

constexpr char utf8_bom[] = "\xEF\xBB\xBF";
constexpr size_t utf8_bom_length = 3;

// True when the text's first LF follows a CR.
bool first_line_crlf(const std::string &text) {
  size_t lf = text.find('\n');
  return lf != std::string::npos && lf > 0 && text[lf - 1] == '\r';
}

// Removes each CR that directly precedes an LF.
std::string drop_cr_before_lf(const std::string &text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); i++)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  return out;
}

std::string add_cr_before_lf(const std::string &text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

}  // namespace

bool text_decode(const char *bytes, size_t length, TextFormat &format, std::string &text, GError **error) {
  if (length > 0 && memchr(bytes, 0, length)) {
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_INVALID_DATA, "This is not a text file.");
    return false;
  }
  format.latin1 = false;
  format.bom = length >= utf8_bom_length && memcmp(bytes, utf8_bom, utf8_bom_length) == 0;
  if (format.bom) {
    bytes += utf8_bom_length;
    length -= utf8_bom_length;
  }
  if (g_utf8_validate(bytes, static_cast<gssize>(length), nullptr)) {
    text.assign(bytes, length);
  } else {
    gsize written = 0;
    char *utf8 =
        g_convert(bytes, static_cast<gssize>(length), "UTF-8", "ISO-8859-1", nullptr, &written, error);
    if (!utf8) return false;
    text.assign(utf8, written);
    g_free(utf8);
    format.latin1 = true;
  }
  format.crlf = first_line_crlf(text);
  if (format.crlf) text = drop_cr_before_lf(text);
  return true;
}

std::string text_encode(const std::string &text, TextFormat &format, bool *fell_back) {
  std::string out = format.crlf ? add_cr_before_lf(text) : text;
  *fell_back = false;
  std::string bom = format.bom ? utf8_bom : "";
  if (!format.latin1) return bom + out;
  gsize written = 0;
  char *latin1 = g_convert(out.data(), static_cast<gssize>(out.size()), "ISO-8859-1", "UTF-8", nullptr,
                           &written, nullptr);
  if (!latin1) {
    format.latin1 = false;
    *fell_back = true;
    return bom + out;
  }
  std::string bytes = bom + std::string(latin1, written);
  g_free(latin1);
  return bytes;
}
