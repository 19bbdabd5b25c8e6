// Events for the page's scripts and the media engine's network entry.
#include <cstdint>

#include "core.h"

extern "C" {

int32_t shell_fire_event(Node *doc, Node *target, const char *type, const char *detail, int32_t modifiers,
                         float x, float y) {
  if (!doc) return 0;
  ScriptEvent event{};
  event.type = type;
  event.x = x;
  event.y = y;
  event.buttons = 0;
  event.modifiers = modifiers;
  event.detail = detail;
  return velt_script_event(doc, target, &event);
}

int shell_media_request(void *net, const Request *req, Response *resp) {
  return shell_net_request(static_cast<ShellNet *>(net), req, resp);
}

}  // extern "C"
