/*
 * Reads the settings a plug-in carries in its leading comment lines. read_plugin_header passes
 * each line to take_line, which files values by key index into plain or translated slots. It
 * chooses between them only after the last line, so a translation wins wherever it stands in the
 * header.
 */
#include "plugin_core.h"

#include <glib.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "trim.h"

namespace {

struct HeaderValues {
  std::string plain[4], local[4];
};
const char *const header_keys[] = {"Name", "Ask", "Default", "Key"};
constexpr int localized_keys = 2;  // Name and Ask

// The value ends at the first run of two spaces; trimmed at both ends.
std::string header_value(const char *v) {
  std::string s(v);
  size_t two = s.find("  ");
  if (two != std::string::npos) s.resize(two);
  return trim_space(s);
}

// With lang "fr", "# Name[fr]: Flou" fills local[0] and "# Name: Blur" fills plain[0]. A repeated
// key replaces the earlier value, but an empty one does not erase it.
void take_line(const char *line, const std::string &lang, HeaderValues &h) {
  if (line[0] != '#') return;
  const char *p = line + 1;
  while (*p == ' ') p++;
  for (int k = 0; k < 4; k++) {
    size_t n = strlen(header_keys[k]);
    if (strncmp(p, header_keys[k], n) != 0) continue;
    std::string local = "[" + lang + "]:";
    if (p[n] == ':') {
      std::string v = header_value(p + n + 1);
      if (!v.empty()) h.plain[k] = v;
    } else if (k < localized_keys && !lang.empty() && strncmp(p + n, local.c_str(), local.size()) == 0) {
      std::string v = header_value(p + n + local.size());
      if (!v.empty()) h.local[k] = v;
    }
  }
}

}  // namespace

bool read_plugin_header(const std::string &path, const std::string &lang, ImagePlugin &out) {
  std::unique_ptr<FILE, int (*)(FILE *)> f(fopen(path.c_str(), "r"), fclose);
  if (!f) return false;
  HeaderValues h;
  char line[plugin_line_bytes + 1];
  // A line over 511 bytes comes in pieces that each count towards the 30. Text that is not UTF-8
  // ends the header and keeps what was found so far.
  for (int i = 0; i < plugin_header_lines && fgets(line, sizeof line, f.get()); i++) {
    if (!g_utf8_validate(line, -1, nullptr)) break;
    take_line(line, lang, h);
  }
  std::string value[4];
  for (int k = 0; k < 4; k++) value[k] = h.local[k].empty() ? h.plain[k] : h.local[k];
  out.path = path;
  out.name = value[0].empty()
                 ? std::unique_ptr<char, void (*)(void *)>(g_path_get_basename(path.c_str()), g_free).get()
                 : value[0];
  out.ask = value[1];
  out.default_text = value[2];
  out.key = value[3];
  return true;
}
