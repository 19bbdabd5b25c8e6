#include <gtest/gtest.h>
#include "logout_core.h"
TEST(LogoutCore, P) { EXPECT_EQ(logout_pid_value("5"), 5); }
