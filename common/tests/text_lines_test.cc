#include "text_lines.h"

#include <gtest/gtest.h>

namespace {

using Parts = std::vector<std::string>;
using namespace std::string_literals;

TEST(TextLines, SplitAndJoin) {
  EXPECT_EQ(text_split_lines("a\n\nb\n"), (Parts{"a", "", "b"}));
  EXPECT_EQ(text_split_lines("a\nb"), (Parts{"a", "b"}));
  EXPECT_EQ(text_split_lines(""), Parts{});
  EXPECT_EQ(text_split("sh\0/x/ombel-y\0"s, '\0'), (Parts{"sh", "/x/ombel-y"}));
  EXPECT_EQ(text_join_lines({"a", "", "b"}), "a\n\nb\n");
}

}  // namespace
