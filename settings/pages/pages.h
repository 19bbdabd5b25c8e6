// Helpers shared by the settings pages.
#pragma once

#include <string>
#include <vector>

#include "text_printf.h"
#include "window.h"

// The header of a status page: a 16-pixel row of the icon at dialog size and
// a centred column (4 pixels) of a big title over an empty dim subtitle,
// taking the free width (without the subtitle when with_subtitle is false).
// The end widget goes in by the caller.
struct PageHeader {
  GtkWidget *box, *icon, *title, *subtitle;
};
PageHeader page_header_new(const char *icon, const char *title, bool with_subtitle = true);
// Shows a widget and keeps later calls that show all children away from it.
void show_alone(GtkWidget *widget, bool visible);
// A shown, non-activatable text row.
GtkWidget *text_row_new(const char *text, GtkWidget *end);
// The member's text when it is a non-empty string, else null.
const char *json_text(const JsonNode *node, const char *key);
// Shows and starts the spinner, or stops and hides it.
void spinner_run(GtkWidget *spinner, bool running);
// A button whose "clicked" calls clicked with data.
GtkWidget *button_with_handler(const char *label, GCallback clicked, void *data);
// Whether the node is an array.
bool json_is_array(const JsonNode *node);

// The words as a null-terminated vector for the runner (borrowed from words).
std::vector<const char *> c_words(const std::vector<std::string> &words);
