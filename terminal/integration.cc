#include "integration.h"

#include <unistd.h>

#include <cstdio>

#include "diag.h"
#include "files.h"
#include "term_util.h"
#include "xdg.h"

const char shell_integration_text[] =
    "# jovterm shell integration v5 (managed by jovterm, do not edit above)\n"
    "# ash/dash: sourced via $ENV. Reports cwd with OSC 7 for split panes.\n"
    "# bash uses bash-integration.sh (--rcfile) instead.\n"
    "# Custom code may go BELOW the marker line (kept on upgrade).\n"
    "if [ -z \"$__jovterm_hooked\" ] && [ -n \"$PS1\" ]; then\n"
    "  __jovterm_hooked=1\n"
    "  __jovterm_osc7() {\n"
    "    if [ -n \"$JOVTERM_BIN\" ] && [ -x \"$JOVTERM_BIN\" ]; then\n"
    "      \"$JOVTERM_BIN\" --osc7\n"
    "    fi\n"
    "  }\n"
    "  cd() {\n"
    "    command cd \"$@\" || return\n"
    "    __jovterm_osc7\n"
    "    return 0\n"
    "  }\n"
    "  __jovterm_osc7\n"
    "  if [ \"$PS1\" = '\\w \\$ ' ]; then\n"
    "    __jovterm_c=32\n"
    "    [ \"$(id -u)\" = 0 ] && __jovterm_c=31\n"
    "    PS1=\"\\[\\e[1;${__jovterm_c}m\\]\\u@\\h\\[\\e[0m\\]:\"\n"
    "    PS1=\"$PS1\\[\\e[1;34m\\]\\w\\[\\e[0m\\]\\\\$ \"\n"
    "    unset __jovterm_c\n"
    "  fi\n"
    "fi\n"
    "# JOVTERM-CUSTOM-BELOW\n";

const char bash_integration_text[] =
    "# jovterm bash integration v2 (managed by jovterm, rewritten on upgrade)\n"
    "# Loaded as bash --rcfile: sources ~/.bashrc, then marks the prompts\n"
    "# (OSC 6: command blocks) and reports the cwd (OSC 7) to jovterm.\n"
    "# Personal settings belong in ~/.bashrc, not here.\n"
    "# shellcheck disable=SC1091\n"
    "[ -r \"$HOME/.bashrc\" ] && . \"$HOME/.bashrc\"\n"
    "# The distribution's bashrc exports PS1; a shell started from this one by\n"
    "# su would otherwise inherit the prompt and its marks.\n"
    "export -n PS1\n"
    "if [ -n \"$JOVTERM_MARK_TOKEN\" ] && [ -z \"$__jovterm_hooked\" ]; then\n"
    "  __jovterm_hooked=1\n"
    "  __jovterm_n=0\n"
    "  __jovterm_ec=0\n"
    "  __jovterm_pre() {\n"
    "    __jovterm_ec=$?\n"
    "    __jovterm_n=$((__jovterm_n + 1))\n"
    "    # The user's hooks that run next see the command's status.\n"
    "    return \"$__jovterm_ec\"\n"
    "  }\n"
    "  __jovterm_post() {\n"
    "    if [ \"$PWD\" != \"$__jovterm_pwd\" ]; then\n"
    "      __jovterm_pwd=$PWD\n"
    "      if [ -x \"$JOVTERM_BIN\" ]; then \"$JOVTERM_BIN\" --osc7; fi\n"
    "    fi\n"
    "    # shellcheck disable=SC2016\n"
    "    case $PS1 in\n"
    "      *jovterm/mark/*) ;;\n"
    "      *) "
    "PS1=\"$PS1\"'\\[\\e]6;file://localhost/jovterm/mark/${JOVTERM_MARK_TOKEN}/${__jovterm_n}/"
    "${__jovterm_ec}\\a\\]' ;;\n"
    "    esac\n"
    "  }\n"
    "  # shellcheck disable=SC2016\n"
    "  PS0='\\e]6;file://localhost/jovterm/start/${JOVTERM_MARK_TOKEN}/${__jovterm_n}\\a'\"$PS0\"\n"
    "  # Since bash 5.1 PROMPT_COMMAND may be an array (themes append to it):\n"
    "  # all of it runs between the two hooks.\n"
    "  __jovterm_pc=\n"
    "  for __jovterm_c in \"${PROMPT_COMMAND[@]}\"; do\n"
    "    __jovterm_c=${__jovterm_c%;}\n"
    "    [ -n \"$__jovterm_c\" ] && __jovterm_pc=${__jovterm_pc:+$__jovterm_pc; }$__jovterm_c\n"
    "  done\n"
    "  unset PROMPT_COMMAND\n"
    "  PROMPT_COMMAND=\"__jovterm_pre${__jovterm_pc:+; $__jovterm_pc}; __jovterm_post\"\n"
    "  unset __jovterm_pc __jovterm_c\n"
    "fi\n";

namespace {

const char shell_version_line[] = "jovterm shell integration v5";
const char bash_version_line[] = "jovterm bash integration v2";
const char custom_marker[] = "# JOVTERM-CUSTOM-BELOW\n";

std::string integration_dir() {
  return xdg_config_home() + "/jovterm";
}

// Everything after the marker line (at the start of a line), or "".
std::string user_part(const std::string &old) {
  std::string text = "\n" + old, marker = std::string("\n") + custom_marker;
  size_t at = text.find(marker);
  return at == std::string::npos ? "" : text.substr(at + marker.size());
}

bool write_script(const std::string &path, const std::string &text) {
  return make_dirs(integration_dir(), 0755) && write_file(path, text, 0644);
}

bool holds_line(const std::optional<std::string> &text, const char *line) {
  return text && text->find(line) != std::string::npos;
}

}  // namespace

std::string shell_integration_path() {
  return integration_dir() + "/shell-integration.sh";
}
std::string bash_integration_path() {
  return integration_dir() + "/bash-integration.sh";
}

std::string write_shell_integration() {
  std::string path = shell_integration_path();
  std::optional<std::string> old = read_file(path);
  if (holds_line(old, shell_version_line)) return path;
  std::string text = std::string(shell_integration_text) + (old ? user_part(*old) : "");
  if (write_script(path, text))
    diag_debug("wrote %s", path.c_str());
  else
    diag_debug("cannot write %s", path.c_str());
  return path;
}

std::optional<std::string> write_bash_integration() {
  std::string path = bash_integration_path();
  if (holds_line(read_file(path), bash_version_line)) return path;
  if (!write_script(path, bash_integration_text)) diag("cannot write %s", path.c_str());
  if (access(path.c_str(), R_OK) != 0) return std::nullopt;
  return path;
}

namespace {

bool stays_unescaped(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '/' || c == '_' || c == '~';
}

}  // namespace

// OSC 7: the current directory as a file URI, other bytes percent-encoded.
int print_osc7() {
  char cwd[4097];
  if (!getcwd(cwd, sizeof cwd)) return 1;
  std::string out = "\033]7;file://localhost";
  for (const char *p = cwd; *p; p++) {
    auto c = static_cast<unsigned char>(*p);
    if (stays_unescaped(c)) {
      out += static_cast<char>(c);
    } else {
      char hex[4];
      snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  out += "\033\\";
  bool ok = fwrite(out.data(), 1, out.size(), stdout) == out.size();
  return ok && fflush(stdout) == 0 ? 0 : 1;
}
