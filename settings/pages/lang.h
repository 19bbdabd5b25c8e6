// The language and keyboard page: readable locale names, the keyboard
// label and chooser rules as pure functions, and the page's operations.
#pragma once

#include <string>

#include "json.h"
#include "window.h"

// "Native (Country)", the native name alone without a country part, or the
// code itself when its language is not known.
std::string locale_display_name(const char *code);
// The code cut before its first full stop or at sign.
std::string locale_language_code(const char *lang);
// The entry of list (an array of {"code","description"}) whose code is code, or null.
const JsonNode *keyboard_entry_find(const JsonNode *list, const char *code);
// A description translated through xkeyboard-config; an empty one gives the
// fallback, and a missing fallback "Unknown".
std::string keyboard_label_text(const char *description, const char *fallback);
// The chooser's current id: the layout, or "layout:variant" when the list
// holds that combined code.
std::string keyboard_current_id(const char *layout, const char *variant, const JsonNode *list);

GtkWidget *language_page_new(SettingsWindow *win);
void language_page_refresh(GtkWidget *page);
