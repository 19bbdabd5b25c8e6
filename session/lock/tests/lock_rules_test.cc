#include <gtest/gtest.h>

#include "lock_rules.h"

TEST(LockRules, Placeholder) { EXPECT_EQ(lock_delay(1), 1); }
