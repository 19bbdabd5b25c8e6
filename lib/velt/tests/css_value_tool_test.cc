// velt-dump --css-color, --css-length and --css-anb, and their output under a comma locale.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "css_files.h"
#include "harness.h"
#include "velt_dump_run.h"

namespace {

harness::RunResult velt_dump(std::vector<std::string> options, const std::vector<std::string> &files,
                             const harness::RunOptions &opts = {}) {
  options.insert(options.end(), files.begin(), files.end());
  return ::velt_dump(options, "", opts);
}

// Runs the mode on one file per case and compares the lines.
void expect_lines(const std::vector<std::string> &options, const DumpLines &cases) {
  expect_dump_lines(options, cases);
}

TEST(VeltDumpValues, Colors) {
  expect_lines({"--css-color"}, {
                                    {"#abc", "170 187 204 255 rgb(170, 187, 204)"},
                                    {"rgb(100%, 0, 0)", "invalid"},
                                    {" rgb(255 0 0 / 50%)\n", "255 0 0 128 rgba(255, 0, 0, 0.5)"},
                                    {"hwb(0 60% 60%)", "128 128 128 255 rgb(127.5, 127.5, 127.5)"},
                                    {"lab(50 0 0)", "119 119 119 255 lab(50 0 0)"},
                                    {"color(display-p3 1 0 0)", "255 0 0 255 color(display-p3 1 0 0)"},
                                    {"canvas", "255 255 255 255 rgb(255, 255, 255)"},
                                    {"red blue", "invalid"},
                                    {"", "invalid"},
                                });
  CssFiles f;
  f.add("oklch(0.7 0.1 none)");
  harness::RunResult r = velt_dump({"--css-color"}, f.paths);
  ASSERT_TRUE(r.exited(0)) << r.err;
  EXPECT_TRUE(r.out.size() > 20 && r.out.substr(r.out.size() - 21) == " oklch(0.7 0.1 none)\n") << r.out;
}

TEST(VeltDumpValues, DarkColors) {
  expect_lines({"--css-color", "--dark"}, {
                                              {"canvas", "28 27 34 255 rgb(28, 27, 34)"},
                                              {"light-dark(white, black)", "0 0 0 255 rgb(0, 0, 0)"},
                                              {"LinkText", "0 202 219 255 rgb(0, 202, 219)"},
                                          });
}

TEST(VeltDumpValues, Lengths) {
  expect_lines({"--css-length"}, {
                                     {"12pt", "16px 16"},
                                     {"calc(50% - 10px)", "calc(50% - 10px) 90"},
                                     {"min(10px, 50%)", "min(10px, 50%) 10"},
                                     {"min(10px, 2em)", "10px 10"},
                                     {"calc(10px+5px)", "invalid"},
                                     {"calc(1px / 0)", "invalid"},
                                     {"5", "number 5"},
                                     {"calc(pi)", "number 3.1416"},
                                     {"10vw", "102.4px 102.4"},
                                     {"calc(1rem + 2ex)", "32px 32"},
                                     {"1px 2px", "invalid"},
                                 });
}

// Values beyond the f32 range are stored as the largest finite f32, NaN as 0.
TEST(VeltDumpValues, LengthsOutOfRangeStayFinite) {
  expect_lines({"--css-length"}, {
                                     {"1e39px", "3.40282e+38px 3.40282e+38"},
                                     {"-1e39px", "-3.40282e+38px -3.40282e+38"},
                                     {"calc(100% * 1e39)", "3.40282e+38% 6.80565e+38"},
                                     {"calc(1e400px - 1e400px)", "0px 0"},
                                     {"min(1e39px, 50%)", "min(3.40282e+38px, 50%) 100"},
                                     {"1e39", "number 3.40282e+38"},
                                 });
}

TEST(VeltDumpValues, Anb) {
  expect_lines({"--css-anb"}, {
                                  {"2n- 1", "2 -1"},
                                  {"+ n", "invalid"},
                                  {"odd", "2 1"},
                                  {"-n+3", "-1 3"},
                                  {"2n+1 x", "invalid"},
                              });
}

TEST(VeltDumpValues, UsageAndUnreadableFiles) {
  EXPECT_TRUE(velt_dump({"--css-anb"}, {}).exited(2));
  harness::RunResult missing = velt_dump({"--css-length"}, {"/nonexistent/x.css"});
  EXPECT_TRUE(missing.exited(1));
  EXPECT_NE(missing.err.find("/nonexistent/x.css"), std::string::npos) << missing.err;
}

// A German locale (decimal comma): the system's, else one compiled into a temporary folder.
bool comma_locale(const harness::TempDir &dir, harness::Env &env, std::string &why) {
  env.set("LC_ALL", "de_DE.UTF-8");
  auto has_comma = [&] {
    harness::RunOptions o;
    o.env = env;
    harness::RunResult r = harness::run_program({"locale", "-k", "decimal_point"}, o);
    return r.exited(0) && r.out.find("decimal_point=\",\"") != std::string::npos;
  };
  if (has_comma()) return true;
  harness::RunResult made = harness::run_program(
      {"localedef", "-i", "de_DE", "-f", "UTF-8", dir.path() + "/de_DE.UTF-8"}, harness::RunOptions{});
  env.set("LOCPATH", dir.path());
  if (has_comma()) return true;
  why = "cannot make the de_DE.UTF-8 locale (locales package): " + made.err;
  return false;
}

TEST(VeltDumpValues, NumbersKeepAPointUnderACommaLocale) {
  harness::TempDir locales;
  harness::Env env = harness::Env::inherit();
  std::string why;
  if (!comma_locale(locales, env, why)) GTEST_SKIP() << why;
  CssFiles f;
  f.add("rgb(255 0 0 / 50%)");
  f.add("calc(100% / 3)");
  harness::RunOptions o;
  o.env = env;
  harness::RunResult color = velt_dump({"--css-color"}, {f.paths[0]}, o);
  ASSERT_TRUE(color.exited(0)) << color.err;
  EXPECT_EQ(color.out, "255 0 0 128 rgba(255, 0, 0, 0.5)\n");
  harness::RunResult len = velt_dump({"--css-length"}, {f.paths[1]}, o);
  ASSERT_TRUE(len.exited(0)) << len.err;
  EXPECT_EQ(len.out, "33.3333% 66.6667\n");
}

}  // namespace
