// The computed values of the pages in computed/ against Chromium's, which
// make-expected wrote into NAME.expected; deviations.txt lists the values
// that knowingly differ, each with whose rule differs.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"
#include "velt_dump_run.h"

namespace {

std::string computed_dir() {
  return harness::source_dir() + "/lib/velt/tests/computed/";
}

// White space collapsed, numbers rounded to two decimals.
std::string normal(const std::string &value) {
  std::string collapsed;
  for (char c : value) {
    bool space = c == ' ' || c == '\t' || c == '\n';
    if (space && (collapsed.empty() || collapsed.back() == ' ')) continue;
    collapsed += space ? ' ' : c;
  }
  while (!collapsed.empty() && collapsed.back() == ' ') collapsed.pop_back();
  std::string out;
  for (size_t i = 0; i < collapsed.size();) {
    size_t end = i;
    while (end < collapsed.size() &&
           (isdigit(static_cast<unsigned char>(collapsed[end])) || collapsed[end] == '.'))
      end++;
    bool number =
        end > i && collapsed.find('.', i) < end && isdigit(static_cast<unsigned char>(collapsed[i]));
    if (!number) {
      out += collapsed.substr(i, end > i ? end - i : 1);
      i = end > i ? end : i + 1;
      continue;
    }
    char text[64];
    snprintf(text, sizeof text, "%.2f", std::round(std::stod(collapsed.substr(i, end - i)) * 100) / 100);
    std::string t = text;
    while (t.back() == '0') t.pop_back();
    if (t.back() == '.') t.pop_back();
    out += t;
    i = end;
  }
  return out;
}

using Values = std::map<std::string, std::string>;

Values parse_lines(const std::string &text, std::string *props) {
  Values out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("# props: ", 0) == 0) {
      if (props) *props = line.substr(9);
      continue;
    }
    size_t colon = line.find(": ");
    if (colon != std::string::npos) out[line.substr(0, colon)] = normal(line.substr(colon + 2));
  }
  return out;
}

std::vector<std::string> pages() {
  std::vector<std::string> out;
  if (DIR *d = opendir(computed_dir().c_str())) {
    while (dirent *e = readdir(d)) {
      std::string name = e->d_name;
      if (name.size() > 5 && name.compare(name.size() - 5, 5, ".html") == 0)
        out.push_back(name.substr(0, name.size() - 5));
    }
    closedir(d);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// "NAME ID PROP" to the reason.
std::map<std::string, std::string> deviations() {
  std::map<std::string, std::string> out;
  std::ifstream in(computed_dir() + "deviations.txt");
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    size_t a = line.find(' '), b = line.find(' ', a + 1), c = line.find(' ', b + 1);
    if (c == std::string::npos) continue;
    out[line.substr(0, c)] = line.substr(c + 1);
  }
  return out;
}

TEST(ComputedReference, AgreesWithChromiumBut) {
  std::map<std::string, std::string> known = deviations();
  ASSERT_FALSE(known.empty()) << "deviations.txt not found";
  std::set<std::string> seen;
  int compared = 0, deviating = 0;
  for (const std::string &name : pages()) {
    std::ifstream in(computed_dir() + name + ".expected");
    ASSERT_TRUE(in) << name << ".expected missing: run lib/velt/tests/computed/make-expected";
    std::stringstream text;
    text << in.rdbuf();
    std::string props;
    Values want = parse_lines(text.str(), &props);
    harness::RunResult r = velt_dump({"--computed", props, computed_dir() + name + ".html"});
    ASSERT_TRUE(r.exited(0)) << name << ": " << r.err;
    Values got = parse_lines(r.out, nullptr);
    for (const auto &[key, value] : want) {
      std::string id = key.substr(0, key.find(' ')), prop = key.substr(key.find(' ') + 1);
      std::string listed = name + " " + id + " " + prop;
      auto it = got.find(key);
      std::string ours = it == got.end() ? "(missing)" : it->second;
      compared++;
      if (known.count(listed)) {
        seen.insert(listed);
        deviating++;
        EXPECT_NE(ours, value) << listed << " now agrees: remove it from deviations.txt";
      } else {
        EXPECT_EQ(ours, value) << listed;
      }
    }
  }
  for (const auto &[key, reason] : known)
    EXPECT_TRUE(seen.count(key)) << "listed value not on any page: " << key;
  printf("compared %d values, %d listed deviations\n", compared, deviating);
  EXPECT_GT(compared, 1000);
}

}  // namespace
