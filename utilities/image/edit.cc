// Editing: edit mode, tools and operations. For now only the states of the
// edit actions; the tools and operations do nothing yet.
#include "image.h"

namespace {

const char *const tool_names[] = {"select", "pencil", "picker"};

void act_edit(GSimpleAction *, GVariant *value, gpointer) {
  set_edit_mode(g_variant_get_boolean(value));
}
void act_tool(GSimpleAction *, GVariant *value, gpointer) {
  set_tool_by_name(g_variant_get_string(value, nullptr));
}
void act_nothing(GSimpleAction *, GVariant *, gpointer) {}

}  // namespace

const GActionEntry edit_actions[] = {
    {"edit", nullptr, nullptr, "false", act_edit, {}},
    {"rotate-left", act_nothing, nullptr, nullptr, nullptr, {}},
    {"rotate-right", act_nothing, nullptr, nullptr, nullptr, {}},
    {"flip-h", act_nothing, nullptr, nullptr, nullptr, {}},
    {"flip-v", act_nothing, nullptr, nullptr, nullptr, {}},
    {"crop", act_nothing, nullptr, nullptr, nullptr, {}},
    {"save", act_nothing, nullptr, nullptr, nullptr, {}},
    {"save-as", act_nothing, nullptr, nullptr, nullptr, {}},
    {"revert", act_nothing, nullptr, nullptr, nullptr, {}},
    {"undo", act_nothing, nullptr, nullptr, nullptr, {}},
    {"new", act_nothing, nullptr, nullptr, nullptr, {}},
    {"copy", act_nothing, nullptr, nullptr, nullptr, {}},
    {"tool", nullptr, "s", "'select'", act_tool, {}},
};
const size_t edit_action_count = G_N_ELEMENTS(edit_actions);

bool confirm_discard() {
  return true;
}

void set_edit_mode(bool on) {
  image.edit_mode = on;
  if (!on) image.selecting = image.has_selection = false;
  update_tool_cursor();
  set_action_state("edit", g_variant_new_boolean(on));
  redraw_view();
  queue_status_update();
}

void update_edit_bar() {}

void set_tool_by_name(const char *name) {
  for (int kind = 0; kind < 3; kind++)
    if (g_strcmp0(name, tool_names[kind]) == 0) {
      image.tool = kind;
      image.drawing = image.selecting = false;
      set_action_state("tool", g_variant_new_string(name));
      update_tool_cursor();
    }
}

void set_pencil_width(int) {}
void clear_selection() {}
void crop_to_selection() {}
void rotate_image(bool) {}
void flip_image(bool) {}
void tool_press(GdkEventButton *) {}
void tool_motion(GdkEventMotion *) {}
void tool_release() {}
void free_undo() {
  image.undo_count = 0;
}
