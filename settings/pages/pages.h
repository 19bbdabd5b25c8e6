// The settings pages. Until a page's own widgets exist, it shows its title.
#pragma once

#include <string>
#include <vector>

#include "window.h"

// The least page: a padded page box whose content is the title as a big
// label; returns the page's top widget and puts the content box in *content.
GtkWidget *title_page_new(SettingsWindow *win, const char *title, GtkWidget **content);
// Refresh or poll of a page that has nothing to query yet.
void page_nothing(GtkWidget *page);
// The words as a null-terminated vector for the runner (borrowed from words).
std::vector<const char *> c_words(const std::vector<std::string> &words);

#define DORSA_PAGE(name) GtkWidget *name##_page_build(SettingsWindow *win);
DORSA_PAGE(bluetooth)
DORSA_PAGE(sound)
DORSA_PAGE(display)
DORSA_PAGE(power)
DORSA_PAGE(storage)
DORSA_PAGE(printer)
DORSA_PAGE(users)
DORSA_PAGE(lang)
DORSA_PAGE(time)
DORSA_PAGE(hardware)
#undef DORSA_PAGE
