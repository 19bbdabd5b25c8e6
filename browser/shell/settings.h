// The browser's user settings, shared by every shell of the process, and
// the page about:settings that edits them.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ShellSettings {
  char home[1024];       // empty: the shell's own start page
  char search[1024];     // one "%s" for the words; empty: the default search URL
  char downloads[1024];  // empty: the default folder
  uint32_t scripts;
  uint32_t cookies;  // 0 all, 1 no-third-party, 2 none
  uint32_t colors;   // 0 system, 1 light, 2 dark
  uint32_t zoom;     // percent, 30 to 300
  uint32_t block;    // block the hosts of the user's list
  uint32_t deadline;  // seconds a fetch may take, 5 to 3600
  uint32_t reserve;   // MiB of free space a download leaves, 0 to 1048576
} ShellSettings;

// What an empty search setting stands for.
extern const char settings_default_search[];
// The <style> element of the built-in pages.
extern const char settings_style[];

// Loads and applies the file on the first call; the live record.
ShellSettings *shell_settings(void);
// The live record once loaded, else NULL.
ShellSettings *settings_get(void);
// The colours setting, or the desktop's preference for "system".
int shell_settings_dark(void);
int settings_url(const char *url);
// Decodes form text in place ("+" a space, "%" and two hex digits a byte).
void settings_decode(char *text);
// 0 when the pair is accepted into settings, -1 when refused.
int settings_parse_pair(ShellSettings *settings, const char *key, const char *value);
void settings_load(void);
void settings_apply(void);
// "%s/velt/%s" in the configuration directory into 4096 bytes; -1 without one.
int settings_path(const char *name, char out[4096]);
// Handles a submitted form (body or NULL) and returns the page (caller frees).
char *settings_page(const char *body, int *changed);

// The desktop's dark preference: GTK_THEME, else the GTK settings files.
int shell_system_dark(void);

#ifdef __cplusplus
}
#endif
