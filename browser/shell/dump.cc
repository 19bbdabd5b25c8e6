// Debugging aids on a shell's page: a dump for reproducing layout problems
// and a script file run in the page.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "core.h"
#include "debug.h"
#include "fetch_internal.h"

namespace {

const char dump_properties[] =
    "display,position,z-index,opacity,transform,visibility,pointer-events,overflow,width,height,min-width,"
    "max-width,box-sizing,flex-grow,flex-shrink,flex-basis,margin-left,margin-right,padding-left,"
    "padding-right,background-color,color";

bool write_text(int fd, const std::string &text) {
  return net_write_all(fd, text.data(), text.size());
}

// Writes and frees an engine text.
bool write_owned(int fd, char *text) {
  bool ok = !text || net_write_all(fd, text, strlen(text));
  free(text);
  return ok;
}

int create(const std::string &path) {
  return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
}

// The text inside single quotes of a shell command line.
std::string shell_quoted(const char *text) {
  std::string out;
  for (const char *p = text; *p; ++p)
    if (*p == '\'')
      out += "'\\''";
    else
      out += *p;
  return out;
}

std::string dump_header(Shell *shell, const char *dir, long t) {
  const char format[] =
      "velt %s\nurl: %s\nview: %dx%d, scroll %d, page height %.0f\nreplay: velt-render -X -b '%s' -w %d -H "
      "%d -o out.png %s/page-%ld.html\n\nlast events:\n";
  std::string quoted = shell_quoted(shell->url);
  double height = static_cast<double>(shell->content_h);
  int n = snprintf(nullptr, 0, format, velt_version(), shell->url, shell->view_w, shell->view_h,
                   shell->scroll_y, height, quoted.c_str(), shell->view_w, shell->view_h, dir, t);
  std::string head(static_cast<size_t>(n) + 1, '\0');
  snprintf(head.data(), head.size(), format, velt_version(), shell->url, shell->view_w, shell->view_h,
           shell->scroll_y, height, quoted.c_str(), shell->view_w, shell->view_h, dir, t);
  head.resize(static_cast<size_t>(n));
  return head;
}

bool write_markup(Shell *shell, const std::string &path) {
  int fd = create(path);
  if (fd < 0) return false;
  bool ok = write_owned(fd, velt_node_serialize(shell->doc, 1, nullptr));
  return close(fd) == 0 && ok;
}

bool write_report(Shell *shell, const std::string &path, const char *dir, long t) {
  int fd = create(path);
  if (fd < 0) return false;
  bool ok = write_text(fd, dump_header(shell, dir, t));
  if (ok) debug_trail(fd);
  ok = ok && write_text(fd, "\nDOM, computed styles:\n");
  ok = ok && write_owned(fd, velt_node_dump_style(shell->doc, dump_properties, nullptr));
  ok = ok && write_text(fd, "\nboxes:\n");
  ok = ok && write_owned(fd, velt_layout_dump(shell->doc, nullptr));
  return close(fd) == 0 && ok;
}

}  // namespace

extern "C" {

int32_t shell_dump(Shell *shell, char *path, size_t size) {
  const char *dir = debug_dir();
  if (!dir || !shell->doc) return -1;
  long t = static_cast<long>(time(nullptr));
  std::string base = std::string(dir) + "/page-" + std::to_string(t);
  if (!write_markup(shell, base + ".html") || !write_report(shell, base + ".txt", dir, t)) return -1;
  snprintf(path, size, "%s.txt", base.c_str());
  debug(1, "page saved: %s", path);
  return 0;
}

int32_t shell_debug_js(Shell *shell) {
  const char *path = getenv("VELT_DEBUG_JS");
  if (!path || !shell->doc) return -1;
  Node *body = find_element(shell->doc, "body");
  size_t len = 0;
  char *text = body ? load_file(path, &len) : nullptr;
  if (!text) return -1;
  std::string script = "{" + std::string(text, len) + "\n}";
  free(text);
  debug(1, "running %s", path);
  Node *element = velt_element_new(shell->doc, VELT_NS_HTML, "script");
  velt_node_append(element, velt_text_new(shell->doc, script.data(), script.size()));
  velt_node_append(body, element);
  velt_script_element(element);
  velt_node_remove(element);
  shell_after_input(shell);
  return 0;
}

}  // extern "C"
