// Building blocks of the settings pages: style sheet, padded pages, framed
// lists of rows, a delayed percent slider, linked choice buttons and the
// modal dialogs. Main thread only.
#pragma once

#include <gtk/gtk.h>

// The program's style sheet for the default screen, priority 600.
void load_app_css();
// The rules of that sheet, in order.
const char *app_css_text();

// A scrolled window (stored in *outer, the page's top widget) holding a
// vertical "page" box, which is returned for the content.
GtkWidget *page_box_new(GtkWidget **outer);
GtkWidget *wrap_label_new(const char *text, bool big);
GtkWidget *section_label_add(GtkWidget *box, const char *text);
// A frame holding a list box without selection, appended to box; returns the list.
GtkWidget *framed_list_add(GtkWidget *box);
void container_clear(GtkWidget *container);
// A shown list-box row: icon, title over a dim subtitle, end widget.
GtkWidget *list_row_new(const char *icon, const char *title, const char *subtitle, GtkWidget *end);

typedef void (*PercentCallback)(int value, void *data);
// A 0..100 scale by 5; the page hears a user's change once, 300 ms after the last move.
GtkWidget *percent_slider_new(PercentCallback callback, void *data);
// Sets the value without reporting it; does nothing while a change is pending.
void percent_slider_set(GtkWidget *slider, int value);
// Delay between the last move and the report.
constexpr guint PERCENT_SLIDER_DELAY_MS = 300;

typedef void (*ChoiceCallback)(const char *id, void *data);
// A "linked" box of toggle buttons; ids ends with null, labels has as many.
GtkWidget *choice_buttons_new(const char *const *ids, const char *const *labels, ChoiceCallback callback,
                              void *data);
// Makes the button of id the only active one (none for null or an unknown id); reports nothing.
void choice_buttons_set(GtkWidget *box, const char *id);

// The dialog's content area with the border and 8 pixels between children.
GtkWidget *dialog_content_box(GtkWidget *dialog, int border);

// The entered text (g_free; "" for OK on an empty entry), or null.
char *entry_dialog_run(GtkWindow *parent, const char *title, const char *label, const char *initial,
                       bool hidden);
char *secret_entry_dialog_run(GtkWindow *parent, const char *title, const char *label);
char *text_entry_dialog_run(GtkWindow *parent, const char *title, const char *label, const char *initial);
// The chosen id (g_free), or null.
char *chooser_dialog_run(GtkWindow *parent, const char *title, const char *const *ids,
                         const char *const *labels, int count, const char *current);
// true only when the action button ends the dialog; "Cancel" is the default.
bool confirm_dialog_run(GtkWindow *parent, const char *primary, const char *secondary, const char *action,
                        bool destructive);
