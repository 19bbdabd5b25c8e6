// The sound and screen pages: their text and icon choices as pure functions
// of the back end's replies, and the pages' operations.
#pragma once

#include <string>
#include <vector>

#include "json.h"
#include "window.h"

// "ombel-sound-muted" when muted or at 0, "ombel-sound" above 33, else "ombel-sound-low".
const char *sound_icon(int percent, bool muted);
std::string sound_title(int percent, bool muted);
// The cards' names a line each; "No sound card detected." for none.
std::string sound_cards_text(const JsonNode *devices);

GtkWidget *sound_page_new(SettingsWindow *win);
void sound_page_refresh(GtkWidget *page);

// The brightness sent for a slider value: at least 5.
int screen_brightness_value(int value);

struct ScreenOutput {
  std::string output, title, current;
  std::vector<std::string> modes;
};
// The connected outputs with a current mode and modes, in the reply's order.
std::vector<ScreenOutput> screen_outputs(const JsonNode *list);

// "LAYOUT SIDE" of a layout reply with "external" and "layout"; false when
// there is no second screen.
bool screen_layout_text(const JsonNode *reply, std::string *text);
// The undo words of a layout change from the current layout text.
std::vector<std::string> screen_layout_undo(const std::string &current);
// The count-down's secondary text for n seconds left.
std::string screen_countdown_text(bool layout, int n);

// Seconds the keep-or-revert question waits.
constexpr int SCREEN_KEEP_SECONDS = 15;

GtkWidget *screen_page_new(SettingsWindow *win);
void screen_page_refresh(GtkWidget *page);
void screen_page_poll(GtkWidget *page);
