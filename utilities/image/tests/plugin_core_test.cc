// The plug-in header parser on fixture files.
#include <gtest/gtest.h>

#include "harness.h"
#include "plugin_core.h"

namespace {

// Writes the text to an executable file called my-plugin and parses it. A result of "my-plugin" in
// the tests below therefore means that no usable Name was found and the file name stood in.
ImagePlugin header(const std::string &text, const std::string &lang = "") {
  harness::TempDir dir("ombel-image-plugin");
  std::string path = dir.write("my-plugin", text, 0755);
  ImagePlugin p;
  EXPECT_TRUE(read_plugin_header(path, lang, p));
  return p;
}

TEST(ImagePluginHeader, Rules) {
  EXPECT_EQ(header("#!/bin/sh\n# Name: Foo  remark\n").name, "Foo");
  EXPECT_EQ(header("#!/bin/sh\necho\n").name, "my-plugin");
  EXPECT_EQ(header("#Name:   \n").name, "my-plugin");  // empty counts as absent
  EXPECT_EQ(header("# Name: A\n# Name: B\n").name, "B");
  EXPECT_EQ(header("# Name[fr]: Inverser\n# Name: Invert\n", "fr").name, "Inverser");
  EXPECT_EQ(header("# Name[fr]: Inverser\n# Name: Invert\n", "de").name, "Invert");
  EXPECT_EQ(header("# Name : Spaced\n").name, "my-plugin");  // ":" right after the key
  // As with Name, the later Default replaces the earlier one.
  ImagePlugin p = header("# Ask: How many?\n# Default: 3\n# Default: 4\n# Key: <Primary>i\n");
  EXPECT_EQ(p.ask, "How many?");
  EXPECT_EQ(p.default_text, "4");
  EXPECT_EQ(p.key, "<Primary>i");

  std::string lines;
  for (int i = 0; i < 29; i++) lines += "#\n";
  EXPECT_EQ(header(lines + "# Name: Thirty\n").name, "Thirty");
  EXPECT_EQ(header(lines + "#\n# Name: Late\n").name, "my-plugin");
  EXPECT_EQ(header("# Ask: x\xff\n# Name: After\n").name, "my-plugin");  // invalid UTF-8 stops
  std::string long_line = "#" + std::string(599, 'x') + "\n";            // 600 bytes: two lines
  std::string lines28;
  for (int i = 0; i < 28; i++) lines28 += "#\n";
  EXPECT_EQ(header(lines28 + long_line + "# Name: Gone\n").name, "my-plugin");
  EXPECT_EQ(header(lines28.substr(2) + long_line + "# Name: Kept\n").name, "Kept");

  ImagePlugin none;
  EXPECT_FALSE(read_plugin_header("/nonexistent/plugin", "", none));
}

}  // namespace
