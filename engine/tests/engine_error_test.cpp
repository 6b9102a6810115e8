// Display texts of engine errors.
#include <gtest/gtest.h>

#include "helmsar/engine_error.hpp"

namespace helmsar {
namespace {

// Each case pairs an error with its whole display text: a label for the kind, then ": " and the
// message unchanged, so an empty Data message still leaves the label and its trailing space.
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
    // out starts empty in every case, so the expected text is everything format_engine_error
    // writes.
    format_engine_error(c.error, out);
    EXPECT_EQ(out, c.text);
  }
}

// bad_spec builds the error from a reason and a subject, and the subject is copied in as given, so
// the braces in "fact{}s" come out unchanged; reasons whose text names no subject are given an
// empty one here.
TEST(EngineError, BadSpecReasonTexts) {
  struct Case {
    BadSpecReason reason;
    std::string_view subject;
    const char* text;
  };
  const Case cases[] = {
      {BadSpecReason::MissingMember, "feeds", "bad spec: missing \"feeds\""},
      {BadSpecReason::MissingStringMember, "question", "bad spec: missing string \"question\""},
      {BadSpecReason::UnknownCmd, "", "bad spec: unknown cmd: "},
      {BadSpecReason::UnknownCmd, "fact{}s", "bad spec: unknown cmd: fact{}s"},
      {BadSpecReason::NoContextBuilt, "", "bad spec: no context built; call build_context first"},
      {BadSpecReason::NoSymbols, "", "bad spec: at least one symbol is required"},
      {BadSpecReason::ZeroLookback, "", "bad spec: lookback must be greater than zero"},
      {BadSpecReason::NoFactKinds, "", "bad spec: at least one fact kind is required"},
      {BadSpecReason::DuplicateFactKind, "PriceMove", "bad spec: duplicate fact kind: PriceMove"},
  };
  for (const Case& c : cases) {
    // Labels any failure with the expected text, since the loop otherwise gives no case name.
    SCOPED_TRACE(c.text);
    const EngineError error = bad_spec(c.reason, c.subject);
    EXPECT_EQ(error.kind, EngineErrorKind::BadSpec);
    std::string out;
    format_engine_error(error, out);
    EXPECT_EQ(out, c.text);
  }
}

// A kind or reason outside its enumeration has no text to fall back on: a broken invariant.
TEST(EngineErrorDeathTest, OutOfRangeAborts) {
  // The threadsafe style runs each death statement in a freshly started child process rather than
  // in a plain fork of this one.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::string out;
  EXPECT_DEATH(format_engine_error({static_cast<EngineErrorKind>(255), "x"}, out),
               "internal error: EngineErrorKind out of range");
  // The returned error is discarded: the abort must come from bad_spec itself, before any text is
  // formatted.
  EXPECT_DEATH((void)bad_spec(static_cast<BadSpecReason>(255)),
               "internal error: BadSpecReason out of range");
}

TEST(EngineError, ParseErrorCarriesPositionOnlyWhenKnown) {
  EXPECT_EQ(parse_error_from_json({"trailing characters", 2, 7}).message,
            "trailing characters at line 2 column 7");
  EXPECT_EQ(parse_error_from_json({"missing field `ts`", 0, 0}).message, "missing field `ts`");
  EXPECT_EQ(parse_error_from_json({"x", 0, 0}).kind, EngineErrorKind::Parse);
}

}  // namespace
}  // namespace helmsar
