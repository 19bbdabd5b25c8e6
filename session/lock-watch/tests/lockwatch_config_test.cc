#include <gtest/gtest.h>
#include "lockwatch_config.h"
TEST(LockWatchConfig, Placeholder) { EXPECT_EQ(lockwatch_minutes("5"), 5); }
