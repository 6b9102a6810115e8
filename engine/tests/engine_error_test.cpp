// Display texts of engine errors.
#include <gtest/gtest.h>

#include "helmsar/engine_error.hpp"

namespace helmsar {
namespace {

TEST(EngineError, DisplayTexts) {
  struct Case {
    EngineError error;
    const char* text;
  };
  const Case cases[] = {
      {{EngineErrorKind::Parse, "trailing comma at line 1 column 4"},
       "parse: trailing comma at line 1 column 4"},
      {{EngineErrorKind::UnknownIndicator, "x"}, "unknown indicator: x"},
      {{EngineErrorKind::BadSpec, "missing \"cmd\""}, "bad spec: missing \"cmd\""},
      {{EngineErrorKind::Data, ""}, "data: "},
  };
  for (const Case& c : cases) {
    std::string out;
    format_engine_error(c.error, out);
    EXPECT_EQ(out, c.text);
  }
}

// A kind outside the enumeration has no prefix to fall back on: it is a broken invariant.
TEST(EngineErrorDeathTest, KindOutOfRangeAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::string out;
  EXPECT_DEATH(format_engine_error({static_cast<EngineErrorKind>(255), "x"}, out),
               "internal error: EngineErrorKind out of range");
}

TEST(EngineError, ParseErrorCarriesPositionOnlyWhenKnown) {
  EXPECT_EQ(parse_error_from_json({"trailing characters", 2, 7}).message,
            "trailing characters at line 2 column 7");
  EXPECT_EQ(parse_error_from_json({"missing field `ts`", 0, 0}).message, "missing field `ts`");
  EXPECT_EQ(parse_error_from_json({"x", 0, 0}).kind, EngineErrorKind::Parse);
}

}  // namespace
}  // namespace helmsar
