// The window's actions and their keyboard accelerators.
#include "app.h"
#include "document.h"

namespace {

// Turns menu picks, buttons and key presses into calls on the modules that do the work.
// window_actions_add registers the action table, copies edit.settings into the action states and
// then binds the keys, so edit.app and the settings must be ready before it runs. For the toggles
// and the tab width, edit.settings holds the value and the action state mirrors it;
// settings_apply_all then carries a change to the open documents and saves it. Handlers that need
// a document do nothing when none is current.
void act_new(GSimpleAction *, GVariant *, gpointer) {
  Document *doc = document_new();
  gtk_widget_grab_focus(doc->source_view);
  window_title_update();
  status_bar_update();
}

void act_open(GSimpleAction *, GVariant *, gpointer) {
  open_dialog_run();
}

void act_open_recent(GSimpleAction *, GVariant *param, gpointer) {
  GFile *file = g_file_new_for_uri(g_variant_get_string(param, nullptr));
  document_open(file, 0, 0, false);
  g_object_unref(file);
}

void act_close(GSimpleAction *, GVariant *, gpointer) {
  if (Document *doc = current_document()) document_close(doc, true);
}

// Save and Save As share document_save_as and differ only in its flag.
void act_save(GSimpleAction *, GVariant *, gpointer) {
  if (Document *doc = current_document()) document_save_as(doc, false);
}

void act_save_as(GSimpleAction *, GVariant *, gpointer) {
  if (Document *doc = current_document()) document_save_as(doc, true);
}

void act_root(GSimpleAction *, GVariant *, gpointer) {
  Document *doc = current_document();
  // Repeats the file test from document_actions_update, so an activation without a document or
  // without a file does nothing.
  if (doc && doc->file) edit_elevated(doc);
}

void act_undo(GSimpleAction *, GVariant *, gpointer) {
  if (Document *doc = current_document()) undo_replay(doc, false);
}

void act_redo(GSimpleAction *, GVariant *, gpointer) {
  if (Document *doc = current_document()) undo_replay(doc, true);
}

void act_comment(GSimpleAction *, GVariant *, gpointer) {
  if (Document *doc = current_document()) comment_toggle(doc);
}

// Leaves the Markdown view before the popover opens; the popover opens even without a current
// document.
void act_goto(GSimpleAction *, GVariant *, gpointer) {
  if (Document *doc = current_document()) markdown_view_toggle(doc, false);
  goto_popover_show();
}

void act_find(GSimpleAction *, GVariant *, gpointer) {
  search_bar_open(false);
}

void act_replace(GSimpleAction *, GVariant *, gpointer) {
  search_bar_open(true);
}

void act_find_next(GSimpleAction *, GVariant *, gpointer) {
  search_step(true);
}

void act_find_prev(GSimpleAction *, GVariant *, gpointer) {
  search_step(false);
}

// The state follows the document (syntax_button_update), not the activation.
void act_syntax(GSimpleAction *, GVariant *param, gpointer) {
  if (Document *doc = current_document())
    syntax_set(doc, syntax_lookup(edit.syntaxes, g_variant_get_string(param, nullptr)));
}

void act_prefs(GSimpleAction *, GVariant *, gpointer) {
  prefs_dialog_run();
}

void act_help(GSimpleAction *, GVariant *, gpointer) {
  help_open();
}

void act_about(GSimpleAction *, GVariant *, gpointer) {
  about_dialog_show();
}

void act_quit(GSimpleAction *, GVariant *, gpointer) {
  window_quit();
}

// Gives the "none" action a handler; states_set disables that action, so menu items bound to it
// are greyed out.
void act_none(GSimpleAction *, GVariant *, gpointer) {}

// Returns a pointer into edit.settings, so a write through it changes the live value, or null for
// a name without a row. An action bound to settings_toggle needs a row here, because the result is
// dereferenced there.
bool *bool_setting(const char *action) {
  struct Row {
    const char *action;
    bool EditSettings::*field;
  };
  static const Row rows[] = {
      {"wrap", &EditSettings::wrap},
      {"line-numbers", &EditSettings::line_numbers},
      {"spaces", &EditSettings::spaces},
      {"outline", &EditSettings::outline},
  };
  for (const Row &r : rows)
    if (g_str_equal(r.action, action)) return &(edit.settings.*r.field);
  return nullptr;
}

// Flips the bound setting, shows it in the action's state and applies it.
void settings_toggle(GSimpleAction *action, GVariant *, gpointer) {
  bool *value = bool_setting(g_action_get_name(G_ACTION(action)));
  *value = !*value;
  g_simple_action_set_state(action, g_variant_new_boolean(*value));
  settings_apply_all();
}

void act_tab_width(GSimpleAction *action, GVariant *param, gpointer) {
  edit.settings.tab_width = tab_width_parse(g_variant_get_string(param, nullptr));
  // The state is the chosen string itself, which is what a radio menu item compares with its
  // target to show its mark.
  g_simple_action_set_state(action, param);
  settings_apply_all();
}

// Each command's module adds its rows here.
const GActionEntry window_actions[] = {
    {"new", act_new, nullptr, nullptr, nullptr, {}},
    {"open", act_open, nullptr, nullptr, nullptr, {}},
    {"open-recent", act_open_recent, "s", nullptr, nullptr, {}},
    {"save", act_save, nullptr, nullptr, nullptr, {}},
    {"save-as", act_save_as, nullptr, nullptr, nullptr, {}},
    {"close", act_close, nullptr, nullptr, nullptr, {}},
    {"root", act_root, nullptr, nullptr, nullptr, {}},
    {"undo", act_undo, nullptr, nullptr, nullptr, {}},
    {"redo", act_redo, nullptr, nullptr, nullptr, {}},
    {"find", act_find, nullptr, nullptr, nullptr, {}},
    {"replace", act_replace, nullptr, nullptr, nullptr, {}},
    {"find-next", act_find_next, nullptr, nullptr, nullptr, {}},
    {"find-prev", act_find_prev, nullptr, nullptr, nullptr, {}},
    {"goto", act_goto, nullptr, nullptr, nullptr, {}},
    {"comment", act_comment, nullptr, nullptr, nullptr, {}},
    {"view", view_action, nullptr, nullptr, nullptr, {}},
    {"prefs", act_prefs, nullptr, nullptr, nullptr, {}},
    {"help", act_help, nullptr, nullptr, nullptr, {}},
    {"about", act_about, nullptr, nullptr, nullptr, {}},
    {"quit", act_quit, nullptr, nullptr, nullptr, {}},
    {"none", act_none, nullptr, nullptr, nullptr, {}},
    {"wrap", settings_toggle, nullptr, "false", nullptr, {}},
    {"line-numbers", settings_toggle, nullptr, "false", nullptr, {}},
    {"spaces", settings_toggle, nullptr, "false", nullptr, {}},
    {"tab-width", act_tab_width, "s", "'4'", nullptr, {}},
    {"outline", outline_action, nullptr, "false", nullptr, {}},
    {"syntax", act_syntax, "s", "''", nullptr, {}},
};

// action is the detailed name with its win. prefix, unlike the plain names in window_actions.
// second is null where one key is enough.
struct Accel {
  const char *action;
  const char *first, *second;
};
// Keys are bound to names, not to action objects, so win.check, win.format and win.panel can stand
// here without a row in window_actions.
const Accel accels[] = {
    {"win.new", "<Control>n", "<Control>t"},
    {"win.open", "<Control>o", nullptr},
    {"win.save", "<Control>s", nullptr},
    {"win.save-as", "<Control><Shift>s", nullptr},
    {"win.close", "<Control>w", nullptr},
    {"win.quit", "<Control>q", nullptr},
    {"win.undo", "<Control>z", nullptr},
    {"win.redo", "<Control><Shift>z", "<Control>y"},
    {"win.find", "<Control>f", nullptr},
    {"win.replace", "<Control>h", nullptr},
    {"win.find-next", "<Control>g", "F3"},
    {"win.find-prev", "<Control><Shift>g", "<Shift>F3"},
    {"win.goto", "<Control>l", nullptr},
    {"win.comment", "<Control>slash", nullptr},
    {"win.view", "<Control>e", nullptr},
    {"win.outline", "F9", nullptr},
    {"win.check", "F7", nullptr},
    {"win.format", "<Shift>F7", nullptr},
    {"win.panel", "F8", nullptr},
    {"win.help", "F1", nullptr},
};

// Takes the name without win. and expects it to be registered; an unknown name gives null.
GSimpleAction *action_of(GtkApplicationWindow *window, const char *name) {
  return G_SIMPLE_ACTION(g_action_map_lookup_action(G_ACTION_MAP(window), name));
}

// Replaces the starting states in window_actions, which also fix each state's type, with the
// loaded settings.
void states_set(GtkApplicationWindow *window) {
  const EditSettings &s = edit.settings;
  g_simple_action_set_enabled(action_of(window, "none"), FALSE);
  g_simple_action_set_state(action_of(window, "wrap"), g_variant_new_boolean(s.wrap));
  g_simple_action_set_state(action_of(window, "line-numbers"), g_variant_new_boolean(s.line_numbers));
  g_simple_action_set_state(action_of(window, "spaces"), g_variant_new_boolean(s.spaces));
  g_simple_action_set_state(action_of(window, "outline"), g_variant_new_boolean(s.outline));
  // tab-width has a string state, so 8 becomes "8". The variant copies the text, which is why it
  // can be freed at once.
  char *width = g_strdup_printf("%d", s.tab_width);
  g_simple_action_set_state(action_of(window, "tab-width"), g_variant_new_string(width));
  g_free(width);
}

}  // namespace

void window_actions_add(GtkApplicationWindow *window) {
  g_action_map_add_action_entries(G_ACTION_MAP(window), window_actions, G_N_ELEMENTS(window_actions),
                                  nullptr);
  // Needs the entries added above, since it looks the actions up by name.
  states_set(window);
  for (const Accel &a : accels) {
    // The list ends at the first null: win.save gives one key, win.new gives two.
    const char *keys[] = {a.first, a.second, nullptr};
    gtk_application_set_accels_for_action(edit.app, a.action, keys);
  }
}

void document_actions_update() {
  if (!edit.win.window) return;
  Document *doc = current_document();
  // Nothing here follows later changes, so call this again whenever the current document or its
  // file changes.
  bool root = doc && doc->file && can_edit_elevated();
  g_simple_action_set_enabled(action_of(GTK_APPLICATION_WINDOW(edit.win.window), "root"), root);
}

void settings_apply_all() {
  // document_nth returns null past the last document, which ends the loop.
  for (int i = 0; Document *doc = document_nth(i); i++) {
    wrap_mode_apply(doc);
    tab_stops_update(doc->source_view);
    gutter_width_update(doc);
    gtk_widget_queue_draw(doc->source_view);
  }
  status_bar_update();
  edit_config_save();
}
