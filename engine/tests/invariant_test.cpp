// The exit for a broken invariant: one line on standard error, then abort.
#include <gtest/gtest.h>

#include <string>

#include "helmsar_support/invariant.hpp"

namespace {

using helmsar_support::die_with_message;

TEST(InvariantDeathTest, WritesOneLineThenAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(die_with_message("a checked number was refused"),
               "^helmsar: internal error: a checked number was refused\n$");
}

TEST(InvariantDeathTest, CutsAnOverlongMessageToOneLine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string overlong(2000, 'x');
  // The line keeps its prefix, as much of the message as fits, and its line feed.
  EXPECT_DEATH(die_with_message(overlong.c_str()), "^helmsar: internal error: x{300,}\n$");
}

}  // namespace
