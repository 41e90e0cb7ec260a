#include <gtest/gtest.h>
#include "host/config/config.h"
TEST(ConfigSmoke, Builds) { SUCCEED(); }
