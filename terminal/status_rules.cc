#include "text_printf.h"
#include "status_rules.h"

#include <glib.h>
#include <glib/gi18n-lib.h>
#include <sys/wait.h>

#include "term_util.h"

namespace {

std::string escaped(const std::string &text) {
  gchar *e = g_markup_escape_text(text.c_str(), -1);
  std::string out = e;
  g_free(e);
  return out;
}

std::string coloured(const char *colour, const std::string &text) {
  return std::string("<span foreground=\"") + colour + "\">" + text + "</span>";
}

const char green[] = "#73d216", red[] = "#ef2929", orange[] = "#f57900", blue[] = "#729fcf";

std::string done_text(int done) {
  if (done == 1) return coloured(green, text_printf("✓ %s", _("done")));
  return coloured(red, text_printf("✗ %s %d · %s", _("exit"), done - 1, _("done")));
}

std::string ended_text(int status) {
  if (WIFSIGNALED(status)) return _("done (signal)");
  return text_printf(_("done (exit %d)"), WEXITSTATUS(status));
}

bool foreign_program(const PaneStatusState &s) {
  return s.shell && !s.program.empty() && path_basename(s.program) != path_basename(s.shell_name);
}

// Rules 5 to 10: the child runs, no flash, bell or notice.
std::string quiet_text(const PaneStatusState &s, int64_t quiet) {
  if (s.running_seconds >= 0)
    return coloured(green, text_printf("● %s · %s", quiet > 1 ? _("running") : _("active"),
                                       status_duration(s.running_seconds).c_str()));
  if (quiet <= 1) return coloured(green, text_printf("● %s", s.agent ? _("working") : _("active")));
  if (s.agent) return text_printf(_("idle · %s"), status_duration(quiet).c_str());
  if (s.last_exit >= 1) return coloured(red, text_printf("✗ %s %d", _("exit"), s.last_exit));
  if (foreign_program(s)) return text_printf(_("quiet · %s"), status_duration(quiet).c_str());
  return "";
}

}  // namespace

std::string status_duration(int64_t seconds) {
  auto s = static_cast<int>(seconds);
  if (s < 60) return text_printf("%ds", s);
  if (s < 3600) return text_printf("%dm", s / 60);
  return text_printf("%dh%02d", s / 3600, s % 3600 / 60);
}

std::string status_left_text(const PaneStatusState &s) {
  const char *role = s.agent ? _("agent") : s.shell ? _("shell") : _("command");
  bool running = s.exit_value == 0 && !s.program.empty();
  return text_printf("%d · %s · %s%s%s%s", s.id, role, running ? s.program.c_str() : "-",
                     s.directory.empty() ? "" : " · ", s.directory.c_str(), s.zoomed_active ? " · ⤢" : "");
}

std::string status_right_text(PaneStatusState &s, int64_t now) {
  if (!s.flash.empty() && s.flash_until > now) return coloured(blue, "✓ " + escaped(s.flash));
  s.flash.clear();
  if (s.exit_value != 0) return ended_text(s.exit_value - 1);
  if (s.bell) return coloured(orange, text_printf("● %s", _("waiting for you")));
  if (s.done >= 1) return done_text(s.done);
  return quiet_text(s, now - s.last_output);
}

std::string status_exit_line(int status, bool agent) {
  std::string what;
  if (agent)
    what = WIFSIGNALED(status)
               ? text_printf(_("agent killed by signal %d — Enter to restart, Ctrl+Shift+W to close"), WTERMSIG(status))
               : text_printf(_("agent exited with code %d — Enter to restart, Ctrl+Shift+W to close"),
                             WEXITSTATUS(status));
  else
    what = WIFSIGNALED(status) ? text_printf(_("killed by signal %d — Ctrl+Shift+W to close"), WTERMSIG(status))
                               : text_printf(_("exited with code %d — Ctrl+Shift+W to close"), WEXITSTATUS(status));
  return "\r\n[" + what + "]\r\n";
}
