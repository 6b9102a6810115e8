// Readers of a fact kind from a parsed JSON value, and the kind's variant name for messages.
#pragma once

#include <string>
#include <string_view>

#include "helmsar/fact_kind.hpp"
#include "json/json_value.hpp"
#include "read/value_reader.hpp"

namespace helmsar {

/// The kind whose JSON name is exactly `name`, else the unknown-variant error listing all six.
[[nodiscard]] read::Read<FactKind> fact_kind_from_name(std::string_view name);

/// The name mapped first, then the payload, which must be absent (nullptr) or null.
[[nodiscard]] read::Read<FactKind> read_fact_kind_variant(std::string_view name,
                                                          const json::JsonValue* payload);

/// A kind's name as a string, or as a one-member object whose value is null.
[[nodiscard]] read::Read<FactKind> read_fact_kind(const json::JsonValue& value);

/// Appends the name messages show for `kind`, such as "OiChange".
void fact_kind_variant_name(FactKind kind, std::string& sink);

}  // namespace helmsar
