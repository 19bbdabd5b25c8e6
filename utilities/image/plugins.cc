// Plug-ins: the Plugins menu and its actions. No plug-ins are run yet.
#include "image.h"

namespace {

void act_nothing(GSimpleAction *, GVariant *, gpointer) {}

}  // namespace

const GActionEntry plugin_actions[] = {
    {"plugin", act_nothing, "s", nullptr, nullptr, {}},
    {"plugins-folder", act_nothing, nullptr, nullptr, nullptr, {}},
    {"plugins-reload", act_nothing, nullptr, nullptr, nullptr, {}},
};
const size_t plugin_action_count = G_N_ELEMENTS(plugin_actions);

void reload_plugins() {
  g_menu_remove_all(image.plugins_menu);
}
