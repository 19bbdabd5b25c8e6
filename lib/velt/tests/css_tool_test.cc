// velt-dump's CSS modes and the CSS names the shared library exports.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>
#include <vector>

#include "css_files.h"
#include "harness.h"
#include "velt_dump_run.h"

namespace {

TEST(VeltDumpCss, DeepNestingIsCutAt64Levels) {
  CssFiles f;
  f.add(std::string(65, '(') + "x" + std::string(65, ')'));
  harness::RunResult r = velt_dump({"--css-json", "V", f.paths[0]});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::string blocks = "[\"()\"]";
  for (int i = 1; i < 65; i++) blocks = "[\"()\", " + blocks + "]";
  EXPECT_EQ(r.out, "[" + blocks + "]\n");
}

TEST(VeltDumpCss, SerializeWritesOneLinePerFile) {
  CssFiles f;
  f.add("1e3px");
  f.add("\\31 x");
  f.add("'a\"b'");
  f.add("\\-");
  harness::RunResult r = velt_dump({"--css-serialize", f.paths[0], f.paths[1], f.paths[2], f.paths[3]});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "1e3px\n\\31 x\n\"a\\\"b\"\n\\-\n");
}

TEST(VeltDumpCss, ParseModes) {
  CssFiles f;
  f.add("a:b; .x{} c:d; e:f; .y{} g:h");
  f.add(" \n ");
  f.add("a{} b{}");
  f.add("foo");
  harness::RunResult b = velt_dump({"--css-json", "B", f.paths[0]});
  ASSERT_EQ(b.exit_code, 0) << b.err;
  EXPECT_EQ(b.out,
            "[[\"declaration\", \"a\", [[\"ident\", \"b\"]], false], "
            "[\"qualified rule\", [\".\", [\"ident\", \"x\"]], []], "
            "[\"nested declarations\", [[\"declaration\", \"c\", [[\"ident\", \"d\"]], false], "
            "[\"declaration\", \"e\", [[\"ident\", \"f\"]], false]]], "
            "[\"qualified rule\", [\".\", [\"ident\", \"y\"]], []], "
            "[\"nested declarations\", [[\"declaration\", \"g\", [[\"ident\", \"h\"]], false]]]]\n");
  harness::RunResult r = velt_dump({"--css-json", "R", f.paths[1], f.paths[2]});
  EXPECT_EQ(r.out, "[\"error\", \"empty\"]\n[\"error\", \"extra-input\"]\n");
  harness::RunResult d = velt_dump({"--css-json", "D", f.paths[3]});
  EXPECT_EQ(d.out, "[\"error\", \"invalid\"]\n");
}

TEST(VeltDumpCss, BadArgumentsAndMissingFiles) {
  CssFiles f;
  f.add("a");
  EXPECT_EQ(velt_dump({"--css-json", "Q", f.paths[0]}).exit_code, 2);
  EXPECT_EQ(velt_dump({"--css-json", "V"}).exit_code, 2);
  EXPECT_EQ(velt_dump({"--css-serialize"}).exit_code, 2);
  harness::RunResult missing = velt_dump({"--css-json", "V", f.dir.path() + "/none.css", f.paths[0]});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.out, "[[\"ident\", \"a\"]]\n");  // the readable file is still printed
  EXPECT_NE(missing.err.find("none.css"), std::string::npos);
}

TEST(VeltCssExports, LayoutAndPaintingNamesResolve) {
  std::string lib = harness::build_dir() + "/lib/libvelt.so";
  void *handle = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  for (const char *name : {"css_component_values", "cvlist_add", "cvlist_free", "cv_free", "cur_peek",
                           "cur_next", "cur_end", "cv_ident", "cv_func", "ascii_ieq", "css_raw_blocks"})
    EXPECT_NE(dlsym(handle, name), nullptr) << name;
  EXPECT_EQ(dlsym(handle, "css_dump_json"), nullptr);  // internal
  dlclose(handle);
}

}  // namespace
