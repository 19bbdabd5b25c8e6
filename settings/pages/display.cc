// The screen page: brightness, the second screen's layout and each output's
// resolution, every screen change confirmed within 15 seconds or undone.
#include <glib/gi18n-lib.h>

#include <cstring>

#include "kit.h"
#include "pages.h"
#include "sound.h"

// Drives the screen page: brightness goes straight to the back end, while a new resolution or
// second-screen layout is a trial that is kept only if the user says so. start_change sets
// `changing` and runs the command with a ScreenRevert holding the words that undo it;
// on_change_done then asks, and either settles or runs those words first. settle is the common end
// of the error, keep and undo paths. Replies fill the widgets through on_list, take_layout and
// on_brightness, and `current_layout` carries the layout from the last reply to the next undo.
struct ScreenPage {
  SettingsWindow *win;
  GtkWidget *brightness_title, *brightness, *no_brightness;
  GtkWidget *resolution_title, *resolutions;
  GtkWidget *second_title, *second_box, *layout_choice, *side_line, *side_choice;
  // Null while no second screen is reported, otherwise an owned copy of the text from
  // screen_layout_text. The layout handlers do nothing while it is null, as there would be no
  // state to go back to.
  char *current_layout;
  // True only while mode_chooser_new selects the current mode, so that on_mode_changed does not
  // take this for a choice by the user.
  bool updating;
  // True from start_change until settle, so it spans the command, the question and the undo. It
  // blocks a second change and the polling during that time.
  bool changing;
};

// Travels as callback data through a whole change. start_change allocates it and settle deletes
// it, so each path must reach settle exactly once and not touch it afterwards.
struct ScreenRevert {
  ScreenPage *page;
  bool layout;
  std::vector<std::string> undo;  // "display", the verb and two more words (the last may be left out)
};

// Raises values below 5 to 5 and leaves the rest alone: 0 and 4 give 5, 60 stays 60. There is no
// upper limit here.
int screen_brightness_value(int value) { return value < 5 ? 5 : value; }

// Keeps only connected outputs that have a name, a non-empty current mode and a non-empty mode
// array. on_list passes null after a failed query, which has to end the loop at once and give an
// empty list.
std::vector<ScreenOutput> screen_outputs(const JsonNode *list) {
  std::vector<ScreenOutput> out;
  for (size_t i = 0; json_is_array(list) && i < list->array.count; i++) {
    const JsonNode *o = list->array.items[i];
    const char *name = json_get_string(o, "output");
    const char *current = json_get_string(o, "current_mode");
    const JsonNode *modes = json_object_get(o, "modes");
    if (!name || !json_get_bool(o, "connected") || !current || !*current || !json_is_array(modes) ||
        modes->array.count == 0)
      continue;
    // Only the title is replaced for "default"; the output name stays as reported because
    // set-resolution needs it.
    ScreenOutput s{name, strcmp(name, "default") == 0 ? _("Screen") : name, current, {}};
    // Elements that are not strings are left out, so the mode list can be shorter than the array,
    // or even empty.
    for (size_t m = 0; m < modes->array.count; m++)
      if (modes->array.items[m]->type == JSON_STRING) s.modes.push_back(modes->array.items[m]->string);
    out.push_back(s);
  }
  return out;
}

// Joins layout and side with one blank, such as "extend right". Without a side the blank stays, as
// in "mirror ", and screen_layout_undo copes with it. A reply lacking "external" or "layout"
// returns false and leaves *text untouched.
bool screen_layout_text(const JsonNode *reply, std::string *text) {
  const char *external = json_get_string(reply, "external");
  const char *layout = json_get_string(reply, "layout");
  if (!external || !layout) return false;
  const char *side = json_get_string(reply, "side");
  *text = text_printf("%s %s", layout, side ? side : "");
  return true;
}

// Turns the stored text back into a command. "extend left" gives display, layout, extend, left;
// "mirror " gives display, layout, mirror, because the empty part after the blank is dropped
// rather than passed as an empty argument.
std::vector<std::string> screen_layout_undo(const std::string &current) {
  size_t blank = current.find(' ');
  std::vector<std::string> words{"display", "layout", current.substr(0, blank)};
  std::string side = blank == std::string::npos ? "" : current.substr(blank + 1);
  if (!side.empty()) words.push_back(side);
  return words;
}

// The plural form is picked by n in the user's language, then n is put in. Each translation
// therefore has to keep its single %d.
std::string screen_countdown_text(bool layout, int n) {
  const char *text = layout ? g_dngettext(GETTEXT_PACKAGE, "The previous screen setting comes back in %d second.",
                                          "The previous screen setting comes back in %d seconds.", n)
                            : g_dngettext(GETTEXT_PACKAGE, "The previous resolution comes back in %d second.",
                                          "The previous resolution comes back in %d seconds.", n);
  return text_printf(text, n);
}

namespace {

// Ids and labels match by position, so both arrays must change together. The ids are the words
// sent to the back end and end with a null; the labels are only marked here and translated in
// choice_new.
const char *const layout_ids[] = {"mirror", "extend", "external", "internal", nullptr};
const char *const layout_labels[] = {N_("Same picture"), N_("Extend"), N_("Second only"), N_("Main only")};
const char *const side_ids[] = {"left", "right", "above", "below", nullptr};
const char *const side_labels[] = {N_("Left"), N_("Right"), N_("Above"), N_("Below")};

// Works only on the outer widget returned by screen_page_new, which is where the state is
// attached.
ScreenPage *page_state(GtkWidget *page) { return static_cast<ScreenPage *>(g_object_get_data(G_OBJECT(page), "state")); }

void query_list(ScreenPage *page);

// Clears `changing` before the refresh, so that the page accepts choices and polls again. The
// refresh also brings the choosers back in line with the real state after an error or an undo.
void settle(ScreenRevert *revert) {
  revert->page->changing = false;
  refresh_current_page(revert->page->win);
  delete revert;
}

// A failed undo is reported but still settles; otherwise `changing` would stay set and block later
// changes.
void on_undo_done(BackendResult *result, void *data) {
  auto *revert = static_cast<ScreenRevert *>(data);
  if (result->exit_code != 0) show_backend_error(revert->page->win, result);
  settle(revert);
}

void run_as_desktop_user(ScreenPage *page, const std::vector<std::string> &words, BackendCallback done, void *data) {
  std::vector<const char *> argv = c_words(words);
  backend_run_as(desktop_user_name(page->win), argv.data(), nullptr, true, done, data);
}

// Lives on the stack of ask_keep and is shared with the timer, so the timer must be gone before
// ask_keep returns.
struct Countdown {
  GtkWidget *dialog;
  bool layout;
  int count;
  guint timer;
  bool expired;
};

// One step of the count; after "1" the dialog ends as "Go back".
gboolean countdown_advance(gpointer data) {
  auto *c = static_cast<Countdown *>(data);
  if (c->count < 2) {
    // Returning G_SOURCE_REMOVE ends the timer, and `expired` tells ask_keep not to remove it a
    // second time.
    c->expired = true;
    c->timer = 0;
    gtk_dialog_response(GTK_DIALOG(c->dialog), GTK_RESPONSE_REJECT);
    return G_SOURCE_REMOVE;
  }
  c->count--;
  std::string text = screen_countdown_text(c->layout, c->count);
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(c->dialog), "%s", text.c_str());
  return G_SOURCE_CONTINUE;
}

// Blocks in a nested main loop, in which the timer also runs. Only the "Keep" button returns true:
// "Go back", closing the dialog and the end of the count all lead to the undo, so a user who can
// no longer see the screen gets the old picture back.
bool ask_keep(ScreenPage *page, bool layout) {
  GtkWidget *dialog = gtk_message_dialog_new(settings_window(page->win),
                                             GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s",
                                             layout ? _("Keep this screen setting?") : _("Keep this resolution?"));
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), _("Go back"), GTK_RESPONSE_REJECT, _("Keep"), GTK_RESPONSE_ACCEPT,
                         nullptr);
  // Starts one too high because the direct call below takes one off to write the first text. With
  // 15 seconds, the count goes from 16 to 15 at once, shows 1 after 14 ticks, and the 15th tick
  // answers the dialog.
  Countdown c{dialog, layout, SCREEN_KEEP_SECONDS + 1, 0, false};
  countdown_advance(&c);
  c.timer = g_timeout_add_seconds(1, countdown_advance, &c);
  // Keeps the pointer valid for the destroy call below even if the dialog is destroyed along with
  // its parent while it runs.
  g_object_ref(dialog);
  int response = gtk_dialog_run(GTK_DIALOG(dialog));
  if (!c.expired && c.timer) g_source_remove(c.timer);
  gtk_widget_destroy(dialog);
  g_object_unref(dialog);
  return response == GTK_RESPONSE_ACCEPT;
}

// After an error there is nothing to undo, so it settles without asking. If the user does not keep
// the change, `revert` stays alive and passes on to on_undo_done, which settles it.
void on_change_done(BackendResult *result, void *data) {
  auto *revert = static_cast<ScreenRevert *>(data);
  ScreenPage *page = revert->page;
  if (result->exit_code != 0) {
    show_backend_error(page->win, result);
    return settle(revert);
  }
  if (ask_keep(page, revert->layout)) return settle(revert);
  run_as_desktop_user(page, revert->undo, on_undo_done, revert);
}

// The undo words are owned strings taken before the command runs, so later replies that replace
// `current_layout` or rebuild the choosers do not affect them.
void start_change(ScreenPage *page, bool layout, const std::vector<std::string> &words,
                  std::vector<std::string> undo) {
  page->changing = true;
  run_as_desktop_user(page, words, on_change_done, new ScreenRevert{page, layout, std::move(undo)});
}

void on_mode_changed(GtkComboBox *combo, gpointer data) {
  auto *page = static_cast<ScreenPage *>(data);
  const char *mode = gtk_combo_box_get_active_id(combo);
  auto *output = static_cast<const char *>(g_object_get_data(G_OBJECT(combo), "output"));
  auto *current = static_cast<const char *>(g_object_get_data(G_OBJECT(combo), "current"));
  // Choosing the mode already in use is dropped here, as is a combo box with nothing selected,
  // which gives a null id.
  if (page->updating || page->changing || !mode || g_strcmp0(mode, current) == 0) return;
  start_change(page, false, {"display", "set-resolution", output, mode}, {"display", "set-resolution", output, current});
}

// Sends the layout without a side, even for "extend"; on_side_chosen sends "extend" with one.
void on_layout_chosen(const char *id, void *data) {
  auto *page = static_cast<ScreenPage *>(data);
  if (page->changing || !page->current_layout) return;
  start_change(page, true, {"display", "layout", id}, screen_layout_undo(page->current_layout));
}

void on_side_chosen(const char *id, void *data) {
  auto *page = static_cast<ScreenPage *>(data);
  if (page->changing || !page->current_layout) return;
  start_change(page, true, {"display", "layout", "extend", id}, screen_layout_undo(page->current_layout));
}

// The output and its current mode are copied onto the combo box because the ScreenOutput is gone
// once on_list returns. A single mode leaves the box insensitive, as there is nothing to choose.
GtkWidget *mode_chooser_new(ScreenPage *page, const ScreenOutput &o) {
  GtkWidget *combo = gtk_combo_box_text_new();
  for (const std::string &mode : o.modes)
    gtk_combo_box_text_append(GTK_COMBO_BOX_TEXT(combo), mode.c_str(), mode.c_str());
  page->updating = true;
  gtk_combo_box_set_active_id(GTK_COMBO_BOX(combo), o.current.c_str());
  page->updating = false;
  gtk_widget_set_sensitive(combo, o.modes.size() > 1);
  g_object_set_data_full(G_OBJECT(combo), "output", g_strdup(o.output.c_str()), g_free);
  g_object_set_data_full(G_OBJECT(combo), "current", g_strdup(o.current.c_str()), g_free);
  g_signal_connect(combo, "changed", G_CALLBACK(on_mode_changed), page);
  return combo;
}

void on_list(BackendResult *result, void *data) {
  auto *page = static_cast<ScreenPage *>(data);
  container_clear(page->resolutions);
  std::vector<ScreenOutput> outputs = screen_outputs(result->exit_code == 0 ? result->json : nullptr);
  for (const ScreenOutput &o : outputs) {
    GtkWidget *row = list_row_new("ombel-display", o.title.c_str(), nullptr, mode_chooser_new(page, o));
    gtk_list_box_row_set_activatable(GTK_LIST_BOX_ROW(row), FALSE);
    gtk_container_add(GTK_CONTAINER(page->resolutions), row);
  }
  // The list's parent is its frame; hiding only the list would leave an empty frame on the page.
  gtk_widget_set_visible(page->resolution_title, !outputs.empty());
  gtk_widget_set_visible(gtk_widget_get_parent(page->resolutions), !outputs.empty());
}

// Takes a layout reply; true when it changed the current layout text.
bool take_layout(ScreenPage *page, const BackendResult *result) {
  std::string text;
  bool second = result->exit_code == 0 && screen_layout_text(result->json, &text);
  // Compared before the old text is freed. Null stands for no second screen, so plugging one in or
  // out counts as a change too.
  bool changed = g_strcmp0(page->current_layout, second ? text.c_str() : nullptr) != 0;
  gtk_widget_set_visible(page->second_title, second);
  gtk_widget_set_visible(page->second_box, second);
  g_clear_pointer(&page->current_layout, g_free);
  if (!second) return changed;
  // `current_layout` is still null here, so a choice handler run by setting the buttons would
  // return without starting a change.
  const char *layout = json_get_string(result->json, "layout");
  choice_buttons_set(page->layout_choice, layout);
  choice_buttons_set(page->side_choice, json_get_string(result->json, "side"));
  gtk_widget_set_visible(page->side_line, g_strcmp0(layout, "extend") == 0);
  page->current_layout = g_strdup(text.c_str());
  return changed;
}

void on_layout(BackendResult *result, void *data) { take_layout(static_cast<ScreenPage *>(data), result); }

// The outputs are asked for again only when the layout text differs, so that a quiet poll does not
// rebuild the mode choosers under the user's hand.
void on_layout_polled(BackendResult *result, void *data) {
  auto *page = static_cast<ScreenPage *>(data);
  if (take_layout(page, result)) query_list(page);
}

void on_brightness(BackendResult *result, void *data) {
  auto *page = static_cast<ScreenPage *>(data);
  bool ok = result->exit_code == 0;
  gtk_widget_set_visible(page->brightness, ok);
  gtk_widget_set_visible(page->no_brightness, !ok);
  // A reply without "percent" shows the slider at 100.
  if (ok) percent_slider_set(page->brightness, static_cast<int>(json_get_number(result->json, "percent", 100)));
}

void on_brightness_moved(int value, void *data) {
  std::string n = text_printf("%d", screen_brightness_value(value));
  const char *words[] = {"display", "brightness", "set", n.c_str(), nullptr};
  run_action(static_cast<ScreenPage *>(data)->win, words, nullptr, nullptr);
}

void query_list(ScreenPage *page) { backend_query("display", "list", on_list, page); }

// Both arrays must have exactly four entries, with a null after the ids.
GtkWidget *choice_new(const char *const *ids, const char *const *labels, ChoiceCallback callback, void *data) {
  const char *translated[4];
  for (int i = 0; i < 4; i++) translated[i] = _(labels[i]);
  return choice_buttons_new(ids, translated, callback, data);
}

void second_screen_add(ScreenPage *page, GtkWidget *box) {
  page->second_title = section_label_add(box, _("Second screen"));
  page->second_box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  page->layout_choice = choice_new(layout_ids, layout_labels, on_layout_chosen, page);
  page->side_line = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  GtkWidget *label = wrap_label_new(_("Second screen position"), false);
  gtk_widget_set_hexpand(label, TRUE);
  page->side_choice = choice_new(side_ids, side_labels, on_side_chosen, page);
  gtk_box_pack_start(GTK_BOX(page->side_line), label, TRUE, TRUE, 0);
  gtk_box_pack_end(GTK_BOX(page->side_line), page->side_choice, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(page->second_box), page->layout_choice, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(page->second_box), page->side_line, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), page->second_box, FALSE, FALSE, 0);
  // Shows the children first; take_layout later switches the box itself and the side line, not the
  // widgets inside them.
  gtk_widget_show_all(page->second_box);
  show_alone(page->second_title, false);
  show_alone(page->second_box, false);
}

}  // namespace

GtkWidget *screen_page_new(SettingsWindow *win) {
  // Zeroed memory gives the right start: both flags false and no known layout, so layout choices
  // are ignored until the first reply.
  auto *page = g_new0(ScreenPage, 1);
  page->win = win;
  GtkWidget *outer = nullptr;
  GtkWidget *box = page_box_new(&outer);
  page->brightness_title = section_label_add(box, _("Brightness"));
  page->brightness = percent_slider_new(on_brightness_moved, page);
  gtk_box_pack_start(GTK_BOX(box), page->brightness, FALSE, FALSE, 0);
  page->no_brightness = wrap_label_new(_("This screen has no brightness control."), false);
  gtk_style_context_add_class(gtk_widget_get_style_context(page->no_brightness), "dim");
  gtk_box_pack_start(GTK_BOX(box), page->no_brightness, FALSE, FALSE, 0);
  second_screen_add(page, box);
  page->resolution_title = section_label_add(box, _("Resolution"));
  page->resolutions = framed_list_add(box);
  gtk_widget_show(page->resolutions);
  show_alone(page->brightness, true);
  show_alone(page->no_brightness, false);
  show_alone(page->resolution_title, true);
  show_alone(gtk_widget_get_parent(page->resolutions), true);
  g_object_set_data(G_OBJECT(outer), "state", page);
  return outer;
}

// The three replies fill separate parts of the page, so their order does not matter. on_layout can
// ignore whether the layout changed because the outputs are queried here anyway.
void screen_page_refresh(GtkWidget *widget) {
  ScreenPage *page = page_state(widget);
  query_list(page);
  backend_query("display", "layout", on_layout, page);
  const char *words[] = {"display", "brightness", "get", nullptr};
  backend_run(words, nullptr, false, on_brightness, page);
}

void screen_page_poll(GtkWidget *widget) {
  ScreenPage *page = page_state(widget);
  // During a trial a poll would store the unconfirmed layout as the current one and could rebuild
  // the choosers.
  if (!page->changing) backend_query("display", "layout", on_layout_polled, page);
}
