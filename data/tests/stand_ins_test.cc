// The build's stand-ins for the distribution's data: desktop and session
// entries that the validator accepts, and icon themes whose every name leads
// into Adwaita.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "glib/keyfile.h"
#include "harness.h"

namespace fs = std::filesystem;

namespace {

struct IconRow {
  std::string name, full, symbolic;
};

std::vector<IconRow> icon_rows() {
  std::vector<IconRow> rows;
  std::ifstream in(harness::source_dir() + "/data/icons/icons.list");
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    IconRow r;
    words >> r.name >> r.full >> r.symbolic;
    rows.push_back(r);
  }
  return rows;
}

std::vector<std::string> entries() {
  std::vector<std::string> out;
  for (const char *dir : {"applications", "xsessions"})
    for (const auto &e : fs::directory_iterator(harness::share_path(dir)))
      if (e.path().extension() == ".desktop") out.push_back(e.path());
  return out;
}

const char *const icon_themes[] = {"Norvane-Light-Icons", "Norvane-Dark-Icons"};

TEST(DemoData, EntriesPassTheValidatorAndNameProgramsAndIconsOfTheBuild) {
  std::vector<std::string> files = entries();
  ASSERT_GE(files.size(), 5u);
  for (const std::string &file : files) {
    SCOPED_TRACE(file);
    auto problems = harness::desktop_entry_problems(file);
    if (!problems) GTEST_SKIP() << "desktop-file-validate is not installed";
    EXPECT_TRUE(problems->empty()) << problems->front();
    KeyFilePtr kf = keyfile_load(file);
    ASSERT_TRUE(kf);
    std::string program = keyfile_string(kf.get(), "Desktop Entry", "TryExec", "");
    EXPECT_TRUE(fs::exists(harness::bin_path(program))) << program;
    std::string icon = keyfile_string(kf.get(), "Desktop Entry", "Icon", "");
    if (icon.empty()) continue;  // the session entry
    for (const char *theme : icon_themes)
      EXPECT_TRUE(
          fs::exists(harness::share_path("icons/" + std::string(theme) + "/48x48/apps/" + icon + ".png")))
          << theme << " " << icon;
  }
}

TEST(DemoData, EveryIconLinkLeadsIntoAdwaita) {
  if (!fs::exists("/usr/share/icons/Adwaita/index.theme"))
    GTEST_SKIP() << "adwaita-icon-theme is not installed";
  for (const char *theme : icon_themes) {
    SCOPED_TRACE(theme);
    fs::path dir = harness::share_path(std::string("icons/") + theme);
    EXPECT_TRUE(fs::exists(dir / "index.theme"));
    int links = 0;
    for (const auto &e : fs::recursive_directory_iterator(dir)) {
      if (e.path().filename() == "index.theme" || e.is_directory()) continue;
      ASSERT_TRUE(e.is_symlink()) << e.path();  // no copy of another theme's files
      std::string target = fs::read_symlink(e.path());
      EXPECT_EQ(target.rfind("/usr/share/icons/Adwaita/", 0), 0u) << e.path();
      EXPECT_TRUE(fs::exists(e.path())) << e.path() << " -> " << target;
      links++;
    }
    EXPECT_GT(links, int(icon_rows().size()));
  }
}

// GTK's own lookup, as the programs do it: every name of the list in both
// themes at the sizes the programs use, its -symbolic twin, and the names
// without a full-colour icon drawn as symbolic ones in the text colour.
TEST(DemoData, GtkFindsEveryNameInBothThemes) {
  if (!fs::exists("/usr/share/icons/Adwaita/index.theme"))
    GTEST_SKIP() << "adwaita-icon-theme is not installed";
  std::vector<IconRow> rows = icon_rows();
  ASSERT_FALSE(rows.empty());
  for (const char *theme : icon_themes) {
    GtkIconTheme *icons = gtk_icon_theme_new();
    std::string share = harness::share_path("icons");
    const char *path[] = {share.c_str(), "/usr/share/icons"};
    gtk_icon_theme_set_search_path(icons, path, 2);
    gtk_icon_theme_set_custom_theme(icons, theme);
    for (const IconRow &row : rows) {
      for (int size : {16, 20, 32, 48}) {
        SCOPED_TRACE(std::string(theme) + " " + row.name + " " + std::to_string(size));
        GtkIconInfo *info = gtk_icon_theme_lookup_icon(icons, row.name.c_str(), size, GtkIconLookupFlags(0));
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(gtk_icon_info_is_symbolic(info), row.full == "=");
        g_object_unref(info);
        std::string symbolic = row.name + "-symbolic";
        info = gtk_icon_theme_lookup_icon(icons, symbolic.c_str(), size, GtkIconLookupFlags(0));
        ASSERT_NE(info, nullptr);
        EXPECT_TRUE(gtk_icon_info_is_symbolic(info));
        g_object_unref(info);
      }
    }
    g_object_unref(icons);
  }
}

TEST(DemoData, ThemesHoldEveryPartTheSwitchAndTheToolkitsRead) {
  harness::XDisplay display;  // GTK's built-in sheets come with gtk_init
  display.export_env();
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  for (const char *theme : {"Norvane-Light", "Norvane-Dark"}) {
    SCOPED_TRACE(theme);
    std::string dir = harness::share_path(std::string("themes/") + theme);
    for (const char *part : {"gtk-3.0/gtk.css", "gtk-2.0/gtkrc", "openbox-3/themerc", "index.theme"})
      EXPECT_TRUE(fs::exists(dir + "/" + part)) << part;
    // The sheet and the built-in one it imports load without an error.
    GtkCssProvider *css = gtk_css_provider_new();
    GError *error = nullptr;
    EXPECT_TRUE(gtk_css_provider_load_from_path(css, (dir + "/gtk-3.0/gtk.css").c_str(), &error))
        << (error ? error->message : "");
    g_clear_error(&error);
    GCharPtr text(gtk_css_provider_to_string(css));
    EXPECT_GT(strlen(text.get()), 10000u);  // Adwaita's rules, not just the import
    g_object_unref(css);
  }
  // The dark theme's wallpaper is the switch's fallback for the dark mode.
  std::string wallpaper = harness::share_path("themes/Norvane-Dark/wallpaper/norvane-dark.jpg");
  GError *error = nullptr;
  GdkPixbuf *image = gdk_pixbuf_new_from_file(wallpaper.c_str(), &error);
  ASSERT_NE(image, nullptr) << (error ? error->message : "");
  EXPECT_GE(gdk_pixbuf_get_width(image), 1280);
  g_object_unref(image);
}

// The colour names a theme's style sheet defines with @define-color.
std::set<std::string> defined_colours(const std::string &css) {
  std::set<std::string> names;
  std::regex define("@define-color\\s+([A-Za-z0-9_]+)");
  for (std::sregex_iterator it(css.begin(), css.end(), define), end; it != end; ++it) names.insert((*it)[1]);
  return names;
}

std::string resource_text(const char *path) {
  GBytes *bytes = g_resources_lookup_data(path, G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (!bytes) return "";
  gsize n = 0;
  const char *data = static_cast<const char *>(g_bytes_get_data(bytes, &n));
  std::string text(data, n);
  g_bytes_unref(bytes);
  return text;
}

// Every colour name that a program's style sheet uses as a value is one that
// both stand-in themes (GTK's own Adwaita, light and dark) define, or one the
// same source file defines itself.
TEST(StandInThemes, EveryColourNameOfTheStyleSheetsIsDefined) {
  gtk_init_check(nullptr, nullptr);  // registers GTK's resources, with or without a display
  std::set<std::string> light =
      defined_colours(resource_text("/org/gtk/libgtk/theme/Adwaita/gtk-contained.css"));
  std::set<std::string> dark =
      defined_colours(resource_text("/org/gtk/libgtk/theme/Adwaita/gtk-contained-dark.css"));
  ASSERT_TRUE(light.count("theme_fg_color") && dark.count("theme_fg_color"))
      << "GTK's themes are not readable";
  for (const char *theme : {"Norvane-Light", "Norvane-Dark"}) {
    std::string css =
        harness::file_text(harness::source_dir() + "/data/themes/" + theme + "/gtk-3.0/gtk.css");
    ASSERT_NE(css.find("resource:///org/gtk/libgtk/theme/Adwaita/gtk-contained"), std::string::npos) << theme;
  }
  // A name in a value: after ":" or "(" (a colour function's argument).
  std::regex used("[:(,]\\s*@([A-Za-z0-9_]+)");
  int files = 0;
  for (const auto &e : fs::recursive_directory_iterator(harness::source_dir())) {
    std::string path = e.path().string();
    if (!e.is_regular_file() || path.find("/tests/") != std::string::npos ||
        path.find("/build") != std::string::npos || path.find("/.git/") != std::string::npos ||
        path.find("/lib/velt/") != std::string::npos)
      continue;
    if (e.path().extension() != ".cc" && e.path().extension() != ".css") continue;
    std::string text = harness::file_text(path);
    if (text.find("@") == std::string::npos) continue;
    files++;
    std::set<std::string> own = defined_colours(text);
    for (std::sregex_iterator it(text.begin(), text.end(), used), end; it != end; ++it) {
      std::string name = (*it)[1];
      if (own.count(name) || (light.count(name) && dark.count(name))) continue;
      ADD_FAILURE() << path << ": @" << name << " is defined by neither stand-in theme";
    }
  }
  EXPECT_GT(files, 0);
}

}  // namespace
