// The settings: accepted pairs, form decoding, the page as the user gets it,
// and (in settings_probe, one process each) the file, saving and clearing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "files.h"
#include "harness.h"
#include "page.h"
#include "settings.h"

using namespace harness;

namespace {

// --- the page, assembled from its published strings ---

std::string text_field(const std::string &name, const std::string &label, const std::string &value,
                       const std::string &placeholder) {
  // The paragraph is left open because HTML closes it at the next block element. Pages are
  // compared byte for byte, so a tidy closing tag here would fail every whole-page check.
  return "<p><label>" + label + "<input type=text name=" + name + " value=\"" + value + "\" placeholder=\"" +
         placeholder + "\"></label>";
}

// Attributes go unquoted, and the text after the tag starts with one space whether the box is
// ticked or not. With on set, name "block" gives "name=block value=1 checked> Block the hosts of
// my list".
std::string checkbox(const std::string &name, const std::string &label, bool on) {
  return "<label class=opt><input type=checkbox name=" + name + " value=1" + (on ? " checked> " : "> ") +
         label + "</label>";
}

// The row's position doubles as the number kept in ShellSettings, so the order of the rows
// matters: cookies=1 ticks "no-third-party", the second row. An index past the last row would
// leave all of them unticked.
std::string radios(const std::string &name, const std::vector<std::pair<std::string, std::string>> &rows,
                   unsigned selected) {
  std::string out;
  for (unsigned i = 0; i < rows.size(); ++i)
    out += "<label class=opt><input type=radio name=" + name + " value=" + rows[i].first +
           (i == selected ? " checked> " : "> ") + rows[i].second + "</label>";
  return out;
}

// The initial values are those of a page with no settings stored, so a test changes only the
// fields its case touches. Empty home, search and downloads are right: the user then sees the
// placeholder, not a value. The strings are pasted in as they are, so a test must supply them
// already escaped for HTML.
struct Shown {
  std::string said, home, search, zoom = "100", downloads, block_path = "~/.config/velt/block.txt";
  std::string deadline = "60", reserve = "1024";
  bool scripts = true, block = true;
  unsigned colors = 0, cookies = 1;
};

// Builds the whole document, so a test catches a change anywhere in it and not only in the field
// it is about. The message in s.said stands straight after the heading and is empty when nothing
// was submitted.
std::string expected_page(const Shown &s) {
  std::string page = "<!DOCTYPE html><html><head><meta charset=utf-8><title>Settings</title>" +
                     std::string(settings_style) + "</head><body><main><h1>Settings</h1>" + s.said;
  page += "<form method=post action=\"about:settings\"><input type=hidden name=save value=1>";
  page += "<section><h2>Browsing</h2>" + text_field("home", "Start page", s.home, "about:velt") +
          text_field("search", "Search with (a URL, %s for the words)", s.search, settings_default_search) +
          "</section>";
  page += "<section><h2>Pages</h2><p>" + checkbox("scripts", "JavaScript", s.scripts) + "</p><p>Colours: " +
          radios("colors", {{"system", "As the system's"}, {"light", "Light"}, {"dark", "Dark"}}, s.colors) +
          "</p>" + text_field("zoom", "Zoom, in percent (30 to 300)", s.zoom, "100") +
          text_field("deadline", "Time a page may take to load, in seconds (5 to 3600)", s.deadline, "60") +
          "</section>";
  page +=
      "<section><h2>Privacy</h2><p>Cookies: " +
      radios("cookies", {{"all", "All"}, {"no-third-party", "No third-party"}, {"none", "None"}}, s.cookies) +
      "</p><p>" + checkbox("block", "Block the hosts of my list", s.block) +
      "</p><p class=hint>The list: <code>" + s.block_path + "</code>, a host a line.</p></section>";
  page += "<section><h2>Downloads</h2>" +
          text_field("downloads", "Save files in", s.downloads, "~/Downloads") +
          text_field("reserve", "Free space to keep, in MiB", s.reserve, "1024") + "</section>";
  page += "<p><button class=go type=submit>Save</button></p></form>";
  // Clearing has a form of its own, so its button sends clear=1 without the hidden save field and
  // without the values typed above.
  page +=
      "<form method=post action=\"about:settings\"><p><button type=submit name=clear value=1>Clear the "
      "cookies "
      "and logins</button></p></form><p class=hint>Scripts and cookies apply to the next pages; other "
      "windows take "
      "the settings when they open.</p></main></body></html>";
  return page;
}

// Sets or removes a variable of this process for one scope.
struct EnvVar {
  std::string name;
  // Empty optional means the variable did not exist, which differs from existing with an empty
  // value; the destructor needs the difference to choose between setenv and unsetenv.
  std::optional<std::string> old;
  // A null value removes the variable. The old value is copied into a string first, since the
  // pointer from getenv need not survive the setenv that follows.
  EnvVar(const std::string &n, const char *value) : name(n) {
    if (const char *v = getenv(n.c_str())) old = v;
    value ? setenv(n.c_str(), value, 1) : unsetenv(n.c_str());
  }
  // Objects on the same variable may be nested: they are destroyed in reverse order, so the inner
  // one puts back the outer one's value and the outer one puts back the original.
  ~EnvVar() { old ? setenv(name.c_str(), old->c_str(), 1) : unsetenv(name.c_str()); }
};

// Takes over the malloc'ed page, copies it and frees it, so tests can compare plain strings. A
// null body asks for the page without a submission, and changed may be null where the test has no
// use for it.
std::string page_of(const char *body, int *changed) {
  char *page = settings_page(body, changed);
  std::string s = page;
  free(page);
  return s;
}

// --- one process per case ---

Env probe_env(const TempHome &home) {
  // Starts from the caller's environment but takes out what would outrank the files in the
  // temporary home: VELT_BLOCK decides the list's path and GTK_THEME the dark preference. A test
  // that wants one of them sets it again afterwards.
  return Env::inherit().merge(home.env()).unset("VELT_BLOCK").unset("GTK_THEME").set("LANGUAGE", "C");
}

// Every call is a new process and so reads the settings file afresh. Two calls with the same home
// therefore show what the first one left on disk, not what it had in memory.
RunResult probe(const std::vector<std::string> &args, const Env &env) {
  std::vector<std::string> argv = {SETTINGS_PROBE};
  argv.insert(argv.end(), args.begin(), args.end());
  RunOptions o;
  o.env = env;
  return run_program(argv, o);
}

// The probe sets changed to -1 before each submission, so -1 here would mean that settings_page
// left it untouched.
struct Answer {
  int changed;
  std::string page;
};

// The probe's pages ("changed N", the page, "--") and the final settings.
std::vector<Answer> answers(const std::string &out, std::string *rest = nullptr) {
  std::vector<Answer> list;
  size_t at = 0;
  // For "changed 1\nP\n--\n" nl is 9 and end is 11: the number is the one character at 8, the page
  // the one at 10, and the next answer starts at 15. The position never passes the end of the
  // output, where compare would throw.
  while (out.compare(at, 8, "changed ") == 0) {
    size_t nl = out.find('\n', at), end = out.find("\n--\n", nl);
    // Output cut short, as after a crash of the probe, ends the list here, before stoi or substr
    // see a bad position. Tests then fail on the number of answers.
    if (nl == std::string::npos || end == std::string::npos) break;
    list.push_back({std::stoi(out.substr(at + 8, nl - at - 8)), out.substr(nl + 1, end - nl - 1)});
    at = end + 4;
  }
  // What follows the last page is the final settings line of "page" or the login line of "logins".
  if (rest) *rest = out.substr(at);
  return list;
}

const char *const file_header = "# Velt's settings, written by about:settings\n";

}  // namespace

// The capacity is twice the bytes needed, ending zero included: 2 * (10 + 1) = 22, then 2 * (30 +
// 1) = 62. Adding nothing needs 11 bytes and so leaves 22 alone. The escaped text has 34 bytes,
// which makes 65 with the zero and forces one more growth, this time from page_escaped.
TEST(PageBuffer, GrowsToTwiceTheNeedAndEscapes) {
  NetBuf b{};
  page_add(&b, "0123456789", 10);
  EXPECT_EQ(b.cap, 22u);
  page_add(&b, "", 0);
  EXPECT_EQ(b.cap, 22u);
  page_add(&b, "abcdefghijabcdefghij", 20);
  EXPECT_EQ(b.cap, 62u);
  page_escaped(&b, "<a href=\"x&y\">");
  EXPECT_STREQ(b.data, "0123456789abcdefghijabcdefghij&lt;a href=&quot;x&amp;y&quot;&gt;");
  EXPECT_EQ(b.len, strlen(b.data));
  netbuf_free(&b);
}

// Some pairs of cases show rules that are easy to break. Zoom reads leading digits and ignores
// what follows, so "150x" is 150, while deadline refuses "60s". A search address needs %s exactly
// once. Keys and words are matched with their case, and 1023 bytes is the longest home accepted.
TEST(Settings, AcceptedPairs) {
  std::string long_home = "https://" + std::string(1015, 'a');  // 1023 bytes
  struct {
    std::string key, value;
    int want;
  } cases[] = {
      {"home", "", 0},
      {"home", "https://a.test/", 0},
      {"home", "http://a.test", 0},
      {"home", "file:///tmp/x.html", 0},
      {"home", "about:velt", 0},
      {"home", "javascript:x", -1},
      {"home", "ftp://h", -1},
      {"home", "file://h/x", -1},
      {"home", long_home, 0},
      {"home", long_home + "b", -1},
      {"Home", "https://a.test/", -1},
      {"search", "", 0},
      {"search", "http://s/?q=%s", 0},
      {"search", "https://s/?q=%s&p=%s", -1},
      {"search", "https://s/", -1},
      {"search", "ftp://s/?q=%s", -1},
      {"search", "https://s/?q=%s\n", -1},
      {"downloads", "/tmp/d", 0},
      {"downloads", "", 0},
      {"downloads", "d", -1},
      {"scripts", "0", 0},
      {"scripts", "1", 0},
      {"scripts", "2", -1},
      {"block", "", -1},
      {"block", "01", -1},
      {"cookies", "none", 0},
      {"cookies", "None", -1},
      {"colors", "dark", 0},
      {"colors", "black", -1},
      {"zoom", "30", 0},
      {"zoom", "300", 0},
      {"zoom", "29", -1},
      {"zoom", "301", -1},
      {"zoom", "150x", 0},
      {"zoom", "x150", -1},
      {"zoom", "99999999999999999999", -1},
      {"deadline", "5", 0},
      {"deadline", "3600", 0},
      {"deadline", "4", -1},
      {"deadline", "60s", -1},
      {"deadline", "-60", -1},
      {"reserve", "0", 0},
      {"reserve", "1048576", 0},
      {"reserve", "1048577", -1},
      {"reserve", "", -1},
      {"other", "1", -1},
  };
  for (auto &c : cases) {
    // A fresh, zeroed struct for each case, so that no result leans on the pair parsed before it.
    ShellSettings s{};
    EXPECT_EQ(settings_parse_pair(&s, c.key.c_str(), c.value.c_str()), c.want) << c.key << "=" << c.value;
  }
  // Now one struct takes several pairs, to see the stored numbers: words become their position in
  // the list of choices, so "none" is 2 and "light" is 1.
  ShellSettings s{};
  settings_parse_pair(&s, "zoom", "150x");
  settings_parse_pair(&s, "cookies", "none");
  settings_parse_pair(&s, "colors", "light");
  settings_parse_pair(&s, "scripts", "1");
  settings_parse_pair(&s, "home", "about:blank");
  EXPECT_EQ(s.zoom, 150u);
  EXPECT_EQ(s.cookies, 2u);
  EXPECT_EQ(s.colors, 1u);
  EXPECT_EQ(s.scripts, 1u);
  EXPECT_STREQ(s.home, "about:blank");
  EXPECT_EQ(settings_parse_pair(&s, "zoom", "301"), -1);
  EXPECT_EQ(s.zoom, 150u);  // a refused value leaves the field alone
}

TEST(Settings, FormDecodingAndAddress) {
  struct {
    const char *in, *out;
  } decode[] = {{"a+b", "a b"},   {"%41%2f%2F", "A//"}, {"%4", "%4"},
                {"%zz%", "%zz%"}, {"100%25", "100%"},   {"", ""}};
  for (auto &d : decode) {
    // settings_decode works in place, so each literal is copied to writable memory first. Decoding
    // never lengthens the text: an escape shrinks from three bytes to one, and a broken one such
    // as "%4" or "%zz" stays as it is.
    std::string text = d.in;
    settings_decode(text.data());
    EXPECT_STREQ(text.c_str(), d.out) << d.in;
  }
  // The address must end after "settings" or go on with ? or #, which is why "about:settingsx" is
  // refused. Case does not count.
  struct {
    const char *url;
    int want;
  } urls[] = {{"about:settings", 1},       {"ABOUT:Settings", 1},  {"about:settings?x", 1},
              {"about:settings#a", 1},     {"about:settingsx", 0}, {"about:setting", 0},
              {"http://about:settings", 0}};
  for (auto &u : urls) EXPECT_EQ(settings_url(u.url), u.want) << u.url;
}

TEST(Settings, PageOfTheDefaults) {
  // The path holds all four characters that need escaping in HTML, so the page also proves that a
  // variable's value cannot break out of its markup.
  EnvVar block("VELT_BLOCK", "/tmp/a&b \"<list>\".txt");
  int changed = -1;
  Shown s;
  s.block_path = "/tmp/a&amp;b &quot;&lt;list&gt;&quot;.txt";
  EXPECT_EQ(page_of(nullptr, &changed), expected_page(s));
  // Started at -1, so a 0 shows that the call wrote it.
  EXPECT_EQ(changed, 0);
  // Neither save nor clear: no message, nothing taken.
  EXPECT_EQ(page_of("zoom=50&home=https%3A%2F%2Fx.test", &changed), expected_page(s));
  EXPECT_EQ(changed, 0);
}

// The path is worked out again on every call, so changing the environment between calls is enough.
// The variables stay set to the end of the test and add up: an empty VELT_BLOCK counts as unset, a
// relative XDG_CONFIG_HOME gives way to HOME, and without HOME the path keeps a literal "~".
TEST(Settings, BlockListPathWithoutVariable) {
  EnvVar block("VELT_BLOCK", "");
  EnvVar xdg("XDG_CONFIG_HOME", "/cfg");
  EXPECT_NE(page_of(nullptr, nullptr).find("<code>/cfg/velt/block.txt</code>"), std::string::npos);
  EnvVar relative("XDG_CONFIG_HOME", "cfg");
  EnvVar home("HOME", "/home/u");
  EXPECT_NE(page_of(nullptr, nullptr).find("<code>/home/u/.config/velt/block.txt</code>"), std::string::npos);
  EnvVar no_home("HOME", nullptr);
  EXPECT_NE(page_of(nullptr, nullptr).find("<code>~/.config/velt/block.txt</code>"), std::string::npos);
}

TEST(SettingsFile, SavingWritesTheFileOnceChanged) {
  TempHome home;
  // The same body is submitted twice in one process. The second time the values already match, so
  // changed is 0, yet the user still reads "Saved."
  const char *body = "save=1&home=https%3A%2F%2Fa.test&zoom=120";
  RunResult r = probe({"page", body, body}, probe_env(home).set("VELT_DEBUG", "1"));
  ASSERT_TRUE(r.exited(0)) << r.err;
  auto got = answers(r.out);
  ASSERT_EQ(got.size(), 2u) << r.out;
  Shown saved;
  saved.said = "<p class=\"said ok\">Saved.</p>";
  saved.home = "https://a.test";
  saved.zoom = "120";
  saved.scripts = saved.block = false;  // unticked boxes
  saved.block_path = home.config() + "/velt/block.txt";
  EXPECT_EQ(got[0].changed, 1);
  EXPECT_EQ(got[0].page, expected_page(saved));
  EXPECT_EQ(got[1].changed, 0);
  EXPECT_EQ(got[1].page, expected_page(saved));
  EXPECT_NE(r.err.find(" settings saved\n"), std::string::npos) << r.err;
  // The whole file is compared, so the order of the keys counts too. Fields the form did not send,
  // such as cookies and deadline, are written with their defaults.
  EXPECT_EQ(read_file(home.config() + "/velt/settings").value_or("(none)"),
            std::string(file_header) +
                "home=https://"
                "a.test\nsearch=\nscripts=0\ncookies=no-third-party\ncolors=system\nzoom=120\nblock=0\n"
                "downloads=\ndeadline=60\nreserve=1024\n");
  struct stat st;
  ASSERT_EQ(stat((home.config() + "/velt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  // The new file is written beside the old one and renamed over it; after a good save nothing may
  // be left under the temporary name.
  EXPECT_NE(stat((home.config() + "/velt/settings.new").c_str(), &st), 0);

  // A refused pair leaves its field as it was; the rest is saved.
  RunResult partly = probe({"page", "save=1&zoom=20&scripts=1&colors=dark"}, probe_env(home));
  auto second = answers(partly.out);
  ASSERT_EQ(second.size(), 1u) << partly.out;
  EXPECT_EQ(second[0].changed, 1);
  EXPECT_NE(second[0].page.find("<p class=said>Saved; what was not valid was left as it was.</p>"),
            std::string::npos);
  // A missing text or radio field keeps its value, as home does here, but a missing checkbox means
  // unticked, so block is 0. The zoom of 20 is below 30 and leaves the 120 of the first save.
  EXPECT_EQ(
      read_file(home.config() + "/velt/settings").value_or("(none)"),
      std::string(file_header) +
          "home=https://a.test\nsearch=\nscripts=1\ncookies=no-third-party\ncolors=dark\nzoom=120\nblock=0\n"
          "downloads=\ndeadline=60\nreserve=1024\n");
}

// A null in logged means that no line may be reported as left out. Comments and lines without "="
// are passed over silently, and a carriage return before the line end is dropped. A line splits at
// its first "=", so "zoom=60=x" has the value "60=x", from which zoom takes 60.
TEST(SettingsFile, LoadTakesAcceptedLinesAndLogsTheRest) {
  struct {
    const char *file, *shown, *logged;
  } cases[] = {
      {"zoom=301\n", "zoom=100", "settings: zoom=301 left out"},
      {"zoom=150x\n", "zoom=150", nullptr},
      {"search=https://s/?q=%s&r=%s\n", "search=\n", "settings: search=https://s/?q=%s&r=%s left out"},
      {"search=http://s/?q=%s\r\n", "search=http://s/?q=%s\n", nullptr},
      {"home=javascript:x\n", "home=\n", "settings: home=javascript:x left out"},
      {"home=ftp://h\n", "home=\n", "settings: home=ftp://h left out"},
      {"# zoom=50\nnothing here\ncolors=dark\r\nzoom=60=x\n", "colors=2 zoom=60", nullptr},
      {"colors=dark\n", "dark 1", nullptr},
      {"downloads=/tmp/d\nscripts=0\nblock=0\ncookies=all\n", "downloads=/tmp/d\nscripts=0 cookies=0",
       nullptr},
  };
  for (auto &c : cases) {
    TempHome home;
    home.write(".config/velt/settings", c.file);
    // The log lines are looked for on standard error, so the probe runs with VELT_DEBUG on.
    RunResult r = probe({"show"}, probe_env(home).set("VELT_DEBUG", "1"));
    ASSERT_TRUE(r.exited(0)) << r.err;
    EXPECT_NE(r.out.find(c.shown), std::string::npos) << c.file << "\n" << r.out;
    if (c.logged)
      EXPECT_NE(r.err.find(c.logged), std::string::npos) << c.file << "\n" << r.err;
    else
      EXPECT_EQ(r.err.find("left out"), std::string::npos) << c.file << "\n" << r.err;
  }
}

// Saving and loading must turn a relative folder down in the same way. If only one did, the second
// process would not find the zoom that the first one stored.
TEST(SettingsFile, RelativeConfigHomeMeansHome) {
  TempHome home;
  Env env = probe_env(home).set("XDG_CONFIG_HOME", "relative/config");
  RunResult saved = probe({"page", "save=1&scripts=1&block=1&zoom=90"}, env);
  ASSERT_TRUE(saved.exited(0)) << saved.err;
  EXPECT_NE(read_file(home.home() + "/.config/velt/settings").value_or("").find("\nzoom=90\n"),
            std::string::npos);
  RunResult shown = probe({"show"}, env);
  EXPECT_NE(shown.out.find("zoom=90"), std::string::npos) << shown.out;
}

TEST(SettingsFile, FailedWritesKeepTheNewValuesLive) {
  const std::string failed = "<p class=said>Could not write ~/.config/velt/settings.</p>";
  TempHome home;
  // The file's place is taken by a folder: the rename fails and the ".new" file goes.
  home.write(".config/velt/settings/keep", "x");
  RunResult r = probe({"page", "save=1&scripts=1&zoom=150"}, probe_env(home));
  auto got = answers(r.out);
  ASSERT_EQ(got.size(), 1u) << r.out << r.err;
  EXPECT_NE(got[0].page.find(failed), std::string::npos);
  // The values count as changed although the file could not be written: they hold for the rest of
  // this process, as the final settings line shows.
  EXPECT_EQ(got[0].changed, 1);
  EXPECT_NE(r.out.find("zoom=150"), std::string::npos);
  struct stat st;
  EXPECT_NE(stat((home.config() + "/velt/settings.new").c_str(), &st), 0);

  // Only root can switch to another user, and root itself would pass the folder's permissions. The
  // checks above have already run when the test is skipped here.
  if (!is_root()) GTEST_SKIP() << "needs root to run as nobody";
  TempDir locked;  // mode 0700, owned by root
  RunOptions o;
  o.env = probe_env(home).set("XDG_CONFIG_HOME", locked.path());
  RunResult nobody = run_as_nobody({SETTINGS_PROBE, "page", "save=1&scripts=1&zoom=150"}, o);
  auto denied = answers(nobody.out);
  ASSERT_EQ(denied.size(), 1u) << nobody.out << nobody.err;
  EXPECT_NE(denied[0].page.find(failed), std::string::npos);
  EXPECT_NE(nobody.out.find("zoom=150"), std::string::npos);
}

// The form sends clear and save together. Only the clearing may take effect: zoom=50 is not taken,
// no file appears, and of the two logins the probe stored just the private one remains.
TEST(SettingsFile, ClearingFormClearsCookiesAndNormalLogins) {
  TempHome home;
  std::string jar = home.home() + "/jar.log";
  Env env = probe_env(home).set("PROBE_EXT_DIR", SHELL_PLUGIN_DIR).set("FAKE_JAR_LOG", jar);
  // VELT_DEBUG is set on a copy, so env stays as it was for the second run below.
  RunResult r = probe({"logins", "clear=1&save=1&zoom=50"}, Env(env).set("VELT_DEBUG", "1"));
  ASSERT_TRUE(r.exited(0)) << r.err;
  std::string rest;
  auto got = answers(r.out, &rest);
  ASSERT_EQ(got.size(), 1u) << r.out;
  EXPECT_NE(got[0].page.find("<p class=\"said ok\">The cookies and logins are cleared.</p>"),
            std::string::npos);
  EXPECT_EQ(got[0].changed, 0);
  EXPECT_EQ(rest, "normal 0 private 1\n");
  EXPECT_NE(r.err.find(" settings: cookies and logins cleared\n"), std::string::npos) << r.err;
  EXPECT_EQ(read_file(jar).value_or(""), "policy 0\nclear 0\n");
  EXPECT_FALSE(read_file(home.config() + "/velt/settings").has_value());  // clearing wins over saving

  RunResult kept = probe({"logins", "save=1&scripts=1&block=1&cookies=none"}, env);
  EXPECT_NE(kept.out.find("normal 1 private 1\n"), std::string::npos) << kept.out;
  // Both processes append to one log. The first two lines are from the clearing run; the second
  // run adds "policy 0" and, after saving cookies=none, "policy 2", but no "clear".
  EXPECT_EQ(read_file(jar).value_or(""), "policy 0\nclear 0\npolicy 0\npolicy 2\n");
}

// GTK_THEME comes first and settles the matter even when it names a light theme. Next come the
// user's GTK 3 file, the GTK 4 one and the system folders. The first file that exists decides,
// even if it says nothing about dark: in the third case a font name alone hides the GTK 4
// preference.
TEST(SettingsFile, SystemDarkPreference) {
  struct {
    const char *theme, *gtk3, *gtk4, *system3;
    const char *want;
  } cases[] = {
      {"Norvane-DARK", "gtk-theme-name=Norvane-Light\n", nullptr, nullptr, "1\n"},
      {"Norvane-Light", nullptr, "gtk-application-prefer-dark-theme=1\n", nullptr, "0\n"},
      {nullptr, "[Settings]\ngtk-font-name=Sans 10\n", "gtk-application-prefer-dark-theme=1\n", nullptr,
       "0\n"},
      {nullptr, "[Settings]\ngtk-application-prefer-dark-theme=true\n", nullptr, nullptr, "1\n"},
      {nullptr, "gtk-application-prefer-dark-theme = TRUE\n", nullptr, nullptr, "1\n"},
      {nullptr, "gtk-application-prefer-dark-theme=0\ngtk-theme-name=Light\n", nullptr, nullptr, "0\n"},
      {nullptr, "gtk-theme-name = \"Adwaita-dark\"\n", nullptr, nullptr, "1\n"},
      {nullptr, nullptr, "gtk-theme-name=Norvane-Dark\n", nullptr, "1\n"},
      {nullptr, nullptr, nullptr, "gtk-theme-name=Norvane-Dark\n", "1\n"},
      {nullptr, nullptr, nullptr, nullptr, "0\n"},
  };
  for (auto &c : cases) {
    TempHome home;
    TempDir system;
    if (c.gtk3) home.write(".config/gtk-3.0/settings.ini", c.gtk3);
    if (c.gtk4) home.write(".config/gtk-4.0/settings.ini", c.gtk4);
    if (c.system3) system.write("xdg/gtk-3.0/settings.ini", c.system3);
    // The temporary folder stands before /etc/xdg in the list, so a file written there is found
    // ahead of the machine's own.
    Env env = probe_env(home).set("XDG_CONFIG_DIRS", system.path() + "/xdg:/etc/xdg");
    if (c.theme) env.set("GTK_THEME", c.theme);
    RunResult r = probe({"dark"}, env);
    EXPECT_EQ(r.out, c.want) << (c.theme ? c.theme : "") << " " << (c.gtk3 ? c.gtk3 : "") << r.err;
  }
}
