// The accounts page: the password checks as a pure function, and the page's operations.
#pragma once

#include <string>

#include "window.h"

// The complaint about the two typed passwords, or "" when they are accepted.
std::string password_complaint(const char *first, const char *second);
// Overwrites the text with zeros.
void secret_wipe(char *secret);
// Wipes the text, then frees it; accepts null.
void secret_free(char *secret);

GtkWidget *accounts_page_new(SettingsWindow *win);
void accounts_page_refresh(GtkWidget *page);
