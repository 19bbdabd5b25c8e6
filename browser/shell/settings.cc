// The settings record, its file ~/.config/velt/settings and about:settings.
#include "settings.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "debug.h"
#include "net.h"
#include "page.h"

// Keeps the process's one settings record, reads and writes it as a file of key=value lines and
// shows it as a form. shell_settings loads and applies the file on first use. Pairs from the file
// and from the form both pass through settings_parse_pair, which refuses a bad value and leaves
// its field alone. A submitted form is parsed into a copy, which replaces the live record, is
// applied and then written, and settings_page renders the page after that. N_ leaves a text as it
// is; page_tr translates it when the page is written.
#define N_(text) text

extern "C" {
// The "%s" marks the place of the search words, as take_search demands of a user's own URL.
const char settings_default_search[] = "https://lite.duckduckgo.com/lite/?q=%s";

// Colours are named once as variables, so the dark scheme only has to redefine those.
const char settings_style[] =
    "<style>"
    ":root{--bg:#f4f6f8;--card:#fff;--text:#2c3e50;--muted:#7f8c8d;--line:#d5dde3;--accent:#e74c3c}"
    "@media (prefers-color-scheme:dark){:root{--bg:#141414;--card:#1e1e1e;--text:#e0e0e0;--muted:#8a8a8a;"
    "--line:#333}}"
    "body{margin:0;background:var(--bg);color:var(--text);font:15px/1.5 sans-serif}"
    "main{max-width:40em;margin:0 auto;padding:1em}"
    "section{background:var(--card);border:1px solid var(--line);border-radius:8px;padding:0 1em;margin:1em "
    "0}"
    "label{display:block;margin:.5em 0}"
    "label.opt{display:inline;margin-right:1em}"
    "input[type=text],input[type=password]{box-sizing:border-box;width:100%;padding:4px;"
    "border:1px solid var(--line);border-radius:4px}"
    ".hint{color:var(--muted);font-size:.9em}"
    "button{border-radius:4px;padding:4px 12px}"
    "button.go{background:var(--accent);color:#fff;border:0}"
    ".said{background:var(--accent);color:#fff;border-radius:6px;padding:.5em 1em}"
    ".said.ok{background:#27ae60}"
    "code{font-size:.9em;overflow-wrap:anywhere}"
    "</style>";
}

namespace {

// What holds before the file is read. settings_load overwrites only fields with a valid line in
// the file, so these values remain for the others.
ShellSettings live = {"", "", "", 1, 1, 0, 100, 1, 60, 1024};
// Set by the first shell_settings call; until then settings_get has no record to give.
bool loaded;

// Values and labels of the radio groups, in index order.
struct Choice {
  const char *value, *label;
};
// The record stores the index, so the order matters: shell_settings_dark takes 0 for the system's
// choice and 2 for dark.
const Choice color_choices[] = {
    {"system", N_("As the system's")}, {"light", N_("Light")}, {"dark", N_("Dark")}};
// The order must match policy_of_cookies in settings_apply, which is indexed by the same number.
const Choice cookie_choices[] = {
    {"all", N_("All")}, {"no-third-party", N_("No third-party")}, {"none", N_("None")}};

bool starts(const char *text, const char *prefix) {
  return strncmp(text, prefix, strlen(prefix)) == 0;
}

bool starts_any(const char *text, std::initializer_list<const char *> prefixes) {
  for (const char *p : prefixes)
    if (starts(text, p)) return true;
  return false;
}

// Takes at most 1023 bytes, which leaves room for the NUL. A longer text is refused as a whole
// rather than cut, as half a URL or path would mean something else.
int take_text(char field[1024], const char *value) {
  if (strlen(value) >= 1024) return -1;
  snprintf(field, 1024, "%s", value);
  return 0;
}

// Empty is valid and means that no start page is set; otherwise the text must begin with one of
// these prefixes, in lower case.
int take_home(ShellSettings *s, const char *v) {
  if (*v && !starts_any(v, {"https://", "http://", "file:///", "about:"})) return -1;
  return take_text(s->home, v);
}

int take_search(ShellSettings *s, const char *v) {
  if (*v) {
    const char *first = strstr(v, "%s");
    if (!starts_any(v, {"https://", "http://"}) || !first || strstr(first + 2, "%s") || strchr(v, '\n'))
      return -1;
  }
  return take_text(s->search, v);
}

// Empty or an absolute path; a relative one would depend on the folder the program was started in.
int take_downloads(ShellSettings *s, const char *v) {
  if (*v && *v != '/') return -1;
  return take_text(s->downloads, v);
}

// Only the texts "0" and "1" count; on others the field keeps its value.
int take_flag(uint32_t *field, const char *v) {
  if (strcmp(v, "0") != 0 && strcmp(v, "1") != 0) return -1;
  *field = v[0] == '1';
  return 0;
}

// Stores the index of the matching value, so a field set through here stays within 0 to 2 and can
// index the choice tables.
int take_choice(uint32_t *field, const Choice (&choices)[3], const char *v) {
  for (uint32_t i = 0; i < 3; ++i)
    if (strcmp(v, choices[i].value) == 0) {
      *field = i;
      return 0;
    }
  return -1;
}

int take_scripts(ShellSettings *s, const char *v) {
  return take_flag(&s->scripts, v);
}
int take_block(ShellSettings *s, const char *v) {
  return take_flag(&s->block, v);
}
int take_cookies(ShellSettings *s, const char *v) {
  return take_choice(&s->cookies, cookie_choices, v);
}
int take_colors(ShellSettings *s, const char *v) {
  return take_choice(&s->colors, color_choices, v);
}

// A whole number from low to high, digits only.
int take_number(uint32_t *field, const char *v, long low, long high) {
  char *end = nullptr;
  // strtol would skip blanks and accept a sign, so the first character must be a digit.
  if (!isdigit(static_cast<unsigned char>(*v))) return -1;
  errno = 0;
  long n = strtol(v, &end, 10);
  // "60s" fails on the rest after the number, and a number too big for a long fails on errno. The
  // range test also makes the cast to 32 bits lossless.
  if (*end || errno || n < low || n > high) return -1;
  *field = static_cast<uint32_t>(n);
  return 0;
}
int take_deadline(ShellSettings *s, const char *v) {
  return take_number(&s->deadline, v, 5, 3600);
}
int take_reserve(ShellSettings *s, const char *v) {
  return take_number(&s->reserve, v, 0, 1048576);
}

// Reads the leading number and ignores what follows, so "150%" gives 150. A text without a number
// gives 0, which is below the range and refused.
int take_zoom(ShellSettings *s, const char *v) {
  long zoom = strtol(v, nullptr, 10);
  if (zoom < 30 || zoom > 300) return -1;
  s->zoom = static_cast<uint32_t>(zoom);
  return 0;
}

// The keys of the file and the names of the form's fields in one table. A new setting needs a row
// here, and also its place in same_settings, write_settings and the page.
const struct {
  const char *key;
  int (*take)(ShellSettings *, const char *);
} accepted_pairs[] = {{"home", take_home},       {"search", take_search}, {"downloads", take_downloads},
                      {"scripts", take_scripts}, {"block", take_block},   {"cookies", take_cookies},
                      {"colors", take_colors},   {"zoom", take_zoom},     {"deadline", take_deadline},
                      {"reserve", take_reserve}};

// Compares field by field; a field left out here could change without settings_page reporting it.
bool same_settings(const ShellSettings &a, const ShellSettings &b) {
  return strcmp(a.home, b.home) == 0 && strcmp(a.search, b.search) == 0 &&
         strcmp(a.downloads, b.downloads) == 0 && a.scripts == b.scripts && a.cookies == b.cookies &&
         a.colors == b.colors && a.zoom == b.zoom && a.block == b.block &&
         a.deadline == b.deadline && a.reserve == b.reserve;
}

// Creates each folder above path, one by one.
void make_parents(const char *path) {
  std::string dir;
  for (const char *p = path; *p; ++p) {
    // At each "/" dir holds the path up to it: for "/home/u/.config/velt/settings" that is
    // "/home", "/home/u" and so on to "/home/u/.config/velt". The leading "/" is skipped, as dir
    // is still empty there. Results are ignored: a folder that exists is fine, and a real failure
    // shows when the file is opened.
    if (*p == '/' && p != path) mkdir(dir.c_str(), 0755);
    dir += *p;
  }
}

// Writes a second file beside the real one and renames it over that, so a failure on the way
// leaves the old settings whole. False when there is no path or a step fails.
bool write_settings() {
  // The longest path has 4095 characters; ".new" and the NUL bring that to 4100, which fits.
  char path[4096], fresh[4101];
  if (settings_path("settings", path) != 0) return false;
  make_parents(path);
  snprintf(fresh, sizeof fresh, "%s.new", path);
  FILE *f = fopen(fresh, "w");
  if (!f) return false;
  fprintf(
      f,
      "# Velt's settings, written by about:settings\nhome=%s\nsearch=%s\nscripts=%d\ncookies=%s\ncolors=%s\n"
      "zoom=%d\nblock=%d\ndownloads=%s\ndeadline=%d\nreserve=%d\n",
      live.home, live.search, static_cast<int>(live.scripts), cookie_choices[live.cookies].value,
      color_choices[live.colors].value, static_cast<int>(live.zoom), static_cast<int>(live.block),
      live.downloads, static_cast<int>(live.deadline), static_cast<int>(live.reserve));
  bool ok = !ferror(f);
  // Closing flushes the buffer, so a full disk may only show here. The file is closed even after
  // an earlier error.
  ok = fclose(f) == 0 && ok;
  if (ok && rename(fresh, path) == 0) return true;
  unlink(fresh);
  return false;
}

// The form's pairs, split at "&" and the first "=", both decoded.
std::vector<std::pair<std::string, std::string>> form_pairs(const char *body) {
  std::vector<std::pair<std::string, std::string>> pairs;
  std::string rest(body);
  // For "save=1&home=a" the parts start at 0 and 7; the last part has no "&" and ends at 13, and
  // start then becomes 14, past the size, which ends the loop.
  for (size_t start = 0; start <= rest.size();) {
    size_t end = rest.find('&', start);
    if (end == std::string::npos) end = rest.size();
    std::string part = rest.substr(start, end - start);
    size_t eq = part.find('=');
    std::string name = part.substr(0, eq), value = eq == std::string::npos ? "" : part.substr(eq + 1);
    settings_decode(name.data());
    settings_decode(value.data());
    // Decoding shortens the text in place but not the string's size, so the pair is built from
    // c_str, up to the new NUL.
    pairs.emplace_back(name.c_str(), value.c_str());
    start = end + 1;
  }
  return pairs;
}

// What the page reports after a submitted form. Without a message nothing is shown; ok picks the
// colour.
struct Said {
  const char *message = nullptr;  // an untranslated text
  bool ok = false;
};

// Touches only cookies and logins; the settings record and its file stay as they are.
Said clear_private_data() {
  velt_cookies_clear(0);
  net_auth_clear(0);
  debug(1, "settings: cookies and logins cleared");
  return {N_("The cookies and logins are cleared."), true};
}

// The new record counts for this process even when the file cannot be written; the message then
// tells of the failure. With invalid set, the valid fields are saved all the same.
Said save(const ShellSettings &work, bool invalid, int *changed) {
  *changed = !same_settings(work, live);
  // The comparison above needs the old record, and settings_apply below reads the new one, so this
  // stands between them.
  live = work;
  settings_apply();
  if (!write_settings()) return {N_("Could not write ~/.config/velt/settings."), false};
  debug(1, "settings saved");
  if (invalid) return {N_("Saved; what was not valid was left as it was."), false};
  return {N_("Saved."), true};
}

// Looks for the "save" and "clear" names first, since the treatment of the unticked boxes has to
// be settled before the values are read. With neither name nothing changes and no message is
// returned.
Said submit(const char *body, int *changed) {
  auto pairs = form_pairs(body);
  bool saving = false, clearing = false, invalid = false;
  for (const auto &[name, value] : pairs) {
    saving |= name == "save";
    clearing |= name == "clear";
  }
  // Parsed into a copy, so the live record changes only through save. A refused value leaves the
  // copy's field at its present value.
  ShellSettings work = live;
  if (saving) work.scripts = work.block = 0;  // unticked boxes are not submitted
  for (const auto &[name, value] : pairs)
    if (name != "save" && name != "clear" && settings_parse_pair(&work, name.c_str(), value.c_str()) != 0)
      invalid = true;
  // Clearing comes first: a form that carries both names clears the data and saves nothing.
  if (clearing) return clear_private_data();
  if (saving) return save(work, invalid, changed);
  return {};
}

// The value is escaped because it is the user's own text and stands inside quotes; the label has
// to be translated already and goes in as it is.
void text_field(NetBuf *p, const char *name, const char *label, const char *value, const char *placeholder) {
  page_text(p, "<p><label>");
  page_text(p, label);
  page_text(p, "<input type=text name=");
  page_text(p, name);
  page_text(p, " value=\"");
  page_escaped(p, value);
  page_text(p, "\" placeholder=\"");
  page_escaped(p, placeholder);
  page_text(p, "\"></label>");
}

// A ticked box sends the value 1, which take_flag expects; an unticked one sends nothing.
void checkbox(NetBuf *p, const char *name, const char *label, bool on) {
  page_text(p, "<label class=opt><input type=checkbox name=");
  page_text(p, name);
  page_text(p, " value=1");
  page_text(p, on ? " checked> " : "> ");
  page_text(p, label);
  page_text(p, "</label>");
}

// Submits the choice's text, not its index, so take_choice can read the form and the file alike.
// selected is the index from the record.
void radio_group(NetBuf *p, const char *name, const Choice (&choices)[3], uint32_t selected) {
  for (uint32_t i = 0; i < 3; ++i) {
    page_text(p, "<label class=opt><input type=radio name=");
    page_text(p, name);
    page_text(p, " value=");
    page_text(p, choices[i].value);
    page_text(p, i == selected ? " checked> " : "> ");
    page_text(p, page_tr(choices[i].label));
    page_text(p, "</label>");
  }
}

// Opens a section that the caller has to close. The title comes untranslated, marked with N_.
void section_start(NetBuf *p, const char *title) {
  page_text(p, "<section><h2>");
  page_text(p, page_tr(title));
  page_text(p, "</h2>");
}

void page_head(NetBuf *p, Said said) {
  page_text(p, "<!DOCTYPE html><html><head><meta charset=utf-8><title>");
  page_text(p, page_tr("Settings"));
  page_text(p, "</title>");
  page_text(p, settings_style);
  page_text(p, "</head><body><main><h1>");
  page_text(p, page_tr("Settings"));
  page_text(p, "</h1>");
  if (said.message) {
    page_text(p, said.ok ? "<p class=\"said ok\">" : "<p class=said>");
    page_text(p, page_tr(said.message));
    page_text(p, "</p>");
  }
  // This form stays open across the sections and is closed in page_tail. Its hidden field tells
  // submit that these are settings, which is needed to read missing boxes as unticked.
  page_text(p, "<form method=post action=\"about:settings\"><input type=hidden name=save value=1>");
}

// Shows the live values, so an empty field means that nothing is set, and the placeholder then
// shows the default in grey without submitting it.
void browsing_section(NetBuf *p) {
  section_start(p, N_("Browsing"));
  text_field(p, "home", page_tr("Start page"), live.home, "about:velt");
  text_field(p, "search", page_tr("Search with (a URL, %s for the words)"), live.search,
             settings_default_search);
  page_text(p, "</section>");
}

void pages_section(NetBuf *p) {
  section_start(p, N_("Pages"));
  page_text(p, "<p>");
  checkbox(p, "scripts", "JavaScript", live.scripts);
  page_text(p, "</p><p>");
  page_text(p, page_tr("Colours:"));
  page_text(p, " ");
  radio_group(p, "colors", color_choices, live.colors);
  page_text(p, "</p>");
  char zoom[16];
  snprintf(zoom, sizeof zoom, "%d", static_cast<int>(live.zoom));
  text_field(p, "zoom", page_tr("Zoom, in percent (30 to 300)"), zoom, "100");
  // The buffer is free again, as text_field has already written the zoom to the page.
  snprintf(zoom, sizeof zoom, "%d", static_cast<int>(live.deadline));
  text_field(p, "deadline", page_tr("Time a page may take to load, in seconds (5 to 3600)"), zoom, "60");
  page_text(p, "</section>");
}

// Shows VELT_BLOCK when it is set and not empty, else the path in the settings folder, else a
// general form when neither folder is known. The path is escaped, as it comes from the
// environment.
void block_list_path(NetBuf *p) {
  const char *env = getenv("VELT_BLOCK");
  char path[4096];
  if (env && *env)
    page_escaped(p, env);
  else if (settings_path("block.txt", path) == 0)
    page_escaped(p, path);
  else
    page_escaped(p, "~/.config/velt/block.txt");
}

void privacy_section(NetBuf *p) {
  section_start(p, N_("Privacy"));
  page_text(p, "<p>");
  page_text(p, page_tr("Cookies:"));
  page_text(p, " ");
  radio_group(p, "cookies", cookie_choices, live.cookies);
  page_text(p, "</p><p>");
  checkbox(p, "block", page_tr("Block the hosts of my list"), live.block);
  page_text(p, "</p><p class=hint>");
  page_text(p, page_tr("The list:"));
  page_text(p, " <code>");
  block_list_path(p);
  page_text(p, "</code>");
  page_text(p, page_tr(", a host a line."));
  page_text(p, "</p></section>");
}

// Writes the last section and closes the form that page_head opened. The clear button gets a
// second form without the hidden "save" field, so pressing it does not submit the settings.
void page_tail(NetBuf *p) {
  section_start(p, N_("Downloads"));
  text_field(p, "downloads", page_tr("Save files in"), live.downloads, "~/Downloads");
  char number[16];
  snprintf(number, sizeof number, "%d", static_cast<int>(live.reserve));
  text_field(p, "reserve", page_tr("Free space to keep, in MiB"), number, "1024");
  page_text(p, "</section><p><button class=go type=submit>");
  page_text(p, page_tr("Save"));
  page_text(
      p,
      "</button></p></form><form method=post action=\"about:settings\"><p><button type=submit name=clear "
      "value=1>");
  page_text(p, page_tr("Clear the cookies and logins"));
  page_text(p, "</button></p></form><p class=hint>");
  page_text(
      p, page_tr(
             "Scripts and cookies apply to the next pages; other windows take the settings when they open."));
  page_text(p, "</p></main></body></html>");
}

}  // namespace

extern "C" {

// The way to the record for code that needs the settings loaded; later calls only return the
// pointer.
ShellSettings *shell_settings(void) {
  if (!loaded) {
    // Set before the work, so a nested call during the load gets the record instead of starting
    // the load again.
    loaded = true;
    settings_load();
    settings_apply();
  }
  return &live;
}

// Never loads the file: null until shell_settings has run once.
ShellSettings *settings_get(void) {
  return loaded ? &live : nullptr;
}

// A choice of light or dark wins over the system's. Before the settings are loaded the system's
// answer is used, and no load is started.
int shell_settings_dark(void) {
  if (loaded && live.colors != 0) return live.colors == 2;
  return shell_system_dark();
}

// Ignores case and allows a query or fragment: "about:settings?x" matches, "about:settingsx" does
// not.
int settings_url(const char *url) {
  if (!url || strncasecmp(url, "about:settings", 14) != 0) return 0;
  char end = url[14];
  return end == '\0' || end == '?' || end == '#';
}

// Decodes form text in place, which works because the result is never longer than the input:
// "a+b%21" becomes "a b!". A "%" without two hex digits after it is kept as it is. The digit after
// next is only looked at when the first one is there, so reading stops at the NUL.
void settings_decode(char *text) {
  char *out = text;
  for (const char *in = text; *in; ++in) {
    if (*in == '+') {
      *out++ = ' ';
    } else if (*in == '%' && isxdigit(static_cast<unsigned char>(in[1])) &&
               isxdigit(static_cast<unsigned char>(in[2]))) {
      const char hex[3] = {in[1], in[2], '\0'};
      *out++ = static_cast<char>(strtol(hex, nullptr, 16));
      in += 2;
    } else {
      *out++ = *in;
    }
  }
  *out = '\0';
}

// Returns the taker's result: 0 when the value was stored, -1 when it was refused. An unknown key
// is refused, too.
int settings_parse_pair(ShellSettings *settings, const char *key, const char *value) {
  for (const auto &pair : accepted_pairs)
    if (strcmp(key, pair.key) == 0) return pair.take(settings, value);
  return -1;
}

// XDG_CONFIG_HOME counts only as an absolute path; otherwise HOME is used. Returns -1 without
// touching out when neither helps.
int settings_path(const char *name, char out[4096]) {
  const char *xdg = getenv("XDG_CONFIG_HOME"), *home = getenv("HOME");
  if (xdg && xdg[0] == '/')
    snprintf(out, 4096, "%s/velt/%s", xdg, name);
  else if (home && *home)
    snprintf(out, 4096, "%s/.config/velt/%s", home, name);
  else
    return -1;
  return 0;
}

// Reads straight into the live record, line by line, so a missing file or a bad line leaves the
// earlier values in place. When a key appears twice, the last valid line wins. It does not put the
// values into effect; settings_apply does.
void settings_load(void) {
  char path[4096];
  if (settings_path("settings", path) != 0) return;
  FILE *f = fopen(path, "r");
  if (!f) return;
  char line[2048];
  while (fgets(line, sizeof line, f)) {
    line[strcspn(line, "\r\n")] = '\0';
    // Only the first "=" splits the line, so a value such as a search URL may contain more of
    // them.
    char *eq = strchr(line, '=');
    if (line[0] == '#' || !eq) continue;
    *eq = '\0';
    if (settings_parse_pair(&live, line, eq + 1) != 0) debug(1, "settings: %s=%s left out", line, eq + 1);
  }
  fclose(f);
}

void settings_apply(void) {
  // Translates the index in cookie_choices to the policy number: all gives 1, no third-party 0,
  // none 2.
  static const uint32_t policy_of_cookies[] = {1, 0, 2};
  velt_cookies_policy(policy_of_cookies[live.cookies]);
  net_blocking(static_cast<int>(live.block));
  net_limits(static_cast<int>(live.deadline), 0, 0);
  // MiB to bytes: 1024 becomes 1073741824. Widened before the shift, because the top value of
  // 1048576 MiB needs more than 32 bits.
  net_download_reserve(static_cast<long long>(live.reserve) << 20);
}

// A null body only shows the page; otherwise the form is taken first, so that the page shows the
// new values. *changed becomes 1 only when a save altered the record, and changed itself may be
// null. The page's text is handed to the caller.
char *settings_page(const char *body, int *changed) {
  int dummy;
  if (!changed) changed = &dummy;
  *changed = 0;
  Said said;
  if (body) said = submit(body, changed);
  NetBuf page{};
  // The five parts only fit together in this order, as the form opened in the head is closed in
  // the tail.
  page_head(&page, said);
  browsing_section(&page);
  pages_section(&page);
  privacy_section(&page);
  page_tail(&page);
  return page.data;
}

}  // extern "C"
