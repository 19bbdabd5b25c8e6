// Rendering a Markdown text for the tests, and pictures to show.
#pragma once

#include <string>

namespace md_test {

// The page of source through the printing sink (nano's syntaxes loaded).
std::string dump(const std::string &source, int width = 760, const std::string &base_folder = "");
// The page's line of records is exactly line.
bool has_line(const std::string &dump, const std::string &line);
// A red PNG of that size at path; the path.
std::string png_file(const std::string &path, int width, int height);

}  // namespace md_test
