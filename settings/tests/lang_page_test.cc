// The language and keyboard page of dorsa-gui against the recording fake
// back end, with lists made from the system's locale and layout tables.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "gui_driver.h"
#include "harness.h"

using namespace harness;
using namespace dorsa_test;

namespace {

const char supported_path[] = "/usr/share/i18n/SUPPORTED";
const char base_lst_path[] = "/usr/share/X11/xkb/rules/base.lst";

std::string json_quote(const std::string &text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The codes of SUPPORTED without encoding, once each, then "C" and "xx_YY".
std::string locale_list_fixture() {
  std::ifstream in(supported_path);
  std::string line, out = "[";
  std::set<std::string> seen;
  while (std::getline(in, line)) {
    std::string code = line.substr(0, line.find_first_of(" ."));
    if (code.empty() || code[0] == '#' || !seen.insert(code).second) continue;
    out += json_quote(code) + ",";
  }
  return out + "\"C\",\"xx_YY\"]";
}

struct XkbEntry {
  std::string code, description;
};

// The entries of one section of base.lst ("layout" or "variant").
std::vector<XkbEntry> base_lst_section(const std::string &section) {
  std::ifstream in(base_lst_path);
  std::string line;
  bool inside = false;
  std::vector<XkbEntry> out;
  while (std::getline(in, line)) {
    if (line.rfind("! ", 0) == 0) {
      inside = line == "! " + section;
      continue;
    }
    std::istringstream words(line);
    XkbEntry e;
    if (!inside || !(words >> e.code)) continue;
    std::getline(words >> std::ws, e.description);
    out.push_back(e);
  }
  return out;
}

std::string xkb_list_json(const std::vector<XkbEntry> &entries) {
  std::string out = "[";
  for (const XkbEntry &e : entries)
    out += (out.size() > 1 ? "," : "") + std::string("{\"code\":") + json_quote(e.code) +
           ",\"description\":" + json_quote(e.description) + "}";
  return out + "]";
}

// The variants of layout, with their descriptions after "layout: ".
std::vector<XkbEntry> variants_of(const std::string &layout) {
  std::vector<XkbEntry> out;
  for (XkbEntry e : base_lst_section("variant"))
    if (e.description.rfind(layout + ": ", 0) == 0) {
      e.description = e.description.substr(layout.size() + 2);
      out.push_back(e);
    }
  return out;
}

class LanguagePageTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    if (IsSkipped()) return;
    if (access(supported_path, R_OK) != 0 || access(base_lst_path, R_OK) != 0)
      GTEST_SKIP() << "needs the locales' SUPPORTED list and xkb-data's base.lst";
  }
  Env german() { return env().set("LC_ALL", "de_DE.UTF-8").set("LANGUAGE", "de"); }
};

TEST_F(LanguagePageTest, LabelsFromTheReplies) {
  dorsa_.answer("locale get", R"({"lang":"fr_CH.UTF-8"})");
  dorsa_.answer("keyboard xkb", R"({"layout":"us","variant":"intl"})");
  dorsa_.answer("keyboard xkb list us", xkb_list_json(variants_of("us")));
  {
    Gui gui(x_, german(), {"lang"});
    RunResult english = run_program({"env", "LC_ALL=de_DE.UTF-8", "LANGUAGE=de", "gettext", "-d",
                                     "xkeyboard-config", "English (US, intl., with dead keys)"});
    ASSERT_EQ(english.out, "Englisch (USA International, mit Akzenttasten)");
    ASSERT_TRUE(gui.dump_has("\"" + english.out + "\"")) << gui.dump();
    EXPECT_TRUE(contains(gui.dump(), "\"Français (Switzerland)\""));
    EXPECT_EQ(dorsa_.count("keyboard xkb list us --json"), 1u) << testing::PrintToString(dorsa_.lines());
  }
  dorsa_.fail("locale get", "no locale");
  dorsa_.answer("keyboard xkb", R"({"layout":"","variant":""})");
  Gui gui(x_, env(), {"lang"});
  ASSERT_TRUE(wait_until([&] {
    std::string d = gui.dump();
    size_t first = d.find("\"Unknown\"");
    return first != std::string::npos && d.find("\"Unknown\"", first + 1) != std::string::npos;
  })) << gui.dump();
  EXPECT_FALSE(contains(gui.dumps(), "no locale")) << "a failed query shows no error";
}

TEST_F(LanguagePageTest, ChangingTheLanguage) {
  dorsa_.answer("locale get", R"({"lang":"de_DE.UTF-8"})");
  dorsa_.answer("locale list", locale_list_fixture());
  Gui gui(x_, env(), {"lang"});
  ASSERT_TRUE(gui.dump_has("\"Deutsch (Germany)\"")) << gui.dump();
  settled_screenshot(x_).save_png(build_dir() + "/tests/dorsa-gui-lang.png");

  ASSERT_TRUE(gui.click("Change...", "\"Language of menus and windows\""));
  ASSERT_TRUE(gui.dump_has("dialog: Language"));
  std::string d = gui.settled_dump();
  std::string dialog = d.substr(d.find("dialog: Language"));
  EXPECT_TRUE(contains(dialog, "\"Deutsch (Germany)\""));
  EXPECT_TRUE(contains(dialog, "\"Français (Switzerland)\""));
  EXPECT_FALSE(contains(dialog, "\"C\"") || contains(dialog, "xx_YY")) << dialog;
  settled_screenshot(x_).save_png(build_dir() + "/tests/dorsa-gui-lang-chooser.png");
  // The language in use is preselected: choosing it runs nothing.
  gui.keys_in_dialog("Language", {"Return"});
  ASSERT_TRUE(wait_until([&] { return !contains(gui.dump(), "dialog: Language"); }));

  ASSERT_TRUE(gui.click("Change...", "\"Language of menus and windows\""));
  ASSERT_TRUE(gui.dump_has("dialog: Language"));
  gui.type_in_dialog("Language", "(switzerland) fr_ch");
  gui.keys_in_dialog("Language", {"Return"});
  ASSERT_TRUE(called("locale set fr_CH.UTF-8 --json --yes")) << testing::PrintToString(dorsa_.lines());
  EXPECT_TRUE(gui.dump_has("Done. The new language applies at the next login."));
  for (const std::string &line : dorsa_.lines()) EXPECT_NE(line, "locale set de_DE.UTF-8 --json --yes");
}

TEST_F(LanguagePageTest, ChoosingAnotherLanguage) {
  dorsa_.answer("locale get", R"({"lang":"fr_FR.UTF-8"})");
  dorsa_.answer("locale list", locale_list_fixture());
  Gui gui(x_, env(), {"lang"});
  ASSERT_TRUE(gui.dump_has("\"Français (France)\"")) << gui.dump();
  ASSERT_TRUE(gui.click("Change...", "\"Language of menus and windows\""));
  ASSERT_TRUE(gui.dump_has("dialog: Language"));
  gui.type_in_dialog("Language", "(germany) de_de");
  gui.keys_in_dialog("Language", {"Return"});
  ASSERT_TRUE(called("locale set de_DE.UTF-8 --json --yes")) << testing::PrintToString(dorsa_.lines());
}

TEST_F(LanguagePageTest, ChangingTheKeyboard) {
  std::vector<XkbEntry> layouts = base_lst_section("layout");
  std::vector<XkbEntry> us = variants_of("us");
  for (const XkbEntry &v : us)
    if (v.code == "intl") layouts.push_back({"us:intl", v.description});
  dorsa_.answer("locale get", R"({"lang":"de_DE.UTF-8"})");
  dorsa_.answer("keyboard xkb", R"({"layout":"de","variant":""})");
  dorsa_.answer("keyboard xkb list", xkb_list_json(layouts));
  dorsa_.answer("keyboard xkb list us", xkb_list_json(us));
  dorsa_.answer("keyboard xkb list mao", "[]");
  Gui gui(x_, german(), {"lang"});
  ASSERT_TRUE(gui.dump_has("\"Deutsch\"")) << gui.dump();
  settled_screenshot(x_).save_png(build_dir() + "/tests/dorsa-gui-lang-de.png");
  auto choose_layout = [&](const std::string &search) {
    ASSERT_TRUE(gui.click("Change...", "\"Keyboard layout\"")) << gui.dump();
    ASSERT_TRUE(gui.dump_has("dialog: Keyboard layout"));
    gui.type_in_dialog("Keyboard layout", search);
    gui.keys_in_dialog("Keyboard layout", {"Return"});
  };

  choose_layout("us:intl");
  ASSERT_TRUE(called("keyboard xkb set us:intl --json --yes")) << testing::PrintToString(dorsa_.lines());
  ASSERT_TRUE(gui.dump_has("Keyboard layout changed."));
  EXPECT_EQ(dorsa_.count("keyboard xkb list us --json"), 0u) << "a combined code asks for no variant";

  choose_layout("mao");
  ASSERT_TRUE(called("keyboard xkb set mao --json --yes")) << testing::PrintToString(dorsa_.lines());
  EXPECT_EQ(dorsa_.call("keyboard xkb set mao --json --yes")->argv.size(), 7u);

  choose_layout("(usa) us");
  ASSERT_TRUE(gui.dump_has("dialog: Keyboard variant"));
  std::string d = gui.settled_dump();
  std::string dialog = d.substr(d.find("dialog: Keyboard variant"));
  size_t standard = dialog.find("\"Standard\""),
         intl = dialog.find("\"Englisch (USA International, mit Akzenttasten)\"");
  ASSERT_NE(standard, std::string::npos) << dialog;
  ASSERT_NE(intl, std::string::npos) << dialog;
  EXPECT_LT(standard, intl) << "\"Standard\" comes first";
  settled_screenshot(x_).save_png(build_dir() + "/tests/dorsa-gui-lang-variant.png");
  // Another layout than the current one preselects "Standard".
  gui.keys_in_dialog("Keyboard variant", {"Return"});
  ASSERT_TRUE(called("keyboard xkb set us --json --yes")) << testing::PrintToString(dorsa_.lines());
  EXPECT_EQ(dorsa_.call("keyboard xkb set us --json --yes")->argv.size(), 7u);
}

}  // namespace
