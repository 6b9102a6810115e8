// The specification read from a parsed value, declared on the reading layer.
#include "spec/context_spec_value_route.hpp"

#include "fact_kind/fact_kind_reader.hpp"
#include "read/value_reader.hpp"

namespace helmsar {

namespace {

// Fields are listed in the array form's order, so an array gives symbols, lookback, facts, then
// timeframe. Only timeframe is Optional, so leaving it out or giving null leaves it empty, while
// the other three must be given.
inline constexpr auto CONTEXT_SPEC_SHAPE = read::record<ContextSpec>(
    read::ReadText::ContextSpec, read::ReadText::ContextSpecLength,
    read::RecordForms::ObjectOrArray,
    read::field<&ContextSpec::symbols, read::read_list<read::read_string>>("symbols"),
    read::field<&ContextSpec::lookback, read::read_u32>("lookback"),
    read::field<&ContextSpec::facts, read::read_list<read_fact_kind>>("facts"),
    read::field<&ContextSpec::timeframe, read::read_string>("timeframe", read::Presence::Optional));

}  // namespace

std::expected<ContextSpec, JsonError> read_context_spec(const json::JsonValue& value) {
  // A value-initialised ContextSpec is filled field by field. The first failing field's error is
  // passed on unchanged, and no partly filled spec is returned.
  return read::read_record(value, CONTEXT_SPEC_SHAPE);
}

}  // namespace helmsar
