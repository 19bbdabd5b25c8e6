// The preferences window: its one record, the row widgets the pages share,
// the pages and the lists.
#pragma once

#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "store.h"

struct PrefsUi {
  GtkWidget *window = nullptr, *stack = nullptr;
  GtkWidget *message_bar = nullptr, *message_label = nullptr;
  GtkSizeGroup *low_labels = nullptr, *high_labels = nullptr;
  bool guard = false;  // set while the program itself moves a control
};
PrefsUi &prefs_ui();

// Row widgets. The control's dump kind is taken from its type unless set
// with control_kind.
GtkWidget *page_add(const char *name, const char *title);
GtkWidget *section_add(GtkWidget *page, const char *title);
GtkWidget *setting_row(GtkWidget *section, const char *title, const char *detail, GtkWidget *control);
// The box; its slider is control_scale(box).
GtkWidget *scale_row(const char *low, const char *high, double min, double max, double step, double value);
GtkWidget *control_scale(GtkWidget *scale_box);
GtkWidget *record_switch(const SettingRecord *rec);
GtkWidget *record_spin(const SettingRecord *rec, int min, int max, int step);
GtkWidget *command_button(const char *label, const char *line);
GtkWidget *choice_combo(const std::vector<std::string> &ids, const std::vector<std::string> &labels,
                        const std::string &current);
void container_clear(GtkWidget *container);
// A flat icon button carrying id; handler gets the button.
GtkWidget *list_button(const char *icon, const char *tooltip, const std::string &id, GCallback handler,
                       gpointer data);
const char *button_id(GtkWidget *button);
// A detail line under a section.
void page_note(GtkWidget *page, const char *text);
void control_kind(GtkWidget *control, const char *kind, GtkWidget *measured = nullptr);

// Moves a control without its handler writing.
void quiet_switch(GtkWidget *sw, bool on);
void quiet_value(GtkWidget *range_or_spin, double value);
// A switch's failed change undone after its handler (the switch sets its
// state when the handler returns).
void switch_revert(GtkWidget *sw, bool on);
// The message bar: shown after a failed write.
void prefs_write_failed(const std::string &path);

// Pages (pages.cc, lists.cc).
void panel_page_build();
void dock_page_build();
void apps_page_build();
void input_page_build();
void lock_page_build();
void windows_page_build();
void startup_page_build();
void shortcuts_page_build();
void appearance_page_build();
void memory_page_build();
void login_page_build();
// Whether a swatch button is the current accent (drawn with the ring).
bool appearance_swatch_ring(GtkWidget *swatch_button);
void favorites_section_build(GtkWidget *page);

bool program_on_path(const char *program);

// The test hook: the page shown, as lines on standard error.
void prefs_dump();
