/*
 * Checks that a built reset message serializes to exactly two bytes.
 */
#include <gtest/gtest.h>
#include "trelk/ResetMessageBuilder.h"
TEST(TrelkSmoke, Reset) { EXPECT_EQ(trelk::ResetMessageBuilder::builder()->build()->serializeToBytes(), std::string("\x08\x04")); }
